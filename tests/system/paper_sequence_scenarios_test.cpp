// The paper sequences on a printer running its main loop, driven as an
// operator drives them: keys and the hands on the roll, the covers and the
// exit. Each scenario follows the LCD from line to line and reads the
// printer's state as the host sees it all along; its end checks what the
// mechanism and the settings were left with.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "firmware/control/error_manager.h"
#include "firmware/control/event_set.h"
#include "firmware/control/event_states.h"
#include "firmware/control/host_status_table.h"
#include "firmware/control/idle_supervisor.h"
#include "firmware/control/power_save.h"
#include "firmware/devices/settings.h"
#include "firmware/hostif/usb_command_test_support.h"
#include "firmware/mechanism/paper_moves.h"
#include "firmware/printengine/job_queue_test_support.h"
#include "firmware/printengine/print_job_record.h"
#include "firmware/printengine/print_size.h"
#include "protocol/codes.h"
#include "protocol/replies.h"
#include "sim/mechanism/mechanism_inputs.h"
#include "sim/mechanism/paper_web_mechanism.h"
#include "sim/operator_actions.h"
#include "sim/panel/panel.h"
#include "sim/soc/gpio.h"
#include "sim/usb/usb_host_port.h"
#include "tests/support/host_job.h"
#include "tests/support/machine_test.h"
#include "tests/support/test_images.h"

namespace {

using testsupport::Ms;
using Texts = std::vector<std::string>;

constexpr const char* kReady = testsupport::kReadyLine;
constexpr const char* kLoadPaper = "Load Paper      ";
constexpr const char* kRollBackOk = "RollBack OK ?   ";

class PaperSequenceScenarios;

// One operator step: the actions (printer-sim's --act words, comma
// separated; none when empty), then the run until the LCD shows `until`
// (or, with `until` empty, until `when` holds).
struct Step {
  std::string actions;
  std::string until;
  sim::Nanos limit = Ms(200000);
  // Runs in the main loop before the actions (a setting changed).
  std::function<void()> inLoop = nullptr;
  // Checks where the step ended.
  std::function<void(PaperSequenceScenarios&)> then = nullptr;
  std::function<bool(PaperSequenceScenarios&)> when = nullptr;
  // What the host does before the actions (a job sent).
  std::function<void(PaperSequenceScenarios&)> host = nullptr;
};

// What the host reads: the printer state, and with an error its code.
std::string HostState() {
  const uint32_t ulState = GetStatusItem(SI_PRINTER_STATE);
  char text[16];
  if (ulState == protocol::PRINTER_STATE_ERROR) {
    std::snprintf(text, sizeof text, "%02X %02X %02X", ulState, GetStatusItem(SI_ERROR_MAJOR),
                  GetStatusItem(SI_ERROR_MINOR));
  } else {
    std::snprintf(text, sizeof text, "%02X", ulState);
  }
  return text;
}

// What a scenario starts from, to compare the end with.
struct Before {
  uint32_t cuts = 0;
  uint32_t remain = 0;
  double front = 0.0;
  size_t sheets = 0;
  uint32_t prints = 0;
};

struct Scenario {
  const char* name;
  sim::RollStart roll;
  uint32_t rollLines;
  // Operator actions at power-on (fault switches that hold from there).
  std::string atPowerOn;
  // The LCD line of the state the printer rests in before the steps;
  // empty: the steps start at power-on.
  std::string start;
  std::vector<Step> steps;
  Texts screens;  // in this order (others between them) from the first step on
  Texts states;   // in this order among the host's states from the first step on
  std::function<void(PaperSequenceScenarios&, const Before&)> end;
  // "Engine Version" of the printer; 0 the factory image's (EM3).
  int engineVersion = 0;
};

class PaperSequenceScenarios : public testsupport::MachineTest,
                               public ::testing::WithParamInterface<Scenario> {
 public:
  sim::LcdController& Lcd() { return *m_machine->GetBoard().FindDevice<sim::LcdController>(); }
  // Both photo-sensor LED supplies on.
  bool PhotoLedsOn() {
    const auto& gpio = *m_machine->GetBoard().FindDevice<sim::GpioController>();
    return gpio.PinLevel(sim::MechanismInputs::kPhotoLedPins[0]) && gpio.PinLevel(sim::MechanismInputs::kPhotoLedPins[1]);
  }
  const sim::PaperWeb& Web() { return m_machine->GetBoard().FindDevice<sim::PaperWebMechanism>()->Web(); }
  int32_t InLoop(const std::function<int32_t()>& read) {
    int32_t lValue = -99;
    EXPECT_TRUE(m_machine->RunStep([&] { lValue = read(); }, Ms(30000)));
    return lValue;
  }
  int32_t Setting(const CParameter& setting) {
    return InLoop([&setting] { return SettingValue(setting); });
  }
  // Runs until `text` shows, noting each new host state.
  bool RunUntilShown(const std::string& text, sim::Nanos limit) {
    m_machine->RunUntil([&] {
      NoteState();
      return Lcd().Visible() == text;
    }, limit);
    return Lcd().Visible() == text;
  }
  // The error history as the host reads it has this code.
  bool InHistory(uint8_t ucMajor, uint8_t ucMinor) {
    const hostiftest::Reply r = hostiftest::Command(m_machine->UsbHost(), protocol::CMD_GET_ERROR_LOG);
    protocol::ErrorLogReply log{};
    EXPECT_EQ(protocol::DecodeReply(r.data.data(), r.data.size(), &log), protocol::WIRE_OK);
    for (uint32_t i = 0; i < log.count && i < protocol::ERROR_LOG_ENTRIES_MAX; ++i) {
      if (log.entries[i].codeMajor == ucMajor && log.entries[i].codeMinor == ucMinor) return true;
    }
    return false;
  }
  // A one-sided job sent as the host sends one, with no unit asked for
  // (unit R, both units holding colour ribbons).
  void QueueJob() {
    ASSERT_TRUE(m_machine->UsbHost().WaitForConfigured(Ms(10000)));
    const uint8_t ucJob = hostjobs::SendPictureJob(*m_machine, hostjobs::JobSetup(SLOT_COLOR_A | IMAGE_MASK_ONE_SIDED),
                                                   {testsupport::ColourBars(PRINT_WIDTH, 1208)});
    ASSERT_NE(ucJob, 0);
  }
  // Runs until the printer has counted `prints` prints in all and is back at
  // ready with no job left.
  bool RunUntilPrinted(uint32_t prints) {
    m_machine->RunUntil([&] {
      return GetStatusItem(SI_COUNTER_TOTAL) == prints &&
             GetStatusItem(SI_PRINTER_STATE) == protocol::PRINTER_STATE_READY;
    }, Ms(600000));
    uint32_t ulActive = 1;
    EXPECT_TRUE(m_machine->RunStep([&] { ulActive = jobtest::ActiveJobs(); }, Ms(30000)));
    return GetStatusItem(SI_COUNTER_TOTAL) == prints && ulActive == 0;
  }
  void NoteState() {
    const std::string state = HostState();
    if (m_states.empty() || m_states.back() != state) m_states.push_back(state);
  }
  // SCENARIO_CONSOLE set: the mechanism's trace echoed, and the whole
  // console printed after a failing scenario.
  void TearDown() override {
    if (HasFailure() && std::getenv("SCENARIO_CONSOLE")) std::fputs(m_machine->Console().c_str(), stderr);
    MachineTest::TearDown();
  }
  std::vector<std::string> m_states;
};

// True when `want` appears in `seen` in this order.
bool InOrder(const Texts& seen, const Texts& want) {
  size_t i = 0;
  for (const std::string& text : seen) {
    if (i < want.size() && text == want[i]) ++i;
  }
  return i == want.size();
}

std::string Join(const Texts& texts) {
  std::string all;
  for (const std::string& text : texts) all += "|" + text + "|\n";
  return all;
}

TEST_P(PaperSequenceScenarios, RunAsTheOperatorDrivesThem) {
  const Scenario& c = GetParam();
  sim::MachineOptions options;
  options.rollStart = c.roll;
  options.rollLines = c.rollLines;
  options.bEchoMechanism = std::getenv("SCENARIO_CONSOLE") != nullptr;
  testsupport::SamplePrinter printer;
  printer.engineVersion = c.engineVersion;
  BootNewPrinter(options, printer);
  std::string error;
  ASSERT_TRUE(c.atPowerOn.empty() || m_machine->Act(c.atPowerOn, &error)) << error;
  if (!c.start.empty()) {
    ASSERT_TRUE(RunUntilShown(c.start, testsupport::kSettleToReady + testsupport::kFirstBootFormat))
        << "shows |" << Lcd().Visible() << "|";
    // The main loop's next pass: past the home run, the state the line stands for.
    ASSERT_TRUE(m_machine->RunStep([] {}, Ms(60000)));
    m_machine->RunFor(Ms(500));
  }
  Before before;
  before.cuts = GetStatusItem(SI_COUNTER_CUT);
  before.remain = GetStatusItem(SI_PAPER_REMAIN);
  before.front = Web().Front();
  before.sheets = Web().Sheets().size();
  before.prints = GetStatusItem(SI_COUNTER_TOTAL);
  const size_t firstScreen = Lcd().Screens().size();
  m_states.clear();
  NoteState();
  for (const Step& step : c.steps) {
    if (step.host) {
      ASSERT_NO_FATAL_FAILURE(step.host(*this));
    }
    if (step.inLoop) {
      ASSERT_TRUE(m_machine->RunStep(step.inLoop, Ms(30000)));
    }
    ASSERT_TRUE(step.actions.empty() || m_machine->Act(step.actions, &error)) << error;
    if (step.until.empty()) {
      m_machine->RunUntil([&] {
        NoteState();
        return step.when(*this);
      }, step.limit);
      ASSERT_TRUE(step.when(*this)) << "after '" << step.actions << "' shows |" << Lcd().Visible() << "|";
      continue;
    }
    ASSERT_TRUE(RunUntilShown(step.until, step.limit))
        << "after '" << step.actions << "' shows |" << Lcd().Visible() << "|, not |" << step.until << "|";
    // The host's state follows the line within the main loop's pass.
    m_machine->RunUntil([&] {
      NoteState();
      return false;
    }, Ms(1000));
    if (step.then) step.then(*this);
  }
  Texts screens;
  for (size_t i = firstScreen; i < Lcd().Screens().size(); ++i) screens.push_back(Lcd().Screens()[i].text);
  if (screens.empty() || screens.back() != Lcd().Visible()) screens.push_back(Lcd().Visible());
  EXPECT_TRUE(InOrder(screens, c.screens)) << Join(screens);
  EXPECT_TRUE(InOrder(m_states, c.states)) << Join(m_states);
  if (c.end) c.end(*this, before);
}

// The paper end handled: the loose tail lies on the exit past the blade.
void TailOnTheExit(PaperSequenceScenarios& t) {
  EXPECT_TRUE(t.Web().HasExitSheet()) << "front " << t.Web().Front() << ", tail " << t.Web().Tail();
}

// ... and over "Position": the printer waits for it to be taken out.
void TailOverPosition(PaperSequenceScenarios& t) {
  TailOnTheExit(t);
  EXPECT_TRUE(t.Web().Covers(sim::PaperWeb::kPosition));
  EXPECT_EQ(t.Setting(g_ParamRollBackFlag), 3);
}

// "Take Out Paper" ended, and with no paper left at any sensor the roll
// waits to be loaded ("RollBack Flag" 2, as the idle check marks it); the
// pre-cut made `cuts` cuts of its length, each counted.
std::function<void(PaperSequenceScenarios&, const Before&)> TakeOutEndedWithCuts(size_t cuts) {
  return [cuts](PaperSequenceScenarios& t, const Before& before) {
    EXPECT_FALSE(IsErrorRaised(erridx::kTakeOutPaper));
    EXPECT_EQ(t.Setting(g_ParamRollBackFlag), 2);
    EXPECT_FALSE(t.Web().Covers(sim::PaperWeb::kPosition));
    ASSERT_EQ(t.Web().Sheets().size(), before.sheets + cuts);
    if (cuts != 0) {
      EXPECT_NEAR(t.Web().Sheets().back().lines, 3612.0, 2.0);
    }
    EXPECT_EQ(GetStatusItem(SI_COUNTER_CUT), before.cuts + cuts);
  };
}

// "Engine Version" of an EM2 mechanism.
constexpr int kEm2 = 1;

// Feed at ready: one pre-cut, back to ready.
const std::vector<Step> kPrecutSteps = {{"tap=feed", "Paper Precut    "}, {"", kReady}};
const Texts kPrecutScreens = {"Paper Precut    ", kReady};

// One sheet of the pre-cut's length with "Precut Mode" 0, counted.
void PrecutSheetCut(PaperSequenceScenarios& t, const Before& before) {
  ASSERT_EQ(t.Web().Sheets().size(), before.sheets + 1);
  EXPECT_NEAR(t.Web().Sheets().back().lines, 3612.0, 2.0) << "\"Precut Mode\" 0";
  EXPECT_EQ(GetStatusItem(SI_COUNTER_CUT), before.cuts + 1);
  EXPECT_GT(GetStatusItem(SI_PAPER_REMAIN), 0u);
}

const std::vector<Scenario> kScenarios = {
    {"RollBackConfirmedThenLoadedAgain", sim::RollStart::Threaded, 0, "", kReady,
     {{"tap=clear", kRollBackOk},
      {"tap=enter", kLoadPaper, Ms(200000), nullptr,
       [](PaperSequenceScenarios& t) { EXPECT_EQ(t.Setting(g_ParamRollBackFlag), 2); }},
      {"tap=feed", kReady}},
     {kRollBackOk, "Paper Rollback  ", kLoadPaper, "Paper Loading   ", kReady},
     {"33", "11 06 0E", "33", "00"},
     [](PaperSequenceScenarios& t, const Before& before) {
       EXPECT_EQ(t.Setting(g_ParamRollBackFlag), 0);
       EXPECT_EQ(GetStatusItem(SI_COUNTER_CUT), before.cuts + 3) << "the load's waste cuts";
     }},
    // The half-back at power-on finds no paper at the top sensor; Feed
    // loads the new roll onto unit L's path (the selector at position 3)
    // and makes the load's three waste cuts of 2400 lines.
    {"NewRollLoadedAtFeed", sim::RollStart::New, 0, "", kLoadPaper,
     {{"tap=feed", kReady}},
     {"Paper Loading   ", kReady},
     {"11 06 0E", "33", "00"},
     [](PaperSequenceScenarios& t, const Before& before) {
       EXPECT_EQ(t.Setting(g_ParamRollBackFlag), 0);
       EXPECT_EQ(t.Setting(g_ParamPrintpathFlag), 3);
       EXPECT_EQ(t.Web().Path(), sim::WebPath::L);
       EXPECT_EQ(GetStatusItem(SI_COUNTER_CUT), before.cuts + 3);
       ASSERT_EQ(t.Web().Sheets().size(), before.sheets + 3);
       for (size_t i = before.sheets; i < t.Web().Sheets().size(); ++i) {
         EXPECT_NEAR(t.Web().Sheets()[i].lines, 2400.0, 2.0) << "waste cut " << i;
       }
       EXPECT_GT(GetStatusItem(SI_PAPER_REMAIN), 0u) << "the roll measured";
     }},
    {"RollBackDeclinedMovesNothing", sim::RollStart::Threaded, 0, "", kReady,
     {{"tap=clear", kRollBackOk}, {"tap=inc", kReady, Ms(5000)}},
     {kRollBackOk, kReady},
     {"00"},
     [](PaperSequenceScenarios& t, const Before& before) {
       EXPECT_EQ(t.Web().Front(), before.front);
       EXPECT_EQ(t.Setting(g_ParamRollBackFlag), 0);
       EXPECT_FALSE(IsEventPending(EV_ROLLBACK_PAPER));
     }},
    {"RollExchangedAfterARollBack", sim::RollStart::Threaded, 0, "", kReady,
     {{"tap=clear", kRollBackOk},
      {"tap=enter", kLoadPaper},
      {"open=paper", "Paper Cover Open"},
      {"roll-out,roll-in=60000,close=paper", kReady}},
     {"Paper Cover Open", "Ready Loading   ", "Paper Loading   ", kReady},
     {"11 06 05", "11 06 0F", "33", "00"},
     [](PaperSequenceScenarios&, const Before& before) {
       const uint32_t ulRemain = GetStatusItem(SI_PAPER_REMAIN);
       EXPECT_GT(ulRemain, 0u);
       EXPECT_LT(ulRemain, before.remain) << "the new, shorter roll measured";
     }},
    {"PrecutAtFeed", sim::RollStart::Threaded, 0, "", kReady, kPrecutSteps, kPrecutScreens, {"33", "00"},
     PrecutSheetCut},
    // An EM2 mechanism rests with its main pinch up: Feed runs the
    // half-back first, which leaves the paper short of where the load left
    // it, and the pre-cut takes it from there to "Position".
    {"PrecutAtFeedOnEm2", sim::RollStart::Threaded, 0, "", kReady, kPrecutSteps,
     {"Paper Reloading ", "Paper Precut    ", kReady}, {"33", "00"}, PrecutSheetCut, kEm2},
    {"PrecutAtFeedInMode1", sim::RollStart::Threaded, 0, "", kReady,
     {{"tap=feed", "Paper Precut    ", Ms(200000), [] { g_ParamPrecutMode.SetValueNoSave(1); }}, {"", kReady}},
     {"Paper Precut    ", kReady},
     {"33", "00"},
     [](PaperSequenceScenarios& t, const Before& before) {
       ASSERT_EQ(t.Web().Sheets().size(), before.sheets + 1);
       EXPECT_NEAR(t.Web().Sheets().back().lines, 198.0, 2.0) << "\"Precut Mode\" 1";
     }},
    // The roll's end comes in the pre-cut's feed and the loose tail is
    // sent out. A piece cut at the roll is shorter than the way from
    // "Position" to the exit: once out it leaves "Position" free at once.
    {"WebCutAtTheRollThenFeed", sim::RollStart::Threaded, 0, "", kReady,
     {{"roll-detach,tap=feed", "Take Out Paper  ", Ms(200000), nullptr, TailOnTheExit},
      {"", kLoadPaper, Ms(30000)}},
     {"Paper Precut    ", "Take Out Paper  ", kLoadPaper},
     {"33", "11 06 10", "11 06 0E"}, TakeOutEndedWithCuts(0)},
    // A roll used up in the pre-cut leaves a tail over "Position" until it
    // is taken out. Its end seen far from the cut: no cut; within the near
    // zone of the cut: the cut made first.
    {"ShortRollEndsInThePrecut", sim::RollStart::Threaded, 3000, "", kReady,
     {{"tap=feed", "Take Out Paper  ", Ms(200000), nullptr, TailOverPosition},
      {"sheet-out", kLoadPaper, Ms(30000)}},
     {"Paper Precut    ", "Take Out Paper  ", kLoadPaper},
     {"33", "11 06 10", "11 06 0E"}, TakeOutEndedWithCuts(0)},
    {"ShortRollEndsNearThePrecutsCut", sim::RollStart::Threaded, 5400, "", kReady,
     {{"tap=feed", "Take Out Paper  ", Ms(200000), nullptr, TailOverPosition},
      {"sheet-out", kLoadPaper, Ms(30000)}},
     {"Paper Precut    ", "Take Out Paper  ", kLoadPaper},
     {"33", "11 06 10", "11 06 0E"}, TakeOutEndedWithCuts(1)},
    {"ShortRollEndsNearThePrecutsCutOnEm2", sim::RollStart::Threaded, 5400, "", kReady,
     {{"tap=feed", "Take Out Paper  ", Ms(200000), nullptr, TailOverPosition},
      {"sheet-out", kLoadPaper, Ms(30000)}},
     {"Paper Precut    ", "Take Out Paper  ", kLoadPaper},
     {"33", "11 06 10", "11 06 0E"}, TakeOutEndedWithCuts(1), kEm2},
};

INSTANTIATE_TEST_SUITE_P(Rows, PaperSequenceScenarios, ::testing::ValuesIn(kScenarios),
                         [](const auto& row) { return std::string(row.param.name); });

// The front once the web has run `lines` past `place`.
std::function<bool(PaperSequenceScenarios&)> FrontPast(double place, double lines) {
  return [place, lines](PaperSequenceScenarios& t) { return t.Web().Front() >= place + lines; };
}

// A jam's recovery: the paper released, Clear and Enter roll it back, and
// Feed loads it again.
// `ready`: the ready line the printer comes back to.
std::vector<Step> AfterAJam(std::vector<Step> steps, const std::string& release, const std::string& ready = kReady) {
  steps.push_back({release.empty() ? "tap=clear" : release + ",tap=clear", kRollBackOk});
  steps.push_back({"tap=enter", kLoadPaper});
  steps.push_back({"tap=feed", ready});
  return steps;
}

// The jam's line, then the recovery's lines to ready.
Texts JamScreens(const std::string& jam, const std::string& ready = kReady) {
  return {jam, kRollBackOk, "Paper Rollback  ", kLoadPaper, "Paper Loading   ", ready};
}

// The jam's code in the history the host reads; the roll-back mark gone
// once loaded again.
std::function<void(PaperSequenceScenarios&, const Before&)> InTheHistory(uint8_t ucMajor, uint8_t ucMinor) {
  return [ucMajor, ucMinor](PaperSequenceScenarios& t, const Before&) {
    EXPECT_TRUE(t.InHistory(ucMajor, ucMinor));
    EXPECT_EQ(t.Setting(g_ParamRollBackFlag), 0);
  };
}

// The paper end seen, the front fed on to "Position".
bool PaperEndAtPosition(PaperSequenceScenarios& t) {
  return IsEventPending(EV_PAPER_END) && t.Web().Front() >= sim::PaperWeb::kPosition - 1.0;
}

// Runs until the blade has cut `count` sheets and the web has run on
// `lines` past it.
std::function<bool(PaperSequenceScenarios&)> SheetsCut(size_t count, double lines) {
  return [count, lines](PaperSequenceScenarios& t) {
    return t.Web().Sheets().size() >= count && t.Web().Front() >= sim::PaperWeb::kBlade + lines;
  };
}

// The "Cut" counter went up by the cuts the blade made.
void CutsAsMade(PaperSequenceScenarios& t, const Before& before) {
  EXPECT_EQ(GetStatusItem(SI_COUNTER_CUT) - before.cuts, t.Web().Sheets().size() - before.sheets);
  EXPECT_EQ(t.Setting(g_ParamRollBackFlag), 0);
}

// The load after a roll-back, a cover opened once `when` holds and closed
// again: the paper left in the path is the idle jam `jam`, and the jam's
// recovery follows.
std::vector<Step> CoverOpenedInTheLoad(const std::string& cover, const std::string& line,
                                       std::function<bool(PaperSequenceScenarios&)> when, const std::string& jam,
                                       std::function<void(PaperSequenceScenarios&)> whileOpen = nullptr);
Texts CoverJamScreens(const std::string& line, const std::string& jam) {
  Texts screens = JamScreens(jam);
  screens.insert(screens.begin(), line);
  return screens;
}

const std::string kJammed = "paper-fault=jammed";
// The paper rolled back from ready, to be loaded from the roll again.
const Step kClear = {"tap=clear", kRollBackOk};
const Step kEnter = {"tap=enter", kLoadPaper};
const std::string kReleased = "paper-repaired=jammed";
// Paper held while the drives ran on: the operator frees it and winds it
// back by hand with its slack, and the idle check asks for paper.
const Step kHeldPaperTakenOut = {kReleased + ",paper-wind-back", kLoadPaper};

std::vector<Step> CoverOpenedInTheLoad(const std::string& cover, const std::string& line,
                                       std::function<bool(PaperSequenceScenarios&)> when, const std::string& jam,
                                       std::function<void(PaperSequenceScenarios&)> whileOpen) {
  return AfterAJam({kClear, kEnter, {"tap=feed", "", Ms(200000), nullptr, nullptr, std::move(when)},
                    {"open=" + cover, line, Ms(200000), nullptr, std::move(whileOpen)}, {"close=" + cover, jam}}, "");
}

// The front cover open puts the printer into power save, whether it was
// opened at idle or during a sequence: the LCD and the photo-sensor LEDs
// off. Closed again, the printer wakes.
void PowerSavedByTheFrontCover(PaperSequenceScenarios& t) {
  EXPECT_EQ(t.InLoop([] {
    uint32_t ulState = 9;
    g_PowerSave.GetState(&ulState);
    return static_cast<int32_t>(ulState);
  }), static_cast<int32_t>(POWER_SAVE_ON));
  EXPECT_EQ(g_ulPowerSaveActive, 1u);
  EXPECT_FALSE(t.Lcd().Powered());
  EXPECT_FALSE(t.PhotoLedsOn());
}
void AwakeAgain(PaperSequenceScenarios& t) {
  EXPECT_EQ(g_ulPowerSaveActive, 0u);
  EXPECT_TRUE(t.Lcd().Powered());
  EXPECT_TRUE(t.PhotoLedsOn());
}

// "Ribbon Status" 3: the ribbon in unit R alone is used, so the reload
// first changes the paper to unit R's path.
const std::function<void()> kOnlyUnitRUsed = [] { g_ParamRibbonStatus.SetValue(3); };
constexpr const char* kReadyOnUnitR = "8x10 ***-YMC    ";
bool ReloadingOnUnitR(PaperSequenceScenarios& t) {
  return t.Lcd().Visible() == "Paper Reloading " && t.Web().Path() == sim::WebPath::R;
}

// The reload's path change and the reload itself, then the jam's lines.
Texts ReloadJamScreens(const std::string& jam, const std::string& ready) {
  Texts screens = JamScreens(jam, ready);
  screens.insert(screens.begin(), {"Changing Path   ", "Paper Reloading "});
  return screens;
}

// The paper backing out of unit L's path for a job's change to unit R.
bool ChangingPathOutOfUnitL(PaperSequenceScenarios& t) {
  return t.Lcd().Visible() == "Changing Path   " && t.Web().Front() < sim::PaperWeb::kSplit - 100.0;
}

// The queued job prints once after the recovery.
void TheQueuedJobPrintsOnce(PaperSequenceScenarios& t, const Before& before) {
  EXPECT_TRUE(t.RunUntilPrinted(before.prints + 1)) << "prints " << GetStatusItem(SI_COUNTER_TOTAL);
  EXPECT_EQ(t.Setting(g_ParamRollBackFlag), 0);
}

const std::vector<Scenario> kFaults = {
    {"JammedBetweenPaperEmptyAndTheTopSensor", sim::RollStart::Threaded, 0, "", kReady,
     AfterAJam({kClear, kEnter, {"tap=feed", "", Ms(200000), nullptr, nullptr, FrontPast(sim::PaperWeb::kMainReach, 20)},
                    {kJammed, "Lower Jam     04"}}, kReleased),
     JamScreens("Lower Jam     04"), {"11 05 04", "11 06 0E", "00"}, InTheHistory(0x05, 0x04)},
    {"JammedBetweenTheTopSensorAndPositionAtTheFirstWasteCut", sim::RollStart::Threaded, 0, "", kReady,
     AfterAJam({kClear, kEnter, {"tap=feed", "", Ms(200000), nullptr, nullptr, FrontPast(sim::PaperWeb::kPosition, -200)},
                    {kJammed, "Upper L Jam   09"}}, kReleased),
     JamScreens("Upper L Jam   09"), {"11 05 09", "11 06 0E", "00"}, InTheHistory(0x05, 0x09)},
    // Past the half-back the front stands beyond the top sensor: the jam
    // stops the reload's roll measurement.
    {"JammedInTheReloadAtBoot", sim::RollStart::Threaded, 0, "", "",
     AfterAJam({{"", "RibbonChecking R", Ms(300000)}, {kJammed, "Upper L Jam   14"}}, kReleased),
     JamScreens("Upper L Jam   14"), {"11 05 0E", "11 06 0E", "00"}, InTheHistory(0x05, 0x0E)},
    // Unit R's ribbon checked after its cover closed, with unit L current:
    // the reload changes the paper to unit R's path, short of its top
    // sensor, and the jam stops the reload's feed to that sensor.
    {"JammedInTheReloadOnUnitR", sim::RollStart::Threaded, 0, "", kReady,
     AfterAJam({{"ribbon-exchange=r:color8x10k1", "", Ms(300000), kOnlyUnitRUsed, nullptr, ReloadingOnUnitR},
                {kJammed, "Upper R Jam   13"}}, kReleased, kReadyOnUnitR),
     ReloadJamScreens("Upper R Jam   13", kReadyOnUnitR), {"33", "6F", "11 05 71", "11 06 0E", "00"},
     InTheHistory(0x05, 0x71)},
    // A job for unit R stopped by a jam in its path change waits in the
    // queue (the host's set-ups are refused while the paper is loaded):
    // it stays queued through a jam in the recovery's load, and prints once
    // after the second recovery.
    {"AJobQueuedAcrossAJamInTheLoad", sim::RollStart::Threaded, 0, "", kReady,
     AfterAJam({{"", "", Ms(300000), nullptr, nullptr, ChangingPathOutOfUnitL,
                 [](PaperSequenceScenarios& t) { t.QueueJob(); }},
                {kJammed, "Lower Jam     52"},
                {kReleased + ",tap=clear", kRollBackOk}, kEnter,
                {"tap=feed", "", Ms(200000), nullptr, nullptr, FrontPast(sim::PaperWeb::kMainReach, 20)},
                {kJammed, "Lower Jam     04"}}, kReleased),
     {"Changing Path   ", "Lower Jam     52", kRollBackOk, "Paper Rollback  ", kLoadPaper, "Paper Loading   ",
      "Lower Jam     04", kRollBackOk, "Paper Rollback  ", kLoadPaper, "Paper Loading   ", kReady},
     {"6F", "11 05 34", "11 06 0E", "33", "11 05 04", "11 06 0E", "33", "00"}, TheQueuedJobPrintsOnce},
    {"RollEncJammedInTheReloadAtBoot", sim::RollStart::Threaded, 0, "paper-fault=rollenc-jammed", "",
     AfterAJam({{"", "Upper L Jam   14", Ms(300000)}}, "paper-repaired=rollenc-jammed"),
     JamScreens("Upper L Jam   14"), {"11 05 0E", "11 06 0E", "00"}, InTheHistory(0x05, 0x0E)},
    {"AnEmptyCoreInTheLoad", sim::RollStart::Threaded, 0, "", kReady,
     {kClear, kEnter,
      {"open=paper", "Paper Cover Open"},
      {"roll-out,roll-in=0,close=paper", "Paper Empty     "},
      {"open=paper", "Paper Cover Open"},
      {"roll-out,roll-in=60000,close=paper", kReady}},
     {"Ready Loading   ", "Paper Loading   ", "Paper Empty     ", "Paper Cover Open", "Ready Loading   ",
      "Paper Loading   ", kReady},
     {"11 06 0F", "33", "11 06 0D", "11 06 05", "11 06 0F", "33", "00"}, nullptr},
    // The alignment's steps forward peel the front off the roll it never
    // sees, its last step far enough to feed it past "PaperEmpty" on to the
    // main drive's reach: the load fails with "Paper Empty" raised, and the
    // paper left at "PaperEmpty" is the idle jam shown over it. Where the
    // front lies on the roll decides which step peels it and how far, and
    // the roll-back leaves it wherever its stop falls; so the operator winds
    // the paper back by hand before Feed, and the front lies where the hand
    // leaves it: the peel carries it some 10 mm beyond the main drive's
    // reach, not a fraction of a line. With the paper taken out with the
    // roll, the new roll waits for Feed.
    {"AnEdgeUnseenInTheLoad", sim::RollStart::Threaded, 0, "", kReady,
     {kClear, kEnter,
      {"paper-fault=edge-unseen,paper-wind-back,tap=feed", "Lower Jam     84", Ms(200000), nullptr,
       [](PaperSequenceScenarios& t) {
         EXPECT_TRUE(IsErrorRaised(erridx::kPaperEmpty));
         EXPECT_TRUE(t.Web().Covers(sim::PaperWeb::kPaperEmpty));
       }},
      {"open=paper", "Paper Cover Open"},
      {"paper-repaired=edge-unseen,roll-out,roll-in=60000,close=paper", kLoadPaper},
      {"tap=feed", kReady}},
     {"Paper Loading   ", "Lower Jam     84", "Paper Cover Open", kLoadPaper, "Paper Loading   ", kReady},
     {"33", "11 05 54", "11 06 05", "11 06 0E", "33", "00"}, nullptr},
    // The loose tail taken out by hand once the pre-cut has met the paper
    // end, before it is sent out: nothing left to send, "Lower Jam 34"
    // goes to the history. With no paper at any sensor the idle check
    // clears the jams and asks for paper, which Feed loads from the roll.
    {"TheTailPulledOutBeforeThePaperEndIsHandled", sim::RollStart::Threaded, 0, "", kReady,
     {{"roll-detach,tap=feed", "", Ms(200000), nullptr, nullptr, PaperEndAtPosition},
      {"paper-wind-back", kLoadPaper},
      {"tap=feed", kReady}},
     {"Paper Precut    ", kLoadPaper, "Paper Loading   ", kReady},
     {"33", "11 06 0E", "33", "00"}, InTheHistory(0x05, 0x22)},
    // A cover opened during a load stops it where it stands; closed, the
    // states run the load left set. Paper already in the path after the
    // roll-back is an idle jam, recovered by a roll-back; a front still on
    // the roll is loaded again at once. The "Cut" counter counts the cuts
    // the blade made.
    {"TheFrontCoverOpenedPastTheTopSensor", sim::RollStart::Threaded, 0, "", kReady,
     CoverOpenedInTheLoad("front", "Front Cover Open", FrontPast(sim::PaperWeb::kTop, 100), "Upper L Jam   82",
                          PowerSavedByTheFrontCover),
     CoverJamScreens("Front Cover Open", "Upper L Jam   82"), {"11 06 07", "11 05 52", "11 06 0E", "33", "00"},
     CutsAsMade},
    {"ThePaperCoverOpenedAfterTheFirstWasteCut", sim::RollStart::Threaded, 0, "", kReady,
     CoverOpenedInTheLoad("paper", "Paper Cover Open", SheetsCut(1, 200), "Upper L Jam   81"),
     CoverJamScreens("Paper Cover Open", "Upper L Jam   81"), {"11 06 05", "11 05 51", "11 06 0E", "33", "00"},
     CutsAsMade},
    {"ThePaperCoverOpenedInTheEdgeSearch", sim::RollStart::Threaded, 0, "", kReady,
     {kClear, kEnter, {"tap=feed", "Paper Loading   "},
      {"open=paper", "Paper Cover Open"},
      {"close=paper", kReady}},
     {"Paper Loading   ", "Paper Cover Open", "Ready Loading   ", "Paper Loading   ", kReady},
     {"33", "11 06 05", "11 06 0F", "33", "00"}, CutsAsMade},
    // The front cover opened at idle: the same power save as when a
    // sequence finds it open.
    {"TheFrontCoverOpenedAtReady", sim::RollStart::Threaded, 0, "", kReady,
     {{"open=front", "Front Cover Open", Ms(200000), nullptr, PowerSavedByTheFrontCover},
      {"close=front", kReady, Ms(200000), nullptr, AwakeAgain}},
     {"Front Cover Open", kReady}, {"11 06 07", "00"}, nullptr},
    // The paper held short of "Position" in the pre-cut's feed to it: the
    // pre-cut's own jam "42" (not that of the CIS tuning after the cut).
    {"HeldShortOfPositionInThePrecut", sim::RollStart::Threaded, 0, "", kReady,
     {{kJammed + ",tap=feed", "Upper L Jam   42"}, kHeldPaperTakenOut, {"tap=feed", kReady}},
     {"Paper Precut    ", "Upper L Jam   42", kLoadPaper, "Paper Loading   ", kReady},
     {"33", "11 05 2A", "11 06 0E", "33", "00"}, InTheHistory(0x05, 0x2A)},
    // A paper end noted at ready (the paper-removal state then sends the
    // rest out) on an EM2 mechanism, whose paper rests past the top sensor
    // and short of "Position": held there, the send-out cannot bring it to
    // "Position" and raises its jam "35".
    {"HeldShortOfPositionInThePaperEndsSendOut", sim::RollStart::Threaded, 0, "", kReady,
     {{kJammed, "Upper L Jam   35", Ms(200000),
       [] {
         g_pCurEventMng->SetEvent(EV_PAPER_END);
         g_ulPaperEndFlag = 1;
         g_IdleSupervisor.RequestStateUpdate();
       }},
      kHeldPaperTakenOut, {"tap=feed", kReady}},
     {"Upper L Jam   35", kLoadPaper, "Paper Loading   ", kReady}, {"33", "11 05 23", "11 06 0E", "33", "00"},
     InTheHistory(0x05, 0x23), kEm2},
};

INSTANTIATE_TEST_SUITE_P(Faults, PaperSequenceScenarios, ::testing::ValuesIn(kFaults),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
