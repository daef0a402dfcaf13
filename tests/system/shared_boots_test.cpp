// A boot shared between test processes (tests/support/shared_boot.h) is
// the machine the test would have booted itself: the same virtual time,
// console, log and state files.
#include <gtest/gtest.h>

#include <dirent.h>

#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "tests/support/machine_test.h"

namespace {

// Every regular file of the state directory with its bytes.
std::map<std::string, std::vector<char>> StateFiles(const std::string& dir) {
  std::map<std::string, std::vector<char>> files;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return files;
  while (const dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    std::ifstream in(dir + "/" + name, std::ios::binary);
    files[name] = std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  closedir(d);
  return files;
}

struct Seen {
  sim::Nanos now = 0;
  std::string console;
  std::vector<std::string> log;
  std::map<std::string, std::vector<char>> files;
};

Seen SeenOn(const sim::Machine& m) {
  Seen seen{m.Now(), m.Console(), {}, StateFiles(m.StateDirPath())};
  for (const sim::LogRecord& record : m.Log()) seen.log.push_back(std::to_string(record.at) + " " + record.text);
  return seen;
}

class SharedBoots : public testsupport::MachineTest {};

TEST_F(SharedBoots, GiveTheMachineOfABootOfTheTestsOwn) {
  // With sharing on, the first boot of the process is a boot server's copy.
  ASSERT_NO_FATAL_FAILURE(BootReadyPrinter());
  const Seen shared = SeenOn(*m_machine);
  const std::string sharedDir = m_machine->StateDirPath();
  m_machine.reset();
  // The second is always this process's own.
  ASSERT_NO_FATAL_FAILURE(BootReadyPrinter());
  const Seen own = SeenOn(*m_machine);

  EXPECT_NE(sharedDir, m_machine->StateDirPath());
  EXPECT_EQ(shared.now, own.now);
  EXPECT_EQ(shared.console, own.console);
  EXPECT_EQ(shared.log, own.log);
  ASSERT_EQ(shared.files.size(), own.files.size());
  for (const auto& [name, bytes] : own.files) {
    const auto it = shared.files.find(name);
    ASSERT_NE(it, shared.files.end()) << name;
    EXPECT_TRUE(it->second == bytes) << name << " differs";
  }
}

}  // namespace
