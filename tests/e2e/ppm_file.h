// A picture written as the binary PPM file bom7300-print reads (P6, 8 bits,
// red, green, blue), for the tests that run it.
#pragma once

#include <fstream>
#include <string>

#include "tests/support/test_images.h"

namespace e2e {

inline void WritePpm(const std::string& path, const testsupport::TestImage& picture) {
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << picture.width << " " << picture.height << "\n255\n";
  out.write(reinterpret_cast<const char*>(picture.bytes.data()), static_cast<std::streamsize>(picture.bytes.size()));
}

}  // namespace e2e
