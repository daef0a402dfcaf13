// Child processes of end-to-end tests: started with standard input at end of
// file (or read from a given file, such as a named pipe) and their output
// in a log file (in a working directory of their own when one is given),
// and always ended: Stop() asks with a signal, waits a bounded time and
// kills; the destructor stops what is still running, so no test leaves a
// process behind on any path. A child that ended with a sanitizer's report
// in its output (a build with BOM_SANITIZE) fails the test that started it,
// however it ended and whether or not the test asks for its exit code.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace e2e {

class ChildProcess {
 public:
  ChildProcess(const std::vector<std::string>& argv, const std::string& logPath, const std::string& workingDir = "",
               const std::string& stdinPath = "/dev/null")
      : m_logPath(logPath) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // The child dies with the test process (a time-out's kill included),
    // since no destructor runs then: a paced printer left behind would run
    // on for ever. The test starts its children from its main thread,
    // whose end is the process's. Only async-signal-safe calls between
    // fork and exec.
    const pid_t parent = getpid();
    m_pid = fork();
    if (m_pid == 0) {
      const bool bReady = prctl(PR_SET_PDEATHSIG, SIGKILL) == 0 && getppid() == parent &&
                          Redirect(stdinPath.c_str(), 0, O_RDONLY) && Redirect(logPath.c_str(), 1, O_WRONLY | O_CREAT | O_APPEND) &&
                          dup2(1, 2) == 2 && (workingDir.empty() || chdir(workingDir.c_str()) == 0);
      if (bReady) execve(args[0], args.data(), environ);
      _exit(127);
    }
  }
  ~ChildProcess() { Stop(SIGKILL); }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool Started() const { return m_pid > 0; }
  bool Running() { return m_pid > 0 && !Reap(0); }
  pid_t Pid() const { return m_pid; }
  // The exit code once it ended (-1 before, 128 + n after signal n).
  int ExitCode() const { return m_exitCode; }
  std::string Log() const {
    std::ifstream in(m_logPath);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // Waits at most `waitMs` for the end; true when it ended.
  bool WaitExit(int waitMs) { return m_pid <= 0 || Reap(waitMs); }
  // Asks it to end with `signal`; kills it when it has not ended in `waitMs`.
  // Returns the exit code.
  int Stop(int signal = SIGTERM, int waitMs = 20000) {
    if (m_pid <= 0 || m_bReaped) return m_exitCode;
    kill(m_pid, signal);
    if (!Reap(waitMs)) {
      kill(m_pid, SIGKILL);
      Reap(-1);
    }
    return m_exitCode;
  }

 private:
  // Opens `path` as descriptor `fd` of a forked child.
  static bool Redirect(const char* path, int fd, int flags) {
    const int opened = open(path, flags, 0644);
    if (opened < 0) return false;
    if (opened == fd) return true;
    const bool bMoved = dup2(opened, fd) == fd;
    close(opened);
    return bMoved;
  }

  // Waits for the end without polling: on the process's descriptor where
  // the kernel has them, else in short steps.
  bool Reap(int waitMs) {
    if (m_bReaped) return true;
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, m_pid, 0));
    if (pidfd >= 0) {
      pollfd p{pidfd, POLLIN, 0};
      int n;
      do {
        n = poll(&p, 1, waitMs);
      } while (n < 0 && errno == EINTR);
      close(pidfd);
      if (n == 0) return false;
      return Collect(0);
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs < 0 ? 0 : waitMs);
    for (;;) {
      if (Collect(WNOHANG)) return true;
      if (waitMs >= 0 && std::chrono::steady_clock::now() >= end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  bool Collect(int options) {
    int status = 0;
    const pid_t r = waitpid(m_pid, &status, options);
    if (r != m_pid) return false;
    m_bReaped = true;
    m_exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    CheckNoSanitizerReport();
    return true;
  }
  void CheckNoSanitizerReport() const {
    const std::string log = Log();
    for (const char* mark : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:"}) {
      const size_t at = log.find(mark);
      if (at == std::string::npos) continue;
      ADD_FAILURE() << "a sanitizer's report in child " << m_pid << " (exit code " << m_exitCode << ", log "
                    << m_logPath << "):\n"
                    << log.substr(at < 200 ? 0 : at - 200, 3000);
      return;
    }
  }

  std::string m_logPath;
  pid_t m_pid = -1;
  bool m_bReaped = false;
  int m_exitCode = -1;
};

}  // namespace e2e
