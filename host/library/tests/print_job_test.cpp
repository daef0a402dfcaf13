// The job's set-up and frame: the image format, the job set-up on the wire
// and its answer, the job status, the Print command with its laminate
// strings, the device lock of the data phase, and cancelling.
#include "print_test_support.h"

namespace hostlib_test {
namespace {

using hostlib::PrinterSession;

// Packets start with the command header, so indexing from here compares only the payload, as the
// set-up and Print checks below do.
constexpr size_t kPayloadAt = protocol::COMMAND_HEADER_SIZE;

// A refused format must leave every field of the earlier accepted one as it was. Offsets count
// against the media: on media of 1000 x 800, 900 + 101 = 1001 and 700 + 101 = 801 are both
// refused.
TEST_F(PrintTest, ImageFormatIsCheckedAndStoredOnlyWhenItFits) {
  SetMedia(1000, 800);
  struct Case {
    const char *what;
    uint16_t type, components, bits, width, height, x, y;
  };
  const Case refused[] = {
      {"width 4097", 3, 3, 8, 4097, 100, 0, 0},   {"height 0", 3, 3, 8, 100, 0, 0, 0},
      {"components 4", 3, 4, 8, 100, 100, 0, 0},  {"type 2", 2, 3, 8, 100, 100, 0, 0},
      {"bits 16", 3, 3, 16, 100, 100, 0, 0},      {"narrower than width + x", 3, 3, 8, 900, 100, 101, 0},
      {"lower than height + y", 3, 3, 8, 100, 700, 0, 101},
  };
  uint16_t err = 0xFFFF;
  // A valid one-component format is stored first, so each refused case below can show that nothing
  // of it changed.
  ASSERT_EQ(Session().SetImageFormat(1, 1, 8, 50, 60, 2, 4, &err), 1);
  for (const Case &c : refused) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Session().SetImageFormat(c.type, c.components, c.bits, c.width, c.height, c.x, c.y, &err), 0);
    EXPECT_EQ(err, RESULT_BAD_PARAMETER);
    EXPECT_EQ(Job().type, 1);
    EXPECT_EQ(Job().components, 1);
    EXPECT_EQ(Job().width, 50);
    EXPECT_EQ(Job().height, 60);
    EXPECT_EQ(Session().Job().xOffset, 2);
    EXPECT_EQ(Session().Job().yOffset, 4);
  }
  // 900 + 100 = 1000 and 700 + 100 = 800 meet the media exactly, so a side plus its offset equal
  // to the media is still accepted.
  ASSERT_EQ(Session().SetImageFormat(4, 3, 8, 900, 700, 100, 100, &err), 1);
  EXPECT_EQ(err, RESULT_OK);
  EXPECT_EQ(Job().width, 900);
  EXPECT_EQ(Job().height, 700);
  EXPECT_EQ(Job().type, 4);
  EXPECT_EQ(Session().Job().xOffset, 100);
  EXPECT_EQ(Session().Job().yOffset, 100);
}

// An image side is at most 4096: on media of 5000 x 5000 dots (the
// printer's maximum 8192 x 8192) 4096 is taken and 4097 refused, for the
// width and for the height.
TEST_F(PrintTest, ImageSidesEndAt4096) {
  // The status check comes first, then the media read that the set is checked against. Bytes 5-8
  // of that answer are the maximum width and height, each little-endian 0x2000.
  Script({Status(), Answer({0, 0, 0, 0, 0, 0x00, 0x20, 0x00, 0x20, 0, 0, 0, 0})});
  // The request holds the width in bytes 1-2 and the height in bytes 3-4, little-endian: 0x1388 =
  // 5000 for both. The media set reads ten bytes, so the array is ten long.
  uint8_t media[10] = {0, 0x88, 0x13, 0x88, 0x13};
  uint32_t size = sizeof media;
  uint16_t err = 0xFFFF;
  ASSERT_EQ(kt_setPrinterInfo(PINFTAG_MEDIA, media, &size, &err), 1) << err;
  struct Case {
    uint16_t width, height;
    int result;
  };
  // 4096 x 1 shows that the full width passes next to the smallest height: each side is bounded on
  // its own.
  const Case cases[] = {{4096, 4096, 1}, {4097, 100, 0}, {100, 4097, 0}, {4096, 1, 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height);
    // The code is reset each round, so a call that leaves it unwritten cannot pass on the previous
    // round's value.
    err = 0xFFFF;
    EXPECT_EQ(Session().SetImageFormat(3, 3, 8, c.width, c.height, 0, 0, &err), c.result);
    EXPECT_EQ(err, c.result == 1 ? RESULT_OK : RESULT_BAD_PARAMETER);
  }
}

// A cut list whose count byte is 0 is refused as a layout error before any packet goes. The job id
// comes back as 0xFFFF rather than the 0 given, and the device lock is free again.
TEST_F(PrintTest, SetupWithACutCountOfZeroSendsNothingAndFreesTheLock) {
  const size_t before = Mark();
  uint8_t cuts[hostlib::kCutListBytes] = {0};
  uint16_t jobId = 0;
  uint8_t unit1[2] = {}, unit2[2] = {}, extra = 0;
  uint16_t err = 0;
  EXPECT_EQ(Session().SetupPrintJob(&jobId, unit1, unit2, &extra, 1, 0, 0, 0, 0, cuts, &err), 0);
  EXPECT_EQ(err, RESULT_BAD_LAYOUT);
  EXPECT_EQ(jobId, 0xFFFF);
  EXPECT_EQ(Mark(), before);
  EXPECT_TRUE(DeviceLockIsFree());
}

// The set-up on the wire: copies, the two flag fields packed into byte 2
// with the one-sided mark, the cut offsets, count and positions.
TEST_F(PrintTest, SetupCarriesTheJobSettingsOnTheWire) {
  struct Case {
    uint8_t flags1, flags2;
    uint8_t packed;  // byte 2
    bool cutList;
  };
  // JOB_IMAGE_EXACT in the first field: a one-sided job, no placeholder side.
  const Case cases[] = {{0, 0, 0x00, false},  {1, 0, 0x01, true},  {2, 0, 0x04, false}, {0, 1, 0x02, true},
                        {0, 2, 0x08, false},  {3, 3, 0x0F, true},  {0x11, 0, 0x11, false},
                        {0x12, 0, 0x14, true}, {0x10, 2, 0x18, false}};
  // The two flag fields interleave into byte 2: bits 0 and 1 of the first field go to bits 0 and
  // 2, and bits 0 and 1 of the second go to bits 1 and 3. Higher bits of the first field pass as
  // they are. So 3/3 gives 0x0F, and 0x12/0 gives 0x10 | 0x04 = 0x14.
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "flags " << int(c.flags1) << "/" << int(c.flags2));
    // Byte 0 is the count, followed by three positions of two bytes each (0x0110, 0x0220, 0x0330
    // little-endian). They reach the wire unchanged at payload bytes 8-14.
    uint8_t cuts[hostlib::kCutListBytes] = {3, 0x10, 0x01, 0x20, 0x02, 0x30, 0x03};
    const size_t before = Mark();
    uint16_t jobId = 0;
    uint8_t unit1[2] = {}, unit2[2] = {}, extra = 0;
    uint16_t err = 0xFFFF;
    // Copies 0x0203 and the fields 0x0405 and 0x0607 go little-endian into payload bytes 0-1, 4-5
    // and 6-7, and byte 3 stays 0.
    ASSERT_EQ(Session().SetupPrintJob(&jobId, unit1, unit2, &extra, 0x0203, c.flags1, c.flags2, 0x0405, 0x0607,
                                      c.cutList ? cuts : nullptr, &err),
              1);
    const auto writes = usbctrl_double::Written(0);
    ASSERT_EQ(writes.size(), before + 1);
    const Bytes &packet = writes.back();
    // The payload is 60 bytes with or without a cut list, and everything after the cut data is
    // zero.
    ASSERT_EQ(packet.size(), kPayloadAt + 60);
    EXPECT_EQ(protocol::GetU16(packet.data()), protocol::CMD_SETUP_PRINT_JOB);
    Bytes expected = {0x03, 0x02, c.packed, 0, 0x05, 0x04, 0x07, 0x06};
    expected.resize(60, 0);
    if (c.cutList) {
      expected[8] = 3;
      const uint8_t positions[] = {0x10, 0x01, 0x20, 0x02, 0x30, 0x03};
      std::copy(std::begin(positions), std::end(positions), expected.begin() + 9);
    } else {
      // Without a list, only the count byte is set, to the protocol's default, and the position
      // bytes stay zero.
      expected[8] = protocol::CUT_COUNT_DEFAULT;
    }
    EXPECT_EQ(Bytes(packet.begin() + kPayloadAt, packet.end()), expected);
  }
}

// The answer names the job (byte 0 + device x 256) and the units' nibbles;
// a full buffer still delivers them and fails.
TEST_F(TwoPrinterTest, SetupAnswerGivesTheJobIdAndUnitInformation) {
  // This is printer 1's session, so the job id's high byte is 1: an answer byte 0 of 7 gives 7 + 1
  // x 256 = 0x0107.
  Select(1);
  uint16_t err = 0xFFFF;
  // Byte 1 splits into unit1, low nibble 0x1 first and high nibble 0x2 second. Byte 2 splits the
  // same way into unit2 (0x4, 0xB). Byte 3 goes to `extra` whole.
  const Bytes answer = {0x07, 0x21, 0xB4, 0x5C};
  struct Case {
    const char *what;
    Bytes reply;
    int result;
    uint16_t code;
  };
  // The refusal carries the same answer data. A full buffer still fills every output; only the
  // result and the code differ.
  const Case cases[] = {
      {"accepted", Answer(answer), 1, RESULT_OK},
      {"buffer full", Refusal(0x21, answer), 0, RESULT_BUFFER_FULL},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Script({c.reply}, 1);
    uint16_t jobId = 0;
    uint8_t unit1[2] = {}, unit2[2] = {}, extra = 0;
    EXPECT_EQ(Session().SetupPrintJob(&jobId, unit1, unit2, &extra, 1, 1, 0, 0, 0, nullptr, &err), c.result);
    EXPECT_EQ(err, c.code);
    EXPECT_EQ(jobId, 0x0107);
    EXPECT_EQ(Session().Job().jobId, 0x0107);
    EXPECT_EQ(unit1[0], 0x1);
    EXPECT_EQ(unit1[1], 0x2);
    EXPECT_EQ(unit2[0], 0x4);
    EXPECT_EQ(unit2[1], 0xB);
    EXPECT_EQ(extra, 0x5C);
    // Printer 1's lock is free after the success and after the refusal alike.
    EXPECT_TRUE(DeviceLockIsFree(1));
  }
}

// Unlike a full buffer, a bad-parameter refusal ignores its data bytes. The outputs are set to
// all-ones, overwriting the zeros the test put there.
TEST_F(PrintTest, SetupRefusedByThePrinterLeavesTheOutputsUnset) {
  Script({Refusal(protocol::REPLY_ERR_BAD_PARAMETER, {1, 2, 3, 4})});
  uint16_t jobId = 0;
  uint8_t unit1[2] = {}, unit2[2] = {}, extra = 0;
  uint16_t err = 0xFFFF;
  EXPECT_EQ(Session().SetupPrintJob(&jobId, unit1, unit2, &extra, 1, 1, 0, 0, 0, nullptr, &err), 0);
  EXPECT_EQ(err, RESULT_BAD_PARAMETER);
  EXPECT_EQ(jobId, 0xFFFF);
  EXPECT_EQ(unit1[0], 0xFF);
  EXPECT_EQ(extra, 0xFF);
}

// CMD_GET_JOB_STATUS asks for no job; the printer answers for the job
// printing next. Byte 3, the job's expected images, splits into the two
// flag fields.
TEST_F(PrintTest, JobStatusIsDecoded) {
  struct Case {
    uint8_t images;
    uint8_t flags1, flags2;
  };
  // The split undoes the set-up's packing: bits 0 and 2 of byte 3 make the first field, and bits 1
  // and 3 make the second. So 0x04 gives 2/0 and 0x08 gives 0/2.
  const Case cases[] = {{0x00, 0, 0}, {0x01, 1, 0}, {0x04, 2, 0}, {0x02, 0, 1}, {0x08, 0, 2}, {0x0F, 3, 3}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "images " << int(c.images));
    // The expectations trace this layout: byte 0 is the job id, bytes 1-2 a 16-bit value (0x1234),
    // byte 3 the expected images, bytes 4-5 and 6-7 two more 16-bit values, and bytes 8-28 the 21
    // data bytes.
    Bytes reply = {9, 0x34, 0x12, c.images, 0x78, 0x56, 0xBC, 0x9A};
    reply.resize(60, 0);
    // Each data byte equals its own index, so a copy taken from the wrong offset would not match.
    for (size_t i = 8; i < 29; ++i) reply[i] = static_cast<uint8_t>(i);
    Script({Answer(reply)});
    const size_t before = Mark();
    uint16_t jobId = 0, value = 0, a = 0, b = 0, err = 0xFFFF;
    uint8_t flags1 = 0xFF, flags2 = 0xFF;
    uint8_t data[hostlib::kJobStatusDataBytes] = {};
    ASSERT_EQ(Session().GetJobStatus(&jobId, &value, &flags1, &flags2, &a, &b, data, &err), 1);
    EXPECT_EQ(err, RESULT_OK);
    // No job id goes out: the printer answers for the job printing next.
    EXPECT_EQ(usbctrl_double::Written(0)[before], (Bytes{0x0C, 0x40, 0x00, 0x00}));
    EXPECT_EQ(jobId, 9);
    EXPECT_EQ(value, 0x1234);
    EXPECT_EQ(flags1, c.flags1);
    EXPECT_EQ(flags2, c.flags2);
    EXPECT_EQ(a, 0x5678);
    EXPECT_EQ(b, 0x9ABC);
    EXPECT_EQ(Bytes(data, data + sizeof data), Bytes(reply.begin() + 8, reply.begin() + 29));
    EXPECT_TRUE(DeviceLockIsFree());
  }
}

// Refusals before the Print command send nothing of the job and leave the
// lock free.
TEST_F(PrintTest, StartPrintRefusalsSendNothingAndFreeTheLock) {
  struct Case {
    const char *what;
    uint16_t jobId;
    bool media;
    uint8_t printerState;
    uint16_t code;
  };
  // Each case is refused for one reason only: a job id belonging to printer 1 while the session is
  // printer 0's, no media size kept, or a printer state that the case names paper loading.
  const Case cases[] = {
      {"another printer's job", JobId(1, 1), true, protocol::PRINTER_STATE_READY, RESULT_BAD_PARAMETER},
      {"no media size", JobId(), false, protocol::PRINTER_STATE_READY, RESULT_BAD_PARAMETER},
      {"paper loading", JobId(), true, 0x33, RESULT_PAPER_LOADING},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    if (c.media) {
      SetMedia(100, 100);
    } else {
      ForgetMedia();
    }
    // The image size is set directly, so only the case's own condition can stop the start.
    Job().width = 100;
    Job().height = 100;
    // A laminate string is waiting. Had any part of the job gone out, it would show as a string
    // command among the commands checked below.
    AddLaminate(10, "text");
    usbctrl_double::SetStatus(0, c.printerState, 0, 0);
    const size_t before = Mark();
    uint16_t err = 0xFFFF;
    EXPECT_EQ(Session().StartPrint(c.jobId, 0, &err), 0);
    EXPECT_EQ(err, c.code);
    // Only status queries may have been sent since the mark.
    for (uint16_t code : Commands(before)) EXPECT_EQ(code, protocol::CMD_GET_STATUS);
    EXPECT_FALSE(Session().HoldsDataPhaseLock());
    EXPECT_TRUE(DeviceLockIsFree());
    // The double keeps a set status across calls, so it is put back to ready for the next case.
    usbctrl_double::SetStatus(0, protocol::PRINTER_STATE_READY, 0, 0);
  }
}

// The laminate strings go out in entry order before the Print command: a
// refused string does not stop the job, a failed write does.
TEST_F(PrintTest, StartPrintSendsTheLaminateStringsThenThePrint) {
  using protocol::CMD_GET_STATUS;
  using protocol::CMD_PRINT;
  using protocol::CMD_SET_LAMINATE_STRING;
  struct Case {
    const char *what;
    std::vector<Bytes> replies;
    int writesBeforeFailure;
    int result;
    uint16_t code;
    std::vector<uint16_t> commands;
  };
  // In the second case the script answers the status check and the first string, then refuses the
  // second. Commands left unscripted are answered, as the first case shows, so the job still
  // starts. In the third case two writes pass (the status query and the first string). The second
  // string's write then fails: it is not recorded, and neither the third string nor the Print is
  // sent.
  const Case cases[] = {
      {"all accepted", {}, -1, 1, RESULT_OK,
       {CMD_GET_STATUS, CMD_SET_LAMINATE_STRING, CMD_SET_LAMINATE_STRING, CMD_SET_LAMINATE_STRING, CMD_PRINT}},
      {"the second refused", {Status(), Answer({}), Refusal(protocol::REPLY_ERR_BAD_PARAMETER)}, -1, 1, RESULT_OK,
       {CMD_GET_STATUS, CMD_SET_LAMINATE_STRING, CMD_SET_LAMINATE_STRING, CMD_SET_LAMINATE_STRING, CMD_PRINT}},
      {"the second's write fails", {}, 2, 0, RESULT_USB_ERROR, {CMD_GET_STATUS, CMD_SET_LAMINATE_STRING}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    SetMedia(200, 100);
    uint16_t err = 0xFFFF;
    ASSERT_EQ(Session().SetImageFormat(3, 3, 8, 200, 100, 0, 0, &err), 1);
    AddLaminate(10, "A");
    AddLaminate(20, "BB");
    AddLaminate(30, "CCC");
    Script(c.replies);
    const size_t before = Mark();
    usbctrl_double::FailWritesAfter(0, c.writesBeforeFailure);
    EXPECT_EQ(Session().StartPrint(JobId(), 0, &err), c.result);
    usbctrl_double::FailWritesAfter(0, -1);
    EXPECT_EQ(err, c.code);
    EXPECT_EQ(Commands(before), c.commands);
    const auto writes = usbctrl_double::Written(0);
    // Each string packet carries its entry number in payload byte 0, its x in byte 1 (10, 20, 30)
    // and its text length in byte 7. For "A", "BB" and "CCC" the length equals the entry number.
    for (size_t i = 1; i < c.commands.size() && c.commands[i] == CMD_SET_LAMINATE_STRING; ++i) {
      const Bytes &packet = writes[before + i];
      EXPECT_EQ(packet[kPayloadAt], i) << "entry number";
      EXPECT_EQ(packet[kPayloadAt + 1], 10 * i) << "x";
      EXPECT_EQ(packet[kPayloadAt + 7], i) << "text length";
    }
    // After a good start the session holds the data-phase lock and no other thread can take the
    // device. After a failed start neither holds it.
    EXPECT_EQ(Session().HoldsDataPhaseLock(), c.result == 1);
    EXPECT_EQ(DeviceLockIsFree(), c.result == 0);
    // EndPrintData succeeds after a failed start too. Each time, it empties the laminate strings
    // and leaves the lock free.
    ASSERT_EQ(Session().EndPrintData(&err), 1);
    EXPECT_EQ(Session().Laminates().Count(), 0);
    EXPECT_TRUE(DeviceLockIsFree());
  }
}

TEST_F(PrintTest, PrintCommandCarriesTheImageAndMedia) {
  struct Case {
    uint16_t type, components;
    uint8_t typeByte;
  };
  // Types 3 and 4 both go as colour; only the one-component type 1 goes as one-bit.
  const Case cases[] = {{3, 3, protocol::IMAGE_TYPE_COLOUR}, {4, 3, protocol::IMAGE_TYPE_COLOUR},
                        {1, 1, protocol::IMAGE_TYPE_ONE_BIT}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type);
    SetMedia(0x0302, 0x0504);
    uint16_t err = 0xFFFF;
    ASSERT_EQ(Session().SetImageFormat(c.type, c.components, 8, 0x0102, 0x0203, 0x0010, 0x0020, &err), 1);
    const uint16_t optionA = 0x0107;
    uint32_t size = 2;
    ASSERT_EQ(kt_setPrinterInfo(PINFTAG_PRINTOPT_A, &optionA, &size, &err), 1);
    const uint8_t optionB = 9;
    size = 1;
    ASSERT_EQ(kt_setPrinterInfo(PINFTAG_PRINTOPT_B, &optionB, &size, &err), 1);
    const size_t before = Mark();
    ASSERT_EQ(Session().StartPrint(JobId(0x2A), 0x5B, &err), 1);
    const Bytes packet = usbctrl_double::Written(0).back();
    ASSERT_EQ(Commands(before).back(), protocol::CMD_PRINT);
    // The payload, in order: job number 0x2A, the second argument 0x5B, and a zero. Then,
    // little-endian, image width 0x0102 and height 0x0203, media width 0x0302 and height 0x0504,
    // offsets 0x0010 and 0x0020. Then the low byte 0x07 of option A 0x0107 (its high byte never
    // appears), the type byte, and option B.
    const Bytes expected = {0x2A, 0x5B, 0,    0x02, 0x01, 0x03, 0x02, 0x02, 0x03,       0x04,
                            0x05, 0x10, 0x00, 0x20, 0x00, 0x07, c.typeByte, 9};
    EXPECT_EQ(Bytes(packet.begin() + kPayloadAt, packet.end()), expected);
    Session().EndPrintData(&err);
  }
}

// The lock StartPrint took holds through the data phase: ClearPrintFlag
// keeps it, EndPrintData gives it back.
TEST_F(PrintTest, DataPhaseHoldsTheDeviceLockUntilEndPrintData) {
  // Start leaves the session in its data phase, holding the device lock.
  Start(100, 10, 3, 3);
  AddLaminate(1, "x");
  uint16_t err = 0xFFFF;
  EXPECT_FALSE(DeviceLockIsFree());
  // ClearPrintFlag resets copies to 1 and drops the laminate strings but keeps the lock, which
  // only EndPrintData gives back.
  ASSERT_EQ(Session().ClearPrintFlag(&err), 1);
  EXPECT_EQ(Session().Job().copies, 1);
  EXPECT_EQ(Session().Laminates().Count(), 0);
  EXPECT_FALSE(DeviceLockIsFree());
  ASSERT_EQ(Session().EndPrintData(&err), 1);
  EXPECT_EQ(err, RESULT_OK);
  EXPECT_TRUE(DeviceLockIsFree());
}

// The cancel goes to the selected printer: job 0 (every job) there whatever
// its number, a job of it by its number; another printer's job is refused.
TEST_F(TwoPrinterTest, CancelNamesTheJobAndFoldsThePrintersAnswer) {
  struct Case {
    const char *what;
    uint8_t printer;  // selected
    uint16_t jobId;
    std::vector<Bytes> replies;
    bool sent;
    uint8_t jobNumber;
    int result;
    uint16_t code;
  };
  // The cancel packet is the command code, payload length 2, the job's number (the id's low byte,
  // or 0 for every job) and the second argument 2. A bad-parameter refusal keeps that code, while
  // codes 2 and 3 both fold into RESULT_USB_ERROR. A job of the other printer is refused with
  // nothing sent.
  const Case cases[] = {
      {"job 0: every job of the selected printer", 0, 0, {}, true, 0, 1, RESULT_OK},
      {"a job of this printer", 0, JobId(5), {}, true, 5, 1, RESULT_OK},
      {"another printer's job", 0, JobId(5, 1), {}, false, 0, 0, RESULT_BAD_PARAMETER},
      {"refused as a bad parameter", 0, JobId(5), {Refusal(protocol::REPLY_ERR_BAD_PARAMETER)}, true, 5, 0,
       RESULT_BAD_PARAMETER},
      {"errorCode 2", 0, JobId(5), {Refusal(2)}, true, 5, 0, RESULT_USB_ERROR},
      {"errorCode 3", 0, JobId(5), {Refusal(3)}, true, 5, 0, RESULT_USB_ERROR},
      {"printer 1 selected, job 0: every job of printer 1", 1, 0, {}, true, 0, 1, RESULT_OK},
      {"printer 1 selected, a job of printer 1", 1, JobId(6, 1), {}, true, 6, 1, RESULT_OK},
      {"printer 1 selected, printer 0's job", 1, JobId(6), {}, false, 0, 0, RESULT_BAD_PARAMETER},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Select(c.printer);
    // The printer not selected is watched to show that the cancel never reaches it.
    const uint8_t other = c.printer == 0 ? 1 : 0;
    Script(c.replies, c.printer);
    const size_t before = Mark(c.printer);
    const size_t otherBefore = Mark(other);
    uint16_t err = 0xFFFF;
    EXPECT_EQ(Session().CancelPrintJob(c.jobId, 2, &err), c.result);
    EXPECT_EQ(err, c.code);
    const auto writes = usbctrl_double::Written(c.printer);
    ASSERT_EQ(writes.size(), before + (c.sent ? 1 : 0));
    if (c.sent) {
      EXPECT_EQ(writes.back(), (Bytes{0x02, 0x40, 0x02, 0x00, c.jobNumber, 2}));
    }
    EXPECT_EQ(Mark(other), otherBefore) << "nothing to the printer not selected";
    EXPECT_TRUE(DeviceLockIsFree(c.printer));
  }
}

TEST_F(PrintTest, ResetJobFieldsRestoresTheDefaults) {
  // A one-bit 300 x 200 job, a filter and a changed table entry give the reset non-default values
  // to undo.
  Start(300, 200, 1, 1);
  uint16_t err = 0xFFFF;
  Session().EndPrintData(&err);
  int32_t sharpen[9] = {0, -10, 0, -10, 140, -10, 0, -10, 0};
  Session().SetFilter(sharpen);
  Job().lut[4][7] = 0;
  // The restored defaults: image and media 1200 x 1200, three components of type 3, filter off,
  // the table set back to identity, option A 2 and option B 1, job id 0, one copy, and the default
  // cut count. Each laminate entry is numbered from 1 with x 0, both styles 1, and an empty text
  // of 20 spaces.
  ASSERT_EQ(Session().ResetJobFields(&err), 1);
  EXPECT_EQ(err, RESULT_OK);
  EXPECT_EQ(Job().width, 1200);
  EXPECT_EQ(Job().height, 1200);
  EXPECT_EQ(Job().components, 3);
  EXPECT_EQ(Job().type, 3);
  EXPECT_EQ(Job().filterOn, 0u);
  EXPECT_TRUE(Job().SetIsIdentity(2));
  EXPECT_EQ(Session().PrintOptionA(), 2);
  EXPECT_EQ(Session().PrintOptionB(), 1);
  EXPECT_EQ(Session().MediaWidth(), 1200);
  EXPECT_EQ(Session().MediaHeight(), 1200);
  const hostlib::PrintJob &job = Session().Job();
  EXPECT_EQ(job.jobId, 0);
  EXPECT_EQ(job.copies, 1);
  EXPECT_EQ(job.cutCount, protocol::CUT_COUNT_DEFAULT);
  for (uint8_t i = 0; i < hostlib::LaminateStrings::kMaxEntries; ++i) {
    const hostlib::LaminateString &entry = Session().Laminates().Entry(i);
    EXPECT_EQ(entry.number, i + 1);
    EXPECT_EQ(entry.x, 0);
    EXPECT_EQ(entry.style1, 1);
    EXPECT_EQ(entry.style2, 1);
    EXPECT_EQ(entry.textLength, 0);
    EXPECT_EQ(std::string(entry.text, sizeof entry.text), std::string(20, ' '));
  }
}

}  // namespace
}  // namespace hostlib_test
