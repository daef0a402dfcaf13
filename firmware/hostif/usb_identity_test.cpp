// The identity the start-up registers with the USB driver, byte by byte as
// the driver's store then holds it: every slot is first filled with zeros,
// so a record that is not registered (or goes to the wrong slot) shows.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "firmware/hal/kernel.h"
#include "firmware/hostif/usb_identity.h"
#include "firmware/platform/ioctl.h"
#include "firmware/platform/usb_descriptor_store.h"
#include "protocol/identity.h"
#include "tests/support/machine_test.h"

namespace {

using Bytes = std::vector<uint8_t>;
using testsupport::Ms;

// Holds what the application entry built, for the test body to check after the run; lResult starts
// at -1, so a setup that never ran fails the check for 0.
struct Seen {
  Bytes device, qualifier, hsConfig, fsConfig, deviceId;
  Bytes strings[5];
  int32_t lResult = -1;
};
// The entry lambda captures nothing, so its results reach the test body only through this global.
Seen s_seen;

// A negative length from a builder yields an empty vector, which can never equal the expected
// bytes, so a failing builder shows as a mismatch.
Bytes Built(int32_t lLength, const uint8_t* pucOut) {
  return lLength < 0 ? Bytes{} : Bytes(pucOut, pucOut + lLength);
}

// A USB string descriptor of an ASCII text: length, type 3, UTF-16LE.
Bytes StringDescriptor(const std::string& text) {
  // The first byte counts the two header bytes plus two per character: "A1234567" gives 2 + 2 * 8
  // = 18.
  Bytes out{static_cast<uint8_t>(2 + 2 * text.size()), 3};
  for (char c : text) {
    out.push_back(static_cast<uint8_t>(c));
    out.push_back(0);
  }
  return out;
}

class UsbIdentity : public testsupport::MachineTest {};

TEST_F(UsbIdentity, RegistersTheSetWithTheSerialNumberPatchedIn) {
  sim::MachineOptions options;
  options.appEntry = [] {
    // Every slot zeroed first; strings keep their index so that the store takes them.
    static const uint8_t aucZero[256] = {};
    // One length per descriptor kind, indexed by kind; kind 10 is skipped here because the string
    // slots are registered by index in the next loop.
    static const uint32_t aulLength[13] = {18, 10, 9, 9, 7, 7, 9, 9, 7, 7, 0, 256, 3};
    for (uint32_t ulKind = 0; ulKind < 13; ++ulKind) {
      if (ulKind == 10) continue;
      const UsbDescriptorArgs args{ulKind, aulLength[ulKind], aucZero};
      IoctlUsbSetDescriptor(&args);
    }
    // Each string slot gets a two-byte zero record whose second byte is its index, 1 to 5, so the
    // setup under test must overwrite all five.
    for (uint8_t ucIndex = 1; ucIndex <= 5; ++ucIndex) {
      static uint8_t aucString[2];
      aucString[0] = 0;
      aucString[1] = ucIndex;
      const UsbDescriptorArgs args{10, 2, aucString};
      IoctlUsbSetDescriptor(&args);
    }
    // Runs the setup with a known serial number, which must later appear in the serial string and
    // in the device ID.
    s_seen.lResult = SetupUsbIdentity("A1234567");
    uint8_t aucOut[USB_REPLY_MAX];
    s_seen.device = Built(UsbBuildDeviceDescriptor(aucOut), aucOut);
    s_seen.qualifier = Built(UsbBuildQualifier(aucOut), aucOut);
    s_seen.hsConfig = Built(UsbBuildConfiguration(true, false, aucOut), aucOut);
    s_seen.fsConfig = Built(UsbBuildConfiguration(false, false, aucOut), aucOut);
    for (uint32_t i = 0; i < 5; ++i) s_seen.strings[i] = Built(UsbBuildString(i + 1, aucOut), aucOut);
    s_seen.deviceId = Built(UsbBuildDeviceId(aucOut), aucOut);
    syslog(LOG_NOTICE, "[test] done");
    // The entry never returns; the test body waits for the log line instead.
    for (;;) CpuRelax();
  };
  sim::Machine& m = Boot(std::move(options));
  ASSERT_EQ(m.RunUntil([&] { return m.Logged("[test] done"); }, Ms(5000)), sim::RunResult::ConditionMet);
  EXPECT_EQ(s_seen.lResult, 0);

  // idVendor and idProduct are the product's configured identifiers.
  const uint16_t usVid = protocol::USB_VENDOR_ID;
  const uint16_t usPid = protocol::USB_PRODUCT_ID;
  // idVendor and idProduct go on the wire low byte first.
  EXPECT_EQ(s_seen.device, (Bytes{0x12, 0x01, 0x00, 0x02, 0, 0, 0, 64, static_cast<uint8_t>(usVid),
                                  static_cast<uint8_t>(usVid >> 8), static_cast<uint8_t>(usPid),
                                  static_cast<uint8_t>(usPid >> 8), 0x01, 0x00, 1, 2, 3, 1}));
  EXPECT_EQ(s_seen.qualifier, (Bytes{0x0A, 0x06, 0x00, 0x02, 0, 0, 0, 64, 1, 0}));
  // Configuration header, interface, bulk IN, bulk OUT (the driver's order).
  EXPECT_EQ(s_seen.hsConfig, (Bytes{9, 2, 32, 0, 1, 1, 4, 0xC0, 0,     //
                                    9, 4, 0, 0, 2, 7, 1, 2, 0,         //
                                    7, 5, 0x81, 2, 0x00, 0x02, 0,      //
                                    7, 5, 0x02, 2, 0x00, 0x02, 0}));
  // Differs from the high-speed set only in the header's seventh byte and in the endpoints' packet
  // sizes, which are stored low byte first.
  EXPECT_EQ(s_seen.fsConfig, (Bytes{9, 2, 32, 0, 1, 1, 5, 0xC0, 0,  //
                                    9, 4, 0, 0, 2, 7, 1, 2, 0,      //
                                    7, 5, 0x81, 2, 64, 0, 0,        //
                                    7, 5, 0x02, 2, 64, 0, 0}));
  EXPECT_EQ(s_seen.strings[0], StringDescriptor("Brental Orvik Company"));
  EXPECT_EQ(s_seen.strings[1], StringDescriptor("ORVIK M7300 Photo Printer"));
  EXPECT_EQ(s_seen.strings[2], StringDescriptor("A1234567"));
  EXPECT_EQ(s_seen.strings[3], StringDescriptor("Hi-Speed"));
  EXPECT_EQ(s_seen.strings[4], StringDescriptor("Full-Speed"));

  const std::string idText =
      "MFG:Brental Orvik Company;CMD:TQPCC;MDL:ORVIK M7300 Photo Printer;CLS:PRINTER;"
      "DES:Thermal Dye Photo Printer;SN:A1234567;";
  // The leading two bytes are the whole record's length, high byte first, counting themselves:
  // 0x7A is 122, which the next line checks.
  Bytes deviceId{0x00, 0x7A};
  deviceId.insert(deviceId.end(), idText.begin(), idText.end());
  ASSERT_EQ(deviceId.size(), 122u);
  EXPECT_EQ(s_seen.deviceId, deviceId);
  // The serial number sits just before the final ';': 122 - 1 - 8 = 113.
  EXPECT_EQ(std::string(s_seen.deviceId.begin() + 113, s_seen.deviceId.begin() + 121), "A1234567");
}

}  // namespace
