// bom7300-print: prints one picture through the library's print path and
// follows the job until it has printed. It opens the first printer, sets up
// a job of one colour image and sends either a generated RGB page of the
// loaded media's full size through colour matching (sRGB to the printer
// profile) or, with --image, a binary PPM file's picture as it is (RGB), in
// pieces of 100 rows. A printer still starting up is waited for (at most
// kStartUpWaitMs, job_watch.h); a printer in error is named with its error
// and not sent a job, and a picture that does not fit the loaded media is
// refused before any job is set up. Without --one-sided the printer adds a
// blank placeholder side on the other unit, so both units print; with it
// the job prints the picture alone. The units the printer gave the job's
// sides are shown. Then it polls the printer's status, the job status, the
// job's printer-ID status and the unit status until the copies printed
// equal those ordered, showing each line that changed (job_lines.h: each
// line from one read), at most --wait-ms long; a poll that fails now and
// then is polled again quietly (job_watch.h), and a printer that leaves the
// bus or stops answering ends the wait. A step that fails after the job was
// set up cancels the job, so the printer does not wait for its images. The
// exit code tells the outcome (print_options.h).
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bom7300upgrade.h"
#include "host_result_codes.h"
#include "image_entries.h"
#include "image_job.h"
#include "job_lines.h"
#include "job_watch.h"
#include "ppm_image.h"
#include "print_entries.h"
#include "print_messages.h"
#include "print_options.h"
#include "printer_bus.h"
#include "protocol/wire.h"

namespace {

using namespace hostlib;
using printsample::PrintOutcome;

constexpr uint16_t kRowsPerSend = 100;
constexpr uint16_t kCopies = 1;
// PINFTAG_MEDIA: the loaded media's full width and length.
constexpr size_t kMediaWidthAt = 5;
constexpr size_t kMediaLengthAt = 7;
constexpr uint8_t kColourImageOfUnitL = 1;
constexpr uint8_t kOneSidedJob = 16;
// Cancel mode 1: a job that is not printing leaves the queue at once.
constexpr uint8_t kCancelNow = 1;

// The steps of one job; the first failure decides the outcome.
class JobRun {
 public:
  // Runs one step, shows its result and code, and keeps the outcome of a
  // failure.
  template <typename Call>
  bool Step(const char *what, Call call) {
    uint16_t code = RESULT_OK;
    // The call first: it sets the code the report shows.
    const int result = call(&code);
    return Report(what, result, code);
  }
  bool Report(const char *what, int result, uint16_t code) {
    std::fputs(printsample::StepLine(what, result != 0, code).c_str(), stdout);
    std::fflush(stdout);
    if (result == 0) Fail(PrinterGoneAfter(code) ? PrintOutcome::PrinterLost : printsample::OutcomeOfFailedStep(code));
    return result != 0;
  }
  // A call without a result code of its own: kt_status tells why it failed.
  bool ReportWithStatus(const char *what, int result) {
    uint16_t code = RESULT_OK;
    if (result == 0) kt_status(&code);
    return Report(what, result, code);
  }
  // The first failure decides.
  PrintOutcome Fail(PrintOutcome outcome) {
    if (outcome_ == PrintOutcome::Printed) outcome_ = outcome;
    return outcome_;
  }
  PrintOutcome Outcome() const { return outcome_; }

 private:
  // After the first step that failed on the cable: whether the printer left
  // the bus or answers nothing any more, said once.
  bool PrinterGoneAfter(uint16_t code) {
    if (outcome_ != PrintOutcome::Printed) return false;
    if (code != RESULT_USB_ERROR && code != RESULT_PRINTER_NOT_RECOGNIZED) return false;
    uint16_t status = RESULT_OK;
    kt_status(&status);
    if (status == RESULT_PRINTER_NOT_RECOGNIZED) {
      std::printf("printer left the bus\n");
    } else if (status == RESULT_USB_ERROR) {
      std::printf("printer stopped answering (%u %s)\n", status, printsample::ResultMeaning(status).c_str());
    } else {
      return false;
    }
    return true;
  }

  PrintOutcome outcome_ = PrintOutcome::Printed;
};

// One row of the generated page: red across, green down, blue diagonal.
void PageRow(uint16_t width, uint16_t height, uint16_t y, uint8_t *row) {
  for (uint16_t x = 0; x < width; ++x) {
    row[3 * x] = static_cast<uint8_t>(x * 255u / (width > 1 ? width - 1u : 1u));
    row[3 * x + 1] = static_cast<uint8_t>(y * 255u / (height > 1 ? height - 1u : 1u));
    row[3 * x + 2] = static_cast<uint8_t>(x + y);
  }
}

printsample::PpmImage GeneratedPage(uint16_t width, uint16_t height) {
  printsample::PpmImage page;
  page.width = width;
  page.height = height;
  page.rgb.resize(static_cast<size_t>(width) * height * 3);
  for (uint16_t y = 0; y < height; ++y) PageRow(width, height, y, &page.rgb[3u * width * y]);
  return page;
}

bool SendRows(JobRun &run, const printsample::PpmImage &picture) {
  const size_t rowBytes = 3u * picture.width;
  for (uint32_t y = 0; y < picture.height; y += kRowsPerSend) {
    const uint32_t rows = picture.height - y < kRowsPerSend ? picture.height - y : kRowsPerSend;
    uint32_t length = static_cast<uint32_t>(rowBytes * rows);
    uint16_t err = 0;
    if (!EntrySendPrintData(&picture.rgb[rowBytes * y], &length, &err)) return run.Report("send rows", 0, err);
  }
  return run.Report("send rows", 1, RESULT_OK);
}

// A unit code of the job set-up's answer: 1 unit L, 2 unit R, 0 none.
const char *UnitName(uint8_t unit) {
  switch (unit) {
    case 0:
      return "none";
    case 1:
      return "L";
    case 2:
      return "R";
    default:
      return "?";
  }
}

// A read's code when it failed on the cable or the printer's lock, else 0.
uint16_t TransferFailure(bool ok, uint16_t code) { return !ok && printsample::IsTransferFailure(code) ? code : 0; }

// Reads the printer's status, the job status of the job heading its queue,
// the job's printer-ID status and the unit status: a line from each.
printsample::JobView ViewJob(uint16_t jobId) {
  printsample::JobView view;
  printsample::StatusRead status;
  status.ok = kt_status(&status.code) != 0;
  view.reads.statusCode = status.code;
  view.lines.push_back(printsample::PrinterStatusLine(status));

  printsample::JobStatusRead job;
  uint16_t a = 0, b = 0;
  uint8_t data[kJobStatusDataBytes] = {};
  job.ok = EntryGetJobStatus(&job.jobId, &job.copies, &job.colour, &job.oneBit, &a, &b, data, &job.code) != 0;
  uint16_t failure = TransferFailure(job.ok, job.code);
  view.lines.push_back(printsample::JobStatusLine(job));

  printsample::PrinterIdRead id;
  uint16_t values[kPrinterIdValues] = {};
  id.ok = EntryGetPrinterIdStatus(jobId, values, &id.code) != 0;
  id.copiesLeft = values[0];
  id.copiesPrinted = values[1];
  id.copies = values[2];
  id.phase = values[3];
  if (failure == 0) failure = TransferFailure(id.ok, id.code);
  view.lines.push_back(printsample::PrinterIdLine(id));
  view.printed = id.ok && id.copiesPrinted >= kCopies;
  view.dropped = id.ok && id.copies == 0;

  printsample::UnitStatusRead unit;
  uint32_t size = sizeof unit.bytes;
  unit.ok = kt_getPrinterInfo(PINFTAG_UNITSTATUS, unit.bytes, &size) != 0;
  // The read has no code of its own: it failed on the cable or the lock.
  if (failure == 0 && !unit.ok) failure = RESULT_USB_ERROR;
  view.reads.transferFailure = failure;
  view.inQueue = printsample::JobInUnitStatus(jobId, unit);
  view.lines.push_back(printsample::JobLine(jobId, unit));
  return view;
}

PrintOutcome WaitForJob(uint16_t jobId, const printsample::PrintOptions &options) {
  printsample::JobWaitHooks hooks;
  hooks.poll = [jobId] { return ViewJob(jobId); };
  hooks.nowMs = [] { return static_cast<uint32_t>(GetTickCount()); };
  hooks.sleep = [](uint32_t ms) { Sleep(ms); };
  hooks.show = [](const std::string &text) {
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
  };
  return printsample::WaitForJob(jobId, kCopies, options, hooks);
}

// A job whose images will not all come leaves the printer's queue: the
// printer takes no other job while one is receiving.
void CancelJob(uint16_t jobId) {
  uint16_t err = RESULT_OK;
  const int cancelled = EntryCancelPrintJob(jobId, kCancelNow, &err);
  std::fputs(printsample::StepLine("cancel job", cancelled != 0, err).c_str(), stdout);
  std::fflush(stdout);
}

// Waits while the printer's status says it is starting up (job_watch.h);
// false when its start-up did not end in time. *status is the read that
// ended the wait.
bool WaitForStartUp(printsample::StatusRead *status) {
  printsample::StartUpHooks hooks;
  hooks.status = [] {
    printsample::StatusRead read;
    read.ok = kt_status(&read.code) != 0;
    return read;
  };
  hooks.nowMs = [] { return static_cast<uint32_t>(GetTickCount()); };
  hooks.sleep = [](uint32_t ms) { Sleep(ms); };
  hooks.show = [](const std::string &text) {
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
  };
  return printsample::WaitForStartUp(hooks, status);
}

// Whether the printer's status read says it is in error, naming the error
// (its code and the LCD's text) when it is: a job would only be refused.
bool PrinterInError(const printsample::StatusRead &status) {
  if (status.ok) return false;
  const uint16_t code = status.code;
  uint8_t error[2] = {};
  uint32_t size = sizeof error;
  if (kt_getPrinterInfo(PINFTAG_ERROR, error, &size) == 0 || (error[0] == 0 && !printsample::IsPrinterError(code))) {
    return false;
  }
  std::fputs(printsample::PrinterErrorLine(error[0], error[1], code).c_str(), stdout);
  return true;
}

PrintOutcome Run(const printsample::PrintOptions &options) {
  printsample::PpmImage picture;
  if (!options.image.empty()) {
    std::string why;
    if (!printsample::ReadPpmFile(options.image, &picture, &why)) {
      std::printf("image %s: %s\n", options.image.c_str(), why.c_str());
      return PrintOutcome::Failed;
    }
    std::printf("image: %s, %u x %u, sent as it is\n", options.image.c_str(), picture.width, picture.height);
  }
  JobRun run;
  uint16_t openCode = RESULT_OK;
  if (!run.Step("open", [&openCode](uint16_t *err) {
        const int opened = kt_open(err);
        openCode = *err;
        return opened;
      })) {
    // The first enumeration found no printer: where it looked.
    if (openCode == RESULT_USB_OPEN_FAILED) {
      std::fputs(printsample::NoPrinterLine(printsample::PrinterBusName()).c_str(), stdout);
    }
    return run.Outcome();
  }
  printsample::StatusRead status;
  if (!WaitForStartUp(&status)) return run.Fail(PrintOutcome::NotStarted);
  if (PrinterInError(status)) return run.Fail(PrintOutcome::Refused);
  uint8_t media[32] = {};
  uint32_t size = sizeof media;
  if (!run.ReportWithStatus("read media", kt_getPrinterInfo(PINFTAG_MEDIA, media, &size))) return run.Outcome();
  const uint16_t mediaWidth = protocol::GetU16(media + kMediaWidthAt);
  const uint16_t mediaHeight = protocol::GetU16(media + kMediaLengthAt);
  if (mediaWidth == 0 || mediaHeight == 0) {
    std::printf("media: none loaded\n");
    return run.Fail(PrintOutcome::Refused);
  }
  std::printf("media: %u x %u\n", mediaWidth, mediaHeight);
  if (options.image.empty()) {
    picture = GeneratedPage(mediaWidth, mediaHeight);
  } else if (std::string why; !printsample::PictureFitsMedia(picture.width, picture.height, mediaWidth, mediaHeight,
                                                             &why)) {
    std::printf("picture size: %s\n", why.c_str());
    return run.Fail(PrintOutcome::PictureRefused);
  }
  const uint16_t width = picture.width;
  const uint16_t height = picture.height;
  uint8_t request[10] = {0, static_cast<uint8_t>(width), static_cast<uint8_t>(width >> 8),
                         static_cast<uint8_t>(height), static_cast<uint8_t>(height >> 8)};
  const std::string source = options.profiles + "/srgb.icc";
  const std::string dest = options.profiles + "/printer_rgb.icc";
  uint16_t jobId = 0;
  uint8_t unit1[2] = {}, unit2[2] = {}, unitB = 0;
  const bool ready =
      run.Step("reset job fields", [](uint16_t *err) { return EntryResetJobFields(err); }) &&
      run.Step("media size",
               [&](uint16_t *err) {
                 uint32_t requestSize = sizeof request;
                 return kt_setPrinterInfo(PINFTAG_MEDIA, request, &requestSize, err);
               }) &&
      run.Step("image format",
               [&](uint16_t *err) {
                 // The generated page's red, green, blue goes through colour
                 // matching; a PPM's red-first pixels go out as they are.
                 return EntrySetImageFormat(kImageTypeRgb, 3, 8, width, height, 0, 0, err);
               }) &&
      (!options.image.empty() || run.Step("colour profiles",
                                          [&](uint16_t *err) {
                                            const uint8_t *const tables[kLutCount] = {};
                                            return EntrySetColorProfiles(source.c_str(), dest.c_str(), 0,
                                                                         tables, err);
                                          })) &&
      run.Step("set up job", [&](uint16_t *err) {
        const uint8_t mask = kColourImageOfUnitL | (options.oneSided ? kOneSidedJob : 0);
        return EntrySetupPrintJob(&jobId, unit1, unit2, &unitB, kCopies, mask, 0, 0, 0, nullptr, err);
      });
  if (!ready) return run.Outcome();
  std::printf("job id: 0x%04X\n", jobId);
  // The answer's bytes 1-3: the first side, then the units of sides A and
  // B, each in its byte's high nibble.
  std::printf("job units: first side %u, side A on unit %s, side B on unit %s\n", unit1[0], UnitName(unit2[1]),
              UnitName(static_cast<uint8_t>(unitB >> 4)));
  printsample::JobSendHooks send;
  send.startPrint = [&run, jobId] {
    return run.Step("start print", [jobId](uint16_t *err) { return EntryStartPrint(jobId, 0, err); });
  };
  send.sendRows = [&run, &picture] { return SendRows(run, picture); };
  // Ending the data phase asks nothing of the printer, so its line says so.
  send.endDataPhase = [&run](bool report) {
    if (report) return run.Step("end data phase (host side)", [](uint16_t *err) { return EntryEndPrintData(err); });
    uint16_t err = RESULT_OK;
    EntryEndPrintData(&err);
    return true;
  };
  send.cancelJob = [jobId] { CancelJob(jobId); };
  if (!printsample::SendJob(send)) return run.Outcome();
  return WaitForJob(jobId, options);
}

}  // namespace

int main(int argc, char **argv) {
  printsample::PrintOptions options;
  options.profiles = BOM_TEST_PROFILE_DIR;
  std::string why;
  if (!printsample::ParsePrintArguments(argc, argv, &options, &why)) {
    std::fprintf(stderr, "bom7300-print: %s\n", why.c_str());
    std::fputs(printsample::kPrintUsage, stderr);
    return printsample::ExitCodeOf(PrintOutcome::Usage);
  }
  if (options.help) {
    std::fputs(printsample::kPrintUsage, stdout);
    return printsample::ExitCodeOf(PrintOutcome::Printed);
  }
  const PrintOutcome outcome = Run(options);
  kt_close();
  std::printf("outcome: %s\n", printsample::OutcomeText(outcome));
  return printsample::ExitCodeOf(outcome);
}
