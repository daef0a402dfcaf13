// printer-sim: a whole virtual printer in a process. The firmware runs on the
// virtual board with its flash and EEPROMs kept in a state directory; hosts
// reach its USB port through the virtual cable's bus directory.
//
//   printer-sim --state DIR [--serial TEXT | --blank] [--on-reset=exec|exit] [--virtual | --paced=FACTOR]
//               [--run-for-ms N] [--usb-bus DIR] [--usb-port PORT] [--engine-version N] ...
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "sim/cable/cable_bus.h"
#include "sim/cable/cable_transport.h"
#include "sim/console_view.h"
#include "sim/exit_codes.h"
#include "sim/machine.h"
#include "sim/media_option.h"
#include "sim/mechanism/input_faults.h"
#include "sim/mechanism/mechanism_inputs.h"
#include "sim/mechanism/paper_web.h"
#include "sim/mechanism/ribbon_transport.h"
#include "sim/operator/operator_bot.h"
#include "sim/operator_actions.h"
#include "sim/panel/panel_player.h"
#include "sim/panel/panel_script.h"
#include "sim/state_dir.h"
#include "sim/usb/usb_root_hub.h"
#include "tools/eeprom/eeprom_image.h"

namespace {

// The command line's choices, filled in by Parse and copied field by field into
// sim::MachineOptions by main; the rest (faults, actions, panel, cable) main applies to the
// machine itself after it is built.
struct Options {
  std::string stateDir;
  // A new state directory: the printer as it leaves the factory with this
  // serial number (empty: one made from the directory), or with bBlank an
  // unprogrammed board.
  std::string serial;
  bool bBlank = false;
  bool bExecOnReset = true;
  // False only with --virtual; --paced=FACTOR sets it back to true, so the later of the two on the
  // command line wins.
  bool bPaced = true;
  double pacedFactor = 1.0;
  sim::Nanos runFor = 0;  // 0: until the kernel ends
  std::string usbBus;     // empty: the default bus directory
  std::string usbPort;    // empty: derived from the state directory
  // One bit per cover, at the bit number of its sim::Cover value; --open-cover given twice for the
  // same cover leaves a single bit set.
  uint32_t openCovers = 0;
  bool bRollLoaded = true;
  sim::RollStart rollStart = sim::RollStart::Threaded;
  uint32_t rollLines = 0;  // 0: by the diameter
  sim::HeadClimate climate{};
  // Index 0 is unit l and 1 unit r, the same order used for ribbons, loadRibbons, unitRibbons and
  // stuckHot.
  std::array<sim::Panel, 2> ribbonPanels{sim::Panel::Yellow, sim::Panel::Yellow};
  bool bEchoMechanism = false;
  uint32_t engineVersion = 0;  // 0: the EEPROM's own
  // Starts as the machine's own defaults; a --ribbon writes one unit's slot, and loadRibbons
  // records that it did.
  std::array<sim::RibbonLoad, 2> ribbons = sim::MachineOptions{}.ribbons;
  // True for a unit only after a --ribbon for it parsed in full; a unit left false keeps the
  // default slot in ribbons.
  std::array<bool, 2> loadRibbons{false, false};
  // Unset when --media was not given, which is how the machine can tell "no choice" from an
  // explicit none.
  std::optional<sim::Media> media;
  std::array<std::optional<sim::UnitRibbon>, 2> unitRibbons;
  uint32_t ribbonDriveMode = sim::kDefaultRibbonDriveMode;
  // Applied to the machine after it is built and before it runs, so each is in force from
  // power-on; repeats are kept as given.
  std::vector<std::pair<sim::PrintUnit, sim::RibbonFault>> ribbonFaults;
  std::vector<sim::WebFault> paperFaults;
  // Set by the second --paper-fault branch in Parse, which is reached only when sim::ParseWebFault
  // refused the text.
  bool bRollDetached = false;
  std::string sheetDir;  // empty: the printed sheets are not written
  // The console: every line, or besides the default ones the lines that
  // begin with these.
  bool bTraceAll = false;
  std::vector<std::string> traces;
  // Operator actions at virtual times, in the order given.
  std::vector<sim::TimedActions> acts;
  bool bListActions = false;
  // The panel: lines a person types on standard input, and a script file.
  bool bPanelStdin = false;
  // The operator bot answers the self-diagnosis's and auto-load check's
  // prompts.
  bool bOperator = false;
  std::string panelScriptPath;
  // Filled by LoadPanelScript before the boot and handed whole to the panel player; empty when no
  // script was given.
  std::vector<sim::PanelCommand> panelScript;
};

// "l" or "r".
bool ParseUnit(const char* pszText, sim::PrintUnit* pUnit) {
  // Exact, whole-string comparison: "left" or "L" are refused and leave *pUnit untouched.
  if (std::strcmp(pszText, "l") != 0 && std::strcmp(pszText, "r") != 0) return false;
  *pUnit = pszText[0] == 'l' ? sim::PrintUnit::L : sim::PrintUnit::R;
  return true;
}

void Usage() {
  std::fputs(
      "usage: printer-sim --state DIR [--on-reset=exec|exit] [--virtual | --paced=FACTOR] [--run-for-ms N]\n"
      "  --state DIR        the printer's flash, EEPROMs and boot counter; a new (missing or empty)\n"
      "                     directory gets the printer as it leaves the factory: a serial number, its\n"
      "                     EEPROMs and the flash with the CIS calibration for it (said on the console)\n"
      "  --serial TEXT      that new printer's serial number, 8 characters (default: P and 7 digits\n"
      "                     made from the directory)\n"
      "  --blank            a new directory as an unprogrammed board instead: EEPROMs erased, the flash\n"
      "                     erased but for the firmware images (it starts up in \"Control Error 26\")\n"
      "  --on-reset=exec    when the firmware ends its main loop (a system reset: an update, the host's\n"
      "                     reset) the watchdog restarts the board: boot again, in a fresh process image,\n"
      "                     with the next boot number (default)\n"
      "  --on-reset=exit    on that restart, end with exit code 3 instead\n"
      "  --virtual          run in virtual time, as fast as the host allows: even an idle printer then\n"
      "                     takes a whole core and runs hours of printer time a minute (give\n"
      "                     --run-for-ms to end it, or use --paced for a printer left running)\n"
      "  --paced=FACTOR     virtual time never ahead of wall time x FACTOR (default 1)\n"
      "  --run-for-ms N     stop after N ms of virtual time\n"
      "  --usb-bus DIR      the USB cable's bus directory (default $BOM7300_USB_BUS, else\n"
      "                     $XDG_RUNTIME_DIR/bom7300-usb, else /tmp/bom7300-usb-UID)\n"
      "  --open-cover NAME  start with the cover open: front, side-l, side-r, paper, guide, upper-l,\n"
      "                     upper-r, or the exit tray taken off: tray (repeatable)\n"
      "  --no-paper         start with no paper roll loaded\n"
      "  --roll=threaded|new|none\n"
      "                     the paper roll at power-on: threaded to \"Position\" on path L (default: or as\n"
      "                     the state directory kept it), new (its front lying on it, nothing threaded) or\n"
      "                     none; a restart after a reset finds the roll as the reset left it\n"
      "  --roll-lines=N     the roll's paper in lines (300 a inch) in place of its 150 mm diameter\n"
      "  --ribbon-panel UNIT PANEL\n"
      "                     the ribbon panel under unit l's or r's colour sensor: yellow (default),\n"
      "                     magenta, cyan, overcoat, none\n"
      "  --ribbon UNIT TYPE[:SUPPLY_MM[:TAKEUP_MM[:DRIVE_MODE]]]\n"
      "                     the ribbon roll in unit l or r: mark8x10, mark8x12, color8x10k1 (default),\n"
      "                     color8x12k1, color8x10k2, color8x12k2; unless given, the supply holds the whole\n"
      "                     roll and the take-up 1000 mm, as on a new roll; the unit's own drive mode\n"
      "                     (1 or 2) in place of --ribbon-drive-mode\n"
      "  --media 8x10|8x12|none\n"
      "                     colour ribbons of that size (kind 1) in both units, in place of the --ribbon\n"
      "                     types, or no ribbon in either; the printer offers the print sizes of its media\n"
      "                     (default 8x10); without --media, --ribbon or --ribbon-l/-r, a state directory\n"
      "                     that kept its mechanism keeps its ribbons as they were\n"
      "  --ribbon-l=TYPE, --ribbon-r=TYPE\n"
      "                     one unit's ribbon in place of the media's: a new roll of a --ribbon type,\n"
      "                     spent (the unit's roll down to its leader) or none\n"
      "  --ribbon-drive-mode N\n"
      "                     1: the supply motor also pays out forward; 2 (default): it does not\n"
      "  --ribbon-fault UNIT FAULT\n"
      "                     a ribbon fault from power-on in unit l or r: cut, end, no-ribbon,\n"
      "                     supply-jammed, take-up-stalled (repeatable)\n"
"  --paper-fault FAULT\n"
      "                     a fault of the paper web from power-on: jammed (the paper stands, the main\n"
      "                     drive slips), rollenc-jammed, roll-stalled, detached (the roll lets go of the\n"
      "                     web) (repeatable)\n"
      "  --echo-mechanism   every change of a motor, fan, clutch, colour LED, axis or ribbon on the console\n"
      "  --engine-version N the printer's \"Engine Version\" 1-5 (1 the EM2 mechanism, others EM3), written\n"
      "                     into the main EEPROM before the boot as the factory would\n"
      "  --ambient C        the room's temperature in degrees Celsius (default 25)\n"
      "  --humidity PCT     the room's relative humidity in percent (default 50)\n"
      "  --hot-head UNIT    unit l's or r's head stays hot: it does not cool (repeatable)\n"
      "  --usb-port PORT    the port on the bus, eight hex digits (default: from the state directory)\n"
      "  --sheets DIR       each printed sheet as PNG files into DIR as it is printed (sheet-NNNN-L.png,\n"
      "                     sheet-NNNN-L-overcoat.png; -R for unit R)\n"
      "  --trace            every console line: the firmware's start-up and control traces too (by\n"
      "                     default the console shows the board, LCD, LED, panel, cable and action\n"
      "                     lines and the firmware's errors)\n"
      "  --trace=TEXT       besides those, the lines that begin with TEXT, e.g. --trace=[MAIN]\n"
      "                     (repeatable)\n"
      "  --act MS:ACTION[,ACTION]\n"
      "                     operator actions at virtual time MS of this boot, e.g. 5000:open=front\n"
      "                     (repeatable; a restart carries the actions still to come, their times from\n"
      "                     its own power-on); --act list prints the actions\n"
      "  --operator         an operator at the printer answers every prompt of the auto-diagnosis and the\n"
      "                     auto-load check on the LCD (covers, ribbons, paper, keys), as a person would\n"
      "  --panel=stdin      press the panel keys with lines typed on standard input (see README, \"Using\n"
      "                     the panel\"): menu, enter, feed, clear, inc (+), dec (-), chords such as\n"
      "                     inc+dec+feed, tap KEYS [MS], press KEYS, release [KEYS], hold MS KEYS, wait MS,\n"
      "                     wait-lcd TEXT [MS], end; and the operator actions of --act, done on the running\n"
      "                     printer: a line ACTION[,ACTION], e.g. close=front or ribbon-exchange=l:color8x10k1;\n"
      "                     a bad line is named on standard error and skipped\n"
      "  --panel-script FILE\n"
      "                     the same lines from FILE, played from power-on; the file is checked whole\n"
      "                     before the boot (exit code 2 naming a bad line); a wait-lcd whose text does\n"
      "                     not show ends the run with exit code 5\n"
      "SIGINT and SIGTERM end the run.\n",
      stderr);
}

// The values each option takes, named when an argument is refused. A
// name ending in '=' takes its value in the same argument.
struct OptionValues {
  const char* pszName;
  const char* pszValues;
};

// Searched from the top by ReportBadArgument; "--ribbon" matches only the exact argument, so
// "--ribbon-l=..." still reaches its own entry further down.
constexpr OptionValues kOptionValues[] = {
    {"--state", "a directory"},
    {"--serial", "8 printable characters"},
    {"--on-reset=", "exec, exit"},
    {"--paced=", "a factor above 0"},
    {"--usb-bus", "a directory"},
    {"--usb-port", "eight hex digits"},
    {"--open-cover", "front, side-l, side-r, paper, guide, upper-l, upper-r, tray"},
    {"--roll=", "threaded, new, none"},
    {"--roll-lines=", "a whole number of lines from 1 to 1000000"},
    {"--ribbon-panel", "UNIT PANEL: l, r and yellow, magenta, cyan, overcoat, none"},
    {"--ribbon", "UNIT TYPE[:SUPPLY_MM[:TAKEUP_MM[:DRIVE_MODE]]]: l, r and mark8x10, mark8x12, color8x10k1, "
                 "color8x12k1, color8x10k2, color8x12k2"},
    {"--media", "8x10, 8x12, none"},
    {"--ribbon-l=", "mark8x10, mark8x12, color8x10k1, color8x12k1, color8x10k2, color8x12k2, spent, none"},
    {"--ribbon-r=", "mark8x10, mark8x12, color8x10k1, color8x12k1, color8x10k2, color8x12k2, spent, none"},
    {"--ribbon-drive-mode", "1, 2"},
    {"--ribbon-fault", "UNIT FAULT: l, r and cut, end, no-ribbon, supply-jammed, take-up-stalled"},
    {"--paper-fault", "jammed, rollenc-jammed, roll-stalled, detached"},
    {"--act", "MS:ACTION[,ACTION] or list"},
    {"--panel-script", "a file"},
    {"--engine-version", "1, 2, 3, 4, 5"},
    {"--ambient", "degrees Celsius above 0"},
    {"--humidity", "a percentage from 0 to 100"},
    {"--hot-head", "l, r"},
    {"--sheets", "a directory"},
    {"--run-for-ms", "a number of milliseconds above 0"},
    {"--trace=", "the beginning of the console lines to show, e.g. [MAIN]"},
};

// Says which argument was refused and, for a known option, what it takes.
void ReportBadArgument(int argc, char** argv, int i) {
  const std::string_view arg = argv[i];
  for (const OptionValues& option : kOptionValues) {
    const std::string_view name = option.pszName;
    // For a name ending in '=' any argument starting with it matches, e.g. "--paced=0" matches
    // "--paced="; other names must equal the argument.
    if (name.back() == '=' ? arg.rfind(name, 0) == 0 : arg == name) {
      std::string given(arg);
      // The option's own values that follow it (at most two).
      for (int k = i + 1; name.back() != '=' && k < argc && k <= i + 2 && argv[k][0] != '-'; ++k) {
        given += std::string(" ") + argv[k];
      }
      std::fprintf(stderr, "printer-sim: bad argument '%s': %s takes %s\n", given.c_str(), option.pszName,
                   option.pszValues);
      return;
    }
  }
  // Reached also for a known option given last with its value missing, since the loop above found
  // no match that falls short of it... only when no table name matched the argument at all.
  std::fprintf(stderr, "printer-sim: unknown argument '%s'\n", argv[i]);
}

bool ParseNumber(std::string_view text, double* pValue) {
  const std::string s(text);
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(s.c_str(), &end);
  // Refused: an empty string, trailing text ("5ms"), a range error from strtod, and zero or below,
  // so every caller gets a strictly positive value.
  if (s.empty() || end == nullptr || *end != '\0' || errno != 0 || v <= 0) return false;
  *pValue = v;
  return true;
}

bool Parse(int argc, char** argv, Options* pOptions) {
  // Each branch consumes its own values by advancing i; when a branch's conditions fail (value
  // missing or invalid) control falls through to the final else, which reports the argument and
  // fails the whole parse.
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    double number = 0;
    if (arg == "--state" && i + 1 < argc) {
      pOptions->stateDir = argv[++i];
    } else if (arg.rfind("--state=", 0) == 0) {
      pOptions->stateDir = std::string(arg.substr(8));
    } else if (arg == "--serial" && i + 1 < argc) {
      std::string why;
      // Checked here so a bad serial is named with the reason given by eepromimage instead of the
      // generic table text.
      if (!eepromimage::ValidSerialNumber(argv[i + 1], &why)) {
        std::fprintf(stderr, "printer-sim: --serial '%s': %s\n", argv[i + 1], why.c_str());
        return false;
      }
      pOptions->serial = argv[++i];
    } else if (arg == "--blank") {
      pOptions->bBlank = true;
    } else if (arg == "--on-reset=exec") {
      pOptions->bExecOnReset = true;
    } else if (arg == "--on-reset=exit") {
      pOptions->bExecOnReset = false;
    } else if (arg == "--virtual") {
      pOptions->bPaced = false;
    } else if (arg.rfind("--paced=", 0) == 0 && ParseNumber(arg.substr(8), &number)) {
      pOptions->bPaced = true;
      pOptions->pacedFactor = number;
    } else if (arg == "--usb-bus" && i + 1 < argc) {
      pOptions->usbBus = argv[++i];
    } else if (arg == "--usb-port" && i + 1 < argc && sim::cable::IsValidPort(argv[i + 1])) {
      pOptions->usbPort = argv[++i];
    } else if (sim::Cover cover{}; arg == "--open-cover" && i + 1 < argc &&
                                   sim::MechanismInputs::ParseCover(argv[i + 1], &cover)) {
      // Cover value 2, for instance, sets bit 4 (1u << 2).
      pOptions->openCovers |= 1u << static_cast<uint32_t>(cover);
      ++i;
    } else if (sim::Panel panel{}; arg == "--ribbon-panel" && i + 2 < argc &&
                                   (std::strcmp(argv[i + 1], "l") == 0 || std::strcmp(argv[i + 1], "r") == 0) &&
                                   sim::RibbonColors::ParsePanel(argv[i + 2], &panel)) {
      pOptions->ribbonPanels[argv[i + 1][0] == 'l' ? 0 : 1] = panel;
      i += 2;
    } else if (sim::PrintUnit unit{}; arg == "--ribbon" && i + 2 < argc && ParseUnit(argv[i + 1], &unit) &&
                                      sim::ParseRibbonLoad(argv[i + 2], &pOptions->ribbons[static_cast<uint32_t>(unit)])) {
      pOptions->loadRibbons[static_cast<uint32_t>(unit)] = true;
      i += 2;
    } else if (sim::Media media{}; arg == "--media" && i + 1 < argc && sim::ParseMedia(argv[i + 1], &media)) {
      pOptions->media = media;
      ++i;
    } else if (sim::UnitRibbon unitRibbon{}; (arg.rfind("--ribbon-l=", 0) == 0 || arg.rfind("--ribbon-r=", 0) == 0) &&
                                              sim::ParseUnitRibbon(argv[i] + std::strlen("--ribbon-l="), &unitRibbon)) {
      // In "--ribbon-l=" and "--ribbon-r=" the unit letter is character 9; both prefixes have the
      // same length, so one strlen serves for the value's start.
      pOptions->unitRibbons[arg[9] == 'l' ? 0 : 1] = unitRibbon;
    } else if (arg == "--ribbon-drive-mode" && i + 1 < argc &&
               (std::strcmp(argv[i + 1], "1") == 0 || std::strcmp(argv[i + 1], "2") == 0)) {
      pOptions->ribbonDriveMode = argv[++i][0] == '1' ? 1 : 2;
    } else if (sim::RibbonFault fault{}; arg == "--ribbon-fault" && i + 2 < argc && ParseUnit(argv[i + 1], &unit) &&
                                         sim::ParseRibbonFault(argv[i + 2], &fault)) {
      pOptions->ribbonFaults.emplace_back(unit, fault);
      i += 2;
    } else if (sim::WebFault webFault{}; arg == "--paper-fault" && i + 1 < argc &&
                                         sim::ParseWebFault(argv[i + 1], &webFault)) {
      pOptions->paperFaults.push_back(webFault);
      ++i;
    } else if (arg == "--paper-fault" && i + 1 < argc && std::strcmp(argv[i + 1], "detached") == 0) {
      pOptions->bRollDetached = true;
      ++i;
    } else if (arg == "--act" && i + 1 < argc && std::strcmp(argv[i + 1], "list") == 0) {
      pOptions->bListActions = true;
      ++i;
    } else if (arg == "--act" && i + 1 < argc) {
      sim::TimedActions acts;
      std::string error;
      // A timed action that does not parse ends the parse with its own error, not the usage table.
      if (!sim::ParseTimedActions(argv[++i], &acts, &error)) {
        std::fprintf(stderr, "printer-sim: --act %s: %s\n", argv[i], error.c_str());
        return false;
      }
      pOptions->acts.push_back(std::move(acts));
    } else if (arg == "--operator") {
      pOptions->bOperator = true;
    } else if (arg == "--panel=stdin") {
      pOptions->bPanelStdin = true;
    } else if (arg == "--panel-script" && i + 1 < argc) {
      pOptions->panelScriptPath = argv[++i];
    } else if (arg == "--echo-mechanism") {
      pOptions->bEchoMechanism = true;
    } else if (arg == "--engine-version" && i + 1 < argc && ParseNumber(argv[i + 1], &number) && number >= 1 &&
               number <= 5 && number == static_cast<double>(static_cast<uint32_t>(number))) {
      pOptions->engineVersion = static_cast<uint32_t>(number);
      ++i;
    } else if (arg == "--ambient" && i + 1 < argc && ParseNumber(argv[i + 1], &number)) {
      pOptions->climate.ambientC = number;
      ++i;
    } else if (arg == "--humidity" && i + 1 < argc && ParseNumber(argv[i + 1], &number) && number >= 0 &&
               number <= 100) {
      pOptions->climate.humidityPct = number;
      ++i;
    } else if (arg == "--hot-head" && i + 1 < argc && ParseUnit(argv[i + 1], &unit)) {
      pOptions->climate.stuckHot[static_cast<uint32_t>(unit)] = true;
      ++i;
    } else if (arg == "--sheets" && i + 1 < argc) {
      pOptions->sheetDir = argv[++i];
    } else if (arg == "--trace") {
      pOptions->bTraceAll = true;
    } else if (arg.rfind("--trace=", 0) == 0 && arg.size() > 8) {
      pOptions->traces.emplace_back(arg.substr(8));
    } else if (arg == "--no-paper") {
      pOptions->bRollLoaded = false;
    } else if (sim::RollStart start{}; arg.rfind("--roll=", 0) == 0 &&
                                       sim::ParseRollStart(std::string(arg.substr(7)).c_str(), &start)) {
      pOptions->rollStart = start;
    } else if (arg.rfind("--roll-lines=", 0) == 0 && ParseNumber(arg.substr(13), &number) && number <= 1.0e6 &&
               number == static_cast<double>(static_cast<uint32_t>(number))) {
      pOptions->rollLines = static_cast<uint32_t>(number);
    } else if (arg == "--run-for-ms" && i + 1 < argc && ParseNumber(argv[i + 1], &number)) {
      // The product is truncated to whole nanoseconds, so a fractional millisecond count such as
      // 1.5 is kept.
      pOptions->runFor = static_cast<sim::Nanos>(number * static_cast<double>(sim::kNsPerMs));
      ++i;
    } else {
      ReportBadArgument(argc, argv, i);
      return false;
    }
  }
  // Listing the actions needs no machine, so --state is not required for it.
  if (pOptions->bListActions) return true;
  if (pOptions->stateDir.empty()) {
    std::fputs("printer-sim: --state DIR is required\n", stderr);
    return false;
  }
  return true;
}

// Set only while the machine in main exists, and cleared before it is destroyed, so the signal
// handler never reaches a destroyed board.
sim::Board* g_pBoard = nullptr;

// The handler only asks the board to stop; the run then returns through its normal path and main
// cleans up.
void OnStopSignal(int) {
  if (g_pBoard != nullptr) g_pBoard->RequestStop();
}

// Descriptors inherited from whoever started us must not leak into the
// process image a reset executes.
void MarkInheritedCloseOnExec() {
  // Descriptors 0-2 stay inheritable so a restarted image keeps the same console; numbers not open
  // make fcntl fail and are skipped.
  for (int fd = 3; fd < 1024; ++fd) {
    const int flags = fcntl(fd, F_GETFD);
    if (flags >= 0) fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
  }
}

// The arguments of the restart: without the factory provisioning options
// and the roll put in at the first power-on (the state keeps the roll),
// and with the operator actions still to come at their times from the next
// power-on (`now` is this boot's time of the restart). A panel script was
// this boot's: the restart plays none.
std::vector<std::string> RestartArguments(int argc, char** argv, const std::vector<sim::TimedActions>& acts,
                                          sim::Nanos now) {
  // argv[0] is kept as the first entry, so the restart runs with the same program name.
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) {
    // These options are dropped together with their value; the --act ones are rebuilt below from
    // the actions not yet done.
    if ((std::strcmp(argv[i], "--engine-version") == 0 || std::strcmp(argv[i], "--act") == 0 ||
         std::strcmp(argv[i], "--panel-script") == 0) &&
        i + 1 < argc) {
      ++i;
      continue;
    }
    // Both roll options are single arguments, so only the argument itself is skipped.
    if (std::strncmp(argv[i], "--roll=", 7) == 0 || std::strncmp(argv[i], "--roll-lines=", 13) == 0) continue;
    args.emplace_back(argv[i]);
  }
  for (const sim::TimedActions& act : acts) {
    // Actions already past are dropped; one due exactly at the reset time is kept with time 0.
    if (act.at < now) continue;
    // Times are made relative to the restart and truncated to whole milliseconds: an action at
    // 5000 ms, reset at 3000 ms, becomes "--act 2000:open=front".
    std::string text = std::to_string((act.at - now) / sim::kNsPerMs) + ":";
    for (size_t k = 0; k < act.actions.size(); ++k) text += (k == 0 ? "" : ",") + act.actions[k];
    args.emplace_back("--act");
    args.push_back(std::move(text));
  }
  return args;
}

// A serial number of the factory's form made from the state directory:
// P and seven digits of its port's digest.
std::string SerialFor(const std::string& stateDir) {
  // The port string is read as hexadecimal into a 32-bit value; only its last seven decimal digits
  // are used.
  const uint32_t digest = static_cast<uint32_t>(std::strtoul(sim::cable::PortFor(stateDir).c_str(), nullptr, 16));
  char serial[16];
  // Zero-padded to seven digits, e.g. a digest of 123 gives "P0000123", eight characters as
  // --serial requires.
  std::snprintf(serial, sizeof serial, "P%07u", digest % 10000000u);
  return serial;
}

// A new state directory becomes the printer as it leaves the factory
// (unless a blank board is asked for); the console says which.
bool PrepareNewState(const Options& options) {
  const sim::StateDir dir(options.stateDir);
  // An existing directory is used as it is; --serial and --blank then have no effect.
  if (!dir.IsNew()) return true;
  // Nothing is written for a blank board here; the message only reports the choice.
  if (options.bBlank) {
    std::printf("[board] new state directory %s: a blank board (EEPROMs erased, no CIS calibration)\n",
                options.stateDir.c_str());
    return true;
  }
  eepromimage::Provisioning provisioning;
  // An explicit --serial has already been validated in Parse.
  provisioning.serial = options.serial.empty() ? SerialFor(options.stateDir) : options.serial;
  std::string error;
  if (!dir.ProvisionFactory(provisioning, &error)) {
    std::fprintf(stderr, "printer-sim: state directory %s: %s\n", options.stateDir.c_str(), error.c_str());
    return false;
  }
  std::printf("[board] new state directory %s: the printer as it leaves the factory, serial %s\n",
              options.stateDir.c_str(), provisioning.serial.c_str());
  std::fflush(stdout);
  return true;
}

// Loads and checks the whole panel script before the boot.
bool LoadPanelScript(Options* pOptions) {
  // No script given: nothing to load, and the panel gets no script lines.
  if (pOptions->panelScriptPath.empty()) return true;
  std::ifstream in(pOptions->panelScriptPath, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "printer-sim: --panel-script %s: cannot be read\n", pOptions->panelScriptPath.c_str());
    return false;
  }
  // The whole file is read and parsed at once, so a bad line stops the run before the boot rather
  // than partway through it.
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string error;
  if (!sim::ParseOperatorScript(text, &pOptions->panelScript, &error)) {
    std::fprintf(stderr, "printer-sim: --panel-script %s: %s\n", pOptions->panelScriptPath.c_str(), error.c_str());
    return false;
  }
  return true;
}

// Standard input's lines (the panel's keys and the operator's actions) into
// the panel's inbox, each checked as it comes: a bad line is named on
// standard error and skipped. The thread ends at
// the end of the input; it only ever touches the inbox.
void StartPanelReader(std::shared_ptr<sim::PanelInbox> inbox) {
  // The lambda holds its own reference to the inbox, so the inbox outlives main's copy for as long
  // as the thread keeps reading.
  std::thread([inbox] {
    std::string line;
    // Counts every line read, including skipped ones, so errors name the line's real position in
    // the input.
    size_t lineNumber = 0;
    while (std::getline(std::cin, line)) {
      std::optional<sim::PanelCommand> command;
      std::string error;
      if (!sim::ParseOperatorLine(line, ++lineNumber, &command, &error)) {
        std::fprintf(stderr, "printer-sim: panel: %s; the line is skipped\n", error.c_str());
        continue;
      }
      // A line that parses without giving a command posts nothing.
      if (command) inbox->Post(std::move(*command));
    }
  }).detach();
}

// Runs the machine to its end or `runFor`, with each list of actions at
// its time; a run that ends first leaves the rest undone. A panel line
// "end" ends the run, and so does a panel wait that failed.
sim::RunResult RunWithActions(sim::Machine& machine, const Options& options, const sim::PanelPlayer* pPanel) {
  // Pointers into options.acts, which stays alive and unchanged for the whole run.
  std::vector<const sim::TimedActions*> pending;
  for (const sim::TimedActions& act : options.acts) pending.push_back(&act);
  // Stable, so lists given for the same time keep their command-line order.
  std::stable_sort(pending.begin(), pending.end(),
                   [](const sim::TimedActions* a, const sim::TimedActions* b) { return a->at < b->at; });
  // The stop condition handed to RunUntil; without a panel it never becomes true.
  const auto panelDone = [pPanel] { return pPanel != nullptr && (pPanel->Ended() || !pPanel->Failure().empty()); };
  // Without --run-for-ms, ~Nanos{0} / 2 serves as an end no run is meant to reach.
  const sim::Nanos end = options.runFor != 0 ? options.runFor : ~sim::Nanos{0} / 2;
  for (const sim::TimedActions* pAct : pending) {
    // Because the list is sorted, every later action is also past the end, so the loop stops here.
    if (pAct->at >= end) break;
    // An action due now or in the past (time 0, or the same time as the one before) is done
    // without running the machine.
    if (pAct->at > machine.Now()) {
      const sim::RunResult result = machine.RunUntil(panelDone, pAct->at - machine.Now());
      // A run that stopped for any reason but reaching the action's time ends everything here, so
      // the remaining actions are never done.
      if (result != sim::RunResult::TimeLimit) return result;
    }
    // Each action is logged with its virtual millisecond before it is tried, so the console shows
    // when it happened.
    for (const std::string& action : pAct->actions) {
      machine.GetBoard().ConsoleLine("[act] " + std::to_string(machine.Now() / sim::kNsPerMs) + " ms " + action);
      std::string error;
      // A refused action is logged and the run goes on.
      if (!machine.Act(action, &error)) machine.GetBoard().ConsoleLine("[act] " + error);
    }
  }
  // Reached when the last action fell exactly at the end.
  if (machine.Now() >= end) return sim::RunResult::TimeLimit;
  return machine.RunUntil(panelDone, end - machine.Now());
}

}  // namespace

int main(int argc, char** argv) {
  // A person or a program follows the console as it comes, also from a
  // file: each line goes out when it ends.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  Options options;
  // Any refused argument prints the whole usage text after the specific message.
  if (!Parse(argc, argv, &options)) {
    Usage();
    return sim::kExitUsage;
  }
  if (options.bListActions) {
    std::fputs("operator actions (--act MS:ACTION[,ACTION], ACTION as NAME or NAME=ARG):\n", stdout);
    std::fputs(sim::OperatorActionList().c_str(), stdout);
    return sim::kExitEnded;
  }
  // The script is checked before a new state directory is provisioned, so a bad script leaves
  // nothing written.
  if (!LoadPanelScript(&options)) return sim::kExitUsage;
  if (!PrepareNewState(options)) return sim::kExitFault;
  // Done before the machine opens its own files, so only descriptors that came from the parent are
  // marked here.
  MarkInheritedCloseOnExec();

  sim::MachineOptions machineOptions;
  machineOptions.stateDir = options.stateDir;
  machineOptions.engineVersion = options.engineVersion;
  machineOptions.bPaced = options.bPaced;
  machineOptions.pacedFactor = options.pacedFactor;
  machineOptions.openCovers = options.openCovers;
  machineOptions.bRollLoaded = options.bRollLoaded;
  machineOptions.rollStart = options.rollStart;
  machineOptions.rollLines = options.rollLines;
  machineOptions.ribbonPanels = options.ribbonPanels;
  machineOptions.bEchoMechanism = options.bEchoMechanism;
  machineOptions.ribbons = options.ribbons;
  machineOptions.loadRibbons = options.loadRibbons;
  machineOptions.media = options.media;
  machineOptions.unitRibbons = options.unitRibbons;
  machineOptions.ribbonDriveMode = options.ribbonDriveMode;
  machineOptions.climate = options.climate;
  machineOptions.sheetDir = options.sheetDir;
  // Every console line is echoed, but only those the ConsoleView accepts reach stdout; the view is
  // copied into the filter.
  machineOptions.bEchoConsole = true;
  machineOptions.echoFilter = [view = sim::ConsoleView(options.bTraceAll, options.traces)](std::string_view line) {
    return view.Shows(line);
  };
  // Stays Fault only if the block returns early, which it does only for a cable error.
  sim::RunResult result = sim::RunResult::Fault;
  sim::Nanos endedAt = 0;
  bool panelFailed = false;
  {
    // The block scope ends the machine, its cable and the bot before a reset's exec or the
    // process's exit.
    sim::Machine machine(machineOptions);
    // Faults are set after construction and before the first run, so they hold from power-on.
    for (const auto& [unit, fault] : options.ribbonFaults) machine.MechanismFaults().SetRibbonFault(unit, fault, true);
    for (const sim::WebFault fault : options.paperFaults) machine.MechanismFaults().SetPaperFault(fault, true);
    if (options.bRollDetached) machine.MechanismFaults().DetachPaperRoll();
    // The USB cable to the hosts of this machine: the printer's socket is in
    // the bus directory while its USB device is configured. It goes before
    // the machine does, so a reset's exec finds the socket removed.
    std::unique_ptr<sim::cable::CableTransport> cable;
    // Without a USB root hub on the board there is no cable, and hosts cannot reach the printer.
    if (sim::UsbRootHub* hub = machine.GetBoard().FindDevice<sim::UsbRootHub>()) {
      const std::string bus = options.usbBus.empty() ? sim::cable::DefaultBusDirectory() : options.usbBus;
      const std::string port = options.usbPort.empty() ? sim::cable::PortFor(options.stateDir) : options.usbPort;
      cable = std::make_unique<sim::cable::CableTransport>(machine.GetBoard(), *hub, bus, port);
      // A cable that could not be set up ends the run before the boot; leaving the block destroys
      // the cable, then the machine.
      if (!cable->Error().empty()) {
        std::fprintf(stderr, "printer-sim: USB cable: %s\n", cable->Error().c_str());
        return sim::kExitUsage;
      }
    }
    // Set before the handlers are installed, so a signal always finds a board.
    g_pBoard = &machine.GetBoard();
    struct sigaction sa {};
    sa.sa_handler = OnStopSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);

    // Declared after the cable, so it is destroyed before the cable and machine when the block
    // ends.
    std::unique_ptr<sim::OperatorBot> bot;
    if (options.bOperator) bot = std::make_unique<sim::OperatorBot>(machine);
    const sim::PanelPlayer* pPanel = nullptr;
    // The panel plays the script and, with stdin, also takes lines from the inbox; with stdin
    // only, the script played is empty.
    if (options.bPanelStdin || !options.panelScript.empty()) {
      sim::PanelPlayer& panel = machine.Panel();
      panel.Play(std::move(options.panelScript));
      if (options.bPanelStdin) {
        auto inbox = std::make_shared<sim::PanelInbox>();
        panel.OpenInbox(inbox);
        StartPanelReader(std::move(inbox));
      }
      pPanel = &panel;
    }
    // Returns on the first of: the firmware's end, a reset, a fault, the panel's end or failure,
    // or the time limit.
    result = RunWithActions(machine, options, pPanel);
    // A failed panel wait leaves a failure text; main reports it and turns ConditionMet into the
    // panel exit code below.
    if (pPanel != nullptr && !pPanel->Failure().empty()) {
      std::fprintf(stderr, "printer-sim: panel: %s\n", pPanel->Failure().c_str());
      panelFailed = true;
    }
    // Taken before the machine goes, for the restart's action times.
    endedAt = machine.Now();
    if (result == sim::RunResult::TimeLimit) {
      machine.GetBoard().ConsoleLine("[board] stopped at " + std::to_string(machine.Now() / sim::kNsPerMs) + " ms");
    }
    // Faults the machine did not expect go to stderr, one line each, before the exit code is
    // chosen.
    for (const std::string& fault : machine.UnexpectedFaults()) std::fprintf(stderr, "printer-sim: fault: %s\n", fault.c_str());
    // The cable's report is written to the console before the cable is torn down.
    if (cable) machine.GetBoard().ConsoleLine(cable->Report());
    cable.reset();
    // Cleared before the machine is destroyed, so a late signal finds no board.
    g_pBoard = nullptr;
  }
  // Only the output streams: the panel's reader thread may hold standard
  // input's lock in a read that waits for the next line.
  std::fflush(stdout);
  std::fflush(stderr);

  // Only the Reset case can leave without an exit code, by replacing the process image.
  switch (result) {
    case sim::RunResult::Reset:
      if (options.bExecOnReset) {
        // The factory's provisioning was done by this boot: a restart finds
        // the EEPROM as the firmware left it.
        std::vector<std::string> restart = RestartArguments(argc, argv, options.acts, endedAt);
        std::vector<char*> restartArgs;
        // The strings in restart live until execv, so their data pointers stay valid.
        for (std::string& arg : restart) restartArgs.push_back(arg.data());
        restartArgs.push_back(nullptr);
        // /proc/self/exe re-runs this same program, so the restart boots the same state directory
        // with the next boot number.
        execv("/proc/self/exe", restartArgs.data());
        // execv returned, so the restart could not happen.
        std::fprintf(stderr, "printer-sim: cannot restart: %s\n", std::strerror(errno));
        return sim::kExitFault;
      }
      // With --on-reset=exit the reset ends the process with its own code.
      return sim::kExitWatchdogRestart;
    case sim::RunResult::Fault:
      return sim::kExitFault;
    case sim::RunResult::ConditionMet:
      // ConditionMet comes from the panel: a failed wait gives the panel-script code, a panel
      // "end" the normal one.
      if (panelFailed) return sim::kExitPanelScript;
      break;
    case sim::RunResult::TimeLimit:
    case sim::RunResult::Ended:
      break;
  }
  return sim::kExitEnded;
}
