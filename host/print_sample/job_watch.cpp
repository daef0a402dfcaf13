#include "job_watch.h"

#include <cstdarg>
#include <cstdio>

#include "host_result_codes.h"

namespace printsample {

bool IsTransferFailure(uint16_t code) { return code == RESULT_USB_ERROR || code == RESULT_DEVICE_BUSY; }

PollVerdict JobWatch::Judge(uint32_t nowMs, const PollReads &reads) {
  if (reads.statusCode == RESULT_PRINTER_NOT_RECOGNIZED) return PollVerdict::Gone;
  const bool failed = IsTransferFailure(reads.statusCode) || reads.transferFailure != 0;
  if (!failed) {
    failing_ = false;
    return PollVerdict::Show;
  }
  if (!failing_) {
    failing_ = true;
    failingSince_ = nowMs;
    silent_ = true;
  }
  silent_ = silent_ && reads.statusCode == RESULT_USB_ERROR;
  if (nowMs - failingSince_ < lastingMs_) return PollVerdict::Quiet;
  return silent_ ? PollVerdict::Silent : PollVerdict::Lasting;
}

namespace {

std::string Format(const char *format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char *format, ...) {
  char text[192];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

}  // namespace

PrintOutcome WaitForJob(uint16_t jobId, uint16_t copies, const PrintOptions &options, const JobWaitHooks &hooks) {
  const char *goal = options.receivedOnly ? "complete" : "printed";
  const uint32_t start = hooks.nowMs();
  JobWatch watch;
  std::string shown;
  for (bool first = true;; first = false) {
    if (!first) {
      if (hooks.nowMs() - start >= options.waitMs) break;
      hooks.sleep(kPollIntervalMs);
    }
    const JobView view = hooks.poll();
    const PollVerdict verdict = watch.Judge(hooks.nowMs(), view.reads);
    if (verdict == PollVerdict::Gone) {
      hooks.show(Format("printer left the bus: job 0x%04X not %s\n", jobId, goal));
      return PrintOutcome::PrinterLost;
    }
    if (verdict == PollVerdict::Quiet) continue;
    if (view.text != shown) {
      hooks.show(view.text);
      shown = view.text;
    }
    if (verdict == PollVerdict::Silent) {
      hooks.show(Format("printer stopped answering: no status for %u ms, job 0x%04X not %s\n", kLastingFailureMs,
                        jobId, goal));
      return PrintOutcome::PrinterLost;
    }
    if (view.dropped) {
      hooks.show(Format("job 0x%04X: the printer no longer has it (cancelled there), not %s\n", jobId, goal));
      return PrintOutcome::JobCancelled;
    }
    if (options.receivedOnly && view.received) {
      hooks.show("job complete: waiting in the queue\n");
      return PrintOutcome::Printed;
    }
    if (!options.receivedOnly && view.printed) {
      hooks.show(Format("job printed: %u of %u copies\n", copies, copies));
      return PrintOutcome::Printed;
    }
  }
  hooks.show(Format("job not %s after %u ms\n", goal, options.waitMs));
  return PrintOutcome::TimedOut;
}

}  // namespace printsample
