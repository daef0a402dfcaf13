/*
 * Parses bom7300-print's arguments, checks a picture's size against the loaded media, and maps
 * each PrintOutcome to its exit code and text through one table. ParsePrintArguments overwrites
 * only the fields an argument names, so the caller must fill in the defaults first, and it stops
 * at the first bad argument. OutcomeOfFailedStep sorts a failed step's result code into a lost
 * printer, a refusal or a failure.
 */
#include "print_options.h"

#include <cstdio>
#include <cstring>

#include "host_result_codes.h"

namespace printsample {

// The exit codes listed here must match kOutcomes; 3 serves both a printer's refusal and a picture
// refused here.
const char kPrintUsage[] =
    "usage: bom7300-print [--image FILE] [--one-sided] [--profiles DIR] [--wait-ms N] [--received-only] [--help]\n"
    "  --image FILE     a binary PPM (P6, 8 bits, RGB) sent without colour matching; each side from\n"
    "                   1200 dots up to the loaded media's: 2464 x 3024 for 8x10 media, 2464 x 3624\n"
    "                   for 8x12, checked before a job is set up; the cuts take 12 lines off each\n"
    "                   end (a full-size picture gives a piece of its lines 12 to 3011 or 3611)\n"
    "  --one-sided      print the picture alone (else a blank side follows on the other unit)\n"
    "  --profiles DIR   the colour profiles for the generated page\n"
    "  --wait-ms N      wait at most N ms for the job to print (default 600000)\n"
    "  --received-only  stop once the printer holds all the job's image data\n"
    "  --help           this text\n"
    "exit codes: 0 printed, 1 failed, 2 bad arguments, 3 refused (by the printer, or the picture here),\n"
    "            4 timed out, 5 the printer left the bus or stopped answering, 6 the printer cancelled the job,\n"
    "            7 the printer did not finish starting up (a printer starting up is waited for, at most 240 s)\n";

namespace {

// A decimal number of at most `max`, nothing else.
bool ParseNumber(const char *text, uint32_t max, uint32_t *value) {
  // An empty value is refused rather than read as 0.
  if (*text == '\0') return false;
  uint64_t n = 0;
  for (const char *c = text; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return false;
    // The 64-bit sum is checked after every digit, so it never exceeds max*10+9 and cannot
    // overflow; leading zeros pass ("007" gives 7), and signs fail the digit test.
    n = n * 10 + static_cast<uint64_t>(*c - '0');
    if (n > max) return false;
  }
  *value = static_cast<uint32_t>(n);
  return true;
}

struct OutcomeRow {
  PrintOutcome outcome;
  int exitCode;
  const char *text;
};

// Rows are found by outcome, not by position, so their order only matters for RowOf's fallback.
constexpr OutcomeRow kOutcomes[] = {
    {PrintOutcome::Printed, 0, "printed"},
    {PrintOutcome::Failed, 1, "failed"},
    {PrintOutcome::Usage, 2, "bad arguments"},
    {PrintOutcome::Refused, 3, "refused by the printer"},
    {PrintOutcome::TimedOut, 4, "timed out"},
    {PrintOutcome::PictureRefused, 3, "refused: the picture does not fit the loaded media"},
    {PrintOutcome::PrinterLost, 5, "the printer left the bus or stopped answering"},
    {PrintOutcome::JobCancelled, 6, "the printer cancelled the job"},
    {PrintOutcome::NotStarted, 7, "the printer did not finish starting up"},
};

const OutcomeRow &RowOf(PrintOutcome outcome) {
  for (const OutcomeRow &row : kOutcomes) {
    if (row.outcome == outcome) return row;
  }
  // An outcome missing from the table falls back to Failed's row, exit code 1.
  return kOutcomes[1];
}

}  // namespace

bool ParsePrintArguments(int argc, const char *const *argv, PrintOptions *options, std::string *why) {
  const auto refuse = [why](const char *arg, const char *needs) {
    if (why != nullptr) *why = std::string(arg) + ": " + needs;
    return false;
  };
  for (int i = 1; i < argc; ++i) {
    const char *arg = argv[i];
    const bool hasValue = i + 1 < argc;
    // --help does not stop parsing: a bad argument after it still fails.
    if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
      options->help = true;
    } else if (std::strcmp(arg, "--received-only") == 0) {
      options->receivedOnly = true;
    } else if (std::strcmp(arg, "--one-sided") == 0) {
      options->oneSided = true;
    } else if (std::strcmp(arg, "--image") == 0) {
      // Only an empty value is refused; a following option such as "--one-sided" is taken as the
      // file name.
      if (!hasValue || argv[i + 1][0] == '\0') return refuse(arg, "needs a PPM file");
      options->image = argv[++i];
    } else if (std::strcmp(arg, "--profiles") == 0) {
      if (!hasValue || argv[i + 1][0] == '\0') return refuse(arg, "needs a folder");
      options->profiles = argv[++i];
    } else if (std::strcmp(arg, "--wait-ms") == 0) {
      // The value is consumed even when it is bad, and the function returns at once; 0 and
      // kMaxWaitMs (24 hours) are both accepted.
      if (!hasValue || !ParseNumber(argv[++i], kMaxWaitMs, &options->waitMs)) {
        return refuse(arg, "needs a number of milliseconds from 0 to 86400000");
      }
    } else {
      // Any other word, dash or not, is refused, naming it.
      return refuse(arg, arg[0] == '-' ? "unknown option" : "unexpected argument");
    }
  }
  return true;
}

bool PictureFitsMedia(uint16_t width, uint16_t height, uint16_t mediaWidth, uint16_t mediaHeight, std::string *why) {
  // Both sides must be at least kPictureSideMin and within the media: 2464 x 3024 fits 8x10 media,
  // 1199 x 2000 does not.
  const bool fits = width >= kPictureSideMin && height >= kPictureSideMin && width <= mediaWidth && height <= mediaHeight;
  if (!fits && why != nullptr) {
    char text[160];
    std::snprintf(text, sizeof text, "image %u x %u, the media takes %u x %u (each side from %u dots up to that)",
                  width, height, mediaWidth, mediaHeight, kPictureSideMin);
    *why = text;
  }
  return fits;
}

int ExitCodeOf(PrintOutcome outcome) { return RowOf(outcome).exitCode; }

const char *OutcomeText(PrintOutcome outcome) { return RowOf(outcome).text; }

PrintOutcome OutcomeOfFailedStep(uint16_t code) {
  if (code == RESULT_PRINTER_NOT_RECOGNIZED) return PrintOutcome::PrinterLost;
  const bool cable = code == RESULT_USB_ERROR || code == RESULT_UNEXPECTED_REPLY;
  // Codes from RESULT_BUFFER_FULL up to but not including RESULT_DIAGNOSIS_FAILED are the
  // printer's answers, except the two cable codes; any code outside that range,
  // RESULT_DIAGNOSIS_FAILED included, is Failed.
  const bool printerAnswer = code >= RESULT_BUFFER_FULL && code < RESULT_DIAGNOSIS_FAILED;
  return printerAnswer && !cable ? PrintOutcome::Refused : PrintOutcome::Failed;
}

}  // namespace printsample
