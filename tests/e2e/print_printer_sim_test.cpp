// A print from another process over the cable: printer-sim runs the sample
// printer as it leaves the factory, writing the sheets it cuts and ejects as
// PNG files into a folder, and bom7300-print, a process of its own, sends it
// pictures as binary PPM files through the host library. An independent
// host, writing the command packets' bytes itself, reads the printer-ID
// status of ids no job has (result 0, every value 0) and sets up a job
// whose image never comes; the printer cancels that job after 60 s without
// an image, and the next job prints. A picture whose size the loaded 8x10
// media does not take is refused before any job is set up, with what the
// media takes, and the printer stays ready; a one-sided
// colour picture of the media's full size prints on the unit the printer
// gave it, and on that unit alone: the host's status polls see that unit's
// printing states advance, the job's printer-ID status ends with its copy
// printed, exactly one sheet comes out, and its PNG holds the picture; no
// status poll of the whole print fails. Then the independent host sends a
// picture smaller than its print, placed with both offsets, as raw command
// and image bytes, stopping for a second halfway through the image (the
// printer waits for the rest): the cut sheet shows it in its size, at its
// place and in its colours, the paper white around it.
//
// Nothing here measures wall time: every wait is a bound, and the printer
// runs as fast as its pace allows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <set>
#include <string>
#include <vector>

#include "sim/cable/cable_client.h"
#include "sim/mechanism/sheet_png.h"
#include "tests/e2e/log_lines.h"
#include "tests/e2e/ppm_file.h"
#include "tests/e2e/printer_sim_bus.h"
#include "tests/support/sheet_bars.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_images.h"

namespace {

constexpr char kSerial[] = "P7300001";
constexpr uint32_t kMediaWidth = 2464;
constexpr uint32_t kMediaHeight = 3024;
// printer-sim's pace for this test: as fast as the machine allows, up to
// a hundred times the wall clock.
constexpr const char* kFastPace = "--paced=100";
// bom7300-print's exit codes.
constexpr int kPrinted = 0;
constexpr int kRefused = 3;
// Bounds of bom7300-print's run: its own wait for the printed copy, and
// the process's end after it.
constexpr int kPrintWaitMs = 600000;
constexpr int kProcessLimitMs = kPrintWaitMs + 60000;
constexpr int kSheetLimitMs = 60000;
// A host held back in the middle of an image, in wall time: at the pace of
// 100, far more than the driver's 30 s without data.
constexpr int kHostAwayMs = 1000;
// The printing states 0x61-0x6C; on unit R 0x80 is added to all but
// 0x6A and 0x6B.
constexpr unsigned kPrintStart = 0x61;
constexpr unsigned kPrintEnd = 0x6C;
constexpr unsigned kUnitRBit = 0x80;
constexpr unsigned kPreheatWait = 0x62;

using e2e::WritePpm;

using e2e::LinesOf;

// A printing state bom7300-print's status poll saw: its state and unit.
struct StateSeen {
  unsigned state;  // 0x61-0x6C, without the unit
  char unit;       // 'L', 'R', or 0 for a state without one
  bool operator==(const StateSeen&) const = default;
};

// The printing states 0x61-0x6C its status polls saw, in order: the state
// each "printer status" line names ("printing, state 0xNN[ on unit X]").
std::vector<StateSeen> PrintingStatesSeen(const std::string& log) {
  std::vector<StateSeen> states;
  for (const std::string& line : LinesOf(log, "printer status: printing, state 0x")) {
    const size_t at = line.find("0x");
    const unsigned value = static_cast<unsigned>(std::strtoul(line.c_str() + at, nullptr, 16));
    const size_t unitAt = line.find(" on unit ");
    const StateSeen seen{value & ~kUnitRBit, unitAt == std::string::npos ? '\0' : line[unitAt + 9]};
    if (seen.state < kPrintStart || seen.state > kPrintEnd) continue;
    // A poll shows its lines again when the job's changed; the state once.
    if (states.empty() || !(states.back() == seen)) states.push_back(seen);
  }
  return states;
}

// The unit bom7300-print names for the job's side A ("side A on unit X").
char UnitOfSideA(const std::string& log) {
  const std::vector<std::string> lines = LinesOf(log, "job units: ");
  if (lines.size() != 1) return '\0';
  const size_t at = lines[0].find("side A on unit ");
  return at == std::string::npos ? '\0' : lines[0][at + 15];
}

// The sheets' colour PNGs in `folder` (sheet-NNNN-L.png / -R.png).
std::vector<std::string> SheetFiles(const std::string& folder) {
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string file = entry.path().filename().string();
    if (file.rfind("sheet-", 0) == 0 && file.find("overcoat") == std::string::npos) files.push_back(file);
  }
  return files;
}

// One command packet of an independent host and the printer's reply, byte
// for byte: the 4-byte command header (code low byte, code high byte,
// payload length, little-endian) and the payload; the reply's 10-byte
// header (reply kind, error code, ..., printer state at byte 7, data length
// at bytes 8-9) and data.
struct RawReply {
  bool answered = false;
  uint8_t replyKind = 0;
  uint8_t errorCode = 0;
  uint8_t printerState = 0;
  std::vector<uint8_t> data;
};

RawReply RawCommand(sim::cable::PrinterConnection& printer, uint16_t code, const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> packet{static_cast<uint8_t>(code), static_cast<uint8_t>(code >> 8),
                              static_cast<uint8_t>(payload.size()), static_cast<uint8_t>(payload.size() >> 8)};
  packet.insert(packet.end(), payload.begin(), payload.end());
  RawReply reply;
  if (printer.BulkOut(packet.data(), packet.size(), 5000).outcome != sim::cable::Outcome::Done) return reply;
  const sim::cable::TransferResult in = printer.BulkIn(4096, 5000);
  if (in.outcome != sim::cable::Outcome::Done || in.data.size() < 10) return reply;
  const size_t length = in.data[8] | static_cast<size_t>(in.data[9]) << 8;
  if (in.data.size() != 10 + length) return reply;
  reply.answered = true;
  reply.replyKind = in.data[0];
  reply.errorCode = in.data[1];
  reply.printerState = in.data[7];
  reply.data.assign(in.data.begin() + 10, in.data.end());
  return reply;
}

// Get Status (0x0001): no payload; every reply's header carries the
// printer state at byte 7, 0 when ready.
constexpr uint16_t kGetStatus = 0x0001;
constexpr uint8_t kPrinterReady = 0;
// Get Printer ID Status (0x0007): one byte, the job id.
constexpr uint16_t kGetPrinterIdStatus = 0x0007;
// Set Up Print Job (0x400B): 60 bytes; copies 1, unit request 0x11 (the
// colour image of unit L alone), finish options (bits 2-3: the unit asked
// for side A, 1 L), cut count 255 (the default cuts), print mode 0.
constexpr uint16_t kSetupPrintJob = 0x400B;
std::vector<uint8_t> OneSidedJobSetup(uint8_t finishOptions = 0) {
  std::vector<uint8_t> payload(60, 0);
  payload[0] = 1;
  payload[2] = 0x11;
  payload[3] = finishOptions;
  payload[8] = 255;
  return payload;
}
constexpr uint8_t kSideAOnUnitL = 1 << 2;

// Print (0x4001): 18 bytes; 0 the job number, 1-2 zero, 3-4 image width,
// 5-6 image height, 7-8 media maximum width, 9-10 media maximum height,
// 11-12 x offset, 13-14 y offset, 15 print option A (2 glossy overcoat), 16
// image type (0: three bytes a dot), 17 print option B (1); little-endian.
// The image's width x height x 3 bytes follow as raw bulk data, in
// transfers of at most 4096 bytes, with no reply.
constexpr uint16_t kPrint = 0x4001;
struct PlacedPicture {
  uint16_t width, height, mediaWidth, mediaHeight, xOffset, yOffset;
};
std::vector<uint8_t> PrintPayload(uint8_t jobNumber, const PlacedPicture& p) {
  std::vector<uint8_t> payload{jobNumber, 0, 0};
  for (const uint16_t value : {p.width, p.height, p.mediaWidth, p.mediaHeight, p.xOffset, p.yOffset}) {
    payload.push_back(static_cast<uint8_t>(value));
    payload.push_back(static_cast<uint8_t>(value >> 8));
  }
  payload.insert(payload.end(), {2, 0, 1});
  return payload;
}
bool SendImageBytes(sim::cable::PrinterConnection& printer, const std::vector<uint8_t>& bytes) {
  constexpr size_t kPiece = 4096;
  for (size_t at = 0; at < bytes.size(); at += kPiece) {
    const size_t n = std::min(kPiece, bytes.size() - at);
    const sim::cable::TransferResult out = printer.BulkOut(bytes.data() + at, n, 5000);
    if (out.outcome != sim::cable::Outcome::Done || out.bytes != n) return false;
  }
  return true;
}

// The offset picture: 1200 x 1200 dots, a black strip over its first 300
// lines, under it three bands of 400 dots, pure red, green and blue (the
// dots' bytes are red, green, blue), placed 600 dots across and 300 lines
// down in a print of 2464 x 1800 on the 8x10 media.
constexpr PlacedPicture kOffsetPicture{1200, 1200, kMediaWidth, 1800, 600, 300};
constexpr uint32_t kStripLines = 300, kBandDots = 400;
struct Rgb {
  uint8_t r, g, b;
};
constexpr Rgb kBlack{0, 0, 0}, kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255}, kWhite{255, 255, 255};
std::vector<uint8_t> OffsetPictureBytes() {
  std::vector<uint8_t> bytes;
  bytes.reserve(size_t{3} * kOffsetPicture.width * kOffsetPicture.height);
  for (uint32_t y = 0; y < kOffsetPicture.height; ++y) {
    for (uint32_t x = 0; x < kOffsetPicture.width; ++x) {
      const Rgb dot = y < kStripLines ? kBlack : x < kBandDots ? kRed : x < 2 * kBandDots ? kGreen : kBlue;
      bytes.insert(bytes.end(), {dot.r, dot.g, dot.b});
    }
  }
  return bytes;
}
// The default cuts of the 1800-line print lie at its lines 12 and 1788:
// the cut sheet is 1776 lines long, its first row the print's line 12, so
// the picture's first line lands on the sheet's line 300 - 12; the paper
// lies centred under the head, so its first column on dot 600.
constexpr uint32_t kOffsetSheetLines = 1776;
constexpr uint32_t kOffsetLeft = 600, kOffsetTop = 300 - 12;

// The dots of the sheet's rectangle [x0, x1) x [y0, y1) whose colour lies
// off `colour` by more than the tolerance in any channel.
uint32_t DotsOff(const sim::SheetImage& sheet, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, Rgb colour) {
  uint32_t off = 0;
  for (uint32_t y = y0; y < y1 && y < sheet.height; ++y) {
    for (uint32_t x = x0; x < x1 && x < sheet.width; ++x) {
      const int want[3] = {colour.r, colour.g, colour.b};
      for (uint32_t c = 0; c < 3; ++c) {
        if (std::abs(want[c] - sheet.At(x, y, c)) > testsupport::kBarTolerance) {
          ++off;
          break;
        }
      }
    }
  }
  return off;
}

// The smallest rectangle holding every dot with dye on it (a channel off
// white by more than the tolerance): first and last column and line.
struct InkedBox {
  uint32_t left = UINT32_MAX, top = UINT32_MAX, right = 0, bottom = 0;
};
InkedBox InkedBoxOf(const sim::SheetImage& sheet) {
  InkedBox box;
  for (uint32_t y = 0; y < sheet.height; ++y) {
    for (uint32_t x = 0; x < sheet.width; ++x) {
      if (DotsOff(sheet, x, y, x + 1, y + 1, kWhite) == 0) continue;
      box.left = std::min(box.left, x);
      box.right = std::max(box.right, x);
      box.top = std::min(box.top, y);
      box.bottom = std::max(box.bottom, y);
    }
  }
  return box;
}

class PrintOverTheCable : public e2e::PrinterSimBusTest {
 protected:
  // bom7300-print with `picture` as its PPM; its exit code and output.
  int Print(const std::string& name, const testsupport::TestImage& picture, std::string* pLog) {
    const std::string ppm = m_dir + "/" + name + ".ppm";
    WritePpm(ppm, picture);
    e2e::ChildProcess run({BOM7300_PRINT_PATH, "--image", ppm, "--one-sided", "--wait-ms", std::to_string(kPrintWaitMs)},
                          m_dir + "/" + name + ".log");
    EXPECT_TRUE(run.Started());
    EXPECT_TRUE(run.WaitExit(kProcessLimitMs)) << "bom7300-print did not end";
    const int code = run.Stop();
    *pLog = run.Log();
    return code;
  }
  // The PNG of the sheet the printer cut: the longest piece's face A.
  std::string SheetPng(const std::string& folder) {
    std::string found;
    uint32_t longest = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      const std::string file = entry.path().filename().string();
      if (file.rfind("piece-", 0) != 0 || file.find("-A.png") == std::string::npos) continue;
      sim::SheetImage png;
      if (sim::sheet_png::ReadFile(entry.path().string(), &png) && png.height > longest) {
        longest = png.height;
        found = entry.path().string();
      }
    }
    return found;
  }
};

TEST_F(PrintOverTheCable, AJobWhoseImageNeverComesAndPicturesTheMediaDoesNotTakeLeaveThePrinterToPrintTheNext) {
  const std::string sheets = m_dir + "/sheets";
  std::filesystem::create_directories(sheets);
  std::unique_ptr<e2e::ChildProcess> printer = StartPrinter("printer", kSerial, {kFastPace, "--sheets", sheets});
  ASSERT_TRUE(e2e::WaitForLineSinceLastBoot(*printer)) << printer->Log();

  {
    // An independent host: the printer-ID status of an id no job has, and
    // of id 0 with no job in the queue, is result 0 with every value 0.
    auto host = sim::cable::PrinterConnection::Open(m_bus, PortOf("printer"));
    ASSERT_TRUE(host);
    for (const uint8_t id : {uint8_t{77}, uint8_t{0}}) {
      const RawReply status = RawCommand(*host, kGetPrinterIdStatus, {id});
      ASSERT_TRUE(status.answered) << "id " << int{id};
      EXPECT_EQ(status.replyKind, 1) << "id " << int{id};
      EXPECT_EQ(status.errorCode, 0) << "id " << int{id};
      EXPECT_EQ(status.data, std::vector<uint8_t>({id, 0, 0, 0, 0, 0, 0, 0, 0})) << "id " << int{id};
    }
    // A job set up whose image never comes: the host goes away.
    const RawReply setup = RawCommand(*host, kSetupPrintJob, OneSidedJobSetup());
    ASSERT_TRUE(setup.answered);
    ASSERT_EQ(setup.errorCode, 0);
    ASSERT_FALSE(setup.data.empty());
    const std::string cancelled =
        "[usb_comm] job " + std::to_string(setup.data[0]) + ": no image for 60000 ms, cancelled";
    ASSERT_TRUE(e2e::WaitForLineSinceLastBoot(*printer, cancelled, kSheetLimitMs)) << printer->Log();
  }

  // A picture the media does not take: refused before any job, saying
  // what the media takes.
  std::string log;
  EXPECT_EQ(Print("small", testsupport::ColourBars(120, 80), &log), kRefused) << log;
  EXPECT_EQ(LinesOf(log, "picture size: image 120 x 80, the media takes 2464 x 3024").size(), 1u) << log;
  EXPECT_TRUE(LinesOf(log, "set up job").empty()) << log;
  // Longer than the media: refused before the image's rows.
  EXPECT_EQ(Print("too-long", testsupport::ColourBars(kMediaWidth, kMediaHeight + 200), &log), kRefused) << log;
  EXPECT_TRUE(LinesOf(log, "send rows").empty()) << log;
  EXPECT_TRUE(LinesOf(log, "start print").empty()) << log;
  EXPECT_EQ(LinesOf(log, "outcome: refused: the picture does not fit the loaded media").size(), 1u) << log;

  // The media's full size: printed.
  const testsupport::TestImage picture = testsupport::ColourBars(kMediaWidth, kMediaHeight);
  ASSERT_EQ(Print("full-size", picture, &log), kPrinted) << log << printer->Log();
  const char unit = UnitOfSideA(log);
  ASSERT_TRUE(unit == 'L' || unit == 'R') << log;
  EXPECT_NE(LinesOf(log, "job units: ").front().find("side B on unit none"), std::string::npos) << log;
  // The path preparation's pre-heat wait (0x62) may come first; the print's
  // own walk rises from 0x61, on the job's unit alone.
  std::vector<StateSeen> states = PrintingStatesSeen(log);
  while (!states.empty() && states.front().state == kPreheatWait) states.erase(states.begin());
  ASSERT_FALSE(states.empty()) << log;
  for (size_t i = 1; i < states.size(); ++i) EXPECT_GT(states[i].state, states[i - 1].state) << "in order: " << log;
  for (const StateSeen& seen : states) {
    EXPECT_TRUE(seen.unit == '\0' || seen.unit == unit) << "on unit " << unit << ": " << log;
  }
  const std::vector<std::string> ids = LinesOf(log, "printer-ID status: ");
  ASSERT_FALSE(ids.empty()) << log;
  EXPECT_NE(ids.back().find(" printed 1 copies 1 "), std::string::npos) << ids.back();
  EXPECT_EQ(LinesOf(log, "outcome: printed").size(), 1u) << log;
  EXPECT_EQ(log.find("FAILED"), std::string::npos) << "every poll of the print answered: " << log;

  // The sheet, once the exit rollers have carried it out.
  std::string png;
  ASSERT_TRUE(e2e::PollUntil(
      [&] {
        png = SheetPng(sheets);
        return !png.empty();
      },
      kSheetLimitMs))
      << printer->Log();
  // One copy of one side: one sheet, printed on the job's unit.
  const std::vector<std::string> sheetFiles = SheetFiles(sheets);
  ASSERT_EQ(sheetFiles.size(), 1u) << printer->Log();
  EXPECT_EQ(sheetFiles[0], std::string("sheet-0001-") + unit + ".png");
  sim::SheetImage sheet;
  ASSERT_TRUE(sim::sheet_png::ReadFile(png, &sheet)) << png;
  EXPECT_EQ(sheet.width, kMediaWidth);
  EXPECT_GE(sheet.height, kMediaHeight - kMediaHeight / 8) << "the picture's lines between the cuts";
  EXPECT_LE(sheet.height, kMediaHeight);
  EXPECT_EQ(testsupport::BarsOffThePicture(sheet, picture), 0u) << "the sheet's bars off the picture's in " << png;

  // An independent host sends a picture smaller than its print, placed
  // with both offsets, as raw bytes: it prints at its place on the cut
  // sheet, in its size and colours, white around it.
  std::set<std::string> before;
  for (const auto& entry : std::filesystem::directory_iterator(sheets)) before.insert(entry.path().string());
  {
    auto host = sim::cable::PrinterConnection::Open(m_bus, PortOf("printer"));
    ASSERT_TRUE(host);
    // The job starts a print run of its own: the host waits until the
    // printer is ready after the sheet before.
    ASSERT_TRUE(e2e::PollUntil(
        [&] {
          const RawReply status = RawCommand(*host, kGetStatus, {});
          return status.answered && status.printerState == kPrinterReady;
        },
        kSheetLimitMs))
        << printer->Log();
    const RawReply setup = RawCommand(*host, kSetupPrintJob, OneSidedJobSetup(kSideAOnUnitL));
    ASSERT_TRUE(setup.answered);
    ASSERT_EQ(setup.errorCode, 0);
    ASSERT_FALSE(setup.data.empty());
    const RawReply print = RawCommand(*host, kPrint, PrintPayload(setup.data[0], kOffsetPicture));
    ASSERT_TRUE(print.answered);
    ASSERT_EQ(print.errorCode, 0) << "within every limit of the media";
    // The host stops halfway through the image for a second of wall time
    // (a host process its machine's load holds back): the printer waits
    // the driver's 30 s for the rest in wall time, whatever its pace.
    const std::vector<uint8_t> bytes = OffsetPictureBytes();
    const size_t half = bytes.size() / 2 / 4096 * 4096;
    ASSERT_TRUE(SendImageBytes(*host, {bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(half)}))
        << printer->Log();
    const std::string abandoned = "[usb_comm] job " + std::to_string(setup.data[0]) + ": image data incomplete";
    ASSERT_FALSE(e2e::WaitForLineSinceLastBoot(*printer, abandoned, kHostAwayMs))
        << "the rest of the image was not waited for: " << printer->Log();
    ASSERT_TRUE(SendImageBytes(*host, {bytes.begin() + static_cast<std::ptrdiff_t>(half), bytes.end()}))
        << printer->Log();
  }
  // The new cut sheet: the longest new piece, once written whole.
  sim::SheetImage offsetSheet;
  std::string offsetPng;
  ASSERT_TRUE(e2e::PollUntil(
      [&] {
        for (const auto& entry : std::filesystem::directory_iterator(sheets)) {
          const std::string path = entry.path().string();
          const std::string file = entry.path().filename().string();
          if (before.count(path) != 0 || file.rfind("piece-", 0) != 0 || file.find("-A.png") == std::string::npos) {
            continue;
          }
          sim::SheetImage read;
          if (sim::sheet_png::ReadFile(path, &read) && read.height > offsetSheet.height) {
            offsetSheet = read;
            offsetPng = path;
          }
        }
        return offsetSheet.height > kOffsetSheetLines / 2;
      },
      kPrintWaitMs))
      << printer->Log();
  EXPECT_EQ(offsetSheet.width, kMediaWidth) << offsetPng;
  EXPECT_EQ(offsetSheet.height, kOffsetSheetLines) << offsetPng;
  // Its place and size: the dye lies exactly on the picture's dots.
  const InkedBox box = InkedBoxOf(offsetSheet);
  EXPECT_EQ(box.left, kOffsetLeft) << "the x offset, in " << offsetPng;
  EXPECT_EQ(box.top, kOffsetTop) << "the y offset, in " << offsetPng;
  EXPECT_EQ(box.right + 1 - box.left, kOffsetPicture.width) << "the picture's width, in " << offsetPng;
  EXPECT_EQ(box.bottom + 1 - box.top, kOffsetPicture.height) << "the picture's height, in " << offsetPng;
  // Its colours, each patch within its edges by a few dots, and the white
  // paper on every side of it.
  struct Patch {
    const char* name;
    uint32_t x0, y0, x1, y1;  // on the sheet
    Rgb colour;
  };
  constexpr uint32_t kIn = 4;
  const uint32_t left = kOffsetLeft, top = kOffsetTop;
  const uint32_t right = left + kOffsetPicture.width, bottom = top + kOffsetPicture.height;
  const uint32_t bandTop = top + kStripLines;
  const Patch patches[] = {
      {"black strip", left + kIn, top + kIn, right - kIn, bandTop - kIn, kBlack},
      {"red band", left + kIn, bandTop + kIn, left + kBandDots - kIn, bottom - kIn, kRed},
      {"green band", left + kBandDots + kIn, bandTop + kIn, left + 2 * kBandDots - kIn, bottom - kIn, kGreen},
      {"blue band", left + 2 * kBandDots + kIn, bandTop + kIn, right - kIn, bottom - kIn, kBlue},
      {"white above", 0, 0, kMediaWidth, top - kIn, kWhite},
      {"white below", 0, bottom + kIn, kMediaWidth, kOffsetSheetLines, kWhite},
      {"white left", 0, 0, left - kIn, kOffsetSheetLines, kWhite},
      {"white right", right + kIn, 0, kMediaWidth, kOffsetSheetLines, kWhite},
  };
  for (const Patch& patch : patches) {
    EXPECT_EQ(DotsOff(offsetSheet, patch.x0, patch.y0, patch.x1, patch.y1, patch.colour), 0u)
        << patch.name << " in " << offsetPng;
  }
  printer->Stop();
}

// The program's own command line, before any printer: --help shows the
// usage with the picture sizes the media take and ends with 0; a refused
// argument is named before the usage, with exit code 2.
TEST(PrintSampleCommandLine, HelpEndsWellAndARefusedArgumentIsNamed) {
  const std::string dir = testsupport::MakeTempDir("print-sample");
  e2e::ChildProcess help({BOM7300_PRINT_PATH, "--help"}, dir + "/help.log");
  ASSERT_TRUE(help.WaitExit(kSheetLimitMs));
  EXPECT_EQ(help.Stop(), 0) << help.Log();
  EXPECT_EQ(help.Log().find("usage: bom7300-print"), 0u) << help.Log();
  EXPECT_NE(help.Log().find("2464 x 3024 for 8x10 media"), std::string::npos) << help.Log();
  e2e::ChildProcess typo({BOM7300_PRINT_PATH, "--imgae", "picture.ppm"}, dir + "/typo.log");
  ASSERT_TRUE(typo.WaitExit(kSheetLimitMs));
  EXPECT_EQ(typo.Stop(), 2) << typo.Log();
  EXPECT_EQ(typo.Log().find("bom7300-print: --imgae: unknown option\nusage: bom7300-print"), 0u) << typo.Log();
}

}  // namespace
