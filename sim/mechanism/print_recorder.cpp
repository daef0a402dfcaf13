/*
 * Records the lines the head drive strobes, grouped into planes by print-mode session. The
 * constructor hooks OnLine and EndPlane into the head drive's sinks. Each line either goes to the
 * plane its session opened or, for a new session, to a newly started plane, and is sent to the
 * line observers; an ending plane goes to the plane observers. Find, Lines and Planes read the
 * stored planes, and Clear empties them.
 */
#include "sim/mechanism/print_recorder.h"

#include <algorithm>

#include "sim/mechanism/head_supply.h"
#include "sim/mechanism/stepper_drivers.h"

namespace sim {

PrintRecorder::PrintRecorder(HeadDriveBlock& heads) {
  heads.SetLineSink([this](const HeadDriveBlock::StrobedLine& line) { OnLine(line); });
  // When the head drive forgets its sources, the current plane ends, so the plane observers hear
  // of it without waiting for a line of another session.
  heads.SetSourcesForgottenSink([this] { EndPlane(); });
}

void PrintRecorder::EndPlane() {
  if (m_pCurrent == nullptr) return;
  const Plane& plane = *m_pCurrent;
  // The current pointer is cleared before the observers run, so a plane is reported once. The
  // reference stays valid because the plane lives in m_planes.
  m_pCurrent = nullptr;
  for (const PlaneObserver& observer : m_planeObservers) observer(plane);
}

const PrintRecorder::Plane* PrintRecorder::Find(uint32_t unit, uint16_t planeCode) const {
  if (unit >= kUnits || planeCode >= kPlaneCodes) return nullptr;
  const Plane& plane = m_planes[unit][planeCode];
  // Session 0 marks a slot that was never filled, because OnLine turns away lines of session 0.
  return plane.session != 0 ? &plane : nullptr;
}

const std::vector<PrintRecorder::Line>& PrintRecorder::Lines(uint32_t unit, uint16_t planeCode) const {
  static const std::vector<Line> kNone;
  const Plane* plane = Find(unit, planeCode);
  return plane != nullptr ? plane->lines : kNone;
}

std::vector<const PrintRecorder::Plane*> PrintRecorder::Planes() const {
  std::vector<std::pair<uint64_t, const Plane*>> found;
  for (uint32_t unit = 0; unit < kUnits; ++unit) {
    for (uint16_t code = 0; code < kPlaneCodes; ++code) {
      if (const Plane* plane = Find(unit, code)) found.emplace_back(m_orderOf[unit][code], plane);
    }
  }
  // Each started plane gets a higher order number, so the sort puts the latest last. The numbers
  // never tie, so the pointer never decides the order.
  std::sort(found.begin(), found.end());
  std::vector<const Plane*> planes;
  for (const auto& entry : found) planes.push_back(entry.second);
  return planes;
}

void PrintRecorder::Clear() {
  m_planes = {};
  m_orderOf = {};
  m_pCurrent = nullptr;
  m_outside = 0;
}

PrintRecorder::Plane& PrintRecorder::PlaneOf(const HeadDriveBlock::StrobedLine& line) {
  if (m_pCurrent != nullptr && m_pCurrent->session == line.source.session) return *m_pCurrent;
  EndPlane();
  // A new session: its unit is the powered head's.
  const bool bPoweredL = line.heads[0].bPowered;
  const bool bPoweredR = line.heads[1].bPowered;
  // With both heads or neither powered, the unit of the plane before is kept.
  if (bPoweredL != bPoweredR) m_lastUnit = bPoweredR ? 1u : 0u;
  Plane& plane = m_planes[m_lastUnit][line.source.planeCode];
  // Replaces the slot's earlier plane of this unit and code, dropping its lines.
  plane = Plane{m_lastUnit, line.source.planeCode, line.source.session, {}};
  m_orderOf[m_lastUnit][line.source.planeCode] = ++m_order;
  m_pCurrent = &plane;
  return plane;
}

void PrintRecorder::OnLine(const HeadDriveBlock::StrobedLine& line) {
  if (line.source.session == 0 || line.source.planeCode >= kPlaneCodes) {
    ++m_outside;
    return;
  }
  Plane& plane = PlaneOf(line);
  Line& entry = plane.lines.emplace_back();
  entry.at = line.at;
  entry.bank = line.bank;
  entry.bStale = line.bStale;
  entry.bOverrun = line.bOverrun;
  entry.strobe = line.strobe;
  entry.shaftEighths = m_pShafts != nullptr ? m_pShafts->ShaftEighths(Stepper::Main) : 0;
  // The flags come from the head of the plane's unit, even when that unit was kept because both
  // heads or neither were powered.
  const HeadDriveBlock::LineHead& head = line.heads[plane.unit];
  entry.bHeadPower = head.bPowered;
  entry.bHeadEnable = head.bEnabled;
  entry.bDriveEnable = line.bDriveEnabled;
  entry.bThvSupply = line.bThvSupply;
  entry.thvStep = m_pSupply != nullptr ? m_pSupply->OutputStep() : 0;
  entry.words.assign(line.words, line.words + HeadDriveBlock::kLineWords);
  for (const LineObserver& observer : m_lineObservers) observer(plane, entry);
}

void InstallPrintRecorder(Board& board) {
  HeadDriveBlock* pHeads = board.FindDevice<HeadDriveBlock>();
  if (pHeads == nullptr) return;
  PrintRecorder& recorder = board.AddDevice<PrintRecorder>(*pHeads);
  recorder.AttachShaft(board.FindDevice<StepperDrivers>());
  recorder.AttachSupply(board.FindDevice<HeadSupply>());
}

}  // namespace sim
