// A boot shared between test processes (tests/support/shared_boot.h) is
// the machine the test would have booted itself: the same virtual time,
// console, log and state files as the same boot in a fresh process of this
// program with sharing off.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/machine_test.h"

extern char** environ;

namespace {

// Set in the fresh process: the folder its boot's views go to.
constexpr char kViewsVariable[] = "BOM7300_SHARED_BOOT_VIEWS";

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What a boot left, as texts: its virtual time, console, log, and every
// state file's name and size with a hash of its bytes.
std::vector<std::string> ViewsOf(const sim::Machine& m) {
  std::ostringstream log;
  for (const sim::LogRecord& record : m.Log()) log << record.at << " " << record.prio << " " << record.text << "\n";
  std::ostringstream files;
  if (DIR* d = opendir(m.StateDirPath().c_str())) {
    std::vector<std::string> names;
    while (const dirent* e = readdir(d)) {
      if (e->d_name[0] != '.') names.emplace_back(e->d_name);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      const std::string bytes = ReadFile(m.StateDirPath() + "/" + name);
      uint64_t hash = 14695981039346656037ULL;
      for (const char ch : bytes) hash = (hash ^ static_cast<uint8_t>(ch)) * 1099511628211ULL;
      files << name << " " << bytes.size() << " " << std::hex << hash << std::dec << "\n";
    }
  }
  return {std::to_string(m.Now()), m.Console(), log.str(), files.str()};
}
constexpr const char* kViewNames[] = {"virtual time", "console", "log", "state files"};

// Runs this test in a fresh process of the program, sharing off; its
// views (none when it failed).
std::vector<std::string> ViewsOfAnOwnBoot(const std::string& test) {
  const std::string dir = testsupport::MakeTempDir("shared-boot-views");
  std::vector<std::string> env;
  for (char** p = environ; *p != nullptr; ++p) env.emplace_back(*p);
  env.push_back("BOM7300_SHARED_BOOTS=0");
  env.push_back(std::string(kViewsVariable) + "=" + dir);
  std::vector<char*> envp;
  for (std::string& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string filter = "--gtest_filter=" + test;
  char program[] = "/proc/self/exe";
  char* argv[] = {program, filter.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int error = posix_spawn(&pid, program, &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  if (error != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
  std::vector<std::string> views;
  for (size_t i = 0; i < std::size(kViewNames); ++i) views.push_back(ReadFile(dir + "/" + std::to_string(i)));
  return views;
}

class SharedBoots : public testsupport::MachineTest {};

TEST_F(SharedBoots, GiveTheMachineOfABootOfTheTestsOwn) {
  // With sharing on, a boot server's copy.
  ASSERT_NO_FATAL_FAILURE(BootReadyPrinter());
  const std::vector<std::string> views = ViewsOf(*m_machine);
  if (const char* pszDir = std::getenv(kViewsVariable)) {
    for (size_t i = 0; i < views.size(); ++i) {
      std::ofstream(std::string(pszDir) + "/" + std::to_string(i), std::ios::binary) << views[i];
    }
    return;
  }
  const ::testing::TestInfo& info = *::testing::UnitTest::GetInstance()->current_test_info();
  const std::vector<std::string> own = ViewsOfAnOwnBoot(std::string(info.test_suite_name()) + "." + info.name());
  ASSERT_EQ(own.size(), views.size()) << "the boot in a process of its own failed";
  for (size_t i = 0; i < views.size(); ++i) EXPECT_TRUE(views[i] == own[i]) << kViewNames[i] << " differ";
  EXPECT_FALSE(views[1].empty());
}

}  // namespace
