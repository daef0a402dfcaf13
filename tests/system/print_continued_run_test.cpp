// A job set up while the run of the job before is still ending prints in
// that run: its picture lands on its cut sheet where it lands when it
// starts a run of its own. A new sample printer prints a full-size page on
// unit R, and the host sets up a job of a 1200 x 1200 picture at x 600,
// y 300 in a 2464 x 1800 print on unit L at a few moments of the first
// run's end; the picture's first line on the sheet is line 288 (the
// sheet's first row is the print's line 12), and it covers 1200 lines.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "firmware/control/host_status_table.h"
#include "firmware/printengine/print_job_record.h"
#include "protocol/codes.h"
#include "protocol/requests.h"
#include "sim/mechanism/cut_sheets.h"
#include "sim/mechanism/sheet_png.h"
#include "tests/support/host_job.h"
#include "tests/support/print_jobs.h"
#include "tests/support/print_run.h"
#include "tests/support/temp_dir.h"

namespace {

using testsupport::Ms;

constexpr uint16_t kPictureDots = 1200, kPictureLines = 1200;
constexpr uint16_t kPrintLines = 1800;
constexpr uint16_t kXOffset = 600, kYOffset = 300;
constexpr uint32_t kSheetLines = 1776;
constexpr uint32_t kFirstPictureLine = 300 - 12;

// The rows of a sheet that hold dye: the first and one past the last.
struct DyedRows {
  uint32_t first = 0, end = 0;
};
DyedRows DyedRowsOf(const sim::SheetImage& png) {
  DyedRows rows{png.height, 0};
  for (uint32_t y = 0; y < png.height; ++y) {
    for (uint32_t x = 0; x < png.width; ++x) {
      if (png.At(x, y, 0) > 128) continue;
      if (rows.first == png.height) rows.first = y;
      rows.end = y + 1;
      break;
    }
  }
  return rows;
}

class PrintContinuedRun : public testsupport::PrintingPrinterTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(PrintContinuedRun, APictureSetUpAsTheRunBeforeEndsLandsWhereItsOwnRunPutsIt) {
  const std::string folder = testsupport::MakeTempDir("sheets");
  ASSERT_NO_FATAL_FAILURE(BootForPrinting(folder));
  // The full-size page on unit R.
  const auto [firstCode, firstId] = hostjobs::SetUpJob(Host(), hostjobs::OnUnit(hostjobs::JobSetup(0x11), UNIT_R));
  ASSERT_EQ(firstCode, 0);
  ASSERT_EQ(hostjobs::SendImage(*m_machine, hostjobs::Image(PRINT_WIDTH, hostjobs::kFull8x10)), 0);
  testsupport::PrintWatch watch;
  watch.bEitherUnit = true;
  // Until the page's sheet is out, and then the moment asked for.
  const sim::RunResult first = m_machine->RunUntil(
      [&] {
        watch.Sample(m_machine->Now());
        return Sheets().Ejected().size() >= 2;
      },
      Ms(300000));
  ASSERT_EQ(first, sim::RunResult::ConditionMet) << watch.Seen();
  m_machine->RunFor(Ms(GetParam()));
  const size_t piecesBefore = Sheets().Ejected().size();
  // The page's run still ends.
  ASSERT_NE(GetStatusItem(SI_PRINTER_STATE), protocol::PRINTER_STATE_READY) << GetParam() << " ms after the sheet";

  const protocol::PrintRequest image =
      hostjobs::PlacedImage(kPictureDots, kPictureLines, PRINT_WIDTH, kPrintLines, kXOffset, kYOffset);
  const auto [code, ucId] = hostjobs::SetUpJob(Host(), hostjobs::OnUnit(hostjobs::JobSetup(0x11), UNIT_L));
  ASSERT_EQ(code, 0);
  ASSERT_EQ(hostjobs::SendImageData(*m_machine, image, hostjobs::Bytes(protocol::PrintDataSize(image), 0)), 0);
  const sim::RunResult run = testsupport::RunUntilEjected(*m_machine, watch, piecesBefore + 2, Ms(300000));
  ASSERT_EQ(run, sim::RunResult::ConditionMet) << sim::ToString(run) << "; states " << watch.Seen();
  EXPECT_EQ(IdStatus(ucId).copiesPrinted, 1);

  // The longest new piece is the picture's sheet.
  size_t longest = piecesBefore;
  for (size_t i = piecesBefore; i < Sheets().Ejected().size(); ++i) {
    const sim::CutSheets::Piece& piece = Sheets().Ejected()[i];
    if (piece.to - piece.from > Sheets().Ejected()[longest].to - Sheets().Ejected()[longest].from) longest = i;
  }
  const sim::CutSheets::Piece& sheet = Sheets().Ejected()[longest];
  EXPECT_EQ(sheet.to - sheet.from, kSheetLines);
  sim::SheetImage png;
  ASSERT_TRUE(sim::sheet_png::ReadFile(folder + "/" + sim::CutSheets::FileName(sheet.number, 0, false), &png));
  const DyedRows rows = DyedRowsOf(png);
  EXPECT_EQ(rows.first, kFirstPictureLine) << "set up " << GetParam() << " ms after the page's sheet";
  EXPECT_EQ(rows.end - rows.first, kPictureLines);
}

INSTANTIATE_TEST_SUITE_P(Moments, PrintContinuedRun, ::testing::Values(0u, 500u, 1000u, 1500u, 2000u, 8000u));

}  // namespace
