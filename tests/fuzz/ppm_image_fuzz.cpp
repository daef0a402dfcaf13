// Picture-file bytes into bom7300-print's PPM reader: whatever it takes, the
// picture's samples fill its size exactly and are the file's last bytes.
#include <cstring>
#include <string>

#include "ppm_image.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  printsample::PpmImage image;
  std::string why;
  if (!printsample::ReadPpm(data, size, &image, &why)) {
    fuzz::Require(!why.empty(), "a refusal says why");
    return 0;
  }
  fuzz::Require(image.width != 0 && image.height != 0, "a picture has dots");
  const size_t bytes = static_cast<size_t>(image.width) * image.height * 3;
  fuzz::Require(image.rgb.size() == bytes && bytes <= size, "the samples fill the picture");
  fuzz::Require(std::memcmp(image.rgb.data(), data + size - bytes, bytes) == 0, "the samples as the file holds them");
  return 0;
}
