// Machine::ContinueAsForkedCopy: a forked copy of a machine takes its own
// stall watch and moves onto a copy of its state directory. The flash and EEPROM models keep their files
// mapped shared and open (sim/memory/state_file.h), which a fork shares
// with its parent; this process's own mappings and descriptors of files in
// the directory are found in /proc/self and put, at the same address and
// descriptor number, onto the copies, so the models need not know.
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sim/machine.h"
#include "sim/stall_detector.h"

namespace sim {
namespace {

bool Fail(const std::string& what) {
  std::fprintf(stderr, "virtual board: cannot move the state directory: %s: %s\n", what.c_str(), std::strerror(errno));
  return false;
}

// The regular files directly in `dir`.
bool ListFiles(const std::string& dir, std::vector<std::string>* pNames) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return Fail(dir);
  while (const dirent* e = readdir(d)) {
    struct stat st {};
    const std::string name = e->d_name;
    if (stat((dir + "/" + name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) pNames->push_back(name);
  }
  closedir(d);
  return true;
}

bool CopyFile(const std::string& from, const std::string& to) {
  std::ifstream in(from, std::ios::binary);
  std::ofstream out(to, std::ios::binary | std::ios::trunc);
  if (!in || !out) return Fail(from + " to " + to);
  out << in.rdbuf();
  out.flush();
  return out ? true : Fail(to);
}

// The name of a file of `dir` that `path` names, or empty.
std::string NameIn(const std::string& dir, const std::string& path) {
  const std::string prefix = dir + "/";
  if (path.compare(0, prefix.size(), prefix) != 0) return {};
  const std::string name = path.substr(prefix.size());
  return name.find('/') == std::string::npos ? name : std::string();
}

struct Mapping {
  uintptr_t start = 0;
  uintptr_t end = 0;
  int prot = 0;
  bool bShared = false;
  uint64_t offset = 0;
  std::string path;
};

bool ReadMappings(std::vector<Mapping>* pMappings) {
  std::ifstream maps("/proc/self/maps");
  if (!maps) return Fail("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    std::istringstream in(line);
    std::string range, perms, dev, path;
    uint64_t inode = 0;
    Mapping m;
    in >> range >> perms >> std::hex >> m.offset >> dev >> std::dec >> inode;
    std::getline(in >> std::ws, m.path);
    const size_t dash = range.find('-');
    if (dash == std::string::npos || perms.size() < 4) continue;
    m.start = static_cast<uintptr_t>(std::stoull(range.substr(0, dash), nullptr, 16));
    m.end = static_cast<uintptr_t>(std::stoull(range.substr(dash + 1), nullptr, 16));
    m.prot = (perms[0] == 'r' ? PROT_READ : 0) | (perms[1] == 'w' ? PROT_WRITE : 0);
    m.bShared = perms[3] == 's';
    pMappings->push_back(m);
  }
  return true;
}

}  // namespace

bool Machine::ContinueAsForkedCopy(const std::string& dir) {
  // The parent's watch: its thread is not in this process, so the object
  // can be neither used nor destroyed (its destructor would join it).
  static_cast<void>(m_stall.release());
  m_stall = std::make_unique<StallDetector>(*m_board);
  if (m_stateDir.empty()) return true;
  char real[PATH_MAX];
  if (realpath(m_stateDir.c_str(), real) == nullptr) return Fail(m_stateDir);
  const std::string from = real;
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return Fail(dir);
  std::vector<std::string> names;
  if (!ListFiles(from, &names)) return false;
  // The shared mappings' pages are the files' contents: copies read now
  // hold what the machine wrote.
  for (const std::string& name : names) {
    if (!CopyFile(from + "/" + name, dir + "/" + name)) return false;
  }
  std::vector<Mapping> mappings;
  if (!ReadMappings(&mappings)) return false;
  for (const Mapping& m : mappings) {
    const std::string name = NameIn(from, m.path);
    if (name.empty()) continue;
    const int fd = open((dir + "/" + name).c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return Fail(dir + "/" + name);
    void* p = mmap(reinterpret_cast<void*>(m.start), m.end - m.start, m.prot,
                   (m.bShared ? MAP_SHARED : MAP_PRIVATE) | MAP_FIXED, fd, static_cast<off_t>(m.offset));
    close(fd);
    if (p == MAP_FAILED) return Fail("map " + name);
  }
  // Open descriptors of the old files (a model writes through them) become
  // descriptors of the copies under the same numbers.
  std::vector<std::string> fds;
  if (!ListFiles("/proc/self/fd", &fds)) return false;
  for (const std::string& entry : fds) {
    char target[4096];
    const std::string link = "/proc/self/fd/" + entry;
    const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0) continue;
    const std::string name = NameIn(from, std::string(target, static_cast<size_t>(n)));
    if (name.empty()) continue;
    const int oldFd = std::stoi(entry);
    const int flags = fcntl(oldFd, F_GETFL);
    const int fd = open((dir + "/" + name).c_str(), (flags & O_ACCMODE) | O_CLOEXEC);
    if (fd < 0) return Fail(dir + "/" + name);
    const bool bMoved = dup3(fd, oldFd, O_CLOEXEC) == oldFd;
    close(fd);
    if (!bMoved) return Fail("descriptor of " + name);
  }
  m_stateDir = dir;
  return true;
}

}  // namespace sim
