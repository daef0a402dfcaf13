#include "sim/mechanism/cut_sheets.h"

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
    : m_folder(std::move(folder)), m_firstNumber(HighestFileNumber(m_folder, "piece")), m_web(web), m_pCarousel(pCarousel), m_lastCut(CutLines()) {}

int64_t CutSheets::CutLines() const {
  double lines = 0.0;
  for (const CutSheet& sheet : m_web.Sheets()) lines += sheet.lines;
  return std::llround(lines);
}

int64_t CutSheets::PaperUnderHead(uint32_t) const {
  return CutLines() + std::llround(m_web.Front() - PaperWeb::kHeadNip);
}

double CutSheets::PlaceUnderHead() const {
  return static_cast<double>(CutLines()) + m_web.Front() - PaperWeb::kHeadNip;
}

uint32_t CutSheets::FaceOf(uint32_t unit) const {
  const bool bTurned = m_pCarousel != nullptr && m_pCarousel->At() == CarouselPosition::Right;
  return (unit & 1u) ^ (bTurned ? 1u : 0u);
}

void CutSheets::OnLine(const PrintRecorder::Plane& plane, const PrintRecorder::Line& line) {
  if (!line.Printed() || plane.planeCode >= PrintRecorder::kPlaneCodes || !m_web.HasWeb()) return;
  const int64_t at = PaperUnderHead(plane.unit);
  const double place = PlaceUnderHead();
  const uint32_t face = FaceOf(plane.unit);
  LastStrobe& last = m_lastStrobes[face][plane.planeCode];
  const bool bSamePlane = last.bValid && last.session == plane.session;
  const bool bPassedOver = bSamePlane && (at - last.line == 2 || last.line - at == 2) &&
                           std::fabs(place - last.place) < kDriftLines;
  const int64_t between = (at + last.line) / 2;
  last = {true, plane.session, place, at};
  if (at < m_lastCut) return;  // paper already cut off
  Rows& rows = m_rows[face][plane.planeCode];
  std::vector<uint8_t>& row = rows[at];
  row.assign(kPaperDots, 0);
  for (uint32_t x = 0; x < kPaperDots && kPaperFirstDot + x < line.words.size(); ++x) {
    row[x] = PrintedSheet::Density(line.words[kPaperFirstDot + x]);
  }
  if (bPassedOver && between >= m_lastCut && rows.find(between) == rows.end()) rows[between] = row;
}

void CutSheets::OnCut() {
  const int64_t cut = CutLines();
  if (cut <= m_lastCut) return;
  m_pending.emplace_back(m_lastCut, cut);
  m_lastCut = cut;
}

CutSheets::Face CutSheets::Compose(uint32_t face, int64_t from, int64_t to) const {
  const auto& planes = m_rows[face];
  const auto height = static_cast<uint32_t>(to - from);
  auto any = [&](uint16_t code) {
    const Rows& rows = planes[code];
    auto it = rows.lower_bound(from);
    return it != rows.end() && it->first < to;
  };
  // The rows of the piece, looked up once per plane and line.
  std::array<std::vector<const uint8_t*>, PrintRecorder::kPlaneCodes> lines;
  for (uint16_t code = 0; code < PrintRecorder::kPlaneCodes; ++code) {
    lines[code].assign(height, nullptr);
    for (auto it = planes[code].lower_bound(from); it != planes[code].end() && it->first < to; ++it) {
      // The first row the line nearest the roll.
      lines[code][static_cast<size_t>(to - 1 - it->first)] = it->second.data();
    }
  }
  const DensityOf density = [&](uint16_t code, uint32_t y) { return lines[code][y]; };
  Face out;
  for (uint16_t code : kColourPlanes) out.bPrinted = out.bPrinted || any(code);
  out.bOvercoat = any(kPlaneOvercoat);
  if (out.bPrinted || face == 0) out.colour = ColourPicture(kPaperDots, height, density);
  if (out.bOvercoat) out.overcoat = OvercoatPicture(kPaperDots, height, density);
  return out;
}

void CutSheets::OnEjectStop(int64_t travel) {
  if (travel <= 0 || m_pending.empty()) return;
  for (const auto& [from, to] : m_pending) {
    Piece& piece = m_ejected.emplace_back();
    piece.number = m_firstNumber + static_cast<uint32_t>(m_ejected.size());
    piece.from = from;
    piece.to = to;
    for (uint32_t face = 0; face < kFaces; ++face) piece.faces[face] = Compose(face, from, to);
    if (!m_folder.empty()) Write(piece);
  }
  m_pending.clear();
  // What is left lies behind the last cut.
  for (auto& planes : m_rows) {
    for (Rows& rows : planes) rows.erase(rows.begin(), rows.lower_bound(m_lastCut));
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
  if (pRecorder == nullptr || pWeb == nullptr || pDc == nullptr) return nullptr;
  if (!folder.empty()) {
    std::error_code error;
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
