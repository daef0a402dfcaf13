// The sheets as they leave the printer: the print record laid on the paper,
// separated by the cutter and written when the exit rollers carry them out.
//
// - Each printed line (head power, head enable, drive enable and THV all
//   on) lands on the paper line under its unit's head nip: the paper
//   coordinate counts lines along the paper from where the web started,
//   growing towards the roll (a line's coordinate: the lengths of every
//   piece cut off so far, plus the front's place, less the nip's place).
//   Planes printed on the same paper line are one picture; a plane code
//   printed again on a line replaces what it printed there before.
// - The paper moves in eighth steps, so the front, the cuts and the lines
//   under the nip can stand between whole lines. A row is kept at its
//   exact place (in sixteenths of a line) and takes its line on a piece
//   only once the piece is cut: the line its distance from the piece's
//   cut nearest the roll rounds to (a row within half a line of a cut is
//   on the piece whose line it rounds to; a plane code printed again
//   within half a line replaces its row). Rounding a row's place and the cuts
//   each on their own would move a picture a line against its cuts
//   whenever their fractions round different ways, though the paper lies
//   the same way under the head and the blade.
// - A line's dot row is one paper line tall: when the paper, running a
//   little faster than the strobes (a stepper period a tick short), has
//   crossed from one line to the next but one between two rows of a
//   plane (next to each other, less than kDriftLines apart), the row also
//   covers the line passed over, which would otherwise stay white across
//   the sheet. A
//   longer travel (a slip, a jump) leaves its gap.
// - The face a line lands on: the unit L prints face A and the unit R face B
//   while the carousel stands at 1 or 2, the other way round at 3.
// - Each cut separates a piece: the paper from the last cut (or the web's
//   start) to the line under the blade.
// - When the exit rollers stop after a run outwards, every piece cut since
//   the last such stop has left the printer: each is numbered in order from
//   1 and, with a folder, written as piece-NNNN-A.png (face A's colour
//   picture, always, blank paper white), piece-NNNN-B.png when face B has
//   print, and piece-NNNN-A-overcoat.png / -B-overcoat.png for a face with
//   overcoat lines. A picture is kPaperDots wide (the paper lies centred on
//   the head from dot kPaperFirstDot) and one row a paper line, its first
//   row the piece's line nearest the roll: the heads print while the paper
//   runs back towards the roll, so a picture's first line is the one
//   farthest from the front and the picture stands upright.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "sim/board.h"
#include "sim/mechanism/print_recorder.h"
#include "sim/mechanism/sheet_png.h"

namespace sim {

class Carousel;
class PaperWeb;

class CutSheets final : public DeviceModel {
 public:
  static constexpr uint32_t kPaperDots = 2464;
  static constexpr uint32_t kPaperFirstDot = (HeadDriveBlock::kLineWords - kPaperDots) / 2;
  static constexpr uint32_t kFaces = 2;  // A, B
  static constexpr double kDriftLines = 1.5;

  struct Face {
    bool bPrinted = false;  // any colour or SP line
    bool bOvercoat = false;
    SheetImage colour;
    SheetImage overcoat;
  };
  struct Piece {
    uint32_t number = 0;
    int64_t from = 0;  // paper lines [from, to)
    int64_t to = 0;
    std::array<Face, kFaces> faces;
  };

  // `folder` empty: writes nothing. `pCarousel` null: the unit is the face.
  // The pieces' numbers go on from the piece files the folder holds.
  CutSheets(std::string folder, const PaperWeb& web, const Carousel* pCarousel);
  CutSheets(const CutSheets&) = delete;
  CutSheets& operator=(const CutSheets&) = delete;

  // The paper line under a unit's head nip now.
  int64_t PaperUnderHead(uint32_t unit) const;
  // A strobed line of a plane.
  void OnLine(const PrintRecorder::Plane& plane, const PrintRecorder::Line& line);
  // The web has been cut.
  void OnCut();
  // The exit rollers stopped after a run of `travel` (outwards positive).
  void OnEjectStop(int64_t travel);

  // The pieces carried out so far, in order; the cuts not yet carried out.
  const std::vector<Piece>& Ejected() const { return m_ejected; }
  size_t PendingPieces() const { return m_pending.size(); }
  // Files that could not be written.
  uint32_t WriteFailures() const { return m_writeFailures; }
  static std::string FileName(uint32_t number, uint32_t face, bool bOvercoat);

 private:
  // Places in sixteenths of a paper line (the main drive's eighth steps
  // move the paper by that much).
  static constexpr double kPlaceUnits = 16.0;
  static constexpr int64_t kHalfLine = 8;
  // A printed line: the session of the plane that printed it and its
  // kPaperDots densities.
  struct Row {
    uint32_t session = 0;
    std::vector<uint8_t> dots;
  };
  using Rows = std::map<int64_t, Row>;  // by place
  // A cut's place in sixteenths of a line; the paper line it rounds to.
  struct Cut {
    int64_t units = 0;
    int64_t line = 0;
  };
  Cut CutNow() const;
  double PlaceUnderHead() const;
  uint32_t FaceOf(uint32_t unit) const;
  Face Compose(uint32_t face, const Cut& from, const Cut& to) const;
  void Write(const Piece& piece);

  std::string m_folder;
  uint32_t m_firstNumber;  // the number before the first piece's
  const PaperWeb& m_web;
  const Carousel* m_pCarousel;
  std::array<std::array<Rows, PrintRecorder::kPlaneCodes>, kFaces> m_rows;
  Cut m_lastCut;
  std::vector<std::pair<Cut, Cut>> m_pending;
  std::vector<Piece> m_ejected;
  uint32_t m_writeFailures = 0;
};

// Installs the cut sheets on the board's print recorder, paper web, cutter
// and exit rollers (after them), writing into `folder` (empty: nothing).
CutSheets* InstallCutSheets(Board& board, const std::string& folder);

}  // namespace sim
