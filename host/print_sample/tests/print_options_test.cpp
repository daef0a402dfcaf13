/*
 * Checks the print sample's command-line reading, exit codes, outcome texts, usage text and
 * picture-size rule against fixed tables of cases. ParsePrintArguments runs once per ArgumentCase
 * on an argv that begins with a program name, with options pre-filled from kDefaults. An accepted
 * row then compares every PrintOptions field. A refused row checks only that the message starts
 * with the expected prefix. PictureFitsMedia is checked over a size table, and OutcomeOfFailedStep
 * over library result codes, to separate the printer's refusals from other failures.
 */
#include "print_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host_result_codes.h"
#include "job_watch.h"
#include "tests/case_name.h"

namespace printsample {
namespace {

// One row of the command-line table. The test compares `expected` field by field only when
// `accepted` is true, and uses `why` only as a prefix of the refusal message; refused rows leave
// `expected` value-initialised and unused.
struct ArgumentCase {
  const char *name;
  std::vector<const char *> args;  // after the program's name
  bool accepted;
  PrintOptions expected;  // when accepted
  const char *why = "";   // when refused: the message names the argument
};

// Builds the four fields the table varies. oneSided and help keep PrintOptions' own initial
// values, and the accepted rows compare those too.
PrintOptions Options(std::string image, std::string profiles, uint32_t waitMs, bool receivedOnly) {
  PrintOptions o;
  o.image = std::move(image);
  o.profiles = std::move(profiles);
  o.waitMs = waitMs;
  o.receivedOnly = receivedOnly;
  return o;
}

// The options the test starts from. An accepted row expects these values for every option it does
// not name, e.g. the "none" row expects them back unchanged.
const PrintOptions kDefaults = Options("", "/profiles", kDefaultWaitMs, false);

PrintOptions OneSided(PrintOptions o) {
  o.oneSided = true;
  return o;
}

// Only help changes. Both --help and -h set it, and options given alongside it are still read into
// the result.
PrintOptions Help(PrintOptions o) {
  o.help = true;
  return o;
}

// Options may come in any order, and a repeated --image keeps the last value. The accepted
// 86400000 must read back as kMaxWaitMs while 86400001 is refused, as are empty, signed, suffixed
// and 64-bit-overflowing numbers. An empty --image value counts as missing. An unknown option is
// refused before its value is looked at, and a bare word is refused as unexpected.
const ArgumentCase kArgumentCases[] = {
    {"none", {}, true, kDefaults},
    {"image", {"--image", "a.ppm"}, true, Options("a.ppm", "/profiles", kDefaultWaitMs, false)},
    {"one-sided image", {"--one-sided", "--image", "a.ppm"}, true,
     OneSided(Options("a.ppm", "/profiles", kDefaultWaitMs, false))},
    {"every option", {"--received-only", "--wait-ms", "0", "--profiles", "/p", "--image", "b.ppm"}, true,
     Options("b.ppm", "/p", 0, true)},
    {"the last image counts", {"--image", "a.ppm", "--image", "b.ppm"}, true,
     Options("b.ppm", "/profiles", kDefaultWaitMs, false)},
    {"longest wait", {"--wait-ms", "86400000"}, true, Options("", "/profiles", kMaxWaitMs, false)},
    {"help", {"--help"}, true, Help(kDefaults)},
    {"help among others", {"--image", "a.ppm", "-h"}, true, Help(Options("a.ppm", "/profiles", kDefaultWaitMs, false))},
    {"image without a file", {"--image"}, false, {}, "--image: needs a PPM file"},
    {"image of an empty name", {"--image", ""}, false, {}, "--image: needs a PPM file"},
    {"profiles without a folder", {"--profiles"}, false, {}, "--profiles: needs a folder"},
    {"wait without a number", {"--wait-ms"}, false, {}, "--wait-ms: needs a number"},
    {"wait not a number", {"--wait-ms", "10s"}, false, {}, "--wait-ms: needs a number"},
    {"wait negative", {"--wait-ms", "-1"}, false, {}, "--wait-ms: needs a number"},
    {"wait empty", {"--wait-ms", ""}, false, {}, "--wait-ms: needs a number"},
    {"wait past a day", {"--wait-ms", "86400001"}, false, {}, "--wait-ms: needs a number"},
    {"wait past 64 bits", {"--wait-ms", "99999999999999999999999"}, false, {}, "--wait-ms: needs a number"},
    {"unknown option", {"--polls", "3"}, false, {}, "--polls: unknown option"},
    {"a misspelt option", {"--imgae", "a.ppm"}, false, {}, "--imgae: unknown option"},
    {"a stray word", {"a.ppm"}, false, {}, "a.ppm: unexpected argument"},
};

// Parameterised fixture: one ReadsTheCommandLine instance per table row.
class PrintArgumentsTest : public ::testing::TestWithParam<ArgumentCase> {};

TEST_P(PrintArgumentsTest, ReadsTheCommandLine) {
  const ArgumentCase &c = GetParam();
  // argv[0] is a program name, so the parser sees the row's words from argv[1], and argc counts
  // that name too.
  std::vector<const char *> argv{"bom7300-print"};
  argv.insert(argv.end(), c.args.begin(), c.args.end());
  PrintOptions options = kDefaults;
  std::string why;
  // ASSERT stops the row when acceptance differs, so a wrongly refused row does not go on to
  // compare fields the parser never set.
  ASSERT_EQ(ParsePrintArguments(static_cast<int>(argv.size()), argv.data(), &options, &why), c.accepted);
  if (!c.accepted) {
    // rfind(prefix, 0) returns 0 only when the message starts with the prefix. For example,
    // "--polls: unknown option" matches whatever text follows it.
    EXPECT_EQ(why.rfind(c.why, 0), 0u) << why;
    return;
  }
  EXPECT_EQ(options.image, c.expected.image);
  EXPECT_EQ(options.profiles, c.expected.profiles);
  EXPECT_EQ(options.waitMs, c.expected.waitMs);
  EXPECT_EQ(options.receivedOnly, c.expected.receivedOnly);
  EXPECT_EQ(options.oneSided, c.expected.oneSided);
  EXPECT_EQ(options.help, c.expected.help);
}

INSTANTIATE_TEST_SUITE_P(Cases, PrintArgumentsTest, ::testing::ValuesIn(kArgumentCases), CaseName());

// Each outcome's exit code is fixed. A picture this program refuses shares 3 with the printer's
// refusal, so only OutcomeText tells the two apart.
TEST(PrintOutcomeTest, EachOutcomeHasItsOwnExitCode) {
  EXPECT_EQ(ExitCodeOf(PrintOutcome::Printed), 0);
  EXPECT_EQ(ExitCodeOf(PrintOutcome::Failed), 1);
  EXPECT_EQ(ExitCodeOf(PrintOutcome::Usage), 2);
  EXPECT_EQ(ExitCodeOf(PrintOutcome::Refused), 3);
  EXPECT_EQ(ExitCodeOf(PrintOutcome::TimedOut), 4);
  EXPECT_EQ(ExitCodeOf(PrintOutcome::PictureRefused), 3);
  EXPECT_EQ(ExitCodeOf(PrintOutcome::PrinterLost), 5);
  EXPECT_EQ(ExitCodeOf(PrintOutcome::JobCancelled), 6);
  EXPECT_EQ(ExitCodeOf(PrintOutcome::NotStarted), 7);
  EXPECT_STREQ(OutcomeText(PrintOutcome::NotStarted), "the printer did not finish starting up");
  EXPECT_STREQ(OutcomeText(PrintOutcome::Refused), "refused by the printer");
  // A picture this program refused is not the printer's refusal.
  EXPECT_STREQ(OutcomeText(PrintOutcome::PictureRefused), "refused: the picture does not fit the loaded media");
  EXPECT_STREQ(OutcomeText(PrintOutcome::PrinterLost), "the printer left the bus or stopped answering");
}

TEST(PrintOutcomeTest, TheUsageTextNamesEveryOptionAndExitCode) {
  // Every option, exit codes 2, 5, 6 and 7 with their words, the smallest side 1200, both media
  // sizes and RGB must appear somewhere in kPrintUsage; find checks presence only, not order.
  for (const char *word : {"--image", "--one-sided", "--profiles", "--wait-ms", "--received-only", "--help",
                           "2 bad arguments", "5 the printer left the bus", "6 the printer cancelled the job",
                           "7 the printer did not finish starting up", "1200", "2464 x 3024", "2464 x 3624", "RGB"}) {
    EXPECT_NE(std::string(kPrintUsage).find(word), std::string::npos) << word;
  }
  // The start-up wait's bound, in seconds.
  EXPECT_NE(std::string(kPrintUsage).find("at most " + std::to_string(kStartUpWaitMs / 1000) + " s"), std::string::npos);
}

// The cuts take 12 lines off each end of a picture: a full-size picture
// does not fill its piece's sheet to its edges.
TEST(PrintOutcomeTest, TheUsageTextSaysWhatTheCutsTakeOffAFullSizePicture) {
  // A std::string copy, so that find can search it and a failing check can print the whole text.
  const std::string usage = kPrintUsage;
  EXPECT_EQ(usage.find("fills the sheet"), std::string::npos) << usage;
  // The expected text includes the newline and indentation of the wrapped line, so rewrapping the
  // usage text breaks this check.
  EXPECT_NE(usage.find("the cuts take 12 lines off each\n                   end"), std::string::npos) << usage;
  EXPECT_NE(usage.find("lines 12 to 3011 or 3611"), std::string::npos) << usage;
}

// Picture and media sides in dots, and whether PictureFitsMedia must accept the picture.
struct PictureCase {
  uint16_t width, height, mediaWidth, mediaHeight;
  bool fits;
};

// The printer prints pictures whose sides lie from 1200 dots up to the
// media's full size (2464 x 3024 for 8x10, 2464 x 3624 for 8x12).
const PictureCase kPictureCases[] = {
    {2464, 3024, 2464, 3024, true},  {1200, 1200, 2464, 3024, true},  {2464, 3624, 2464, 3624, true},
    {120, 80, 2464, 3024, false},    {1199, 3024, 2464, 3024, false}, {2464, 1199, 2464, 3024, false},
    {2465, 3024, 2464, 3024, false}, {2464, 3224, 2464, 3024, false}, {2464, 3624, 2464, 3024, false},
};

TEST(PictureSizeTest, APictureFitsFromTheSmallestPrintUpToTheMediasFullSize) {
  // Each side is checked on its own: 1199 on either side fails, and so do 2465 wide, or 3224 tall
  // on 3024-tall media. The 8x12 height 3624 is refused on 8x10 media.
  for (const PictureCase &c : kPictureCases) {
    std::string why;
    EXPECT_EQ(PictureFitsMedia(c.width, c.height, c.mediaWidth, c.mediaHeight, &why), c.fits)
        << c.width << " x " << c.height << " on " << c.mediaWidth << " x " << c.mediaHeight;
    // A fitting picture must leave why empty, and a refusal must fill it.
    EXPECT_EQ(why.empty(), c.fits) << why;
  }
  std::string why;
  // The refusal message starts with the picture's size and then the media's, each given as width x
  // height.
  PictureFitsMedia(120, 80, 2464, 3024, &why);
  EXPECT_EQ(why.rfind("image 120 x 80, the media takes 2464 x 3024", 0), 0u) << why;
}

struct FailedStepCase {
  uint16_t code;
  PrintOutcome outcome;
};

// The printer's answers refuse; a printer gone from the bus is lost; the
// library's and the cable's failures fail.
const FailedStepCase kFailedStepCases[] = {
    {RESULT_OK, PrintOutcome::Failed},
    {RESULT_MEMORY_FULL, PrintOutcome::Failed},
    {RESULT_USB_OPEN_FAILED, PrintOutcome::Failed},
    {RESULT_PRINTER_NOT_FOUND, PrintOutcome::Failed},
    {RESULT_DEVICE_BUSY, PrintOutcome::Failed},
    {RESULT_PRINTER_NOT_RECOGNIZED, PrintOutcome::PrinterLost},
    {RESULT_BUFFER_FULL, PrintOutcome::Refused},
    {RESULT_PAPER_LOADING, PrintOutcome::Refused},
    {RESULT_DOWNLOADING, PrintOutcome::Refused},
    {RESULT_MEDIA_MISMATCH, PrintOutcome::Refused},
    {RESULT_COVER_OPEN, PrintOutcome::Refused},
    {RESULT_UNEXPECTED_REPLY, PrintOutcome::Failed},
    {RESULT_USB_ERROR, PrintOutcome::Failed},
    {RESULT_PRINTER_BAD_PARAMETER, PrintOutcome::Refused},
    {RESULT_BAD_LAYOUT, PrintOutcome::Refused},
    {RESULT_JAM_BASE + 0x3E, PrintOutcome::Refused},
    {RESULT_CLASS4_BASE + 0x0A, PrintOutcome::Refused},
    {RESULT_DIAGNOSIS_FAILED, PrintOutcome::Failed},
};

// Each code maps to exactly one outcome. Even RESULT_OK, when reported as a failed step, counts as
// Failed. A code offset from RESULT_JAM_BASE or RESULT_CLASS4_BASE is expected to be a refusal.
class FailedStepTest : public ::testing::TestWithParam<FailedStepCase> {};

TEST_P(FailedStepTest, TellsARefusalFromAFailure) {
  EXPECT_EQ(OutcomeOfFailedStep(GetParam().code), GetParam().outcome) << GetParam().code;
}

INSTANTIATE_TEST_SUITE_P(Codes, FailedStepTest, ::testing::ValuesIn(kFailedStepCases));

}  // namespace
}  // namespace printsample
