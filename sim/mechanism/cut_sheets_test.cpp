// The cut sheets: printed lines laid on the paper under the head nip, the
// pieces each cut separates, and the files an outward eject writes.
#include "sim/mechanism/cut_sheets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sim/mechanism/paper_web.h"
#include "tests/support/temp_dir.h"

namespace sim {
namespace {

constexpr int64_t kEighthsPerLine = 16;

class CutSheetsTest : public ::testing::Test {
 protected:
  // A printed line of the plane code on the unit, every dot `word`.
  void PrintLine(uint32_t unit, uint16_t code, uint16_t word) {
    PrintRecorder::Plane plane;
    plane.unit = unit;
    plane.planeCode = code;
    plane.session = 1;
    PrintRecorder::Line line;
    line.bHeadPower = line.bHeadEnable = line.bDriveEnable = line.bThvSupply = true;
    line.words.assign(HeadDriveBlock::kLineWords, word);
    m_sheets.OnLine(plane, line);
  }
  // The web forward by whole lines.
  void Feed(int64_t lines) { m_web.MainTravel(lines * kEighthsPerLine); }
  // The front fed to `lines` past the blade, and cut.
  void CutAt(int64_t lines) {
    Feed(static_cast<int64_t>(std::llround(PaperWeb::kBlade - m_web.Front())) + lines);
    ASSERT_TRUE(m_web.Cut(0));
    m_sheets.OnCut();
  }

  const std::string m_folder = testsupport::MakeTempDir("cut");
  PaperWeb m_web{PaperWeb::kDefaultDiameterMm, EngineVariant::EM3};
  CutSheets m_sheets{m_folder, m_web, nullptr};
};

TEST_F(CutSheetsTest, EachCutSeparatesAPieceThatAnOutwardEjectWrites) {
  // The line under the nip: the front's distance from it.
  const int64_t first = m_sheets.PaperUnderHead(0);
  EXPECT_EQ(first, std::llround(PaperWeb::kPosition - PaperWeb::kHeadNip));
  // Ten lines of cyan from `first` on, darker each line, the paper fed one
  // line before each; one line of yellow on unit R's face.
  for (uint16_t i = 0; i < 10; ++i) {
    PrintLine(0, 2, static_cast<uint16_t>(64 * 20 * (i + 1)));
    if (i == 0) PrintLine(1, 0, 64 * 255);
    Feed(1);
  }
  EXPECT_EQ(m_sheets.PaperUnderHead(0), first + 10);
  // The first cut five lines into the print: the strip [0, first + 5).
  CutAt(first + 5);
  EXPECT_EQ(m_sheets.PendingPieces(), 1u);
  m_sheets.OnEjectStop(-500);
  m_sheets.OnEjectStop(0);
  EXPECT_TRUE(m_sheets.Ejected().empty()) << "only an outward run carries the piece out";
  m_sheets.OnEjectStop(20000);
  ASSERT_EQ(m_sheets.Ejected().size(), 1u);
  // The second cut 20 lines behind the first.
  CutAt(20);
  m_sheets.OnEjectStop(20000);
  ASSERT_EQ(m_sheets.Ejected().size(), 2u);
  EXPECT_EQ(m_sheets.PendingPieces(), 0u);
  EXPECT_EQ(m_sheets.WriteFailures(), 0u);

  const struct {
    uint32_t number;
    int64_t from, to;
    uint32_t cyanLines;  // the piece's printed lines, rows from its far end
    uint32_t firstDensity;
    bool faceB;
  } cases[] = {
      {1, 0, first + 5, 5, 20, true},
      {2, first + 5, first + 25, 5, 120, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    const CutSheets::Piece& piece = m_sheets.Ejected()[c.number - 1];
    EXPECT_EQ(piece.number, c.number);
    EXPECT_EQ(piece.from, c.from);
    EXPECT_EQ(piece.to, c.to);
    SheetImage image;
    ASSERT_TRUE(sheet_png::ReadFile(m_folder + "/" + CutSheets::FileName(c.number, 0, false), &image));
    EXPECT_EQ(image.width, CutSheets::kPaperDots);
    ASSERT_EQ(image.height, static_cast<uint32_t>(c.to - c.from));
    // Paper line p on row to - 1 - p: the first row the line nearest the
    // roll.
    for (uint32_t i = 0; i < c.cyanLines; ++i) {
      const int64_t line = (c.number == 1 ? first : first + 5) + i;
      const uint32_t row = static_cast<uint32_t>(c.to - 1 - line);
      EXPECT_EQ(image.At(0, row, 0), 255 - (c.firstDensity + 20 * i)) << "red, of cyan, line " << line;
      EXPECT_EQ(image.At(0, row, 1), 255);
    }
    const uint32_t unprintedRow = c.number == 1 ? image.height - 1 : 0;
    EXPECT_EQ(image.At(0, unprintedRow, 0), 255) << "unprinted paper white";
    EXPECT_EQ(std::filesystem::exists(m_folder + "/" + CutSheets::FileName(c.number, 1, false)), c.faceB);
    EXPECT_EQ(piece.faces[1].bPrinted, c.faceB);
    EXPECT_FALSE(std::filesystem::exists(m_folder + "/" + CutSheets::FileName(c.number, 0, true))) << "no overcoat";
  }
}

// Strobes of one plane with the paper between them: a paper a little
// faster than its strobes (17 eighths a line) crosses a line between two
// of them now and then, and the row covers the line it passed over; a
// jump of two whole lines, or a new plane, leaves the line between white.
TEST_F(CutSheetsTest, ARowCoversTheLineItsPaperDriftedOverButNoJump) {
  struct Case {
    const char* what;
    std::vector<int64_t> eighths;  // fed after each strobe but the last
    uint32_t sessionFrom;          // the strobe from which a new plane prints
    uint32_t white;                // paper lines between the first and last strobe left white
  };
  const Case cases[] = {
      {"a line each strobe", std::vector<int64_t>(15, 16), 99, 0},
      {"a drift of an eighth a line", std::vector<int64_t>(15, 17), 99, 0},
      {"a jump of two lines", {16, 16, 32, 16, 16}, 99, 1},
      {"a drift across a new plane", {16, 16, 24, 24, 16}, 3, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PaperWeb web{PaperWeb::kDefaultDiameterMm, EngineVariant::EM3};
    CutSheets sheets{"", web, nullptr};
    const int64_t first = sheets.PaperUnderHead(0);
    PrintRecorder::Plane plane;
    plane.planeCode = 2;
    PrintRecorder::Line line;
    line.bHeadPower = line.bHeadEnable = line.bDriveEnable = line.bThvSupply = true;
    line.words.assign(HeadDriveBlock::kLineWords, 64 * 200);
    for (uint32_t i = 0; i <= c.eighths.size(); ++i) {
      plane.session = i < c.sessionFrom ? 1 : 2;
      sheets.OnLine(plane, line);
      if (i < c.eighths.size()) web.MainTravel(c.eighths[i]);
    }
    const int64_t last = sheets.PaperUnderHead(0);
    // The cut two lines past the last strobe's line.
    web.MainTravel(static_cast<int64_t>(std::llround(PaperWeb::kBlade - web.Front()) + last + 2) * kEighthsPerLine);
    ASSERT_TRUE(web.Cut(0));
    sheets.OnCut();
    sheets.OnEjectStop(20000);
    ASSERT_EQ(sheets.Ejected().size(), 1u);
    const CutSheets::Piece& piece = sheets.Ejected()[0];
    const SheetImage& image = piece.faces[0].colour;
    ASSERT_EQ(piece.to, last + 2);
    uint32_t white = 0;
    for (int64_t p = first; p <= last; ++p) white += image.At(0, static_cast<uint32_t>(piece.to - 1 - p), 0) == 255 ? 1 : 0;
    EXPECT_EQ(white, c.white);
  }
}

// The paper moves in eighth steps, so cuts and printed lines can stand
// between whole lines. A line's row on its piece follows from its distance
// to the piece's cut nearest the roll, whatever fraction of a line the
// cuts before left: a line 289 or 289 1/4 lines short of that cut is the
// piece's row 288, and a line 289 3/4 lines short of it row 289.
TEST(CutSheetsBetweenLines, ALinesRowFollowsItsDistanceFromTheCutWhateverTheCutsBefore) {
  struct Case {
    int64_t leadEighths;  // the lead piece's length past 100 lines
    int64_t toCutEighths;  // the printed line's distance from the next cut past 289 lines
    uint32_t row;
  };
  const Case cases[] = {
      {0, 0, 288}, {4, 0, 288}, {8, 0, 288}, {0, 4, 288}, {4, 4, 288}, {8, 4, 288}, {12, 4, 288}, {4, 12, 289},
  };
  const int64_t headToBlade = std::llround(PaperWeb::kBlade - PaperWeb::kHeadNip);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "lead +" << c.leadEighths << "/16, line to cut 289 +" << c.toCutEighths << "/16");
    PaperWeb web{PaperWeb::kDefaultDiameterMm, EngineVariant::EM3};
    CutSheets sheets{"", web, nullptr};
    // The lead piece, cut off and carried out.
    web.MainTravel((std::llround(PaperWeb::kBlade - web.Front()) + 100) * kEighthsPerLine + c.leadEighths);
    ASSERT_TRUE(web.Cut(0));
    sheets.OnCut();
    sheets.OnEjectStop(20000);
    // One line of cyan under the nip, then the paper to the next cut.
    PrintRecorder::Plane plane;
    plane.planeCode = 2;
    plane.session = 1;
    PrintRecorder::Line line;
    line.bHeadPower = line.bHeadEnable = line.bDriveEnable = line.bThvSupply = true;
    line.words.assign(HeadDriveBlock::kLineWords, 64 * 255);
    sheets.OnLine(plane, line);
    web.MainTravel((headToBlade + 289) * kEighthsPerLine + c.toCutEighths);
    ASSERT_TRUE(web.Cut(0));
    sheets.OnCut();
    sheets.OnEjectStop(20000);
    ASSERT_EQ(sheets.Ejected().size(), 2u);
    const SheetImage& image = sheets.Ejected()[1].faces[0].colour;
    ASSERT_GT(image.height, c.row + 1);
    for (uint32_t y = c.row - 1; y <= c.row + 1; ++y) {
      EXPECT_EQ(image.At(1000, y, 0) != 255, y == c.row) << "row " << y;
    }
  }
}

// On a folder that holds pieces of an earlier run the numbers go on from
// the highest piece there; the sheets' files do not count.
TEST(CutSheetsAgain, NumbersGoOnFromThePiecesTheFolderHolds) {
  const std::string folder = testsupport::MakeTempDir("cut-again");
  for (const std::string& name :
       {CutSheets::FileName(3, 0, false), CutSheets::FileName(5, 1, true), std::string("sheet-0020-L.png")}) {
    std::ofstream(folder + "/" + name) << "earlier";
  }
  PaperWeb web{PaperWeb::kDefaultDiameterMm, EngineVariant::EM3};
  CutSheets sheets{folder, web, nullptr};
  web.MainTravel(static_cast<int64_t>(std::llround(PaperWeb::kBlade - web.Front()) + 40) * kEighthsPerLine);
  ASSERT_TRUE(web.Cut(0));
  sheets.OnCut();
  sheets.OnEjectStop(20000);
  ASSERT_EQ(sheets.Ejected().size(), 1u);
  EXPECT_EQ(sheets.Ejected()[0].number, 6u);
  EXPECT_TRUE(std::filesystem::exists(folder + "/" + CutSheets::FileName(6, 0, false)));
  std::ifstream earlier(folder + "/" + CutSheets::FileName(3, 0, false));
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(earlier)), std::istreambuf_iterator<char>()), "earlier");
}

}  // namespace
}  // namespace sim
