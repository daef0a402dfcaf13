/*
 * Reports a polled wait as overrun once its progress value has stayed unchanged for the bound; any
 * new value restarts the timer.
 */
#include "firmware/printengine/wait_bound.h"

#include "firmware/platform/time_base.h"

bool CWaitBound::Overrun(uint32_t ulProgress, uint32_t ulBoundMs) {
  const uint32_t ulNow = g_MsTimer.NowMs();
  if (!m_bStarted || ulProgress != m_ulProgress) {
    m_bStarted = true;
    m_ulProgress = ulProgress;
    m_ulSinceMs = ulNow;
    return false;
  }
  return ulNow - m_ulSinceMs >= ulBoundMs;
}
