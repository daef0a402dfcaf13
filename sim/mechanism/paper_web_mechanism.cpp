/*
 * Connects the PaperWeb model to the rest of the simulated board: shaft travel, DC axis moves,
 * photo and analog sensor reads, the FPGA's pulse counter and the mechanism trace. The constructor
 * registers callbacks with the stepper drivers, the DC mechanism, the inputs and, if the board has
 * one, the CIS window. Each callback forwards to m_web, then passes any new RollEnc counts to the
 * FPGA and marks motion. Motion arms one settle event on the board clock, which writes a trace
 * snapshot once the web has stood still. InstallPaperWeb builds the device only when the FPGA, DC
 * mechanism, inputs and stepper drivers are all on the board.
 */
#include "sim/mechanism/paper_web_mechanism.h"

#include <cmath>

#include "sim/board_devices.h"
#include "sim/fpga/cis_window.h"
#include "sim/fpga/fpga_main_block.h"
#include "sim/mechanism/dc_mechanism.h"
#include "sim/mechanism/input_faults.h"
#include "sim/mechanism/mechanism_inputs.h"
#include "sim/mechanism/ribbon_mechanism.h"
#include "sim/mechanism/roll_edge_sensor.h"
#include "sim/mechanism/stepper_drivers.h"

namespace sim {

namespace {

// Indexed by Index(WebFault), so the order must follow the enum; the static_assert below checks
// only the count.
constexpr const char* kFaultNames[] = {"PaperJammed", "RollEncJammed", "RollStalled", "RollEdgeUnseen",
                                       "PaperSlipping"};
static_assert(sizeof kFaultNames / sizeof kFaultNames[0] == Index(WebFault::Count));

// Rounds to the nearest thousandth as an integer, halves away from zero: 1.2345 gives
// llround(1234.5) = 1235.
int32_t Thousandths(double value) { return static_cast<int32_t>(std::llround(value * 1000.0)); }

}  // namespace

PaperWebMechanism::PaperWebMechanism(Board& board, FpgaMainBlock& fpga, DcMechanism& dc, MechanismInputs& inputs,
                                     RibbonMechanism* pRibbons, StepperDrivers& drivers, double rollDiameterMm,
                                     bool bRoll)
    : m_board(board), m_fpga(fpga), m_dc(dc), m_pRibbons(pRibbons), m_web(rollDiameterMm, dc.Variant(), bRoll) {
  // Starts from the runs already recorded, so a run made before this device existed never cuts.
  m_crossings = dc.Crossings().size();
  drivers.AddShaftObserver(Stepper::Main, [this](int64_t eighths) { OnMain(eighths); });
  drivers.AddShaftObserver(Stepper::Sub, [this](int64_t eighths) { OnSub(eighths); });
  dc.AddAxisObserver([this](Axis axis, int32_t position) { OnAxis(static_cast<uint32_t>(axis), position); });
  inputs.SetPhotoSource([this](PhotoSensor sensor) { return m_web.PaperAt(sensor); });
  // Refreshes the load drive before each read, so the level follows the DC positions at the moment
  // of the read.
  inputs.AddAnalogSource({RollEdgeSensor::kChannel}, [this](uint32_t, uint16_t* pLevel) {
    RefreshLoadDrive();
    *pLevel = RollEdgeSensor::Level(m_web);
    return true;
  });
  if (CisWindow* pCis = board.FindDevice<CisWindow>()) {
    pCis->SetSceneSource([this] { return CisWindow::View{m_web.Covers(PaperWeb::kCisLine), m_web.Front()}; });
    pCis->SetTraceSink([this](std::string_view name, int32_t value) { m_dc.Note(MechanismEventKind::PaperWeb, name, value); });
  }
}

PaperWebMechanism::~PaperWebMechanism() {
  // The pending settle callback captures this, so it must not fire after destruction.
  if (m_settle != 0) m_board.Clock().Cancel(m_settle);
}

void PaperWebMechanism::OnMain(int64_t eighths) {
  // MainTravel returns the lines the web actually moved (0 when jammed). Counts are still given,
  // because the pull can turn the roll.
  const double lines = m_web.MainTravel(eighths);
  GiveCounts();
  if (lines != 0.0) {
    if (m_pRibbons != nullptr) {
      const PrintUnit unit = m_web.Path() == WebPath::L ? PrintUnit::L : PrintUnit::R;
      // The ribbon hears the same travel in eighths, rounded, for the unit whose path the web is
      // on.
      m_pRibbons->WebTravel(unit, static_cast<int64_t>(std::llround(lines * PaperWeb::kEighthsPerLine)));
    }
    Moved();
  }
}

void PaperWebMechanism::RefreshLoadDrive() {
  const auto travel = [this](Axis axis) {
    return static_cast<double>(m_dc.Position(axis)) / static_cast<double>(m_dc.Geometry(axis).length);
  };
  // The feed is engaged only with the clutch bit set and the pinch at least kLoadBarDownFrom of
  // its travel. travel() is position over length, so position 300 of length 400 gives 0.75.
  const bool bFeed = (m_dc.LoadsOn() & kLoadClutchMask) != 0 && travel(Axis::LoadPinch) >= PaperWeb::kLoadBarDownFrom;
  m_web.SetLoadDrive(travel(Axis::LoadBar), bFeed);
}

void PaperWebMechanism::OnSub(int64_t eighths) {
  // The roll's feed must see the current bar and clutch before the sub travel is applied.
  RefreshLoadDrive();
  m_web.SubTravel(eighths);
  GiveCounts();
  Moved();
}

// The selector's flap leads to unit R's path (position 4) on the half of
// its travel at 0, to unit L's (position 3) on the half at the far end; it
// flips as the axis passes the middle, well before either end's switch.
WebPath PaperWebMechanism::SelectedPath(int32_t position) const {
  // With a length of 1000, position 499 gives 998 < 1000, so R; position 500 gives 1000, so L.
  return position * 2 < m_dc.Geometry(Axis::PathSel).length ? WebPath::R : WebPath::L;
}

void PaperWebMechanism::OnAxis(uint32_t axis, int32_t position) {
  if (axis == static_cast<uint32_t>(Axis::PathSel)) {
    m_web.SelectPath(SelectedPath(position));
    return;
  }
  if (axis != static_cast<uint32_t>(Axis::Cutter)) return;
  // The blade cuts the web once in a run of the carriage, as it passes the
  // middle of its travel: a run that stays on one side (a start against
  // its end stop, or one stopped short) leaves the web whole.
  const std::vector<CutterCrossing>& runs = m_dc.Crossings();
  // m_crossings changes only when a run crosses the middle, so a run still on its start side is
  // checked again on each later move until it crosses.
  if (runs.size() == m_crossings) return;
  const int32_t middle = m_dc.Geometry(Axis::Cutter).length / 2;
  // With middle 500 and from 20, position 480 is on the same side and returns; position 510 has
  // crossed.
  if ((runs.back().from < middle) == (position < middle)) return;
  // Recorded before Cut, so a run cuts at most once, even when Cut refuses because the front is
  // short of the blade.
  m_crossings = runs.size();
  if (m_web.Cut(m_board.Clock().Now())) {
    m_dc.Note(MechanismEventKind::PaperWeb, "PaperSheet", Thousandths(m_web.Sheets().back().lines));
    Snapshot();
    for (const CutObserver& observer : m_cutObservers) observer(m_web.Sheets().back());
  }
}

void PaperWebMechanism::GiveCounts() {
  const uint64_t counts = m_web.RollEncCounts();
  if (counts == m_given) return;
  // Sends only the counts gained since the last call, then remembers the total.
  m_fpga.CountPulses(kRollEncChannel, static_cast<uint32_t>(counts - m_given));
  m_given = counts;
}

void PaperWebMechanism::Moved() {
  m_bMovedSinceSnapshot = true;
  // At most one settle event is pending; later moves only set the flag.
  if (m_settle == 0) ScheduleSettle();
}

// Snapshots once the web has stood for a whole settle time.
void PaperWebMechanism::ScheduleSettle() {
  // A move during the wait sets the flag and costs another kSettle. The snapshot therefore lands
  // between 20 and 40 ms after the last move.
  m_settle = m_board.Clock().ScheduleIn(kSettle, [this] {
    m_settle = 0;
    if (m_bMovedSinceSnapshot) {
      m_bMovedSinceSnapshot = false;
      ScheduleSettle();
    } else {
      Snapshot();
    }
  });
}

void PaperWebMechanism::Place(bool bRoll, const PaperWeb::Placement& placement) {
  m_web.Place(bRoll, placement);
  // The selector stands where the board placed its axis.
  m_web.SelectPath(SelectedPath(m_dc.Position(Axis::PathSel)));
  Snapshot();
}

void PaperWebMechanism::Snapshot() {
  m_dc.Note(MechanismEventKind::PaperWeb, "PaperFront", Thousandths(m_web.Front()));
  // Tail reads 0 while the web is still attached to the roll.
  m_dc.Note(MechanismEventKind::PaperWeb, "PaperTail", m_web.Attached() ? 0 : Thousandths(m_web.Tail()));
  m_dc.Note(MechanismEventKind::PaperWeb, "PaperPath", m_web.Path() == WebPath::L ? 0 : 1);
  m_dc.Note(MechanismEventKind::PaperWeb, "PaperSlack", Thousandths(m_web.SlackMm()));
  m_dc.Note(MechanismEventKind::PaperWeb, "PaperRollDia", Thousandths(m_web.DiameterMm()));
  m_dc.Note(MechanismEventKind::PaperWeb, "PaperRollAngle", Thousandths(m_web.AngleDeg()));
  m_dc.Note(MechanismEventKind::PaperWeb, "PaperWeb", m_web.HasWeb() ? 1 : 0);
  double edgeDeg = 0.0;
  // -1 when the roll has no front of its own.
  m_dc.Note(MechanismEventKind::PaperWeb, "PaperRollFront", m_web.EdgeAngle(&edgeDeg) ? Thousandths(edgeDeg) : -1);
}

void PaperWebMechanism::SetFault(WebFault fault, bool bOn) {
  // Setting a fault to the state it already has leaves no trace.
  if (m_web.Fault(fault) == bOn) return;
  m_web.SetFault(fault, bOn);
  m_dc.Note(MechanismEventKind::RibbonSwitch, kFaultNames[Index(fault)], bOn ? 1 : 0);
}

void PaperWebMechanism::Detach() {
  // Ignored without a web or when it is already detached, so "RollDetached" is noted only once.
  if (!m_web.HasWeb() || !m_web.Attached()) return;
  m_web.Detach();
  Changed("RollDetached");
}

void PaperWebMechanism::TakeRollOut() {
  m_web.TakeRollOut();
  Changed("RollTakenOut");
}

void PaperWebMechanism::InsertRoll(double lengthMm, double edgeDeg) {
  m_web.InsertRoll(lengthMm, edgeDeg);
  Changed("RollInserted");
}

void PaperWebMechanism::TakeSheetOut() {
  m_web.TakeSheetOut();
  Changed("SheetTakenOut");
}

void PaperWebMechanism::WindBack() {
  m_web.WindBack();
  Changed("PaperWoundBack");
}

void PaperWebMechanism::Changed(std::string_view name) {
  m_dc.Note(MechanismEventKind::RibbonSwitch, name, 1);
  Snapshot();
}

void InstallPaperWeb(Board& board, const BoardInputs& inputs) {
  FpgaMainBlock* pFpga = board.FindDevice<FpgaMainBlock>();
  DcMechanism* pDc = board.FindDevice<DcMechanism>();
  MechanismInputs* pInputs = board.FindDevice<MechanismInputs>();
  StepperDrivers* pDrivers = board.FindDevice<StepperDrivers>();
  if (pFpga == nullptr || pDc == nullptr || pInputs == nullptr || pDrivers == nullptr) return;
  // A roll is present only if one is loaded and its start is not None.
  const bool bRoll = inputs.bRollLoaded && inputs.rollStart != RollStart::None;
  // An explicit line count wins; otherwise the length comes from the diameter. The diameter passed
  // on is then derived from that length, so the two agree.
  const double lengthMm = inputs.rollLines != 0 ? inputs.rollLines / PaperWeb::kLinesPerMm
                                                : PaperWeb::LengthOf(inputs.paperRollDiameterMm);
  PaperWebMechanism& web =
      board.AddDevice<PaperWebMechanism>(board, *pFpga, *pDc, *pInputs, board.FindDevice<RibbonMechanism>(), *pDrivers,
                                         PaperWeb::DiameterOf(lengthMm), bRoll);
  // A new roll replaces the threaded one, with its front lying on the roll at the default edge
  // angle.
  if (bRoll && inputs.rollStart == RollStart::New) web.InsertRoll(lengthMm);
  if (InputFaults* pFaults = board.FindDevice<InputFaults>()) pFaults->AttachPaperWeb(&web);
}

}  // namespace sim
