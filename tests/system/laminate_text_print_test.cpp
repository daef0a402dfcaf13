// Laminate strings from a host reach the print: a new sample printer,
// reached through the in-process host port, is sent its commands as bytes
// laid out by hand (any host's, not this project's library): laminate
// strings before or after the job's set-up, the print command and the
// picture's data. Each job runs from the main loop to its ejected sheet.
// The overcoat plane holds each item's cells where the text geometry puts
// them (the character font's 32-pixel cells, lines 3-64 of a 65-line box;
// the second font's 66-pixel lines, 32 a character; the last character's
// 4 more of background), the overcoat sheet's PNG is that plane printed
// (a glossy overcoat de-glossed in the cells, "DeGloss Wht" 205 around the
// ink, "DeGloss Blk" 195 the ink; a matte one at its levels), everything
// outside the cells is as a job without text prints it, and the strings
// print with one job only: the next job has none.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "firmware/printengine/print_line.h"
#include "firmware/printengine/text_overlay_test_support.h"
#include "protocol/codes.h"
#include "sim/dsp/dsp_core.h"
#include "sim/mechanism/cut_sheets.h"
#include "sim/mechanism/print_recorder.h"
#include "sim/mechanism/sheet_png.h"
#include "tests/support/host_job.h"
#include "tests/support/host_print.h"
#include "tests/support/host_wire_bytes.h"
#include "tests/support/overcoat_sheet.h"
#include "tests/support/temp_dir.h"
#include "tools/images/lamination_slot.h"

namespace {

using testsupport::Ms;

constexpr uint32_t kWidth = 2464, kLines = 1200;
// The picture: white, with a black box.
constexpr uint32_t kBoxX0 = 1000, kBoxX1 = 1400, kBoxY0 = 300, kBoxY1 = 900;
// Image mask: colour side A, one-sided; finish options: side A on unit L.
constexpr uint8_t kOneSidedColourA = 17, kSideAOnUnitL = 1 << 2;
constexpr uint8_t kGlossy = 2, kMatte = 3;

struct TextItem {
  uint8_t ucNumber;  // 1-12
  uint16_t usX, usY;
  uint8_t ucFont, ucAlignment;
  std::string text;
};

struct Job {
  const char* what;
  uint8_t ucOvercoat;
  bool bStringsAfterSetup;
  std::vector<TextItem> items;
};

bool InBox(uint32_t x, uint32_t y) { return x >= kBoxX0 && x < kBoxX1 && y >= kBoxY0 && y < kBoxY1; }

hostwire::Bytes PictureBytes() {
  hostwire::Bytes dots(static_cast<size_t>(kWidth) * kLines * 3, 255);
  for (uint32_t y = kBoxY0; y < kBoxY1; ++y) {
    for (uint32_t x = kBoxX0; x < kBoxX1; ++x) {
      for (uint32_t c = 0; c < 3; ++c) dots[(static_cast<size_t>(y) * kWidth + x) * 3 + c] = 0;
    }
  }
  return dots;
}

// The overcoat plane the DSP derives from the picture, before any text:
// the density 0 on white, 255 in the black box, without bits 1-4 (0xE1),
// beside the lamination pattern the start-up expanded there (bits 1-2: 6 on
// the sample pattern's set pixels, 0 on the others).
std::vector<uint8_t> DerivedPlane() {
  std::vector<uint8_t> plane(static_cast<size_t>(kWidth) * kLines, 0);
  for (uint32_t y = 0; y < kLines; ++y) {
    for (uint32_t x = 0; x < kWidth; ++x) {
      const uint32_t ulPixel = y * kWidth + x;
      plane[ulPixel] =
          static_cast<uint8_t>((InBox(x, y) ? 0xE1 : 0) | (images::IsSampleLaminationPixel(ulPixel) ? 6 : 0));
    }
  }
  return plane;
}

// An item's character cells: x's bit 0 cleared; the character font 32
// pixels a character across, the second font 32 lines a character along
// the paper (font value 2) or 64 pixels across (any other value); an
// end-aligned item (alignment 2) ends at x or y.
std::vector<overlaytest::Cell> CellsOf(const TextItem& item) {
  const bool bCharacterFont = item.ucFont == 1, bAlong = item.ucFont == 2;
  const uint32_t ulAdvance = bCharacterFont || bAlong ? 32 : 64;
  const uint32_t ulCount = static_cast<uint32_t>(item.text.size());
  uint32_t x = item.usX & ~1u, y = item.usY;
  if (item.ucAlignment == 2) (bAlong ? y : x) -= ulCount * ulAdvance;
  std::vector<overlaytest::Cell> cells;
  for (uint32_t k = 0; k < ulCount; ++k) {
    cells.push_back({static_cast<uint8_t>(bCharacterFont ? 1 : 2), x + (bAlong ? 0 : k * ulAdvance),
                     y + (bAlong ? k * ulAdvance : 0), item.text[k], k + 1 == ulCount});
  }
  return cells;
}

// The level of an overcoat byte by its bits 3-4 (00 no text, 01 a cell
// without ink, 11 ink): the sample TABLE's overcoat level 200; glossy, the
// cells de-glossed at "DeGloss Wht" 205 and the ink at "DeGloss Blk" 195;
// matte, the level + "Matte Rel.1" to "Matte Rel.4" (0, 10, 20, 30).
testsupport::OvercoatLevelOf LevelsOf(uint8_t ucOvercoat) {
  if (ucOvercoat == kMatte) {
    return [](uint8_t ucByte) { return 200u + 10u * ((ucByte >> 3) & 3u); };
  }
  return [](uint8_t ucByte) {
    const uint32_t ulCode = (ucByte >> 3) & 3u;
    return ulCode == 1 ? 205u : ulCode == 3 ? 195u : 200u;
  };
}

// The twelve items, every font value (1, 2, 0 and another) with every
// alignment (start 0, end 2, and another value, which starts), three rows
// of four, one partly over the black box.
std::vector<TextItem> TwelveItems() {
  const uint8_t aucFonts[4] = {1, 2, 0, 5};
  const uint8_t aucAlignments[3] = {0, 2, 1};
  std::vector<TextItem> items;
  for (uint32_t i = 0; i < 12; ++i) {
    const std::string text{static_cast<char>('A' + i), static_cast<char>('a' + i), static_cast<char>('0' + i % 10)};
    items.push_back({static_cast<uint8_t>(i + 1), static_cast<uint16_t>(200 + (i % 4) * 560 + (i == 4 ? 1 : 0)),
                     static_cast<uint16_t>(150 + (i / 4) * 350), aucFonts[i % 4], aucAlignments[i % 3], text});
  }
  return items;
}

class LaminateTextPrint : public testsupport::HostPrintTest {
 protected:
  int Send(uint16_t usCode, const hostwire::Bytes& payload) {
    return hostiftest::ErrorCodeOf(hostiftest::Exchange(Host(), hostwire::Packet(usCode, payload)));
  }
  void SendStrings(const std::vector<TextItem>& items) {
    // The item number, not the order, decides the item: last first.
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
      EXPECT_EQ(Send(hostwire::kSetLaminateString, hostwire::LaminateStringPayload(it->ucNumber, it->usX, it->usY,
                                                                                   it->ucFont, it->ucAlignment,
                                                                                   it->text)),
                0)
          << "item " << int{it->ucNumber};
    }
  }
  // Sends the job and runs until its lead strip and sheet are out and the
  // printer is ready again.
  void PrintJob(const Job& job) {
    if (!job.bStringsAfterSetup) SendStrings(job.items);
    ASSERT_EQ(Send(hostwire::kSetupPrintJob, hostwire::SetupPayload(kOneSidedColourA, kSideAOnUnitL)), 0);
    if (job.bStringsAfterSetup) SendStrings(job.items);
    ASSERT_EQ(Send(hostwire::kPrint, hostwire::PrintPayload(kWidth, kLines, job.ucOvercoat)), 0);
    ASSERT_EQ(Host().BulkOut(m_picture, Ms(60000)).outcome, sim::UsbOutcome::Done);
    const sim::CutSheets& pieces = *m_machine->GetBoard().FindDevice<sim::CutSheets>();
    const size_t want = pieces.Ejected().size() + 2;
    const sim::RunResult run = m_machine->RunUntil(
        [&] {
          return pieces.Ejected().size() >= want && GetStatusItem(SI_PRINTER_STATE) == protocol::PRINTER_STATE_READY;
        },
        Ms(600000));
    ASSERT_EQ(run, sim::RunResult::ConditionMet) << sim::ToString(run);
  }
  sim::SheetImage ReadSheet(uint32_t ulSheet, const char* pszSuffix) {
    char name[64];
    std::snprintf(name, sizeof name, "/sheet-%04u-L%s.png", ulSheet, pszSuffix);
    sim::SheetImage image;
    EXPECT_TRUE(sim::sheet_png::ReadFile(m_folder + name, &image)) << name;
    return image;
  }

  const hostwire::Bytes m_picture = PictureBytes();
  std::string m_folder;
  sim::SheetImage m_firstColourPiece;
};

// The piece the cutter leaves of a sheet: the paper's dots (from dot 48)
// from the first cut on. The first cut lies at the picture's line 12, which
// the sheet's line pipeline prints on line 21.
constexpr uint32_t kPieceFirstLine = 21;
sim::SheetImage PieceOf(const sim::SheetImage& sheet, uint32_t ulLines) {
  sim::SheetImage piece(sim::CutSheets::kPaperDots, ulLines, sheet.channels, 255);
  for (uint32_t y = 0; y < ulLines && kPieceFirstLine + y < sheet.height; ++y) {
    for (uint32_t x = 0; x < piece.width; ++x) {
      for (uint32_t c = 0; c < sheet.channels; ++c) {
        piece.At(x, y, c) = sheet.At(sim::CutSheets::kPaperFirstDot + x, kPieceFirstLine + y, c);
      }
    }
  }
  return piece;
}

uint32_t Differences(const sim::SheetImage& a, const sim::SheetImage& b) {
  if (a.width != b.width || a.height != b.height || a.channels != b.channels) return UINT32_MAX;
  uint32_t ulCount = 0;
  for (size_t i = 0; i < a.pixels.size(); ++i) ulCount += a.pixels[i] != b.pixels[i] ? 1 : 0;
  return ulCount;
}

TEST_F(LaminateTextPrint, EachItemPrintsInItsCellsOfTheOvercoatAndOnlyWithItsJob) {
  const Job jobs[] = {
      {"strings before the set-up: two items, one over the black box, one end-aligned across",
       kGlossy,
       false,
       {{1, 400, 500, 1, 0, "HELD"}, {2, 1600, 700, 2, 0, "AB"}, {3, 1100, 400, 1, 0, "BOX"}, {12, 2400, 1000, 0, 2, "Z9"}}},
      {"all twelve items after the set-up, every font and alignment", kGlossy, true, TwelveItems()},
      {"a string on a matte overcoat", kMatte, false, {{1, 400, 500, 1, 0, "HELD"}}},
      {"the next job, without strings", kGlossy, false, {}},
  };
  m_folder = testsupport::MakeTempDir("laminate");
  sim::MachineOptions options;
  options.sheetDir = m_folder;
  BootNewPrinter(options);
  ASSERT_TRUE(Host().WaitForConfigured(Ms(10000))) << Host().Hub().FailureReason();
  ASSERT_TRUE(hostjobs::RunUntilPrinterState(*m_machine, protocol::PRINTER_STATE_READY, Ms(300000)));
  const std::vector<uint8_t> derived = DerivedPlane();
  sim::DspCore& dsp = *m_machine->GetBoard().FindDevice<sim::DspCore>();

  uint32_t ulSheet = 0;
  for (const Job& job : jobs) {
    SCOPED_TRACE(job.what);
    ASSERT_NO_FATAL_FAILURE(PrintJob(job));
    ++ulSheet;
    overlaytest::PlaneModel model(derived, kWidth, kLines);
    for (const TextItem& item : job.items) {
      for (const overlaytest::Cell& cell : CellsOf(item)) model.Draw(cell);
    }
    // The plane the overcoat pass printed.
    const uint8_t* pucPlane =
        m_machine->GetBoard().GetBus().RamPointer(PRINT_OVERCOAT_PLANE, static_cast<uint32_t>(derived.size()));
    ASSERT_NE(pucPlane, nullptr);
    const std::vector<uint8_t> plane(pucPlane, pucPlane + derived.size());
    EXPECT_TRUE(plane == model.Bytes()) << overlaytest::FirstDifference(plane, model.Bytes(), kWidth);

    // Its sheet, as the plane's bytes print at the overcoat's levels.
    ASSERT_FALSE(dsp.LineRuns().empty());
    const sim::PrintLineWords& words = dsp.LineRuns().back().words;
    ASSERT_EQ(words.planeCode, PLANE_OVERCOAT);
    ASSERT_EQ(words.overcoatLevels[0], 200) << "the sample TABLE's overcoat level";
    const auto usLines = static_cast<uint16_t>(m_machine->PrintRecord().Lines(0, PLANE_OVERCOAT).size());
    const sim::SheetImage overcoat = ReadSheet(ulSheet, "-overcoat");
    const testsupport::OvercoatLevelOf levels = LevelsOf(job.ucOvercoat);
    const sim::SheetImage expected =
        testsupport::RenderOvercoatSheet(model.Bytes(), kWidth, usLines, levels, words.sideOffset);
    EXPECT_EQ(Differences(overcoat, expected), 0u) << "the overcoat sheet against the plane printed";
    // The sheet's piece that leaves the printer.
    const sim::CutSheets::Piece& piece = m_machine->GetBoard().FindDevice<sim::CutSheets>()->Ejected().back();
    ASSERT_TRUE(piece.faces[0].bOvercoat);
    const sim::SheetImage& pieceOvercoat = piece.faces[0].overcoat;
    EXPECT_EQ(Differences(pieceOvercoat, PieceOf(expected, pieceOvercoat.height)), 0u) << "the overcoat piece";
    // The text shows: the sheet differs from the same job without text,
    // within the cells only (the rendering above).
    const uint32_t ulMarks =
        Differences(overcoat, testsupport::RenderOvercoatSheet(derived, kWidth, usLines, levels, words.sideOffset));
    if (job.items.empty()) {
      EXPECT_EQ(ulMarks, 0u);
    } else {
      EXPECT_GT(ulMarks, 1000u * job.items.size());
    }
    // The overcoat level 55 on white, 52 under the black box, outside the
    // text (line 100 and dot 48 + the side offset + x).
    const auto dot = [&](uint32_t x) { return static_cast<uint32_t>(48 + words.sideOffset + static_cast<int32_t>(x)); };
    EXPECT_EQ(overcoat.At(dot(50), 100), 55);
    EXPECT_EQ(overcoat.At(dot(1390), 800), 52);
    // No text on the colour sheet and piece.
    if (ulSheet == 1) m_firstColourPiece = piece.faces[0].colour;
    if (ulSheet > 1) {
      EXPECT_EQ(Differences(ReadSheet(ulSheet, ""), ReadSheet(1, "")), 0u) << "the colour sheet";
      EXPECT_EQ(Differences(piece.faces[0].colour, m_firstColourPiece), 0u) << "the colour piece";
    }
  }
}

}  // namespace
