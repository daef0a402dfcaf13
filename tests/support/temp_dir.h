// Temporary directories of a test process. Each is made below the test's
// temporary root and removed, with everything in it, when the process that
// owns the list ends, whether its tests passed or failed (a state directory
// holds some 8 MB of flash and EEPROM images; failed runs must not fill the
// disk). With BOM7300_KEEP_TEST_DIRS set in the environment they stay for
// a look.
//
// The owner is the test process (the list is made before main). A forked
// child (a boot of sim::RunBoots, a branch of ForkedBoots, a death test)
// ends by _exit and removes nothing: the directories it makes are written
// to a list file it shares with its owner (an unnamed memory file, not
// passed on to programs started by exec), and the owner removes them with
// its own. A child may start a list of its own instead (a shared boot's
// copy of a test process, shared_boot.h); a process that ends by _exit
// removes its directories first.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace testsupport {

namespace detail {

class TempDirRegistry {
 public:
  TempDirRegistry() : m_owner(getpid()), m_childDirs(OpenChildList()) {}
  TempDirRegistry(const TempDirRegistry&) = delete;
  TempDirRegistry& operator=(const TempDirRegistry&) = delete;
  ~TempDirRegistry() {
    RemoveNow();
    if (m_childDirs >= 0) close(m_childDirs);
  }
  void Add(const std::string& dir) {
    if (getpid() == m_owner) {
      m_dirs.push_back(dir);
      return;
    }
    // A forked child: its owner removes it. One write per line, appended.
    const std::string line = dir + "\n";
    ssize_t n = -1;
    if (m_childDirs >= 0) {
      do {
        n = write(m_childDirs, line.data(), line.size());
      } while (n < 0 && errno == EINTR);
    }
    if (n != static_cast<ssize_t>(line.size())) ADD_FAILURE() << "no owner will remove " << dir;
  }
  // In a forked child: the directories it makes from now on are its own,
  // its parent's stay its parent's.
  void StartOwnList() {
    m_owner = getpid();
    m_dirs.clear();
    if (m_childDirs >= 0) close(m_childDirs);
    m_childDirs = OpenChildList();
  }
  // Removes the directories now, its children's with its own (in their
  // owner only).
  void RemoveNow() {
    if (getpid() != m_owner || std::getenv("BOM7300_KEEP_TEST_DIRS") != nullptr) return;
    std::vector<std::string> dirs = ChildDirs();
    dirs.insert(dirs.end(), m_dirs.begin(), m_dirs.end());
    for (const std::string& dir : dirs) {
      std::error_code error;
      std::filesystem::remove_all(dir, error);
    }
    m_dirs.clear();
    if (m_childDirs >= 0) static_cast<void>(ftruncate(m_childDirs, 0));
  }

 private:
  static int OpenChildList() {
    const int fd = memfd_create("bom7300-test-dirs", MFD_CLOEXEC);
    if (fd >= 0 && fcntl(fd, F_SETFL, O_APPEND) != 0) {
      close(fd);
      return -1;
    }
    return fd;
  }
  // The directories the forked children wrote to the list.
  std::vector<std::string> ChildDirs() const {
    std::vector<std::string> dirs;
    if (m_childDirs < 0) return dirs;
    std::string text;
    char buffer[4096];
    off_t offset = 0;
    while (true) {
      const ssize_t n = pread(m_childDirs, buffer, sizeof buffer, offset);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      text.append(buffer, static_cast<size_t>(n));
      offset += n;
    }
    for (size_t from = 0, end; (end = text.find('\n', from)) != std::string::npos; from = end + 1) {
      dirs.push_back(text.substr(from, end - from));
    }
    return dirs;
  }

  pid_t m_owner;
  std::vector<std::string> m_dirs;
  // The list file of the directories forked children made.
  int m_childDirs;
};

inline TempDirRegistry& TempDirs() {
  static TempDirRegistry s_registry;
  return s_registry;
}

// The list exists before main, so the test process owns it even when its
// first directory is made in a forked child.
inline TempDirRegistry& g_tempDirsAtStart = TempDirs();

}  // namespace detail

// A fresh directory named `prefix`-XXXXXX below the test's temporary root.
inline std::string MakeTempDir(const std::string& prefix = "bom7300") {
  std::string pattern = ::testing::TempDir() + prefix + "-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "mkdtemp failed for " << pattern;
    return ::testing::TempDir();
  }
  detail::TempDirs().Add(pattern);
  return pattern;
}

}  // namespace testsupport
