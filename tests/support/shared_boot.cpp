// The boot server and its clients (shared_boot.h).
//
// A server serves one recipe of one program build: its socket is an
// abstract AF_UNIX name (nothing in the file system to leave behind) made
// from a hash of the program file (path, size, modification time, inode),
// the recipe's key, the user, the working directory and the environment,
// so that a rebuilt program or a test run with other settings never meets
// an old server. The server binds the name before it boots: a second
// server started at the same time finds it taken and leaves, and clients
// that connect during the boot wait in the listen queue.
//
// A request: the test's full name, with the client's standard output and
// error passed along (SCM_RIGHTS). The server forks a copy, which answers
// one byte ('A': it runs the test; 'F': it could not take the boot, the
// client boots by itself), runs the test on the parked boot and sends its
// exit code as 4 bytes. A copy whose client goes away (CTest's time limit
// killed it) kills itself and everything it started.
#include "tests/support/shared_boot.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_dir.h"

extern char** environ;

namespace testsupport::sharedboot {
namespace {

constexpr char kServerArg[] = "--bom7300-boot-server=";
constexpr char kSocketArg[] = "--bom7300-boot-socket=";
constexpr char kReadyFdArg[] = "--bom7300-boot-ready-fd=";
// A server with no test running ends after this long without a request.
constexpr int kIdleMs = 20000;
constexpr char kRunsTest = 'A';
constexpr char kBootsAlone = 'F';
constexpr size_t kMaxTestName = 1024;

std::map<std::string, Recipe>& Recipes() {
  static std::map<std::string, Recipe> s_recipes;
  return s_recipes;
}

struct Parked {
  std::string key;
  std::unique_ptr<Booted> booted;
};
Parked& ParkedSlot() {
  static Parked s_parked;
  return s_parked;
}

bool g_bAsked = false;
// A server asked to end (SIGTERM) ends as when idle, removing its state.
volatile sig_atomic_t g_bEnd = 0;
// The test process itself (not a copy forked by a test or a server).
const pid_t g_mainPid = getpid();

bool SharingOn() {
#ifdef BOM7300_NO_SHARED_BOOTS
  return false;
#else
  const char* pszValue = std::getenv("BOM7300_SHARED_BOOTS");
  return pszValue == nullptr || std::strcmp(pszValue, "0") != 0;
#endif
}

uint64_t Fnv(uint64_t hash, uint64_t value) {
  for (int i = 0; i < 8; ++i) {
    hash ^= static_cast<uint8_t>(value >> (8 * i));
    hash *= 1099511628211ULL;
  }
  return hash;
}
uint64_t Fnv(uint64_t hash, const std::string& bytes) {
  for (const char ch : bytes) {
    hash ^= static_cast<uint8_t>(ch);
    hash *= 1099511628211ULL;
  }
  return Fnv(hash, static_cast<uint64_t>(bytes.size()));
}

// The server's socket name for `key` (without the abstract name's leading
// zero byte); empty when the program file cannot be named.
std::string SocketName(const std::string& key) {
  char exe[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  struct stat st {};
  if (n <= 0 || stat("/proc/self/exe", &st) != 0) return {};
  char cwd[PATH_MAX];
  if (getcwd(cwd, sizeof cwd) == nullptr) return {};
  uint64_t hash = 14695981039346656037ULL;
  hash = Fnv(hash, std::string(exe, static_cast<size_t>(n)));
  hash = Fnv(hash, static_cast<uint64_t>(st.st_size));
  hash = Fnv(hash, static_cast<uint64_t>(st.st_ino));
  hash = Fnv(hash, static_cast<uint64_t>(st.st_mtim.tv_sec) * 1000000000ULL + static_cast<uint64_t>(st.st_mtim.tv_nsec));
  hash = Fnv(hash, key);
  hash = Fnv(hash, static_cast<uint64_t>(getuid()));
  hash = Fnv(hash, std::string(cwd));
  std::vector<std::string> env;
  for (char** p = environ; *p != nullptr; ++p) env.emplace_back(*p);
  std::sort(env.begin(), env.end());
  for (const std::string& entry : env) hash = Fnv(hash, entry);
  char name[64];
  std::snprintf(name, sizeof name, "bom7300-boot-%016llx", static_cast<unsigned long long>(hash));
  return name;
}

sockaddr_un Address(const std::string& name, socklen_t* pLength) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Abstract: a leading zero byte, the name without a terminator.
  std::memcpy(address.sun_path + 1, name.data(), std::min(name.size(), sizeof address.sun_path - 1));
  *pLength = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  return address;
}

int Connect(const std::string& name) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  socklen_t length = 0;
  const sockaddr_un address = Address(name, &length);
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

bool ReadAll(int fd, void* p, size_t size) {
  auto* pBytes = static_cast<char*>(p);
  while (size > 0) {
    const ssize_t n = read(fd, pBytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    pBytes += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool WriteAll(int fd, const void* p, size_t size) {
  const auto* pBytes = static_cast<const char*>(p);
  while (size > 0) {
    const ssize_t n = send(fd, pBytes, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    pBytes += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

void CloseFrom(int lowest) {
  if (close_range(static_cast<unsigned>(lowest), ~0U, 0) == 0) return;
  for (int fd = lowest; fd < 4096; ++fd) close(fd);
}

// Starts a detached server for `key`; true once it has its socket bound
// (or found another server's there).
bool StartServer(const std::string& key, const std::string& name) {
  int ready[2];
  if (pipe2(ready, O_CLOEXEC) != 0) return false;
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) {
    close(ready[0]);
    close(ready[1]);
    return false;
  }
  if (pid == 0) {
    // Out of CTest's process group and session, with none of its pipes.
    setsid();
    if (fork() != 0) _exit(0);
    const int null = open("/dev/null", O_RDWR);
    if (null < 0 || dup2(null, 0) < 0 || dup2(null, 1) < 0 || dup2(null, 2) < 0 || dup2(ready[1], 3) < 0) _exit(127);
    CloseFrom(4);
    const std::string server = kServerArg + key;
    const std::string socketArg = kSocketArg + name;
    const std::string readyArg = std::string(kReadyFdArg) + "3";
    execl("/proc/self/exe", "bom7300-boot-server", server.c_str(), socketArg.c_str(), readyArg.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  close(ready[1]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  char byte = 0;
  const bool bBound = ReadAll(ready[0], &byte, 1);
  close(ready[0]);
  return bBound;
}

// Sends the request; the server's answer byte, or 0 when there is none.
char Request(int fd, const std::string& test) {
  int fds[2] = {STDOUT_FILENO, STDERR_FILENO};
  char control[CMSG_SPACE(sizeof fds)] = {};
  iovec iov{const_cast<char*>(test.data()), test.size()};
  msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  cmsghdr* pCmsg = CMSG_FIRSTHDR(&msg);
  pCmsg->cmsg_level = SOL_SOCKET;
  pCmsg->cmsg_type = SCM_RIGHTS;
  pCmsg->cmsg_len = CMSG_LEN(sizeof fds);
  std::memcpy(CMSG_DATA(pCmsg), fds, sizeof fds);
  if (sendmsg(fd, &msg, MSG_NOSIGNAL) != static_cast<ssize_t>(test.size())) return 0;
  char answer = 0;
  return ReadAll(fd, &answer, 1) ? answer : 0;
}

// The request's test name and the client's two descriptors; false when
// the request is not one.
bool ReceiveRequest(int fd, std::string* pTest, int* pOut, int* pErr) {
  char name[kMaxTestName];
  int fds[2] = {-1, -1};
  char control[CMSG_SPACE(sizeof fds)] = {};
  iovec iov{name, sizeof name};
  msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  const ssize_t n = recvmsg(fd, &msg, MSG_CMSG_CLOEXEC);
  const cmsghdr* pCmsg = CMSG_FIRSTHDR(&msg);
  if (pCmsg != nullptr && pCmsg->cmsg_level == SOL_SOCKET && pCmsg->cmsg_type == SCM_RIGHTS &&
      pCmsg->cmsg_len == CMSG_LEN(sizeof fds)) {
    std::memcpy(fds, CMSG_DATA(pCmsg), sizeof fds);
  }
  if (n <= 0 || fds[0] < 0 || fds[1] < 0 || (msg.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) != 0) {
    if (fds[0] >= 0) close(fds[0]);
    if (fds[1] >= 0) close(fds[1]);
    return false;
  }
  pTest->assign(name, static_cast<size_t>(n));
  *pOut = fds[0];
  *pErr = fds[1];
  return true;
}

// In the server's forked copy: runs `test` on the parked boot with the
// client's output; never returns.
[[noreturn]] void RunCopy(int client, const std::string& key, std::unique_ptr<Booted> booted, const std::string& test,
                          int out, int err, const std::string& root) {
  // Its own process group, so that a lost client takes everything the
  // test started along.
  setpgid(0, 0);
  signal(SIGTERM, SIG_DFL);
  signal(SIGPIPE, SIG_DFL);
  detail::TempDirs().StartOwnList();
  // Every temporary directory of the test goes below `root`, which the
  // server removes once the copy has ended, however it ended.
  setenv("TEST_TMPDIR", (root + "/").c_str(), 1);
  std::string dir = ::testing::TempDir() + "bom7300-XXXXXX";
  const bool bDir = mkdtemp(dir.data()) != nullptr;
  if (bDir) detail::TempDirs().Add(dir);
  if (!bDir || !booted->MoveToForkedCopy(dir)) {
    WriteAll(client, &kBootsAlone, 1);
    // Half moved, the object might still write into the server's state:
    // it is left as it is.
    static_cast<void>(booted.release());
    detail::TempDirs().RemoveNow();
    _exit(0);
  }
  dup2(out, STDOUT_FILENO);
  dup2(err, STDERR_FILENO);
  close(out);
  close(err);
  if (!WriteAll(client, &kRunsTest, 1)) _exit(1);
  // A client lost while the test runs takes the copy's group along. Once
  // the test has answered, the client ends as it should, and the copy ends
  // by itself: a kill then would cut short its exit (a coverage build's
  // counts are written there).
  static std::atomic<bool> s_bAnswered{false};
  std::thread([client] {
    char byte = 0;
    while (true) {
      const ssize_t n = read(client, &byte, 1);
      if (n == 0 || (n < 0 && errno != EINTR)) {
        if (!s_bAnswered.load()) kill(0, SIGKILL);
        return;
      }
    }
  }).detach();
  ParkedSlot() = Parked{key, std::move(booted)};
  GTEST_FLAG_SET(filter, test);
  GTEST_FLAG_SET(also_run_disabled_tests, true);
  const int code = RUN_ALL_TESTS();
  ParkedSlot().booted.reset();
  std::cout.flush();
  std::fflush(nullptr);
  detail::TempDirs().RemoveNow();
  const int32_t code32 = code;
  s_bAnswered.store(true);
  WriteAll(client, &code32, sizeof code32);
  _exit(code);
}

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void RemoveDir(const std::string& dir) {
  if (std::getenv("BOM7300_KEEP_TEST_DIRS") != nullptr) return;
  std::error_code error;
  std::filesystem::remove_all(dir, error);
}

double Seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

// With BOM7300_SHARED_BOOTS_LOG naming a file: a line of the server's CPU
// time there (its own, its copies'), for measuring what sharing saves.
void LogCpu(const std::string& key, uint32_t requests) {
  const char* pszLog = std::getenv("BOM7300_SHARED_BOOTS_LOG");
  if (pszLog == nullptr) return;
  rusage self{};
  rusage copies{};
  getrusage(RUSAGE_SELF, &self);
  getrusage(RUSAGE_CHILDREN, &copies);
  if (FILE* pFile = std::fopen(pszLog, "a")) {
    std::fprintf(pFile, "%s requests %u server %.2f s copies %.2f s\n", key.c_str(), requests,
                 Seconds(self.ru_utime) + Seconds(self.ru_stime), Seconds(copies.ru_utime) + Seconds(copies.ru_stime));
    std::fclose(pFile);
  }
}

int Serve(const std::string& key, const std::string& name, int readyFd) {
  signal(SIGPIPE, SIG_IGN);
  signal(SIGTERM, [](int) { g_bEnd = 1; });
  const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  socklen_t length = 0;
  const sockaddr_un address = Address(name, &length);
  if (listener < 0 || bind(listener, reinterpret_cast<const sockaddr*>(&address), length) != 0 ||
      listen(listener, 128) != 0) {
    // Another server has the name: the client connects to that one.
    const char byte = 'B';
    static_cast<void>(write(readyFd, &byte, 1));
    return 0;
  }
  const char byte = 'R';
  static_cast<void>(write(readyFd, &byte, 1));
  close(readyFd);
  const auto recipe = Recipes().find(key);
  if (recipe == Recipes().end()) return 1;
  std::unique_ptr<Booted> booted = recipe->second();
  // A failed boot serves no one: the waiting clients boot by themselves and
  // see the failure as their own.
  if (!booted) return 1;
  struct Copy {
    int client = -1;
    std::string root;
  };
  std::map<pid_t, Copy> copies;
  uint32_t requests = 0;
  int64_t lastMs = NowMs();
  while (!copies.empty() || (g_bEnd == 0 && NowMs() - lastMs < kIdleMs)) {
    pollfd pfd{listener, POLLIN, 0};
    poll(&pfd, 1, 200);
    int status = 0;
    for (pid_t pid; (pid = waitpid(-1, &status, WNOHANG)) > 0;) {
      const auto copy = copies.find(pid);
      if (copy == copies.end()) continue;
      // A copy that died without its answer (killed, or a test's own
      // exit) still gives its client an exit code.
      const int32_t code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      WriteAll(copy->second.client, &code, sizeof code);
      close(copy->second.client);
      RemoveDir(copy->second.root);
      copies.erase(copy);
      lastMs = NowMs();
    }
    if ((pfd.revents & POLLIN) == 0 || g_bEnd != 0) continue;
    const int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    lastMs = NowMs();
    ucred peer{};
    socklen_t peerLength = sizeof peer;
    std::string test;
    int out = -1;
    int err = -1;
    const timeval limit{5, 0};
    setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    if (getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &peerLength) != 0 || peer.uid != getuid() ||
        !ReceiveRequest(client, &test, &out, &err)) {
      close(client);
      continue;
    }
    const timeval none{0, 0};
    setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &none, sizeof none);
    std::string root = ::testing::TempDir() + "bom7300-copy-XXXXXX";
    const bool bRoot = mkdtemp(root.data()) != nullptr;
    std::fflush(nullptr);
    const pid_t pid = bRoot ? fork() : -1;
    if (pid == 0) {
      close(listener);
      for (const auto& [other, copy] : copies) close(copy.client);
      RunCopy(client, key, std::move(booted), test, out, err, root);
    }
    close(out);
    close(err);
    if (pid < 0) {
      if (bRoot) RemoveDir(root);
      WriteAll(client, &kBootsAlone, 1);
      close(client);
      continue;
    }
    copies[pid] = Copy{client, root};
    ++requests;
  }
  close(listener);
  booted.reset();
  LogCpu(key, requests);
  return 0;
}

}  // namespace

void Register(const std::string& key, Recipe recipe) { Recipes()[key] = std::move(recipe); }

std::unique_ptr<Booted> TakeParked(const std::string& key) {
  Parked& parked = ParkedSlot();
  if (parked.key != key) return nullptr;
  parked.key.clear();
  return std::move(parked.booted);
}

void RunTestOnSharedBoot(const std::string& key) {
  if (g_bAsked || getpid() != g_mainPid) return;
  g_bAsked = true;
  const ::testing::TestInfo* pTest = ::testing::UnitTest::GetInstance()->current_test_info();
  // A death test's child process runs its statement alone, in place.
  if (!SharingOn() || pTest == nullptr || Recipes().count(key) == 0 ||
      !GTEST_FLAG_GET(internal_run_death_test).empty()) {
    return;
  }
  const std::string test = std::string(pTest->test_suite_name()) + "." + pTest->name();
  const std::string name = SocketName(key);
  if (name.empty() || test.size() > kMaxTestName) return;
  int fd = Connect(name);
  if (fd < 0 && StartServer(key, name)) fd = Connect(name);
  if (fd < 0) return;
  // What this process wrote comes before what the test writes there.
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  if (Request(fd, test) != kRunsTest) {
    close(fd);
    return;
  }
  int32_t code = 0;
  if (!ReadAll(fd, &code, sizeof code)) {
    std::fprintf(stderr, "shared boot: the boot server went away before the test's end\n");
    code = 1;
  }
  detail::TempDirs().RemoveNow();
  _exit(code);
}

bool ServeWhenAsked(int argc, char** argv, int* pCode) {
  std::string key;
  std::string name;
  int readyFd = -1;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind(kServerArg, 0) == 0) key = arg.substr(std::strlen(kServerArg));
    if (arg.rfind(kSocketArg, 0) == 0) name = arg.substr(std::strlen(kSocketArg));
    if (arg.rfind(kReadyFdArg, 0) == 0) readyFd = std::atoi(arg.c_str() + std::strlen(kReadyFdArg));
  }
  if (key.empty()) return false;
  *pCode = name.empty() || readyFd < 0 ? 2 : Serve(key, name, readyFd);
  return true;
}

}  // namespace testsupport::sharedboot
