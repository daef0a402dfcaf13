// How bom7300-print judges its polls of a printing job. A poll can fail now
// and then in a good print: the printer does not serve a command while a
// unit of its mechanism moves (a carousel turn, a feed to a sensor), so a
// status query sent then runs out of its wait, and while another program's
// exchange holds the printer its lock is not free for us. Such a failure is
// retried quietly; one that lasts is shown, and a printer that left the bus
// or answers nothing at all any more ends the wait. Also here: the steps
// that send a set-up job's images, and the start-up wait.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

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

// ---- The job's images --------------------------------------------------------------------

// What sending a set-up job's images uses of the world: each step runs its
// call and shows its line; false when it failed.
struct JobSendHooks {
  std::function<bool()> startPrint;  // the Print command: the printer opens its data phase
  std::function<bool()> sendRows;    // the picture's rows
  // Ends the data phase on the host's side, which holds the printer's lock
  // through it. After a failed send, which has said what failed, it ends
  // without a line (`report` false).
  std::function<bool(bool report)> endDataPhase;
  // Cancels the job at the printer at once and shows the line.
  std::function<void()> cancelJob;
};

// Starts the job's print, sends its rows and ends the data phase, which
// ends in every case once the print started. A step that fails cancels the
// job: the printer takes no other job while one is receiving, and would
// wait for images that will not come. True when every step went well.
bool SendJob(const JobSendHooks &hooks);

// ---- The printer's start-up --------------------------------------------------------------

// How long a printer may take to finish its start-up before the program
// gives up on it: a factory-fresh printer-sim at the wall clock's pace
// (pace 1, as a person runs it) shows its ready screen 120 s after its
// power-on, some 115 s after it came on the bus (the start-up, both
// ribbons set up, the paper reloaded); twice that leaves room for a loaded
// machine.
inline constexpr uint32_t kStartUpWaitMs = 240000;

// One read of the printer's status (kt_status): its result and code.
struct StatusRead {
  bool ok = false;
  uint16_t code = 0;
};

// Whether a status code says the printer is still starting up: its main
// CPU initialising, a ribbon being set up, the paper being loaded.
bool IsStartingUp(uint16_t code);

// What the start-up wait uses of the world.
struct StartUpHooks {
  std::function<StatusRead()> status;
  std::function<uint32_t()> nowMs;
  std::function<void(uint32_t ms)> sleep;
  std::function<void(const std::string &text)> show;
};

// Reads the printer's status every kPollIntervalMs while it says the
// printer is starting up, each read deciding alone; the first read that
// does not (ready, printing, in error, ...) ends the wait and is handed
// back in *last. A failure on the cable or the printer's lock is read again
// quietly until it lasts kLastingFailureMs, then handed back too. The first
// read of a printer starting up shows one line; a start-up not over after
// limitMs shows that it is not and gives false.
bool WaitForStartUp(const StartUpHooks &hooks, StatusRead *last, uint32_t limitMs = kStartUpWaitMs);

// Where the printer's unit status shows the job.
enum class JobInQueue {
  Unknown,    // the read failed
  NotAtHead,  // another job heads the printer's queue, or none does
  Expecting,  // it heads the queue and the printer still expects image data of it
  Held,       // it heads the queue with all its image data in, not printing
  Printing,   // a side of it is printing
};

// What one poll of the job shows.
struct JobView {
  // One line per read of the poll, each ending in '\n'; a line is shown
  // when it differs from the one its read gave last time shown.
  std::vector<std::string> lines;
  JobInQueue inQueue = JobInQueue::Unknown;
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
// with options.receivedOnly, until the printer holds all its image data),
// showing each line that changed, at most options.waitMs long on the
// clock. A poll that failed on the cable or the printer's lock is polled
// again without a word until the failure lasts; a printer that left the
// bus or answers nothing, or a job the printer no longer has, ends the
// wait. A job dropped while the printer, when last seen, still expected
// image data of it (or before it was ever seen holding them all) is said
// to have been dropped with its image data incomplete; one dropped after
// that, to have been cancelled at the printer.
PrintOutcome WaitForJob(uint16_t jobId, uint16_t copies, const PrintOptions &options, const JobWaitHooks &hooks);

}  // namespace printsample
