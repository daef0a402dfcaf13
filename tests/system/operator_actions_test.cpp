// The operator actions: how a command line's timed actions are read, what a
// few of them do to the board, printer-sim running a scenario with --act (a
// front cover opened at ready and closed five seconds later), and the lines
// a person types at a running printer: each error a person meets, brought
// about on a ready printer and ended with the lines the README gives for it.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "firmware/control/host_status_table.h"
#include "firmware/printengine/print_job_record.h"
#include "firmware/printengine/print_size.h"
#include "protocol/codes.h"

#include "sim/console_view.h"
#include "sim/machine.h"
#include "sim/mechanism/mechanism_inputs.h"
#include "sim/mechanism/ribbon_mechanism.h"
#include "sim/mechanism/paper_web_mechanism.h"
#include "sim/operator_actions.h"
#include "sim/panel/panel.h"
#include "tests/support/host_job.h"
#include "tests/support/machine_test.h"
#include "tests/support/sample_printer.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_images.h"

namespace {

using testsupport::Ms;

struct ParseCase {
  const char* pszText;
  bool bOk;
  const char* pszMessagePart;  // what the message must name, or the first action
};

constexpr ParseCase kParseCases[] = {
    {"5000:open=front,close=upper-l", true, "open=front"},
    {"0:tap=clear", true, "tap=clear"},
    {"12:ribbon-fault=l:cut", true, "ribbon-fault=l:cut"},
    {"open=front", false, "MS:ACTION"},
    {":open=front", false, "MS:ACTION"},
    {"5s:open=front", false, "milliseconds"},
    {"100:bogus", false, "the actions are: open close tap"},
    {"100:open=front,bogus", false, "unknown action 'bogus'"},
    {"100:open=window", false, "front side-l side-r paper guide upper-l upper-r tray"},
    {"100:open", false, "needs COVER"},
    {"100:tap=power", false, "feed clear menu inc dec enter"},
    {"100:supply-24v-ok=1", false, "takes no argument"},
    {"100:ribbon-fault=l", false, "UNIT:FAULT"},
    {"100:ribbon-fault=x:cut", false, "not l or r"},
    {"100:ribbon-fault=l:torn", false, "cut end no-ribbon"},
    {"100:axis-slow=head-l:0", false, "above 0"},
    {"100:axis-stuck=arm", false, "head-l head-r"},
    {"100:ribbon-exchange=r:color8x12k1", true, "ribbon-exchange=r:color8x12k1"},
    {"100:ribbon-exchange=l:spent,ribbon-exchange=r:none", true, "ribbon-exchange=l:spent"},
    {"100:ribbon-exchange=l", false, "UNIT:RIBBON"},
    {"100:ribbon-exchange=l:color9x9", false, "color8x12k2 spent none"},
    {"100:barcode-unreadable=l:3", true, "barcode-unreadable=l:3"},
    {"100:barcode-unreadable=r:always", true, "barcode-unreadable=r:always"},
    {"100:barcode-unreadable=l:often", false, "not a number or always"},
    {"100:encoder-loss=l:take-up:10", true, "encoder-loss=l:take-up:10"},
    {"100:encoder-loss=l:take-up:0", false, "1 or more"},
    {"100:encoder-loss=l:motor:2", false, "supply or take-up"},
    {"100:short-panels=x", false, "not l or r"},
    {"100:paper-fault=wet", false, "jammed rollenc-jammed roll-stalled edge-unseen slipping"},
    {"100:paper-fault=edge-unseen,roll-out,sheet-out", true, "paper-fault=edge-unseen"},
    {"100:roll-in=30000:45.5", true, "roll-in=30000:45.5"},
    {"100:roll-in", false, "needs LINES[:DEG]"},
    {"100:roll-in=lots", false, "paper length 'lots' is not a number from 0 to"},
    {"100:roll-in=30000:360", false, "front angle '360' is not a number from 0 to 359.999"},
    {"100:roll-out=all", false, "takes no argument"},
};

TEST(OperatorActions, ATimedListIsReadWholeOrRefusedNamingWhatIsAccepted) {
  for (const ParseCase& c : kParseCases) {
    sim::TimedActions acts;
    std::string error;
    EXPECT_EQ(sim::ParseTimedActions(c.pszText, &acts, &error), c.bOk) << c.pszText;
    if (c.bOk) {
      ASSERT_FALSE(acts.actions.empty()) << c.pszText;
      EXPECT_EQ(acts.actions.front(), c.pszMessagePart) << c.pszText;
    } else {
      EXPECT_NE(error.find(c.pszMessagePart), std::string::npos) << c.pszText << ": " << error;
    }
  }
  sim::TimedActions acts;
  ASSERT_TRUE(sim::ParseTimedActions("5000:open=front,close=upper-l", &acts, nullptr));
  EXPECT_EQ(acts.at, Ms(5000));
  EXPECT_EQ(acts.actions, (std::vector<std::string>{"open=front", "close=upper-l"}));
}

TEST(OperatorActions, TheListNamesEveryActionOnItsOwnLine) {
  const std::string list = sim::OperatorActionList();
  for (const char* pszRow : {"  open=COVER ", "  tap=KEY ", "  axis-stuck=AXIS ", "  supply-24v-failed ",
                             "  ribbon-fault=UNIT:FAULT ", "  ribbon-out=UNIT ", "  paper-fault=FAULT ",
                             "  roll-detach ", "  roll-out ", "  roll-in=LINES[:DEG] ", "  sheet-out "}) {
    EXPECT_NE(list.find(pszRow), std::string::npos) << pszRow;
  }
}

// The actions on a starting printer: the inputs as the firmware reads them.
class OperatorActionsOnTheBoard : public testsupport::MachineTest {};

TEST_F(OperatorActionsOnTheBoard, CoversTrayAndKeysChangeTheirInputs) {
  sim::Machine& m = BootNewPrinter();
  ASSERT_EQ(m.RunFor(Ms(1500)), sim::RunResult::TimeLimit);
  std::string error;
  ASSERT_TRUE(m.Act("open=front,open=tray,press=menu", &error)) << error;
  EXPECT_TRUE(m.Inputs().CoverOpen(sim::Cover::Front));
  EXPECT_TRUE(m.Inputs().CoverOpen(sim::Cover::ExitTray));
  EXPECT_TRUE(m.Keys().IsPressed(sim::PanelKey::Menu));
  ASSERT_TRUE(m.Act("close=front,close=tray,release=menu,tap=clear", &error)) << error;
  EXPECT_FALSE(m.Inputs().CoverOpen(sim::Cover::Front));
  EXPECT_FALSE(m.Inputs().CoverOpen(sim::Cover::ExitTray));
  EXPECT_FALSE(m.Keys().IsPressed(sim::PanelKey::Menu));
  m.RunFor(Ms(100));
  EXPECT_TRUE(m.Keys().IsPressed(sim::PanelKey::Clear)) << "a tap holds its key";
  m.RunFor(Ms(150));
  EXPECT_FALSE(m.Keys().IsPressed(sim::PanelKey::Clear));
  // A bad action in a list stops it there; those before it ran.
  EXPECT_FALSE(m.Act("open=side-l,bogus,open=side-r", &error));
  EXPECT_NE(error.find("the actions are:"), std::string::npos) << error;
  EXPECT_TRUE(m.Inputs().CoverOpen(sim::Cover::SideL));
  EXPECT_FALSE(m.Inputs().CoverOpen(sim::Cover::SideR));
}

// A unit's ribbon exchanged: the upper unit opens, the new roll (or none)
// goes in, and the unit closes two seconds later; the barcode, encoder and
// panel switches reach the ribbon model.
TEST_F(OperatorActionsOnTheBoard, ARibbonExchangeOpensTheUpperUnitAndLoadsTheNewRoll) {
  sim::Machine& m = BootNewPrinter();
  ASSERT_EQ(m.RunFor(Ms(1500)), sim::RunResult::TimeLimit);
  sim::RibbonMechanism& ribbons = *m.GetBoard().FindDevice<sim::RibbonMechanism>();
  std::string error;
  ASSERT_TRUE(m.Act("ribbon-exchange=r:color8x12k2,ribbon-exchange=l:none", &error)) << error;
  EXPECT_TRUE(m.Inputs().CoverOpen(sim::Cover::UpperR));
  EXPECT_TRUE(m.Inputs().CoverOpen(sim::Cover::UpperL));
  EXPECT_EQ(ribbons.Unit(sim::PrintUnit::R).Type(), sim::RibbonType::Color8x12K2);
  EXPECT_EQ(ribbons.Unit(sim::PrintUnit::R).SupplyLength(), sim::FullRollLength(sim::RibbonType::Color8x12K2));
  m.RunFor(Ms(2100));
  EXPECT_FALSE(m.Inputs().CoverOpen(sim::Cover::UpperR));
  EXPECT_FALSE(m.Inputs().CoverOpen(sim::Cover::UpperL));
  EXPECT_FALSE(ribbons.Unit(sim::PrintUnit::R).Fault(sim::RibbonFault::NoRibbon));
  EXPECT_TRUE(ribbons.Unit(sim::PrintUnit::L).Fault(sim::RibbonFault::NoRibbon)) << "none stays out";

  ASSERT_TRUE(m.Act("ribbon-exchange=r:spent", &error)) << error;
  EXPECT_EQ(ribbons.Unit(sim::PrintUnit::R).Type(), sim::RibbonType::Color8x12K2) << "spent keeps the type";
  EXPECT_TRUE(ribbons.Unit(sim::PrintUnit::R).AtLeader());
  ASSERT_TRUE(m.Act("barcode-unreadable=l:2,barcode-unreadable=r:always", &error)) << error;
  EXPECT_EQ(ribbons.BarcodeUnreadableRuns(sim::PrintUnit::L), 2u);
  EXPECT_EQ(ribbons.BarcodeUnreadableRuns(sim::PrintUnit::R), sim::RibbonMechanism::kAlways);
  ASSERT_TRUE(m.Act("short-panels=l", &error)) << error;
  EXPECT_LT(ribbons.Tape(sim::PrintUnit::L).PanelLines(sim::Panel::Yellow), 3596u);
  ASSERT_TRUE(m.Act("panels-restored=l", &error)) << error;
  EXPECT_EQ(ribbons.Tape(sim::PrintUnit::L).PanelLines(sim::Panel::Yellow), 3596u);
}

// The operator's hands on the roll: out with the paper in the path, a new
// roll in with its front where the action says.
TEST_F(OperatorActionsOnTheBoard, TheRollGoesOutAndInWithItsFrontWhereTheActionSays) {
  sim::MachineOptions options;
  options.rollStart = sim::RollStart::New;
  options.rollLines = 20000;
  sim::Machine& m = BootNewPrinter(options);
  const sim::PaperWeb& web = m.GetBoard().FindDevice<sim::PaperWebMechanism>()->Web();
  double deg = 0;
  ASSERT_TRUE(web.EdgeAngle(&deg)) << "a new roll: its front on it";
  EXPECT_EQ(deg, sim::PaperWeb::kNewRollEdgeDeg);
  EXPECT_FALSE(web.HasWeb());
  EXPECT_NEAR(web.PaperOnRollMm() * sim::PaperWeb::kLinesPerMm, 20000.0, 1e-6);
  std::string error;
  ASSERT_TRUE(m.Act("roll-out", &error)) << error;
  EXPECT_FALSE(web.HasPaper());
  ASSERT_TRUE(m.Act("roll-in=6000:12.5", &error)) << error;
  EXPECT_TRUE(web.HasPaper());
  ASSERT_TRUE(web.EdgeAngle(&deg));
  EXPECT_EQ(deg, 12.5);
  EXPECT_NEAR(web.PaperOnRollMm() * sim::PaperWeb::kLinesPerMm, 6000.0, 1e-6);
  EXPECT_FALSE(m.Inputs().CoverOpen(sim::Cover::Paper)) << "the hands only, no cover";
}

// ---- printer-sim --act ----

struct ChildRun {
  int exitCode = -1;
  std::string output;
};

ChildRun RunPrinterSim(const std::string& arguments) {
  ChildRun run;
  const std::string command = std::string(PRINTER_SIM_PATH) + " " + arguments + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[4096];
  size_t n = 0;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, n);
  const int status = pclose(pipe);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

TEST(PrinterSimActions, ListAndBadActions) {
  const ChildRun list = RunPrinterSim("--act list");
  EXPECT_EQ(list.exitCode, 0);
  EXPECT_EQ(list.output.find("operator actions"), 0u) << list.output;
  EXPECT_NE(list.output.find(sim::OperatorActionList()), std::string::npos);
  const ChildRun bad = RunPrinterSim("--state " + testsupport::MakeTempDir() + " --virtual --act 100:wave=hand");
  EXPECT_EQ(bad.exitCode, 2) << "a usage error";
  EXPECT_NE(bad.output.find("unknown action 'wave=hand'; the actions are: open close"), std::string::npos)
      << bad.output;
}

// A refused argument is named with the values its option takes; an
// unknown one as such.
TEST(PrinterSimOptions, ARefusedArgumentIsNamedWithTheValuesItsOptionTakes) {
  const struct {
    const char* arguments;
    const char* message;
  } kCases[] = {
      {"--media 4x6", "printer-sim: bad argument '--media 4x6': --media takes 8x10, 8x12, none"},
      {"--media", "printer-sim: bad argument '--media': --media takes 8x10, 8x12, none"},
      {"--engine-version 9", "printer-sim: bad argument '--engine-version 9': --engine-version takes 1, 2, 3, 4, 5"},
      {"--roll=loaded", "printer-sim: bad argument '--roll=loaded': --roll= takes threaded, new, none"},
      {"--ribbon-fault l melted", "printer-sim: bad argument '--ribbon-fault l melted': --ribbon-fault takes UNIT "
                                  "FAULT: l, r and cut, end, no-ribbon, supply-jammed, take-up-stalled"},
      {"--open-cover window", "--open-cover takes front, side-l, side-r, paper, guide, upper-l, upper-r, tray"},
      {"--imgae x.ppm", "printer-sim: unknown argument '--imgae'"},
  };
  for (const auto& c : kCases) {
    const ChildRun run = RunPrinterSim("--state " + testsupport::MakeTempDir() + " --virtual " + c.arguments);
    EXPECT_EQ(run.exitCode, 2) << c.arguments;
    EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
  }
}

TEST(PrinterSimOptions, ABadRollOrPaperLengthIsAUsageError) {
  for (const char* pszOption : {"--roll=loaded", "--roll=", "--roll-lines=0", "--roll-lines=12.5", "--roll-lines=x"}) {
    const ChildRun run = RunPrinterSim("--state " + testsupport::MakeTempDir() + " --virtual " + pszOption);
    EXPECT_EQ(run.exitCode, 2) << pszOption;
    EXPECT_NE(run.output.find(std::string("bad argument '") + pszOption + "'"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("--roll=threaded|new|none"), std::string::npos) << "the usage names it";
  }
  const ChildRun run =
      RunPrinterSim("--state " + testsupport::MakeTempDir() + " --virtual --on-reset=exit --roll=new --roll-lines=9000"
                    " --run-for-ms 200");
  EXPECT_EQ(run.exitCode, 0) << run.output;
}

// The line the console shows when the LCD shows `text`.
std::string LcdLine(const std::string& text) { return "[lcd] |" + text + "|"; }

TEST(PrinterSimActions, AFrontCoverOpenedAtReadyAndClosedLaterHomesAgainToReady) {
  const std::string dir = testsupport::MakeTempDir();
  std::string error;
  ASSERT_TRUE(testsupport::ProvisionSamplePrinter(dir, {}, &error)) << error;
  // Opened once the boot's ribbon initialisation and paper reload are done;
  // after the closing the home run and the set-up of ribbon and paper run
  // again.
  const uint64_t ullOpenMs = testsupport::kSettleToReady / sim::kNsPerMs;
  const uint64_t ullCloseMs = ullOpenMs + 5000;
  const uint64_t ullRunMs = ullCloseMs + testsupport::kSettleToReady / sim::kNsPerMs;
  const ChildRun run = RunPrinterSim("--state " + dir + " --virtual --on-reset=exit --run-for-ms " +
                                     std::to_string(ullRunMs) + " --act " + std::to_string(ullOpenMs) +
                                     ":open=front --act " + std::to_string(ullCloseMs) + ":close=front");
  ASSERT_EQ(run.exitCode, 0) << run.output;
  const std::string& out = run.output;
  const size_t ready = out.find(LcdLine(testsupport::kReadyLine));
  const size_t opened = out.find("[act] " + std::to_string(ullOpenMs) + " ms open=front");
  const size_t shown = out.find(LcdLine("Front Cover Open"), opened);
  const size_t closed = out.find("[act] " + std::to_string(ullCloseMs) + " ms close=front");
  const size_t readyAgain = out.find(LcdLine(testsupport::kReadyLine), closed);
  ASSERT_NE(ready, std::string::npos) << out;
  EXPECT_LT(ready, opened) << "ready before the cover opens";
  EXPECT_NE(shown, std::string::npos) << out;
  EXPECT_LT(shown, closed);
  EXPECT_NE(readyAgain, std::string::npos) << "ready again after the home run:\n" << out.substr(closed);
}

// The options a text names: every "--name" in it (a value written with
// '=' left off).
std::set<std::string> OptionsNamed(const std::string& text) {
  static const std::regex kOption("--[a-z][a-z0-9-]*");
  std::set<std::string> names;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), kOption); it != std::sregex_iterator(); ++it) {
    names.insert(it->str());
  }
  return names;
}

// The README's synopsis of printer-sim ("All options") names every option
// printer-sim's own usage names.
TEST(PrinterSimOptions, TheReadmesSynopsisNamesEveryOptionOfTheUsage) {
  const ChildRun usage = RunPrinterSim("");
  ASSERT_EQ(usage.exitCode, 2);
  const std::set<std::string> listed = OptionsNamed(usage.output);
  ASSERT_GT(listed.size(), 30u) << usage.output;
  std::ifstream in(README_PATH);
  std::string line;
  while (std::getline(in, line) && line != "### All options") {
  }
  ASSERT_EQ(line, "### All options") << "no synopsis in " << README_PATH;
  std::string synopsis;
  while (std::getline(in, line) && (line.empty() || line.rfind("    ", 0) == 0)) synopsis += line + "\n";
  const std::set<std::string> written = OptionsNamed(synopsis);
  for (const std::string& option : listed) {
    EXPECT_TRUE(written.count(option) != 0) << option << " is missing from the synopsis:\n" << synopsis;
  }
  for (const std::string& option : written) {
    EXPECT_TRUE(listed.count(option) != 0) << option << " of the synopsis is no option of printer-sim";
  }
}

// A new state directory is the printer as it leaves the factory: printer-sim
// says so, programs the serial number and the CIS calibration for it, and
// the printer starts up to ready without an error; a second start on the
// same directory finds it as it was. With --blank a new directory is an
// unprogrammed board, whose CIS calibration fails its check.
TEST(PrinterSimState, ANewStateDirectoryIsTheFactorysPrinterAndBlankIsAnUnprogrammedBoard) {
  const std::string dir = testsupport::MakeTempDir() + "/new-printer";
  const std::string runFor = " --virtual --on-reset=exit --run-for-ms " +
                             std::to_string((testsupport::kSettleToReady + testsupport::kFirstBootFormat) / sim::kNsPerMs);
  const ChildRun first = RunPrinterSim("--state " + dir + " --serial P7301234 --trace=[MAIN]" + runFor);
  ASSERT_EQ(first.exitCode, 0) << first.output;
  EXPECT_EQ(first.output.find("[board] new state directory " + dir +
                              ": the printer as it leaves the factory, serial P7301234"),
            0u)
      << first.output;
  EXPECT_NE(first.output.find("S/N = P7301234"), std::string::npos) << first.output;
  EXPECT_NE(first.output.find(LcdLine(testsupport::kReadyLine)), std::string::npos) << first.output;
  EXPECT_EQ(first.output.find("Control Error"), std::string::npos) << first.output;

  const ChildRun again = RunPrinterSim("--state " + dir + " --run-for-ms 1000 --virtual --on-reset=exit");
  ASSERT_EQ(again.exitCode, 0) << again.output;
  EXPECT_EQ(again.output.find("new state directory"), std::string::npos) << again.output;

  const std::string blankDir = testsupport::MakeTempDir() + "/blank";
  const ChildRun blank = RunPrinterSim("--state " + blankDir + " --blank" + runFor);
  ASSERT_EQ(blank.exitCode, 0) << blank.output;
  EXPECT_NE(blank.output.find("new state directory " + blankDir + ": a blank board"), std::string::npos)
      << blank.output;
  EXPECT_NE(blank.output.find(LcdLine("Control Error 26")), std::string::npos) << blank.output;

  const ChildRun badSerial = RunPrinterSim("--state " + blankDir + "-2 --serial P73 --virtual");
  EXPECT_EQ(badSerial.exitCode, 2);
  EXPECT_NE(badSerial.output.find("--serial 'P73': a serial number has exactly 8 characters"), std::string::npos)
      << badSerial.output;
}

// By default the console is a person's: the board's, LCD, LED and panel
// lines and the firmware's errors, not its start-up and control traces;
// --trace shows them all, --trace=TEXT the lines that begin with TEXT.
TEST(PrinterSimConsole, TheDefaultConsoleShowsWhatAPersonReadsAndTraceShowsTheRest) {
  const struct {
    const char* line;
    bool shown;
  } kLines[] = {
      {"[board] boot 1", true},
      {"[lcd] |8x10 YMC-YMC    |", true},
      {"[led] Error on", true},
      {"[panel] 1200 ms tap menu", true},
      {"[cable] on the bus: /tmp/bus/printer-00964bc3.sock", true},
      {"[act] 5000 ms open=front", true},
      {"[usb_comm] job 1: no image for 30000 ms, cancelled", true},
      {"[CIS] Error: CIS CalibData SumCheck Err", true},
      {"[CIS SideOffset L] 7 -> NG ", true},
      {"M_SYSCFG0_REG_PINMUX0  (88888888)", false},
      {"[MAIN] DSP Initialize ...", false},
      {"[ThvCnt] target_value =  776", false},
      {"Main Loop ...", false},
  };
  const sim::ConsoleView view(false, {"[ThvCnt]"});
  for (const auto& c : kLines) {
    EXPECT_EQ(sim::IsDefaultConsoleLine(c.line), c.shown) << c.line;
    EXPECT_TRUE(sim::ConsoleView(true, {}).Shows(c.line)) << c.line;
  }
  EXPECT_TRUE(view.Shows("[ThvCnt] target_value =  776"));
  EXPECT_FALSE(view.Shows("[MAIN] DSP Initialize ..."));

  const std::string dir = testsupport::MakeTempDir();
  const ChildRun person = RunPrinterSim("--state " + dir + " --virtual --on-reset=exit --run-for-ms 20000");
  ASSERT_EQ(person.exitCode, 0) << person.output;
  EXPECT_NE(person.output.find("[board] boot 1"), std::string::npos) << person.output;
  EXPECT_NE(person.output.find("[lcd] |Initializing    |"), std::string::npos) << person.output;
  for (const char* trace : {"M_SYSCFG0_REG_PINMUX0", "[MAIN] ", "Main Loop ..."}) {
    EXPECT_EQ(person.output.find(trace), std::string::npos) << trace << " in\n" << person.output;
  }
  const ChildRun traced = RunPrinterSim("--state " + dir + " --virtual --on-reset=exit --run-for-ms 20000 --trace");
  ASSERT_EQ(traced.exitCode, 0) << traced.output;
  for (const char* trace : {"M_SYSCFG0_REG_PINMUX0", "[MAIN] ", "Main Loop ..."}) {
    EXPECT_NE(traced.output.find(trace), std::string::npos) << trace << " in\n" << traced.output;
  }
}

// ---- the lines a person types at a running printer ----

// A line of printer-sim's standard input (or of a panel script) is a line
// of the panel language or a list of operator actions as --act takes them.
struct LineCase {
  const char* pszLine;
  bool bOk;
  sim::PanelCommand::Kind kind;
  const char* pszPart;  // the actions of an Act, or the start of the message
};

using Kind = sim::PanelCommand::Kind;
const LineCase kLineCases[] = {
    {"close=front", true, Kind::Act, "close=front"},
    {"  open=front,roll-out,roll-in=60000   # a new roll", true, Kind::Act, "open=front,roll-out,roll-in=60000"},
    {"sheet-out", true, Kind::Act, "sheet-out"},
    {"paper-wind-back", true, Kind::Act, "paper-wind-back"},
    {"tap=clear", true, Kind::Act, "tap=clear"},
    {"ribbon-exchange=r:color8x12k1", true, Kind::Act, "ribbon-exchange=r:color8x12k1"},
    {"clear", true, Kind::Tap, ""},
    {"tap clear 300", true, Kind::Tap, ""},
    {"release", true, Kind::Release, ""},
    {"wait-lcd \"Load Paper\" 3000", true, Kind::WaitLcd, ""},
    {"close front", false, Kind::Act,
     "line 9: 'front' follows the actions 'close'; actions are ACTION[,ACTION] with no blank, e.g. close=front"},
    {"close=front roll-out", false, Kind::Act, "line 9: 'roll-out' follows the actions 'close=front'"},
    {"open=window", false, Kind::Act,
     "line 9: action 'open=window': cover 'window' is not one of: front side-l side-r paper guide upper-l"},
    {"close=front,", false, Kind::Act, "line 9: unknown action ''; the actions are: open close tap"},
    {"roll-in", false, Kind::Act, "line 9: action 'roll-in' needs LINES[:DEG]"},
    {"push the button", false, Kind::Act,
     "line 9: unknown word 'push'; the words are: menu enter feed advance clear inc dec + - tap press release hold "
     "wait wait-lcd end; or operator actions ACTION[,ACTION], the actions: open close tap press release"},
    // A panel line's own fault is named alone.
    {"tap menu soon", false, Kind::Tap, "line 9: 'soon' is not a number of milliseconds (tap KEYS [MS])"},
    {"wait-lcd", false, Kind::WaitLcd, "line 9: wait-lcd needs the text to wait for: wait-lcd TEXT [MS]"},
};

TEST(OperatorLines, ALineIsAPanelLineOrActionsWithNoBlankAndABadOneIsNamed) {
  for (const LineCase& c : kLineCases) {
    std::optional<sim::PanelCommand> command;
    std::string error;
    EXPECT_EQ(sim::ParseOperatorLine(c.pszLine, 9, &command, &error), c.bOk) << c.pszLine;
    if (c.bOk) {
      ASSERT_TRUE(command.has_value()) << c.pszLine;
      EXPECT_EQ(command->kind, c.kind) << c.pszLine;
      EXPECT_EQ(command->line, 9u) << c.pszLine;
      if (c.kind == Kind::Act) {
        EXPECT_EQ(command->text, c.pszPart) << c.pszLine;
      }
      continue;
    }
    EXPECT_EQ(error.substr(0, std::string(c.pszPart).size()), c.pszPart) << c.pszLine;
    EXPECT_EQ(error.find('\n'), std::string::npos) << "one line: " << error;
    if (c.kind != Kind::Act) {
      EXPECT_EQ(error.find("operator actions"), std::string::npos) << error;
    }
  }
  std::optional<sim::PanelCommand> command;
  std::string error;
  EXPECT_TRUE(sim::ParseOperatorLine("  # only a comment", 3, &command, &error));
  EXPECT_FALSE(command.has_value());

  std::vector<sim::PanelCommand> script;
  ASSERT_TRUE(sim::ParseOperatorScript("menu\n\nopen=paper\nwait 20\n", &script, &error)) << error;
  ASSERT_EQ(script.size(), 3u);
  EXPECT_EQ(script[1].kind, Kind::Act);
  EXPECT_EQ(script[1].line, 3u);
  EXPECT_FALSE(sim::ParseOperatorScript("menu\nopen=paper\nopen=pantry\nmenu\n", &script, &error));
  EXPECT_EQ(error.rfind("line 3: action 'open=pantry'", 0), 0u) << error;
}

// Lines of actions played beside the keys: each done when the player comes
// to it, at that virtual time, with its console line as --act shows one.
TEST_F(OperatorActionsOnTheBoard, ActionLinesAreDoneInTurnBesideTheKeys) {
  sim::Machine& m = BootNewPrinter();
  ASSERT_EQ(m.RunFor(Ms(1500)), sim::RunResult::TimeLimit);
  std::string error;
  ASSERT_TRUE(m.PlayPanelScript("open=front,open=tray\nwait 500\nclose=tray\npress menu\n", &error)) << error;
  EXPECT_TRUE(m.Inputs().CoverOpen(sim::Cover::Front)) << "done at once";
  EXPECT_TRUE(m.Inputs().CoverOpen(sim::Cover::ExitTray));
  m.RunFor(Ms(499));
  EXPECT_TRUE(m.Inputs().CoverOpen(sim::Cover::ExitTray)) << "not before the wait has passed";
  m.RunFor(Ms(2));
  EXPECT_FALSE(m.Inputs().CoverOpen(sim::Cover::ExitTray));
  EXPECT_TRUE(m.Inputs().CoverOpen(sim::Cover::Front));
  EXPECT_TRUE(m.Keys().IsPressed(sim::PanelKey::Menu));
  EXPECT_NE(m.Console().find("\n[act] 1500 ms open=front,open=tray\n"), std::string::npos) << m.Console();
  EXPECT_NE(m.Console().find("\n[act] 2000 ms close=tray\n"), std::string::npos) << m.Console();
}

// The README's error table, row by row: the error brought about on a ready
// printer, then the lines it gives a person to type, through the line
// parser of printer-sim's standard input; the printer comes back to its
// ready line with no error.
struct ErrorRow {
  const char* name;
  // Lines that bring the error about; then, when given, the test's own
  // step (a job sent, the paper's load awaited), then more such lines.
  std::string cause;
  std::function<bool(sim::Machine&)> midway;
  std::string more;
  const char* shown;   // the error's LCD line
  std::string remedy;  // what a person types
  // What the row promises beyond its ready line; null: the printer ready
  // as the host sees it.
  std::function<void(sim::Machine&, uint32_t ulPrintsBefore)> end;
};

// Waits that a person does by eye: the line typed once the screen shows.
std::string WaitFor(const std::string& text, uint64_t ullMs) {
  return "wait-lcd \"" + text + "\" " + std::to_string(ullMs) + "\n";
}

// From ready: the paper rolled back to the roll, to "Load Paper".
const std::string kRollBack = "clear\n" + WaitFor("RollBack OK ?", 5000) + "enter\n";
const std::string kRolledBack = kRollBack + WaitFor("Load Paper", 200000);
// A new roll through the paper cover.
std::string NewRollThroughThePaperCover(uint32_t ulLines) {
  return "open=paper\n" + WaitFor("Paper Cover Open", 10000) + "roll-out,roll-in=" + std::to_string(ulLines) +
         "\nclose=paper\n";
}

// The paper's load run until it has made its first waste cut and fed
// on 200 lines.
bool AfterTheFirstWasteCut(sim::Machine& m) {
  const sim::PaperWeb& web = m.GetBoard().FindDevice<sim::PaperWebMechanism>()->Web();
  const size_t cut = web.Sheets().size();
  m.RunUntil([&] { return web.Sheets().size() > cut && web.Front() >= sim::PaperWeb::kBlade + 200.0; }, Ms(200000));
  return web.Sheets().size() > cut;
}

// A one-sided job of a full page, sent as the host sends one once the
// printer has left its paper loading (whose state refuses a set-up).
bool SendAJob(sim::Machine& m) {
  if (!m.UsbHost().WaitForConfigured(Ms(10000))) return false;
  m.RunUntil([] { return GetStatusItem(SI_PRINTER_STATE) == protocol::PRINTER_STATE_READY; }, Ms(60000));
  return hostjobs::SendPictureJob(m, hostjobs::JobSetup(SLOT_COLOR_A | IMAGE_MASK_ONE_SIDED),
                                  {testsupport::ColourBars(PRINT_WIDTH, 3024)}) != 0;
}

ErrorRow CoverRow(const char* name, const std::string& cover, const char* shown) {
  return {name, "open=" + cover + "\n", nullptr, "", shown, "close=" + cover + "\n", nullptr};
}

ErrorRow RibbonEmptyRow(const char* name, char unit) {
  const std::string u(1, unit);
  const std::string upper(1, static_cast<char>(unit - 'a' + 'A'));
  return {name, "ribbon-exchange=" + u + ":spent\n", nullptr, "", unit == 'l' ? "Ribbon Empty L  " : "Ribbon Empty R  ",
          "ribbon-exchange=" + u + ":color8x10k1\n" + WaitFor("RibbonChecking " + upper, 10000), nullptr};
}

const std::vector<ErrorRow> kErrorRows = {
    // The paper left in the path where no load finished: a cover opened in
    // the load, once its first waste cut is made.
    {"UpperLJam81", kRolledBack + "feed\n", AfterTheFirstWasteCut,
     "open=paper\n" + WaitFor("Paper Cover Open", 10000) + "close=paper\n", "Upper L Jam   81",
     "clear\n" + WaitFor("RollBack OK ?", 60000) + "enter\n" + WaitFor("Load Paper", 200000) + "feed\n", nullptr},
    CoverRow("FrontCover", "front", "Front Cover Open"),
    CoverRow("SideCoverL", "side-l", "SideCover L Open"),
    CoverRow("SideCoverR", "side-r", "SideCover R Open"),
    CoverRow("PaperCover", "paper", "Paper Cover Open"),
    CoverRow("PaperGuide", "guide", "Paper Guide Open"),
    CoverRow("UpperUnitL", "upper-l", "UpperUnit L Up  "),
    CoverRow("UpperUnitR", "upper-r", "UpperUnit R Up  "),
    RibbonEmptyRow("RibbonEmptyL", 'l'),
    RibbonEmptyRow("RibbonEmptyR", 'r'),
    {"LoadPaper", kRollBack, nullptr, "", "Load Paper      ",
     "open=paper\n" + WaitFor("Paper Cover Open", 10000) + "roll-in=60000\nclose=paper\n" +
         WaitFor("Ready Loading", 10000),
     nullptr},
    // The paper's roll runs out in a job's print: the web cut at the roll
    // once the print has begun.
    {"TakeOutPaper", "", SendAJob, WaitFor("Printing", 60000) + "roll-detach\n", "Take Out Paper  ",
     "sheet-out\n" + WaitFor("Load Paper", 30000) + "open=paper\n" + WaitFor("Paper Cover Open", 10000) +
         "roll-in=60000\nclose=paper\n",
     [](sim::Machine& m, uint32_t ulPrintsBefore) {
       m.RunUntil([&] { return GetStatusItem(SI_COUNTER_TOTAL) > ulPrintsBefore &&
                               GetStatusItem(SI_PRINTER_STATE) == protocol::PRINTER_STATE_READY; },
                  Ms(600000));
       EXPECT_EQ(GetStatusItem(SI_COUNTER_TOTAL), ulPrintsBefore + 1) << "the job that ran out printed again";
       EXPECT_EQ(GetStatusItem(SI_PRINTER_STATE), protocol::PRINTER_STATE_READY);
     }},
    // The load finds an empty core.
    {"PaperEmpty", kRolledBack + NewRollThroughThePaperCover(0), nullptr, "", "Paper Empty     ",
     "open=front,roll-out,roll-in=60000\n" + WaitFor("Front Cover Open", 10000) + "close=front\n", nullptr},
};

void PrintTo(const ErrorRow& row, std::ostream* pOut) { *pOut << row.name; }

class OperatorLinesAtARunningPrinter : public testsupport::MachineTest,
                                       public ::testing::WithParamInterface<ErrorRow> {};

TEST_P(OperatorLinesAtARunningPrinter, TheErrorTablesLinesBringThePrinterBackToReady) {
  const ErrorRow& row = GetParam();
  BootReadyPrinter();
  sim::Machine& m = *m_machine;
  const uint32_t ulPrintsBefore = GetStatusItem(SI_COUNTER_TOTAL);
  std::string error;
  ASSERT_TRUE(m.RunPanelScript(row.cause, Ms(900000), &error)) << error;
  if (row.midway) {
    ASSERT_TRUE(row.midway(m)) << "the LCD shows |" << m.GetBoard().FindDevice<sim::LcdController>()->Visible() << "|";
  }
  ASSERT_TRUE(m.RunPanelScript(row.more + WaitFor(row.shown, 300000), Ms(400000), &error)) << error;
  const size_t errorShown = m.Console().size();
  ASSERT_TRUE(m.RunPanelScript(row.remedy + WaitFor(testsupport::kReadyLine, 300000), Ms(600000), &error)) << error;
  EXPECT_EQ(m.GetBoard().FindDevice<sim::LcdController>()->Visible(), testsupport::kReadyLine);
  const std::string& console = m.Console();
  EXPECT_TRUE(console.find("\n[act] ", errorShown - 1) != std::string::npos ||
              console.find("\n[panel] ", errorShown - 1) != std::string::npos)
      << "the lines were played";
  if (row.end) {
    row.end(m, ulPrintsBefore);
    return;
  }
  m.RunFor(Ms(1000));
  EXPECT_EQ(GetStatusItem(SI_PRINTER_STATE), protocol::PRINTER_STATE_READY) << "as the host sees it";
}

INSTANTIATE_TEST_SUITE_P(Rows, OperatorLinesAtARunningPrinter, ::testing::ValuesIn(kErrorRows),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
