// Boots of one virtual printer, each in its own forked process
// (sim::RunBoots), on one fresh state directory: what a boot leaves in its
// flash and EEPROMs is what the next one finds.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sim/machine.h"
#include "sim/run_boots.h"
#include "tests/support/machine_test.h"

namespace testsupport {

class ForkedBoots {
 public:
  ForkedBoots() : m_dir(MakeTempDir()) {}

  const std::string& Dir() const { return m_dir; }
  // Makes the printer the sample printer as it leaves the factory
  // (sample_printer.h) before its first boot; without it the first boot
  // finds a blank printer.
  void ProvisionSamplePrinter(const SamplePrinter& printer = {}) const {
    std::string error;
    if (!testsupport::ProvisionSamplePrinter(m_dir, printer, &error)) ADD_FAILURE() << error;
  }
  // A file of the state directory ("eeprom-main.bin", ...).
  std::string Path(const std::string& file) const { return m_dir + "/" + file; }
  // The file's bytes as the last boot left them (none when it is missing).
  std::vector<uint8_t> ReadBytes(const std::string& file) const {
    std::ifstream in(Path(file), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // The index of the boot running now, counted over every Run of this
  // printer from 0; for an application entry, which captures nothing.
  static int Index() { return s_index; }

  // One first boot for several printers, which share its way up to a
  // point: a child process boots this printer and runs `trunk` on it (its
  // exit code; 0 goes on). Then each printer of `branches` gets a copy of
  // that machine, forked, with this printer's state directory as it stands
  // copied to its own (sim::Machine::ContinueAsForkedCopy), as its first
  // boot: `branch(i, machine)` runs it and returns its exit code; the
  // machine then ends as a boot's does. The copies run one after the
  // other. Returns each branch's code (the trunk's when it failed; 128 +
  // signal when killed). A case that differs from the others only after
  // the trunk thus costs its own steps, not a boot of its own.
  std::vector<int> RunBranches(std::vector<ForkedBoots>& branches,
                               const std::function<int(sim::Machine& machine)>& trunk,
                               const std::function<int(size_t i, sim::Machine& machine)>& branch) {
    const std::string codesPath = Path("branch-codes");
    const std::vector<int> trunkCode = Run(1, [&](int, sim::MachineOptions options) {
      auto pMachine = std::make_unique<sim::Machine>(std::move(options));
      const int code = trunk(*pMachine);
      std::vector<int> codes(branches.size(), code);
      for (size_t i = 0; i < branches.size() && code == 0; ++i) {
        codes[i] = RunBranch(branches[i], *pMachine, [&](sim::Machine& m) { return branch(i, m); });
      }
      std::ofstream out(codesPath, std::ios::trunc);
      for (int c : codes) out << c << "\n";
      return code;
    });
    std::vector<int> codes;
    std::ifstream in(codesPath);
    for (int code = 0; codes.size() < branches.size() && in >> code;) codes.push_back(code);
    codes.resize(branches.size(), trunkCode.empty() || trunkCode[0] == 0 ? -1 : trunkCode[0]);
    for (ForkedBoots& printer : branches) ++printer.m_next;
    return codes;
  }

  // Runs `count` boots one after the other; each gets its index and the
  // options with the state directory set, builds its sim::Machine and
  // returns its exit code. Returns the codes in boot order.
  std::vector<int> Run(int count, const std::function<int(int index, sim::MachineOptions options)>& boot) {
    const int first = m_next;
    m_next += count;
    return sim::RunBoots(count, [&](int i) {
      s_index = first + i;
      sim::MachineOptions options;
      options.stateDir = m_dir;
      return boot(s_index, std::move(options));
    });
  }

 private:
  // In the trunk's process: a forked copy of `machine` as the first boot
  // of `printer`; its exit code.
  static int RunBranch(const ForkedBoots& printer, sim::Machine& machine,
                       const std::function<int(sim::Machine&)>& branch) {
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) {
      std::perror("ForkedBoots: fork");
      return -1;
    }
    if (pid == 0) {
      s_index = printer.m_next;
      const int code = machine.ContinueAsForkedCopy(printer.Dir()) ? branch(machine) : kNotCopied;
      // The copy ends as a boot does: the machine's end stores its
      // mechanism in the copy's directory.
      machine.~Machine();
      std::fflush(nullptr);
      _exit(code);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
      if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  static constexpr int kNotCopied = 125;

  // Set in the boot's own process only.
  inline static int s_index = 0;
  std::string m_dir;
  int m_next = 0;
};

}  // namespace testsupport
