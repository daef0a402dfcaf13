// Work a device does on the host inside one switch point, such as
// compressing a printed sheet into its PNG file. Its wall time depends on
// the host's load, not on the firmware, so the stall detector does not
// count it as a stall. Held for the work's duration on the CPU thread.
#pragma once

#include <atomic>

namespace sim {

class HostWork {
 public:
  HostWork() { s_depth.fetch_add(1, std::memory_order_relaxed); }
  ~HostWork() { s_depth.fetch_sub(1, std::memory_order_relaxed); }
  HostWork(const HostWork&) = delete;
  HostWork& operator=(const HostWork&) = delete;

  static bool Busy() { return s_depth.load(std::memory_order_relaxed) != 0; }

 private:
  static inline std::atomic<int> s_depth{0};
};

}  // namespace sim
