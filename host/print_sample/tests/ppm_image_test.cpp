/*
 * Tests ReadPpm on bytes held in memory and ReadPpmFile on files in the test's temporary
 * directory. Each table case is either accepted, with its width and height, or refused, with a
 * fragment of the reason. Ppm builds a header followed by a count of distinct pixel bytes. An
 * accepted picture's rgb must equal the input's trailing width*height*3 bytes, so the pixels have
 * to fill exactly the bytes after the header.
 */
#include "ppm_image.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "tests/case_name.h"

namespace printsample {
namespace {

// Byte i is i*7+1, truncated to a char (1, 8, 15, ...), so neighbouring bytes differ and a shifted
// offset shows in the comparison.
std::string Ppm(const std::string &header, size_t pixelBytes) {
  std::string file = header;
  for (size_t i = 0; i < pixelBytes; ++i) file += static_cast<char>(i * 7 + 1);
  return file;
}

bool Read(const std::string &bytes, PpmImage *image, std::string *why) {
  return ReadPpm(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), image, why);
}

struct PpmCase {
  const char *name;
  std::string bytes;
  uint16_t width;  // 0: refused
  uint16_t height;
  const char *why;  // part of the reason when refused
};

// In the white-space case the three pixel bytes are all '\n', so the reader must take exactly one
// white-space byte after the maximum, not skip every white-space byte.
const PpmCase kPpmCases[] = {
    {"plain", Ppm("P6 2 3 255\n", 18), 2, 3, ""},
    {"comments and any white space", Ppm("P6#c\n 2\t#x 9\r\n3\f255\r", 18), 2, 3, ""},
    {"a pixel byte that looks like white space", Ppm("P6 1 1 255 ", 0) + "\n\n\n", 1, 1, ""},
    {"widest side", Ppm("P6 65535 1 255\n", 65535 * 3), 65535, 1, ""},
    {"empty", "", 0, 0, "P6"},
    {"text PPM", Ppm("P3 1 1 255\n", 3), 0, 0, "P6"},
    {"zero width", Ppm("P6 0 3 255\n", 0), 0, 0, "size"},
    {"side too long", Ppm("P6 65536 1 255\n", 0), 0, 0, "size"},
    {"side of many digits", Ppm("P6 99999999999999999999 1 255\n", 0), 0, 0, "size"},
    {"no height", "P6 2", 0, 0, "size"},
    {"16-bit samples", Ppm("P6 1 1 65535\n", 6), 0, 0, "8-bit"},
    {"other maximum", Ppm("P6 1 1 15\n", 3), 0, 0, "8-bit"},
    {"header ends at the maximum", "P6 1 1 255", 0, 0, "white space"},
    {"no white space after the maximum", Ppm("P6 1 1 255", 3), 0, 0, "white space"},
    {"a row short", Ppm("P6 2 3 255\n", 12), 0, 0, "ends inside"},
    {"a byte short", Ppm("P6 2 3 255\n", 17), 0, 0, "ends inside"},
    {"a byte over", Ppm("P6 2 3 255\n", 19), 0, 0, "past the picture"},
    {"two pictures", Ppm("P6 1 1 255\n", 3) + Ppm("P6 1 1 255\n", 3), 0, 0, "past the picture"},
};

class PpmReaderTest : public ::testing::TestWithParam<PpmCase> {};

TEST_P(PpmReaderTest, TakesOnePictureOfItsHeadersSize) {
  const PpmCase &c = GetParam();
  PpmImage image;
  std::string why;
  // A case with width 0 must be refused; any other case must be read. The reason is printed
  // whenever the outcome is not the expected one.
  ASSERT_EQ(Read(c.bytes, &image, &why), c.width != 0) << why;
  if (c.width == 0) {
    EXPECT_NE(why.find(c.why), std::string::npos) << why;
    return;
  }
  EXPECT_EQ(image.width, c.width);
  EXPECT_EQ(image.height, c.height);
  // The product is taken in size_t, so it stays exact even for the widest side: 65535*1*3 =
  // 196605.
  const size_t bytes = static_cast<size_t>(c.width) * c.height * 3;
  ASSERT_EQ(image.rgb.size(), bytes);
  // For "plain", the 11-byte header is followed by 18 pixel bytes, and those last 18 bytes must be
  // the rgb.
  EXPECT_EQ(std::string(image.rgb.begin(), image.rgb.end()), c.bytes.substr(c.bytes.size() - bytes));
}

// CaseName turns each case's name into a test name, e.g. "a row short" becomes a_row_short.
INSTANTIATE_TEST_SUITE_P(Cases, PpmReaderTest, ::testing::ValuesIn(kPpmCases), CaseName());

TEST(PpmFileTest, ReadsAFileAsItsBytes) {
  const std::string path = ::testing::TempDir() + "ppm_file_test.ppm";
  // The header has its fields split across lines and a comment line; the 4*2*3 = 24 pixel bytes
  // follow it.
  const std::string bytes = Ppm("P6\n# a picture\n4 2\n255\n", 24);
  std::FILE *file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
  std::fclose(file);
  PpmImage image;
  std::string why;
  const bool read = ReadPpmFile(path, &image, &why);
  // The file is removed before the assertion, so a failed read does not leave it behind.
  std::remove(path.c_str());
  ASSERT_TRUE(read) << why;
  EXPECT_EQ(image.width, 4);
  EXPECT_EQ(image.height, 2);
  EXPECT_EQ(std::string(image.rgb.begin(), image.rgb.end()), bytes.substr(bytes.size() - 24));
}

// A file that cannot be opened is named with the system's reason.
TEST(PpmFileTest, AFileThatCannotBeOpenedIsNamedWithTheReason) {
  const std::string dir = ::testing::TempDir() + "ppm_open_test";
  ::mkdir(dir.c_str(), 0700);
  // A file the program may not read: one without permissions, or, for a
  // privileged process that reads it all the same, a kernel setting that
  // may only be written.
  std::string denied = dir + "/unreadable.ppm";
  std::FILE *file = std::fopen(denied.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::fclose(file);
  // Mode 0 takes away every permission, so an unprivileged open for reading fails.
  ASSERT_EQ(::chmod(denied.c_str(), 0), 0);
  if (std::FILE *opened = std::fopen(denied.c_str(), "rb")) {
    std::fclose(opened);
    denied = "/proc/sys/vm/drop_caches";
  }
  const struct {
    const char *what;
    std::string path;
    const char *why;
  } cases[] = {
      {"no such file", dir + "/no_such_picture.ppm", "the file cannot be opened: No such file or directory"},
      {"a directory", dir, "the file cannot be opened: Is a directory"},
      {"permission denied", denied, "the file cannot be opened: Permission denied"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    PpmImage image;
    std::string why;
    // The reason must match exactly: the fixed prefix followed by the system's message for the
    // failure.
    EXPECT_FALSE(ReadPpmFile(c.path, &image, &why));
    EXPECT_EQ(why, c.why);
  }
  // The file is removed by its own path, since denied may now name the kernel setting instead.
  std::remove((dir + "/unreadable.ppm").c_str());
  ::rmdir(dir.c_str());
}

}  // namespace
}  // namespace printsample
