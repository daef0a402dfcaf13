#include "sim/mechanism/printed_sheets.h"

#include "sim/mechanism/sheet_numbers.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace sim {

namespace {
constexpr uint16_t kPlaneOvercoat = 3;
constexpr uint16_t kPlaneSp = 4;
constexpr uint16_t kColourPlanes[] = {0, 1, 2, kPlaneSp};

// A channel under the SP plane's darkening: 255 - dye - sp, clamped at 0.
inline uint8_t Darkened(uint8_t dye, uint8_t sp) {
  const uint32_t sum = static_cast<uint32_t>(dye) + sp;
  return static_cast<uint8_t>(sum >= 255u ? 0u : 255u - sum);
}

// Each of `count` outputs from its input, in runs of a fixed length, which
// the compiler turns into vector code.
template <typename In, typename Fn>
inline void MapInRuns(const In* __restrict pIn, size_t count, uint8_t* __restrict pOut, Fn fn) {
  constexpr size_t kRun = 32;
  size_t x = 0;
  for (; x + kRun <= count; x += kRun) {
    for (size_t i = 0; i < kRun; ++i) pOut[x + i] = fn(pIn[x + i]);
  }
  for (; x < count; ++x) pOut[x] = fn(pIn[x]);
}

// One channel of a row of the colour picture from its dye plane's `width`
// densities (a plane without a line passes a row of zeros).
void ChannelRow(size_t width, const uint8_t* __restrict pDye, const uint8_t* __restrict pSp, uint8_t* __restrict pOut) {
  if (pSp == nullptr) {
    for (size_t x = 0; x < width; ++x, pOut += 3) *pOut = static_cast<uint8_t>(255u - pDye[x]);
    return;
  }
  for (size_t x = 0; x < width; ++x, pOut += 3) *pOut = Darkened(pDye[x], pSp[x]);
}

// One row of the overcoat's grey picture from its `width` densities.
void GreyRow(size_t width, const uint8_t* pCoat, uint8_t* pOut) {
  MapInRuns(pCoat, width, pOut, [](uint8_t density) { return static_cast<uint8_t>(255u - density); });
}

// The plane of channel c: red from C, green from M, blue from Y.
constexpr uint16_t PlaneOfChannel(uint32_t channel) { return static_cast<uint16_t>(2 - channel); }
constexpr uint32_t ChannelOfPlane(uint16_t planeCode) { return 2u - planeCode; }

// Channel `channel` of row y from its dye plane's densities (none where
// the plane has no line) under the SP plane's row pSp (or none).
void ComposeChannel(SheetImage& image, uint32_t y, uint32_t channel, const uint8_t* pSp, const DensityOf& density,
                    const std::vector<uint8_t>& noDye) {
  const uint8_t* pDye = density(PlaneOfChannel(channel), y);
  ChannelRow(image.width, pDye != nullptr ? pDye : noDye.data(), pSp, image.pixels.data() + image.Offset(0, y) + channel);
}

// Rows [from, to) of a colour picture composed whole.
void ComposeColourRows(SheetImage& image, uint32_t from, uint32_t to, const DensityOf& density) {
  const std::vector<uint8_t> noDye(image.width, 0);
  for (uint32_t y = from; y < to; ++y) {
    const uint8_t* pSp = density(kPlaneSp, y);
    for (uint32_t channel = 0; channel < 3; ++channel) ComposeChannel(image, y, channel, pSp, density, noDye);
  }
}

// The channel of dye plane planeCode (0-2) of rows [from, to) composed again.
void ComposeChannelRows(SheetImage& image, uint32_t from, uint32_t to, uint16_t planeCode, const DensityOf& density) {
  const std::vector<uint8_t> noDye(image.width, 0);
  const uint32_t channel = ChannelOfPlane(planeCode);
  for (uint32_t y = from; y < to; ++y) ComposeChannel(image, y, channel, density(kPlaneSp, y), density, noDye);
}

}  // namespace

bool PrintedSheet::HasColour() const {
  return std::any_of(std::begin(kColourPlanes), std::end(kColourPlanes), [this](uint16_t code) { return Has(code); });
}

void PrintedSheet::Densities(const uint16_t* __restrict pWords, size_t count, uint8_t* __restrict pOut) {
  MapInRuns(pWords, count, pOut, Density);
}

void PrintedSheet::Add(const PrintRecorder::Plane& plane) {
  if (plane.planeCode >= kPlanes) return;
  std::vector<uint8_t>& density = m_density[plane.planeCode];
  density.resize(static_cast<size_t>(kDots) * plane.lines.size());
  for (size_t line = 0; line < plane.lines.size(); ++line) {
    const std::vector<uint16_t>& words = plane.lines[line].words;
    const size_t dots = std::min<size_t>(kDots, words.size());
    uint8_t* pRow = density.data() + line * kDots;
    Densities(words.data(), dots, pRow);
    std::fill(pRow + dots, pRow + kDots, uint8_t{0});
  }
  m_has[plane.planeCode] = true;
  m_lines[plane.planeCode] = static_cast<uint32_t>(plane.lines.size());
  if (plane.planeCode != kPlaneOvercoat) ComposeColour(plane.planeCode);
}

void PrintedSheet::ComposeColour(uint16_t planeCode) {
  uint32_t height = 0;
  for (uint16_t code : kColourPlanes) height = std::max(height, Lines(code));
  const DensityOf density = [this](uint16_t code, uint32_t y) { return DensityRow(code, y); };
  const uint32_t before = m_colour.height;
  if (planeCode == kPlaneSp || height < before) {
    m_colour = ColourPicture(kDots, height, density);
    return;
  }
  // A dye plane: its channel changes on the rows the picture had, and rows
  // it adds are composed whole.
  m_colour.pixels.resize(static_cast<size_t>(kDots) * height * 3);
  m_colour.height = height;
  ComposeColourRows(m_colour, before, height, density);
  ComposeChannelRows(m_colour, 0, before, planeCode, density);
}

const uint8_t* PrintedSheet::DensityRow(uint16_t planeCode, uint32_t line) const {
  return line < Lines(planeCode) ? m_density[planeCode].data() + static_cast<size_t>(line) * kDots : nullptr;
}

SheetImage PrintedSheet::Overcoat() const {
  return OvercoatPicture(kDots, Lines(kPlaneOvercoat),
                         [this](uint16_t code, uint32_t y) { return DensityRow(code, y); });
}

SheetImage ColourPicture(uint32_t width, uint32_t height, const DensityOf& density) {
  SheetImage image(width, height, 3, 255);
  ComposeColourRows(image, 0, height, density);
  return image;
}

SheetImage OvercoatPicture(uint32_t width, uint32_t height, const DensityOf& density) {
  SheetImage image(width, height, 1, 255);
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* pCoat = density(kPlaneOvercoat, y);
    if (pCoat == nullptr) continue;
    GreyRow(width, pCoat, image.pixels.data() + image.Offset(0, y));
  }
  return image;
}

std::string PrintedSheet::Name(const char* suffix) const {
  char name[64];
  std::snprintf(name, sizeof name, "sheet-%04u-%c%s.png", m_number, m_unit == 0 ? 'L' : 'R', suffix);
  return name;
}

std::string PrintedSheet::ColourName() const { return Name(""); }
std::string PrintedSheet::OvercoatName() const { return Name("-overcoat"); }

PrintedSheets::PrintedSheets(std::string folder)
    : m_folder(std::move(folder)), m_count(HighestFileNumber(m_folder, "sheet")) {}

void PrintedSheets::Attach(PrintRecorder& recorder) {
  recorder.AddPlaneObserver([this](const PrintRecorder::Plane& plane) { Take(plane); });
}

const PrintedSheet* PrintedSheets::Current(uint32_t unit) const {
  return unit < m_current.size() && m_current[unit] ? &*m_current[unit] : nullptr;
}

void PrintedSheets::Take(const PrintRecorder::Plane& plane) {
  if (plane.unit >= m_current.size()) return;
  std::optional<PrintedSheet>& current = m_current[plane.unit];
  if (!current || current->Has(plane.planeCode)) current.emplace(++m_count, plane.unit);
  current->Add(plane);
  if (!m_folder.empty()) Write(*current, plane.planeCode);
}

void PrintedSheets::Write(const PrintedSheet& sheet, uint16_t planeCode) {
  const bool bOvercoat = planeCode == kPlaneOvercoat;
  const SheetImage overcoat = bOvercoat ? sheet.Overcoat() : SheetImage{};
  const SheetImage& image = bOvercoat ? overcoat : sheet.Colour();
  if (image.height == 0) return;  // a plane of no lines
  const std::string path = m_folder + "/" + (bOvercoat ? sheet.OvercoatName() : sheet.ColourName());
  if (!sheet_png::WriteFile(path, image)) ++m_writeFailures;
}

PrintedSheets* InstallPrintedSheets(Board& board, const std::string& folder) {
  PrintRecorder* pRecorder = board.FindDevice<PrintRecorder>();
  if (pRecorder == nullptr) return nullptr;
  if (!folder.empty()) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
  }
  PrintedSheets& sheets = board.AddDevice<PrintedSheets>(folder);
  sheets.Attach(*pRecorder);
  return &sheets;
}

}  // namespace sim
