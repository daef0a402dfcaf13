// How bom7300-print judges its polls of a printing job. A poll can fail now
// and then in a good print: the printer does not serve a command while a
// unit of its mechanism moves (a carousel turn, a feed to a sensor), so a
// status query sent then runs out of its wait, and while another program's
// exchange holds the printer its lock is not free for us. Such a failure is
// retried quietly; one that lasts is shown, and a printer that left the bus
// or answers nothing at all any more ends the wait.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "print_options.h"

namespace printsample {

// How long polls may fail before the failure is shown: longer than any
// unit move of the printer (its carousel turn gives up after 10 s) with a
// command's whole wait behind it.
inline constexpr uint32_t kLastingFailureMs = 30000;

// What one poll read.
struct PollReads {
  uint16_t statusCode = 0;  // kt_status's code
  // A read of the job failed on the cable or the printer's lock: the code
  // (the cable's error, or the lock taken by another program); 0 for none.
  uint16_t transferFailure = 0;
};

enum class PollVerdict {
  Show,     // show the poll (when it differs from the last one shown)
  Quiet,    // a failure not lasting yet: show nothing, poll again
  Lasting,  // failures for kLastingFailureMs: show the poll, poll again
  Gone,     // the printer left the bus: the wait ends
  Silent,   // every status read failed on the cable for kLastingFailureMs: the wait ends
};

class JobWatch {
 public:
  explicit JobWatch(uint32_t lastingMs = kLastingFailureMs) : lastingMs_(lastingMs) {}
  // The verdict on a poll made at nowMs (any millisecond clock; wraps).
  PollVerdict Judge(uint32_t nowMs, const PollReads &reads);

 private:
  uint32_t lastingMs_;
  bool failing_ = false;
  uint32_t failingSince_ = 0;
  bool silent_ = false;  // every status read since failing_ began failed on the cable
};

// Whether a code is a failure on the cable or the printer's lock, which a
// later poll may not see again.
bool IsTransferFailure(uint16_t code);

inline constexpr uint32_t kPollIntervalMs = 500;

// What one poll of the job shows.
struct JobView {
  std::string text;
  bool received = false;  // the printer holds the job complete
  bool printed = false;   // its copies printed equal those ordered
  // The printer holds no job of this id any more (its printer-ID status
  // read with no copies): it cancelled the job, at its panel or because
  // the job's image data stopped coming.
  bool dropped = false;
  PollReads reads;
};

// What the wait uses of the world: the poll, the process clock, a sleep and
// standard output.
struct JobWaitHooks {
  std::function<JobView()> poll;
  std::function<uint32_t()> nowMs;
  std::function<void(uint32_t ms)> sleep;
  std::function<void(const std::string &text)> show;
};

// Polls the job every kPollIntervalMs until it has printed `copies` (or,
// with options.receivedOnly, until the printer holds it complete), showing
// each change, at most options.waitMs long on the clock. A poll that failed
// on the cable or the printer's lock is polled again without a word until
// the failure lasts; a printer that left the bus or answers nothing, or a
// job the printer no longer has, ends the wait.
PrintOutcome WaitForJob(uint16_t jobId, uint16_t copies, const PrintOptions &options, const JobWaitHooks &hooks);

}  // namespace printsample
