// The colour world as the wrapper asks the colour-matching library for it:
// the rendering intent it hands on.
#include <gtest/gtest.h>

#include <cstring>

#include "host_result_codes.h"
#include "outside_libraries.h"

namespace hostlib_test {
namespace {

int s_worldToken = 0;
DWORD s_passedIntent = 99;

int WINAPI OpenProfile(const char *, CMPROFILE *profile) {
  *profile = &s_worldToken;
  return 0;
}
int WINAPI CloseProfile(CMPROFILE) { return 0; }
int WINAPI GetProfileHeader(CMPROFILE, uint8_t header[CM_PROFILE_HEADER_SIZE]) {
  std::memset(header, 0, CM_PROFILE_HEADER_SIZE);
  return 0;
}
CMCOLORWORLD WINAPI CreateColorWorld(DWORD intent, CMPROFILE, int32_t, CMPROFILE, const uint8_t *) {
  s_passedIntent = intent;
  return &s_worldToken;
}
int WINAPI DisposeColorWorld(CMCOLORWORLD) { return 0; }

// Intents 0-3 go to the library as they are, anything above as 0; the
// record keeps the caller's.
TEST(ColorMatchWrapperTest, AnIntentAboveThreeIsPassedAsZero) {
  struct Case {
    uint16_t intent;
    DWORD passed;
  };
  const Case cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 0}, {0xFFFF, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.intent);
    hostlib::ColorMatchLibrary record;
    record.loaded = 1;
    record.OpenProfile = OpenProfile;
    record.CloseProfile = CloseProfile;
    record.GetProfileHeader = GetProfileHeader;
    record.CreateColorWorld = CreateColorWorld;
    record.DisposeColorWorld = DisposeColorWorld;
    std::strcpy(record.sourceProfile, "source.icc");
    std::strcpy(record.destinationProfile, "destination.icc");
    const uint8_t lut[hostlib::kLutRecordSize] = {};
    s_passedIntent = 99;
    uint16_t err = 0xFFFF;
    EXPECT_EQ(hostlib::ColorMatchWrapper::CreateColorWorld(record, 0, 0, 0, lut, c.intent, &err), 1);
    EXPECT_EQ(err, RESULT_OK);
    EXPECT_EQ(s_passedIntent, c.passed);
    EXPECT_EQ(record.intent, c.intent);
    hostlib::ColorMatchWrapper::DisposeColorWorld(record);
  }
}

}  // namespace
}  // namespace hostlib_test
