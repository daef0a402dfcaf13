// A bounded wait on a condition another process brings about.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace e2e {

// Checks `condition` until it holds or `limitMs` of wall time passed. The
// short pause between checks only spares the processor; nothing depends on
// its length.
inline bool PollUntil(const std::function<bool()> &condition, int limitMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

}  // namespace e2e
