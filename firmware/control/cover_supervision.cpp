// The cover stages of the idle supervision: each cover raises its error
// when it reads open and clears it once it has read closed on every pass
// for more than 1000 ms after its last open reading.
#include <initializer_list>

#include "firmware/control/error_manager.h"
#include "firmware/control/event_states.h"
#include "firmware/control/idle_supervisor.h"
#include "firmware/mechanism/abort_check_inputs.h"
#include "firmware/control/power_save.h"
#include "firmware/devices/sensors.h"
#include "firmware/devices/settings.h"
#include "firmware/platform/time_base.h"
#include "firmware/sequences/event_actions.h"

namespace {

// A raised cover error clears only once the time since its last open reading, measured with
// ElapsedMs16, is above this; a reading of exactly 1000 ms keeps the error.
constexpr uint32_t kCoverClosedMs = 1000;
// The roll-back flag value at which an open cover also clears the incorrect-paper error, and the
// next closed reading raises ready-loading.
constexpr int32_t kRollBackRolled = 2;

void FrontCoverRaised() { g_PowerSave.SetCoverRequest(1); }
// Closing the front cover drops the power-save cover request and posts EV_INIT_MECHA to the
// current state.
void FrontCoverCleared() {
  g_PowerSave.SetCoverRequest(0);
  g_pCurEventMng->SetEvent(EV_INIT_MECHA);
}

// An upper cover opening clears that unit's ribbon-empty and incorrect-ribbon errors and the
// ribbon-mismatch error, which both units share.
void UpperCoverRaised(uint32_t ulRibbonEmpty, uint32_t ulIncorrectRibbon) {
  for (uint32_t ulIndex : {ulRibbonEmpty, ulIncorrectRibbon, static_cast<uint32_t>(erridx::kRibbonMismatch)}) {
    g_ErrorMng.ClearError(ulIndex);
  }
}
void UpperCoverLRaised() { UpperCoverRaised(erridx::kRibbonEmptyL, erridx::kIncorrectRibL); }
void UpperCoverRRaised() { UpperCoverRaised(erridx::kRibbonEmptyR, erridx::kIncorrectRibR); }
// A closed upper cover asks for a ribbon recheck of its own unit: bit 1 for L, bit 2 for R.
void UpperCoverLCleared() { RequestRibbonRecheck(1); }
void UpperCoverRCleared() { RequestRibbonRecheck(2); }

}  // namespace

// The cover table and the steps every cover goes through.
struct CoverSupervision {
  // One row per cover. ulOpenReading is the sensor level that means open: 0 for the front cover
  // and the guide, 1 for the rest.
  struct Cover {
    CDigitalSensor* pSensor;
    uint32_t ulOpenReading;
    uint32_t ulErrorIndex;
    // A pointer to member, so the one Check serves every cover while each keeps its own last-open
    // stamp in the supervisor.
    uint32_t CIdleSupervisor::*pTime;
    bool bSkipInPowerSave;
    void (*pfnRaised)();
    void (*pfnCleared)();
  };

  static constexpr Cover kFront = {&g_SensorFrontCover, 0, 0x0607, &CIdleSupervisor::m_ulFrontCoverTime, false,
                                   FrontCoverRaised, FrontCoverCleared};
  static constexpr Cover kSideL = {&g_SensorSideCoverL, 1, 0x0601, &CIdleSupervisor::m_ulSideCoverLTime, true,
                                   nullptr, nullptr};
  static constexpr Cover kSideR = {&g_SensorSideCoverR, 1, 0x0602, &CIdleSupervisor::m_ulSideCoverRTime, true,
                                   nullptr, nullptr};
  static constexpr Cover kUpperL = {&g_SensorUpperCoverL, 1, 0x0603, &CIdleSupervisor::m_ulUpperCoverLTime,
                                    false, UpperCoverLRaised, UpperCoverLCleared};
  static constexpr Cover kUpperR = {&g_SensorUpperCoverR, 1, 0x0604, &CIdleSupervisor::m_ulUpperCoverRTime,
                                    false, UpperCoverRRaised, UpperCoverRCleared};
  static constexpr Cover kPaper = {&g_SensorPaperCover, 1, 0x0605, &CIdleSupervisor::m_ulPaperCoverTime, true,
                                   nullptr, nullptr};
  static constexpr Cover kGuide = {&g_SensorPaperGuide, 0, 0x0606, &CIdleSupervisor::m_ulPaperGuideTime, true,
                                   nullptr, nullptr};

  // Only flagged covers are skipped, and only while g_ulPowerSaveActive is exactly 1.
  static bool Skipped(const Cover& c) { return c.bSkipInPowerSave && g_ulPowerSaveActive == 1; }

  // A read that fails is no fresh reading: the cover's state stays as it
  // was (its sensor has raised its own error).
  static void Check(CIdleSupervisor& self, const Cover& c) {
    // A reference into the supervisor, so the stamp written here lasts from pass to pass.
    uint32_t& ulTime = self.*c.pTime;
    uint32_t ulLevel = 0;
    const uint32_t ulNow = g_MsTimer.NowMs();
    // While the error is raised, every open reading moves the stamp forward. Example: stamped at
    // 5000, closed readings at 5600 and 6000 keep the error, and one at 6001 clears it.
    if (IsErrorRaised(c.ulErrorIndex)) {
      if (c.pSensor->ReadStable(&ulLevel) != 0) return;
      if (ulLevel == c.ulOpenReading) {
        ulTime = ulNow;
      } else if (g_MsTimer.ElapsedMs16(ulTime, ulNow) > kCoverClosedMs) {
        g_ErrorMng.ClearError(c.ulErrorIndex);
        // This is one field shared by all covers, so clearing any cover zeroes it.
        self.m_ulCoverOpened = 0;
        if (c.pfnCleared != nullptr) c.pfnCleared();
      }
      return;
    }
    // With no error raised, a failed read or a closed reading changes nothing.
    if (c.pSensor->ReadStable(&ulLevel) != 0 || ulLevel != c.ulOpenReading) return;
    g_ErrorMng.SetError(c.ulErrorIndex);
    // Stamped at once: the cover clears only 1000 ms after this reading.
    ulTime = ulNow;
    if (c.pfnRaised != nullptr) c.pfnRaised();
  }

  // The front and paper covers while the roll is being exchanged.
  static void RollBack(CIdleSupervisor& self, const Cover& c) {
    // RollBack runs on every pass whatever the error state. An open reading clears paper-empty
    // each time, and the open is remembered only when the flag is 2.
    uint32_t ulLevel = 0;
    if (c.pSensor->ReadStable(&ulLevel) != 0) return;
    const bool bRolledBack = SettingValue(g_ParamRollBackFlag) == kRollBackRolled;
    if (ulLevel == c.ulOpenReading) {
      g_ErrorMng.ClearError(erridx::kPaperEmpty);
      if (bRolledBack) {
        g_ErrorMng.ClearError(erridx::kIncorrectPaper);
        self.m_ulRollbackCoverOpened = 1;
      }
    } else if (self.m_ulRollbackCoverOpened != 0) {
      self.m_ulRollbackCoverOpened = 0;
      if (bRolledBack) {
        g_ErrorMng.SetError(erridx::kReadyLoading);
        g_ErrorMng.ClearError(erridx::kLoadPaper);
      }
    }
  }
};

int32_t CIdleSupervisor::CheckFrontCover() {
  CoverSupervision::Check(*this, CoverSupervision::kFront);
  CoverSupervision::RollBack(*this, CoverSupervision::kFront);
  return 0;
}

int32_t CIdleSupervisor::CheckSideCovers() {
  for (const CoverSupervision::Cover* pCover : {&CoverSupervision::kSideL, &CoverSupervision::kSideR}) {
    if (!CoverSupervision::Skipped(*pCover)) CoverSupervision::Check(*this, *pCover);
  }
  return 0;
}

int32_t CIdleSupervisor::CheckUpperCovers() {
  CoverSupervision::Check(*this, CoverSupervision::kUpperL);
  CoverSupervision::Check(*this, CoverSupervision::kUpperR);
  return 0;
}

int32_t CIdleSupervisor::CheckPaperCover() {
  // In power save the paper cover skips RollBack too, unlike the front cover.
  if (CoverSupervision::Skipped(CoverSupervision::kPaper)) return 0;
  CoverSupervision::Check(*this, CoverSupervision::kPaper);
  CoverSupervision::RollBack(*this, CoverSupervision::kPaper);
  return 0;
}

int32_t CIdleSupervisor::CheckPaperGuide() {
  if (!CoverSupervision::Skipped(CoverSupervision::kGuide)) CoverSupervision::Check(*this, CoverSupervision::kGuide);
  return 0;
}

void RequestRibbonRecheck(uint32_t ulUnitBit) {
  // The unit bit is ORed into the mask, so a recheck of both units can be pending at once.
  g_ulRibbonCheckPending |= ulUnitBit;
  for (uint32_t ulEvent : {EV_INIT_RIBBON, EV_LOAD_PAPER, EV_RELOAD_PAPER1}) g_pCurEventMng->SetEvent(ulEvent);
}

// The abort check's view of the covers.
int32_t ReadCoverSensor(CoverSensor eSensor, uint32_t* pulReading) {
  // The array is indexed by the CoverSensor value, so its order must follow that enumeration's.
  static constexpr CDigitalSensor* kSensors[] = {&g_SensorFrontCover, &g_SensorSideCoverL, &g_SensorSideCoverR,
                                                 &g_SensorPaperCover, &g_SensorPaperGuide, &g_SensorUpperCoverL,
                                                 &g_SensorUpperCoverR};
  // A value past the table's end returns -1 without reading any sensor.
  if (eSensor >= sizeof kSensors / sizeof kSensors[0]) return -1;
  return kSensors[eSensor]->ReadStable(pulReading);
}
