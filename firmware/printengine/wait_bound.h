// A bound on a polled wait of a print sequence: the wait is overrun once
// the progress it is given has not changed for the bound (a wait given a
// constant progress is bounded from its first look). Application task only.
#pragma once

#include <cstdint>

class CWaitBound {
 public:
  constexpr CWaitBound() = default;
  // The next look starts the wait afresh.
  void Reset() { m_bStarted = false; }
  bool Overrun(uint32_t ulProgress, uint32_t ulBoundMs);

 private:
  bool m_bStarted = false;
  uint32_t m_ulProgress = 0;
  uint32_t m_ulSinceMs = 0;
};
