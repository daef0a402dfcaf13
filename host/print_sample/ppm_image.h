// The pictures bom7300-print sends as they are: binary PPM files (P6) of
// 8-bit RGB samples, whose bytes after the header go to the printer
// unchanged. The reader takes the whole file; anything but one picture of
// the header's size (maximum sample value 255, sides of 1 to 65535 dots)
// is refused with the reason.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace printsample {

struct PpmImage {
  uint16_t width = 0;
  uint16_t height = 0;
  std::vector<uint8_t> rgb;  // width x height x 3 bytes, row by row
};

// Reads the bytes of a PPM file; false and why when they are not one.
bool ReadPpm(const uint8_t *data, size_t size, PpmImage *out, std::string *why);
// Reads a PPM file from disk; false and why when it cannot be read (with
// the system's reason: no such file, access denied, a directory) or is not
// one.
bool ReadPpmFile(const std::string &path, PpmImage *out, std::string *why);

}  // namespace printsample
