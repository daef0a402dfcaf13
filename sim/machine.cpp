/*
 * Builds and drives the one virtual board this process may boot. The constructor prepares the
 * state directory and loads any saved mechanism, then builds the Board with its devices, ribbon
 * loads and ribbon faults, places the mechanism and powers on. Run turns the board's RunState into
 * a RunResult, and RunUntil repeats Run until a condition holds or the time runs out. RunStep and
 * AtNextPass queue work into g_idleSteps, which the board runs between main-loop passes of the
 * firmware. The device accessors look the device up on the board and abort if it is absent; the
 * USB host port and the panel player are made on first use.
 */
#include "sim/machine.h"

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <iterator>

#include "sim/board_devices.h"
#include "sim/mechanism_keeper.h"
#include "sim/media_option.h"
#include "sim/mechanism/input_faults.h"
#include "sim/mechanism/mechanism_inputs.h"
#include "sim/mechanism/mechanism_state.h"
#include "sim/mechanism/print_recorder.h"
#include "sim/mechanism/cut_sheets.h"
#include "sim/mechanism/printed_sheets.h"
#include "sim/operator_actions.h"
#include "sim/panel/panel.h"
#include "sim/panel/panel_player.h"
#include "sim/panel/panel_script.h"
#include "sim/stall_detector.h"
#include "sim/state_dir.h"
#include "sim/usb/usb_host_port.h"
#include "sim/usb/usb_root_hub.h"

namespace sim {

namespace {
// The application entry of the one machine of this process.
std::function<void()> g_appEntry;
// A plain function, so that it fits config.appOverride; it calls the std::function the constructor
// moved into g_appEntry.
void RunAppEntry() { g_appEntry(); }
// Set by the first Machine and never cleared, not even by the destructor, so a second Machine in
// the same process always aborts.
bool g_bFirmwareBooted = false;
// Steps for the application task between two main-loop passes.
std::deque<std::function<void()>> g_idleSteps;
// The steps queued before this pass; a step may queue one for the next.
void RunIdleSteps() {
  // Counts only the steps queued at entry, so a step that queues another leaves it for the next
  // pass. Each step is moved out and popped before it is called, so a push made during the call
  // leaves the queue in order.
  for (size_t n = g_idleSteps.size(); n > 0; --n) {
    std::function<void()> step = std::move(g_idleSteps.front());
    g_idleSteps.pop_front();
    step();
  }
}
}  // namespace

const char* ToString(RunResult result) {
  switch (result) {
    case RunResult::ConditionMet: return "condition met";
    case RunResult::TimeLimit: return "time limit";
    case RunResult::Ended: return "ended";
    case RunResult::Reset: return "restart";
    case RunResult::Fault: return "fault";
  }
  // Reached only for a value outside the named cases.
  return "?";
}

Machine::Machine(MachineOptions options) {
  if (g_bFirmwareBooted) {
    std::fputs(
        "virtual board: one boot of the firmware per process (its globals start zeroed only once, as after "
        "reset); run each boot in its own process (ctest, --gtest_filter or sim::RunBoots)\n",
        stderr);
    std::abort();
  }
  g_bFirmwareBooted = true;
  // Without a state directory the boot number keeps its initial value, and no mechanism state is
  // loaded, kept or saved.
  if (!options.stateDir.empty()) {
    const StateDir state(options.stateDir);
    if (!state.Prepare()) {
      std::fprintf(stderr, "virtual board: cannot prepare state directory %s\n", options.stateDir.c_str());
    }
    if (options.engineVersion != 0 && !state.WriteEngineVersion(options.engineVersion)) {
      std::fprintf(stderr, "virtual board: cannot write the engine version into %s\n", options.stateDir.c_str());
    }
    m_bootNumber = state.CountBoot();
    m_stateDir = options.stateDir;
    // Must come before the ribbon steps below, which read m_pLoadedMechanism.
    LoadMechanismState();
  }
  m_bStopAtKernelEnd = options.bStopAtKernelEnd;
  BoardConfig config;
  config.kernel = options.kernel != nullptr ? options.kernel : &g_KernelConfiguration;
  config.bPaced = options.bPaced;
  config.pacedFactor = options.pacedFactor;
  config.bEchoConsole = options.bEchoConsole;
  config.echoFilter = options.echoFilter;
  config.bootNumber = m_bootNumber;
  if (options.appEntry) {
    g_appEntry = std::move(options.appEntry);
    config.appOverride = RunAppEntry;
  }
  config.idlePass = RunIdleSteps;
  m_board = std::make_unique<Board>(config);
  m_stall = std::make_unique<StallDetector>(*m_board);
  m_board->GetKernel().TraceDispatches(options.bTraceDispatches);
  if (options.media) ApplyMedia(*options.media, &options.ribbons);
  // optional-to-value comparison: true only when media was given and is Media::None; an empty
  // option leaves both units without the fault.
  std::array<bool, 2> noRibbon{options.media == Media::None, options.media == Media::None};
  if (m_pLoadedMechanism) {
    const bool bMedia = options.media.has_value();
    // A unit takes the saved ribbon state when loadRibbons asks for it or when any media option
    // was given.
    ApplyRibbonState(*m_pLoadedMechanism, {options.loadRibbons[0] || bMedia, options.loadRibbons[1] || bMedia},
                     &options.ribbons, &noRibbon);
  }
  // A unit's own ribbon comes last: a spent roll is the unit's roll spent.
  for (uint32_t u = 0; u < 2; ++u) {
    // A unit ribbon comes after media and saved state, so its load and its NoRibbon flag win over
    // both.
    if (!options.unitRibbons[u]) continue;
    options.ribbons[u] = LoadOfUnitRibbon(*options.unitRibbons[u], options.ribbons[u]);
    noRibbon[u] = options.unitRibbons[u]->kind == UnitRibbon::Kind::None;
  }
  // The devices take the ribbon loads worked out above. MechanismFaults finds InputFaults among
  // these devices, so the NoRibbon faults can only be set after this call.
  InstallBoardDevices(*m_board, BoardInputs{options.stateDir, options.pcbRevision, options.engineVersion, options.bUsbHighSpeed, options.openCovers, options.bRollLoaded, options.ribbonPanels, options.bEchoMechanism, options.dspLink, options.ribbons, options.ribbonDriveMode, options.paperRollDiameterMm, options.climate, options.rollLines, options.rollStart});
  for (uint32_t u = 0; u < 2; ++u) {
    if (noRibbon[u]) MechanismFaults().SetRibbonFault(static_cast<PrintUnit>(u), RibbonFault::NoRibbon, true);
  }
  if (!options.sheetDir.empty()) InstallPrintedSheets(*m_board, options.sheetDir);
  // Called even when sheetDir is empty, unlike the printed sheets above.
  InstallCutSheets(*m_board, options.sheetDir);
  // A roll the options leave as it was stays where the last boot left it.
  PlaceMechanismState(options.bRollLoaded && options.rollStart == RollStart::Threaded);
  KeepMechanismState();
  m_board->ConsoleLine("[board] boot " + std::to_string(m_bootNumber));
  // Power comes last, once every device and the mechanism are in place.
  m_board->PowerOn();
}

Machine::~Machine() {
  // The keeper stops before the final save, and the save runs while m_board still exists;
  // SaveMechanismState returns early without a board.
  if (m_keeper) m_keeper->Stop();
  SaveMechanismState();
  m_usbHost.reset();
  m_panel.reset();
  m_stall.reset();
  g_appEntry = nullptr;
  g_idleSteps.clear();
}

void Machine::LoadMechanismState() {
  const std::string path = StateDir(m_stateDir).MechanismPath();
  std::ifstream in(path, std::ios::binary);
  // m_pLoadedMechanism stays null, which PlaceMechanismState reads as a new mechanism.
  if (!in) return;  // a new printer: the mechanism as it leaves the factory
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto pState = std::make_unique<MechanismState>();
  std::string error;
  // On a decode failure only the note is set; the pointer stays null and the note is printed at
  // placing time.
  if (!DecodeMechanismState(bytes.data(), bytes.size(), pState.get(), &error)) {
    m_mechanismNote = "mechanism state " + path + ": " + error + "; the mechanism starts as new";
    return;
  }
  m_pLoadedMechanism = std::move(pState);
}

void Machine::PlaceMechanismState(bool bKeepRoll) {
  std::string error;
  if (m_pLoadedMechanism && !PlaceMechanism(*m_board, *m_pLoadedMechanism, bKeepRoll, &error)) {
    m_mechanismNote = error + "; the mechanism starts as new";
  }
  // A new mechanism is placed when nothing was loaded or when any note exists. A note from a
  // failed decode also gets here with a null pointer, so it too places a new one and is printed.
  if (!m_pLoadedMechanism || !m_mechanismNote.empty()) PlaceNewMechanism(*m_board);
  m_pLoadedMechanism.reset();
  if (m_mechanismNote.empty()) return;
  std::fprintf(stderr, "virtual board: %s\n", m_mechanismNote.c_str());
  m_board->ConsoleLine("[board] " + m_mechanismNote);
}

void Machine::KeepMechanismState() {
  // No state directory, no keeper; the destructor's m_keeper check then skips Stop.
  if (m_stateDir.empty()) return;
  m_keeper = std::make_unique<MechanismKeeper>();
  std::string error;
  if (!m_keeper->Start(*m_board, StateDir(m_stateDir).MechanismPath(), &error)) {
    MechanismKeeper::ReportNotKept(*m_board, error);
  }
}

void Machine::SaveMechanismState() {
  MechanismState state;
  // Nothing is written without a state directory, without a board, or when capture fails; the
  // earlier file then stays as it was.
  if (m_stateDir.empty() || !m_board || !CaptureMechanismState(*m_board, &state)) return;
  const std::vector<uint8_t> bytes = EncodeMechanismState(state);
  const std::string path = StateDir(m_stateDir).MechanismPath();
  if (!WriteFileAtomically(path, std::string(bytes.begin(), bytes.end()))) {
    std::fprintf(stderr, "virtual board: cannot write %s\n", path.c_str());
  }
}

void Machine::AtNextPass(std::function<void()> step) { g_idleSteps.push_back(std::move(step)); }

bool Machine::RunStep(std::function<void()> step, Nanos limit) {
  // Shared with the step, which may still run after a limit passed.
  auto pDone = std::make_shared<bool>(false);
  AtNextPass([pDone, step = std::move(step)] {
    step();
    *pDone = true;
  });
  RunUntil([&pDone] { return *pDone; }, limit);
  return *pDone;
}


RunResult Machine::Run(Nanos until) {
  // The stall detector sees the board as running only during the board's own run.
  m_stall->SetRunning(true);
  const RunState state = m_board->Run(until);
  m_stall->SetRunning(false);
  switch (state) {
    case RunState::Ended:
      // Unless asked to stop at the kernel's end, an ended kernel counts as a watchdog restart.
      if (m_bStopAtKernelEnd) return RunResult::Ended;
      m_board->ConsoleLine("[board] kernel ended at " + std::to_string(Now() / kNsPerMs) + " ms: watchdog restart");
      return RunResult::Reset;
    case RunState::Reset: return RunResult::Reset;
    case RunState::Fault: return RunResult::Fault;
    // A pause, an outside stop or the time limit all give TimeLimit to the caller.
    case RunState::Paused: break;
  }
  return RunResult::TimeLimit;
}

RunResult Machine::RunFor(Nanos duration) { return Run(Now() + duration); }

RunResult Machine::RunUntil(const std::function<bool()>& condition, Nanos limit) {
  // A condition already true returns without running any time.
  if (condition()) return RunResult::ConditionMet;
  // Handed to the board as well, so the board can stop inside a run.
  m_board->SetStopCondition(condition);
  const Nanos until = Now() + limit;
  RunResult result = RunResult::TimeLimit;
  for (;;) {
    result = Run(until);
    if (result != RunResult::TimeLimit) break;
    if (condition()) {
      result = RunResult::ConditionMet;
      break;
    }
    // Run can return early, for example on a pause at 1.5 ms with until at 10 ms, so the loop runs
    // on until the time is reached or a stop was asked from outside.
    if (Now() >= until || m_board->StopRequested()) break;
  }
  // Cleared on every way out of the loop, so the condition cannot stop a later run.
  m_board->SetStopCondition(nullptr);
  return result;
}

InputFaults& Machine::MechanismFaults() {
  InputFaults* pFaults = m_board->FindDevice<InputFaults>();
  if (pFaults == nullptr) {
    std::fputs("virtual board: no mechanism on this board\n", stderr);
    std::abort();
  }
  return *pFaults;
}

namespace {
template <typename T>
T& RequireDevice(Board& board, const char* pszWhat) {
  T* pDevice = board.FindDevice<T>();
  if (pDevice == nullptr) {
    std::fprintf(stderr, "virtual board: no %s on this board\n", pszWhat);
    std::abort();
  }
  return *pDevice;
}
}  // namespace

MechanismInputs& Machine::Inputs() { return RequireDevice<MechanismInputs>(*m_board, "mechanism inputs"); }
PanelKeys& Machine::Keys() { return RequireDevice<PanelKeys>(*m_board, "panel keys"); }

bool Machine::Act(std::string_view actions, std::string* pError) {
  for (;;) {
    // Actions are split at commas and run in order; the first failure stops the rest. For "a,b" it
    // runs "a" then "b"; an empty string runs one empty action.
    const size_t comma = actions.find(',');
    if (!RunOperatorAction(*this, actions.substr(0, comma), pError)) return false;
    if (comma == std::string_view::npos) return true;
    actions = actions.substr(comma + 1);
  }
}

PrintRecorder& Machine::PrintRecord() {
  PrintRecorder* pRecord = m_board->FindDevice<PrintRecorder>();
  if (pRecord == nullptr) {
    std::fputs("virtual board: no head drive on this board\n", stderr);
    std::abort();
  }
  return *pRecord;
}

UsbHostPort& Machine::UsbHost() {
  if (!m_usbHost) {
    UsbRootHub* hub = m_board->FindDevice<UsbRootHub>();
    if (hub == nullptr) {
      std::fputs("virtual board: no USB root hub on this board\n", stderr);
      std::abort();
    }
    m_usbHost = std::make_unique<UsbHostPort>(
        *m_board, *hub, [this](const std::function<bool()>& done, Nanos limit) { RunUntil(done, limit); });
  }
  return *m_usbHost;
}

PanelPlayer& Machine::Panel() {
  if (!m_panel) {
    m_panel = std::make_unique<PanelPlayer>(*m_board, Keys(),
                                            RequireDevice<LcdController>(*m_board, "panel LCD"));
    // Panel scripts carry their operator actions out through Act.
    m_panel->SetActor([this](const std::string& actions, std::string* pError) { return Act(actions, pError); });
  }
  return *m_panel;
}

bool Machine::PlayPanelScript(std::string_view script, std::string* pError) {
  std::vector<PanelCommand> commands;
  if (!ParseOperatorScript(script, &commands, pError)) return false;
  Panel().Play(std::move(commands));
  return true;
}

bool Machine::RunPanelScript(std::string_view script, Nanos limit, std::string* pError) {
  if (!PlayPanelScript(script, pError)) return false;
  PanelPlayer& panel = Panel();
  // Runs until idle, ended or failed; the checks below then tell a failure from a timeout.
  RunUntil([&panel] { return panel.Idle() || panel.Ended() || !panel.Failure().empty(); }, limit);
  if (!panel.Failure().empty()) {
    if (pError != nullptr) *pError = panel.Failure();
    return false;
  }
  if (!panel.Idle() && !panel.Ended()) {
    if (pError != nullptr) *pError = "the panel script did not end within its limit";
    return false;
  }
  return true;
}

size_t Machine::FindLog(std::string_view text, size_t from) const {
  const auto& log = Log();
  // Exact text match, starting at index from; npos when none matches or when from is past the end.
  for (size_t i = from; i < log.size(); ++i) {
    if (log[i].text == text) return i;
  }
  return npos;
}

std::vector<std::string> Machine::UnexpectedFaults() const {
  std::vector<std::string> faults = m_board->Faults();
  const auto& aborts = m_board->DataAborts();
  // Aborts past the expected count are reported: with m_expectedAborts of 1 and three aborts,
  // entries 1 and 2 are listed.
  for (size_t i = m_expectedAborts; i < aborts.size(); ++i) {
    char text[96];
    std::snprintf(text, sizeof text, "unexpected data abort at 0x%08X in %s", aborts[i].addr, aborts[i].task.c_str());
    faults.emplace_back(text);
  }
  if (aborts.size() < m_expectedAborts) faults.emplace_back("fewer data aborts than expected");
  return faults;
}

}  // namespace sim
