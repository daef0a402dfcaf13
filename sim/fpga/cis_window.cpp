/*
 * Simulates a contact image sensor behind an FPGA bus window. Read and Write answer only while the
 * config port reports user mode, and only for 16-bit accesses that Reaches accepts. Setting the
 * enable bit starts a chain of clock events, one every kLinePeriod. Each event runs CompleteLine,
 * which reduces the source's View to a LineScene and fills the buffer after m_last, copying the
 * previous line when the scene and gains are unchanged. Any configuration mode change runs
 * ResetLogic, which cancels the pending line and clears the registers, buffers and gains.
 */
#include "sim/fpga/cis_window.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "sim/fpga/fpga_config_port.h"

namespace sim {

CisWindow::CisWindow(Board& board, FpgaConfigPort& config) : m_board(board), m_config(config) {
  // -1 marks every noise slot as having no outlier.
  m_outliers.fill(-1);
  SetPolledSpan(kControl, kControl);
  // The mode flag is ignored: entering or leaving user mode both reset the logic.
  m_config.AddModeObserver([this](bool) { ResetLogic(); });
  board.GetBus().MapDevice(kBase, kLast, RegionKind::Fpga, this, "fpga-cis");
}

bool CisWindow::Configured() const { return m_config.InUserMode(); }

void CisWindow::ResetLogic() {
  // The pending line must be cancelled, or it would fill a buffer after the reset.
  if (m_lineEvent != 0) m_board.Clock().Cancel(m_lineEvent);
  m_lineEvent = 0;
  m_regs.fill(0);
  for (auto& line : m_lines) line.fill(0);
  m_gains.fill(0);
  // Status then reads 0, and the next line fills buffer 0.
  m_last = kBufferCount - 1;
  // The gains were just cleared, so the next line must be computed afresh.
  m_bLastLineReusable = false;
}

void CisWindow::SetSkew(double pixelsPer1000Lines) {
  m_skew = pixelsPer1000Lines;
  // Skew counts from the travel at this moment, or from 0 when no source is installed.
  m_skewFrom = m_source ? m_source().travel : 0.0;
}

double CisWindow::EdgeOf(const View& view) const {
  if (!view.bPaper) return -1.0;
  // For example, skew 10 with no lateral offset, 500 lines after SetSkew, gives 85 + 5 = 90.
  return kCentredPaperEdge + m_lateral + m_skew * (view.travel - m_skewFrom) / 1000.0;
}

double CisWindow::PaperEdgeNow() const { return m_source ? EdgeOf(m_source()) : -1.0; }

void CisWindow::SetOutlier(uint32_t sample, uint8_t value) {
  // Sample 9 sets the same slot as sample 1; every word's read count restarts so the pattern lines
  // up.
  m_outliers[sample % kNoiseCycle] = value;
  m_reads.fill(0);
}

void CisWindow::ClearOutliers() {
  m_outliers.fill(-1);
  m_reads.fill(0);
}

double CisWindow::Sensitivity(uint32_t pixel) {
  // By phase of the pattern; 1.0 elsewhere.
  constexpr uint32_t kFirstOddPhase = 7;
  constexpr std::array<double, 3> kOdd = {0.90, 1.10, 0.95};
  constexpr uint32_t kFlatFirst = 20, kFlatLast = 319;
  const uint32_t phase = pixel % kPatternPeriod;
  // The flat range wins over the pattern: pixel 20, phase 7, still reads 1.0.
  if (pixel >= kFlatFirst && pixel <= kFlatLast) return 1.0;
  // Pixel 8 and pixel 333 are both phase 8 and read 1.10.
  return phase >= kFirstOddPhase && phase < kFirstOddPhase + kOdd.size() ? kOdd[phase - kFirstOddPhase] : 1.0;
}

uint8_t CisWindow::PixelValue(uint32_t led, uint32_t offset, double reflectance, double sensitivity) {
  // Offsets above 111 leave a dark level of 0 rather than a negative one.
  const double dark = std::max(0, kDarkLevel - static_cast<int32_t>(offset));
  // At LED 40, offset 60 and reflectance 1.0 this is 51 + 80 = 131.
  const double value = std::round(dark + static_cast<double>(led) * 2.0 * sensitivity * reflectance);
  return static_cast<uint8_t>(std::clamp(value, 0.0, 255.0));
}

uint8_t CisWindow::ApplyGain(uint8_t value, uint8_t gain) {
  if (gain == 0) return value;
  // Gain 128 is unity; 255 x 200 / 128 = 398, which clamps to 255.
  return static_cast<uint8_t>(std::min<uint32_t>(255u, static_cast<uint32_t>(value) * gain / 128u));
}

CisWindow::LineScene CisWindow::SceneOf(const View& view) const {
  LineScene scene;
  scene.bTarget = m_bTarget;
  scene.bPaper = view.bPaper;
  scene.edge = EdgeOf(view);
  // Print lies from the nearest image edge of the regions the travel is in.
  scene.printEdge = kPixels;
  for (const PrintRegion& r : m_prints) {
    if (view.travel >= r.from && view.travel < r.to) scene.printEdge = std::min(scene.printEdge, r.imageEdge);
  }
  scene.led = Fault(Fault::LedDead) ? 0u : m_regs[kLed / 2];
  scene.offset = m_regs[kOffset / 2];
  scene.bDark = Fault(Fault::SensorDark);
  return scene;
}

double CisWindow::Reflectance(const LineScene& scene, uint32_t pixel) {
  if (scene.bTarget) return kTarget;
  // A fractional edge is compared as it is: edge 85.5 puts pixel 85 on background and pixel 86 on
  // paper.
  if (!scene.bPaper || static_cast<double>(pixel) < scene.edge) return kBackground;
  return pixel >= scene.printEdge ? kPrint : kPaper;
}

bool CisWindow::Reaches(uint32_t offset, uint32_t width, bool bWrite) {
  const bool bRegister = offset == kLed || offset == kOffset || offset == kControl;
  // Each buffer and the gain table use only the first 1228 bytes of their 0x1000 stride; the rest
  // of the stride is empty.
  const bool bArray = offset >= kBuffer0 && offset < kGainTable + 2 * kWords &&
                      (offset - kBuffer0) % kBufferStride < 2 * kWords;
  if (width == 2 && (bRegister || bArray)) return true;
  char text[100];
  std::snprintf(text, sizeof text, "cis: %u-byte %s at offset 0x%04X (nothing there)", width, bWrite ? "write" : "read",
                offset);
  m_board.ReportFault(text);
  return false;
}

uint32_t CisWindow::Read(uint32_t offset, uint32_t width) {
  // Unconfigured reads return all ones for their width and report no fault.
  if (!Configured()) return width == 4 ? 0xFFFFFFFFu : width == 2 ? kIdleValue : 0xFFu;
  if (!Reaches(offset, width, false)) return 0;
  if (offset == kControl) {
    // Buffers 0, 1 and 2 read as status 1, 2 and 0.
    const uint32_t status = Fault(Fault::StatusStuck) ? 3u : (m_last + 1) % kBufferCount;
    return (m_regs[kControl / 2] & ~kStatusMask) | (status << kStatusShift);
  }
  if (offset < kBuffer0) return m_regs[offset / 2];
  const uint32_t word = (offset % kBufferStride) / 2;
  if (offset < kGainTable) {
    // Every read of a line word advances that word's count, even when no outlier is set; the gain
    // table is never noisy.
    const int32_t outlier = m_outliers[m_reads[word]++ % kNoiseCycle];
    // The outlier fills both pixels: 0x40 reads 0x4040.
    if (outlier >= 0) return static_cast<uint32_t>(outlier) * 0x0101u;
  }
  // The buffer at 0x1000 is m_lines[0].
  const uint8_t* pBytes = offset >= kGainTable ? m_gains.data() : m_lines[offset / kBufferStride - 1].data();
  return pBytes[2 * word] | (static_cast<uint32_t>(pBytes[2 * word + 1]) << 8);
}

void CisWindow::Write(uint32_t offset, uint32_t width, uint32_t value) {
  if (!Configured() || !Reaches(offset, width, true)) return;
  if (offset == kControl) {
    WriteControl(static_cast<uint16_t>(value & ~kStatusMask));
  } else if (offset < kBuffer0) {
    m_regs[offset / 2] = static_cast<uint16_t>(value);
  } else if (offset >= kGainTable) {
    const uint32_t word = (offset - kGainTable) / 2;
    m_gains[2 * word] = static_cast<uint8_t>(value);
    m_gains[2 * word + 1] = static_cast<uint8_t>(value >> 8);
    // New gains disable the copy shortcut, since a copied line carries the old gains.
    m_bLastLineReusable = false;
  }
  // The line buffers are the sensor's: a write there is lost.
}

void CisWindow::WriteControl(uint16_t value) {
  const bool bWasEnabled = Enabled();
  m_regs[kControl / 2] = value;
  // Only the off-to-on edge schedules, so writing enable again adds no second event.
  if (Enabled() && !bWasEnabled) ScheduleLine();
  if (!Enabled() && m_lineEvent != 0) {
    m_board.Clock().Cancel(m_lineEvent);
    m_lineEvent = 0;
  }
}

void CisWindow::ScheduleLine() {
  // The id is cleared before CompleteLine runs, and the chain continues only while the sensor
  // stays enabled.
  m_lineEvent = m_board.Clock().ScheduleIn(kLinePeriod, [this] {
    m_lineEvent = 0;
    CompleteLine();
    if (Enabled()) ScheduleLine();
  });
}

void CisWindow::CompleteLine() {
  const View view = m_source ? m_source() : View{};
  const double edge = EdgeOf(view);
  const uint32_t next = (m_last + 1) % kBufferCount;
  const LineScene scene = SceneOf(view);
  // Recomputation is skipped when nothing the pixels depend on has changed.
  if (m_bLastLineReusable && scene == m_lastScene) {
    m_lines[next] = m_lines[m_last];
  } else {
    for (uint32_t p = 0; p < kPixels; ++p) {
      const uint8_t raw = scene.bDark ? 0 : PixelValue(scene.led, scene.offset, Reflectance(scene, p), Sensitivity(p));
      m_lines[next][p] = ApplyGain(raw, m_gains[p]);
    }
  }
  m_last = next;
  m_lastScene = scene;
  m_bLastLineReusable = true;
  ++m_completed;
  // The edge is rounded and floored at 0 while paper is present, with -1 for no paper. Because
  // m_tracedEdge starts at -2, the first line always traces when a sink is set.
  const int32_t traced = view.bPaper ? static_cast<int32_t>(std::lround(std::max(edge, 0.0))) : -1;
  if (traced != m_tracedEdge && m_sink) m_sink("CisLine", traced);
  m_tracedEdge = traced;
}

}  // namespace sim
