/*
 * Implements the panel donor double as one file-static instance, which PanelDonor resets and hands
 * out. StartPhase calls the hook and counts starts. At the second start the panel goes missing
 * until PanelDonorFindPanel restores it. MeasurePanelColor counts only the polls made while
 * exactly two starts have happened.
 */
#include "firmware/sequences/panel_donor_double.h"

#include "firmware/mechanism/donor_mng.h"

namespace {

constexpr uint32_t kRunStart = 2;

class PanelDonorDouble final : public CDonorMng {
 public:
  void Reset(void (*pfnPhaseStarted)()) {
    m_pfnPhaseStarted = pfnPhaseStarted;
    m_ulStarts = m_ulRunPolls = 0;
    m_bPanel = true;
  }
  int32_t StartPhase(uint32_t, uint32_t) override {
    m_pfnPhaseStarted();
    // A third start leaves m_bPanel as it was, and from then on no poll is counted.
    if (++m_ulStarts == kRunStart) m_bPanel = false;
    return 0;
  }
  int32_t MeasurePanelColor(uint32_t, uint32_t* pulFound) override {
    if (m_ulStarts == kRunStart) ++m_ulRunPolls;
    *pulFound = m_bPanel ? 1u : 0u;
    return 0;
  }
  void FindPanel() { m_bPanel = true; }
  uint32_t RunPolls() const { return m_ulRunPolls; }

 private:
  void (*m_pfnPhaseStarted)() = nullptr;
  uint32_t m_ulStarts = 0;
  uint32_t m_ulRunPolls = 0;
  bool m_bPanel = true;
};

PanelDonorDouble s_donor;

}  // namespace

CDonorMng* PanelDonor(void (*pfnPhaseStarted)()) {
  s_donor.Reset(pfnPhaseStarted);
  return &s_donor;
}

void PanelDonorFindPanel() { s_donor.FindPanel(); }

uint32_t PanelDonorRunPolls() { return s_donor.RunPolls(); }
