// The lines bom7300-print shows while it follows its job, each made from
// one read of the printer: its status (kt_status), the job status of the
// job heading its queue, the job's printer-ID status and the unit status.
// A line says what its read says, and nothing another read would have to
// tell.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "job_watch.h"

namespace printsample {

// "printer status: printing, state 0xE5 on unit R (2254)", "printer status:
// not ready, Cover Open. (2309)".
std::string PrinterStatusLine(const StatusRead &read);

// The job status of the job heading the printer's queue.
struct JobStatusRead {
  bool ok = false;
  uint16_t code = 0;
  uint16_t jobId = 0;
  uint16_t copies = 0;
  uint8_t colour = 0;  // the colour images the job expects
  uint8_t oneBit = 0;  // its one-bit images
};
std::string JobStatusLine(const JobStatusRead &read);

// The printer-ID status of the job: its copies left, printed and ordered,
// and the code of its printing phase.
struct PrinterIdRead {
  bool ok = false;
  uint16_t code = 0;
  uint16_t copiesLeft = 0;
  uint16_t copiesPrinted = 0;
  uint16_t copies = 0;
  uint16_t phase = 0;
};
std::string PrinterIdLine(const PrinterIdRead &read);

// PINFTAG_UNITSTATUS's 28 bytes.
inline constexpr size_t kUnitStatusBytes = 28;
struct UnitStatusRead {
  bool ok = false;
  uint8_t bytes[kUnitStatusBytes] = {};
};

// Where the unit status shows the job (job_watch.h).
JobInQueue JobInUnitStatus(uint16_t jobId, const UnitStatusRead &read);

// "job 0x0001: ..." from the unit status.
std::string JobLine(uint16_t jobId, const UnitStatusRead &read);

}  // namespace printsample
