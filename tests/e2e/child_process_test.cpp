// The end-to-end tests' child processes: a sanitizer's report in a child's
// output fails the test that started it, whether the child ended by itself
// or was stopped, and a child without one fails nothing; a child never
// outlives the test process, even one killed with no destructor run.
#include "tests/e2e/child_process.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "tests/support/temp_dir.h"

namespace {

std::string g_log;  // the case's log file (the failure checks take no locals)

// Runs `script` in sh, its output in the log; `bStop` stops it with SIGTERM
// once its first line is out, as the tests stop printer-sim.
void RunChild(const char* script, bool bStop) {
  e2e::ChildProcess child({"/bin/sh", "-c", script}, g_log);
  if (bStop) {
    // Until its line is out (each wait ends early only if it ends).
    for (int i = 0; i < 2000 && child.Log().find('\n') == std::string::npos; ++i) child.WaitExit(10);
    child.Stop(SIGTERM);
  } else {
    child.WaitExit(20000);
  }
}

TEST(ChildProcess, ASanitizerReportInAChildFailsTheTest) {
  struct Case {
    const char* what;
    const char* script;
    bool bStop;
  };
  const Case reports[] = {
      {"AddressSanitizer, exit code 1", "echo '==12==ERROR: AddressSanitizer: heap-use-after-free'; exit 1", false},
      {"UndefinedBehaviorSanitizer", "echo 'a.cpp:3:5: runtime error: load of misaligned address'; exit 1", false},
      {"LeakSanitizer at exit", "echo '==12==ERROR: LeakSanitizer: detected memory leaks'; exit 23", false},
      {"a report, then stopped by the test", "echo 'a.cpp:3:5: runtime error: shift'; exec sleep 30", true},
  };
  const std::string dir = testsupport::MakeTempDir("child-process");
  int n = 0;
  for (const Case& c : reports) {
    SCOPED_TRACE(c.what);
    g_log = dir + "/" + std::to_string(++n) + ".log";
    static const Case* s_case;
    s_case = &c;
    EXPECT_NONFATAL_FAILURE(RunChild(s_case->script, s_case->bStop), "a sanitizer's report in child");
  }
  g_log = dir + "/clean.log";
  RunChild("echo 'printer-sim: the run ended'; exit 3", false);
  RunChild("echo up; exec sleep 30", true);
}

// Whether process `pid` has ended (gone, or a zombie no one reaped yet).
bool Ended(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return true;
  const size_t close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
}

// A test process killed (as a time-out kills it) takes its child with it.
TEST(ChildProcess, DiesWithTheTestProcess) {
  const std::string dir = testsupport::MakeTempDir("child-process");
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  const pid_t test = fork();
  ASSERT_GE(test, 0);
  if (test == 0) {
    auto* child = new e2e::ChildProcess({"/bin/sh", "-c", "exec sleep 600"}, dir + "/orphan.log");
    const pid_t pid = child->Pid();
    if (write(pipeFds[1], &pid, sizeof pid) != sizeof pid) _exit(1);
    pause();  // until killed
    _exit(0);
  }
  close(pipeFds[1]);
  pid_t child = -1;
  ASSERT_EQ(read(pipeFds[0], &child, sizeof child), static_cast<ssize_t>(sizeof child));
  close(pipeFds[0]);
  ASSERT_GT(child, 0);
  EXPECT_FALSE(Ended(child));
  kill(test, SIGKILL);
  ASSERT_EQ(waitpid(test, nullptr, 0), test);
  // Bounded, not timed: the kernel delivers the death signal at once.
  bool bEnded = false;
  for (int i = 0; i < 2000 && !(bEnded = Ended(child)); ++i) usleep(5000);
  if (!bEnded) kill(child, SIGKILL);
  EXPECT_TRUE(bEnded) << "the child outlived the test process";
}

}  // namespace
