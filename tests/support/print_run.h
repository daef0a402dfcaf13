// A print watched as the host watches it: the printing states the host's
// status table shows, sampled at every tick of the run, and the sheets the
// printer carries out, until the run is over.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "firmware/control/error_manager.h"
#include "firmware/control/host_status_table.h"
#include "firmware/devices/settings.h"
#include "protocol/codes.h"
#include "protocol/replies.h"
#include "protocol/requests.h"
#include "sim/machine.h"
#include "sim/mechanism/cut_sheets.h"
#include "tests/support/host_job.h"
#include "tests/support/host_print.h"

namespace testsupport {

// Whether the host reads one of the printing states.
inline bool IsPrintingState(uint32_t ulState) {
  return ulState >= protocol::PRINTER_STATE_PRINTING && ulState <= protocol::PRINTER_STATE_PRINT_6E;
}

struct PrintWatch {
  std::vector<uint32_t> states;  // each printing state when it began, in order
  std::vector<sim::Nanos> at;    // and when
  // Unit R's printing states (0x80 added while unit R is current) count
  // too, taken without their unit mark.
  bool bEitherUnit = false;
  // The sheets or images begun: the walks of the states from 0x61.
  size_t Walks() const {
    size_t walks = 0;
    for (const uint32_t ulState : states) walks += ulState == protocol::PRINTER_STATE_PRINTING ? 1 : 0;
    return walks;
  }
  // How long the last walk stayed at 0x61 (0 when it is still there).
  sim::Nanos TimeAtLastStart() const {
    for (size_t i = states.size(); i-- > 0;) {
      if (states[i] == protocol::PRINTER_STATE_PRINTING) return i + 1 < states.size() ? at[i + 1] - at[i] : 0;
    }
    return 0;
  }
  // The states seen, for a failure's message.
  std::string Seen() const {
    std::string out;
    for (const uint32_t ulState : states) out += std::to_string(ulState) + " ";
    return out;
  }
  // Takes the host's printer state of this tick; whether it is a printing one.
  bool Sample(sim::Nanos now) {
    const uint32_t ulRead = GetStatusItem(SI_PRINTER_STATE);
    const uint32_t ulState =
        bEitherUnit && ulRead <= 0xFFu ? protocol::PrinterStateWithoutUnit(static_cast<uint8_t>(ulRead)) : ulRead;
    if (!IsPrintingState(ulState)) {
      m_last = ulState;
      return false;
    }
    if (ulState != m_last) {
      states.push_back(ulState);
      at.push_back(now);
    }
    m_last = ulState;
    return true;
  }

 private:
  uint32_t m_last = 0;
};

// Runs, sampling the printer state at every tick, until `pieces` pieces
// have left the printer and the host reads no printing state, or `limit`
// (then, or when `stop` says so, earlier): the run's result.
inline sim::RunResult RunUntilEjected(sim::Machine& m, PrintWatch& watch, size_t pieces, sim::Nanos limit,
                                      const std::function<bool()>& stop = {}) {
  const sim::CutSheets& sheets = *m.GetBoard().FindDevice<sim::CutSheets>();
  return m.RunUntil(
      [&] {
        const bool bPrinting = watch.Sample(m.Now());
        if (stop && stop()) return true;
        return sheets.Ejected().size() >= pieces && !bPrinting;
      },
      limit);
}

// Runs, sampling the printer state at every tick, until the host reads no
// printing state and the printer shows the error state, or `limit`: the
// run's result. A stopped print's end.
inline sim::RunResult RunUntilErrorShown(sim::Machine& m, PrintWatch& watch, sim::Nanos limit) {
  return m.RunUntil(
      [&] {
        return !watch.Sample(m.Now()) && GetStatusItem(SI_PRINTER_STATE) == protocol::PRINTER_STATE_ERROR;
      },
      limit);
}

// The error indexes raised now, "0x0116 0x1603 ", for a failure's message.
inline std::string RaisedErrorList() {
  std::string out;
  char text[16];
  for (uint32_t ulIndex = 0x0100; ulIndex < 0x1800; ++ulIndex) {
    if (!IsErrorRaised(ulIndex)) continue;
    std::snprintf(text, sizeof text, "0x%04X ", ulIndex);
    out += text;
  }
  return out;
}

// A new sample printer, ready for the host, writing its sheets to a folder.
class PrintingPrinterTest : public HostPrintTest {
 protected:
  // Boots and runs to ready. The paper stands threaded on unit L's path
  // with the carousel at the load position (side A on unit L); each job's
  // path is prepared and changed as its print order says. Call through
  // ASSERT_NO_FATAL_FAILURE.
  void BootForPrinting(const std::string& folder, sim::MachineOptions options = {}) {
    options.sheetDir = folder;
    BootNewPrinter(options);
    ASSERT_TRUE(Host().WaitForConfigured(Ms(10000))) << Host().Hub().FailureReason();
    ASSERT_TRUE(hostjobs::RunUntilPrinterState(*m_machine, protocol::PRINTER_STATE_READY, Ms(300000)));
  }
  // CMD_GET_PRINTER_ID_STATUS for the job.
  protocol::PrinterIdStatusReply IdStatus(uint8_t ucId) {
    const hostiftest::Reply id = hostjobs::Send(Host(), protocol::GetPrinterIdStatusRequest{ucId});
    EXPECT_EQ(hostiftest::ErrorCodeOf(id), 0) << "job " << int{ucId};
    protocol::PrinterIdStatusReply out{};
    protocol::DecodeReply(id.data.data(), id.data.size(), &out);
    return out;
  }
  // The image buffers CMD_GET_BUFFER_STATUS shows in use.
  size_t BuffersInUse() {
    const hostiftest::Reply buffers = hostiftest::Command(Host(), protocol::CMD_GET_BUFFER_STATUS);
    EXPECT_EQ(hostiftest::ErrorCodeOf(buffers), 0);
    protocol::BufferStatusReply status{};
    protocol::DecodeReply(buffers.data.data(), buffers.data.size(), &status);
    size_t inUse = 0;
    for (const protocol::BufferStatusEntry& entry : status.entries) inUse += entry.inUse != 0 ? 1 : 0;
    return inUse;
  }
  // "RollBack Flag".
  static int32_t RollBackFlag() {
    int32_t lValue = -1;
    g_ParamRollBackFlag.GetValue(&lValue);
    return lValue;
  }
  const sim::CutSheets& Sheets() { return *m_machine->GetBoard().FindDevice<sim::CutSheets>(); }
  // The pieces out so far with a printed face A, and B; each printed face
  // has its PNG in `folder`, and no other.
  std::array<size_t, sim::CutSheets::kFaces> PrintedFaces(const std::string& folder) {
    std::array<size_t, sim::CutSheets::kFaces> printed{};
    for (const sim::CutSheets::Piece& piece : Sheets().Ejected()) {
      for (uint32_t face = 0; face < sim::CutSheets::kFaces; ++face) {
        const bool bFile = std::filesystem::exists(folder + "/" + sim::CutSheets::FileName(piece.number, face, false));
        EXPECT_EQ(bFile, piece.faces[face].bPrinted) << "piece " << piece.number << " face " << face;
        printed[face] += piece.faces[face].bPrinted ? 1 : 0;
      }
    }
    return printed;
  }
};

}  // namespace testsupport
