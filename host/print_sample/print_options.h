// bom7300-print's command line and its outcomes.
//
//   bom7300-print [--image FILE] [--one-sided] [--profiles DIR] [--wait-ms N] [--received-only]
//
// Without --image the program sends a generated RGB page of the loaded
// media's full size through colour matching; with it, the picture of a
// binary PPM file of the job's size, as it is. The picture is unit L's
// colour image; without --one-sided the printer prints a blank placeholder
// side on the other unit, with it the picture alone. It then waits, at most
// --wait-ms milliseconds, until the printer has printed the job's copies,
// or with --received-only until the printer holds the job complete.
#pragma once

#include <cstdint>
#include <string>

namespace printsample {

inline constexpr uint32_t kDefaultWaitMs = 600000;
inline constexpr uint32_t kMaxWaitMs = 24u * 3600u * 1000u;

struct PrintOptions {
  std::string profiles;       // the folder of the colour profiles (generated page only)
  std::string image;          // the PPM file sent as it is; empty: the generated page
  uint32_t waitMs = kDefaultWaitMs;
  bool receivedOnly = false;  // the wait ends once the printer holds the job complete
  bool oneSided = false;      // the job is one-sided: no placeholder side
};

// How a run ends, and the exit code of each.
enum class PrintOutcome {
  Printed,   // 0: the job's copies printed (or, with --received-only, the job received)
  Failed,    // 1: the library, the cable or the picture file failed
  Usage,     // 2: bad arguments; the usage text was shown
  Refused,   // 3: the printer refused a step of the job
  TimedOut,  // 4: the wait ran out before the job had printed
};

extern const char kPrintUsage[];

// Reads the arguments after the program's name over `options`, whose
// fields hold the defaults; false for anything it does not know, a value
// missing or out of range.
bool ParsePrintArguments(int argc, const char *const *argv, PrintOptions *options);

int ExitCodeOf(PrintOutcome outcome);
const char *OutcomeText(PrintOutcome outcome);
// The outcome of a step that failed with a result code: the printer's own
// answers (busy, media, refusals, errors) are refusals; the library's
// local failures and the cable's are failures.
PrintOutcome OutcomeOfFailedStep(uint16_t code);

}  // namespace printsample
