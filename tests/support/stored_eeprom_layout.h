// The stored layout of the main and head EEPROMs as printers in the field
// hold it, written out cell by cell: what a fresh EEPROM must read after its
// first start, and what the firmware's and the factory tool's tables are
// held to. Kept apart from those tables on purpose: a test that compared a
// table with itself would pass whatever the table said.
#pragma once

#include <cstdint>
#include <vector>

namespace testsupport {

// One cell: address, size in bytes, default (a number stored low byte
// first, or a text of `size` characters), and the layout version that
// introduced it. A row with `usLast` stands for the one-byte cells from
// `usAddress` to `usLast`, all alike.
struct StoredCell {
  uint16_t usAddress;
  uint16_t usSize;
  uint32_t ulDefault;
  uint16_t usVersion;
  uint16_t usLast = 0;
  const char* pszText = nullptr;
};

// Main EEPROM, bytes 20-511.
inline const StoredCell kStoredMainCells[] = {
    {20, 8, 0, 4, 0, "R0000000"},
    {28, 1, 5, 7},
    {29, 1, 48, 4},
    {30, 1, 48, 4},
    {31, 1, 48, 4},
    {32, 1, 48, 4},
    {48, 8, 0, 264, 0, "        "},
    {58, 1, 100, 4},
    {59, 1, 100, 4},
    {60, 1, 100, 4},
    {61, 1, 0, 4},
    {62, 1, 100, 4},
    {63, 1, 0, 4},
    {64, 1, 100, 4},
    {65, 1, 0, 4},
    {66, 1, 105, 4},
    {67, 1, 195, 4},
    {68, 1, 205, 19},
    {80, 1, 100, 4},
    {81, 1, 100, 4},
    {82, 1, 100, 4},
    {83, 1, 0, 4},
    {84, 1, 100, 4},
    {85, 1, 0, 4},
    {86, 1, 100, 4},
    {87, 1, 0, 4},
    {102, 1, 100, 4},
    {103, 1, 100, 4},
    {111, 1, 0, 4},
    {112, 1, 10, 4},
    {113, 1, 20, 4},
    {114, 1, 30, 4},
    {115, 1, 0, 4},
    {118, 1, 1, 641},
    {119, 1, 0, 4},
    {120, 1, 1, 4},
    {121, 1, 0, 4},
    {122, 1, 0, 278},
    {123, 1, 0, 278},
    {126, 1, 0, 4},
    {127, 1, 0, 4},
    {128, 1, 0, 4},
    {130, 1, 0, 4},
    {132, 2, 32768, 4},
    {136, 1, 0, 4},
    {140, 2, 0, 42},
    {142, 2, 0, 42},
    {144, 1, 128, 4},
    {145, 1, 128, 4},
    {146, 1, 128, 4},
    {147, 1, 128, 4},
    {148, 1, 128, 4},
    {149, 1, 128, 4},
    {150, 1, 128, 4},
    {151, 1, 128, 4},
    {152, 1, 113, 4},
    {153, 1, 113, 4},
    {154, 1, 113, 4},
    {155, 1, 113, 4},
    {158, 1, 113, 4},
    {161, 1, 113, 20},
    {164, 1, 0, 15},
    {165, 1, 0, 15},
    {166, 1, 0, 4},
    {167, 1, 0, 4},
    {170, 1, 0, 4},
    {171, 1, 0, 15},
    {172, 1, 0, 15},
    {173, 1, 0, 4},
    {174, 1, 0, 15},
    {175, 1, 0, 15},
    {176, 1, 0, 15},
    {178, 1, 0, 29},
    {179, 1, 78, 8},
    {184, 1, 0, 49},
    {185, 1, 0, 49},
    {186, 1, 0, 278},
    {187, 1, 0, 278, 191},
    {192, 1, 0, 4},
    {194, 1, 0, 4},
    {195, 1, 0, 4},
    {196, 1, 0, 4},
    {197, 1, 0, 4},
    {198, 1, 0, 4},
    {200, 4, 0, 50},
    {209, 1, 40, 13},
    {210, 1, 40, 13},
    {211, 1, 40, 13},
    {213, 1, 75, 13},
    {214, 1, 75, 13},
    {215, 1, 0, 13},
    {216, 1, 0, 13},
    {217, 1, 0, 10},
    {218, 1, 0, 10},
    {219, 1, 1, 19},
    {220, 1, 0, 278, 223},
    {224, 2, 776, 18},
    {226, 2, 776, 18},
    {228, 2, 776, 18},
    {230, 2, 776, 18},
    {232, 2, 776, 18},
    {234, 2, 776, 18},
    {236, 2, 776, 18},
    {240, 2, 776, 18},
    {242, 2, 776, 18},
    {244, 2, 776, 18},
    {246, 2, 776, 18},
    {248, 2, 776, 18},
    {250, 2, 776, 18},
    {252, 2, 776, 18},
    {256, 4, 0, 6},
    {260, 4, 0, 6},
    {264, 4, 0, 6},
    {268, 4, 0, 6},
    {272, 4, 0, 6},
    {276, 4, 0, 6},
    {280, 4, 0, 45},
    {284, 4, 0, 6},
    {288, 4, 0, 6},
    {292, 4, 0, 45},
    {296, 2, 0, 6},
    {298, 2, 0, 6},
    {300, 2, 0, 6},
    {302, 4, 0, 6},
    {306, 4, 0, 6},
    {310, 4, 0, 6},
    {314, 4, 0, 6},
    {318, 4, 0, 45},
    {322, 4, 0, 45},
    {326, 1, 0, 278, 347},
    {348, 4, 0, 38},
    {352, 1, 0, 278, 363},
    {364, 2, 80, 52},
    {366, 2, 0, 279},
    {368, 2, 80, 52},
    {370, 2, 0, 279},
    {372, 2, 0, 52},
    {374, 2, 0, 279},
    {376, 2, 0, 52},
    {378, 2, 0, 279},
    {380, 1, 1, 47},
    {381, 1, 0, 20},
    {384, 1, 0, 4},
    {441, 1, 0, 278, 511},
};

// Each head EEPROM (the same on both units).
inline const StoredCell kStoredHeadCells[] = {
    {64, 1, 100, 18},
    {65, 1, 100, 18},
    {66, 1, 100, 18},
    {67, 1, 0, 18},
    {68, 1, 100, 18},
    {69, 1, 0, 18},
    {70, 1, 100, 18},
    {71, 1, 0, 18},
    {72, 1, 100, 18},
    {76, 1, 48, 18, 79},
    {80, 1, 48, 18},
    {81, 1, 48, 18},
    {96, 4, 0, 45},
    {100, 4, 0, 45},
};

// A row's cells one by one, each with its default's bytes in stored order.
struct StoredCellBytes {
  uint16_t usAddress;
  uint16_t usVersion;
  std::vector<uint8_t> bytes;
};

template <size_t N>
std::vector<StoredCellBytes> ExpandStoredCells(const StoredCell (&rows)[N]) {
  std::vector<StoredCellBytes> cells;
  for (const StoredCell& row : rows) {
    const uint16_t usLast = row.usLast != 0 ? row.usLast : row.usAddress;
    for (uint32_t a = row.usAddress; a <= usLast; ++a) {
      StoredCellBytes cell{static_cast<uint16_t>(a), row.usVersion, {}};
      for (uint32_t i = 0; i < row.usSize; ++i) {
        cell.bytes.push_back(row.pszText != nullptr ? static_cast<uint8_t>(row.pszText[i])
                                                    : static_cast<uint8_t>(row.ulDefault >> (8 * i)));
      }
      cells.push_back(std::move(cell));
    }
  }
  return cells;
}

}  // namespace testsupport
