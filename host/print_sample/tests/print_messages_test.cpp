// bom7300-print's messages: a step's line, what a code means, a printer in
// error with the LCD's text, an empty bus; and how its job polls are judged
// (a failure now and then retried quietly, one that lasts shown, a printer
// gone or silent ending the wait).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host_result_codes.h"
#include "job_watch.h"
#include "print_messages.h"

namespace printsample {
namespace {

struct StepCase {
  bool ok;
  uint16_t code;
  const char *line;
};

TEST(PrintMessagesTest, AnOkLineCarriesNoTextAFailureItsOwnCodesMeaning) {
  const StepCase cases[] = {
      {true, RESULT_OK, "open                         ok\n"},
      // An ok step says nothing more, whatever code came with it.
      {true, RESULT_PRINT_61, "open                         ok\n"},
      {false, RESULT_USB_OPEN_FAILED, "open                         FAILED (1004 Cannot open the USB port.)\n"},
      {false, RESULT_USB_ERROR, "open                         FAILED (2600 USB communication error.)\n"},
      {false, RESULT_COVER_OPEN, "open                         FAILED (2309 Cover Open.)\n"},
      {false, RESULT_DEVICE_BUSY, "open                         FAILED (1500 the printer is in use by another program)\n"},
      {false, RESULT_PRINTER_BAD_PARAMETER,
       "open                         FAILED (2601 the printer refused a value of the command)\n"},
      {false, RESULT_BAD_LAYOUT, "open                         FAILED (2616 the printer refused the job's cut layout)\n"},
      {false, RESULT_JAM_BASE + 0x47, "open                         FAILED (3071 paper jam)\n"},
      {false, RESULT_CLASS2_BASE + 12, "open                         FAILED (4112 printer error)\n"},
      {false, RESULT_UNEXPECTED_REPLY,
       "open                         FAILED (2504 the printer's answer was not one the library expects)\n"},
  };
  for (const StepCase &c : cases) {
    EXPECT_EQ(StepLine("open", c.ok, c.code), c.line);
    // A failure never reads as the ready printer's text.
    if (!c.ok) {
      EXPECT_EQ(StepLine("open", false, c.code).find("ready state"), std::string::npos);
    }
  }
}

struct ErrorCase {
  uint8_t errorClass;
  uint8_t errorDetail;
  const char *lcd;
};

// The LCD texts of the printer's error table, each 16 characters, a
// suffix in the last two where the row has one.
TEST(PrintMessagesTest, AnErrorCodeNamesTheLcdsText) {
  const ErrorCase cases[] = {
      {0x06, 0x07, "\"Front Cover Open\""},
      {0x06, 0x01, "\"SideCover L Open\""},
      {0x01, 0x1A, "\"Control Error 26\""},
      {0x01, 0x1E, "\"Serial No. Error\""},
      {0x02, 0x0C, "\"Mecha Error   12\""},
      // Three rows share this code: the printer shows one of them.
      {0x06, 0x0D, "\"Incorrect Paper \" or \"Paper Empty     \" or \"Paper Rolledback\""},
      // Two rows of one text share a code: said once.
      {0x06, 0x0E, "\"Load Paper      \""},
      {0x00, 0x00, ""},
      {0x09, 0x09, ""},
  };
  for (const ErrorCase &c : cases) {
    EXPECT_EQ(ErrorLcdText(c.errorClass, c.errorDetail), c.lcd) << int{c.errorClass} << " " << int{c.errorDetail};
  }
}

TEST(PrintMessagesTest, APrinterInErrorIsNamedByItsCodeAndText) {
  EXPECT_EQ(PrinterErrorLine(0x06, 0x07, RESULT_PAPER_EMPTY),
            "printer in error: error 0x0607 \"Front Cover Open\" (2305 Paper Empty Err.)\n");
  EXPECT_EQ(PrinterErrorLine(0x02, 0x0C, RESULT_CLASS2_BASE + 12),
            "printer in error: error 0x020C \"Mecha Error   12\" (4112 printer error)\n");
  // An error the table does not know: the code alone.
  EXPECT_EQ(PrinterErrorLine(0x09, 0x01, RESULT_UNEXPECTED_REPLY),
            "printer in error: error 0x0901 (2504 the printer's answer was not one the library expects)\n");
  EXPECT_TRUE(IsPrinterError(RESULT_COVER_OPEN));
  EXPECT_TRUE(IsPrinterError(RESULT_JAM_BASE + 1));
  EXPECT_TRUE(IsPrinterError(RESULT_CLASS4_BASE + 8));
  EXPECT_FALSE(IsPrinterError(RESULT_OK));
  EXPECT_FALSE(IsPrinterError(RESULT_PAPER_LOADING));
  EXPECT_FALSE(IsPrinterError(RESULT_USB_ERROR));
}

TEST(PrintMessagesTest, AnEmptyBusIsNamed) {
  EXPECT_EQ(NoPrinterLine("the USB bus /tmp/bus"), "no printer: nothing is on the USB bus /tmp/bus\n");
}

// ---- Job polls --------------------------------------------------------------------------

struct Poll {
  uint32_t atMs;
  PollReads reads;
  PollVerdict verdict;
};

constexpr PollReads kGood{RESULT_PRINT_61, 0};
constexpr PollReads kJobTimedOut{RESULT_PRINT_6F, RESULT_USB_ERROR};
constexpr PollReads kLockTaken{RESULT_DEVICE_BUSY, RESULT_DEVICE_BUSY};
constexpr PollReads kNoAnswer{RESULT_USB_ERROR, RESULT_USB_ERROR};
constexpr PollReads kGone{RESULT_PRINTER_NOT_RECOGNIZED, RESULT_USB_ERROR};

struct WatchCase {
  const char *what;
  std::vector<Poll> polls;
};

TEST(JobWatchTest, FailuresNowAndThenAreQuietLastingOnesShownAGonePrinterEndsTheWait) {
  const WatchCase cases[] = {
      {"a job status timed out while a unit moved, then answered",
       {{0, kGood, PollVerdict::Show},
        {500, kJobTimedOut, PollVerdict::Quiet},
        {4000, kJobTimedOut, PollVerdict::Quiet},
        {4500, kGood, PollVerdict::Show}}},
      {"another program holds the lock for a while",
       {{0, kLockTaken, PollVerdict::Quiet}, {29999, kLockTaken, PollVerdict::Quiet}, {30500, kGood, PollVerdict::Show}}},
      {"a failure lasting 30 s is shown; the printer still answers its status",
       {{0, kJobTimedOut, PollVerdict::Quiet},
        {29999, kJobTimedOut, PollVerdict::Quiet},
        {30000, kJobTimedOut, PollVerdict::Lasting},
        {30500, kGood, PollVerdict::Show},
        // A new stretch counts from its own start.
        {31000, kJobTimedOut, PollVerdict::Quiet}}},
      {"a printer that answers nothing for 30 s",
       {{0, kNoAnswer, PollVerdict::Quiet}, {29999, kNoAnswer, PollVerdict::Quiet}, {30000, kNoAnswer, PollVerdict::Silent}}},
      {"a status answered within the stretch: not silent",
       {{0, kNoAnswer, PollVerdict::Quiet}, {1000, kJobTimedOut, PollVerdict::Quiet}, {30000, kNoAnswer, PollVerdict::Lasting}}},
      {"a printer that left the bus", {{0, kGood, PollVerdict::Show}, {500, kGone, PollVerdict::Gone}}},
      {"the clock wraps within a stretch",
       {{0xFFFFF000u, kJobTimedOut, PollVerdict::Quiet}, {0x00001000u, kJobTimedOut, PollVerdict::Quiet}}},
  };
  for (const WatchCase &c : cases) {
    SCOPED_TRACE(c.what);
    JobWatch watch;
    for (const Poll &p : c.polls) EXPECT_EQ(watch.Judge(p.atMs, p.reads), p.verdict) << "at " << p.atMs << " ms";
  }
}

// ---- The job's wait -----------------------------------------------------------------------

// A job seen by the polls of a scripted printer on a clock of its own: each
// poll takes 100 ms, each sleep its time; the script's last view repeats.
struct WaitRun {
  std::vector<JobView> script;
  uint32_t waitMs = kDefaultWaitMs;
  uint32_t now = 0;
  size_t polls = 0;
  std::string out;

  PrintOutcome Run() {
    JobWaitHooks hooks;
    hooks.poll = [this] {
      now += 100;
      const JobView &view = script[polls < script.size() ? polls : script.size() - 1];
      ++polls;
      return view;
    };
    hooks.nowMs = [this] { return now; };
    hooks.sleep = [this](uint32_t ms) { now += ms; };
    hooks.show = [this](const std::string &text) { out += text; };
    PrintOptions options;
    options.waitMs = waitMs;
    return WaitForJob(0x0001, 1, options, hooks);
  }
};

JobView View(const char *text, PollReads reads = {RESULT_PRINT_61, 0}, bool printed = false) {
  JobView view;
  view.text = text;
  view.reads = reads;
  view.printed = printed;
  return view;
}

const JobView kChangingPathView = View("printer status: printing, state 0x6F\njob status: ok\n", {RESULT_PRINT_6F, 0});
// The job status sent while the carousel turns is answered after the
// printer's 3 s wait, as a USB error.
const JobView kTurningView =
    View("printer status: printing, state 0x6F\njob status: FAILED (2600)\n", {RESULT_PRINT_6F, RESULT_USB_ERROR});
const JobView kPrintingView = View("printer status: printing, state 0xE1\njob status: ok\n", {RESULT_PRINT_E1, 0});
const JobView kPrintedView = View("printer status: ready\njob 0x0001: printed\n", {RESULT_OK, 0}, true);
const JobView kLockTakenView = View("printer status: not ready (1500)\nunit status FAILED\n", {RESULT_DEVICE_BUSY, RESULT_DEVICE_BUSY});
const JobView kGoneView = View("printer status: not ready (2000)\n", {RESULT_PRINTER_NOT_RECOGNIZED, RESULT_USB_ERROR});
const JobView kSilentView = View("printer status: not ready (2600)\n", {RESULT_USB_ERROR, RESULT_USB_ERROR});

TEST(JobWaitTest, APollThatFailsWhileTheCarouselTurnsIsPolledAgainQuietly) {
  WaitRun run{{kChangingPathView, kTurningView, kTurningView, kChangingPathView, kPrintingView, kPrintedView}};
  EXPECT_EQ(run.Run(), PrintOutcome::Printed);
  EXPECT_EQ(run.out.find("FAILED"), std::string::npos) << run.out;
  EXPECT_EQ(run.out, kChangingPathView.text + kPrintingView.text + kPrintedView.text + "job printed: 1 of 1 copies\n");
}

TEST(JobWaitTest, AnotherProgramHoldingThePrinterForAWhileIsNotShown) {
  WaitRun run{{kPrintingView, kLockTakenView, kLockTakenView, kLockTakenView, kPrintingView, kPrintedView}};
  EXPECT_EQ(run.Run(), PrintOutcome::Printed);
  EXPECT_EQ(run.out.find("1500"), std::string::npos) << run.out;
}

TEST(JobWaitTest, AFailureThatLastsIsShownOnce) {
  // 100 polls of 600 ms: a minute of failing job status.
  std::vector<JobView> script{kPrintingView};
  script.insert(script.end(), 100, kTurningView);
  script.push_back(kPrintedView);
  WaitRun run{script};
  EXPECT_EQ(run.Run(), PrintOutcome::Printed);
  EXPECT_EQ(run.out, kPrintingView.text + kTurningView.text + kPrintedView.text + "job printed: 1 of 1 copies\n");
}

TEST(JobWaitTest, APrinterThatLeavesTheBusEndsTheWaitAtOnce) {
  WaitRun run{{kPrintingView, kPrintingView, kGoneView}};
  EXPECT_EQ(run.Run(), PrintOutcome::PrinterLost);
  EXPECT_EQ(run.out, kPrintingView.text + "printer left the bus: job 0x0001 not printed\n");
  EXPECT_EQ(run.now, 3 * 100u + 2 * kPollIntervalMs);
}

TEST(JobWaitTest, APrinterThatStopsAnsweringEndsTheWaitAfterThirtySeconds) {
  WaitRun run{{kPrintingView, kSilentView}};
  EXPECT_EQ(run.Run(), PrintOutcome::PrinterLost);
  EXPECT_EQ(run.out, kPrintingView.text + kSilentView.text +
                         "printer stopped answering: no status for 30000 ms, job 0x0001 not printed\n");
  // The first silent poll at 700 ms; the wait ends on the first poll 30 s later.
  EXPECT_GE(run.now, 700u + kLastingFailureMs);
  EXPECT_LT(run.now, 700u + kLastingFailureMs + 600);
}

// The printer cancelled the job (its printer-ID status reads no copies):
// the wait ends at that poll, not after its whole time.
TEST(JobWaitTest, AJobThePrinterNoLongerHasEndsTheWaitAtOnce) {
  JobView dropped = View("printer status: ready\nprinter-ID status: ok left 0 printed 0 copies 0\n", {RESULT_OK, 0});
  dropped.dropped = true;
  WaitRun run{{kPrintingView, dropped}};
  EXPECT_EQ(run.Run(), PrintOutcome::JobCancelled);
  EXPECT_EQ(ExitCodeOf(PrintOutcome::JobCancelled), 6);
  EXPECT_EQ(run.out, kPrintingView.text + dropped.text +
                         "job 0x0001: the printer no longer has it (cancelled there), not printed\n");
  EXPECT_EQ(run.polls, 2u);
}

TEST(JobWaitTest, TheWaitRunsOnTheClockNotOnACountOfPolls) {
  WaitRun run{{kPrintingView}, 10000};
  EXPECT_EQ(run.Run(), PrintOutcome::TimedOut);
  EXPECT_EQ(run.out, kPrintingView.text + "job not printed after 10000 ms\n");
  EXPECT_GE(run.now, 10000u);
  EXPECT_LT(run.now, 10000u + 600);
}

}  // namespace
}  // namespace printsample
