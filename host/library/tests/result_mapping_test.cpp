// The mapping of replies to result codes, as one table, and the folds.
#include "result_mapping.h"

#include <gtest/gtest.h>

#include "host_result_codes.h"
#include "protocol/codes.h"

namespace hostlib_test {
namespace {

using hostlib::MAP_ERROR;
using hostlib::MAP_PRINTING_STATE;
using hostlib::MAP_STATUS;

// One row of the mapping table: the inputs for one reply header and one mapping mode, plus the
// result and code that the mapping must give back.
struct MappingCase {
  const char *what;
  // Either MAP_STATUS, MAP_ERROR or MAP_PRINTING_STATE, or a value outside them such as 9, which
  // must give 0 and RESULT_UNEXPECTED_REPLY.
  int mode;
  uint8_t errorCode;  // the reply kind follows from it
  // The class and detail matter only in error states (rows use state 0x11). In the status rows,
  // class 1 with detail 9 gives 4009, class 2 with detail 7 gives 4107, class 4 with detail 255
  // gives 4555, and class 5 with detail 12 gives 3012.
  uint8_t errorClass;
  uint8_t errorDetail;
  uint8_t printerState;
  // The expected return of MapReplyStatus: 1 for a success and 0 for any failure, including a
  // status row that still carries a code.
  int result;
  // The value expected through the out-pointer, checked even when the result is 0.
  uint16_t code;
};

// Used in rows where the state byte is not what the row tests.
constexpr uint8_t kReadyState = protocol::PRINTER_STATE_READY;

// In the status rows, states such as 0x6D, 0xEA and 0xEF sit between printing states yet must map
// to RESULT_UNEXPECTED_REPLY. Each mode also gets one row with the wrong reply kind, which must
// fail the same way.
const MappingCase kMappingCases[] = {
    // Status replies (REPLY_OK), by printer state.
    {"ready", MAP_STATUS, 0, 0, 0, 0x00, 1, RESULT_OK},
    {"printing Y", MAP_STATUS, 0, 0, 0, 0x61, 1, RESULT_PRINT_61},
    {"printing M", MAP_STATUS, 0, 0, 0, 0x65, 1, RESULT_PRINT_65},
    {"last of the first range", MAP_STATUS, 0, 0, 0, 0x6C, 1, RESULT_PRINT_6C},
    {"single-pass printing", MAP_STATUS, 0, 0, 0, 0x6E, 1, RESULT_PRINT_6E},
    {"changing path", MAP_STATUS, 0, 0, 0, 0x6F, 1, RESULT_PRINT_6F},
    {"state 0x71", MAP_STATUS, 0, 0, 0, 0x71, 1, RESULT_PRINT_71},
    {"unit B printing M", MAP_STATUS, 0, 0, 0, 0xE5, 1, RESULT_PRINT_E5},
    {"unit B range end", MAP_STATUS, 0, 0, 0, 0xE9, 1, RESULT_PRINT_E9},
    {"state 0xEC", MAP_STATUS, 0, 0, 0, 0xEC, 1, RESULT_PRINT_EC},
    {"state 0xEE", MAP_STATUS, 0, 0, 0, 0xEE, 1, RESULT_PRINT_EE},
    {"state 0xF1", MAP_STATUS, 0, 0, 0, 0xF1, 1, RESULT_PRINT_F1},
    {"cooling is no printing state", MAP_STATUS, 0, 0, 0, 0x60, 0, RESULT_UNEXPECTED_REPLY},
    {"0x6D is no printing state", MAP_STATUS, 0, 0, 0, 0x6D, 0, RESULT_UNEXPECTED_REPLY},
    {"0xEA is no printing state", MAP_STATUS, 0, 0, 0, 0xEA, 0, RESULT_UNEXPECTED_REPLY},
    {"0xEF is no printing state", MAP_STATUS, 0, 0, 0, 0xEF, 0, RESULT_UNEXPECTED_REPLY},
    {"buffer full", MAP_STATUS, 0, 0, 0, 0x21, 0, RESULT_BUFFER_FULL},
    {"CPU initialising", MAP_STATUS, 0, 0, 0, 0x31, 0, RESULT_CPU_INITIALIZING},
    {"paper loading", MAP_STATUS, 0, 0, 0, 0x33, 0, RESULT_PAPER_LOADING},
    {"downloading", MAP_STATUS, 0, 0, 0, 0x37, 0, RESULT_DOWNLOADING},
    {"class 1 error", MAP_STATUS, 0, 1, 9, 0x11, 0, 4009},
    {"class 2 error", MAP_STATUS, 0, 2, 7, 0x11, 0, 4107},
    {"class 3 error", MAP_STATUS, 0, 3, 0, 0x11, 0, 4200},
    {"class 4 error", MAP_STATUS, 0, 4, 255, 0x11, 0, 4555},
    {"jam", MAP_STATUS, 0, 5, 12, 0x11, 0, 3012},
    {"cover open", MAP_STATUS, 0, 6, 2, 0x11, 0, RESULT_COVER_OPEN},
    {"ink empty", MAP_STATUS, 0, 6, 5, 0x11, 0, RESULT_INK_EMPTY},
    {"paper empty", MAP_STATUS, 0, 6, 8, 0x11, 0, RESULT_PAPER_EMPTY},
    {"unknown media error", MAP_STATUS, 0, 6, 4, 0x11, 0, RESULT_UNEXPECTED_REPLY},
    {"unknown error class", MAP_STATUS, 0, 7, 1, 0x11, 0, RESULT_UNEXPECTED_REPLY},
    {"status mapping of an error reply", MAP_STATUS, 0x01, 0, 0, kReadyState, 0, RESULT_UNEXPECTED_REPLY},

    // Error replies (REPLY_ERROR), by error code.
    {"printer refuses a parameter", MAP_ERROR, 0x01, 0, 0, kReadyState, 0, RESULT_PRINTER_BAD_PARAMETER},
    {"refused", MAP_ERROR, 0x02, 0, 0, kReadyState, 0, RESULT_USB_ERROR},
    {"application time-out", MAP_ERROR, 0x03, 0, 0, kReadyState, 0, RESULT_USB_ERROR},
    {"no permission", MAP_ERROR, 0x04, 0, 0, kReadyState, 0, RESULT_USB_ERROR},
    {"unknown command", MAP_ERROR, 0x05, 0, 0, kReadyState, 0, RESULT_USB_ERROR},
    {"unit error", MAP_ERROR, 0x11, 5, 3, 0x11, 0, 3003},
    {"no resource", MAP_ERROR, 0x21, 0, 0, kReadyState, 0, RESULT_BUFFER_FULL},
    {"refused while printing", MAP_ERROR, 0x63, 0, 0, 0x63, 0, RESULT_BUFFER_FULL},
    {"refused while unit B prints", MAP_ERROR, 0xE3, 0, 0, 0xE3, 0, RESULT_BUFFER_FULL},
    {"refused in the paper-loading state", MAP_ERROR, 0x33, 0, 0, 0x33, 0, RESULT_PAPER_LOADING},
    {"refused in the self-diagnosis state", MAP_ERROR, 0x36, 0, 0, 0x36, 0, RESULT_SELF_DIAGNOSIS},
    {"error 0x40", MAP_ERROR, 0x40, 0, 0, kReadyState, 0, RESULT_REPLY_ERR_40},
    {"error 0x41", MAP_ERROR, 0x41, 0, 0, kReadyState, 0, RESULT_REPLY_ERR_41},
    {"error 0x45", MAP_ERROR, 0x45, 0, 0, kReadyState, 0, RESULT_REPLY_ERR_45},
    {"bad layout", MAP_ERROR, 0x46, 0, 0, kReadyState, 0, RESULT_BAD_LAYOUT},
    {"job state", MAP_ERROR, 0x22, 0, 0, kReadyState, 0, RESULT_UNEXPECTED_REPLY},
    {"error mapping of a status reply", MAP_ERROR, 0, 0, 0, kReadyState, 0, RESULT_UNEXPECTED_REPLY},

    // Printing-state mapping: always a success.
    {"printing state", MAP_PRINTING_STATE, 0, 0, 0, 0x67, 1, RESULT_PRINT_67},
    {"no printing state", MAP_PRINTING_STATE, 0, 0, 0, 0x00, 1, RESULT_NO_PRINT_STATE},
    {"printing-state mapping of an error reply", MAP_PRINTING_STATE, 0x02, 0, 0, 0x61, 0, RESULT_UNEXPECTED_REPLY},

    {"unknown mode", 9, 0, 0, 0, kReadyState, 0, RESULT_UNEXPECTED_REPLY},
};

TEST(HostResultMapping, RepliesMapToTheirCodes) {
  for (const MappingCase &c : kMappingCases) {
    // One test walks every row, so the row's name is attached to any failure to show which case
    // broke.
    SCOPED_TRACE(c.what);
    // Only error code, class, detail and state vary; the other two header fields stay 0 in every
    // row.
    const protocol::ReplyHeader reply =
        protocol::MakeReplyHeader(c.errorCode, c.errorClass, c.errorDetail, 0, c.printerState, 0);
    // Primed with a value that no row expects, so a mapping that leaves the code unwritten cannot
    // pass by accident.
    uint16_t code = 0xFFFF;
    EXPECT_EQ(hostlib::MapReplyStatus(c.mode, reply, &code), c.result);
    EXPECT_EQ(code, c.code);
  }
}

// Checks the three code folds against the same inputs, then the texts of a few result codes.
TEST(HostResultMapping, FoldsAndTexts) {
  struct Fold {
    uint16_t code;
    uint16_t usb;
    uint16_t parameter;
    uint16_t parameterThenUsb;  // a printer's refusal stays the caller's bad parameter
  };
  // The rows with 2599 and 2606 pass through every fold unchanged, bounding the checks on the USB
  // fold. Inside that span, 2601 folds to 2600 under the USB fold and to 1006 under the parameter
  // fold. Codes 2602 and 2605 fold only under the USB fold, and 0 and 1006 never change.
  for (const Fold &f : {Fold{2599, 2599, 2599, 2599}, Fold{2600, 2600, 2600, 2600}, Fold{2601, 2600, 1006, 1006},
                        Fold{2602, 2600, 2602, 2600}, Fold{2605, 2600, 2605, 2600}, Fold{2606, 2606, 2606, 2606},
                        Fold{1006, 1006, 1006, 1006}, Fold{0, 0, 0, 0}}) {
    SCOPED_TRACE(f.code);
    EXPECT_EQ(hostlib::FoldUsbCode(f.code), f.usb);
    EXPECT_EQ(hostlib::FoldParameterCode(f.code), f.parameter);
    // For 2601 the parameter fold runs first, so the result is 1006 rather than 2600.
    EXPECT_EQ(hostlib::FoldParameterThenUsbCode(f.code), f.parameterThenUsb);
  }
  EXPECT_STREQ(HostResultText(RESULT_OK), "The printer is a ready state.");
  EXPECT_STREQ(HostResultText(RESULT_USBCTRL_LOAD_FAILED), "Cannot load BOM7300UsbCtrl.dll.");
  EXPECT_STREQ(HostResultText(RESULT_MEDIA_MISMATCH),
               "The specified paper information is not available to the currently selected printer.");
  EXPECT_STREQ(HostResultText(RESULT_USB_ERROR), "USB communication error.");
  // RESULT_NO_SESSION and the class error code 4107 share the same text.
  EXPECT_STREQ(HostResultText(RESULT_NO_SESSION), "Refer to WRT3-N586K");
  EXPECT_STREQ(HostResultText(4107), "Refer to WRT3-N586K");
}

// A host polling the printing state sees, for every state byte, its
// printing-state code, or 2300 (no printing state) for every state the
// table does not name: 0x60, 0x6D, 0xEA, 0xEB, 0xED and 0xEF among them.
TEST(HostResultMapping, EveryStateByteHasItsPrintingStateCodeOrNone) {
  struct Named {
    uint8_t state;
    uint16_t code;
  };
  // Every state byte that has a printing-state code of its own. The codes are not one run: 0x6E
  // gives 2214, 0x6F gives 2270 and 0x71 gives 2213.
  const Named named[] = {
      {0x61, 2200}, {0x62, 2201}, {0x63, 2202}, {0x64, 2203}, {0x65, 2204}, {0x66, 2205}, {0x67, 2206},
      {0x68, 2207}, {0x69, 2208}, {0x6A, 2209}, {0x6B, 2210}, {0x6C, 2211}, {0x6E, 2214}, {0x6F, 2270},
      {0x71, 2213}, {0xE1, 2250}, {0xE2, 2251}, {0xE3, 2252}, {0xE4, 2253}, {0xE5, 2254}, {0xE6, 2255},
      {0xE7, 2256}, {0xE8, 2257}, {0xE9, 2258}, {0xEC, 2261}, {0xEE, 2264}, {0xF1, 2263},
  };
  // The counter is an int so that 0xFF is tested and the loop still ends; a uint8_t counter would
  // wrap to 0 and never stop.
  for (int state = 0; state <= 0xFF; ++state) {
    SCOPED_TRACE(::testing::Message() << "state 0x" << std::hex << state);
    // 2300 is the expected code for any state not listed in named.
    uint16_t expected = 2300;
    for (const Named &n : named) {
      // There is no break; each state appears in named at most once, so the first match is also
      // the last.
      if (n.state == state) expected = n.code;
    }
    // The cast keeps the value, since state never exceeds 0xFF.
    const protocol::ReplyHeader reply = protocol::MakeReplyHeader(0, 0, 0, 0, static_cast<uint8_t>(state), 0);
    uint16_t code = 0xFFFF;
    // For a status reply, the printing-state mode returns 1 for every state byte, including states
    // with no code of their own.
    EXPECT_EQ(hostlib::MapReplyStatus(MAP_PRINTING_STATE, reply, &code), 1);
    EXPECT_EQ(code, expected);
  }
}

}  // namespace
}  // namespace hostlib_test
