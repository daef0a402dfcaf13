// The USB task's permission table: its columns by printer state, and its
// agreement with the protocol's command table; the wait for the
// application's reply, step by step.
#include <gtest/gtest.h>

#include <string>

#include "firmware/hostif/usb_app_messages.h"
#include "firmware/hostif/usb_command_layer.h"
#include "firmware/hostif/usb_command_test_support.h"
#include "firmware/platform/soft_timer.h"
#include "protocol/codes.h"
#include "protocol/command_table.h"

namespace {

using namespace protocol;

uint8_t Refusal(uint16_t usCode, uint8_t ucState) {
  g_ReplyStatus.ucPrinterState = ucState;
  uint8_t ucOut = 0;
  return CheckCommandPermission(usCode, &ucOut) == 0 ? 0 : ucOut;
}

TEST(PermissionTable, EveryServedCommandHasARowAndOnlyGatedOnesAreEverRefused) {
  for (const CommandInfo& info : kCommandTable) {
    SCOPED_TRACE(info.code);
    const bool bServed = info.answer != CommandAnswer::Unknown;
    const CommandPermission* pRow = nullptr;
    for (const CommandPermission& row : g_CommandPermissionTable) {
      if (row.usCommandCode == info.code) pRow = &row;
    }
    EXPECT_EQ(pRow != nullptr, bServed);
    if (pRow == nullptr) continue;
    if (!info.gated) {
      EXPECT_EQ(pRow->aucAllow[0] | pRow->aucAllow[1] | pRow->aucAllow[2] | pRow->aucAllow[3], 0);
    }
  }
  EXPECT_EQ(g_CommandPermissionTable[COMMAND_PERMISSION_ROWS - 1].usCommandCode, 0);
}

struct Column {
  const char* name;
  uint8_t state;
  uint8_t refusesPrint;      // 0x4001: refused in 0x3_
  uint8_t refusesSetParam;   // 0x4007: refused in 0x3_ and 0x6_/0xE_
  uint8_t refusesCutList;    // 0x4009: never refused in a known column
};

class PermissionColumn : public ::testing::TestWithParam<Column> {};

TEST_P(PermissionColumn, TheUpperNibbleChoosesTheColumn) {
  const Column& c = GetParam();
  EXPECT_EQ(Refusal(CMD_PRINT, c.state), c.refusesPrint ? c.state : 0);
  EXPECT_EQ(Refusal(CMD_SET_PARAMETER, c.state), c.refusesSetParam ? c.state : 0);
  EXPECT_EQ(Refusal(CMD_SET_CUT_LIST, c.state), c.refusesCutList ? c.state : 0);
  // A code the table does not list is refused in every state.
  EXPECT_EQ(Refusal(0x4444, c.state), c.state == 0 ? 0 : c.state);
}

INSTANTIATE_TEST_SUITE_P(
    States, PermissionColumn,
    ::testing::Values(Column{"Ready", PRINTER_STATE_READY, 0, 0, 0}, Column{"Error", PRINTER_STATE_ERROR, 0, 0, 0},
                      Column{"BufferFull", PRINTER_STATE_BUFFER_FULL, 1, 1, 1},
                      Column{"Downloading", PRINTER_STATE_DOWNLOADING, 1, 1, 0},
                      Column{"Printing", PRINTER_STATE_PRINTING, 0, 1, 0}, Column{"PrintingUnitB", 0xE9, 0, 1, 0},
                      Column{"ChangingPath", PRINTER_STATE_CHANGING_PATH, 0, 1, 0},
                      Column{"Print71", PRINTER_STATE_PRINT_71, 1, 1, 1}, Column{"UnmarkedEA", 0xEA, 0, 1, 0}),
    [](const ::testing::TestParamInfo<Column>& p) { return std::string(p.param.name); });

// ---- Every row of the permission table, in table order ----------------------------------
// Columns: state 0x0_, 0x1_, 0x3_, 0x6_/0xE_; 1 refuses.
struct PermissionRow {
  uint16_t code;
  uint8_t allow[4];
};

constexpr PermissionRow kPermissionRows[] = {
    {0x4001, {0, 0, 1, 0}}, {0x4002, {0, 0, 1, 0}}, {0x4003, {0, 0, 1, 0}}, {0x4004, {0, 0, 1, 0}},
    {0x4005, {0, 0, 1, 0}}, {0x4006, {0, 0, 1, 1}}, {0x4007, {0, 0, 1, 1}}, {0x4008, {0, 0, 0, 0}},
    {0x4009, {0, 0, 0, 0}}, {0x400B, {0, 0, 1, 0}}, {0x400C, {0, 0, 1, 0}}, {0x400D, {0, 0, 0, 0}},
    {0x0001, {0, 0, 0, 0}}, {0x0002, {0, 0, 0, 0}}, {0x0003, {0, 0, 0, 0}}, {0x0004, {0, 0, 1, 0}},
    {0x0005, {0, 0, 1, 0}}, {0x0006, {0, 0, 0, 0}}, {0x0007, {0, 0, 0, 0}}, {0x0008, {0, 0, 0, 0}},
    {0x0009, {0, 0, 0, 0}}, {0x000A, {0, 0, 0, 0}}, {0x000B, {0, 0, 0, 0}}, {0xC001, {0, 0, 1, 1}},
    {0xC002, {0, 0, 1, 1}}, {0xC003, {0, 0, 0, 0}}, {0xC004, {0, 0, 0, 0}}, {0xC005, {0, 0, 1, 1}},
    {0xC006, {0, 0, 1, 1}}, {0xC008, {0, 0, 1, 1}}, {0xC009, {0, 0, 1, 1}}, {0xC00A, {0, 0, 1, 1}},
    {0x8002, {0, 0, 1, 1}}, {0xC0FF, {0, 0, 1, 1}},
};
static_assert(sizeof(kPermissionRows) / sizeof(kPermissionRows[0]) == 34);

TEST(PermissionTable, EveryRowInEveryStateColumn) {
  // One printer state of each column, with a second state of the same
  // column so that the low nibble is seen to play no part.
  constexpr uint8_t kStates[][2] = {{0x00, 0x09}, {0x10, 0x1F}, {0x30, 0x36}, {0x60, 0xE9}};
  for (uint32_t i = 0; i < 34; ++i) {
    const PermissionRow& row = kPermissionRows[i];
    SCOPED_TRACE(testing::Message() << "row " << i << " code 0x" << std::hex << row.code);
    EXPECT_EQ(g_CommandPermissionTable[i].usCommandCode, row.code);
    for (uint32_t col = 0; col < 4; ++col) {
      EXPECT_EQ(g_CommandPermissionTable[i].aucAllow[col], row.allow[col]) << "column " << col;
      for (uint8_t ucState : kStates[col]) {
        EXPECT_EQ(Refusal(row.code, ucState), row.allow[col] ? ucState : 0)
            << "state 0x" << std::hex << uint32_t{ucState};
      }
    }
    // Every other upper nibble refuses every row.
    EXPECT_EQ(Refusal(row.code, 0x20), 0x20);
    EXPECT_EQ(Refusal(row.code, 0x71), 0x71);
  }
  const CommandPermission& end = g_CommandPermissionTable[34];
  EXPECT_EQ(end.usCommandCode, 0);
  for (uint32_t col = 0; col < 4; ++col) EXPECT_EQ(end.aucAllow[col], 1) << "end row column " << col;
  // Code 0 matches no row: the walk stops at the end row and refuses.
  g_ReplyStatus.ucPrinterState = 0x00;
  uint8_t ucOut = 0xFF;
  EXPECT_NE(CheckCommandPermission(0x0000, &ucOut), 0);
  EXPECT_EQ(ucOut, 0x00);
}

// ---- The reply wait -------------------------------------------------------------------

struct ReplyWaitCase {
  const char* name;
  bool bAnswerHere;   // the awaited answer came before this step
  bool bTimedOut;     // the wait's time-out has run out at this step
  uint8_t ucState;    // after the step
  uint8_t ucError;
};

class ReplyWait : public hostiftest::UsbCommandTest, public ::testing::WithParamInterface<ReplyWaitCase> {};

TEST_P(ReplyWait, ATimeOutEndingInTheSameStepAsTheAnswerWins) {
  const ReplyWaitCase& c = GetParam();
  BootQuiet();
  InApp([&c] {
    InitUsbProcess();
    constexpr uint16_t usRequest = 0x8020;
    ArmAppReplyWait(usRequest, 1, c.bTimedOut ? 0 : 10000);
    g_ucUsbCmdState = USB_CMD_AWAIT_REPLY;
    if (c.bAnswerHere) {
      g_AppReply.aucData[0] = REPLY_ERR_NO_RESOURCE;
      g_usLastAppMessage = AppReplyCodeOf(usRequest);
    }
    UsbCommandStep();
    EXPECT_EQ(g_ucUsbCmdState, c.ucState);
    EXPECT_EQ(g_ReplyStatus.ucErrorCode, c.ucError);
  });
}

INSTANTIATE_TEST_SUITE_P(
    Steps, ReplyWait,
    ::testing::Values(ReplyWaitCase{"Waiting", false, false, USB_CMD_AWAIT_REPLY, 0},
                      ReplyWaitCase{"Answered", true, false, USB_CMD_RESPOND, REPLY_ERR_NO_RESOURCE},
                      ReplyWaitCase{"TimedOut", false, true, USB_CMD_RESPOND, REPLY_ERR_TIMEOUT},
                      ReplyWaitCase{"AnsweredAsItTimedOut", true, true, USB_CMD_RESPOND, REPLY_ERR_TIMEOUT}),
    [](const ::testing::TestParamInfo<ReplyWaitCase>& p) { return std::string(p.param.name); });

}  // namespace
