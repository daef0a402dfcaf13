// The text overlay against the plane's bytes: each case's items drawn into
// a plane of pseudo-random bytes are compared with the plane a pixel-wise
// model of the cells gives, bytes past the plane included.
#include "firmware/printengine/text_overlay.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "firmware/control/control_test_rig.h"
#include "firmware/hal/hw.h"
#include "firmware/hostif/print_job_handlers.h"
#include "firmware/hostif/shmem_usb.h"
#include "firmware/hostif/usb_command_test_support.h"
#include "firmware/printengine/job_queue_test_support.h"
#include "firmware/printengine/print_geometry.h"
#include "firmware/printengine/print_job_record.h"
#include "firmware/printengine/text_overlay_test_support.h"
#include "firmware/service/bitmap_fonts.h"

namespace {

using overlaytest::Cell;
using overlaytest::FirstDifference;
using overlaytest::Item;
using overlaytest::PlaneModel;
using overlaytest::PutItems;
using testsupport::Ms;

// Physical address the tests draw at; Fill and Read reach it through PhysToHost, and DrawItems
// reaches it through the ioctl calls, so both sides see the same bytes.
constexpr PhysAddr kPlane = 0xC5A00000u;
constexpr uint32_t kWidth = 2464;
constexpr uint32_t kLength = 400;
constexpr uint32_t kGuard = 4096;  // bytes past the plane that stay as they were

// DrawItems reads the plane's width and length through pParams and returns -1 when it is null, so
// pParams is pointed at the slot's own printParams.
ImageSlot PlaneSlot(uint32_t ulWidth = kWidth, uint32_t ulLength = kLength) {
  ImageSlot slot{};
  slot.printParams.ulPrintWidth = ulWidth;
  slot.printParams.ulPrintLength = ulLength;
  slot.pParams = &slot.printParams;
  return slot;
}

// A multiply-add state gives each byte from bits 16 to 23. For seed 1 the state becomes
// 1103527590, which shifted right by 16 is 16838 (0x41C6), so the first byte is 0xC6. Each case
// takes a new seed, so a byte left over from an earlier case would not match the new plane.
std::vector<uint8_t> Noise(size_t n, uint32_t ulSeed) {
  std::vector<uint8_t> bytes(n);
  uint32_t ul = ulSeed;
  for (uint8_t& b : bytes) {
    ul = ul * 1103515245u + 12345u;
    b = static_cast<uint8_t>(ul >> 16);
  }
  return bytes;
}

// Writes straight into the host's view of board memory, so the starting plane is set without any
// ioctl access.
void Fill(PhysAddr ulAddr, const std::vector<uint8_t>& bytes) {
  std::memcpy(PhysToHost(ulAddr, static_cast<uint32_t>(bytes.size())), bytes.data(), bytes.size());
}

// Copies out through the same host view, so the bytes DrawItems wrote are read without going
// through the overlay's pixel-pair path.
std::vector<uint8_t> Read(PhysAddr ulAddr, size_t n) {
  const uint8_t* p = static_cast<const uint8_t*>(PhysToHost(ulAddr, static_cast<uint32_t>(n)));
  return std::vector<uint8_t>(p, p + n);
}

using TextOverlayTest = controltest::ControlTest;

// Positions, alignment, the cut to what fits, odd x, and cells that would
// leave the plane (not drawn; the last cell's extra background is cut at
// the edge).
TEST_F(TextOverlayTest, ItemsAreClippedToThePlaneAndDrawnCellByCell) {
  InApp(
      [] {
        // Each case gives its items as sent and the cells the model must draw (font, x, y,
        // character, last cell). An empty cell list means the plane and the guard bytes must come
        // back unchanged.
        struct Case {
          const char* what;
          std::vector<Item> items;
          std::vector<Cell> cells;
        };
        // Worked through ClipItem with an advance of 32. End-aligned at x 200, "AB" spans 64, so
        // it starts at 136. At x 70, "ABCDE" spans 160 > 70, so only 70/32 = 2 characters are kept
        // ('D', 'E') and the start becomes 70 - 64 = 6. At the width minus 100, 100/32 = 3 cells
        // fit. A start of 3000 is clamped to 2464, so none fit. A count byte of 30 is cut to 21.
        const Case cases[] = {
            {"count 0 draws nothing", {{100, 50, 1, 0, "AB", 0}}, {}},
            {"character font side by side", {{100, 50, 1, 0, "AB"}}, {{1, 100, 50, 'A', false}, {1, 132, 50, 'B', true}}},
            {"an odd x from the even pixel below", {{101, 50, 1, 0, "AB"}},
             {{1, 100, 50, 'A', false}, {1, 132, 50, 'B', true}}},
            {"end-aligned", {{200, 7, 1, 2, "AB"}}, {{1, 136, 7, 'A', false}, {1, 168, 7, 'B', true}}},
            {"end-aligned past the edge drops its leading characters", {{70, 50, 1, 2, "ABCDE"}},
             {{1, 6, 50, 'D', false}, {1, 38, 50, 'E', true}}},
            {"cut at the width", {{kWidth - 100, 50, 1, 0, "ABCDEFG"}},
             {{1, kWidth - 100, 50, 'A', false}, {1, kWidth - 68, 50, 'B', false}, {1, kWidth - 36, 50, 'C', true}}},
            {"the last cell's extra background cut at the width", {{kWidth - 96, 50, 1, 0, "ABCD"}},
             {{1, kWidth - 96, 50, 'A', false}, {1, kWidth - 64, 50, 'B', false}, {1, kWidth - 32, 50, 'C', true}}},
            {"a start beyond the width", {{3000, 50, 1, 0, "AB"}}, {}},
            {"at most the 21 characters an item holds", {{0, 0, 1, 0, std::string(21, 'x') , 30}},
             [] {
               // Twenty-one character cells side by side from x 0, with only the twenty-first
               // marked last, so only it gets the extra background.
               std::vector<Cell> v;
               for (uint32_t k = 0; k < 21; ++k) v.push_back({1, 32 * k, 0, 'x', k == 20});
               return v;
             }()},
            {"second font along the paper", {{300, 100, 2, 0, "AB"}}, {{2, 300, 100, 'A', false}, {2, 300, 132, 'B', true}}},
            {"second font cut at the length", {{300, kLength - 100, 2, 0, "ABCD"}},
             {{2, 300, kLength - 100, 'A', false}, {2, 300, kLength - 68, 'B', false}, {2, 300, kLength - 36, 'C', true}}},
            {"second font, the last cell's extra lines cut at the length", {{300, kLength - 64, 2, 0, "AB"}},
             {{2, 300, kLength - 64, 'A', false}, {2, 300, kLength - 32, 'B', true}}},
            {"second font end-aligned past the start", {{300, 40, 2, 2, "ABC"}}, {{2, 300, 8, 'C', true}}},
            {"second font across the paper", {{100, 10, 0, 0, "AB"}}, {{0, 100, 10, 'A', false}, {0, 164, 10, 'B', true}}},
            {"across: a cell that would leave the width is not drawn", {{kWidth - 128, 10, 7, 0, "ABC"}},
             {{7, kWidth - 128, 10, 'A', false}}},
            {"a character-font cell that would leave the length", {{100, kLength - 60, 1, 0, "AB"}}, {}},
            {"a second-font cell that would leave the width", {{kWidth - 40, 100, 2, 0, "AB"}}, {}},
            {"the twelfth item too",
             {{0, 0, 1, 0, "", 0}, {0, 0, 1, 0, "", 0}, {0, 0, 1, 0, "", 0}, {0, 0, 1, 0, "", 0}, {0, 0, 1, 0, "", 0},
              {0, 0, 1, 0, "", 0}, {0, 0, 1, 0, "", 0}, {0, 0, 1, 0, "", 0}, {0, 0, 1, 0, "", 0}, {0, 0, 1, 0, "", 0},
              {0, 0, 1, 0, "", 0}, {500, 200, 1, 0, "\x80Z"}},
             {{1, 500, 200, '\x80', false}, {1, 532, 200, 'Z', true}}},
        };
        // One slot serves every case; PutItems gives it each case's items in turn.
        ImageSlot slot = PlaneSlot();
        uint32_t ulSeed = 1;
        for (const Case& c : cases) {
          SCOPED_TRACE(c.what);
          // The guard bytes past the plane are noise too, so a write past the last line shows up
          // in the comparison.
          const std::vector<uint8_t> before = Noise(kWidth * kLength + kGuard, ulSeed++);
          Fill(kPlane, before);
          PutItems(slot, c.items);
          ASSERT_EQ(g_TextOverlay.DrawItems(&slot, kPlane), 0);
          // The model starts from the same noise and draws only the expected cells. Any byte
          // DrawItems changed elsewhere makes the two differ.
          PlaneModel model(before, kWidth, kLength);
          for (const Cell& cell : c.cells) model.Draw(cell);
          const std::vector<uint8_t> after = Read(kPlane, before.size());
          // FirstDifference reports where the planes first part, using the width to turn a byte
          // offset into a place on the plane.
          EXPECT_TRUE(after == model.Bytes()) << FirstDifference(after, model.Bytes(), kWidth);
        }
      },
      Ms(120000));
}

// A host's print command may give an odd plane width, which puts every
// other line at an odd address: the cells are drawn as on an even width,
// and the board sees no 16-bit access at an odd address (the fixture fails
// on any board fault).
TEST_F(TextOverlayTest, AnOddPlaneWidthIsDrawnOnEveryLine) {
  InApp(
      [] {
        // With kPlane even and 1201 bytes a line, line y starts at an odd address whenever y is
        // odd. Every other line then goes through WriteLine's byte-by-byte path.
        constexpr uint32_t kOddWidth = 1201;
        const ImageSlot slot = [] {
          ImageSlot s = PlaneSlot(kOddWidth, kLength);
          // One item for each layout: the character font, the second font along the paper (2), and
          // the second font across it (0).
          PutItems(s, {{100, 50, 1, 0, "AB"}, {300, 100, 2, 0, "C"}, {400, 200, 0, 0, "D"}});
          return s;
        }();
        const std::vector<uint8_t> before = Noise(kOddWidth * kLength + kGuard, 9);
        Fill(kPlane, before);
        ASSERT_EQ(g_TextOverlay.DrawItems(&slot, kPlane), 0);
        PlaneModel model(before, kOddWidth, kLength);
        for (const Cell& cell : {Cell{1, 100, 50, 'A', false}, Cell{1, 132, 50, 'B', true}, Cell{2, 300, 100, 'C', true},
                                 Cell{0, 400, 200, 'D', true}}) {
          model.Draw(cell);
        }
        const std::vector<uint8_t> after = Read(kPlane, before.size());
        EXPECT_TRUE(after == model.Bytes()) << FirstDifference(after, model.Bytes(), kOddWidth);
      },
      Ms(120000));
}

// Only bits 3 and 4 change, and a second drawing over the same cells gives
// the same plane; second-font lines carry code 0 at both edges.
TEST_F(TextOverlayTest, DrawingAgainGivesTheSamePlaneAndSecondFontLinesHaveCode0AtTheirEdges) {
  InApp([] {
    ImageSlot slot = PlaneSlot();
    // Font 3 is neither the character font nor along, so it takes the across layout with an
    // advance of 64. End-aligned at x 400, "xyz" spans 192 and starts at 208.
    PutItems(slot, {{100, 20, 1, 0, "Text 1"}, {200, 120, 2, 0, "Ab"}, {400, 300, 3, 2, "xyz"}});
    const std::vector<uint8_t> before = Noise(kWidth * kLength, 99);
    Fill(kPlane, before);
    ASSERT_EQ(g_TextOverlay.DrawItems(&slot, kPlane), 0);
    const std::vector<uint8_t> once = Read(kPlane, before.size());
    size_t ulChanged = 0;
    for (size_t i = 0; i < before.size(); ++i) {
      // WriteLine clears and sets only bits 3 and 4 (0x18), so every other bit of every byte must
      // match the noise.
      ASSERT_EQ(before[i] & ~0x18, once[i] & ~0x18) << i;
      if (before[i] != once[i]) ++ulChanged;
    }
    // Guards against a pass that drew nothing, which would pass the bit check trivially.
    EXPECT_GT(ulChanged, 10000u);
    // Drawing again must leave the plane as it was. WriteLine clears bits 3 and 4 before ORing in
    // the pixel, so a second pass writes the same values.
    ASSERT_EQ(g_TextOverlay.DrawItems(&slot, kPlane), 0);
    EXPECT_TRUE(Read(kPlane, before.size()) == once);

    // Edges of the second font's lines, ink-looking bytes before.
    Fill(kPlane, std::vector<uint8_t>(kWidth * kLength, 0xFF));
    // One 'A' in the second font at x 200: its lines run from x 200 to x 265, that is 66 pixels.
    PutItems(slot, {{200, 120, 2, 0, "A"}});
    ASSERT_EQ(g_TextOverlay.DrawItems(&slot, kPlane), 0);
    // 32 lines of the cell plus 4 extra lines, because 'A' is the item's last cell.
    for (uint32_t y = 120; y < 120 + 36; ++y) {
      SCOPED_TRACE(y);
      EXPECT_EQ(HwRead8(kPlane + y * kWidth + 199), 0xFF) << "left of the line";
      // 0xFF with bits 3 and 4 cleared and code 0 ORed in gives 0xE7.
      EXPECT_EQ(HwRead8(kPlane + y * kWidth + 200), 0xE7) << "code 0";
      // 0xE7 with the background's 0x08 set gives 0xEF.
      EXPECT_EQ(HwRead8(kPlane + y * kWidth + 201), 0xEF) << "background";
      EXPECT_EQ(HwRead8(kPlane + y * kWidth + 265), 0xE7) << "code 0";
      EXPECT_EQ(HwRead8(kPlane + y * kWidth + 266), 0xFF) << "right of the line";
    }
    EXPECT_EQ(HwRead8(kPlane + (120 + 36) * kWidth + 200), 0xFF) << "after the last character's extra lines";
  });
}

// The host's laminate string reaches the slot as it was sent; items far
// along the paper, or too close to an edge for their cells, draw nothing,
// and the track-correction buffers behind the plane keep their bytes.
TEST_F(TextOverlayTest, AHostStringFarAlongThePaperDrawsNothingOutsideThePlane) {
  InApp(
      [] {
        struct Sent {
          uint8_t ucItem;
          uint16_t usX, usY;
          uint8_t ucFont, ucAlignment;
          std::string text;
        };
        // The payload holds the item number, then x and y as little-endian 16-bit values, then
        // font, alignment, length, and the text from byte 8, in 28 bytes.
        const Sent sent[] = {
            {1, 100, 9400, 1, 0, "HELLO"},         // into the track-correction buffers
            {2, 100, 3624 - 40, 1, 0, "EDGE"},     // the cell leaves the plane's length
            {3, 2440, 1000, 2, 0, "SIDE"},         // the second font's lines leave its width
            {4, 600, 60000, 2, 0, "FAR"},          // far beyond SDRAM
            {5, 1000, 1000, 1, 0, "OK"},           // drawn
        };
        for (const Sent& s : sent) {
          hostiftest::Bytes payload(28, 0);
          payload[0] = s.ucItem;
          payload[1] = static_cast<uint8_t>(s.usX);
          payload[2] = static_cast<uint8_t>(s.usX >> 8);
          payload[3] = static_cast<uint8_t>(s.usY);
          payload[4] = static_cast<uint8_t>(s.usY >> 8);
          payload[5] = s.ucFont;
          payload[6] = s.ucAlignment;
          payload[7] = static_cast<uint8_t>(s.text.size());
          std::memcpy(payload.data() + 8, s.text.data(), s.text.size());
          hostiftest::PostRequest(AppRequestCode(APPMSG_SET_LAMINATE_STRING), payload);
          hostiftest::AppPass();
        }
        ASSERT_EQ(jobtest::SetUpHostJob({}), 0);
        jobtest::SetImageBlock(2464, 3624);
        ASSERT_EQ(jobtest::ReceiveImage(0, IMAGE_HOST, &g_PrintSize8x12), 0);
        PrintJobRecord* pJob = jobtest::ReceivingJob();
        ASSERT_NE(pJob, nullptr);
        const ImageSlot& slot = pJob->slotColorA;
        ASSERT_EQ(slot.pParams->ulPrintLength, 3624u);
        // Item 1 lands in the slot's first item, with y unchanged at bytes 2 and 3, even though
        // 9400 is past the plane's 3624 lines.
        EXPECT_EQ(slot.aucTextItems[0][2] | slot.aucTextItems[0][3] << 8, 9400) << "the host's y as sent";

        const uint32_t ulPlaneBytes = 2464 * 3624;
        const std::vector<uint8_t> plane = Noise(ulPlaneBytes + kGuard, 5);
        Fill(kPlane, plane);
        const std::vector<uint8_t> track = Noise(0x40000, 6);
        // Noise in the track-correction buffers. When the plane starts below
        // TRACK_LINE_BUFFER_BASE, DrawItems shortens the length to the lines that fit before it,
        // so nothing drawn may change these bytes.
        Fill(TRACK_LINE_BUFFER_BASE, track);
        // Traced through the code: item 1 at y 9400 fails 9400 + 65 <= 3624, and item 2 at y 3584
        // fails 3584 + 65 <= 3624, so both are skipped in DrawItem. Item 3 at x 2440 fails 2440 +
        // 66 <= 2464. Item 4 advances along y, so ClipItem clamps 60000 to 3624 and none fit. Only
        // "OK" is drawn.
        ASSERT_EQ(g_TextOverlay.DrawItems(&slot, kPlane), 0);
        EXPECT_TRUE(Read(TRACK_LINE_BUFFER_BASE, track.size()) == track) << "the track-correction buffers";
        PlaneModel model(plane, 2464, 3624);
        model.Draw({1, 1000, 1000, 'O', false});
        model.Draw({1, 1032, 1000, 'K', true});
        const std::vector<uint8_t> after = Read(kPlane, plane.size());
        EXPECT_TRUE(after == model.Bytes()) << FirstDifference(after, model.Bytes(), 2464);
      },
      Ms(120000));
}

}  // namespace
