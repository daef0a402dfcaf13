// The fixture of system tests: one virtual printer per test (each test runs
// in its own process under CTest), a private temporary directory, and a
// check after every test that the board saw no fault the test did not
// declare.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "sim/machine.h"
#include "sim/panel/panel.h"
#include "tests/support/sample_printer.h"
#include "tests/support/shared_boot.h"
#include "tests/support/temp_dir.h"

namespace testsupport {

// A new sample printer (sample_printer.h) on a state directory of its own,
// powered on; a provisioning error in *pError.
inline std::unique_ptr<sim::Machine> NewSamplePrinter(sim::MachineOptions options, const SamplePrinter& printer,
                                                      std::string* pError) {
  options.stateDir = MakeTempDir();
  ProvisionSamplePrinter(options.stateDir, printer, pError);
  return std::make_unique<sim::Machine>(std::move(options));
}

// A boot the test processes of a program share (shared_boot.h): a new
// printer with fixed options, run to a fixed point, the same whatever the
// test did before. Defined as a namespace-scope object, so that it is
// known before any test runs.
class SharedMachineBoot {
 public:
  using Boot = std::function<std::unique_ptr<sim::Machine>(std::string* pError)>;
  SharedMachineBoot(std::string key, Boot boot) : m_key(std::move(key)), m_boot(std::move(boot)) {
    sharedboot::Register(m_key, [boot = m_boot]() -> std::unique_ptr<sharedboot::Booted> {
      std::string error;
      auto pBooted = std::make_unique<Parked>(boot(&error));
      if (!error.empty()) return nullptr;
      return pBooted;
    });
  }
  const std::string& Key() const { return m_key; }
  std::unique_ptr<sim::Machine> BootHere(std::string* pError) const { return m_boot(pError); }

  // The booted machine as a server keeps it.
  struct Parked : sharedboot::Booted {
    explicit Parked(std::unique_ptr<sim::Machine> pMachine) : machine(std::move(pMachine)) {}
    bool MoveToForkedCopy(const std::string& dir) override { return machine->ContinueAsForkedCopy(dir); }
    std::unique_ptr<sim::Machine> machine;
  };

 private:
  std::string m_key;
  Boot m_boot;
};

class MachineTest : public ::testing::Test {
 protected:
  sim::Machine& Boot(sim::MachineOptions options = {}) {
    m_machine = std::make_unique<sim::Machine>(std::move(options));
    return *m_machine;
  }
  // A new printer out of the box: a state directory of its own with the
  // sample printer's flash and EEPROMs (sample_printer.h), so it starts up
  // without an error.
  sim::Machine& BootNewPrinter(sim::MachineOptions options = {}, const SamplePrinter& printer = {}) {
    options.stateDir = MakeTempDir();
    std::string error;
    if (!ProvisionSamplePrinter(options.stateDir, printer, &error)) ADD_FAILURE() << error;
    return Boot(std::move(options));
  }
  // The machine of a shared boot: a server's copy of it, or, when the test
  // runs without a server, booted here.
  sim::Machine& BootShared(const SharedMachineBoot& boot) {
    if (std::unique_ptr<sharedboot::Booted> pParked = sharedboot::TakeParked(boot.Key())) {
      m_machine = std::move(static_cast<SharedMachineBoot::Parked&>(*pParked).machine);
      return *m_machine;
    }
    sharedboot::RunTestOnSharedBoot(boot.Key());
    std::string error;
    m_machine = boot.BootHere(&error);
    if (!error.empty()) ADD_FAILURE() << error;
    return *m_machine;
  }
  // A new printer at its ready line (the machine's default media).
  void BootReadyPrinter();
  void TearDown() override {
    if (!m_machine) return;
    for (const std::string& fault : m_machine->UnexpectedFaults()) ADD_FAILURE() << "board fault: " << fault;
    if (HasFailure()) {
      // The end of the console says where the printer was.
      const std::string& console = m_machine->Console();
      const size_t from = console.size() > kConsoleTail ? console.size() - kConsoleTail : 0;
      std::fprintf(stderr, "---- console at %llu ns (last %zu bytes) ----\n%s----\n",
                   static_cast<unsigned long long>(m_machine->Now()), console.size() - from, console.c_str() + from);
    }
  }
  static constexpr size_t kConsoleTail = 3000;
  std::unique_ptr<sim::Machine> m_machine;
};

// A test of one layer: the application task runs `body` in place of the
// firmware's start-up and main loop, then logs "[test] done"; the machine
// runs until then (the test fails when `limit` passes first).
class AppBodyTest : public MachineTest {
 protected:
  void RunInApp(std::function<void()> body, sim::Nanos limit, sim::MachineOptions options = {}) {
    static std::function<void()> s_body;
    s_body = std::move(body);
    options.appEntry = [] {
      s_body();
      syslog(LOG_NOTICE, "[test] done");
    };
    sim::Machine& m = Boot(std::move(options));
    ASSERT_EQ(m.RunUntil([&] { return m.Logged("[test] done"); }, limit), sim::RunResult::ConditionMet);
  }
};

inline constexpr sim::Nanos Ms(uint64_t ms) { return ms * sim::kNsPerMs; }

// The LCD line of a ready printer with the machine's default media: colour
// 8x10 ribbons in both units ("Ribbon Status" 0).
inline constexpr const char* kReadyLine = "8x10 YMC-YMC    ";

// From power-on to the application entry: MainTask's start-up, dominated by
// the USB PHY's reset wait when the driver opens.
inline constexpr sim::Nanos kStartUp = Ms(1100);
// A fresh state directory's blank EEPROMs are formatted at the first start
// (every byte and then every cell's default, each a programming cycle of
// the part): add this to the first boot's limits.
inline constexpr sim::Nanos kFirstBootFormat = Ms(4000);
// Every start-up copies the main EEPROM to its backup device while the
// backup's "Eeprom Backup" byte asks for it (a blank backup does): 512
// programming cycles before the DSP step.
inline constexpr sim::Nanos kEepromBackup = Ms(3000);
// The pre-ready state's paper handling at every start with a threaded
// roll: the half-back past the top sensor and forward to the ribbon's start
// offset, the reload with the roll measured and the CIS tuned at load (about
// 10 s of it), some 21 s in all.
inline constexpr sim::Nanos kPaperReloadAtBoot = Ms(24000);
// The ribbon initialisation that follows every power-on, before that
// reload: each unit's new ribbon searched panel by panel, its colour sensor
// calibrated on four stable readings of each panel and its barcode read,
// some 46 s a unit.
inline constexpr sim::Nanos kRibbonInitAtBoot = Ms(100000);
// Both, as one limit for a printer's way to ready from the application's
// entry.
inline constexpr sim::Nanos kRibbonAndPaperAtBoot = kRibbonInitAtBoot + kPaperReloadAtBoot;
// From power-on to a new printer's ready state, as a limit: the start-up
// with its EEPROM backup, then the first start's tone-curve banks, the CIS
// gains, the head supply's walk to its rest step, the mechanism's home run
// the ribbon initialisation and the paper's half-back and reload.
inline constexpr sim::Nanos kSettleToReady = kStartUp + kEepromBackup + Ms(8000) + kRibbonAndPaperAtBoot;

// Runs `m` until its LCD shows the ready line: by default a new printer's
// whole way there from power-on. True when it shows.
inline bool RunToReadyLine(sim::Machine& m, sim::Nanos limit = kSettleToReady + kFirstBootFormat) {
  auto& lcd = *m.GetBoard().FindDevice<sim::LcdController>();
  m.RunUntil([&lcd] { return lcd.Visible() == kReadyLine; }, limit);
  return lcd.Visible() == kReadyLine;
}

// A new printer with the machine's default options, run to its ready
// line (or the limit).
inline const SharedMachineBoot kReadyPrinterBoot{"ready-printer", [](std::string* pError) {
                                                   auto pMachine = NewSamplePrinter({}, {}, pError);
                                                   RunToReadyLine(*pMachine);
                                                   return pMachine;
                                                 }};

// A new sample printer with `options`, run until its LCD shows the ready
// line or `limit` passes; for the recipes of shared boots.
inline std::unique_ptr<sim::Machine> BootSampleToReadyLine(sim::MachineOptions options, const SamplePrinter& printer,
                                                           sim::Nanos limit, std::string* pError) {
  std::unique_ptr<sim::Machine> pMachine = NewSamplePrinter(std::move(options), printer, pError);
  auto& lcd = *pMachine->GetBoard().FindDevice<sim::LcdController>();
  pMachine->RunUntil([&lcd] { return lcd.Visible() == kReadyLine; }, limit);
  return pMachine;
}

// The limit of a new printer's way to ready in the mechanism fixtures.
inline constexpr sim::Nanos kNewPrinterToReady = kStartUp + kFirstBootFormat + Ms(10000) + kRibbonAndPaperAtBoot;

inline void MachineTest::BootReadyPrinter() {
  BootShared(kReadyPrinterBoot);
  const std::string& visible = m_machine->GetBoard().FindDevice<sim::LcdController>()->Visible();
  ASSERT_TRUE(visible == kReadyLine) << "the LCD shows \"" << visible << "\"";
}

}  // namespace testsupport
