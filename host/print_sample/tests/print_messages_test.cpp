// bom7300-print's messages: a step's line, what a code means, a printer in
// error with the LCD's text, an empty bus; and how its job polls are judged
// (a failure now and then retried quietly, one that lasts shown, a printer
// gone or silent ending the wait); and a set-up job whose images cannot all
// go out, which is cancelled.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "host_result_codes.h"
#include "job_watch.h"
#include "print_messages.h"
#include "tests/case_name.h"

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

struct ErrorLineCase {
  uint8_t errorClass;
  uint8_t errorDetail;
  uint16_t code;
  const char *line;
};

TEST(PrintMessagesTest, APrinterInErrorIsNamedByItsCodeAndText) {
  const ErrorLineCase cases[] = {
      {0x06, 0x07, RESULT_PAPER_EMPTY, "printer in error: error 0x0607 \"Front Cover Open\" (2305 Paper Empty Err.)\n"},
      {0x02, 0x0C, RESULT_CLASS2_BASE + 12, "printer in error: error 0x020C \"Mecha Error   12\" (4112 printer error)\n"},
      // The library maps media errors of details 1-3 and 5-8 only: for the
      // others its code is 2504, which says nothing against the error named.
      {0x06, 0x0E, RESULT_UNEXPECTED_REPLY,
       "printer in error: error 0x060E \"Load Paper      \" (2504 the library has no code of its own for this error)\n"},
      // An error the table does not know: the code alone.
      {0x09, 0x01, RESULT_UNEXPECTED_REPLY,
       "printer in error: error 0x0901 (2504 the library has no code of its own for this error)\n"},
      // No error named: 2504 is an answer the library did not expect.
      {0x00, 0x00, RESULT_UNEXPECTED_REPLY,
       "printer in error: error 0x0000 (2504 the printer's answer was not one the library expects)\n"},
  };
  for (const ErrorLineCase &c : cases) EXPECT_EQ(PrinterErrorLine(c.errorClass, c.errorDetail, c.code), c.line);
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
      // The printer answers, to another program: shown, the wait goes on.
      {"another program holds the lock for 30 s",
       {{0, kLockTaken, PollVerdict::Quiet},
        {29999, kLockTaken, PollVerdict::Quiet},
        {30000, kLockTaken, PollVerdict::Lasting},
        {60000, kLockTaken, PollVerdict::Lasting},
        {60500, kGood, PollVerdict::Show}}},
      {"a lock taken within a stretch of no answer: not silent",
       {{0, kNoAnswer, PollVerdict::Quiet}, {1000, kLockTaken, PollVerdict::Quiet}, {30000, kNoAnswer, PollVerdict::Lasting}}},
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
  bool receivedOnly = false;
  uint32_t now = 0;
  size_t polls = 0;
  std::string out{};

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
    options.receivedOnly = receivedOnly;
    return WaitForJob(0x0001, 1, options, hooks);
  }
};

JobView View(const char *text, PollReads reads = {RESULT_PRINT_61, 0}, bool printed = false) {
  JobView view;
  const std::string all = text;
  for (size_t at = 0; at < all.size();) {
    const size_t end = all.find('\n', at);
    view.lines.push_back(all.substr(at, end - at + 1));
    at = end + 1;
  }
  view.reads = reads;
  view.printed = printed;
  return view;
}

// The text of a view's lines.
std::string Text(const JobView &view) {
  std::string text;
  for (const std::string &line : view.lines) text += line;
  return text;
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
  // Each line shows when it changes: the job status stays "ok".
  EXPECT_EQ(run.out,
            "printer status: printing, state 0x6F\njob status: ok\n"
            "printer status: printing, state 0xE1\n"
            "printer status: ready\njob 0x0001: printed\n"
            "job printed: 1 of 1 copies\n");
}

TEST(JobWaitTest, AnotherProgramHoldingThePrinterForAWhileIsNotShown) {
  WaitRun run{{kPrintingView, kLockTakenView, kLockTakenView, kLockTakenView, kPrintingView, kPrintedView}};
  EXPECT_EQ(run.Run(), PrintOutcome::Printed);
  EXPECT_EQ(run.out.find("1500"), std::string::npos) << run.out;
}

// A lock another program keeps for over a minute: the printer answers
// it, so the wait shows the taken lock once and goes on to the print.
TEST(JobWaitTest, AnotherProgramHoldingThePrinterForLongIsShownAndTheWaitGoesOn) {
  std::vector<JobView> script{kPrintingView};
  script.insert(script.end(), 100, kLockTakenView);
  script.push_back(kPrintedView);
  WaitRun run{script};
  EXPECT_EQ(run.Run(), PrintOutcome::Printed);
  EXPECT_EQ(run.out, Text(kPrintingView) + Text(kLockTakenView) + Text(kPrintedView) + "job printed: 1 of 1 copies\n");
}

TEST(JobWaitTest, AFailureThatLastsIsShownOnce) {
  // 100 polls of 600 ms: a minute of failing job status.
  std::vector<JobView> script{kPrintingView};
  script.insert(script.end(), 100, kTurningView);
  script.push_back(kPrintedView);
  WaitRun run{script};
  EXPECT_EQ(run.Run(), PrintOutcome::Printed);
  EXPECT_EQ(run.out, Text(kPrintingView) + Text(kTurningView) + Text(kPrintedView) + "job printed: 1 of 1 copies\n");
}

TEST(JobWaitTest, APrinterThatLeavesTheBusEndsTheWaitAtOnce) {
  WaitRun run{{kPrintingView, kPrintingView, kGoneView}};
  EXPECT_EQ(run.Run(), PrintOutcome::PrinterLost);
  EXPECT_EQ(run.out, Text(kPrintingView) + "printer left the bus: job 0x0001 not printed\n");
  EXPECT_EQ(run.now, 3 * 100u + 2 * kPollIntervalMs);
}

TEST(JobWaitTest, APrinterThatStopsAnsweringEndsTheWaitAfterThirtySeconds) {
  WaitRun run{{kPrintingView, kSilentView}};
  EXPECT_EQ(run.Run(), PrintOutcome::PrinterLost);
  EXPECT_EQ(run.out, Text(kPrintingView) + Text(kSilentView) +
                         "printer stopped answering: no status for 30000 ms, job 0x0001 not printed\n");
  // The first silent poll at 700 ms; the wait ends on the first poll 30 s later.
  EXPECT_GE(run.now, 700u + kLastingFailureMs);
  EXPECT_LT(run.now, 700u + kLastingFailureMs + 600);
}

// The printer no longer has the job (its printer-ID status reads no
// copies): the wait ends at that poll, not after its whole time, saying
// what the printer's unit status showed of the job last: all its image data
// in (then cancelled at the printer), or image data still expected (then
// dropped with its data incomplete, as the printer does when they stop
// coming).
struct DroppedCase {
  const char *name;
  std::vector<JobInQueue> before;  // where the polls before saw the job
  const char *said;
};

const char kCancelledThere[] = "job 0x0001: the printer no longer has it (cancelled there), not printed\n";
const char kIncomplete[] = "job 0x0001: the printer dropped it, its image data incomplete, not printed\n";

const DroppedCase kDroppedCases[] = {
    {"held with all its image data", {JobInQueue::Expecting, JobInQueue::Held}, kCancelledThere},
    {"printing", {JobInQueue::Held, JobInQueue::Printing}, kCancelledThere},
    {"held, then a failed read", {JobInQueue::Held, JobInQueue::Unknown}, kCancelledThere},
    {"held, then image data expected again", {JobInQueue::Held, JobInQueue::Expecting}, kIncomplete},
    {"image data still expected", {JobInQueue::Expecting, JobInQueue::Expecting}, kIncomplete},
    {"never seen holding them all", {JobInQueue::NotAtHead}, kIncomplete},
    {"dropped at the first poll", {}, kIncomplete},
};

void PrintTo(const DroppedCase &c, std::ostream *os) { *os << c.name; }

class DroppedJobTest : public ::testing::TestWithParam<DroppedCase> {};

TEST_P(DroppedJobTest, EndsTheWaitAtOnceSayingWhatThePrinterLastShowedOfIt) {
  const DroppedCase &c = GetParam();
  WaitRun run;
  for (const JobInQueue seen : c.before) {
    JobView view = kPrintingView;
    view.inQueue = seen;
    run.script.push_back(view);
  }
  JobView dropped = View("printer status: ready\nprinter-ID status: ok left 0 printed 0 copies 0\n", {RESULT_OK, 0});
  dropped.dropped = true;
  run.script.push_back(dropped);
  EXPECT_EQ(run.Run(), PrintOutcome::JobCancelled);
  EXPECT_EQ(run.polls, c.before.size() + 1);
  const std::string out = run.out;
  EXPECT_EQ(out.substr(out.size() - std::string(c.said).size()), c.said) << out;
}

INSTANTIATE_TEST_SUITE_P(Cases, DroppedJobTest, ::testing::ValuesIn(kDroppedCases), CaseName());

TEST(JobWaitTest, AJobReceivedIsOneWithAllItsImageDataInThePrinter) {
  for (const JobInQueue seen : {JobInQueue::Held, JobInQueue::Printing}) {
    WaitRun run;
    JobView expecting = kPrintingView;
    expecting.inQueue = JobInQueue::Expecting;
    JobView held = kPrintedView;
    held.printed = false;
    held.inQueue = seen;
    run.script = {expecting, held};
    run.receivedOnly = true;
    EXPECT_EQ(run.Run(), PrintOutcome::Printed);
    EXPECT_EQ(run.polls, 2u);
  }
}

TEST(JobWaitTest, TheWaitRunsOnTheClockNotOnACountOfPolls) {
  WaitRun run{{kPrintingView}, 10000};
  EXPECT_EQ(run.Run(), PrintOutcome::TimedOut);
  EXPECT_EQ(run.out, Text(kPrintingView) + "job not printed after 10000 ms\n");
  EXPECT_GE(run.now, 10000u);
  EXPECT_LT(run.now, 10000u + 600);
}


// ---- The printer's start-up --------------------------------------------------------------

// The printer's status as a scripted printer gives it: each read from its
// time on, until the next.
struct StatusFrom {
  uint32_t fromMs;
  StatusRead read;
};

struct StartUpCase {
  const char *name;
  std::vector<StatusFrom> script;
  bool waited;          // the wait ended with a printer past its start-up
  StatusRead last;      // the read that ended it
  uint32_t endsAtMs;    // on the clock of the reads
  const char *shown;
};

constexpr StatusRead kReady{true, RESULT_OK};
constexpr StatusRead kCpuInit{false, RESULT_CPU_INITIALIZING};
constexpr StatusRead kRibbonInit{false, RESULT_RIBBON_INITIALIZING};
constexpr StatusRead kPaperLoading{false, RESULT_PAPER_LOADING};
constexpr StatusRead kCoverOpen{false, RESULT_COVER_OPEN};
constexpr StatusRead kCableFailed{false, RESULT_USB_ERROR};

const char kStartingLine[] =
    "printer starting up (2101 Main CPU is initializing.): waiting up to 240 s for it to be ready\n";
const char kRibbonLine[] =
    "printer starting up (2102 The ribbon is being initialized.): waiting up to 240 s for it to be ready\n";

// The reads come every 500 ms from 0 on; a start-up may last 240 s.
const StartUpCase kStartUpCases[] = {
    {"ready at once", {{0, kReady}}, true, kReady, 0, ""},
    {"printing at once", {{0, {true, RESULT_PRINT_E5}}}, true, {true, RESULT_PRINT_E5}, 0, ""},
    {"its start-up's steps, then ready",
     {{0, kCpuInit}, {3000, kRibbonInit}, {60000, kPaperLoading}, {100000, kReady}},
     true, kReady, 100000, kStartingLine},
    {"ready at the last read of the wait",
     {{0, kRibbonInit}, {240000, kReady}}, true, kReady, 240000, kRibbonLine},
    {"still starting at the end of the wait",
     {{0, kRibbonInit}, {240001, kReady}}, false, kRibbonInit, 240000,
     "printer starting up (2102 The ribbon is being initialized.): waiting up to 240 s for it to be ready\n"
     "printer still starting up after 240000 ms (2102 The ribbon is being initialized.): no job sent\n"},
    {"an error after the start-up: handed on to be named",
     {{0, kPaperLoading}, {5000, kCoverOpen}}, true, kCoverOpen, 5000,
     "printer starting up (2103 The form is a loading.): waiting up to 240 s for it to be ready\n"},
    {"busy with an operation: not a start-up", {{0, {false, RESULT_OPERATION_BUSY}}}, true,
     {false, RESULT_OPERATION_BUSY}, 0, ""},
    {"thermal protection: not a start-up", {{0, {false, RESULT_THERMAL_PROTECT}}}, true,
     {false, RESULT_THERMAL_PROTECT}, 0, ""},
    {"a status that failed on the cable now and then",
     {{0, kCableFailed}, {1000, kCpuInit}, {1500, kCableFailed}, {2000, kReady}}, true, kReady, 2000, kStartingLine},
    {"a cable failure that lasts is handed on", {{0, kCableFailed}}, true, kCableFailed, kLastingFailureMs, ""},
};

void PrintTo(const StartUpCase &c, std::ostream *os) { *os << c.name; }

class StartUpWaitTest : public ::testing::TestWithParam<StartUpCase> {};

TEST_P(StartUpWaitTest, WaitsWhileThePrintersOwnStatusSaysItIsStartingUp) {
  const StartUpCase &c = GetParam();
  uint32_t now = 0;
  uint32_t reads = 0;
  std::string shown;
  StartUpHooks hooks;
  hooks.status = [&] {
    ++reads;
    StatusRead read = c.script.front().read;
    for (const StatusFrom &from : c.script) {
      if (from.fromMs <= now) read = from.read;
    }
    return read;
  };
  hooks.nowMs = [&] { return now; };
  hooks.sleep = [&](uint32_t ms) { now += ms; };
  hooks.show = [&](const std::string &text) { shown += text; };
  StatusRead last;
  EXPECT_EQ(WaitForStartUp(hooks, &last), c.waited);
  EXPECT_EQ(last.ok, c.last.ok);
  EXPECT_EQ(last.code, c.last.code);
  EXPECT_EQ(now, c.endsAtMs);
  // One read decides each step.
  EXPECT_EQ(reads, c.endsAtMs / kPollIntervalMs + 1);
  EXPECT_EQ(shown, c.shown);
}

INSTANTIATE_TEST_SUITE_P(Cases, StartUpWaitTest, ::testing::ValuesIn(kStartUpCases), CaseName());


// The steps of a set-up job's images against a printer that fails one of
// them: what the program did, in order. The data phase ends once the print
// started (quietly after a failed send), and every failure cancels the job,
// once, after the data phase ended.
struct SendCase {
  const char *name;
  const char *failing;  // the step that fails; "" for none
  const char *done;
  bool sent;
};

constexpr SendCase kSendCases[] = {
    {"all steps go well", "", "start rows end(line)", true},
    {"start print refused", "start", "start cancel", false},
    {"rows fail", "rows", "start rows end(quiet) cancel", false},
    {"end of the data phase fails", "end", "start rows end(line) cancel", false},
};

class JobSendTest : public ::testing::TestWithParam<SendCase> {};

TEST_P(JobSendTest, AFailedStepCancelsTheJobAfterTheDataPhaseEnded) {
  const SendCase &c = GetParam();
  std::string done;
  auto step = [&](const char *name, const char *line) {
    done += (done.empty() ? "" : " ") + std::string(line);
    return std::string(c.failing) != name;
  };
  JobSendHooks hooks;
  hooks.startPrint = [&] { return step("start", "start"); };
  hooks.sendRows = [&] { return step("rows", "rows"); };
  hooks.endDataPhase = [&](bool report) { return step("end", report ? "end(line)" : "end(quiet)"); };
  hooks.cancelJob = [&] { step("cancel", "cancel"); };
  EXPECT_EQ(SendJob(hooks), c.sent);
  EXPECT_EQ(done, c.done);
}

INSTANTIATE_TEST_SUITE_P(Cases, JobSendTest, ::testing::ValuesIn(kSendCases), CaseName());

}  // namespace
}  // namespace printsample
