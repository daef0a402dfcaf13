/*
 * Keeps each printed line as a row at its exact place, in sixteenths of a line, for each face and
 * plane code. It then turns the paper between cuts into numbered pieces and writes them as PNG
 * files. OnLine stores the rows. OnCut queues the span since the previous cut. OnEjectStop
 * composes every queued span into a piece, writes it when there is a folder, and drops the rows
 * behind the last cut. m_lastCut is shared by all three: OnLine ignores rows before it, OnCut
 * advances it, and OnEjectStop trims behind it. InstallCutSheets connects these calls to the
 * recorder's, web's and exit rollers' observers.
 */
#include "sim/mechanism/cut_sheets.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "sim/mechanism/carousel.h"
#include "sim/mechanism/dc_mechanism.h"
#include "sim/mechanism/paper_web.h"
#include "sim/mechanism/paper_web_mechanism.h"
#include "sim/mechanism/printed_sheets.h"
#include "sim/mechanism/sheet_numbers.h"

namespace sim {

namespace {
constexpr uint16_t kPlaneOvercoat = 3;
constexpr uint16_t kColourPlanes[] = {0, 1, 2, 4};
constexpr char kFaceNames[CutSheets::kFaces] = {'A', 'B'};
}  // namespace

CutSheets::CutSheets(std::string folder, const PaperWeb& web, const Carousel* pCarousel)
    : m_folder(std::move(folder)), m_firstNumber(HighestFileNumber(m_folder, "piece")), m_web(web), m_pCarousel(pCarousel), m_lastCut(CutNow()) {}

CutSheets::Cut CutSheets::CutNow() const {
  double lines = 0.0;
  for (const CutSheet& sheet : m_web.Sheets()) lines += sheet.lines;
  return {std::llround(lines * kPlaceUnits), std::llround(lines)};
}

// Adds the front's distance past the nip, rounded, to the last cut's rounded line.
int64_t CutSheets::PaperUnderHead(uint32_t) const {
  return m_lastCut.line + std::llround(m_web.Front() - PaperWeb::kHeadNip);
}

// Keeps the fraction that PaperUnderHead rounds away, so a row's place is exact to the sixteenth.
double CutSheets::PlaceUnderHead() const {
  double lines = 0.0;
  for (const CutSheet& sheet : m_web.Sheets()) lines += sheet.lines;
  return lines + m_web.Front() - PaperWeb::kHeadNip;
}

uint32_t CutSheets::FaceOf(uint32_t unit) const {
  // At position 3 the carousel has turned the paper over, so the unit's parity is flipped; with no
  // carousel, the parity alone decides the face.
  const bool bTurned = m_pCarousel != nullptr && m_pCarousel->At() == CarouselPosition::Right;
  return (unit & 1u) ^ (bTurned ? 1u : 0u);
}

void CutSheets::OnLine(const PrintRecorder::Plane& plane, const PrintRecorder::Line& line) {
  if (!line.Printed() || plane.planeCode >= PrintRecorder::kPlaneCodes || !m_web.HasWeb()) return;
  const int64_t unitsAt = std::llround(PlaceUnderHead() * kPlaceUnits);
  // Places grow towards the roll, so a row more than half a line short of the last cut lies on
  // paper already separated.
  if (unitsAt < m_lastCut.units - kHalfLine) return;  // paper already cut off
  // A plane code printed again within half a line replaces its row there.
  Rows& rows = m_rows[FaceOf(plane.unit)][plane.planeCode];
  // Removes the keys from unitsAt - 7 to unitsAt + 7; a row at 100 is replaced by one at 107 but
  // not by one at 108.
  rows.erase(rows.lower_bound(unitsAt - kHalfLine + 1), rows.lower_bound(unitsAt + kHalfLine));
  Row& row = rows[unitsAt];
  row.session = plane.session;
  row.dots.resize(kPaperDots);
  // Takes the words from kPaperFirstDot on, at most kPaperDots of them; the fill below blanks
  // whatever a short line leaves over.
  const size_t dots = line.words.size() > kPaperFirstDot ? std::min<size_t>(kPaperDots, line.words.size() - kPaperFirstDot) : 0;
  if (dots != 0) PrintedSheet::Densities(line.words.data() + kPaperFirstDot, dots, row.dots.data());
  std::fill(row.dots.begin() + static_cast<std::ptrdiff_t>(dots), row.dots.end(), uint8_t{0});
}

void CutSheets::OnCut() {
  const Cut cut = CutNow();
  // A cut that does not advance past the last one adds no piece.
  if (cut.units <= m_lastCut.units) return;
  m_pending.emplace_back(m_lastCut, cut);
  m_lastCut = cut;
}

CutSheets::Face CutSheets::Compose(uint32_t face, const Cut& from, const Cut& to) const {
  const auto& planes = m_rows[face];
  const auto height = static_cast<uint32_t>(to.line - from.line);
  auto any = [&](uint16_t code) {
    const Rows& rows = planes[code];
    auto it = rows.lower_bound(from.units - kHalfLine);
    return it != rows.end() && it->first < to.units + kHalfLine;
  };
  // The rows of the piece, looked up once per plane and line.
  std::array<std::vector<const uint8_t*>, PrintRecorder::kPlaneCodes> lines;
  for (uint16_t code = 0; code < PrintRecorder::kPlaneCodes; ++code) {
    lines[code].assign(height, nullptr);
    const Row* pBefore = nullptr;
    int64_t beforeUnits = 0, beforeY = 0;
    // The piece's edges are its cuts rounded to lines: a row within half a
    // line of a cut is on the piece whose line it rounds to.
    const auto end = planes[code].lower_bound(to.units + kHalfLine);
    for (auto it = planes[code].lower_bound(from.units - kHalfLine); it != end; ++it) {
      // The first row the line nearest the roll: a row whose place lies d
      // lines short of that cut is the sheet's row round(d) - 1.
      const int64_t y = std::llround(static_cast<double>(to.units - it->first) / kPlaceUnits) - 1;
      if (y < 0 || y >= static_cast<int64_t>(height)) continue;
      lines[code][static_cast<size_t>(y)] = it->second.dots.data();
      // A line the plane's drift passed over takes the row next to it.
      const bool bPassedOver = pBefore != nullptr && pBefore->session == it->second.session && beforeY - y == 2 &&
                               static_cast<double>(it->first - beforeUnits) < kDriftLines * kPlaceUnits;
      const auto between = static_cast<size_t>(y + 1);
      if (bPassedOver && lines[code][between] == nullptr) lines[code][between] = it->second.dots.data();
      pBefore = &it->second;
      beforeUnits = it->first;
      beforeY = y;
    }
  }
  const DensityOf density = [&](uint16_t code, uint32_t y) { return lines[code][y]; };
  Face out;
  // Face 0 always gets a colour picture, even a blank one; face 1 gets one only when it has print.
  for (uint16_t code : kColourPlanes) out.bPrinted = out.bPrinted || any(code);
  out.bOvercoat = any(kPlaneOvercoat);
  if (out.bPrinted || face == 0) out.colour = ColourPicture(kPaperDots, height, density);
  if (out.bOvercoat) out.overcoat = OvercoatPicture(kPaperDots, height, density);
  return out;
}

void CutSheets::OnEjectStop(int64_t travel) {
  // Only an outward run carries pieces out.
  if (travel <= 0 || m_pending.empty()) return;
  for (const auto& [from, to] : m_pending) {
    Piece& piece = m_ejected.emplace_back();
    // Numbering goes on from the folder's files: the first piece is m_firstNumber + 1.
    piece.number = m_firstNumber + static_cast<uint32_t>(m_ejected.size());
    piece.from = from.line;
    piece.to = to.line;
    for (uint32_t face = 0; face < kFaces; ++face) piece.faces[face] = Compose(face, from, to);
    if (!m_folder.empty()) Write(piece);
  }
  m_pending.clear();
  // What is left lies behind the last cut.
  for (auto& planes : m_rows) {
    // Rows within half a line before the last cut are kept, since they may round onto the next
    // piece.
    for (Rows& rows : planes) rows.erase(rows.begin(), rows.lower_bound(m_lastCut.units - kHalfLine));
  }
}

std::string CutSheets::FileName(uint32_t number, uint32_t face, bool bOvercoat) {
  char name[64];
  std::snprintf(name, sizeof name, "piece-%04u-%c%s.png", number, kFaceNames[face % kFaces],
                bOvercoat ? "-overcoat" : "");
  return name;
}

void CutSheets::Write(const Piece& piece) {
  for (uint32_t face = 0; face < kFaces; ++face) {
    const Face& f = piece.faces[face];
    // A colour picture of height 0 was never composed, so no file is written for it; a failed
    // write is counted, not raised.
    if (f.colour.height != 0 && !sheet_png::WriteFile(m_folder + "/" + FileName(piece.number, face, false), f.colour)) {
      ++m_writeFailures;
    }
    if (f.bOvercoat && !sheet_png::WriteFile(m_folder + "/" + FileName(piece.number, face, true), f.overcoat)) {
      ++m_writeFailures;
    }
  }
}

CutSheets* InstallCutSheets(Board& board, const std::string& folder) {
  PrintRecorder* pRecorder = board.FindDevice<PrintRecorder>();
  PaperWebMechanism* pWeb = board.FindDevice<PaperWebMechanism>();
  DcMechanism* pDc = board.FindDevice<DcMechanism>();
  // Needs all three devices; otherwise nothing is installed and null is returned.
  if (pRecorder == nullptr || pWeb == nullptr || pDc == nullptr) return nullptr;
  if (!folder.empty()) {
    std::error_code error;
    // Errors are stored in `error` rather than thrown, and are not checked.
    std::filesystem::create_directories(folder, error);
  }
  CutSheets& sheets = board.AddDevice<CutSheets>(folder, pWeb->Web(), &pDc->GetCarousel());
  pRecorder->AddLineObserver([&sheets](const PrintRecorder::Plane& plane, const PrintRecorder::Line& line) {
    sheets.OnLine(plane, line);
  });
  pWeb->AddCutObserver([&sheets](const CutSheet&) { sheets.OnCut(); });
  pDc->GetEjectRollers().AddStopObserver([&sheets](int64_t travel) { sheets.OnEjectStop(travel); });
  return &sheets;
}

}  // namespace sim
