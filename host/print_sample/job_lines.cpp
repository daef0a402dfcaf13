#include "job_lines.h"

#include <cstdio>

#include "host_result_codes.h"
#include "print_job.h"
#include "print_messages.h"
#include "protocol/codes.h"
#include "result_mapping.h"

namespace printsample {

namespace {

// The printing states that name no unit; the others carry their unit,
// 0x80 added on unit R.
constexpr uint8_t kStatesWithoutUnit[] = {protocol::PRINTER_STATE_PRINT_6A, protocol::PRINTER_STATE_PRINT_6B,
                                          protocol::PRINTER_STATE_CHANGING_PATH, protocol::PRINTER_STATE_PRINT_71};

// The unit status: per side (A at 8, B at 12) four nibbles of its job word:
// 0, the unit, the state of the colour image and of the one-bit image.
constexpr size_t kImageStatesAt[] = {10, 11, 14, 15};
constexpr uint8_t kImageExpected = 1;
constexpr uint8_t kImageStarted = 3;
constexpr uint8_t kImagePrinting = 4;
constexpr size_t kDeviceAt = 1;

// A printing state's code (22xx) by its state and unit; empty for a code
// that is no printing state.
std::string PrintingStateText(uint16_t code) {
  for (unsigned state = 0; state <= 0xFF; ++state) {
    uint16_t printing = 0;
    if (!hostlib::PrintingStateCode(static_cast<uint8_t>(state), &printing) || printing != code) continue;
    bool unitless = false;
    for (uint8_t s : kStatesWithoutUnit) unitless = unitless || s == state;
    char text[64];
    std::snprintf(text, sizeof text, "printing, state 0x%02X%s", state,
                  unitless                                               ? ""
                  : (state & protocol::PRINTER_STATE_UNIT_B_BIT) != 0 ? " on unit R"
                                                                         : " on unit L");
    return text;
  }
  return std::string();
}

// " (code meaning)" behind a failed read; nothing behind a good one.
std::string CodeSuffix(bool ok, uint16_t code) {
  return ok ? std::string() : " (" + std::to_string(code) + " " + ResultMeaning(code) + ")";
}

// The printer-ID status's phase: not printing, printing with copies left
// (as the printer's printing state), or on its last copy. The last copy's
// phase comes as soon as the printer takes the job up to print, while its
// status still reads ready, and stays with a job whose last copy has
// printed: it says the job is on its last copy, not that a copy prints;
// with none left, its copies are done.
std::string PhaseText(const PrinterIdRead &read) {
  if (read.phase == RESULT_NO_PRINT_STATE) return "not printing";
  if (read.phase == RESULT_ID_STATUS_0200) {
    const bool done = read.copies != 0 && read.copiesLeft == 0;
    return done ? "its copies all printed" : "on its last copy";
  }
  const std::string printing = PrintingStateText(read.phase);
  return printing.empty() ? ResultMeaning(read.phase) : printing;
}

}  // namespace

std::string PrinterStatusLine(const StatusRead &read) {
  std::string text;
  if (read.ok) {
    const std::string printing = PrintingStateText(read.code);
    text = printing.empty() ? ResultMeaning(read.code) : printing;
  } else {
    text = "not ready, " + ResultMeaning(read.code);
  }
  return "printer status: " + text + " (" + std::to_string(read.code) + ")\n";
}

// A failed read's values carry nothing: the line gives its code alone.
std::string JobStatusLine(const JobStatusRead &read) {
  char line[256];
  if (!read.ok && read.code == RESULT_PRINTER_BAD_PARAMETER) {
    // The printer answers so while no job heads its queue.
    std::snprintf(line, sizeof line, "job status: no job heads the queue (%u)\n", read.code);
  } else if (!read.ok) {
    std::snprintf(line, sizeof line, "job status: FAILED%s\n", CodeSuffix(read.ok, read.code).c_str());
  } else {
    std::snprintf(line, sizeof line, "job status: ok job 0x%04X copies %u images colour %u one-bit %u\n", read.jobId,
                  read.copies, read.colour, read.oneBit);
  }
  return line;
}

std::string PrinterIdLine(const PrinterIdRead &read) {
  char line[256];
  if (!read.ok) {
    std::snprintf(line, sizeof line, "printer-ID status: FAILED%s\n", CodeSuffix(read.ok, read.code).c_str());
  } else {
    std::snprintf(line, sizeof line, "printer-ID status: ok left %u printed %u copies %u state %u %s\n",
                  read.copiesLeft, read.copiesPrinted, read.copies, read.phase, PhaseText(read).c_str());
  }
  return line;
}

JobInQueue JobInUnitStatus(uint16_t jobId, const UnitStatusRead &read) {
  if (!read.ok) return JobInQueue::Unknown;
  const uint8_t head = read.bytes[hostlib::kUnitStatusJobAt];
  if (head == 0 || head != hostlib::JobNumber(jobId)) return JobInQueue::NotAtHead;
  bool expecting = false;
  bool printing = false;
  for (const size_t at : kImageStatesAt) {
    expecting = expecting || read.bytes[at] == kImageExpected;
    printing = printing || read.bytes[at] == kImageStarted || read.bytes[at] == kImagePrinting;
  }
  if (printing) return JobInQueue::Printing;
  return expecting ? JobInQueue::Expecting : JobInQueue::Held;
}

std::string JobLine(uint16_t jobId, const UnitStatusRead &read) {
  char line[160];
  const uint8_t head = read.bytes[hostlib::kUnitStatusJobAt];
  switch (JobInUnitStatus(jobId, read)) {
    case JobInQueue::Unknown:
      std::snprintf(line, sizeof line, "job 0x%04X: unit status FAILED\n", jobId);
      break;
    case JobInQueue::NotAtHead:
      if (head == 0) {
        std::snprintf(line, sizeof line, "job 0x%04X: not in the printer's queue (no job heads it)\n", jobId);
      } else {
        std::snprintf(line, sizeof line, "job 0x%04X: not at the head of the printer's queue (job 0x%04X is)\n", jobId,
                      hostlib::MakeJobId(read.bytes[kDeviceAt], head));
      }
      break;
    case JobInQueue::Expecting:
      std::snprintf(line, sizeof line, "job 0x%04X: heads the printer's queue, image data still expected\n", jobId);
      break;
    case JobInQueue::Held:
      std::snprintf(line, sizeof line, "job 0x%04X: heads the printer's queue with all its image data\n", jobId);
      break;
    case JobInQueue::Printing:
      std::snprintf(line, sizeof line, "job 0x%04X: printing\n", jobId);
      break;
  }
  return line;
}

}  // namespace printsample
