#include "ppm_image.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace printsample {

namespace {

constexpr uint32_t kMaxSide = 0xFFFF;
constexpr uint32_t kMaxSample = 255;
// Files larger than the largest picture (plus a generous header) are not
// read at all.
constexpr size_t kMaxHeaderBytes = 4096;
constexpr size_t kMaxFileBytes = static_cast<size_t>(kMaxSide) * kMaxSide * 3 + kMaxHeaderBytes;

bool IsSpace(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }

// Walks the header: white space and comments between its fields.
class HeaderReader {
 public:
  HeaderReader(const uint8_t *data, size_t size) : data_(data), size_(size) {}

  // The next field as a decimal number no larger than `max`.
  bool Number(uint32_t max, uint32_t *value) {
    SkipSpaceAndComments();
    if (at_ >= size_ || !IsDigit(data_[at_])) return false;
    uint32_t n = 0;
    while (at_ < size_ && IsDigit(data_[at_])) {
      n = n * 10 + (data_[at_++] - '0');
      if (n > max) return false;
    }
    *value = n;
    return true;
  }
  // The single white-space byte that ends the header.
  bool EndOfHeader() {
    if (at_ >= size_ || !IsSpace(data_[at_])) return false;
    ++at_;
    return true;
  }
  size_t At() const { return at_; }
  void Skip(size_t n) { at_ += n; }

 private:
  void SkipSpaceAndComments() {
    while (at_ < size_) {
      if (IsSpace(data_[at_])) {
        ++at_;
      } else if (data_[at_] == '#') {
        while (at_ < size_ && data_[at_] != '\n' && data_[at_] != '\r') ++at_;
      } else {
        return;
      }
    }
  }

  const uint8_t *data_;
  size_t size_;
  size_t at_ = 0;
};

bool Fail(std::string *why, const char *reason) {
  *why = reason;
  return false;
}

struct FileCloser {
  void operator()(std::FILE *file) const { std::fclose(file); }
};

}  // namespace

bool ReadPpm(const uint8_t *data, size_t size, PpmImage *out, std::string *why) {
  if (size < 2 || data[0] != 'P' || data[1] != '6') return Fail(why, "not a binary PPM (P6) file");
  HeaderReader header(data, size);
  header.Skip(2);
  uint32_t width = 0, height = 0, maxSample = 0;
  if (!header.Number(kMaxSide, &width) || !header.Number(kMaxSide, &height) || width == 0 || height == 0) {
    return Fail(why, "the picture's size is not 1 to 65535 dots a side");
  }
  if (!header.Number(kMaxSample, &maxSample) || maxSample != kMaxSample) {
    return Fail(why, "the samples are not 8-bit (maximum value 255)");
  }
  if (!header.EndOfHeader()) return Fail(why, "the header does not end in white space");
  const size_t bytes = static_cast<size_t>(width) * height * 3;
  const size_t left = size - header.At();
  if (left < bytes) return Fail(why, "the file ends inside the picture");
  if (left > bytes) return Fail(why, "the file goes on past the picture");
  out->width = static_cast<uint16_t>(width);
  out->height = static_cast<uint16_t>(height);
  out->rgb.assign(data + header.At(), data + size);
  return true;
}

namespace {

// The system's reason for an error number, after what failed.
bool FailWithReason(std::string *why, const char *what, int error) {
  *why = std::string(what) + ": " + (error != 0 ? std::strerror(error) : "no reason given");
  return false;
}

}  // namespace

bool ReadPpmFile(const std::string &path, PpmImage *out, std::string *why) {
  // A directory is named as one: some systems open it as a file that only
  // its reads refuse, others refuse the opening with a denied access.
  struct stat info {};
  if (stat(path.c_str(), &info) == 0 && (info.st_mode & S_IFMT) == S_IFDIR) {
    return FailWithReason(why, "the file cannot be opened", EISDIR);
  }
  errno = 0;
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) return FailWithReason(why, "the file cannot be opened", errno);
  std::vector<uint8_t> bytes;
  uint8_t chunk[65536];
  size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) {
    if (bytes.size() + got > kMaxFileBytes) return Fail(why, "the file is larger than any picture");
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
  if (std::ferror(file.get())) return FailWithReason(why, "the file cannot be read", errno);
  return ReadPpm(bytes.data(), bytes.size(), out, why);
}

}  // namespace printsample
