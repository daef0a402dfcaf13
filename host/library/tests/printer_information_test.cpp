// Printer information by type: what kt_getPrinterInfo reads and how it
// fills the caller's buffer, and what kt_setPrinterInfo sends or keeps.
#include <cstring>
#include <string>

#include "device_watcher.h"
#include "library_test_support.h"
#include "protocol/codes.h"
#include "protocol/status_record.h"

namespace hostlib_test {
namespace {

// This byte is the fill for the caller's buffer. A byte still equal to it after a read was not
// written, which shows where a copy stopped.
constexpr uint8_t kUntouched = 0xA5;

// One printer is added and opened before each test. The packets written during kt_open are
// counted, so each test sees only its own traffic.
class InformationTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    usbctrl_double::AddPrinter("R0000001");
    Open();
    sentBefore_ = usbctrl_double::Written(0).size();
  }
  // The packets the printer received since the test's kt_open.
  size_t SentSinceOpen() const { return usbctrl_double::Written(0).size() - sentBefore_; }
  Bytes LastSent() const { return usbctrl_double::Written(0).back(); }
  // Byte i holds first + i, so a copied value names its own offset: a read of status bytes 81-90
  // returns the values 81-90.
  static Bytes StatusData(uint8_t first = 0) {
    Bytes data(protocol::STATUS_REPLY_SIZE);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(first + i);
    return data;
  }
  // The reply has no error code, a ready state and full status data, which is what the status
  // check before each read expects.
  static Bytes ReadyStatus() { return ReplyBytes(0, protocol::PRINTER_STATE_READY, StatusData()); }
  // The printer answers the next commands with these replies, in order.
  static void Script(const std::vector<Bytes> &replies) {
    for (const Bytes &reply : replies) usbctrl_double::QueueRawReply(0, reply);
  }

  // Set once in SetUp; SentSinceOpen subtracts it.
  size_t sentBefore_ = 0;
};

// The size contract on a firmware-information read: a null buffer asks for
// the size, a larger buffer gets the information and the size lowered, a
// smaller one gets what fits; unknown types fail with size 0.
TEST_F(InformationTest, ReadFillsTheBufferByTypeAndSize) {
  struct Case {
    const char *what;
    uint16_t type;
    bool nullData;
    uint32_t size;
    int result;
    uint32_t sizeAfter;
    size_t copied;
  };
  // The firmware information is 153 bytes: a count byte plus four records of 38, 1 + 4 x 38 = 153.
  // A larger buffer has its size lowered to 153, and a 100-byte one gets 100 bytes with size 100.
  // Types with no row, types between rows and set-only types fail with size 0.
  const Case cases[] = {
      {"firmware information, size asked", PINFTAG_ENGID, true, 0, 1, 153, 0},
      {"firmware information, larger buffer", PINFTAG_ENGID, false, 200, 1, 153, 153},
      {"firmware information, smaller buffer", PINFTAG_ENGID, false, 100, 1, 100, 100},
      {"model, exact buffer", PINFTAG_MODEL, false, 54, 1, 54, 54},
      {"serial, smaller buffer", PINFTAG_SERIAL, false, 3, 1, 3, 3},
      {"type 1 has no row", 1, false, 200, 0, 0, 0},
      {"type 998 lies between the parameters and 999", 998, false, 200, 0, 0, 0},
      {"type 1000 and above", 1000, false, 200, 0, 0, 0},
      {"a set-only type", PINFTAG_LAMISTRING, false, 200, 0, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    uint8_t buffer[256];
    std::memset(buffer, kUntouched, sizeof buffer);
    uint32_t size = c.size;
    // A null buffer only reports the size, so an input size of 0 does not matter and nothing is
    // written.
    EXPECT_EQ(kt_getPrinterInfo(c.type, c.nullData ? nullptr : buffer, &size), c.result);
    EXPECT_EQ(size, c.sizeAfter);
    // Where bytes were copied, the first byte must have changed, and every byte past the copied
    // count must still hold the fill byte.
    if (c.copied != 0) {
      EXPECT_NE(buffer[0], kUntouched);
    }
    for (size_t i = c.copied; i < sizeof buffer; ++i) ASSERT_EQ(buffer[i], kUntouched) << i;
    // The lock is given back on every path, failures included.
    EXPECT_TRUE(DeviceLockIsFree());
  }
}

// The firmware information: the status check twice, then components 1 to 4
// in order, each record copied as the printer gave it behind the count 4.
TEST_F(InformationTest, FirmwareInformationHoldsTheFourRecordsUnchanged) {
  // The read checks status twice before the four records, so two ready replies lead the script.
  std::vector<Bytes> replies = {ReadyStatus(), ReadyStatus()};
  for (uint8_t component = 1; component <= 4; ++component) {
    Bytes record(38);
    // Record k holds 40k + i, so the records differ from each other and from the count byte:
    // record 1 is 40-77 and record 4 is 160-197.
    for (size_t i = 0; i < record.size(); ++i) record[i] = static_cast<uint8_t>(component * 40 + i);
    replies.push_back(ReplyBytes(0, 0, record));
  }
  Script(replies);
  uint8_t info[KT_FIRMWARE_INFO_SIZE] = {};
  uint32_t size = sizeof info;
  ASSERT_EQ(kt_getPrinterInfo(PINFTAG_ENGID, info, &size), 1);
  EXPECT_EQ(info[0], 4);
  for (uint8_t component = 1; component <= 4; ++component) {
    for (size_t i = 0; i < 38; ++i) {
      // Record k starts at 1 + 38(k - 1), so record 4 fills bytes 115-152, ending on the last of
      // the 153.
      ASSERT_EQ(info[1 + 38 * (component - 1) + i], static_cast<uint8_t>(component * 40 + i)) << int{component};
    }
  }
  const auto written = usbctrl_double::Written(0);
  ASSERT_EQ(SentSinceOpen(), 6u);
  // Two status queries with empty payloads come first. Then there is one firmware query per
  // component, with payload length 1 and the component number 1 to 4.
  const std::vector<Bytes> expected = {{0x01, 0x00, 0x00, 0x00},       {0x01, 0x00, 0x00, 0x00},
                                       {0x03, 0xC0, 0x01, 0x00, 0x01}, {0x03, 0xC0, 0x01, 0x00, 0x02},
                                       {0x03, 0xC0, 0x01, 0x00, 0x03}, {0x03, 0xC0, 0x01, 0x00, 0x04}};
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(written[sentBefore_ + i], expected[i]) << i;
}

// What each read type takes out of its reply (scripted after the status
// check), and which command it sends.
TEST_F(InformationTest, EachTypeTakesItsBytesFromItsReply) {
  // The printer sends thirteen media bytes, and the read hands them back with bytes 1 and 2
  // exchanged.
  Bytes media = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C};
  Bytes mediaReordered = media;
  std::swap(mediaReordered[1], mediaReordered[2]);
  const Bytes status = StatusData();
  // Four bytes, then text, zero-padded to 54. The model case scripts no reply and expects no
  // command of its own after the status check.
  Bytes model = {0x07, 0xFB, 0x00, 0x73};
  const std::string modelText = "Brental Orvik Company ORVIK M7300 Photo Printer";
  model.insert(model.end(), modelText.begin(), modelText.end());
  model.resize(54, 0);
  struct Case {
    const char *what;
    uint16_t type;
    Bytes reply;  // empty: the type sends nothing
    Bytes expected;
    Bytes command;
  };
  // Traced against StatusData, where byte i is i. The status read gives bytes 0-61 and the
  // extended read bytes 81-90. The error pair is the reply's class and detail only in the error
  // state, and zeros while busy. Unit status takes bytes 62-79 with two zero bytes among them;
  // some are copied whole and some split low nibble first (byte 69 = 0x45 gives 5, then 4).
  // Counters keep 16 of 24 reply bytes. A parameter read sends its id as a one-byte payload.
  const Case cases[] = {
      {"media, bytes 1 and 2 exchanged", PINFTAG_MEDIA, ReplyBytes(0, 0, media), mediaReordered, {0x02, 0x00, 0x00, 0x00}},
      {"status bytes 0-61", PINFTAG_STATUS, ReplyBytes(0, 0, status), Bytes(status.begin(), status.begin() + 62),
       {0x01, 0x00, 0x00, 0x00}},
      {"status bytes 81-90", PINFTAG_STATUS_EXT, ReplyBytes(0, 0, status),
       Bytes(status.begin() + 81, status.begin() + 91), {0x01, 0x00, 0x00, 0x00}},
      {"error while in error", PINFTAG_ERROR, ReplyBytes(0, protocol::PRINTER_STATE_ERROR, status, 2, 7), {2, 7},
       {0x01, 0x00, 0x00, 0x00}},
      {"error while busy", PINFTAG_ERROR, ReplyBytes(0, protocol::PRINTER_STATE_OPERATION, status, 2, 7), {0, 0},
       {0x01, 0x00, 0x00, 0x00}},
      {"unit status",
       PINFTAG_UNITSTATUS,
       ReplyBytes(0, 0, status),
       {62, 0, 63, 64, 65, 66, 67, 68, 5, 4, 6, 4, 7, 4, 8, 4, 73, 0, 74, 75, 0xC, 4, 0xD, 4, 0xE, 4, 0xF, 4},
       {0x01, 0x00, 0x00, 0x00}},
      {"counters", PINFTAG_COUNTER, ReplyBytes(0, 0, Bytes(status.begin(), status.begin() + 24)),
       Bytes(status.begin(), status.begin() + 16), {0x08, 0x00, 0x00, 0x00}},
      {"error log", PINFTAG_ERRLOG, ReplyBytes(0, 0, Bytes(status.begin(), status.begin() + 61)),
       Bytes(status.begin(), status.begin() + 61), {0x04, 0x00, 0x00, 0x00}},
      {"serial from the printer", PINFTAG_SERIALNO, ReplyBytes(0, 0, {'P', 'R', 'N', 'T', '0', '0', '0', '9'}),
       {'P', 'R', 'N', 'T', '0', '0', '0', '9'}, {0x06, 0x00, 0x00, 0x00}},
      {"parameter 0x41", PINFTAG_PARAM_41, ReplyBytes(0, 0, {1, 2, 3, 4}), {1, 2, 3, 4},
       {0x05, 0x00, 0x01, 0x00, 0x41}},
      {"parameter 0x14", PINFTAG_PARAM_14, ReplyBytes(0, 0, {9, 8, 7, 6}), {9, 8, 7, 6},
       {0x05, 0x00, 0x01, 0x00, 0x14}},
      {"selected serial", PINFTAG_SERIAL, {}, {'R', '0', '0', '0', '0', '0', '0', '1'}, {}},
      {"model", PINFTAG_MODEL, {}, model, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const size_t before = usbctrl_double::Written(0).size();
    Script({ReadyStatus()});
    // An empty reply marks a type that sends no command of its own, so only the status reply is
    // queued for it.
    if (!c.reply.empty()) Script({c.reply});
    uint8_t buffer[256] = {};
    // The read lowers the size to the type's own length, so the bytes compared are exactly those
    // returned.
    uint32_t size = sizeof buffer;
    ASSERT_EQ(kt_getPrinterInfo(c.type, buffer, &size), 1);
    EXPECT_EQ(Bytes(buffer, buffer + size), c.expected);
    const auto written = usbctrl_double::Written(0);
    // The status check, then the type's own command, if any.
    ASSERT_EQ(written.size(), before + (c.command.empty() ? 1 : 2));
    // The status check goes first in every case.
    EXPECT_EQ(written[before], (Bytes{0x01, 0x00, 0x00, 0x00}));
    if (!c.command.empty()) {
      EXPECT_EQ(written.back(), c.command);
    }
  }
}

// Only a printer that is gone or does not answer fails the status check;
// the firmware information is refused while the panel runs an operation;
// a failure on the way leaves size 0 and the lock free.
TEST_F(InformationTest, ReadFailsOnlyForAnUnreachableOrBusyPrinter) {
  uint8_t buffer[KT_FIRMWARE_INFO_SIZE];
  uint32_t size = sizeof buffer;

  // A printer reporting an error still passes the status check, and the read answers with all 153
  // bytes.
  usbctrl_double::SetStatus(0, protocol::PRINTER_STATE_ERROR, 6, 1);  // cover open
  EXPECT_EQ(kt_getPrinterInfo(PINFTAG_ENGID, buffer, &size), 1);
  EXPECT_EQ(size, 153u);

  // While the panel runs an operation, the firmware read fails with size 0 and sends no firmware
  // query, as the unchanged count shows.
  usbctrl_double::SetStatus(0, protocol::PRINTER_STATE_OPERATION, 0, 0);
  const size_t infoQueries = CommandsSent(0, protocol::CMD_GET_FIRMWARE_INFO);
  EXPECT_EQ(kt_getPrinterInfo(PINFTAG_ENGID, buffer, &size), 0);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(CommandsSent(0, protocol::CMD_GET_FIRMWARE_INFO), infoQueries);
  size = 0;
  // This type's size is known without asking the printer, so it is given even now.
  EXPECT_EQ(kt_getPrinterInfo(PINFTAG_ENGID, nullptr, &size), 1);  // the size needs no record
  EXPECT_EQ(size, 153u);
  EXPECT_EQ(kt_getPrinterInfo(PINFTAG_SERIAL, buffer, &size), 1);  // other types still answer
  usbctrl_double::SetStatus(0, protocol::PRINTER_STATE_READY, 0, 0);

  // A printer that stops answering half-way.
  usbctrl_double::DropCommands(0, protocol::CMD_GET_FIRMWARE_INFO, 1);
  // The printer does not answer the first firmware query. The read fails, sets size 0 and still
  // frees the lock.
  size = sizeof buffer;
  EXPECT_EQ(kt_getPrinterInfo(PINFTAG_ENGID, buffer, &size), 0);
  EXPECT_EQ(size, 0u);
  EXPECT_TRUE(DeviceLockIsFree());

  // A silent printer fails the status check after the read time-out.
  usbctrl_double::DropCommands(0, protocol::CMD_GET_STATUS, 1);
  size = sizeof buffer;
  const uint64_t start = Elapsed();
  EXPECT_EQ(kt_getPrinterInfo(PINFTAG_SERIAL, buffer, &size), 0);
  EXPECT_EQ(size, 0u);
  // On the virtual clock the failed status check costs exactly one transfer time-out and no more.
  EXPECT_EQ(Elapsed() - start, hostlib::kTransferTimeoutMs);
  EXPECT_TRUE(DeviceLockIsFree());

  // A printer that is gone cannot be locked: size stays as it was.
  ASSERT_EQ(usbctrl_double::Unplug(0), 1);
  Sleep(hostlib::kWatcherPollMs + 1);  // past the watcher's next look, whatever its phase
  size = sizeof buffer;
  EXPECT_EQ(kt_getPrinterInfo(PINFTAG_SERIAL, buffer, &size), 0);
  // The session cannot lock a printer that is gone, so the call returns before it touches size.
  EXPECT_EQ(size, sizeof buffer);
}

// After kt_close no session is left. The read fails and leaves size as given, and the set reports
// RESULT_NO_SESSION.
TEST_F(InformationTest, NoSessionLeavesSizeUntouched) {
  kt_close();
  uint8_t buffer[8];
  uint32_t size = sizeof buffer;
  EXPECT_EQ(kt_getPrinterInfo(PINFTAG_SERIAL, buffer, &size), 0);
  EXPECT_EQ(size, sizeof buffer);
  uint16_t err = 0;
  EXPECT_EQ(kt_setPrinterInfo(PINFTAG_PRINTOPT_B, buffer, &size, &err), 0);
  EXPECT_EQ(err, RESULT_NO_SESSION);
}

// Set types that go to the printer: the packet each sends, and the
// refusals found on the host side, which send nothing.
TEST_F(InformationTest, SetSendsTheCommandOfItsType) {
  struct Case {
    const char *what;
    uint16_t type;
    Bytes data;  // empty: a null pointer
    uint32_t size;
    int result;
    uint16_t code;
    Bytes command;  // empty: nothing is sent
  };
  // Each set sends its command code, the payload length and the payload. A serial must be exactly
  // 8 bytes. The operation button takes a 16-bit 0 or 1, so {0, 1}, which is 256 little-endian, is
  // refused. A parameter set sends 5 payload bytes: the id and the value widened to four bytes. As
  // an i8, 0xFF becomes -1 (FF FF FF FF), while 0x7F stays 7F 00 00 00.
  const Case cases[] = {
      {"serial of 8", PINFTAG_SERIAL, {'N', 'E', 'W', 'S', 'E', 'R', 'I', 'L'}, 8, 1, RESULT_OK,
       {0x09, 0xC0, 0x08, 0x00, 'N', 'E', 'W', 'S', 'E', 'R', 'I', 'L'}},
      {"serial of 7", PINFTAG_SERIAL, {'N', 'E', 'W', 'S', 'E', 'R', 'I', 'L'}, 7, 0, RESULT_BAD_PARAMETER, {}},
      {"serial of 9", PINFTAG_SERIAL, {'N', 'E', 'W', 'S', 'E', 'R', 'I', 'L', 'X'}, 9, 0, RESULT_BAD_PARAMETER, {}},
      {"operation button on", PINFTAG_OPERATION_BUTTON, {1, 0}, 2, 1, RESULT_OK, {0x06, 0x40, 0x01, 0x00, 0x01}},
      {"operation button off", PINFTAG_OPERATION_BUTTON, {0, 0}, 2, 1, RESULT_OK, {0x06, 0x40, 0x01, 0x00, 0x00}},
      {"operation button 2", PINFTAG_OPERATION_BUTTON, {2, 0}, 2, 0, RESULT_BAD_PARAMETER, {}},
      {"operation button 256", PINFTAG_OPERATION_BUTTON, {0, 1}, 2, 0, RESULT_BAD_PARAMETER, {}},
      {"u16 parameter, zero-extended", PINFTAG_PARAM_41, {0xFF, 0xFF}, 2, 1, RESULT_OK,
       {0x07, 0x40, 0x05, 0x00, 0x41, 0xFF, 0xFF, 0x00, 0x00}},
      {"i8 parameter -1, sign-extended", PINFTAG_PARAM_81, {0xFF}, 1, 1, RESULT_OK,
       {0x07, 0x40, 0x05, 0x00, 0x81, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"i8 parameter 127", PINFTAG_PARAM_83, {0x7F}, 1, 1, RESULT_OK,
       {0x07, 0x40, 0x05, 0x00, 0x83, 0x7F, 0x00, 0x00, 0x00}},
      {"u32 parameter", PINFTAG_PARAM_F1, {0x01, 0x00, 0x00, 0x80}, 4, 1, RESULT_OK,
       {0x07, 0x40, 0x05, 0x00, 0xF1, 0x01, 0x00, 0x00, 0x80}},
      {"u16 parameter 0x11", PINFTAG_PARAM_11, {0x34, 0x12}, 2, 1, RESULT_OK,
       {0x07, 0x40, 0x05, 0x00, 0x11, 0x34, 0x12, 0x00, 0x00}},
      {"unknown type", 1, {0, 0}, 2, 0, RESULT_BAD_PARAMETER, {}},
      {"a read-only type", PINFTAG_ENGID, {0, 0}, 2, 0, RESULT_BAD_PARAMETER, {}},
      {"null data", PINFTAG_PARAM_41, {}, 2, 0, RESULT_BAD_PARAMETER, {}},
      // Sizes below what the type reads: refused before anything is sent
      // or kept.
      {"u16 parameter from one byte", PINFTAG_PARAM_41, {0xFF, 0xFF}, 1, 0, RESULT_BAD_PARAMETER, {}},
      {"u32 parameter from three bytes", PINFTAG_PARAM_F1, {0x01, 0x00, 0x00, 0x80}, 3, 0, RESULT_BAD_PARAMETER, {}},
      {"i8 parameter from none", PINFTAG_PARAM_81, {0xFF}, 0, 0, RESULT_BAD_PARAMETER, {}},
      {"operation button from one byte", PINFTAG_OPERATION_BUTTON, {1, 0}, 1, 0, RESULT_BAD_PARAMETER, {}},
      {"print option A from one byte", PINFTAG_PRINTOPT_A, {7, 1}, 1, 0, RESULT_BAD_PARAMETER, {}},
      {"print option B from none", PINFTAG_PRINTOPT_B, {7}, 0, 0, RESULT_BAD_PARAMETER, {}},
      {"laminate string without its length", PINFTAG_LAMISTRING, {1, 0, 2, 0, 1, 2, 0}, 6, 0, RESULT_BAD_PARAMETER, {}},
      {"laminate string shorter than its text", PINFTAG_LAMISTRING, {1, 0, 2, 0, 1, 2, 3, 'A', 'B', 'C'}, 9, 0,
       RESULT_BAD_PARAMETER, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const size_t before = usbctrl_double::Written(0).size();
    uint32_t size = c.size;
    uint16_t err = 0xFFFF;
    // An empty data vector passes a null pointer.
    EXPECT_EQ(kt_setPrinterInfo(c.type, c.data.empty() ? nullptr : c.data.data(), &size, &err), c.result);
    EXPECT_EQ(err, c.code);
    const auto written = usbctrl_double::Written(0);
    if (c.command.empty()) {
      // Refusals found on the host write nothing at all.
      EXPECT_EQ(written.size(), before);
    } else {
      ASSERT_EQ(written.size(), before + 1);
      EXPECT_EQ(written.back(), c.command);
    }
    EXPECT_TRUE(DeviceLockIsFree());
  }
  // None of the refused sets left anything stored: there is no laminate string, and both print
  // options are at their defaults.
  EXPECT_EQ(FirstSession().Laminates().Count(), 0);
  EXPECT_EQ(FirstSession().PrintOptionA(), hostlib::kDefaultPrintOptionA);
  EXPECT_EQ(FirstSession().PrintOptionB(), 0);
  const uint16_t value = 1;
  uint16_t err = 0xFFFF;
  // A null size pointer is refused, just like null data.
  EXPECT_EQ(kt_setPrinterInfo(PINFTAG_PARAM_41, &value, nullptr, &err), 0);
  EXPECT_EQ(err, RESULT_BAD_PARAMETER);
}

// Every parameter type 200-217: the parameter id it reads and sets, and
// the width it takes the set value in (u16 zero-extended, i8
// sign-extended, u32 whole), from the caller's bytes 81 82 83 84.
TEST_F(InformationTest, EachParameterTypeHasItsIdAndWidth) {
  enum Width { kU16, kI8, kU32 };
  struct Row {
    uint16_t type;
    uint8_t id;
    Width width;
  };
  const Row rows[] = {
      {200, 0x11, kU16}, {201, 0x41, kU16}, {202, 0x42, kU16}, {203, 0x43, kU16}, {204, 0x81, kI8},
      {205, 0x82, kI8},  {206, 0x83, kI8},  {207, 0x91, kU16}, {208, 0x92, kU16}, {209, 0x93, kU16},
      {210, 0xF1, kU32}, {211, 0xF2, kU32}, {212, 0xF3, kU32}, {213, 0xF4, kU32}, {214, 0x84, kU32},
      {215, 0x12, kU16}, {216, 0x13, kU16}, {217, 0x14, kU16},
  };
  // Every byte has its top bit set, so the widths differ on the wire. u16 takes 0x8281 and
  // zero-extends it, i8 takes 0x81 and sign-extends it, and u32 takes all four bytes.
  const Bytes value = {0x81, 0x82, 0x83, 0x84};
  for (const Row &r : rows) {
    SCOPED_TRACE(r.type);
    Bytes widened;
    switch (r.width) {
      case kU16: widened = {0x81, 0x82, 0x00, 0x00}; break;
      case kI8: widened = {0x81, 0xFF, 0xFF, 0xFF}; break;
      case kU32: widened = value; break;
    }
    Bytes set = {0x07, 0x40, 0x05, 0x00, r.id};
    set.insert(set.end(), widened.begin(), widened.end());
    // A size of 4 covers every width, since sizes above what a type reads are accepted.
    uint32_t size = 4;
    uint16_t err = 0xFFFF;
    EXPECT_EQ(kt_setPrinterInfo(r.type, value.data(), &size, &err), 1);
    EXPECT_EQ(err, RESULT_OK);
    EXPECT_EQ(usbctrl_double::Written(0).back(), set);

    // The read-back is a status check, then the parameter's reply, whose four bytes come back as
    // given.
    Script({ReadyStatus(), ReplyBytes(0, 0, {9, 8, 7, 6})});
    uint8_t buffer[8] = {};
    size = sizeof buffer;
    ASSERT_EQ(kt_getPrinterInfo(r.type, buffer, &size), 1);
    EXPECT_EQ(Bytes(buffer, buffer + size), (Bytes{9, 8, 7, 6}));
    // The read sends the id alone, as a one-byte payload.
    EXPECT_EQ(usbctrl_double::Written(0).back(), (Bytes{0x05, 0x00, 0x01, 0x00, r.id}));
  }
}

// The printer's refusal of a set reaches the caller unfolded.
TEST_F(InformationTest, SetReportsThePrintersRefusalUnchanged) {
  // A refusal from the printer comes back as RESULT_PRINTER_BAD_PARAMETER, not the host's
  // RESULT_BAD_PARAMETER, so the caller can tell which side refused.
  Script({ReplyBytes(protocol::REPLY_ERR_BAD_PARAMETER, 0, {})});
  const uint16_t value = 5;
  uint32_t size = sizeof value;
  uint16_t err = 0;
  EXPECT_EQ(kt_setPrinterInfo(PINFTAG_PARAM_41, &value, &size, &err), 0);
  EXPECT_EQ(err, RESULT_PRINTER_BAD_PARAMETER);
  EXPECT_TRUE(DeviceLockIsFree());
}

// The media size is checked against the loaded media, read with the status
// check, and kept only when it fits.
TEST_F(InformationTest, MediaSizeIsCheckedAgainstTheLoadedMedia) {
  // Loaded media: maximum width 1200 (bytes 5-6), height 1800 (7-8).
  const Bytes media = ReplyBytes(0, 0, {0, 3, 4, 0, 0, 0xB0, 0x04, 0x08, 0x07, 0, 0, 0, 0});
  struct Case {
    const char *what;
    uint32_t size;
    uint16_t width;
    uint16_t height;
    bool asksPrinter;
    int result;
    uint16_t code;
  };
  // Width 1200 and height 1800 equal the loaded maximum and fit, while one more on either side is
  // a mismatch. A 9-byte request is refused on the host before the printer is asked, so no replies
  // are scripted for it.
  const Case cases[] = {
      {"fits", 10, 1200, 1800, true, 1, RESULT_OK},
      {"too wide", 10, 1201, 1000, true, 0, RESULT_MEDIA_MISMATCH},
      {"too high", 10, 1000, 1801, true, 0, RESULT_MEDIA_MISMATCH},
      {"request of 9 bytes", 9, 100, 100, false, 0, RESULT_BAD_PARAMETER},
  };
  hostlib::PrinterSession &session = FirstSession();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // The status check, then the media read that the request is compared with.
    if (c.asksPrinter) Script({ReadyStatus(), media});
    // The width goes in bytes 1-2 and the height in bytes 3-4, little-endian; the rest of the ten
    // bytes stay 0.
    uint8_t request[10] = {0, static_cast<uint8_t>(c.width), static_cast<uint8_t>(c.width >> 8),
                           static_cast<uint8_t>(c.height), static_cast<uint8_t>(c.height >> 8)};
    uint32_t size = c.size;
    uint16_t err = 0xFFFF;
    EXPECT_EQ(kt_setPrinterInfo(PINFTAG_MEDIA, request, &size, &err), c.result);
    EXPECT_EQ(err, c.code);
    // A mismatch also drops a size kept earlier: after "fits", the "too wide" case leaves no media
    // size set.
    EXPECT_EQ(session.MediaSet(), c.result == 1);
    if (c.result == 1) {
      EXPECT_EQ(session.MediaWidth(), c.width);
      EXPECT_EQ(session.MediaHeight(), c.height);
    }
    EXPECT_TRUE(DeviceLockIsFree());
  }
}

// Print options are kept by the session without USB traffic.
TEST_F(InformationTest, PrintOptionsAreKeptForTheNextPrint) {
  const uint16_t optionA = 0x0105;
  const uint8_t optionB = 7;
  // Size 2 is also given for option B's single byte, since a size above what a type reads is
  // accepted.
  uint32_t size = 2;
  uint16_t err = 0xFFFF;
  EXPECT_EQ(kt_setPrinterInfo(PINFTAG_PRINTOPT_A, &optionA, &size, &err), 1);
  EXPECT_EQ(err, RESULT_OK);
  EXPECT_EQ(kt_setPrinterInfo(PINFTAG_PRINTOPT_B, &optionB, &size, &err), 1);
  EXPECT_EQ(FirstSession().PrintOptionA(), optionA);
  EXPECT_EQ(FirstSession().PrintOptionB(), optionB);
  // Neither option sends a packet; their values appear later in the Print command's payload.
  EXPECT_EQ(SentSinceOpen(), 0u);
}

// Twelve laminate strings are kept, numbered 1-12; every further one is
// refused without being counted, however many are tried, until the
// strings are cleared.
TEST_F(InformationTest, LaminateStringsStopAtTwelve) {
  // The entry holds its number in byte 0, x in bytes 1-2 and y in bytes 3-4 (little-endian), then
  // two bytes 1 and 2, the text length in byte 6, and the text. The stored x of n and y of 2n
  // confirm the 16-bit fields.
  auto entry = [](uint8_t n, const std::string &text) {
    Bytes data = {n, 0, static_cast<uint8_t>(2 * n), 0, 1, 2, static_cast<uint8_t>(text.size())};
    data.insert(data.end(), text.begin(), text.end());
    return data;
  };
  hostlib::PrinterSession &session = FirstSession();
  uint16_t err = 0xFFFF;
  for (uint8_t n = 1; n <= 12; ++n) {
    const Bytes data = entry(n, "TEXT " + std::to_string(n));
    uint32_t size = static_cast<uint32_t>(data.size());
    ASSERT_EQ(kt_setPrinterInfo(PINFTAG_LAMISTRING, data.data(), &size, &err), 1) << int{n};
  }
  const Bytes extra = entry(13, "THIRTEEN");
  // The count stays 12 after each of 300 refusals in a row, so a refused entry is never counted.
  for (int attempt = 0; attempt < 300; ++attempt) {
    uint32_t size = static_cast<uint32_t>(extra.size());
    ASSERT_EQ(kt_setPrinterInfo(PINFTAG_LAMISTRING, extra.data(), &size, &err), 0) << attempt;
    ASSERT_EQ(err, RESULT_BAD_PARAMETER);
    ASSERT_EQ(session.Laminates().Count(), 12);
  }
  for (uint8_t i = 0; i < 12; ++i) {
    const hostlib::LaminateString &stored = session.Laminates().Entry(i);
    EXPECT_EQ(stored.number, i + 1);
    EXPECT_EQ(stored.x, i + 1);
    EXPECT_EQ(stored.y, 2 * (i + 1));
    EXPECT_EQ(std::string(stored.text, stored.textLength), "TEXT " + std::to_string(i + 1));
  }
  // Storing strings sends nothing by itself; they go out as part of a print.
  EXPECT_EQ(SentSinceOpen(), 0u);

  // Clearing empties the list, so a new entry is accepted again.
  session.ClearLaminateStrings();
  // For a 25-character text the stored length stays 25, while the text field keeps only its first
  // 20 characters.
  const Bytes longText = entry(1, "A TEXT OF TWENTY-FIVE CHS");
  uint32_t size = static_cast<uint32_t>(longText.size());
  EXPECT_EQ(kt_setPrinterInfo(PINFTAG_LAMISTRING, longText.data(), &size, &err), 1);
  EXPECT_EQ(session.Laminates().Count(), 1);
  EXPECT_EQ(session.Laminates().Entry(0).textLength, 25);
  EXPECT_EQ(std::string(session.Laminates().Entry(0).text, 20), "A TEXT OF TWENTY-FIV");
}

}  // namespace
}  // namespace hostlib_test
