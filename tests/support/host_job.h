// A print job sent from pictures through the in-process host port as the
// host library sends one (set-up, then per picture the print command and
// its data), the job's status read back, and runs of the printer up to a
// chosen moment of a print (a line of a plane, a printing state) so a
// test can flip a fault switch there.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "firmware/control/host_status_table.h"
#include "protocol/replies.h"
#include "sim/machine.h"
#include "sim/mechanism/print_recorder.h"
#include "tests/support/print_jobs.h"
#include "tests/support/test_images.h"

namespace hostjobs {

// The print command of a colour picture filling its media.
inline protocol::PrintRequest PictureRequest(const testsupport::TestImage& picture, uint8_t ucOvercoat = 2) {
  return Image(static_cast<uint16_t>(picture.width), static_cast<uint16_t>(picture.height),
               protocol::IMAGE_TYPE_COLOUR, ucOvercoat);
}

// Sets up the job and sends each picture in the set-up's slot order: the
// job id, 0 when the set-up or a picture was refused.
inline uint8_t SendPictureJob(sim::Machine& m, const protocol::SetupPrintJobRequest& setup,
                              const std::vector<testsupport::TestImage>& pictures) {
  const auto [code, ucId] = SetUpJob(m.UsbHost(), setup);
  EXPECT_EQ(code, 0) << "the set-up";
  if (code != 0) return 0;
  for (const testsupport::TestImage& picture : pictures) {
    const int image = SendImageData(m, PictureRequest(picture), picture.bytes);
    EXPECT_EQ(image, 0) << "a picture";
    if (image != 0) return 0;
  }
  return ucId;
}

// The job status as the host reads it (id 0: the head job).
inline protocol::JobStatusReply JobStatusOf(sim::Machine& m, uint8_t ucId) {
  const Reply r = hostiftest::Command(m.UsbHost(), protocol::CMD_GET_JOB_STATUS, {ucId});
  protocol::JobStatusReply out{};
  if (ErrorCodeOf(r) == 0) protocol::DecodeReply(r.data.data(), r.data.size(), &out);
  return out;
}

// Runs until the unit's (0 L, 1 R) plane of the code has recorded `line`
// lines (the plane's first line is 1), or the limit: whether it got there.
inline bool RunUntilPlaneLine(sim::Machine& m, uint32_t ulUnit, uint16_t usPlaneCode, size_t line, sim::Nanos limit) {
  sim::PrintRecorder& record = m.PrintRecord();
  auto reached = [&] { return record.Lines(ulUnit, usPlaneCode).size() >= line; };
  m.RunUntil(reached, limit);
  return reached();
}

// Runs until the printer state the host sees (status item 3) is `state`
// (a PRINTER_STATE_PRINT_ value), or the limit: whether it got there.
inline bool RunUntilPrinterState(sim::Machine& m, uint32_t ulState, sim::Nanos limit) {
  auto reached = [&] { return GetStatusItem(SI_PRINTER_STATE) == ulState; };
  m.RunUntil(reached, limit);
  return reached();
}

}  // namespace hostjobs
