#include "firmware/hostif/receiving_job_watch.h"

#include "firmware/hal/kernel.h"
#include "firmware/hostif/usb_comm.h"
#include "firmware/platform/time_base.h"
#include "firmware/printengine/print_job_queue.h"

namespace {

uint32_t s_ulWatching;
uint8_t s_ucJobId;
uint32_t s_ulSinceMs;

// The watched job while it is still the receiving one; null else.
PrintJobRecord* WatchedJob() {
  PrintJobRecord* pJob = nullptr;
  if (g_PrintJobQueue.GetJob(PRINT_JOB_LIST_RECEIVING, &pJob) != 0 || pJob == nullptr) return nullptr;
  return pJob->usJobKind == 0 && static_cast<uint8_t>(pJob->ulJobId & 0xFFu) == s_ucJobId ? pJob : nullptr;
}

}  // namespace

void CancelIncompleteJob(uint8_t ucJobId) {
  if (s_ulWatching != 0 && s_ucJobId == ucJobId) s_ulWatching = 0;
  syslog(LOG_EMERG, "[usb_comm] job %d: image data incomplete, cancelled", static_cast<int>(ucJobId));
  g_PrintJobQueue.CancelJobs(ucJobId, 1);
}

void WatchReceivingJob(uint8_t ucJobId) {
  s_ulWatching = 1;
  s_ucJobId = ucJobId;
  s_ulSinceMs = g_MsTimer.NowMs();
}

void RefreshReceivingJob() { s_ulSinceMs = g_MsTimer.NowMs(); }

int32_t CheckReceivingJob() {
  if (s_ulWatching == 0) return 0;
  UsbCommState* pState = nullptr;
  usb_comm_get_state(&pState);
  const uint32_t ulNow = g_MsTimer.NowMs();
  // An image's data on its way has the driver's own bound.
  if (pState->ulDataPhase != DATA_PHASE_NONE) {
    s_ulSinceMs = ulNow;
    return 0;
  }
  if (ulNow - s_ulSinceMs < RECEIVING_JOB_LIMIT_MS) return 0;
  const PrintJobRecord* pJob = WatchedJob();
  if (pJob == nullptr) {
    s_ulWatching = 0;
    return 0;
  }
  // A printing job's missing image has the print sequence's own wait.
  if (pJob->ucPrinting != 0) {
    s_ulSinceMs = ulNow;
    return 0;
  }
  s_ulWatching = 0;
  syslog(LOG_EMERG, "[usb_comm] job %d: no image for %d ms, cancelled", static_cast<int>(s_ucJobId),
         static_cast<int>(RECEIVING_JOB_LIMIT_MS));
  g_PrintJobQueue.CancelJobs(s_ucJobId, 1);
  return 1;
}
