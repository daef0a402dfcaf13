// The parameter, action and raw-access exports against the USB-access
// double: the bytes each sends, how each ends for every answer of the
// printer, the arguments refused before anything is sent, and the device
// lock free again after every call.
#include <atomic>
#include <climits>
#include <cstdint>
#include <functional>
#include <string>

#include "device_watcher.h"
#include "library_test_support.h"
#include "protocol/codes.h"
#include "protocol/replies.h"
#include "protocol/status_record.h"
#include "raw_commands.h"

namespace hostlib_test {
namespace {

using protocol::REPLY_ERR_BAD_PARAMETER;

// Every test opens one session on a single simulated printer, device 0, and checks the exports by
// what the USB-access double recorded as written to it. The ExportCase table lets most tests loop
// over the same exports, each case naming its last packet, whether a status request goes first,
// whether it takes the device lock and how a printer's refusal comes back. Each path must leave
// the device lock free. The rest covers arguments refused before any write, the reply bytes handed
// to the caller, raw bulk data, the model probe and SendRawCommand's packet per command code.
class ActionsTest : public LibraryTest {
 protected:
  // The printer is added before Open so the session's first enumeration and selection find it.
  void SetUp() override {
    LibraryTest::SetUp();
    usbctrl_double::AddPrinter("R0000001");
    Open();
  }
  // Open's own packets are in this count too, so tests compare with a count taken before the call.
  static size_t WrittenCount() { return usbctrl_double::Written(0).size(); }
  // Needs at least one packet written to device 0.
  static Bytes LastWritten() { return usbctrl_double::Written(0).back(); }
};

// The packet CMD_GET_STATUS writes, as the raw-family test also shows: a pre-checked export's
// first write.
const Bytes kStatusPacket = {0x01, 0x00, 0x00, 0x00};

// A status reply that lets a pre-checked command go out.
Bytes StatusReply() { return ReplyBytes(0, 0, Bytes(protocol::STATUS_REPLY_SIZE, 0)); }

// One export as a call, what it sends last, and what a printer's refusal of
// that command (errorCode 1) becomes.
struct ExportCase {
  // Shown by SCOPED_TRACE so a failure names its export.
  const char *name;
  std::function<int(uint16_t *)> call;
  Bytes packet;            // the last packet it writes
  bool statusFirst;        // asks for the status before its command
  // Picks the exports the busy test expects to fail and that report a gone printer as not
  // recognized.
  bool locked;             // takes the device lock
  // Locked exports turn the refusal into RESULT_BAD_PARAMETER, the unlocked diagnosis and
  // universal command into RESULT_PRINTER_BAD_PARAMETER, and kt_SendCommand into RESULT_OK because
  // it hands the raw reply back.
  uint16_t refusedCode;    // a printer's bad parameter
};

// Shared output space; 512 bytes is the largest raw reply.
uint8_t g_buffer[512];
uint32_t g_length;
// The universal command reports its reply length in one byte.
uint8_t g_shortLength;

// Rebuilt on each call. Bytes 2-3 of every packet hold the payload's length, low byte first, so
// kt_setParameter(0x41, 1000) sends length 5, then 0x41 and 1000 as E8 03 00 00.
std::vector<ExportCase> Exports() {
  static const uint8_t kUniversal[] = {3, 129, 0x34, 0x12};
  static const uint8_t kPacket[] = {0x01, 0x00, 0x00, 0x00};
  // kt_setDiagnostic sends device and action only for sub-command 2; for sub-command 1 both go out
  // as 0, as the two rows show.
  return {
      {"kt_setParameter", [](uint16_t *e) { return kt_setParameter(0x41, 1000, e); },
       {0x07, 0x40, 0x05, 0x00, 0x41, 0xE8, 0x03, 0x00, 0x00}, false, true, RESULT_BAD_PARAMETER},
      {"kt_getParameter", [](uint16_t *e) { return kt_getParameter(0x41, g_buffer, e); },
       {0x05, 0x00, 0x01, 0x00, 0x41}, false, true, RESULT_BAD_PARAMETER},
      {"kt_getEEPROM", [](uint16_t *e) { return kt_getEEPROM(2, g_buffer, e); }, {0x0A, 0xC0, 0x01, 0x00, 0x02},
       false, true, RESULT_BAD_PARAMETER},
      {"kt_setDiagnostic", [](uint16_t *e) { return kt_setDiagnostic(1, 5, 6, e); },
       {0x01, 0xC0, 0x03, 0x00, 0x01, 0x00, 0x00}, false, true, RESULT_BAD_PARAMETER},
      {"kt_setDiagnostic of one device", [](uint16_t *e) { return kt_setDiagnostic(2, 5, 6, e); },
       {0x01, 0xC0, 0x03, 0x00, 0x02, 0x05, 0x06}, false, true, RESULT_BAD_PARAMETER},
      {"kt_getDiagnostic",
       [](uint16_t *e) {
         // Set on each call, since the export writes back the count it gave.
         g_length = 10;
         return kt_getDiagnostic(g_buffer, &g_length, e);
       },
       {0x02, 0xC0, 0x00, 0x00}, false, true, RESULT_BAD_PARAMETER},
      {"kt_resetErrHistory", [](uint16_t *e) { return kt_resetErrHistory(e); }, {0x08, 0xC0, 0x00, 0x00}, false,
       true, RESULT_BAD_PARAMETER},
      {"kt_blinkLED", [](uint16_t *e) { return kt_blinkLED(e); }, {0x03, 0x40, 0x00, 0x00}, true, true,
       RESULT_BAD_PARAMETER},
      {"kt_resetPrinter", [](uint16_t *e) { return kt_resetPrinter(e); }, {0x04, 0x40, 0x02, 0x00, 0x03, 0x00}, true,
       true, RESULT_BAD_PARAMETER},
      {"kt_command_diagnostic", [](uint16_t *e) { return kt_command_diagnostic(1, 5, 6, g_buffer, e); },
       {0x01, 0xC0, 0x03, 0x00, 0x01, 0x05, 0x06}, false, false, RESULT_PRINTER_BAD_PARAMETER},
      {"kt_universal_command",
       [](uint16_t *e) { return kt_universal_command(kUniversal, sizeof kUniversal, g_buffer, &g_shortLength, e); },
       {0xFF, 0xC0, 0x04, 0x00, 3, 129, 0x34, 0x12}, false, false, RESULT_PRINTER_BAD_PARAMETER},
      {"kt_SendCommand",
       [](uint16_t *e) { return kt_SendCommand(kPacket, sizeof kPacket, g_buffer, &g_length, e); },
       {0x01, 0x00, 0x00, 0x00}, false, false, RESULT_OK},
  };
}

TEST_F(ActionsTest, EachExportSendsItsPacketAndSucceeds) {
  for (const ExportCase &c : Exports()) {
    SCOPED_TRACE(c.name);
    const size_t before = WrittenCount();
    // A call that never writes err leaves 0xFFFF and fails the check.
    uint16_t err = 0xFFFF;
    EXPECT_EQ(c.call(&err), 1);
    EXPECT_EQ(err, RESULT_OK);
    // With no reply queued the double's answers let each command pass; a pre-checked export writes
    // the status request, then its command.
    EXPECT_EQ(WrittenCount(), before + (c.statusFirst ? 2 : 1));
    EXPECT_EQ(LastWritten(), c.packet);
    EXPECT_TRUE(DeviceLockIsFree());
  }
}

TEST_F(ActionsTest, APrintersRefusalIsTheCallersBadParameter) {
  for (const ExportCase &c : Exports()) {
    SCOPED_TRACE(c.name);
    // A passing status first, so the refusal falls on the export's own command.
    if (c.statusFirst) usbctrl_double::QueueRawReply(0, StatusReply());
    usbctrl_double::QueueRawReply(0, ReplyBytes(REPLY_ERR_BAD_PARAMETER, 0, {}));
    uint16_t err = 0xFFFF;
    const int expected = c.refusedCode == RESULT_OK ? 1 : 0;  // the raw packet's reply is not checked
    EXPECT_EQ(c.call(&err), expected);
    EXPECT_EQ(err, c.refusedCode);
    EXPECT_TRUE(DeviceLockIsFree());
  }
}

// A printer that stopped answering: each export fails after the read's
// time-out; the pre-checked ones send nothing but their status request.
TEST_F(ActionsTest, ASilentPrinterIsAUsbErrorAfterTheTimeOut) {
  // From here device 0 answers nothing, status requests included.
  usbctrl_double::DropCommands(0, 0, -1);
  for (const ExportCase &c : Exports()) {
    SCOPED_TRACE(c.name);
    const size_t before = WrittenCount();
    const uint64_t start = Elapsed();
    uint16_t err = 0xFFFF;
    EXPECT_EQ(c.call(&err), 0);
    EXPECT_EQ(err, RESULT_USB_ERROR);
    // Each call must wait out the full transfer time-out before failing.
    EXPECT_GE(Elapsed() - start, hostlib::kTransferTimeoutMs);
    // A pre-checked export stops at its failed status request and never writes its command.
    ASSERT_EQ(WrittenCount(), before + 1);
    EXPECT_EQ(LastWritten(), c.statusFirst ? kStatusPacket : c.packet);
    EXPECT_TRUE(DeviceLockIsFree());
  }
}

TEST_F(ActionsTest, AnotherHolderOfTheDeviceLockMakesTheLockedExportsBusy) {
  // The mutex the session takes for device 0, held here from another thread.
  HANDLE mutex = hostlib::g_aDeviceTable.mutex[0].load();
  std::atomic<bool> held{false};
  TestThread holder([&] {
    // A zero wait: if the mutex cannot be taken at once, held stays false and the ASSERT below
    // stops the test.
    if (WaitForSingleObject(mutex, 0) != WAIT_OBJECT_0) return 1u;
    held = true;
    // Keeps the mutex well past every locked export's 500 ms wait.
    Sleep(100000);
    ReleaseMutex(mutex);
    return 0u;
  });
  // Gives the thread time to take the mutex before the loop.
  Sleep(10);
  ASSERT_TRUE(held);
  for (const ExportCase &c : Exports()) {
    // Only the locked exports are tried; each must give up busy without writing.
    if (!c.locked) continue;
    SCOPED_TRACE(c.name);
    const size_t before = WrittenCount();
    uint16_t err = 0xFFFF;
    EXPECT_EQ(c.call(&err), 0);
    EXPECT_EQ(err, RESULT_DEVICE_BUSY);
    EXPECT_EQ(WrittenCount(), before);
  }
  // The holder returns 0 only if it took and released the mutex.
  EXPECT_EQ(holder.Join(), 0u);
}

TEST_F(ActionsTest, AGonePrinterIsNotRecognizedByTheLockedExports) {
  Sleep(1);  // lets the device watcher start
  ASSERT_EQ(usbctrl_double::Unplug(0), 1);
  // One poll period and a millisecond more, so the watcher's sweep has seen the unplug and
  // deselected the printer.
  Sleep(hostlib::kWatcherPollMs + 1);
  for (const ExportCase &c : Exports()) {
    SCOPED_TRACE(c.name);
    uint16_t err = 0xFFFF;
    EXPECT_EQ(c.call(&err), 0);
    EXPECT_EQ(err, c.locked ? RESULT_PRINTER_NOT_RECOGNIZED : RESULT_USB_ERROR);
  }
}

TEST_F(ActionsTest, WithoutASessionEveryExportSaysSo) {
  // Ends the session, so every export below must fail before sending.
  kt_close();
  for (const ExportCase &c : Exports()) {
    SCOPED_TRACE(c.name);
    uint16_t err = 0xFFFF;
    EXPECT_EQ(c.call(&err), 0);
    EXPECT_EQ(err, RESULT_NO_SESSION);
  }
  // The two exports outside the table need a session too.
  uint16_t err = 0xFFFF;
  uint32_t length = 1;
  EXPECT_EQ(kt_SendRawData(g_buffer, &length, &err), 0);
  EXPECT_EQ(err, RESULT_NO_SESSION);
  EXPECT_EQ(kt_undefine_command(&err), 0);
  EXPECT_EQ(err, RESULT_NO_SESSION);
}

// ---- Arguments refused before anything is sent ------------------------------------------

TEST_F(ActionsTest, BadArgumentsAreRefusedBeforeAnythingIsSent) {
  // 251 bytes, one over the universal command's 250; only the first is non-zero.
  static const uint8_t kBytes[251] = {250};
  uint8_t reply[512];
  uint8_t shortLength = 0;
  uint32_t length = 0;
  struct Case {
    const char *what;
    std::function<int(uint16_t *)> call;
  };
  // The universal command takes 1-250 bytes and the raw command 1-512; lengths outside those,
  // INT32_MIN included, and each null pointer must be refused.
  const Case cases[] = {
      {"universal of 251 bytes", [&](uint16_t *e) { return kt_universal_command(kBytes, 251, reply, &shortLength, e); }},
      {"universal of 0 bytes", [&](uint16_t *e) { return kt_universal_command(kBytes, 0, reply, &shortLength, e); }},
      {"universal of -1 bytes", [&](uint16_t *e) { return kt_universal_command(kBytes, -1, reply, &shortLength, e); }},
      {"universal of INT32_MIN bytes",
       [&](uint16_t *e) { return kt_universal_command(kBytes, INT32_MIN, reply, &shortLength, e); }},
      {"universal without data", [&](uint16_t *e) { return kt_universal_command(nullptr, 4, reply, &shortLength, e); }},
      {"universal without reply", [&](uint16_t *e) { return kt_universal_command(kBytes, 4, nullptr, &shortLength, e); }},
      {"universal without reply length", [&](uint16_t *e) { return kt_universal_command(kBytes, 4, reply, nullptr, e); }},
      {"command of -4 bytes", [&](uint16_t *e) { return kt_SendCommand(kBytes, -4, reply, &length, e); }},
      {"command of 0 bytes", [&](uint16_t *e) { return kt_SendCommand(kBytes, 0, reply, &length, e); }},
      {"command of 513 bytes", [&](uint16_t *e) { return kt_SendCommand(kBytes, 513, reply, &length, e); }},
      {"command without packet", [&](uint16_t *e) { return kt_SendCommand(nullptr, 4, reply, &length, e); }},
      {"command without reply", [&](uint16_t *e) { return kt_SendCommand(kBytes, 4, nullptr, &length, e); }},
      {"raw data of 0 bytes", [&](uint16_t *e) {
         // Zero bytes of raw data is refused like a null pointer.
         length = 0;
         return kt_SendRawData(kBytes, &length, e);
       }},
      {"raw data without data", [&](uint16_t *e) {
         length = 4;
         return kt_SendRawData(nullptr, &length, e);
       }},
      {"raw data without length", [&](uint16_t *e) { return kt_SendRawData(kBytes, nullptr, e); }},
      {"parameter without value", [&](uint16_t *e) { return kt_getParameter(1, nullptr, e); }},
      {"head EEPROM without value", [&](uint16_t *e) { return kt_getEEPROM(1, nullptr, e); }},
      {"diagnosis without data", [&](uint16_t *e) {
         // A sensible length, so only the null data pointer is at fault.
         length = 10;
         return kt_getDiagnostic(nullptr, &length, e);
       }},
      {"diagnosis without length", [&](uint16_t *e) { return kt_getDiagnostic(reply, nullptr, e); }},
      {"direct diagnosis without data", [&](uint16_t *e) { return kt_command_diagnostic(1, 2, 3, nullptr, e); }},
  };
  // One count for all cases: none may write anything.
  const size_t before = WrittenCount();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    uint16_t err = 0xFFFF;
    EXPECT_EQ(c.call(&err), 0);
    EXPECT_EQ(err, RESULT_BAD_PARAMETER);
    EXPECT_TRUE(DeviceLockIsFree());
  }
  EXPECT_EQ(WrittenCount(), before);
}

// ---- What the replies give the caller ---------------------------------------------------

TEST_F(ActionsTest, ParameterAndEepromValuesComeFromTheReply) {
  // The four value bytes reach the caller unchanged, 1000 low byte first.
  usbctrl_double::QueueRawReply(0, ReplyBytes(0, 0, {0xE8, 0x03, 0x00, 0x00}));
  uint8_t value[4] = {};
  uint16_t err = 0xFFFF;
  ASSERT_EQ(kt_getParameter(0x41, value, &err), 1);
  EXPECT_EQ(Bytes(value, value + 4), (Bytes{0xE8, 0x03, 0x00, 0x00}));
  // The head EEPROM read hands back the single data byte.
  usbctrl_double::QueueRawReply(0, ReplyBytes(0, 0, {0x64}));
  uint8_t byte = 0;
  ASSERT_EQ(kt_getEEPROM(1, &byte, &err), 1);
  EXPECT_EQ(byte, 0x64);
}

TEST_F(ActionsTest, DiagnosisResultsAreCutTo47Bytes) {
  Bytes results(protocol::DIAGNOSIS_RESULT_SIZE);
  // Results numbered 1 upward, so a shifted copy shows.
  for (size_t i = 0; i < results.size(); ++i) results[i] = static_cast<uint8_t>(i + 1);
  struct Case {
    uint32_t asked;
    uint32_t given;
  };
  // Requests above 47 are cut to 47; smaller ones, 0 included, are kept.
  for (const Case c : {Case{100, 47}, Case{48, 47}, Case{47, 47}, Case{5, 5}, Case{0, 0}}) {
    SCOPED_TRACE(c.asked);
    // Queued anew for each case, since each call consumes one reply.
    usbctrl_double::QueueRawReply(0, ReplyBytes(0, 0, results));
    uint8_t data[128];
    std::memset(data, 0xEE, sizeof data);
    uint32_t length = c.asked;
    uint16_t err = 0xFFFF;
    ASSERT_EQ(kt_getDiagnostic(data, &length, &err), 1);
    EXPECT_EQ(err, RESULT_OK);
    EXPECT_EQ(length, c.given);
    EXPECT_EQ(Bytes(data, data + c.given), Bytes(results.begin(), results.begin() + c.given));
    EXPECT_EQ(data[c.given], 0xEE) << "nothing past the copy";
  }
}

// However the read fails, the caller gets 47 zero bytes with length 47, and the code depends on
// the cause.
TEST_F(ActionsTest, AFailedDiagnosisReadGivesZeros) {
  struct Case {
    const char *what;
    std::function<void()> setup;
    uint16_t code;
  };
  const Case cases[] = {
      {"a refusal", [] { usbctrl_double::QueueRawReply(0, ReplyBytes(REPLY_ERR_BAD_PARAMETER, 0, {})); },
       RESULT_BAD_PARAMETER},
      {"a printer without room",
       [] { usbctrl_double::QueueRawReply(0, ReplyBytes(protocol::REPLY_ERR_NO_RESOURCE, 0, {})); },
       RESULT_DIAGNOSIS_FAILED},
      {"a reply cut short",
       [] {
         Bytes cut = ReplyBytes(0, 0, Bytes(protocol::DIAGNOSIS_RESULT_SIZE));
         // Cut to 20 bytes, the reply lacks most of its results.
         cut.resize(20);
         usbctrl_double::QueueRawReply(0, cut);
       },
       RESULT_USB_ERROR},
      {"a silent printer", [] { usbctrl_double::DropCommands(0, protocol::CMD_GET_DIAGNOSIS_RESULT, 1); },
       RESULT_USB_ERROR},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    c.setup();
    uint8_t data[64];
    std::memset(data, 0xEE, sizeof data);
    uint32_t length = 100;
    uint16_t err = 0xFFFF;
    EXPECT_EQ(kt_getDiagnostic(data, &length, &err), 0);
    EXPECT_EQ(err, c.code);
    // Length 100 was asked; the export still lowers it to 47.
    EXPECT_EQ(length, 47u);
    EXPECT_EQ(Bytes(data, data + 47), Bytes(47, 0));
    // The byte after the 47 stays untouched.
    EXPECT_EQ(data[47], 0xEE);
    EXPECT_TRUE(DeviceLockIsFree());
  }
}

TEST_F(ActionsTest, RawRepliesReachTheCaller) {
  const Bytes universal = {5, 129, 0, 0x34, 0x12, 0};
  usbctrl_double::QueueRawReply(0, ReplyBytes(0, 0, universal));
  const uint8_t request[] = {3, 129, 0x34, 0x12};
  uint8_t reply[KT_UNIVERSAL_REPLY_SIZE] = {};
  uint8_t replyLength = 0;
  uint16_t err = 0xFFFF;
  ASSERT_EQ(kt_universal_command(request, sizeof request, reply, &replyLength, &err), 1);
  EXPECT_EQ(replyLength, universal.size());
  EXPECT_EQ(Bytes(reply, reply + replyLength), universal);

  // The raw reply comes back whole, an error reply included.
  const Bytes refusal = ReplyBytes(REPLY_ERR_BAD_PARAMETER, 0x31, {7, 8});
  usbctrl_double::QueueRawReply(0, refusal);
  const uint8_t packet[] = {0x05, 0x00, 0x01, 0x00, 0x09};
  uint8_t raw[KT_RAW_REPLY_SIZE] = {};
  uint32_t rawLength = 0;
  // Succeeds although the reply is a refusal.
  ASSERT_EQ(kt_SendCommand(packet, sizeof packet, raw, &rawLength, &err), 1);
  EXPECT_EQ(err, RESULT_OK);
  EXPECT_EQ(Bytes(raw, raw + rawLength), refusal);
}

// 10000 bytes go out as 4096, 4096 and 1808.
TEST_F(ActionsTest, RawDataGoesInWritesOf4096Bytes) {
  Bytes data(10000);
  // Varying bytes, so a misplaced piece shows.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
  const size_t before = WrittenCount();
  uint32_t length = static_cast<uint32_t>(data.size());
  uint16_t err = 0xFFFF;
  ASSERT_EQ(kt_SendRawData(data.data(), &length, &err), 1);
  EXPECT_EQ(err, RESULT_OK);
  const auto written = usbctrl_double::Written(0);
  ASSERT_EQ(written.size(), before + 3);
  EXPECT_EQ(written[before], Bytes(data.begin(), data.begin() + 4096));
  EXPECT_EQ(written[before + 1], Bytes(data.begin() + 4096, data.begin() + 8192));
  EXPECT_EQ(written[before + 2], Bytes(data.begin() + 8192, data.end()));
}

// The model probe is dropped by a real printer: the read's time-out.
TEST_F(ActionsTest, TheUndefinedCommandSendsTheProbe) {
  usbctrl_double::DropCommands(0, 0, 1);
  const size_t before = WrittenCount();
  uint16_t err = 0xFFFF;
  EXPECT_EQ(kt_undefine_command(&err), 0);
  EXPECT_EQ(err, RESULT_USB_ERROR);
  // The probe is the only packet written.
  ASSERT_EQ(WrittenCount(), before + 1);
  const auto &probe = protocol::kModelProbePacket;
  EXPECT_EQ(LastWritten(), Bytes(probe.begin(), probe.end()));
}

// ---- The raw command family ----------------------------------------------------------------

TEST_F(ActionsTest, TheRawFamilySendsEachMembersPacket) {
  // A serial of exactly 8 characters; a count of 7 is refused below.
  hostlib::RawCommandArguments serial;
  serial.text = "S1234567";
  serial.count = 8;
  hostlib::RawCommandArguments parameter;
  parameter.b0 = 0x41;
  parameter.value = 1000;
  hostlib::RawCommandArguments reset;
  reset.b0 = protocol::RESET_KIND_PRINTER;
  // Every argument distinct, so a byte in the wrong place shows.
  hostlib::RawCommandArguments all;
  all.b0 = 0x11;
  all.b1 = 0x22;
  all.b2 = 0x33;
  all.w0 = 0x4455;
  all.w1 = 0x6677;
  all.w2 = 0x8899;
  all.value = 0xAABBCCDD;
  all.count = 3;
  all.text = "ABC";
  struct Case {
    uint16_t code;
    hostlib::RawCommandArguments arguments;
    Bytes packet;
  };
  // Each member takes only the arguments its command carries from the shared set:
  // CMD_GET_PRINTER_ID_STATUS sends parameter's b0 (0x41) alone, CMD_GET_STATUS none of all's.
  const Case cases[] = {
      {protocol::CMD_FLASH_LED, {}, {0x03, 0x40, 0x00, 0x00}},
      {protocol::CMD_RESET, reset, {0x04, 0x40, 0x02, 0x00, 0x03, 0x00}},
      {protocol::CMD_SET_PARAMETER, parameter, {0x07, 0x40, 0x05, 0x00, 0x41, 0xE8, 0x03, 0x00, 0x00}},
      {protocol::CMD_SET_SERIAL_NO, serial, {0x09, 0xC0, 0x08, 0x00, 'S', '1', '2', '3', '4', '5', '6', '7'}},
      {protocol::CMD_GET_PRINTER_ID_STATUS, parameter, {0x07, 0x00, 0x01, 0x00, 0x41}},
      // job number, mode
      {protocol::CMD_CANCEL_PRINT_JOB, all, {0x02, 0x40, 0x02, 0x00, 0x11, 0x22}},
      // type, curve
      {protocol::CMD_READ_TONE_CURVE, all, {0x05, 0x40, 0x02, 0x00, 0x11, 0x22}},
      {protocol::CMD_OPERATION_BUTTON, all, {0x06, 0x40, 0x01, 0x00, 0x11}},
      {protocol::CMD_GET_STATUS, all, {0x01, 0x00, 0x00, 0x00}},
      {protocol::CMD_GET_MEDIA_INFO, all, {0x02, 0x00, 0x00, 0x00}},
      {protocol::CMD_SELF_DIAGNOSIS, all, {0x01, 0xC0, 0x03, 0x00, 0x11, 0x22, 0x33}},
      {protocol::CMD_GET_DIAGNOSIS_RESULT, all, {0x02, 0xC0, 0x00, 0x00}},
      // component
      {protocol::CMD_GET_FIRMWARE_INFO, all, {0x03, 0xC0, 0x01, 0x00, 0x11}},
      // A whole Print request, its length field true to its bytes: job
      // number (byte 0), image width (3-4) and height (5-6), x offset
      // (11-12), image type (16); the rest 0.
      {protocol::CMD_PRINT, all, {0x01, 0x40, 0x12, 0x00, 0x11, 0x00, 0x00, 0x55, 0x44, 0x77, 0x66, 0x00,
                                  0x00, 0x00, 0x00, 0x99, 0x88, 0x00, 0x00, 0x00, 0x22, 0x00}},
      // kind, argument, restart after writing (0) and reserved bytes, size
      {protocol::CMD_UPDATE, all, {0x04, 0xC0, 0x0A, 0x00, 0x11, 0x22, 0x00, 0x00, 0x00, 0x00, 0xDD, 0xCC, 0xBB, 0xAA}},
      {protocol::CMD_GET_SERIAL_NO, all, {0x06, 0x00, 0x00, 0x00}},
      // parameter id
      {protocol::CMD_GET_PARAMETER, all, {0x05, 0x00, 0x01, 0x00, 0x11}},
      {protocol::CMD_GET_ERROR_LOG, all, {0x04, 0x00, 0x00, 0x00}},
      {protocol::CMD_RESET_ERROR_LOG, all, {0x08, 0xC0, 0x00, 0x00}},
      // entry number, x, y, two style bytes, text length, 20 text bytes
      // (the caller's 3, then zeros)
      {protocol::CMD_SET_LAMINATE_STRING, all, {0x08, 0x40, 0x1C, 0x00, 0x11, 0x55, 0x44, 0x77, 0x66, 0x22, 0x33,
                                                0x03, 'A',  'B',  'C',  0,    0,    0,    0,    0,    0,    0,
                                                0,    0,    0,    0,    0,    0,    0,    0,    0,    0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.code);
    uint16_t err = 0xFFFF;
    EXPECT_EQ(hostlib::SendRawCommand(c.code, c.arguments, &err), 1);
    EXPECT_EQ(err, RESULT_OK);
    EXPECT_EQ(LastWritten(), c.packet);
  }
  // Counted again so the two refusals below can be shown to write nothing.
  const size_t before = WrittenCount();
  uint16_t err = 0xFFFF;
  EXPECT_EQ(hostlib::SendRawCommand(protocol::CMD_UNIVERSAL, {}, &err), 0) << "no member";
  EXPECT_EQ(err, RESULT_BAD_PARAMETER);
  // One character short of the 8 the serial takes.
  serial.count = 7;
  EXPECT_EQ(hostlib::SendRawCommand(protocol::CMD_SET_SERIAL_NO, serial, &err), 0);
  EXPECT_EQ(err, RESULT_BAD_PARAMETER);
  // Neither refusal writes a packet.
  EXPECT_EQ(WrittenCount(), before);
}

}  // namespace
}  // namespace hostlib_test
