/*
 * Drives the rotation-lock motor through sub-moves from kSubMoves, each following the "Lock Main"
 * sensor toward its levels at a duty taken from settings. StartMove maps a request to its first
 * sub-move, and Step is then polled until plDone reports the end. After a pause, Step chains the
 * follow-up sub-move from kFollowUps. On arrival it brakes, records the position and, after the
 * lock drive, pauses once more before the final locked sub-move. StartMove refuses to start while
 * m_lLatch is non-zero; the latch's address is handed to FinishPositionerStep and
 * RunPositionerScreen.
 */
#include "firmware/mechanism/rotation_lock.h"

#include "firmware/control/error_manager.h"
#include "firmware/devices/digital_sensor.h"
#include "firmware/devices/machine_actuators.h"
#include "firmware/devices/parameter.h"
#include "firmware/devices/sensors.h"
#include "firmware/devices/settings.h"

constinit CRotationLock g_RotationLock;

namespace {

constexpr uint32_t kTimeoutMs = 2000;
constexpr uint32_t kPauseMs = 200;

// One row per sub-move target: the sensor levels it waits for, its duty setting, its drive
// direction and the error index that ReportTimeout raises. Both release sub-moves share index
// 0x21F.
struct LockSubMove {
  uint16_t usTarget;
  const PositionerLevels* pLevels;
  CParameter* pDuty;
  PositionerDrive eDrive;
  uint16_t usTimeoutError;
};
constexpr LockSubMove kSubMoves[] = {
    {ROT_LOCK_RELEASE, &kLevelsTurnOn, &g_ParamRotLockUnlockDuty1, POS_DRIVE_REVERSE, 0x21F},
    {ROT_LOCK_RELEASE_BACKOFF, &kLevelsTurnOff, &g_ParamRotLockUnlockDuty1, POS_DRIVE_FORWARD, 0x21F},
    {ROT_LOCK_UNLOCKED, &kLevelsTurnOn, &g_ParamRotLockUnlockDuty2, POS_DRIVE_REVERSE, 0x220},
    {ROT_LOCK_LOCK_DRIVE, &kLevelsTurnOn, &g_ParamRotLockLockDuty, POS_DRIVE_FORWARD, 0x221},
    {ROT_LOCK_LOCKED, &kLevelsTurnOff, &g_ParamRotLockUnlockDuty2, POS_DRIVE_REVERSE, 0x221},
};
// Returns nullptr for a target with no row, such as ROT_LOCK_UNDEFINED. StartSubMove then does
// nothing and ReportTimeout raises nothing.
const LockSubMove* FindSubMove(uint32_t ulTarget) { return FindRow(kSubMoves, &LockSubMove::usTarget, ulTarget); }

// Requests and the sub-move each starts with.
struct LockRequest {
  uint16_t usRequest;
  uint16_t usFirst;
};
constexpr LockRequest kRequests[] = {
    {ROT_LOCK_RELEASE, ROT_LOCK_RELEASE},
    {ROT_LOCK_UNLOCKED, ROT_LOCK_UNLOCKED},
    {ROT_LOCK_LOCKED, ROT_LOCK_LOCK_DRIVE},
};
// After the pause: the sub-move that follows the one that paused.
struct LockFollowUp {
  uint16_t usPaused;
  uint16_t usNext;
};
constexpr LockFollowUp kFollowUps[] = {
    {ROT_LOCK_RELEASE, ROT_LOCK_RELEASE_BACKOFF},
    {ROT_LOCK_LOCK_DRIVE, ROT_LOCK_LOCKED},
};

// Both release sub-moves leave the lock unlocked, so Step records ROT_LOCK_UNLOCKED as the
// position for either.
bool EndsUnlocked(uint32_t ulTarget) { return ulTarget == ROT_LOCK_RELEASE || ulTarget == ROT_LOCK_RELEASE_BACKOFF; }

constexpr PositionTexts kTexts[] = {
    {ROT_LOCK_UNLOCKED, {{0, "Rot.Lock :Unlock"}, {0, nullptr}}},
    {ROT_LOCK_LOCKED, {{0, "Rot.Lock   :Lock"}, {0, nullptr}}},
    {ROT_LOCK_UNDEFINED, {{0, "Rot.Lock  :Undef"}, {0, nullptr}}},
    {kOtherPosition, {{0, "Rot.Lock    :xxx"}, {0, nullptr}}},
};

// Enter: undefined releases, unlocked locks, locked unlocks.
constexpr ScreenMove kScreenMoves[] = {
    {ROT_LOCK_UNDEFINED, ROT_LOCK_RELEASE}, {ROT_LOCK_UNLOCKED, ROT_LOCK_LOCKED}, {ROT_LOCK_LOCKED, ROT_LOCK_UNLOCKED}};

}  // namespace

// The record's timeout is kTimeoutMs, 2000 ms, and it watches "Lock Main" from construction on.
CRotationLock::CRotationLock(GlobalBuild) : m_rec(kTimeoutMs), m_motor(&g_ChopMotorRotLock) {
  m_rec.pWatched = &g_SensorLockMain;
}

void CRotationLock::StartSubMove(uint16_t usTarget) {
  const LockSubMove* pRow = FindSubMove(usTarget);
  if (pRow == nullptr) return;
  m_rec.usTarget = usTarget;
  m_rec.Follow(&g_SensorLockMain, *pRow->pLevels);
  m_motor.SetDuty(static_cast<uint32_t>(SettingValue(*pRow->pDuty)));
}

int32_t CRotationLock::StartMove(uint32_t ulRequest) {
  // Returns 0 without driving when the latch is set or the request equals the current position.
  // After a release the position reads ROT_LOCK_UNLOCKED, so a later unlock request is skipped.
  if (m_lLatch != 0 || ulRequest == m_rec.usPosition) return 0;
  for (const LockRequest& request : kRequests) {
    if (request.usRequest != ulRequest) continue;
    StartSubMove(request.usFirst);
    // Every usFirst in kRequests has a row in kSubMoves, so this lookup cannot return nullptr.
    return m_motor.Drive(FindSubMove(request.usFirst)->eDrive);
  }
  // Any request outside kRequests, for example ROT_LOCK_LOCK_DRIVE, is refused without a move.
  return -1;
}

int32_t CRotationLock::Step(int32_t* plDone) {
  int32_t lResult = 0;
  bool bFinished = false;
  switch (m_rec.usStep) {
    case POS_STEP_IDLE:
      bFinished = true;
      break;
    case POS_STEP_FOLLOW:
      m_rec.StepFollow();
      break;
    case POS_STEP_PAUSE:
      if (m_rec.PauseOver(kPauseMs)) {
        // Only a paused RELEASE or LOCK_DRIVE target has a follow-up. For any other target, no new
        // drive starts here.
        for (const LockFollowUp& next : kFollowUps) {
          if (next.usPaused != m_rec.usTarget) continue;
          StartSubMove(next.usNext);
          lResult = m_motor.Drive(FindSubMove(next.usNext)->eDrive);
          break;
        }
      }
      break;
    case POS_STEP_ARRIVED:
      m_motor.Brake();
      m_rec.usStep = POS_STEP_IDLE;
      // A target of ROT_LOCK_RELEASE_BACKOFF records ROT_LOCK_UNLOCKED. A target of
      // ROT_LOCK_LOCK_DRIVE is recorded as it stands until the ROT_LOCK_LOCKED sub-move arrives.
      m_rec.usPosition = EndsUnlocked(m_rec.usTarget) ? static_cast<uint16_t>(ROT_LOCK_UNLOCKED) : m_rec.usTarget;
      if (m_rec.usTarget == ROT_LOCK_LOCK_DRIVE) {
        // Restarts the record's timing so that PauseOver measures the kPauseMs pause from this
        // arrival.
        m_rec.Restart();
        m_rec.usStep = POS_STEP_PAUSE;
      } else {
        bFinished = true;
      }
      break;
    default:
      lResult = -1;
      break;
  }
  // The first drive of a release that does not find the end backs off the
  // other way after the pause.
  lResult = CheckPositionerTimeout(*this, lResult, bFinished, m_rec.usTarget == ROT_LOCK_RELEASE, m_rec, m_motor);
  if (bFinished) {
    // Brings the target in line with the recorded position before Verify checks it.
    if (EndsUnlocked(m_rec.usTarget)) m_rec.usTarget = ROT_LOCK_UNLOCKED;
    lResult = Verify();
  }
  return FinishPositionerStep(lResult, bFinished, m_rec, m_motor, &m_lLatch, plDone);
}

int32_t CRotationLock::Stop() { return StopPositioner(m_rec, m_motor); }

int32_t CRotationLock::GetPosition(uint32_t* pulPosition) const { return m_rec.GetPosition(pulPosition); }

int32_t CRotationLock::SetPosition(uint16_t usPosition) {
  // Sets both fields directly: no motor runs and no sensor is read.
  m_rec.usPosition = usPosition;
  m_rec.usTarget = usPosition;
  return 0;
}

int32_t CRotationLock::SaveLockFlag() {
  // Any other position, including the mid-lock ROT_LOCK_LOCK_DRIVE, is stored as
  // ROT_LOCK_FLAG_UNDEFINED.
  uint32_t ulFlag = ROT_LOCK_FLAG_UNDEFINED;
  if (m_rec.usPosition == ROT_LOCK_UNLOCKED) ulFlag = ROT_LOCK_FLAG_UNLOCKED;
  if (m_rec.usPosition == ROT_LOCK_LOCKED) ulFlag = ROT_LOCK_FLAG_LOCKED;
  return g_ParamRotationLockFlag.SetValue(static_cast<int32_t>(ulFlag));
}

int32_t CRotationLock::MoveAndWait(uint32_t ulRequest) { return MoveAndWaitFor(*this, ulRequest); }

int32_t CRotationLock::Verify() {
  if (m_rec.usPosition == ROT_LOCK_LOCKED) return 0;
  // An unlocked position additionally needs "Lock Sub" off, checked under index 0x306.
  if (m_rec.usPosition != ROT_LOCK_UNLOCKED) return -1;
  return CheckSensorOff(&g_SensorLockSub, 0x306);
}

int32_t CRotationLock::ReportTimeout() {
  const LockSubMove* pRow = FindSubMove(m_rec.usTarget);
  return pRow != nullptr ? g_ErrorMng.SetError(pRow->usTimeoutError) : 0;
}

void CRotationLock::Show(void* pOwner) {
  ShowPositionTexts(kTexts, sizeof kTexts / sizeof kTexts[0], static_cast<CRotationLock*>(pOwner)->m_rec.usPosition);
}

void CRotationLock::Enter(void* pOwner) {
  auto& self = *static_cast<CRotationLock*>(pOwner);
  // A position with no row in kScreenMoves gives no request; the flag is still saved.
  const uint32_t ulRequest = ScreenRequest(kScreenMoves, sizeof kScreenMoves / sizeof kScreenMoves[0], self.m_rec.usPosition);
  if (ulRequest != 0) self.MoveAndWait(ulRequest);
  self.SaveLockFlag();
}

int32_t CRotationLock::TestScreen() { return RunPositionerScreen({"Rot. Lock       ", Show, Enter}, this, &m_lLatch); }
