// Temporary directories of a test process. Each is made below the test's
// temporary root and removed, with everything in it, when the process that
// made it ends, whether its tests passed or failed (a state directory holds
// some 8 MB of flash and EEPROM images; failed runs must not fill the
// disk). With BOM7300_KEEP_TEST_DIRS set in the environment they stay for
// a look. Forked children share the list but never remove anything, unless
// they start a list of their own (a shared boot's copy of a test process,
// shared_boot.h), and a process that ends by _exit removes its directories
// first.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace testsupport {

namespace detail {

class TempDirRegistry {
 public:
  TempDirRegistry() : m_owner(getpid()) {}
  TempDirRegistry(const TempDirRegistry&) = delete;
  TempDirRegistry& operator=(const TempDirRegistry&) = delete;
  ~TempDirRegistry() { RemoveNow(); }
  void Add(const std::string& dir) { m_dirs.push_back(dir); }
  // In a forked child: the directories it makes from now on are its own,
  // its parent's stay its parent's.
  void StartOwnList() {
    m_owner = getpid();
    m_dirs.clear();
  }
  // Removes the directories now (in their owner only).
  void RemoveNow() {
    if (getpid() != m_owner || std::getenv("BOM7300_KEEP_TEST_DIRS") != nullptr) return;
    for (const std::string& dir : m_dirs) {
      std::error_code error;
      std::filesystem::remove_all(dir, error);
    }
    m_dirs.clear();
  }

 private:
  pid_t m_owner;
  std::vector<std::string> m_dirs;
};

inline TempDirRegistry& TempDirs() {
  static TempDirRegistry s_registry;
  return s_registry;
}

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
