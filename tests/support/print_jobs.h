// Print jobs from the host as the system tests send them through the
// in-process host port: a set-up, colour or one-bit images with their bulk
// data, and the media a job needs (8x10 ribbons in both units, paper
// loaded).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "firmware/control/engine_variant.h"
#include "firmware/hostif/print_job_handlers.h"
#include "firmware/hostif/usb_command_layer.h"
#include "firmware/hostif/usb_command_test_support.h"
#include "firmware/devices/settings.h"
#include "firmware/printengine/media_config.h"
#include "firmware/printengine/print_job_sequence.h"
#include "firmware/sequences/sequence_words.h"
#include "protocol/codes.h"
#include "protocol/requests.h"
#include "sim/machine.h"
#include "sim/usb/usb_host_port.h"
#include "tests/support/machine_test.h"

namespace hostjobs {

using hostiftest::Bytes;
using hostiftest::ErrorCodeOf;
using hostiftest::PacketOf;
using hostiftest::Reply;

// The full 8x10 picture's lines.
constexpr uint16_t kFull8x10 = 3024;

template <class Request>
Reply Send(sim::UsbHostPort& host, const Request& request) {
  return hostiftest::Exchange(host, PacketOf(request));
}

inline protocol::SetupPrintJobRequest JobSetup(uint8_t ucMask, uint8_t ucFirstSide = 0,
                                               uint8_t ucCutCount = protocol::CUT_COUNT_DEFAULT) {
  protocol::SetupPrintJobRequest r{};
  r.copies = 1;
  r.unitRequest = ucMask;
  r.cutCount = ucCutCount;
  r.firstUnitSelection = ucFirstSide;
  return r;
}

// The set-up asking for the unit that prints a one-sided job (finish
// options bits 2-3: UNIT_L, UNIT_R). Without it such a job goes to unit R
// while both units hold colour ribbons.
inline protocol::SetupPrintJobRequest OnUnit(protocol::SetupPrintJobRequest r, uint32_t ulUnit) {
  r.finishOptions = static_cast<uint8_t>((r.finishOptions & ~0x0Cu) | (ulUnit << 2));
  return r;
}

// A picture as wide as its media; print option A 2 is a glossy overcoat.
inline protocol::PrintRequest Image(uint16_t usWidth, uint16_t usHeight, uint8_t ucType = protocol::IMAGE_TYPE_COLOUR,
                                    uint8_t ucOvercoat = 2) {
  protocol::PrintRequest r{};
  r.imageWidth = usWidth;
  r.imageHeight = usHeight;
  r.mediaMaxWidth = usWidth;
  r.mediaMaxHeight = usHeight;
  r.imageType = ucType;
  r.printOptionA = ucOvercoat;
  return r;
}

// A colour picture smaller than its print, placed by the host: `usX` dots
// across and `usY` lines down a print of `usPrintWidth` x `usPrintLines`.
inline protocol::PrintRequest PlacedImage(uint16_t usWidth, uint16_t usHeight, uint16_t usPrintWidth,
                                          uint16_t usPrintLines, uint16_t usX, uint16_t usY) {
  protocol::PrintRequest r = Image(usWidth, usHeight);
  r.mediaMaxWidth = usPrintWidth;
  r.mediaMaxHeight = usPrintLines;
  r.xOffset = usX;
  r.yOffset = usY;
  return r;
}

// The set-up's errorCode and the job id.
inline std::pair<int, uint8_t> SetUpJob(sim::UsbHostPort& host, const protocol::SetupPrintJobRequest& request) {
  const Reply r = Send(host, request);
  return {ErrorCodeOf(r), r.data.empty() ? uint8_t{0} : r.data[0]};
}

// A print command and, when accepted, the image data given (as many bytes
// as the command announces); the errorCode.
inline int SendImageData(sim::Machine& m, const protocol::PrintRequest& request, const Bytes& data) {
  const int code = ErrorCodeOf(Send(m.UsbHost(), request));
  if (code != 0) return code;
  EXPECT_EQ(g_ulBulkRxKind, static_cast<uint32_t>(BULK_RX_PRINT)) << "the data phase armed";
  EXPECT_EQ(data.size(), protocol::PrintDataSize(request)) << "the picture's bytes";
  EXPECT_EQ(m.UsbHost().BulkOut(data, testsupport::Ms(60000)).outcome, sim::UsbOutcome::Done);
  // The application's pass takes the end of the data phase.
  m.RunUntil([] { return g_ulBulkRxKind == BULK_RX_NONE; }, testsupport::Ms(100));
  m.RunFor(testsupport::Ms(50));
  return code;
}

// A print command and, when accepted and asked for, image data of one
// repeated byte; the errorCode.
inline int SendImage(sim::Machine& m, const protocol::PrintRequest& request, bool bData = true) {
  if (!bData) return ErrorCodeOf(Send(m.UsbHost(), request));
  return SendImageData(m, request, Bytes(protocol::PrintDataSize(request), 0x5A));
}

// Holds printing for tests that look at queued jobs while the main loop
// runs: every job's path preparation fails before it moves the paper, and
// every print-job run stops at its first row's path change, so the jobs
// stay queued with their images, and leaves the mechanism and the
// roll-back flag alone; no ribbon waits for its re-test, so the stopped
// runs mark no unit printed.
// Run in the application.
inline void HoldPrinting() {
  g_pfnPreparePath = [](uint32_t) { return int32_t{-1}; };
  g_ulRibbonCheckPending = 0;
  g_ulUnitsPrinted = 0;
  g_PrintJobCalls.pfnChangePath = [](uint32_t, uint32_t, uint32_t* pulChanged, uint32_t) -> int32_t {
    *pulChanged = 0;
    return -1;
  };
  g_PrintJobCalls.pfnMechaAllOff = []() -> int32_t { return 0; };
  // A stopped run leaves no roll-back to report at the next check.
  g_PrintJobCalls.pfnRestoreMechaHome = []() -> int32_t { return g_ParamRollBackFlag.SetValueNoSave(0); };
}

// The media of the tests' jobs: 8x10 ribbons in both units, paper loaded,
// the print sizes selected and published. Run in the application.
inline void Use8x10Media() {
  g_MediaConfig.SetRibbonSize(0, RIBBON_SIZE_8X10);
  g_MediaConfig.SetRibbonSize(1, RIBBON_SIZE_8X10);
  g_MediaConfig.SetLoadModeChecked(LOAD_MODE_LOADED);
  g_MediaConfig.SelectPrintSizeTable();
  g_MediaConfig.SendMediaInfo();
}

}  // namespace hostjobs
