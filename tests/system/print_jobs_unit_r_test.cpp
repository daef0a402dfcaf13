// Print jobs whose sheets print on unit R, or on unit L and then unit R,
// from a new sample printer whose paper path is prepared and changed for
// real before each side: the panel's print lines, the planes each unit
// printed, the SP pass's print move on the paper drivers, the faces of the
// pieces that leave the printer and their PNGs, each unit's ribbon counted
// once a sheet, the copies printed by id, and a ready printer with every
// buffer free and no roll-back pending at the end.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "firmware/control/app_startup.h"
#include "firmware/control/host_status_table.h"
#include "firmware/devices/ramps.h"
#include "firmware/devices/stepper.h"
#include "firmware/mechanism/ribbon_roll.h"
#include "firmware/printengine/print_job_record.h"
#include "firmware/printengine/print_job_sequence.h"
#include "firmware/printengine/print_size.h"
#include "firmware/printengine/single_pass.h"
#include "protocol/codes.h"
#include "sim/fpga/cis_window.h"
#include "sim/fpga/fpga_main_block.h"
#include "sim/mechanism/cut_sheets.h"
#include "sim/mechanism/ribbon_mechanism.h"
#include "sim/mechanism/stepper_drivers.h"
#include "tests/support/host_job.h"
#include "tests/support/print_jobs.h"
#include "tests/support/real_paths_print.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_images.h"

namespace {

using testsupport::Ms;
using testsupport::TestImage;
using UnitPlane = std::pair<uint32_t, uint16_t>;  // unit 0 L / 1 R, plane code

constexpr char kAL[] = "Printing     A/L";
constexpr char kBR[] = "Printing     B/R";
constexpr char kAR[] = "Printing     A/R";
constexpr char kChange[] = "Changing Path   ";

// The colour planes and the overcoat of one side, on a unit.
std::vector<UnitPlane> ColourSide(uint32_t ulUnit) { return {{ulUnit, 0}, {ulUnit, 1}, {ulUnit, 2}, {ulUnit, 3}}; }
std::vector<UnitPlane> Then(std::vector<UnitPlane> a, const std::vector<UnitPlane>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// What the test sets up on the ready printer before the job.
enum class Setup {
  None,
  SpRibbonInR,  // "Ribbon Status" 1: colour in unit L, SP in unit R
  SkewedPaper,  // the paper edge drifts under the CIS as the paper runs
  MarkTapeInR,  // ribbon control type 0, a mark-type tape in unit R
};

// The paper edge's drift on the skewed paper, CIS pixels a 1000 lines.
constexpr double kSkew = 8.0;

// A sheet's edge readings, as the print sequence logs them for unit R: the
// side check's offset of the head edge (logged just before), then the
// side offset and the track offset the first plane gives the DSP.
struct EdgeReadings {
  int sideCheck = 0, edge1 = 0, edge2 = 0, distance = 0, headEdge = 0;
  int sideOffset = kUnread, trackOffset = kUnread;
  static constexpr int kUnread = -1000;
};

std::vector<EdgeReadings> EdgeReadingsIn(const std::string& console) {
  std::vector<EdgeReadings> out;
  std::istringstream in(console);
  int sideCheck = 0;
  for (std::string line; std::getline(in, line);) {
    EdgeReadings r;
    r.sideCheck = sideCheck;
    if (std::sscanf(line.c_str(), "[CIS SideOffset R] %d", &sideCheck) == 1) continue;
    if (std::sscanf(line.c_str(), "[CIS]R:PaperEdge1=%d, PaperEdge2=%d, 1-2Length=%d, TphPaperEdge=%d", &r.edge1, &r.edge2,
                    &r.distance, &r.headEdge) == 4) {
      out.push_back(r);
    } else if (!out.empty()) {
      for (const auto& [format, pValue] : {std::pair{"MAIN->DSP:Side Offset=%d", &out.back().sideOffset},
                                           std::pair{"MAIN->DSP:Track Offset=%d", &out.back().trackOffset}}) {
        int value = 0;
        if (*pValue == EdgeReadings::kUnread && std::sscanf(line.c_str(), format, &value) == 1) *pValue = value;
      }
    }
  }
  return out;
}

// The first column of a sheet's picture whose middle row has ink.
uint32_t FirstInkedColumn(const sim::SheetImage& image) {
  const uint32_t y = image.height / 2;
  for (uint32_t x = 0; x < image.width; ++x) {
    for (uint32_t c = 0; c < image.channels; ++c) {
      if (image.At(x, y, c) != 255) return x;
    }
  }
  return image.width;
}

struct UnitRRow {
  const char* name;
  Setup setup;
  uint8_t ucMask;  // the set-up's image mask
  uint16_t usCopies;
  uint32_t ulPictures;    // colour pictures sent, in slot order
  uint32_t ulSpPictures;  // one-bit pictures sent after them
  uint8_t ucUnits;        // the set-up's unit request (finish options)
  std::vector<std::string> lines;  // the print lines, in order
  std::vector<UnitPlane> planes;   // the planes, in order
  size_t pieces;                   // lead strip and sheets
  size_t printedA;                 // pieces with a printed face A
  size_t printedB;
  uint32_t ulPrintsL;  // the units' ribbon print counters
  uint32_t ulPrintsR;
  bool bBlankB;  // face B is the blank fill-in: overcoat only
  // The runs of the colour sequence, its mark-sensor variant, the single
  // pass, and the repositionings before a third print alike on one unit.
  std::array<uint32_t, 4> runs;
};

void PrintTo(const UnitRRow& row, std::ostream* os) { *os << row.name; }

constexpr uint16_t kLines = 1208;  // print size 7
constexpr uint32_t kBarWidth = PRINT_WIDTH / 8;  // the colour bars' first, white, bar
constexpr uint16_t kPlaneSp = 4;
constexpr uint32_t kOnR = 0x80;  // in the printer state while unit R prints
constexpr uint32_t kMainChannel = 0, kSubChannel = 1;  // the paper steppers' pulse channels
constexpr uint8_t kEighthSteps = 0x70, kQuarterSteps = 0x30;  // driver step modes
constexpr sim::Nanos kPeriodTick = 40;  // a ramp entry's unit, 25 MHz counts

// A one-bit picture of vertical bars: a clear bit prints.
hostjobs::Bytes OneBitBars(const protocol::PrintRequest& request) {
  hostjobs::Bytes bytes(protocol::PrintDataSize(request), 0xFF);
  for (size_t i = 0; i < bytes.size(); i += 4) bytes[i] = 0x00;
  return bytes;
}

class PrintJobsOnUnitR : public testsupport::RealPathsPrintTest, public ::testing::WithParamInterface<UnitRRow> {
 protected:
  using Sequence = int32_t (*)(uint32_t, uint32_t);
  static inline std::array<uint32_t, 4> s_runs{};
  static inline std::array<Sequence, 3> s_sequences{};
  static inline int32_t (*s_pfnReposition)(uint32_t) = nullptr;
  // Counts the runs of the print sequences through to the real ones. Run
  // in the application.
  static void CountRuns() {
    s_runs = {};
    s_sequences = {g_PrintJobCalls.pfnColorPrint, g_PrintJobCalls.pfnColorPrintMarkSen,
                   g_PrintJobCalls.pfnSinglePassPrint};
    s_pfnReposition = g_PrintJobCalls.pfnRepositionForRepeat;
    g_PrintJobCalls.pfnColorPrint = [](uint32_t ulUnit, uint32_t ulMask) { return Run(0, ulUnit, ulMask); };
    g_PrintJobCalls.pfnColorPrintMarkSen = [](uint32_t ulUnit, uint32_t ulMask) { return Run(1, ulUnit, ulMask); };
    g_PrintJobCalls.pfnSinglePassPrint = [](uint32_t ulUnit, uint32_t ulMask) { return Run(2, ulUnit, ulMask); };
    g_PrintJobCalls.pfnRepositionForRepeat = [](uint32_t ulMask) {
      ++s_runs[3];
      return s_pfnReposition(ulMask);
    };
  }
  static int32_t Run(size_t sequence, uint32_t ulUnit, uint32_t ulMask) {
    ++s_runs[sequence];
    return s_sequences[sequence](ulUnit, ulMask);
  }
};

TEST_P(PrintJobsOnUnitR, TheSheetPrintsEachSideOnItsUnit) {
  const UnitRRow& row = GetParam();
  const std::string folder = testsupport::MakeTempDir("sheets");
  ASSERT_NO_FATAL_FAILURE(BootOnRealPaths(folder));
  const uint32_t ulCutsBefore = GetStatusItem(SI_COUNTER_CUT);
  const uint32_t ulLBefore = GetStatusItem(SI_COUNTER_MEDIA_PRN_L);
  const uint32_t ulRBefore = GetStatusItem(SI_COUNTER_MEDIA_PRN_R);

  if (row.setup == Setup::SpRibbonInR) InApp([] { g_ParamRibbonStatus.SetValueNoSave(1); });
  if (row.setup == Setup::SkewedPaper) m_machine->GetBoard().FindDevice<sim::CisWindow>()->SetSkew(kSkew);
  if (row.setup == Setup::MarkTapeInR) {
    m_machine->GetBoard().FindDevice<sim::RibbonMechanism>()->LoadRoll(sim::PrintUnit::R,
                                                                        sim::RibbonLoad{sim::RibbonType::Mark8x10});
    InApp([] { g_ucRibbonControlType = 0; });
  }
  InApp(CountRuns);
  const size_t consoleBefore = m_machine->Console().size();

  protocol::SetupPrintJobRequest setup = hostjobs::JobSetup(row.ucMask);
  setup.copies = row.usCopies;
  setup.finishOptions = row.ucUnits;
  const std::vector<TestImage> pictures(row.ulPictures, testsupport::ColourBars(PRINT_WIDTH, kLines));
  const uint8_t ucId = hostjobs::SendPictureJob(*m_machine, setup, pictures);
  ASSERT_NE(ucId, 0);
  for (uint32_t i = 0; i < row.ulSpPictures; ++i) {
    const protocol::PrintRequest oneBit = hostjobs::Image(PRINT_WIDTH, kLines, protocol::IMAGE_TYPE_ONE_BIT);
    ASSERT_EQ(hostjobs::SendImageData(*m_machine, oneBit, OneBitBars(oneBit)), 0);
  }

  // The SP pass's print move as the board sees it: the step modes of the
  // paper drivers at each pulse, and the times of the sub stepper's pulses.
  sim::FpgaMainBlock& fpga = *m_machine->GetBoard().FindDevice<sim::FpgaMainBlock>();
  sim::StepperDrivers& drivers = *m_machine->GetBoard().FindDevice<sim::StepperDrivers>();
  const auto inSpMove = [] {
    return g_ulSpeedModOn != 0 && GetStatusItem(SI_PRINTER_STATE) == (kOnR | protocol::PRINTER_STATE_PRINT_6E);
  };
  std::set<uint8_t> spMainModes, spSubModes;
  std::vector<sim::Nanos> spSubPulses;
  std::vector<uint16_t> spRamp;  // the SP plane's sub-stepper ramp as the move starts
  fpga.AddPulseObserver(kMainChannel, [&] {
    if (inSpMove()) spMainModes.insert(drivers.Control(sim::Stepper::Main) & sim::StepperDrivers::kStepModeMask);
  });
  fpga.AddPulseObserver(kSubChannel, [&] {
    if (!inSpMove()) return;
    spSubModes.insert(drivers.Control(sim::Stepper::Sub) & sim::StepperDrivers::kStepModeMask);
    spSubPulses.push_back(fpga.LastPulseTime(kSubChannel));
    if (!spRamp.empty()) return;
    uint16_t* pusTable = nullptr;
    uint32_t ulCount = 0;
    g_Ramp37.GetTable(&pusTable);
    g_Ramp37.GetCount(&ulCount);
    if (pusTable != nullptr) spRamp.assign(pusTable, pusTable + ulCount + 1);
  });

  uint32_t ulLinesInSinglePass = 0;
  m_machine->PrintRecord().AddLineObserver([&](const sim::PrintRecorder::Plane&, const sim::PrintRecorder::Line& line) {
    ulLinesInSinglePass += line.Printed() && g_ulSinglePass != 0 ? 1 : 0;
  });
  testsupport::PrintWatch watch;
  testsupport::PrintLines lines(Lcd());
  // Every printer state the host reads, unit R's with 0x80 added, and
  // those g_ulSinglePass was set in.
  std::vector<uint32_t> states;
  std::set<uint32_t> singlePassStates;
  const sim::RunResult run = testsupport::RunUntilEjected(*m_machine, watch, row.pieces, Ms(600000), [&] {
    lines.Sample();
    const uint32_t ulState = GetStatusItem(SI_PRINTER_STATE);
    if (states.empty() || states.back() != ulState) states.push_back(ulState);
    if (g_ulSinglePass != 0) singlePassStates.insert(ulState);
    return false;
  });
  ASSERT_EQ(run, sim::RunResult::ConditionMet) << sim::ToString(run) << "; states " << watch.Seen() << "; the LCD shows \""
                                               << Lcd().Visible() << "\"";
  EXPECT_EQ(lines.lines, row.lines);
  EXPECT_EQ(m_planes, row.planes);
  EXPECT_EQ(IdStatus(ucId).copiesPrinted, row.usCopies);
  EXPECT_EQ(s_runs, row.runs) << "colour, mark-sensor colour, single pass, repositionings";
  // The SP pass on unit R: its own printing states; the single-pass flag
  // only in them, and down again before its lines print.
  const bool bSp = row.ulSpPictures != 0;
  for (const uint32_t ulState : {kOnR | protocol::PRINTER_STATE_PRINT_6D, kOnR | protocol::PRINTER_STATE_PRINT_6E}) {
    EXPECT_EQ(std::count(states.begin(), states.end(), ulState), bSp ? 1 : 0) << "state " << ulState;
  }
  const std::set<uint32_t> spStates{kOnR | protocol::PRINTER_STATE_PRINT_6D, kOnR | protocol::PRINTER_STATE_PRINT_6E};
  EXPECT_EQ(singlePassStates, bSp ? spStates : std::set<uint32_t>{});
  EXPECT_EQ(ulLinesInSinglePass, 0u);
  EXPECT_EQ(g_ulSinglePass, 0u);
  // Its print move: the main stepper in excitation 4 (eighth steps), the
  // sub stepper in quarter steps along the SP plane's ramp, pulse after
  // pulse up to its top rate.
  EXPECT_EQ(spMainModes, bSp ? std::set<uint8_t>{kEighthSteps} : std::set<uint8_t>{});
  EXPECT_EQ(spSubModes, bSp ? std::set<uint8_t>{kQuarterSteps} : std::set<uint8_t>{});
  if (bSp) {
    ASSERT_FALSE(spRamp.empty());
    const uint32_t ulCount = static_cast<uint32_t>(spRamp.size() - 1);
    ASSERT_GT(spSubPulses.size(), ulCount + 1) << "the ramp played to its top";
    for (uint32_t i = 1; i <= ulCount + 1; ++i) {
      ASSERT_EQ((spSubPulses[i] - spSubPulses[i - 1]) / kPeriodTick, spRamp[std::min(i, ulCount)])
          << "sub-stepper interval " << i;
    }
  }

  const sim::CutSheets& cut = Sheets();
  ASSERT_EQ(cut.Ejected().size(), row.pieces);
  // The skewed paper: the second reading comes back before the first
  // (a negative distance between them) and the head edge lies beyond it,
  // where the drift carries the edge. Its distance from where the side
  // check expects the edge goes to the DSP as the side offset, with the
  // head edge as the track offset, and moves the picture across the sheet:
  // the first bar (white) is that much wider on each sheet.
  if (row.setup == Setup::SkewedPaper) {
    const std::vector<EdgeReadings> readings = EdgeReadingsIn(m_machine->Console().substr(consoleBefore));
    ASSERT_EQ(readings.size(), row.usCopies);
    for (size_t copy = 0; copy < readings.size(); ++copy) {
      const EdgeReadings& r = readings[copy];
      SCOPED_TRACE(copy);
      EXPECT_LT(r.distance, 0);
      EXPECT_NE(r.edge1, r.edge2) << "the drift seen";
      EXPECT_GT((r.headEdge - r.edge2) * (r.edge2 - r.edge1), 0) << r.edge1 << " " << r.edge2 << " " << r.headEdge;
      EXPECT_EQ(r.trackOffset, r.headEdge);
      EXPECT_NE(r.sideCheck, 0) << "the edge at the head moved";
      EXPECT_EQ(r.sideOffset, r.sideCheck);
      const sim::SheetImage& sheet = cut.Ejected()[2 * copy + 1].faces[0].colour;
      EXPECT_EQ(static_cast<int>(FirstInkedColumn(sheet)), static_cast<int>(kBarWidth) + r.sideCheck)
          << "the picture across sheet " << copy + 1;
    }
  }
  const std::array<size_t, sim::CutSheets::kFaces> printed = PrintedFaces(folder);
  EXPECT_EQ(printed[0], row.printedA);
  EXPECT_EQ(printed[1], row.printedB);
  if (row.bBlankB) {
    const sim::CutSheets::Face& fillIn = cut.Ejected().back().faces[1];
    EXPECT_TRUE(fillIn.bOvercoat) << "the fill-in side's overcoat";
    size_t ulInked = 0;
    for (const uint8_t ucByte : fillIn.colour.pixels) ulInked += ucByte != 255 ? 1 : 0;
    EXPECT_EQ(ulInked, 0u) << "the fill-in side prints no colour";
  }
  EXPECT_EQ(GetStatusItem(SI_COUNTER_CUT) - ulCutsBefore, row.pieces);
  EXPECT_EQ(GetStatusItem(SI_COUNTER_MEDIA_PRN_L) - ulLBefore, row.ulPrintsL);
  EXPECT_EQ(GetStatusItem(SI_COUNTER_MEDIA_PRN_R) - ulRBefore, row.ulPrintsR);

  EXPECT_TRUE(hostjobs::RunUntilPrinterState(*m_machine, protocol::PRINTER_STATE_READY, Ms(60000)));
  EXPECT_EQ(RollBackFlag(), 0);
  EXPECT_EQ(BuffersInUse(), 0u);
}

constexpr uint8_t kTwoSided = SLOT_COLOR_A | SLOT_COLOR_B;
constexpr uint8_t kNoRequest = 0;
constexpr uint8_t kOneSidedA = SLOT_COLOR_A | IMAGE_MASK_ONE_SIDED;

INSTANTIATE_TEST_SUITE_P(
    Jobs, PrintJobsOnUnitR,
    ::testing::Values(
        // Side A on unit L, the path changed, side B on unit R: both faces
        // of one sheet.
        UnitRRow{"TwoSided", Setup::None, kTwoSided, 1, 2, 0, kNoRequest, {kAL, kChange, kBR},
                 Then(ColourSide(0), ColourSide(1)), 2, 2, 2, 1, 1, false, {2, 0, 0, 0}},
        // Copy 2 prints side B first, on unit R where copy 1 ended, then
        // side A back on unit L.
        UnitRRow{"TwoSidedTwoCopies", Setup::None, kTwoSided, 2, 2, 0, kNoRequest, {kAL, kChange, kBR, kChange, kAL},
                 Then(Then(ColourSide(0), ColourSide(1)), Then(ColourSide(1), ColourSide(0))), 4, 4, 4, 2, 2, false,
                 {4, 0, 0, 0}},
        // Side A only: side B is the blank fill-in, its matte overcoat
        // alone on unit R.
        UnitRRow{"FillIn", Setup::None, SLOT_COLOR_A, 1, 1, 0, kNoRequest, {kAL, kChange, kBR},
                 Then(ColourSide(0), ColourSide(1)), 2, 2, 2, 1, 1, true, {2, 0, 0, 0}},
        // Colour on side A on unit L, then the carousel turned and the SP
        // picture on side A on unit R, which holds the SP ribbon.
        UnitRRow{"Sp", Setup::SpRibbonInR, SLOT_COLOR_A | SLOT_SP_A | IMAGE_MASK_ONE_SIDED, 1, 1, 1, kNoRequest, {kAL, kChange, kAR},
                 Then(ColourSide(0), {{1, kPlaneSp}}), 2, 2, 0, 1, 1, false, {1, 0, 1, 0}},
        // Three copies of a one-sided picture on unit R, the unit a job
        // without a request takes, on paper that runs skewed.
        UnitRRow{"SkewedThreeCopies", Setup::SkewedPaper, kOneSidedA, 3, 1, 0, kNoRequest, {kChange, kAR},
                 Then(Then(ColourSide(1), ColourSide(1)), ColourSide(1)), 6, 6, 0, 0, 3, false, {3, 0, 0, 1}},
        // Ribbon control type 0: the mark-sensor variant of the colour
        // sequence finds the panels of a mark-type tape in unit R.
        UnitRRow{"MarkTape", Setup::MarkTapeInR, kOneSidedA, 1, 1, 0, kNoRequest, {kChange, kAR},
                 ColourSide(1), 2, 2, 0, 0, 1, false, {0, 1, 0, 0}}),
    [](const ::testing::TestParamInfo<UnitRRow>& row) { return std::string(row.param.name); });

}  // namespace
