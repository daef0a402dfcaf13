// Boots shared between the processes of one test program. CTest runs each
// test case in a process of its own, and many cases start by booting the
// same new printer to the same point. A boot that is the same whatever the
// test did before is a named recipe; the first test asking for it starts a
// boot server (this program again, detached), which performs the recipe
// once and then runs each asking test, from its start, in a forked copy of
// itself that holds the booted object, with the asking process's standard
// output and error; the asking process ends with that copy's result.
// Without a server (none can be started, BOM7300_SHARED_BOOTS=0, a
// sanitizer build) the test boots by itself, as it would without sharing.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace testsupport::sharedboot {

// What a recipe booted, kept by the server for the tests.
class Booted {
 public:
  virtual ~Booted() = default;
  // In a forked copy of the process: the object goes on alone, on a copy
  // of its state in `dir` (a fresh directory); false when it cannot.
  virtual bool MoveToForkedCopy(const std::string& dir) = 0;
};

// Boots; null when the boot itself failed (then no test shares it).
using Recipe = std::function<std::unique_ptr<Booted>()>;

// Makes `recipe` the boot named `key` of this program (at static
// initialisation, so that a server finds it before any test runs).
void Register(const std::string& key, Recipe recipe);

// In a server's copy: the booted object of `key`, once; null elsewhere
// and afterwards.
std::unique_ptr<Booted> TakeParked(const std::string& key);

// Called by a test that is about to boot `key` itself. The first time in a
// test process, when a server for `key` runs or can be started, the
// current test runs there and this process ends with its exit code;
// otherwise it returns and the test boots by itself.
void RunTestOnSharedBoot(const std::string& key);

// The test program's main: a boot server when its arguments ask for one
// (the server's exit code in *pCode, true), otherwise false.
bool ServeWhenAsked(int argc, char** argv, int* pCode);

}  // namespace testsupport::sharedboot
