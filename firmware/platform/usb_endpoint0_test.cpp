// Endpoint 0 on the virtual board: enumeration by the root hub, the
// standard and printer-class requests, the descriptor store, and the aborts
// of a control transfer that stops half-way.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "firmware/platform/usb_controller.h"
#include "firmware/platform/usb_descriptor_store.h"
#include "firmware/platform/usb_endpoint0.h"
#include "firmware/platform/usb_test_rig.h"
#include "protocol/identity.h"

namespace {

using sim::UsbOutcome;
using sim::UsbSetupPacket;
using testsupport::Ms;
using usbrig::Command;
using usbrig::g_rig;
using usbrig::Peek;
using usbrig::RunInUsbTask;
using usbrig::UsbRigTest;

using Bytes = std::vector<uint8_t>;

// The serial text registered as string 3; enumeration and the string requests must hand exactly
// this text back.
constexpr char kSerial[] = "AB123456";

// Builds a string record as the store takes it: byte 0 is the text's length in UTF-16 bytes (the
// two header bytes not counted), byte 1 the string index, then each character followed by a zero
// byte. For "AB" and index 3 it gives {4, 3, 'A', 0, 'B', 0}; the eight-character serial gives a
// length byte of 16. The length byte is cast to 8 bits, so text over 127 characters would wrap.
Bytes StringRecord(uint8_t index, const std::string& text) {
  Bytes r{static_cast<uint8_t>(2 * text.size()), index};
  for (char c : text) {
    r.push_back(static_cast<uint8_t>(c));
    r.push_back(0);
  }
  return r;
}

// A device-ID record of `total` bytes whose length prefix says `prefix`.
Bytes DeviceIdRecord(size_t total, uint16_t prefix) {
  // The ID text ends with the serial and a semicolon; anything past it up to `total` is padded
  // with 'x', so a record may be shorter or longer than the text.
  std::string text = "MFG:Brental Orvik Company;CLS:PRINTER;DES:Thermal Dye Photo Printer;SN:";
  text += kSerial;
  text += ';';
  // The prefix goes high byte first and is set apart from `total`, so a test can make it disagree
  // with the bytes behind it; 150 gives {0x00, 0x96}. With `total` under 2 the record stays at its
  // two prefix bytes.
  Bytes r{static_cast<uint8_t>(prefix >> 8), static_cast<uint8_t>(prefix)};
  for (size_t i = 0; r.size() < total; ++i) r.push_back(i < text.size() ? static_cast<uint8_t>(text[i]) : 'x');
  return r;
}

// What the rig registers before it connects: the serial-number string and
// a device ID; kept here so that the records outlive the registration.
Bytes g_serialRecord;
// Compared against what the host reads back as the device ID, so it must hold the record of the
// latest RegisterIdentity.
Bytes g_deviceIdRecord;

// The three ioctl words are the kind, the byte count and the record's address cast to a word; the
// store reads the bytes through that address.
void Register(uint32_t ulKind, const Bytes& record) {
  IoctlWord aWords[3] = {ulKind, record.size(), reinterpret_cast<IoctlWord>(record.data())};
  EXPECT_EQ(UsbDrvControl(USB_DRIVER_HANDLE, USB_CTRL_SET_DESCRIPTOR, aWords), 0) << ulKind;
}

// Must run before BootConfigured: the rig calls registerIdentity before it connects. The lambda
// captures nothing and reaches the records through the globals, which live past the call.
void RegisterIdentity(size_t deviceIdBytes, uint16_t prefix) {
  g_serialRecord = StringRecord(3, kSerial);
  g_deviceIdRecord = DeviceIdRecord(deviceIdBytes, prefix);
  g_rig.registerIdentity = [] {
    Register(USB_DESC_STRING, g_serialRecord);
    Register(USB_DESC_DEVICE_ID, g_deviceIdRecord);
  };
}

// Fixture for endpoint 0 tests that boot a configured board with a registered identity.
class UsbEp0Test : public UsbRigTest {
 protected:
  // The prefix is set equal to the record's length, so the device ID a test reads back is the
  // whole record; 100 bytes unless a test needs a reply of several packets.
  sim::UsbHostPort& Start(bool bHighSpeed = true, size_t deviceIdBytes = 100) {
    RegisterIdentity(deviceIdBytes, static_cast<uint16_t>(deviceIdBytes));
    return BootConfigured(bHighSpeed);
  }
  // Runs the firmware long enough for its interrupt to have served the
  // endpoint.
  void Settle() { m_machine->RunFor(Ms(1)); }
};

// ---- enumeration ---------------------------------------------------------------------------

class UsbEnumerationTest : public UsbEp0Test, public ::testing::WithParamInterface<bool> {};

// Runs once per speed; every field the host's enumeration gathered is checked against the protocol
// constants and the registered records.
TEST_P(UsbEnumerationTest, TheHubReadsTheRegisteredIdentityAndConfiguresThePrinter) {
  const bool bHighSpeed = GetParam();
  sim::UsbHostPort& host = Start(bHighSpeed);
  const sim::UsbDeviceIdentity& id = host.Identity();
  // Bulk packets are 512 bytes at high speed and 64 at full speed.
  const uint16_t packet = bHighSpeed ? 512 : 64;
  EXPECT_EQ(id.speed, bHighSpeed ? sim::UsbSpeed::High : sim::UsbSpeed::Full);
  EXPECT_EQ(id.vendorId, protocol::USB_VENDOR_ID);
  EXPECT_EQ(id.productId, protocol::USB_PRODUCT_ID);
  EXPECT_EQ(id.manufacturer, std::string(protocol::USB_MANUFACTURER_TEXT));
  EXPECT_EQ(id.product, std::string(protocol::USB_PRODUCT_TEXT));
  EXPECT_EQ(id.serialNumber, kSerial);
  EXPECT_EQ(id.deviceId, g_deviceIdRecord);
  EXPECT_EQ(id.configurationValue, 1u);
  EXPECT_EQ(id.interfaceClass, 7u);
  EXPECT_EQ(id.interfaceSubClass, 1u);
  EXPECT_EQ(id.interfaceProtocol, 2u);
  EXPECT_EQ(id.bulkOutEndpoint, 0x02u);
  EXPECT_EQ(id.bulkInEndpoint, 0x81u);
  EXPECT_EQ(id.bulkOutMaxPacket, packet);
  EXPECT_EQ(id.bulkInMaxPacket, packet);
  // The device qualifier (10 bytes) is only served at high speed; at full speed the host collects
  // none.
  EXPECT_EQ(id.qualifier.size(), bHighSpeed ? 10u : 0u);
  // The firmware's side of SET_CONFIGURATION.
  EXPECT_EQ(UsbConfigurationValue(), 1u);
  // SET_CONFIGURATION made the firmware program endpoint 1's TX and endpoint 2's RX max packet to
  // the speed's packet size and enable DMA requests on the bulk OUT endpoint; the function address
  // register holds the address the host gave.
  EXPECT_EQ(Peek(UsbEpReg(1, EP_TXMAXP), 2), packet);
  EXPECT_EQ(Peek(UsbEpReg(2, EP_RXMAXP), 2), packet);
  EXPECT_NE(Peek(UsbEpReg(2, EP_RXCSR), 2) & RXCSR_DMAREQENAB, 0u);
  EXPECT_EQ(Peek(USB_FADDR, 1), id.address);
}

// Names the two instances after the speed.
INSTANTIATE_TEST_SUITE_P(Speeds, UsbEnumerationTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& p) { return std::string(p.param ? "HighSpeed" : "FullSpeed"); });

// ---- GET_DESCRIPTOR --------------------------------------------------------------------------

TEST_F(UsbEp0Test, TheConfigurationSetHonoursWLength) {
  sim::UsbHostPort& host = Start();
  // The 9-byte configuration header: type 2, total length 32 little-endian (9 + 9 + 7 + 7), one
  // interface, configuration value 1, string index 4, attributes 0xC0, power 0.
  const Bytes header{9, 2, 32, 0, 1, 1, 4, 0xC0, 0};
  EXPECT_EQ(host.GetDescriptor(2, 0, 0, 9).data, header);
  const Bytes all = host.GetDescriptor(2, 0, 0, 255).data;
  ASSERT_EQ(all.size(), 32u);
  EXPECT_EQ(Bytes(all.begin(), all.begin() + 9), header);
  // The interface: number 0, alternate 0, two endpoints, class 7, subclass 1, protocol 2.
  EXPECT_EQ(Bytes(all.begin() + 9, all.begin() + 18), (Bytes{9, 4, 0, 0, 2, 7, 1, 2, 0}));
  // Each endpoint descriptor is bulk (type 2) with 0x0200, i.e. 512, as its max packet, low byte
  // first.
  EXPECT_EQ(Bytes(all.begin() + 18, all.begin() + 25), (Bytes{7, 5, 0x81, 2, 0x00, 0x02, 0}));  // IN first
  EXPECT_EQ(Bytes(all.begin() + 25, all.end()), (Bytes{7, 5, 0x02, 2, 0x00, 0x02, 0}));
  // USB allows at most wLength bytes.
  EXPECT_EQ(host.GetDescriptor(2, 0, 0, 20).data, Bytes(all.begin(), all.begin() + 20));
  // The 18-byte device descriptor cut to the 8 bytes asked for.
  EXPECT_EQ(host.GetDescriptor(1, 0, 0, 8).data.size(), 8u);
  // The other speed's set at high speed: full-speed packets behind the
  // driver's own other-speed header.
  const Bytes other = host.GetDescriptor(7, 0, 0, 255).data;
  // Bytes 22 and 29 are the low bytes of wMaxPacketSize in the two endpoint descriptors (18 + 4
  // and 25 + 4): 64 here, as at full speed. The header carries type 7 and string index 5.
  ASSERT_EQ(other.size(), 32u);
  EXPECT_EQ(Bytes(other.begin(), other.begin() + 9), (Bytes{9, 7, 32, 0, 1, 1, 5, 0xC0, 0}));
  EXPECT_EQ(other[22], 64u);
  EXPECT_EQ(other[29], 64u);
}

TEST_F(UsbEp0Test, StringsAndTheQualifier) {
  sim::UsbHostPort& host = Start();
  // String 0 is the language list: US English, 0x0409 little-endian. String 6 is past the store's
  // indices and stalls.
  EXPECT_EQ(host.GetDescriptor(3, 0, 0, 255).data, (Bytes{4, 3, 0x09, 0x04}));
  EXPECT_EQ(host.GetDescriptor(3, 6, 0x0409, 255).outcome, UsbOutcome::Stall);
  EXPECT_EQ(sim::UsbStringText(host.GetDescriptor(3, 3, 0x0409, 255).data), kSerial);
  // String 2 cut to wLength 10.
  EXPECT_EQ(host.GetDescriptor(3, 2, 0x0409, 10).data.size(), 10u);
  // The qualifier: length 10, type 6, USB 2.0, class fields 0, 64-byte endpoint 0, one other-speed
  // configuration, reserved 0.
  EXPECT_EQ(host.GetDescriptor(6, 0, 0, 10).data, (Bytes{10, 6, 0x00, 0x02, 0, 0, 0, 64, 1, 0}));
  EXPECT_EQ(host.GetDescriptor(6, 0, 0, 4).data.size(), 4u);
  EXPECT_EQ(host.GetDescriptor(6, 0, 0, 255).data.size(), 10u);
  // Descriptor type 9 is not served.
  EXPECT_EQ(host.GetDescriptor(9, 0, 0, 255).outcome, UsbOutcome::Stall);  // no such type
}

// ---- GET_DEVICE_ID ---------------------------------------------------------------------------------

struct DeviceIdCase {
  const char* name;
  size_t registered;  // bytes registered
  uint16_t prefix;    // what their length prefix says
  uint16_t wLength;
  // What the host is expected to see: the outcome and, when done, how many leading bytes of the
  // record.
  UsbOutcome outcome;
  size_t expected;
};

class UsbDeviceIdTest : public UsbEp0Test, public ::testing::WithParamInterface<DeviceIdCase> {};

// The record and its prefix are registered before booting, so enumeration reads this ID.
TEST_P(UsbDeviceIdTest, TheDeviceIdGoesOutBoundedByItsSlotAndWLength) {
  const DeviceIdCase& c = GetParam();
  RegisterIdentity(c.registered, c.prefix);
  sim::UsbHostPort& host = BootConfigured();
  const sim::UsbTransferResult r = host.GetDeviceId(c.wLength);
  EXPECT_EQ(r.outcome, c.outcome) << sim::ToString(r.outcome);
  if (c.outcome == UsbOutcome::Done) {
    EXPECT_EQ(r.data, Bytes(g_deviceIdRecord.begin(), g_deviceIdRecord.begin() + c.expected));
  }
  // The endpoint is ready for the next request either way.
  EXPECT_EQ(host.Control(UsbSetupPacket{0x80, 0, 0, 0, 2}).data, (Bytes{1, 0}));
}

// The reply is the smallest of prefix, registered bytes and wLength, with the 256-byte slot as the
// bound for what can be registered: prefix 512 over 200 registered gives 200, prefix 0xFFFF over
// 256 gives 256, wLength 100 over 150 gives 100. A zero prefix stalls. At 64-byte packets 150
// bytes make 64 + 64 + 22.
INSTANTIATE_TEST_SUITE_P(
    Cases, UsbDeviceIdTest,
    ::testing::Values(
        // Three packets of 64, 64 and 22 bytes.
        DeviceIdCase{"ThreePackets", 150, 150, 1023, UsbOutcome::Done, 150},
        DeviceIdCase{"CutToWLength", 150, 150, 100, UsbOutcome::Done, 100},
        // Fills its last packet: a zero-length packet ends the data stage.
        DeviceIdCase{"PacketMultiple", 128, 128, 1023, UsbOutcome::Done, 128},
        DeviceIdCase{"ExactlyWLength", 128, 128, 128, UsbOutcome::Done, 128},
        DeviceIdCase{"LengthZeroStalls", 100, 0, 1023, UsbOutcome::Stall, 0},
        // A prefix longer than what was registered, or than the slot.
        DeviceIdCase{"PrefixPastTheRecord", 200, 512, 1023, UsbOutcome::Done, 200},
        DeviceIdCase{"PrefixPastTheSlot", 256, 0xFFFF, 1023, UsbOutcome::Done, 256}),
    usbrig::NameOf());

// ---- features, status, settings ------------------------------------------------------------------

TEST_F(UsbEp0Test, AHaltedBulkOutEndpointTakesDataZeroAfterItsHaltIsCleared) {
  // The first command flips the bulk OUT data toggle away from DATA0, so after the halt is cleared
  // the endpoint has to expect DATA0 again.
  sim::UsbHostPort& host = Start();
  EXPECT_EQ(host.BulkOut(Command(0x0001, 1), Ms(100)).outcome, UsbOutcome::Done);  // the toggle moves on
  ASSERT_TRUE(usbrig::WaitForCommands(*m_machine, 1));
  EXPECT_EQ(host.SetEndpointHalt(0x02).outcome, UsbOutcome::Done);
  EXPECT_EQ(host.GetEndpointStatus(0x02).data, (Bytes{1, 0}));
  // While halted the endpoint answers bulk OUT with STALL.
  EXPECT_EQ(host.BulkOut(Command(0x0002, 1), Ms(100)).outcome, UsbOutcome::Stall);
  EXPECT_EQ(host.ClearEndpointHalt(0x02).outcome, UsbOutcome::Done);
  EXPECT_EQ(host.GetEndpointStatus(0x02).data, (Bytes{0, 0}));
  const Bytes command = Command(0x0003, 5);
  EXPECT_EQ(host.BulkOut(command, Ms(100)).outcome, UsbOutcome::Done);
  ASSERT_TRUE(usbrig::WaitForCommands(*m_machine, 2));
  EXPECT_EQ(g_rig.commands[1], command);
  // No duplicate was counted: the packet after the cleared halt was taken with the reset toggle,
  // not dropped as a repeat.
  EXPECT_EQ(usbrig::Controller().RxDuplicates(2), 0u);
}

// The same toggle check on bulk IN: after the clear, the first packet must go out as DATA0 or the
// host counts it a duplicate.
TEST_F(UsbEp0Test, AHaltedBulkInEndpointSendsDataZeroAfterItsHaltIsCleared) {
  sim::UsbHostPort& host = Start();
  const Bytes first = usbrig::Pattern(30, 1);
  const Bytes second = usbrig::Pattern(40, 2);
  // Queued from the USB task, where the driver's write is meant to run.
  RunInUsbTask(*m_machine, [&] { EXPECT_EQ(UsbDrvWrite(USB_DRIVER_HANDLE, first.data(), 30), 0); });
  EXPECT_EQ(host.BulkIn(512, Ms(50)).data, first);
  EXPECT_EQ(host.SetEndpointHalt(0x81).outcome, UsbOutcome::Done);
  EXPECT_EQ(host.GetEndpointStatus(0x81).data, (Bytes{1, 0}));
  EXPECT_EQ(host.BulkIn(512, Ms(50)).outcome, UsbOutcome::Stall);
  EXPECT_EQ(host.ClearEndpointHalt(0x81).outcome, UsbOutcome::Done);
  RunInUsbTask(*m_machine, [&] { EXPECT_EQ(UsbDrvWrite(USB_DRIVER_HANDLE, second.data(), 40), 0); });
  const sim::UsbTransferResult r = host.BulkIn(512, Ms(50));
  EXPECT_EQ(r.outcome, UsbOutcome::Done);
  EXPECT_EQ(r.data, second);
  EXPECT_EQ(host.Hub().Stats().inDuplicates, 0u);
}

// Device status bit 0 is self-powered, bit 1 remote wakeup; SET_FEATURE (3) and CLEAR_FEATURE (1)
// with feature 1 turn the wakeup bit on and off.
TEST_F(UsbEp0Test, DeviceStatusFeaturesAndSettings) {
  sim::UsbHostPort& host = Start();
  const UsbSetupPacket deviceStatus{0x80, 0, 0, 0, 2};
  EXPECT_EQ(host.Control(deviceStatus).data, (Bytes{1, 0}));  // self-powered
  EXPECT_EQ(host.Control(UsbSetupPacket{0x00, 3, 1, 0, 0}).outcome, UsbOutcome::Done);  // remote wakeup on
  EXPECT_EQ(host.Control(deviceStatus).data, (Bytes{3, 0}));
  // While remote wakeup is on, byte 7 of the configuration header reads 0xE0, the 0x20 bit added
  // to the 0xC0 shown before.
  EXPECT_EQ(host.GetDescriptor(2, 0, 0, 9).data[7], 0xE0u);
  EXPECT_EQ(host.Control(UsbSetupPacket{0x00, 1, 1, 0, 0}).outcome, UsbOutcome::Done);  // and off
  EXPECT_EQ(host.Control(deviceStatus).data, (Bytes{1, 0}));
  // Interface GET_STATUS answers two zero bytes.
  EXPECT_EQ(host.Control(UsbSetupPacket{0x81, 0, 0, 0, 2}).data, (Bytes{0, 0}));  // interface
  EXPECT_EQ(host.Control(UsbSetupPacket{0x80, 8, 0, 0, 1}).data, (Bytes{1}));     // GET_CONFIGURATION
  EXPECT_EQ(host.Control(UsbSetupPacket{0x01, 11, 0, 0, 0}).outcome, UsbOutcome::Done);  // SET_INTERFACE
  EXPECT_EQ(host.Control(UsbSetupPacket{0x81, 10, 0, 0, 1}).data, (Bytes{0}));    // GET_INTERFACE
  // An alternate setting is that of the interface at both speeds: the
  // configuration and the other-speed configuration both carry it (byte 3
  // of the interface descriptor behind the 9-byte header).
  EXPECT_EQ(host.Control(UsbSetupPacket{0x01, 11, 1, 0, 0}).outcome, UsbOutcome::Done);
  EXPECT_EQ(host.Control(UsbSetupPacket{0x81, 10, 0, 0, 1}).data, (Bytes{1}));
  const Bytes config = host.GetDescriptor(2, 0, 0, 255).data;
  const Bytes otherSpeed = host.GetDescriptor(7, 0, 0, 255).data;
  ASSERT_EQ(config.size(), 32u);
  ASSERT_EQ(otherSpeed.size(), 32u);
  // Offset 12 is 9 + 3, the interface's alternate setting, which now reads 1 in both sets.
  EXPECT_EQ(config[12], 1u);
  EXPECT_EQ(otherSpeed[12], 1u);
}

// The 8-byte wire form of a setup packet, for the packet-level SETUP calls.
std::array<uint8_t, 8> SetupBytes(const UsbSetupPacket& p) { return p.Bytes(); }

struct StalledRequest {
  const char* name;
  UsbSetupPacket setup;
};

class UsbStalledRequestTest : public UsbEp0Test, public ::testing::WithParamInterface<StalledRequest> {};

// After the stalled request, GET_STATUS of the device must still answer {1, 0}: a stall leaves
// endpoint 0 able to serve the next request.
TEST_P(UsbStalledRequestTest, IsStalledAndTheNextRequestIsServed) {
  sim::UsbHostPort& host = Start();
  EXPECT_EQ(host.Control(GetParam().setup).outcome, UsbOutcome::Stall);
  EXPECT_EQ(host.Control(UsbSetupPacket{0x80, 0, 0, 0, 2}).data, (Bytes{1, 0}));
}

// Request type 0xA1 request 0 is the printer class GET_DEVICE_ID only for the interface; 0xA0
// addresses the device and is stalled, as are vendor types and requests whose direction, recipient
// or wLength does not fit.
INSTANTIATE_TEST_SUITE_P(
    Requests, UsbStalledRequestTest,
    ::testing::Values(StalledRequest{"Vendor", {0x40, 1, 0, 0, 0}}, StalledRequest{"VendorIn", {0xC0, 1, 0, 0, 4}},
                      // Request 0 of another type is neither GET_STATUS
                      // nor GET_DEVICE_ID.
                      StalledRequest{"VendorRequestZero", {0x40, 0, 0, 0, 0}},
                      StalledRequest{"VendorInRequestZero", {0xC0, 0, 0, 0, 2}},
                      StalledRequest{"VendorInRequestZeroOfTheInterface", {0xC1, 0, 0, 0, 64}},
                      StalledRequest{"SetDescriptor", {0x00, 7, 0x0100, 0, 18}},
                      StalledRequest{"UnknownStandard", {0x00, 0x55, 0, 0, 0}},
                      StalledRequest{"ClassOut", {0x21, 0, 0, 0, 0}},
                      StalledRequest{"OtherClassRequest", {0xA1, 1, 0, 0, 1}},
                      StalledRequest{"StatusOfAnEndpointNotConfigured", {0x82, 0, 0, 0x83, 2}},
                      StalledRequest{"StatusOfEndpointZero", {0x82, 0, 0, 0x00, 2}},
                      StalledRequest{"UnknownFeature", {0x00, 3, 9, 0, 0}},
                      StalledRequest{"HaltOfEndpointFive", {0x02, 3, 0, 0x05, 0}},
                      StalledRequest{"UnknownTestSelector", {0x00, 3, 2, 0x0900, 0}},
                      // Requests whose direction, recipient or data stage
                      // does not fit the request.
                      StalledRequest{"GetStatusOut", {0x00, 0, 0, 0, 2}},
                      StalledRequest{"GetDescriptorOut", {0x00, 6, 0x0100, 0, 18}},
                      StalledRequest{"GetDescriptorOfAnInterface", {0x81, 6, 0x0100, 0, 18}},
                      StalledRequest{"GetConfigurationOfAnInterface", {0x81, 8, 0, 0, 1}},
                      StalledRequest{"GetInterfaceOfTheDevice", {0x80, 10, 0, 0, 1}},
                      StalledRequest{"SetConfigurationIn", {0x80, 9, 1, 0, 0}},
                      StalledRequest{"SetConfigurationOfAnInterface", {0x01, 9, 1, 0, 0}},
                      StalledRequest{"SetInterfaceOfTheDevice", {0x00, 11, 0, 0, 0}},
                      StalledRequest{"SetFeatureWithADataStage", {0x00, 3, 1, 0, 8}},
                      StalledRequest{"ClearHaltWithADataStage", {0x02, 1, 0, 0x02, 2}},
                      StalledRequest{"DeviceIdOfTheDevice", {0xA0, 0, 0, 0, 64}},
                      StalledRequest{"StatusOfOtherRecipient", {0x83, 0, 0, 0, 2}}),
    usbrig::NameOf());

// An OUT request whose data stage carries what a hostile host makes look
// like a SETUP: the request is stalled and its data never read, so neither
// the printer's identity (whose reply would overrun FIFO0 behind a stale
// reply) nor a test mode (which would take the printer off the bus) follows.
struct HostileDataStage {
  const char* name;
  UsbSetupPacket setup;
  // Eight bytes laid out as a setup packet, sent as the OUT data stage of `setup`.
  Bytes data;
};

class UsbHostileDataStageTest : public UsbEp0Test, public ::testing::WithParamInterface<HostileDataStage> {};

TEST_P(UsbHostileDataStageTest, IsStalledAndNeverReadAsASetup) {
  const HostileDataStage& c = GetParam();
  // A 150-byte ID makes the identity reply longer than one packet.
  sim::UsbHostPort& host = Start(true, 150);
  EXPECT_EQ(host.Control(c.setup, c.data).outcome, UsbOutcome::Stall);
  Settle();
  // No test mode was set, endpoint 0 is idle, the port stays configured after 200 ms, the wakeup
  // bit is untouched and the device ID still comes out whole.
  EXPECT_EQ(usbrig::Controller().TestMode(), 0u);
  EXPECT_EQ(UsbEp0Stage(), USB_EP0_IDLE);
  m_machine->RunFor(Ms(200));
  EXPECT_EQ(host.Hub().State(), sim::UsbPortState::Configured);
  EXPECT_EQ(host.Control(UsbSetupPacket{0x80, 0, 0, 0, 2}).data, (Bytes{1, 0}));  // remote wakeup untouched
  EXPECT_EQ(host.GetDeviceId().data, g_deviceIdRecord);
}

TEST_F(UsbEp0Test, TheDataPacketOfAStalledRequestMeetsTheStallAtPacketLevel) {
  sim::UsbHostPort& host = Start();
  const uint8_t address = host.Identity().address;
  sim::UsbController& port = usbrig::Controller();
  // GET_STATUS with an OUT direction and an 8-byte data stage: the setup itself is ACKed, the
  // request is not served.
  ASSERT_EQ(port.Setup(address, SetupBytes(UsbSetupPacket{0x00, 0, 0, 0, 8})), sim::UsbHandshake::Ack);
  Settle();
  const Bytes setFeature{0x00, 0x03, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00};  // remote wakeup on
  // The data packet, sent as DATA1, is met with a STALL handshake; its bytes never reach the
  // request decoder.
  EXPECT_EQ(port.Out(address, 0, true, setFeature.data(), 8), sim::UsbHandshake::Stall);
  Settle();
  EXPECT_EQ(UsbEp0Stage(), USB_EP0_IDLE);
  EXPECT_EQ(host.Control(UsbSetupPacket{0x80, 0, 0, 0, 2}).data, (Bytes{1, 0}));
}

// Each case sends an OUT request with an 8-byte data stage that the driver stalls, whatever the
// data bytes look like.
INSTANTIATE_TEST_SUITE_P(
    Sequences, UsbHostileDataStageTest,
    ::testing::Values(
        HostileDataStage{"DeviceIdRequest", {0x00, 0, 0, 0, 8}, Bytes{0xA1, 0x00, 0x00, 0x00, 0x00, 0x00, 0x4D, 0x00}},
        HostileDataStage{"TestModeRequest", {0x00, 0, 0, 0, 8}, Bytes{0x00, 0x03, 0x02, 0x00, 0x00, 0x03, 0x00, 0x00}},
        HostileDataStage{"TestModeBehindARequestOfTheDevice", {0x00, 3, 1, 0, 8},
                         Bytes{0x00, 0x03, 0x02, 0x00, 0x00, 0x03, 0x00, 0x00}},
        HostileDataStage{"RemoteWakeupBehindGetDescriptor", {0x00, 6, 0x0100, 0, 8},
                         Bytes{0x00, 0x03, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00}}),
    usbrig::NameOf());

TEST_F(UsbEp0Test, TestPacketModeLeavesTheBusForGood) {
  sim::UsbHostPort& host = Start();
  // SET_FEATURE with feature 2 is TEST_MODE; the high byte of wIndex, 4, selects Test_Packet.
  EXPECT_EQ(host.Control(UsbSetupPacket{0x00, 3, 2, 0x0400, 0}).outcome, UsbOutcome::Done);
  Settle();
  EXPECT_EQ(Peek(USB_TESTMODE, 1), TESTMODE_PACKET);
  m_machine->RunFor(Ms(200));
  // Once in test mode the device no longer answers, and the hub sees it detached.
  EXPECT_EQ(host.Hub().State(), sim::UsbPortState::Detached);
}

// ---- the control-transfer stages, at packet level -------------------------------------------------

TEST_F(UsbEp0Test, SetAddressTakesEffectOnlyAfterTheStatusStage) {
  sim::UsbHostPort& host = Start();
  const uint8_t address = host.Identity().address;
  sim::UsbController& port = usbrig::Controller();
  bool toggle = false;
  Bytes data;
  // An address above 127 is refused at once.
  ASSERT_EQ(port.Setup(address, SetupBytes(UsbSetupPacket{0x00, 5, 200, 0, 0})), sim::UsbHandshake::Ack);
  Settle();
  EXPECT_EQ(port.In(address, 0, &toggle, &data), sim::UsbHandshake::Stall);
  Settle();
  ASSERT_EQ(port.Setup(address, SetupBytes(UsbSetupPacket{0x00, 5, 42, 0, 0})), sim::UsbHandshake::Ack);
  Settle();
  // Accepted but not yet applied: the old address stays until the status stage's IN is ACKed, so
  // the status reply still reaches the host at the old address.
  EXPECT_EQ(Peek(USB_FADDR, 1), address);
  EXPECT_EQ(UsbEp0Stage(), USB_EP0_STATUS);
  EXPECT_EQ(port.In(address, 0, &toggle, &data), sim::UsbHandshake::Ack);  // the status stage
  EXPECT_TRUE(data.empty());
  Settle();
  // Applied only after the zero-length status packet went out.
  EXPECT_EQ(Peek(USB_FADDR, 1), 42u);
  EXPECT_EQ(UsbEp0Stage(), USB_EP0_IDLE);
  // The driver's own bound: 128 is refused and leaves the address, 127 is
  // the last one taken.
  usbrig::RunInAppTask(*m_machine, [] {
    EXPECT_EQ(UsbSetAddress(128), -1);
    EXPECT_EQ(HwRead8(USB_FADDR), 42u);
    EXPECT_EQ(UsbSetAddress(127), 0);
  });
  EXPECT_EQ(Peek(USB_FADDR, 1), 127u);
}

// Fixture that leaves a GET_DEVICE_ID data stage half done, to test how it is aborted.
class UsbStuckTransferTest : public UsbEp0Test {
 protected:
  // Starts GET_DEVICE_ID of a 150-byte ID at packet level and takes the
  // first packet only: the data stage goes on (stage 1).
  void StartStuckTransfer() {
    Start(true, 150);
    m_address = Host().Identity().address;
    sim::UsbController& port = usbrig::Controller();
    // 0xA1 request 0 with wLength 1023: GET_DEVICE_ID of the interface.
    ASSERT_EQ(port.Setup(m_address, SetupBytes(UsbSetupPacket{0xA1, 0, 0, 0, 1023})), sim::UsbHandshake::Ack);
    Settle();
    bool toggle = false;
    Bytes data;
    // Only the first 64-byte packet is taken; the other 86 bytes stay pending.
    ASSERT_EQ(port.In(m_address, 0, &toggle, &data), sim::UsbHandshake::Ack);
    EXPECT_EQ(data.size(), 64u);
    Settle();
    EXPECT_EQ(UsbEp0Stage(), USB_EP0_DATA_IN);
    // The time the stuck stage began, from which the abort's delay is measured.
    m_started = m_machine->Now();
  }
  uint8_t m_address = 0;
  sim::Nanos m_started = 0;
};

// Still waiting at 400 ms, idle within the next 200 ms and not before 500 ms: the USB task aborts
// a data stage that has waited half a second.
TEST_F(UsbStuckTransferTest, TheUsbTaskAbortsADataStageThatWaitsHalfASecond) {
  StartStuckTransfer();
  m_machine->RunFor(Ms(400));
  EXPECT_EQ(UsbEp0Stage(), USB_EP0_DATA_IN);
  m_machine->RunUntil([] { return UsbEp0Stage() == USB_EP0_IDLE; }, Ms(200));
  EXPECT_EQ(UsbEp0Stage(), USB_EP0_IDLE);
  EXPECT_GE(m_machine->Now() - m_started, Ms(500));
  // Nothing is left over for the next request.
  EXPECT_EQ(Host().GetDeviceId().data, g_deviceIdRecord);
}

// A disconnect resets endpoint 0 without that delay; after replugging, enumeration reads the whole
// ID again.
TEST_F(UsbStuckTransferTest, ADisconnectAbortsTheTransferAtOnce) {
  StartStuckTransfer();
  Host().Unplug();
  Settle();
  EXPECT_EQ(UsbEp0Stage(), USB_EP0_IDLE);
  Host().Plug();
  ASSERT_TRUE(Host().WaitForConfigured(Ms(1000)));
  EXPECT_EQ(Host().Identity().deviceId, g_deviceIdRecord);
}

// ---- the descriptor store ---------------------------------------------------------------------

struct Registration {
  const char* name;
  uint32_t kind;
  Bytes record;
  bool bNull;
  int32_t result;
};

// Calls the store directly, without booting a board.
class UsbSetDescriptorTest : public ::testing::TestWithParam<Registration> {};

TEST_P(UsbSetDescriptorTest, RefusesWhatDoesNotFitAndKeepsTheSlot) {
  const Registration& r = GetParam();
  uint8_t aucBefore[USB_REPLY_MAX];
  // A snapshot of the device descriptor, to show that a refused registration leaves the slot as it
  // was.
  const int32_t lBefore = UsbBuildDeviceDescriptor(aucBefore);
  EXPECT_EQ(UsbSetDescriptor(r.kind, r.bNull ? nullptr : r.record.data(), static_cast<uint32_t>(r.record.size())),
            r.result);
  // Only the device kind is compared: UsbBuildDeviceDescriptor rebuilds just that slot.
  if (r.result != 0 && r.kind == USB_DESC_DEVICE) {
    uint8_t aucAfter[USB_REPLY_MAX];
    ASSERT_EQ(UsbBuildDeviceDescriptor(aucAfter), lBefore);
    EXPECT_EQ(Bytes(aucAfter, aucAfter + lBefore), Bytes(aucBefore, aucBefore + lBefore));
  }
}

// Device records must be exactly 18 bytes and non-null; kinds 13 and 14 are refused, the spare
// kind is taken; an 8-byte endpoint record is refused; a string needs its length and index bytes,
// an index from 1 to 5 and at most 256 bytes; the device ID slot holds 256 bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, UsbSetDescriptorTest,
    ::testing::Values(Registration{"Device", USB_DESC_DEVICE, Bytes(18, 1), false, 0},
                      Registration{"DeviceTooLong", USB_DESC_DEVICE, Bytes(19, 1), false, -1},
                      Registration{"NullPointer", USB_DESC_DEVICE, Bytes(18, 1), true, -1},
                      Registration{"Kind13", 13, Bytes(3, 1), false, -1},
                      Registration{"Kind14", 14, Bytes(3, 1), false, -1},
                      Registration{"Spare", USB_DESC_SPARE, Bytes(3, 1), false, 0},
                      Registration{"EndpointTooLong", USB_DESC_HS_EP_IN, Bytes(8, 1), false, -1},
                      Registration{"StringIndex0", USB_DESC_STRING, Bytes{2, 0, 'a', 0}, false, -1},
                      Registration{"StringIndex6", USB_DESC_STRING, Bytes{2, 6, 'a', 0}, false, -1},
                      Registration{"StringIndex5", USB_DESC_STRING, Bytes{2, 5, 'a', 0}, false, 0},
                      Registration{"StringWithoutIndex", USB_DESC_STRING, Bytes{2}, false, -1},
                      Registration{"StringTooLong", USB_DESC_STRING, Bytes(257, 1), false, -1},
                      Registration{"DeviceIdWholeSlot", USB_DESC_DEVICE_ID, Bytes(256, 1), false, 0},
                      Registration{"DeviceIdTooLong", USB_DESC_DEVICE_ID, Bytes(257, 1), false, -1}),
    usbrig::NameOf());

// Only the four text bytes registered are served, whatever the length byte claims.
TEST(UsbDescriptorStore, AStringNeverReachesPastItsRecord) {
  // A record whose length byte claims more text than was registered.
  const Bytes record{200, 4, 'H', 0, 'S', 0};
  ASSERT_EQ(UsbSetDescriptor(USB_DESC_STRING, record.data(), static_cast<uint32_t>(record.size())), 0);
  uint8_t aucOut[USB_REPLY_MAX];
  // The built descriptor is 2 + 4 bytes: bLength 6, type 3, the text as registered. Index 6 is
  // outside the store and gives -1.
  ASSERT_EQ(UsbBuildString(4, aucOut), 6);
  EXPECT_EQ(Bytes(aucOut, aucOut + 6), (Bytes{6, 3, 'H', 0, 'S', 0}));
  EXPECT_EQ(UsbBuildString(6, aucOut), -1);
}

}  // namespace
