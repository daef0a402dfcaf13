// The main of every test program: GoogleTest's, and the boot server of
// shared boots when started as one (shared_boot.h).
#include <gtest/gtest.h>

#include "tests/support/shared_boot.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  int code = 0;
  if (testsupport::sharedboot::ServeWhenAsked(argc, argv, &code)) return code;
  return RUN_ALL_TESTS();
}
