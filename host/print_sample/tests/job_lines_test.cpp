// The lines bom7300-print shows while it follows its job, each from one
// read: what each read gives, and the line it makes.
#include "job_lines.h"

#include <gtest/gtest.h>

#include <vector>

#include "host_result_codes.h"

namespace printsample {
namespace {

struct StatusLineCase {
  StatusRead read;
  const char *line;
};

// Printing states and their codes: 0x61-0x6C are 2200-2211, 0x6F 2270,
// 0x71 2213, 0xE1-0xE9 2250-2258, 0xF1 2263; 0x80 in a state is unit R,
// and 0x6A, 0x6B, 0x6F, 0x71 name no unit.
TEST(JobLinesTest, ThePrintersStatusNamesItsStateAndUnit) {
  const StatusLineCase cases[] = {
      {{true, 0}, "printer status: The printer is a ready state. (0)\n"},
      {{true, 2204}, "printer status: printing, state 0x65 on unit L (2204)\n"},
      {{true, 2254}, "printer status: printing, state 0xE5 on unit R (2254)\n"},
      {{true, 2209}, "printer status: printing, state 0x6A (2209)\n"},
      {{true, 2270}, "printer status: printing, state 0x6F (2270)\n"},
      {{true, 2213}, "printer status: printing, state 0x71 (2213)\n"},
      {{true, 2263}, "printer status: printing, state 0xF1 on unit R (2263)\n"},
      {{false, 2309}, "printer status: not ready, Cover Open. (2309)\n"},
      {{false, 2102}, "printer status: not ready, The ribbon is being initialized. (2102)\n"},
      {{false, 2600}, "printer status: not ready, USB communication error. (2600)\n"},
  };
  for (const StatusLineCase &c : cases) EXPECT_EQ(PrinterStatusLine(c.read), c.line) << c.read.code;
}

struct JobStatusCase {
  JobStatusRead read;
  const char *line;
};

TEST(JobLinesTest, TheJobStatusGivesItsValuesOnlyWhenRead) {
  const JobStatusCase cases[] = {
      {{true, 0, 0x0103, 2, 5, 8}, "job status: ok job 0x0103 copies 2 images colour 5 one-bit 8\n"},
      // The printer answers 1 while no job heads its queue.
      {{false, 2601, 0x0100, 0, 0, 0}, "job status: no job heads the queue (2601)\n"},
      // A failed read's values are none of the job's.
      {{false, 2600, 0x0100, 7, 7, 7}, "job status: FAILED (2600 USB communication error.)\n"},
  };
  for (const JobStatusCase &c : cases) EXPECT_EQ(JobStatusLine(c.read), c.line) << c.read.code;
}

struct PrinterIdCase {
  const char *name;
  PrinterIdRead read;
  const char *line;
};

TEST(JobLinesTest, ThePrinterIdStatusSaysWhatTheJobsCopiesDo) {
  const PrinterIdCase cases[] = {
      // The printer gives the last copy's phase once it takes the job up,
      // while its status may still read ready: not a copy printing.
      {"its one copy taken up",
       {true, 0, 1, 0, 1, 2212},
       "printer-ID status: ok left 1 printed 0 copies 1 state 2212 on its last copy\n"},
      {"the last of three taken up",
       {true, 0, 1, 2, 3, 2212},
       "printer-ID status: ok left 1 printed 2 copies 3 state 2212 on its last copy\n"},
      // The printer keeps a printed job's record with the last copy's phase
      // while it stands ready: nothing prints.
      {"its copy printed, the printer ready",
       {true, 0, 0, 1, 1, 2212},
       "printer-ID status: ok left 0 printed 1 copies 1 state 2212 its copies all printed\n"},
      {"copies left: the printer's printing state",
       {true, 0, 2, 1, 3, 2254},
       "printer-ID status: ok left 2 printed 1 copies 3 state 2254 printing, state 0xE5 on unit R\n"},
      {"waiting to print",
       {true, 0, 1, 0, 1, 2300},
       "printer-ID status: ok left 1 printed 0 copies 1 state 2300 not printing\n"},
      {"failed on the cable",
       {false, 2600, 1, 2, 3, 2212},
       "printer-ID status: FAILED (2600 USB communication error.)\n"},
  };
  for (const PrinterIdCase &c : cases) EXPECT_EQ(PrinterIdLine(c.read), c.line) << c.name;
}

// The unit status of a printer whose queue `head` heads (job number, on
// device 1), with the image states of side A (colour, one-bit) at bytes
// 10, 11 and of side B at 14, 15; the other bytes distinct.
UnitStatusRead UnitStatus(uint8_t head, uint8_t colourA, uint8_t oneBitA, uint8_t colourB, uint8_t oneBitB) {
  UnitStatusRead read;
  read.ok = true;
  for (size_t i = 0; i < kUnitStatusBytes; ++i) read.bytes[i] = static_cast<uint8_t>(0x20 + i);
  read.bytes[0] = head;
  read.bytes[1] = 1;
  read.bytes[9] = 1;
  read.bytes[10] = colourA;
  read.bytes[11] = oneBitA;
  read.bytes[13] = 2;
  read.bytes[14] = colourB;
  read.bytes[15] = oneBitB;
  return read;
}

struct JobLineCase {
  const char *name;
  UnitStatusRead read;
  JobInQueue inQueue;
  const char *line;
};

// Image states: 0 none, 1 expected, 2 received, 3 its sheet started,
// 4 printing.
TEST(JobLinesTest, TheUnitStatusSaysWhereTheJobIs) {
  const JobLineCase cases[] = {
      {"side A's colour image still expected", UnitStatus(3, 1, 0, 0, 0), JobInQueue::Expecting,
       "job 0x0103: heads the printer's queue, image data still expected\n"},
      {"side B's one-bit image still expected", UnitStatus(3, 2, 2, 2, 1), JobInQueue::Expecting,
       "job 0x0103: heads the printer's queue, image data still expected\n"},
      {"all its images in", UnitStatus(3, 2, 0, 2, 0), JobInQueue::Held,
       "job 0x0103: heads the printer's queue with all its image data\n"},
      {"side A's sheet started", UnitStatus(3, 3, 0, 2, 0), JobInQueue::Printing, "job 0x0103: printing\n"},
      {"side B printing", UnitStatus(3, 2, 0, 4, 0), JobInQueue::Printing, "job 0x0103: printing\n"},
      {"gone after its last copy: no job heads the queue", UnitStatus(0, 0, 0, 0, 0), JobInQueue::NotAtHead,
       "job 0x0103: not in the printer's queue (no job heads it)\n"},
      {"another job heads the queue", UnitStatus(5, 1, 0, 0, 0), JobInQueue::NotAtHead,
       "job 0x0103: not at the head of the printer's queue (job 0x0105 is)\n"},
      {"the read failed", UnitStatusRead{}, JobInQueue::Unknown, "job 0x0103: unit status FAILED\n"},
  };
  for (const JobLineCase &c : cases) {
    EXPECT_EQ(JobInUnitStatus(0x0103, c.read), c.inQueue) << c.name;
    EXPECT_EQ(JobLine(0x0103, c.read), c.line) << c.name;
  }
}

}  // namespace
}  // namespace printsample
