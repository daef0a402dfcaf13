// A test process's temporary directories are gone when it ends, those its
// forked children made included, however the children ended.
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

extern char** environ;

namespace {

// Set in the helper process that the test starts.
constexpr char kHelperVariable[] = "BOM7300_TEMP_DIR_HELPER";

// Runs `body` in a forked child and waits for its end.
void InChild(const std::function<void()>& body) {
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    body();
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
}

std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

// In the helper: a directory of its own and one from each way a forked
// child can end, each with a file in it.
TEST(TempDirsHelper, DISABLED_MakeDirectoriesInForkedChildren) {
  if (std::getenv(kHelperVariable) == nullptr) GTEST_SKIP() << "run by TempDirs.AreGoneWhenTheTestProcessEnds";
  const auto makeOne = [] {
    const std::string dir = testsupport::MakeTempDir();
    std::ofstream(dir + "/flash.bin") << "state";
  };
  makeOne();
  InChild([&] { makeOne(); });  // ends by _exit, as a boot of sim::RunBoots
  InChild([&] {
    makeOne();
    raise(SIGKILL);
  });
  InChild([&] { InChild([&] { makeOne(); }); });  // a child's child
  EXPECT_EQ(Entries(::testing::TempDir()).size(), 4u) << "each made its directory";
}

TEST(TempDirs, AreGoneWhenTheTestProcessEnds) {
  const std::string root = testsupport::MakeTempDir("helper-root");
  std::vector<std::string> env;
  for (char** p = environ; *p != nullptr; ++p) {
    if (std::strncmp(*p, "TEST_TMPDIR=", 12) != 0 && std::strncmp(*p, "BOM7300_KEEP_TEST_DIRS=", 23) != 0) {
      env.emplace_back(*p);
    }
  }
  env.push_back("TEST_TMPDIR=" + root + "/");
  env.push_back(std::string(kHelperVariable) + "=1");
  std::vector<char*> envp;
  for (std::string& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);
  char program[] = "/proc/self/exe";
  char filter[] = "--gtest_filter=TempDirsHelper.*";
  char disabled[] = "--gtest_also_run_disabled_tests";
  char* argv[] = {program, filter, disabled, nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, program, nullptr, nullptr, argv, envp.data()), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the helper failed (its output is above)";
  EXPECT_EQ(Entries(root), std::vector<std::string>{}) << "left behind in " << root;
}

}  // namespace
