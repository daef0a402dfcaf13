// The USB command channel, printer end, through the in-process host port:
// the printer enumerates with its identity; the USB task answers status,
// media, model name and serial number itself; forwarded commands reach
// usb_comm in the application and their replies come back; the printer
// state refuses what it does not permit; malformed packets are dropped.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "firmware/control/event_states.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "firmware/control/event_set.h"
#include "firmware/control/host_status_table.h"
#include "firmware/devices/eeprom_map.h"
#include "firmware/devices/serial_number.h"
#include "firmware/hal/kernel.h"
#include "firmware/hostif/host_command_interface.h"
#include "firmware/hostif/usb_app_messages.h"
#include "firmware/hostif/usb_command_test_support.h"
#include "firmware/platform/sftprn.h"
#include "firmware/platform/soft_timer.h"
#include "firmware/printengine/print_job_queue.h"
#include "firmware/sequences/sequence_words.h"
#include "protocol/codes.h"
#include "protocol/identity.h"
#include "protocol/media.h"
#include "protocol/replies.h"
#include "protocol/requests.h"
#include "protocol/status_record.h"
#include "sim/memory/nor_flash.h"
#include "sim/state_dir.h"
#include "tests/support/usb_task_kernel.h"

namespace {

using hostiftest::Bytes;
using hostiftest::Command;
using hostiftest::g_app;
using hostiftest::Reply;
using hostiftest::UsbCommandTest;
using sim::UsbOutcome;
using testsupport::Ms;
using namespace protocol;

std::string Text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

void ExpectOk(const Reply& r, size_t dataLength) {
  ASSERT_EQ(r.outcome, UsbOutcome::Done);
  ASSERT_TRUE(r.bFramed) << "reply of " << r.raw.size() << " bytes";
  EXPECT_EQ(r.header.replyKind, REPLY_OK);
  EXPECT_EQ(r.header.errorCode, 0);
  EXPECT_EQ(r.data.size(), dataLength);
}

void ExpectError(const Reply& r, uint8_t errorCode, size_t dataLength) {
  ASSERT_EQ(r.outcome, UsbOutcome::Done);
  ASSERT_TRUE(r.bFramed) << "reply of " << r.raw.size() << " bytes";
  EXPECT_EQ(r.header.replyKind, REPLY_ERROR);
  EXPECT_EQ(r.header.errorCode, errorCode);
  EXPECT_EQ(r.data.size(), dataLength);
}

// ---- The printer as printer-sim runs it ------------------------------------------------

class PrinterOnTheCable : public testsupport::MachineTest, public ::testing::WithParamInterface<bool> {};

// The status items the power-on's set-up measures on the sample printer:
// its new ribbons' remaining length and its roll's remaining paper, in
// percent. Items 16-30 travel as the record's counter items.
constexpr uint32_t kFirstCounterItem = 16;
constexpr uint32_t kNewRibbonRemain = 99;
constexpr uint16_t kSampleRollRemain = 70;

TEST_P(PrinterOnTheCable, EnumeratesWithItsIdentityAndAnswersAtOnce) {
  sim::MachineOptions options;
  options.bUsbHighSpeed = GetParam();
  // The sample printer as it leaves the factory: it starts up without an
  // error.
  sim::Machine& m = BootNewPrinter(std::move(options));
  sim::UsbHostPort& host = m.UsbHost();
  ASSERT_TRUE(host.WaitForConfigured(Ms(10000))) << host.Hub().FailureReason();
  EXPECT_TRUE(m.Logged("[MAIN] IoctlConnectUsb ..."));

  // The factory's serial number, everywhere the host can read it.
  const sim::UsbDeviceIdentity& id = host.Identity();
  EXPECT_EQ(id.vendorId, USB_VENDOR_ID);
  EXPECT_EQ(id.productId, USB_PRODUCT_ID);
  EXPECT_EQ(id.manufacturer, std::string(USB_MANUFACTURER_TEXT));
  EXPECT_EQ(id.product, std::string(USB_PRODUCT_TEXT));
  EXPECT_EQ(id.serialNumber, testsupport::kSampleSerial);
  EXPECT_EQ(id.interfaceClass, USB_INTERFACE_CLASS_PRINTER);
  EXPECT_EQ(id.interfaceSubClass, USB_INTERFACE_SUBCLASS_PRINTER);
  EXPECT_EQ(id.interfaceProtocol, USB_INTERFACE_PROTOCOL_BIDIRECTIONAL);
  EXPECT_EQ(id.bulkOutEndpoint, USB_ENDPOINT_BULK_OUT);
  EXPECT_EQ(id.bulkInEndpoint, USB_ENDPOINT_BULK_IN);
  EXPECT_EQ(id.bulkInMaxPacket, GetParam() ? USB_BULK_PACKET_HIGH_SPEED : USB_BULK_PACKET_FULL_SPEED);
  Bytes deviceId(DEVICE_ID_RECORD_SIZE);
  EncodeDeviceIdRecord(testsupport::kSampleSerial, deviceId.data(), deviceId.size());
  EXPECT_EQ(id.deviceId, deviceId);
  EXPECT_EQ(host.GetDeviceId().data, deviceId);
  EXPECT_EQ(sim::UsbStringText(host.GetDescriptor(3, 4, 0x0409, 255).data), USB_CONFIG_HIGH_SPEED_TEXT);

  // Answered by the USB task from its mirrors and constants, once the
  // printer has settled in ready state A, after the power-on's ribbon
  // initialisation and paper reload (the host sees it from the start-up's
  // connection on, before the states refresh the mirrors). A new
  // printer's status is zero but for "Key Enable" (item 51), whose default
  // is 1, and what the power-on's set-up measured: each new ribbon's
  // remaining length read at its initialisation (items 29 and 30) and the
  // roll's remaining paper measured by the reload (item 31). The media
  // mirror holds the start-up's default media (colour 8x10 ribbons in both
  // units: full size 2464 x 3024).
  m.RunUntil([] { return g_pCurEventMng == &g_EventMngReadyA; }, testsupport::kSettleToReady + testsupport::kFirstBootFormat);
  ASSERT_EQ(g_pCurEventMng, &g_EventMngReadyA);
  m.RunFor(Ms(100));
  const Reply status = Command(host, CMD_GET_STATUS);
  ExpectOk(status, STATUS_REPLY_SIZE);
  StatusRecord expectedRecord{};
  expectedRecord.keyEnable = 1;
  expectedRecord.counterItems[SI_RIBBON_REMAIN_L - kFirstCounterItem] = kNewRibbonRemain;
  expectedRecord.counterItems[SI_RIBBON_REMAIN_R - kFirstCounterItem] = kNewRibbonRemain;
  expectedRecord.paperRemain = kSampleRollRemain;
  // The unit assignment the next job inherits from the machine: the
  // carousel at its load position gives side A to unit L (52), side B to
  // unit R (53), with the paper on unit L's path (54).
  expectedRecord.unitAssign[0] = 1;
  expectedRecord.unitAssign[1] = 2;
  expectedRecord.unitAssign[2] = 1;
  Bytes expectedStatus(STATUS_REPLY_SIZE, 0);
  ASSERT_EQ(EncodeStatusReply(expectedRecord, expectedStatus.data(), expectedStatus.size()),
            static_cast<int32_t>(STATUS_REPLY_SIZE));
  EXPECT_EQ(status.data, expectedStatus);
  const Reply media = Command(host, CMD_GET_MEDIA_INFO);
  ExpectOk(media, MEDIA_INFO_REPLY_SIZE);
  EXPECT_EQ(media.data, (Bytes{3, 3, 1, 1, 0, 0xA0, 0x09, 0xD0, 0x0B, 0, 0, 0, 0}));
  ExpectOk(Command(host, CMD_GET_MEDIA_INFO_EX), MEDIA_INFO_EX_REPLY_SIZE);
  const Reply model = Command(host, CMD_GET_MODEL_NAME);
  ExpectOk(model, ModelNameReply::kSize);
  EXPECT_EQ(Text(model.data), "FB077300" + std::string(MODEL_NAME_TEXT));
  const Reply serial = Command(host, CMD_GET_SERIAL_NO);
  ExpectOk(serial, SerialNoReply::kSize);
  EXPECT_EQ(Text(serial.data), testsupport::kSampleSerial);

  // A forwarded command reaches usb_comm in the application's main loop and
  // its reply comes back.
  const Reply counters = Command(host, CMD_GET_COUNTERS);
  ExpectOk(counters, CountersReply::kSize);
  const Reply log = Command(host, CMD_GET_ERROR_LOG);
  ExpectOk(log, ErrorLogReply::kSize);
  ASSERT_EQ(log.data.size(), ErrorLogReply::kSize);
  EXPECT_EQ(log.data[0], 10) << "a blank history: ten empty records";
  for (size_t i = 1; i < log.data.size(); ++i) EXPECT_EQ(log.data[i], 0) << "byte " << i;
  EXPECT_TRUE(m.UnexpectedFaults().empty());
}

INSTANTIATE_TEST_SUITE_P(Speeds, PrinterOnTheCable, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& p) {
                           return std::string(p.param ? "HighSpeed" : "FullSpeed");
                         });

class PrinterWithSerial : public testsupport::MachineTest {};

TEST_F(PrinterWithSerial, ShowsTheSerialNumberOfItsEepromCellEverywhere) {
  // A main EEPROM in the printer's layout (signature, a layout version no
  // cell is newer than, no cell to initialise) whose serial-number cell
  // holds A1234567.
  const std::string dir = testsupport::MakeTempDir();
  std::string eeprom(sim::StateDir::kMainEepromBytes, '\xFF');
  eeprom.replace(0, EEPROM_SIGNATURE_LENGTH, EEPROM_SIGNATURE, EEPROM_SIGNATURE_LENGTH);
  uint16_t usVersion = 0;
  for (const EepromCellSpec& cell : kMainEepromCells) usVersion = std::max(usVersion, cell.usVersion);
  eeprom[EEPROM_LAYOUT_VERSION_ADDR] = static_cast<char>(usVersion >> 8);
  eeprom[EEPROM_LAYOUT_VERSION_ADDR + 1] = static_cast<char>(usVersion & 0xFF);
  eeprom[EEPROM_INIT_FLAGS_ADDR] = eeprom[EEPROM_INIT_FLAGS_ADDR + 1] = 0;
  eeprom.replace(EEPROM_SERIAL_NO_ADDR, EEPROM_SERIAL_NO_BYTES, "A1234567");
  ASSERT_TRUE(sim::WriteFileAtomically(sim::StateDir(dir).MainEepromPath(), eeprom));
  sim::MachineOptions options;
  options.stateDir = dir;
  sim::Machine& m = Boot(std::move(options));
  sim::UsbHostPort& host = m.UsbHost();
  ASSERT_TRUE(host.WaitForConfigured(Ms(10000))) << host.Hub().FailureReason();
  EXPECT_TRUE(m.Logged("[MAIN] S/N = A1234567"));
  EXPECT_EQ(host.Identity().serialNumber, "A1234567");
  EXPECT_THAT(host.Identity().deviceIdText, ::testing::EndsWith("SN:A1234567;"));
  EXPECT_EQ(host.Identity().deviceId.size(), DEVICE_ID_RECORD_SIZE);
  EXPECT_EQ(Text(Command(host, CMD_GET_SERIAL_NO).data), "A1234567");
}

// ---- The command layer with the test application -------------------------------------------

TEST_F(UsbCommandTest, AnErasedSerialNumberShowsAsTheErasedTextEverywhere) {
  std::memset(g_app.acSerial, 0xFF, sizeof g_app.acSerial);
  sim::UsbHostPort& host = BootApp();
  EXPECT_EQ(host.Identity().serialNumber, SERIAL_NO_ERASED_TEXT);
  EXPECT_THAT(host.Identity().deviceIdText, ::testing::EndsWith("SN:P0000000;"));
  EXPECT_EQ(Text(Command(host, CMD_GET_SERIAL_NO).data), SERIAL_NO_ERASED_TEXT);
}

TEST_F(UsbCommandTest, StatusAndMediaRecordsReachTheMirrorsAndEveryReplyHeader) {
  sim::UsbHostPort& host = BootApp();
  InApp([] {
    SetStatusItem(SI_ERROR_MAJOR, 0x05, 0);
    SetStatusItem(SI_ERROR_MINOR, 0x17, 0);
    SetStatusItem(SI_AUX_STATUS, 0x02, 0);
    SetStatusItem(SI_COUNTER_TOTAL, 0x01020304, 0);
    SetStatusItem(SI_PAPER_REMAIN, 77, 0);
    SetStatusItem(SI_PRINT_MODE, 1, 0);
    SetStatusItem(SI_PRINTER_STATE, PRINTER_STATE_ERROR, 1);
    MediaInfoBlock* pMedia = nullptr;
    usb_comm_get_media_info_block(&pMedia);
    pMedia->record.media = MediaBytes{3, 4, 1, 2};
    pMedia->record.fullWidth = 1844;
    pMedia->record.fullLength = 2464;
    pMedia->record.sizeCount = 1;
    pMedia->record.sizes[0] = MediaSizeEntry{1200, 1800, 5, 6};
    usb_comm::regist_txreq_code(APPMSG_NOTIFY_MEDIA);
  });
  m_machine->RunUntil([] { return g_MediaMirror.fullWidth == 1844; }, Ms(100));

  const Reply status = Command(host, CMD_GET_STATUS);
  ExpectOk(status, STATUS_REPLY_SIZE);
  EXPECT_EQ(status.header.errorClass, 0x05);
  EXPECT_EQ(status.header.errorDetail, 0x17);
  EXPECT_EQ(status.header.auxStatus, 0x02);
  EXPECT_EQ(status.header.printerState, PRINTER_STATE_ERROR);
  StatusRecord record{};
  ReplyFrame frame{status.header, status.data.data(), static_cast<uint16_t>(status.data.size())};
  ASSERT_EQ(StatusFromReply(frame, &record), WIRE_OK);
  EXPECT_EQ(record.counterItems[0], 0x01020304u);
  EXPECT_EQ(record.paperRemain, 77);
  EXPECT_EQ(record.printMode, 1);

  // CMD_GET_MEDIA_INFO: 0-3 the four media bytes, 4 zero, 5-6 and 7-8 the
  // two size values, 9-12 zero.
  const Reply media = Command(host, CMD_GET_MEDIA_INFO);
  ExpectOk(media, MEDIA_INFO_REPLY_SIZE);
  EXPECT_EQ(media.data, (Bytes{3, 4, 1, 2, 0, 0x34, 0x07, 0xA0, 0x09, 0, 0, 0, 0}));
  // CMD_GET_MEDIA_INFO_EX: 0-3 the media bytes, 4-7 zero, 8 the number of
  // sizes, 9 zero, then 8 entries of u16 width, u16 length, two bytes.
  const Reply mediaEx = Command(host, CMD_GET_MEDIA_INFO_EX);
  ExpectOk(mediaEx, MEDIA_INFO_EX_REPLY_SIZE);
  Bytes expectedEx{3, 4, 1, 2, 0, 0, 0, 0, 1, 0, 0xB0, 0x04, 0x08, 0x07, 5, 6};
  expectedEx.resize(MEDIA_INFO_EX_REPLY_SIZE, 0);
  EXPECT_EQ(mediaEx.data, expectedEx);
  // Every reply carries the last status, whoever answers it.
  EXPECT_EQ(Command(host, CMD_GET_MODEL_NAME).header.printerState, PRINTER_STATE_ERROR);
}

// CMD_GET_STATUS answers the status record from its byte 4 on: bytes 0-59
// items 16-30 (u32 each), 60-61 item 31 (u16), 62 item 32, 63-72 items 33-37
// (u16 each), 73 item 38, 74-79 items 39-41 (u16 each), 80 item 51, 81-88
// items 42-49, 89 and 90 zero, 91-94 items 52-55 (one byte each; 95-99 carry
// nothing). Every item a value of its own, low byte first.
TEST_F(UsbCommandTest, TheStatusReplyCarriesEveryItemAtItsPlace) {
  sim::UsbHostPort& host = BootApp();
  auto Word = [](uint32_t n) { return 0xC0000000u | n << 16 | (n + 1) << 8 | (n + 2); };
  auto Half = [](uint32_t n) { return n << 8 | (n + 0x40); };
  auto Byte = [](uint32_t n) { return n + 0x80; };
  struct Item {
    uint32_t ulItem;
    uint32_t ulAt;
    uint32_t ulWidth;
  };
  std::vector<Item> items;
  for (uint32_t n = 16; n <= 30; ++n) items.push_back({n, 4 * (n - 16), 4});
  items.push_back({31, 60, 2});
  items.push_back({32, 62, 1});
  for (uint32_t n = 33; n <= 37; ++n) items.push_back({n, 63 + 2 * (n - 33), 2});
  items.push_back({38, 73, 1});
  for (uint32_t n = 39; n <= 41; ++n) items.push_back({n, 74 + 2 * (n - 39), 2});
  items.push_back({51, 80, 1});
  for (uint32_t n = 42; n <= 49; ++n) items.push_back({n, 81 + (n - 42), 1});
  for (uint32_t n = 52; n <= 55; ++n) items.push_back({n, 91 + (n - 52), 1});
  Bytes expected(95, 0);
  for (const Item& item : items) {
    const uint32_t ulValue = item.ulWidth == 4 ? Word(item.ulItem) : item.ulWidth == 2 ? Half(item.ulItem) : Byte(item.ulItem);
    for (uint32_t b = 0; b < item.ulWidth; ++b) expected[item.ulAt + b] = static_cast<uint8_t>(ulValue >> (8 * b));
  }
  InApp([&] {
    for (const Item& item : items) {
      SetStatusItem(item.ulItem,
                    item.ulWidth == 4 ? Word(item.ulItem) : item.ulWidth == 2 ? Half(item.ulItem) : Byte(item.ulItem), 0);
    }
    SetStatusItem(SI_PRINTER_STATE, PRINTER_STATE_SELF_DIAGNOSIS, 1);
  });
  m_machine->RunUntil([] { return g_ReplyStatus.ucPrinterState == PRINTER_STATE_SELF_DIAGNOSIS; }, Ms(100));
  const Reply status = Command(host, CMD_GET_STATUS);
  ExpectOk(status, STATUS_REPLY_SIZE);
  ASSERT_EQ(status.data.size(), STATUS_REPLY_SIZE);
  EXPECT_EQ(Bytes(status.data.begin(), status.data.begin() + 95), expected);
}

// The permission table by printer state: the upper nibble picks the column.
struct PermissionCase {
  const char* name;
  uint8_t state;
  uint16_t code;
  Bytes payload;
  bool bPermitted;
};

class Permission : public UsbCommandTest, public ::testing::WithParamInterface<PermissionCase> {};

TEST_P(Permission, GatedCommandsFollowThePrinterState) {
  const PermissionCase& c = GetParam();
  sim::UsbHostPort& host = BootApp();
  PublishState(c.state);
  const Reply r = Command(host, c.code, c.payload);
  ASSERT_EQ(r.outcome, UsbOutcome::Done);
  ASSERT_TRUE(r.bFramed);
  if (c.bPermitted) {
    EXPECT_NE(r.header.errorCode, c.state) << "answered by the application, not refused";
  } else {
    EXPECT_EQ(r.header.replyKind, REPLY_ERROR);
    EXPECT_EQ(r.header.errorCode, c.state);
  }
  // The refused command keeps its fixed data length.
  EXPECT_EQ(r.data.size(), FindCommand(c.code)->replyLength);
}

using PC = PermissionCase;
INSTANTIATE_TEST_SUITE_P(
    ByState, Permission,
    ::testing::Values(PC{"ErrorPermitsEverything", PRINTER_STATE_ERROR, CMD_SELF_DIAGNOSIS, {3, 1, 1}, true},
                      PC{"BufferFullRefusesCounters", PRINTER_STATE_BUFFER_FULL, CMD_GET_COUNTERS, {}, false},
                      PC{"SelfDiagnosisRefusesReset", PRINTER_STATE_SELF_DIAGNOSIS, CMD_RESET, {3, 0}, false},
                      PC{"LoadingRefusesErrorLog", PRINTER_STATE_PAPER_LOADING, CMD_GET_ERROR_LOG, {}, false},
                      PC{"LoadingPermitsFirmwareInfo", PRINTER_STATE_PAPER_LOADING, CMD_GET_FIRMWARE_INFO, {2}, true},
                      PC{"PrintingRefusesSetParameter", PRINTER_STATE_PRINTING, CMD_SET_PARAMETER, {1, 0, 0, 0, 0},
                         false},
                      PC{"UnitBPrintingRefusesDiagnosis", 0xE3, CMD_SELF_DIAGNOSIS, {3, 1, 1}, false},
                      PC{"UnitBPrintingPermitsCounters", 0xE1, CMD_GET_COUNTERS, {}, true},
                      PC{"PrintSubState71RefusesCounters", PRINTER_STATE_PRINT_71, CMD_GET_COUNTERS, {}, false}),
    [](const ::testing::TestParamInfo<PermissionCase>& p) { return std::string(p.param.name); });

TEST_F(UsbCommandTest, AResetRefusedByTheStateIsNotPosted) {
  sim::UsbHostPort& host = BootApp();
  PublishState(PRINTER_STATE_SELF_DIAGNOSIS);
  ExpectError(Command(host, CMD_RESET, {RESET_KIND_PRINTER, 0}), PRINTER_STATE_SELF_DIAGNOSIS, 0);
  m_machine->RunFor(Ms(50));
  EXPECT_EQ(g_EventSet & (uint64_t{1} << EV_SYSTEM_RESET), 0u);
  // Permitted again, the same reset is answered first and then raises the
  // printer's reset event in the application.
  PublishState(PRINTER_STATE_READY);
  ExpectOk(Command(host, CMD_RESET, {RESET_KIND_PRINTER, 0}), 0);
  m_machine->RunUntil([] { return (g_EventSet & (uint64_t{1} << EV_SYSTEM_RESET)) != 0; }, Ms(100));
  EXPECT_NE(g_EventSet & (uint64_t{1} << EV_SYSTEM_RESET), 0u);
}

TEST_F(UsbCommandTest, MalformedAndUnknownPacketsAndTheNextCommand) {
  sim::UsbHostPort& host = BootApp();
  // A length field that the bytes do not match: dropped without a reply.
  for (const Bytes& packet : {Bytes{0x03, 0x00, 0x05, 0x00}, Bytes{0x01, 0x00, 0x00, 0x00, 0xAA},
                              Bytes(kModelProbePacket.begin(), kModelProbePacket.end())}) {
    ASSERT_EQ(host.BulkOut(packet, Ms(1000)).outcome, UsbOutcome::Done);
    const sim::UsbTransferResult none = host.BulkIn(1024, Ms(200));
    EXPECT_EQ(none.outcome, UsbOutcome::NakTimeout);
    EXPECT_TRUE(none.data.empty());
  }
  // Codes the printer does not serve, listed by the host or not.
  for (uint16_t code : {uint16_t{CMD_WAKEUP_STANDBY}, uint16_t{CMD_USB_FIRMWARE_DOWNLOAD}, uint16_t{0x0000},
                        uint16_t{0xFFFF}}) {
    ExpectError(Command(host, code), REPLY_ERR_UNKNOWN_COMMAND, 0);
  }
  const Reply status = Command(host, CMD_GET_STATUS);
  ExpectOk(status, STATUS_REPLY_SIZE);
  EXPECT_EQ(status.raw.size(), 110u);
}

// CMD_GET_FIRMWARE_INFO answers each component from its own block in flash:
// the boot area's and the main program's information blocks (name at 2,
// type at 10, version as hex texts at 26 and 28, date at 32, checksum at
// 42), the DSP's (name at 0, type at 16, hex texts at 32 and 34, date at 38,
// checksum at 48) and the TABLE header (as the first two, the version as
// byte values). The reply: name 0-7, type 8-23, date 24-33, major 34,
// minor 35, checksum 36-37 low byte first.
TEST_F(UsbCommandTest, FirmwareInformationOfEachComponentComesFromItsBlock) {
  sim::UsbHostPort& host = BootApp();
  struct Case {
    uint8_t ucComponent;
    uint32_t ulFlash;
    Bytes block;
    Bytes reply;
  };
  auto Put = [](Bytes& b, size_t at, const std::string& text) { std::copy(text.begin(), text.end(), b.begin() + at); };
  auto Block = [&](size_t name, size_t type, size_t date, size_t major, size_t minor, size_t sum, const char* major2,
                   const char* minor2, uint8_t ucMajor, uint8_t ucMinor, const std::string& n, const std::string& t,
                   const std::string& d, uint16_t usSum) {
    Bytes b(50, 0x20);
    Put(b, name, n);
    Put(b, type, t);
    Put(b, date, d);
    if (major2 != nullptr) {
      Put(b, major, major2);
      Put(b, minor, minor2);
    } else {
      b[major] = ucMajor;
      b[minor] = ucMinor;
    }
    b[sum] = static_cast<uint8_t>(usSum);
    b[sum + 1] = static_cast<uint8_t>(usSum >> 8);
    return b;
  };
  auto Record = [](const std::string& n, const std::string& t, const std::string& d, uint8_t ucMajor, uint8_t ucMinor,
                  uint16_t usSum) {
    Bytes r(n.begin(), n.end());
    r.insert(r.end(), t.begin(), t.end());
    r.insert(r.end(), d.begin(), d.end());
    r.push_back(ucMajor);
    r.push_back(ucMinor);
    r.push_back(static_cast<uint8_t>(usSum));
    r.push_back(static_cast<uint8_t>(usSum >> 8));
    return r;
  };
  const Case cases[] = {
      {FW_COMPONENT_BOOT, 0x0A0000,
       Block(2, 10, 32, 26, 28, 42, "0A", "1F", 0, 0, "BOOTPRG1", "Boot Loader Type", "2026/01/02", 0x1234),
       Record("BOOTPRG1", "Boot Loader Type", "2026/01/02", 10, 31, 0x1234)},
      {FW_COMPONENT_MAIN, 0x100000,
       Block(2, 10, 32, 26, 28, 42, "03", "07", 0, 0, "MAINPRG2", "Main Program ABC", "2026/03/04", 0xBEEF),
       Record("MAINPRG2", "Main Program ABC", "2026/03/04", 3, 7, 0xBEEF)},
      {FW_COMPONENT_DSP, 0x5FFF80,
       Block(0, 16, 38, 32, 34, 48, "0C", "22", 0, 0, "DSPPRG03", "DSP Program Type", "2025/12/24", 0x5AA5),
       Record("DSPPRG03", "DSP Program Type", "2025/12/24", 12, 34, 0x5AA5)},
      {FW_COMPONENT_TABLE, 0x600000,
       Block(2, 10, 32, 26, 28, 42, nullptr, nullptr, 5, 9, "TABLE004", "Print Table Type", "2024/11/30", 0x7788),
       Record("TABLE004", "Print Table Type", "2024/11/30", 5, 9, 0x7788)},
  };
  sim::NorFlash& flash = *m_machine->GetBoard().FindDevice<sim::NorFlash>();
  for (const Case& c : cases) flash.LoadImage(c.ulFlash, c.block.data(), static_cast<uint32_t>(c.block.size()));
  for (const Case& c : cases) {
    SCOPED_TRACE(int{c.ucComponent});
    const Reply r = Command(host, CMD_GET_FIRMWARE_INFO, {c.ucComponent});
    ExpectOk(r, FirmwareInfoRecord::kSize);
    EXPECT_EQ(r.data, c.reply);
  }
}

TEST_F(UsbCommandTest, ForwardedRepliesCarryTheApplicationsAnswers) {
  sim::UsbHostPort& host = BootApp();
  // CMD_GET_COUNTERS: status items 64-69 ("Cut", "Carousel", the head
  // lengths of units L and R, the head prints of L and R), each a u32, low
  // byte first; every item a value of its own.
  InApp([] {
    for (uint32_t i = 0; i < 6; ++i) SetStatusItem(64 + i, 0xA0B0C0D0u + 0x01020304u * i, 0);
  });
  const Reply counters = Command(host, CMD_GET_COUNTERS);
  ExpectOk(counters, CountersReply::kSize);
  EXPECT_EQ(counters.data, (Bytes{0xD0, 0xC0, 0xB0, 0xA0, 0xD4, 0xC3, 0xB2, 0xA1, 0xD8, 0xC6, 0xB4, 0xA2,
                                  0xDC, 0xC9, 0xB6, 0xA3, 0xE0, 0xCC, 0xB8, 0xA4, 0xE4, 0xCF, 0xBA, 0xA5}));

  // CMD_SET_CUT_LIST: four cut positions, u16 each, low byte first, kept for
  // the next host image; the reply is the result alone.
  const Reply cutList = Command(host, CMD_SET_CUT_LIST, {0x34, 0x12, 0x78, 0x56, 0xBC, 0x9A, 0xF0, 0xDE});
  ExpectOk(cutList, 0);
  EXPECT_EQ(std::vector<uint16_t>(g_usCutList, g_usCutList + CUT_LIST_WORDS),
            (std::vector<uint16_t>{0x1234, 0x5678, 0x9ABC, 0xDEF0}));

  // Parser checks answered at once by the application.
  // A tone curve is read by type 1 or 2 and curve 1-8: anything else is
  // refused with errorCode 1 and a size of 0, and no piece follows.
  const Bytes badCurves[] = {{1, 9}, {0, 1}, {3, 1}, {2, 0}};
  for (const Bytes& request : badCurves) {
    SCOPED_TRACE(::testing::Message() << "type " << int{request[0]} << " curve " << int{request[1]});
    const Reply refused = Command(host, CMD_READ_TONE_CURVE, request);
    ExpectError(refused, REPLY_ERR_BAD_PARAMETER, 2);
    EXPECT_EQ(refused.data, (Bytes{0, 0}));
    EXPECT_EQ(host.BulkIn(64, Ms(20)).outcome, UsbOutcome::NakTimeout) << "no piece";
  }
  ExpectError(Command(host, CMD_GET_FIRMWARE_INFO, {0}), REPLY_ERR_BAD_PARAMETER, FirmwareInfoRecord::kSize);
  ExpectError(Command(host, CMD_GET_FIRMWARE_INFO, {5}), REPLY_ERR_BAD_PARAMETER, FirmwareInfoRecord::kSize);
  ExpectError(Command(host, CMD_GET_EEPROM_MAINTENANCE, {0, 0}), REPLY_ERR_REFUSED, 0);
  const Reply firmware = Command(host, CMD_GET_FIRMWARE_INFO, {FW_COMPONENT_MAIN});
  ExpectOk(firmware, FirmwareInfoRecord::kSize);
  // The diagnosis record as the sequences left it, byte for byte.
  g_ucDiagResults[DIAG_PASSED] = 1;
  g_ucDiagResults[DIAG_CIS_LED] = 40;
  g_ucDiagResults[DIAG_RESULT_BYTES - 1] = 0xA5;
  const Reply diagnosis = Command(host, CMD_GET_DIAGNOSIS_RESULT);
  ExpectOk(diagnosis, DIAGNOSIS_RESULT_SIZE);
  ASSERT_EQ(diagnosis.data.size(), DIAGNOSIS_RESULT_SIZE);
  EXPECT_EQ(diagnosis.data[DIAG_PASSED], 1);
  EXPECT_EQ(diagnosis.data[DIAG_CIS_LED], 40);
  EXPECT_EQ(diagnosis.data[DIAG_CIS_OFFSET], 0);
  EXPECT_EQ(diagnosis.data.back(), 0xA5);
  ExpectOk(Command(host, CMD_GET_BUFFER_STATUS), BufferStatusReply::kSize);

  // A handler answers through its command event.
  const Reply universal = Command(host, CMD_UNIVERSAL, {3, 7, 1, 2});
  ExpectOk(universal, 3);
  EXPECT_EQ(universal.data, (Bytes{2, 7, UNIVERSAL_RESULT_UNKNOWN}));
}

TEST_F(UsbCommandTest, MaintenancePermissionIsGoodForOneCommand) {
  sim::UsbHostPort& host = BootApp();
  const Bytes eeprom = {0x10, 0x00, 0xAB};
  ExpectError(Command(host, CMD_SET_EEPROM_MAINTENANCE, eeprom), REPLY_ERR_NO_PERMISSION, 0);
  ExpectOk(Command(host, CMD_MAINTENANCE_PERMISSION, {1, 2}), 0);
  ExpectError(Command(host, CMD_SET_EEPROM_MAINTENANCE, eeprom), REPLY_ERR_REFUSED, 0);
  ExpectError(Command(host, CMD_SET_EEPROM_MAINTENANCE, eeprom), REPLY_ERR_NO_PERMISSION, 0);
  // A permission followed by a command the state refuses is used up too.
  ExpectOk(Command(host, CMD_MAINTENANCE_PERMISSION, {1, 2}), 0);
  PublishState(PRINTER_STATE_PAPER_LOADING);
  ExpectError(Command(host, CMD_SET_EEPROM_MAINTENANCE, eeprom), PRINTER_STATE_PAPER_LOADING, 0);
  PublishState(PRINTER_STATE_READY);
  ExpectError(Command(host, CMD_SET_EEPROM_MAINTENANCE, eeprom), REPLY_ERR_NO_PERMISSION, 0);
  // A reset of kind 2 is answered and goes nowhere.
  ExpectOk(Command(host, CMD_RESET, {RESET_KIND_ANSWER_ONLY, 0}), 0);
}

// A reset and a maintenance permission are answered before the application
// hears of them; their requests are posted with the reply wait armed for
// them (10000 ms, the wait's earlier answer forgotten), though nothing
// awaits it. A reset that is only answered posts nothing and arms nothing.
TEST_F(UsbCommandTest, AnsweredFirstRequestsArmTheirReplyWait) {
  sim::UsbHostPort& host = BootApp();
  struct Case {
    const char* what;
    uint16_t usCommand;
    Bytes payload;
    uint16_t usPosted;  // 0: nothing posted
  };
  const Case cases[] = {
      {"reset of a tone curve", CMD_RESET, {RESET_KIND_TONE_CURVE, 4}, AppRequestCode(APPMSG_RESET)},
      {"maintenance permission", CMD_MAINTENANCE_PERMISSION, {1, 2}, AppRequestCode(APPMSG_MAINTENANCE_PERMISSION)},
      {"reset answered only", CMD_RESET, {RESET_KIND_ANSWER_ONLY, 0}, 0},
  };
  const SoftTimer& wait = g_SoftTimers[SOFT_TIMER_USB_REPLY - 1];
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // An awaited request that was answered: its code, tag and start.
    ExpectOk(Command(host, CMD_GET_COUNTERS), CountersReply::kSize);
    const uint16_t usCounters = AppRequestCode(APPMSG_GET_COUNTERS);
    ASSERT_EQ(g_usAwaitedRequest, usCounters);
    ASSERT_EQ(g_usLastAppMessage, APPMSG_GET_COUNTERS);
    const uint8_t ucTag = g_ucAwaitedTag;
    const uint32_t ulStart = wait.ulStart;
    g_app.requests.clear();
    ExpectOk(Command(host, c.usCommand, c.payload), 0);
    m_machine->RunFor(Ms(20));
    if (c.usPosted == 0) {
      EXPECT_TRUE(g_app.requests.empty());
      EXPECT_EQ(g_usAwaitedRequest, usCounters);
      EXPECT_EQ(g_ucAwaitedTag, ucTag);
      EXPECT_EQ(wait.ulStart, ulStart);
      continue;
    }
    ASSERT_EQ(g_app.requests.size(), 1u);
    EXPECT_EQ(g_app.requests[0].first, c.usPosted);
    EXPECT_EQ(g_usAwaitedRequest, c.usPosted);
    EXPECT_EQ(g_ucAwaitedTag, static_cast<uint8_t>(ucTag + 1)) << "the tag of its own request";
    EXPECT_EQ(g_usLastAppMessage, 0);
    EXPECT_GT(wait.ulStart, ulStart);
    EXPECT_EQ(wait.ulDuration, 10000u);
  }
}

TEST_F(UsbCommandTest, StateChangingCommandsWithShortPayloadsAreRefused) {
  sim::UsbHostPort& host = BootApp();
  // The job handlers publish the job status, which brings the application's
  // printer state to the host: a ready printer.
  PublishState(PRINTER_STATE_READY);
  struct ShortCase {
    uint16_t code;
    size_t sent;
    uint16_t replyLength;
  };
  for (const ShortCase& c : {ShortCase{CMD_SET_SERIAL_NO, 0, 0}, ShortCase{CMD_SET_SERIAL_NO, 7, 0},
                             ShortCase{CMD_PRINT, 17, 1}, ShortCase{CMD_UPDATE, 9, 0}, ShortCase{CMD_RESET, 1, 0},
                             ShortCase{CMD_SET_PARAMETER, 4, 0}, ShortCase{CMD_SETUP_PRINT_JOB, 30, 4},
                             ShortCase{CMD_MAINTENANCE_PERMISSION, 0, 0}, ShortCase{CMD_UNIVERSAL, 0, 1}}) {
    SCOPED_TRACE(c.code);
    ExpectError(Command(host, c.code, Bytes(c.sent, 'Z')), REPLY_ERR_BAD_PARAMETER, c.replyLength);
  }
  // Nothing of them changed the serial number or reached the application.
  EXPECT_EQ(Text(Command(host, CMD_GET_SERIAL_NO).data), "T7300001");
  SetSerialBlock* pSerial = nullptr;
  usb_comm_get_set_serial_block(&pSerial);
  EXPECT_EQ(std::string(pSerial->acSerial, 8), std::string(8, '\0'));
  // Reading commands take a missing byte as 0 (the host library sends no
  // job id): answered, not refused.
  ExpectError(Command(host, CMD_GET_JOB_STATUS), REPLY_ERR_BAD_PARAMETER, JobStatusReply::kSize);
  // A universal count that names bytes the request does not carry.
  ExpectError(Command(host, CMD_UNIVERSAL, {5, 1, 2}), REPLY_ERR_BAD_PARAMETER, 1);
  Bytes tooMany(251, 0);
  tooMany[0] = 250;
  ExpectError(Command(host, CMD_UNIVERSAL, tooMany), REPLY_ERR_BAD_PARAMETER, 1);
}

// The USB task of this test runs jobs of the test before each pass, as the
// firmware's USB task runs UsbPoll every 2 ms.
std::vector<std::function<void()>> g_usbJobs;

void UsbTaskWithJobs(VP_INT) {
  for (;;) {
    for (auto& job : g_usbJobs) job();
    g_usbJobs.clear();
    UsbPoll();
    dly_tsk(USB_TASK_PERIOD_MS);
  }
}

TEST_F(UsbCommandTest, ToneCurvePiecesGoOutOnePerPassAndEndWithZeroToCome) {
  static testsupport::KernelWithUsbTask kernel(UsbTaskWithJobs);
  sim::MachineOptions options = hostiftest::AppOptions();
  options.kernel = &kernel.config;
  sim::UsbHostPort& host = BootApp(std::move(options));
  // A stored curve goes out of the bank's RAM mirror: 1536 bytes in 96
  // pieces, the count of those still to come falling to 0.
  const Reply accepted = Command(host, CMD_READ_TONE_CURVE, {1, 1});
  ExpectOk(accepted, 2);
  EXPECT_EQ(accepted.data, (Bytes{0x00, 0x06}));
  for (uint32_t i = 0; i < 96; ++i) {
    const Bytes piece = host.BulkIn(64, Ms(100)).data;
    ASSERT_EQ(piece.size(), 18u) << i;
    EXPECT_EQ(piece[0], static_cast<uint8_t>(95 - i)) << i;
  }

  // The sender on its own, from a curve of 40 bytes in RAM.
  constexpr PhysAddr kCurve = 0xC4000000u;
  uint8_t* pucCurve = m_machine->GetBoard().GetBus().RamPointer(kCurve, 40);
  for (uint32_t i = 0; i < 40; ++i) pucCurve[i] = static_cast<uint8_t>(0xA0 + i);
  bool bStarted = false;
  g_usbJobs.push_back([&bStarted] {
    StartPieceSend(40, APPMSG_TONE_CURVE_DATA, 10000, kCurve);
    g_ucUsbCmdState = USB_CMD_SEND_PIECES;
    bStarted = true;
  });
  m_machine->RunUntil([&bStarted] { return bStarted; }, Ms(100));
  std::vector<Bytes> pieces;
  for (int i = 0; i < 3; ++i) pieces.push_back(host.BulkIn(64, Ms(100)).data);
  ASSERT_EQ(pieces[0].size(), 18u);
  EXPECT_EQ(pieces[0][0], 2);
  EXPECT_EQ(pieces[0][1], 16);
  EXPECT_EQ(pieces[0][2], 0xA0);
  EXPECT_EQ(pieces[1][0], 1);
  EXPECT_EQ(pieces[2], (Bytes{0, 8, 0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7}));
  m_machine->RunFor(Ms(10));
  EXPECT_EQ(g_ucUsbCmdState, USB_CMD_IDLE);
  ExpectOk(Command(host, CMD_GET_STATUS), STATUS_REPLY_SIZE);
}

TEST_F(UsbCommandTest, SetSerialNumberChangesTheRamCopyNotTheIdentity) {
  sim::UsbHostPort& host = BootApp();
  // The USB task changes the RAM copy; the EEPROM writes are the
  // application's handler's. The identity stays until the next start.
  ExpectOk(Command(host, CMD_SET_SERIAL_NO, {'B', '7', '6', '5', '4', '3', '2', '1'}), 0);
  EXPECT_EQ(Text(Command(host, CMD_GET_SERIAL_NO).data), "B7654321");
  SetSerialBlock* pSerial = nullptr;
  usb_comm_get_set_serial_block(&pSerial);
  EXPECT_EQ(std::string(pSerial->acSerial, 8), "B7654321");
  EXPECT_EQ(host.Identity().serialNumber, "T7300001");
  EXPECT_EQ(sim::UsbStringText(host.GetDescriptor(3, 3, 0x0409, 255).data), "T7300001");
}

}  // namespace
