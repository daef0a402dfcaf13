// bom7300-print's command line and its outcomes.
//
//   bom7300-print [--image FILE] [--one-sided] [--profiles DIR] [--wait-ms N] [--received-only] [--help]
//
// Without --image the program sends a generated RGB page of the loaded
// media's full size through colour matching; with it, the picture of a
// binary PPM file, as it is (RGB, image type 3). The picture's sides must
// lie between the smallest print the printer takes and the loaded media's
// full size; the program checks that before it sets up a job. The picture is unit L's
// colour image; without --one-sided the printer prints a blank placeholder
// side on the other unit, with it the picture alone. It then waits, at most
// --wait-ms milliseconds, until the printer has printed the job's copies,
// or with --received-only until the printer holds all the job's image data.
// A printer still starting up is waited for first (job_watch.h).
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
  bool help = false;          // --help: the usage on standard output, nothing printed
};

// The smallest picture the printer prints, either side, in dots.
inline constexpr uint16_t kPictureSideMin = 1200;

// How a run ends, and the exit code of each.
enum class PrintOutcome {
  Printed,   // 0: the job's copies printed (or, with --received-only, the job received)
  Failed,    // 1: the library, the cable or the picture file failed
  Usage,     // 2: bad arguments; the usage text was shown
  Refused,   // 3: the printer refused a step of the job, or is in error
  TimedOut,  // 4: the wait ran out before the job had printed
  PictureRefused,  // 3: the program refused the picture: it does not fit the loaded media
  PrinterLost,     // 5: the printer left the bus or stopped answering
  JobCancelled,    // 6: the printer cancelled the job before it printed
  NotStarted,      // 7: the printer was still starting up when the start-up wait ran out
};

extern const char kPrintUsage[];

// Reads the arguments after the program's name over `options`, whose
// fields hold the defaults; false for anything it does not know, a value
// missing or out of range, with `why` naming the argument and what it
// needs (when `why` is given).
bool ParsePrintArguments(int argc, const char *const *argv, PrintOptions *options, std::string *why = nullptr);

// Whether a picture of width x height fits the loaded media of
// mediaWidth x mediaHeight; when it does not, `why` says what the media
// takes ("image 120 x 80, the media takes 2464 x 3024 ...").
bool PictureFitsMedia(uint16_t width, uint16_t height, uint16_t mediaWidth, uint16_t mediaHeight, std::string *why);

int ExitCodeOf(PrintOutcome outcome);
const char *OutcomeText(PrintOutcome outcome);
// The outcome of a step that failed with a result code: the printer's own
// answers (busy, media, refusals, errors) are refusals; a printer no longer
// on the bus is lost; the library's local failures and the cable's are
// failures.
PrintOutcome OutcomeOfFailedStep(uint16_t code);

}  // namespace printsample
