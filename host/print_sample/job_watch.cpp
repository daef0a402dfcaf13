/*
 * Judges each poll of a printing job and runs three host-side loops through injected hooks:
 * sending a job's images, waiting out a printer's start-up, and waiting for the job to print or be
 * received. JobWatch carries a failure streak from one poll to the next, so WaitForJob feeds it
 * every poll in order with a fresh clock reading. A streak of transfer failures stays quiet until
 * it has lasted lastingMs_. The loops read, sleep and show only through their hooks.
 */
#include "job_watch.h"

#include <cstdarg>
#include <cstdio>

#include "host_result_codes.h"
#include "print_messages.h"

namespace printsample {

bool IsTransferFailure(uint16_t code) { return code == RESULT_USB_ERROR || code == RESULT_DEVICE_BUSY; }

PollVerdict JobWatch::Judge(uint32_t nowMs, const PollReads &reads) {
  if (reads.statusCode == RESULT_PRINTER_NOT_RECOGNIZED) return PollVerdict::Gone;
  // A failed job read counts even when the status read itself came back with a non-transfer code.
  const bool failed = IsTransferFailure(reads.statusCode) || reads.transferFailure != 0;
  if (!failed) {
    failing_ = false;
    return PollVerdict::Show;
  }
  // The streak's start time and silent flag are set only on its first failing poll, so elapsed
  // time counts from there.
  if (!failing_) {
    failing_ = true;
    failingSince_ = nowMs;
    silent_ = true;
  }
  // Silent survives only while every status read of the streak was RESULT_USB_ERROR; one busy-lock
  // code, or a failure only in the job read, downgrades a lasting streak to Lasting, which keeps
  // polling.
  silent_ = silent_ && reads.statusCode == RESULT_USB_ERROR;
  // Unsigned subtraction survives the clock's wrap: failingSince_ 0xFFFFFF00 and nowMs 0x100 give
  // 512 ms.
  if (nowMs - failingSince_ < lastingMs_) return PollVerdict::Quiet;
  return silent_ ? PollVerdict::Silent : PollVerdict::Lasting;
}

namespace {

std::string Format(const char *format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char *format, ...) {
  // vsnprintf cuts longer output at 191 characters and still terminates the buffer.
  char text[192];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

}  // namespace

bool SendJob(const JobSendHooks &hooks) {
  const bool started = hooks.startPrint();
  // Each step runs only if the earlier ones went well, but the data phase is ended whenever the
  // print started, told whether the rows went out.
  const bool sent = started && hooks.sendRows();
  const bool ended = started && hooks.endDataPhase(sent);
  if (started && sent && ended) return true;
  // Also reached when startPrint itself failed, so cancelJob runs in that case too.
  hooks.cancelJob();
  return false;
}

bool IsStartingUp(uint16_t code) {
  return code == RESULT_CPU_INITIALIZING || code == RESULT_RIBBON_INITIALIZING || code == RESULT_PAPER_LOADING;
}

bool WaitForStartUp(const StartUpHooks &hooks, StatusRead *last, uint32_t limitMs) {
  const uint32_t start = hooks.nowMs();
  bool said = false;
  bool failing = false;
  uint32_t failingSince = 0;
  for (;;) {
    const StatusRead read = hooks.status();
    *last = read;
    const uint32_t now = hooks.nowMs();
    const bool failed = !read.ok && IsTransferFailure(read.code);
    if (failed && !failing) failingSince = now;
    failing = failed;
    const bool starting = !read.ok && IsStartingUp(read.code);
    // A successful read is never starting, so it returns true at once. A transfer streak begun at
    // 1000 ms returns true from 31000 ms if every read in between failed.
    if (failed ? now - failingSince >= kLastingFailureMs : !starting) return true;
    if (starting && !said) {
      hooks.show(Format("printer starting up (%u %s): waiting up to %u s for it to be ready\n", read.code,
                        ResultMeaning(read.code).c_str(), limitMs / 1000));
      said = true;
    }
    // Checked after the read, so a read at the limit that ends start-up still returns true; a
    // transfer streak not yet lasting when limitMs runs out ends in false.
    if (now - start >= limitMs) {
      hooks.show(Format("printer still starting up after %u ms (%u %s): no job sent\n", limitMs, read.code,
                        ResultMeaning(read.code).c_str()));
      return false;
    }
    hooks.sleep(kPollIntervalMs);
  }
}

PrintOutcome WaitForJob(uint16_t jobId, uint16_t copies, const PrintOptions &options, const JobWaitHooks &hooks) {
  const char *goal = options.receivedOnly ? "complete" : "printed";
  const uint32_t start = hooks.nowMs();
  JobWatch watch;
  std::vector<std::string> shown;
  // Whether the printer was last seen holding all the job's image data.
  bool heldWhole = false;
  // The first poll is made at once; each later one checks the deadline before sleeping, so waitMs
  // 0 still gives one poll.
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
    // A quiet poll also leaves the shown lines and heldWhole untouched.
    if (verdict == PollVerdict::Quiet) continue;
    for (size_t i = 0; i < view.lines.size(); ++i) {
      // Lines are compared by position; lines beyond the last poll's count are always shown.
      if (i < shown.size() && view.lines[i] == shown[i]) continue;
      hooks.show(view.lines[i]);
    }
    shown = view.lines;
    if (view.inQueue == JobInQueue::Expecting) heldWhole = false;
    if (view.inQueue == JobInQueue::Held || view.inQueue == JobInQueue::Printing) heldWhole = true;
    // The poll's lines are shown before the silent verdict ends the wait.
    if (verdict == PollVerdict::Silent) {
      hooks.show(Format("printer stopped answering: no status for %u ms, job 0x%04X not %s\n", kLastingFailureMs,
                        jobId, goal));
      return PrintOutcome::PrinterLost;
    }
    if (view.dropped) {
      hooks.show(heldWhole ? Format("job 0x%04X: the printer no longer has it (cancelled there), not %s\n", jobId, goal)
                           : Format("job 0x%04X: the printer dropped it, its image data incomplete, not %s\n", jobId,
                                    goal));
      return PrintOutcome::JobCancelled;
    }
    const bool received = view.inQueue == JobInQueue::Held || view.inQueue == JobInQueue::Printing;
    if (options.receivedOnly && received) {
      hooks.show("job received: all its image data in the printer\n");
      return PrintOutcome::Printed;
    }
    if (!options.receivedOnly && view.printed) {
      hooks.show(Format("job printed: %u of %u copies\n", copies, copies));
      return PrintOutcome::Printed;
    }
  }
  // Reached only through the deadline break.
  hooks.show(Format("job not %s after %u ms\n", goal, options.waitMs));
  return PrintOutcome::TimedOut;
}

}  // namespace printsample
