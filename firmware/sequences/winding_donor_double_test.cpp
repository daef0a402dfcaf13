/*
 * Plays back a WindingDonorScript through one file-scope CDonorMng double, which WindingDonor
 * resets to the script and returns. Phase starts append their entries to the script's call list
 * and call its phase hook; mark polls, panel checks and identification answer from the script's
 * counts. Only the script's address is kept, so it must outlive the double's use.
 */
#include "firmware/sequences/winding_donor_double.h"

#include "firmware/mechanism/donor_mng.h"

namespace {

class WindingDonorDouble final : public CDonorMng {
 public:
  void Reset(const WindingDonorScript& script) {
    m_pScript = &script;
    m_ulStarts = m_ulMarkPolls = m_ulPanelChecks = 0;
  }
  int32_t StartPhase(uint32_t ulPhase, uint32_t) override {
    std::string entry = "phase " + std::to_string(ulPhase);
    if (m_ulStarts++ == 0 && ulPhase == 17) {
      uint32_t ulCount = 0;
      ReadSupplyCount(&ulCount);
      // The difference is kept to 16 bits: a target of 5 with a count of 10 records "back 65531".
      entry += " back " + std::to_string((GetSupplyTarget() - ulCount) & 0xFFFFu);
    }
    m_pScript->pCalls->push_back(entry);
    // The phase runs the (quiet) motors and starts the stall watch.
    uint32_t ulDirection = 1;
    GetSearchDirection(ulPhase, &ulDirection);
    const int32_t lResult = SetRibbonPhase(ulPhase, ulDirection);
    m_pScript->pfnPhaseStarted();
    return lResult;
  }
  int32_t FindMarkPattern() override {
    if (m_ulMarkPolls == 0) m_pScript->pfnFirstMarkPoll();
    // With ulMarkPolls 2 the polls answer 1, 1, then 0 from then on.
    return m_ulMarkPolls++ < m_pScript->ulMarkPolls ? 1 : 0;
  }
  int32_t CheckPanelMarks() override {
    const uint32_t ulRun = m_ulPanelChecks++;
    // Checks after the second skip the take-up hook and still answer 0.
    if (ulRun < 2) m_pScript->pfnTakeUp(m_pScript->aulTakeUp[ulRun]);
    return 0;
  }
  int32_t IdentifyRibbonType() override { return m_pScript->lIdentify; }

 private:
  const WindingDonorScript* m_pScript = nullptr;
  uint32_t m_ulStarts = 0;
  uint32_t m_ulMarkPolls = 0;
  uint32_t m_ulPanelChecks = 0;
};

WindingDonorDouble s_donor;

}  // namespace

CDonorMng* WindingDonor(const WindingDonorScript& script) {
  s_donor.Reset(script);
  return &s_donor;
}
