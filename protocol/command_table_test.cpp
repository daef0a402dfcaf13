/*
 * These tests check the protocol's command table and its lookups (FindCommand, IsServedCommand,
 * CommandTraceName). They compare each row's code, trace name, payload sizes, answer kind, wait,
 * posted request and reply length against the protocol, and against the fixed request and reply
 * layouts' kSize constants. Several tests restate the same facts from different angles, such as a
 * set of codes, a per-row rule and the full expected table, so a table edit that breaks one rule
 * is caught by name.
 */
#include "protocol/command_table.h"

#include <gtest/gtest.h>

#include <iterator>
#include <set>
#include <string>

#include "protocol/identity.h"
#include "protocol/media.h"
#include "protocol/replies.h"
#include "protocol/requests.h"
#include "protocol/status_record.h"

namespace protocol {
namespace {

TEST(ProtocolCommandTable, ListsTheThirtySixCodesAndNothingElse) {
  std::set<uint16_t> codes;
  // Collecting the codes into a set drops duplicates, so a repeated code leaves fewer than 36
  // entries even when the table has 36 rows (see the size check in
  // EveryRowAsTheProtocolDefinesIt).
  for (const CommandInfo& row : kCommandTable) codes.insert(row.code);
  EXPECT_EQ(codes.size(), 36u);
  // The probes are both extremes and codes just beside listed ones: 0x000C follows 0x000B, 0x400E
  // follows 0x400D, 0xC007 falls in the gap between 0xC006 and 0xC008, and 0xC0FE sits just below
  // 0xC0FF.
  for (uint16_t code : {0x0000, 0xFFFF, 0x000C, 0x400E, 0x8003, 0xC007, 0xC0FE}) {
    EXPECT_EQ(FindCommand(code), nullptr) << std::hex << code;
    EXPECT_FALSE(IsServedCommand(code)) << std::hex << code;
  }
}

TEST(ProtocolCommandTable, NamedButUnservedCodesAreUnknownToThePrinter) {
  // A row with answer Unknown is still found and keeps its trace name, but IsServedCommand must
  // reject it, so lookup and serving are separate questions.
  for (uint16_t code : {CMD_WAKEUP_STANDBY, CMD_USB_FIRMWARE_DOWNLOAD}) {
    const CommandInfo* row = FindCommand(code);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->answer, CommandAnswer::Unknown);
    EXPECT_FALSE(IsServedCommand(code));
    EXPECT_NE(row->traceName, nullptr);
  }
  EXPECT_STREQ(CommandTraceName(CMD_WAKEUP_STANDBY), "Wake-up Stand-by Command");
  EXPECT_STREQ(CommandTraceName(CMD_GET_DIAGNOSIS_RESULT),
               "Batch Self-diagnosis Result acquisition Command");
  // A listed command may have no trace name; CommandTraceName then returns nullptr rather than an
  // empty string.
  EXPECT_EQ(CommandTraceName(CMD_GET_COUNTERS), nullptr);
}

TEST(ProtocolCommandTable, OnlyMirrorAndConstantQueriesAreAnsweredAtOnce) {
  std::set<uint16_t> atOnce;
  for (const CommandInfo& row : kCommandTable) {
    if (row.answer == CommandAnswer::AtOnce) atOnce.insert(row.code);
    // Gating follows the answer kind exactly: Forwarded and AtOnceThenPosted rows are gated, and
    // AtOnce and Unknown rows never are.
    EXPECT_EQ(row.gated, row.answer == CommandAnswer::Forwarded ||
                             row.answer == CommandAnswer::AtOnceThenPosted)
        << std::hex << row.code;
  }
  EXPECT_EQ(atOnce, (std::set<uint16_t>{CMD_GET_STATUS, CMD_GET_MEDIA_INFO, CMD_GET_MODEL_NAME,
                                        CMD_GET_SERIAL_NO, CMD_GET_MEDIA_INFO_EX}));
}

TEST(ProtocolCommandTable, JobCommandsWaitThreeSecondsAndTheRestTen) {
  for (const CommandInfo& row : kCommandTable) {
    // Only Forwarded rows are held to the 3000/10000 rule. The AtOnceThenPosted rows also carry
    // 10000, but only the full-row test checks that.
    if (row.answer != CommandAnswer::Forwarded) continue;
    const bool shortWait = row.code == CMD_GET_ERROR_LOG || row.code == CMD_PRINT ||
                           row.code == CMD_SETUP_PRINT_JOB || row.code == CMD_GET_JOB_STATUS;
    EXPECT_EQ(row.waitMs, shortWait ? 3000 : 10000) << std::hex << row.code;
  }
}

// Only three commands may send a different payload length from the one the printer reads.
// EncodeRequestPacket pads or cuts to hostSends. For example, for setup-print-job it writes 31
// bytes and pads 29 zeros to reach 60. A get-job-status packet carries no payload, so the job id
// reads as 0. A head-EEPROM read sends 1 byte, so the address reads as 0.
TEST(ProtocolCommandTable, HostAndPrinterPayloadsDifferOnlyWhereSettled) {
  for (const CommandInfo& row : kCommandTable) {
    if (row.code == CMD_SETUP_PRINT_JOB) {
      EXPECT_EQ(row.printerReads, 31);
      EXPECT_EQ(row.hostSends, 60);
    } else if (row.code == CMD_GET_JOB_STATUS) {
      EXPECT_EQ(row.printerReads, 1);
      EXPECT_EQ(row.hostSends, 0);
    } else if (row.code == CMD_READ_HEAD_EEPROM) {
      EXPECT_EQ(row.printerReads, 2);
      EXPECT_EQ(row.hostSends, 1);
    } else {
      EXPECT_EQ(row.printerReads, row.hostSends) << std::hex << row.code;
    }
  }
}

TEST(ProtocolCommandTable, DataPhasesAndVariableRows) {
  EXPECT_EQ(FindCommand(CMD_PRINT)->dataPhase, DataPhase::PrintData);
  EXPECT_EQ(FindCommand(CMD_UPDATE)->dataPhase, DataPhase::UpdateData);
  EXPECT_EQ(FindCommand(CMD_READ_TONE_CURVE)->dataPhase, DataPhase::ToneCurvePieces);
  int withPhase = 0;
  // Each comparison adds a bool, counting 0 or 1, so exactly three rows may have a data phase.
  for (const CommandInfo& row : kCommandTable) withPhase += row.dataPhase != DataPhase::None;
  EXPECT_EQ(withPhase, 3);

  EXPECT_TRUE(FindCommand(CMD_UNIVERSAL)->variablePayload);
  EXPECT_TRUE(FindCommand(CMD_UNIVERSAL)->variableReply);
  EXPECT_TRUE(FindCommand(CMD_SET_EEPROM_MAINTENANCE)->variablePayload);
  EXPECT_TRUE(FindCommand(CMD_SET_EEPROM_MAINTENANCE)->needsMaintPermission);
  EXPECT_EQ(FindCommand(CMD_RESET)->answer, CommandAnswer::AtOnceThenPosted);
  EXPECT_EQ(FindCommand(CMD_MAINTENANCE_PERMISSION)->answer, CommandAnswer::AtOnceThenPosted);
}

TEST(ProtocolCommandTable, RequestCodesAreUniqueAndMarkedAsRequests) {
  std::set<uint16_t> requests;
  for (const CommandInfo& row : kCommandTable) {
    // An appRequest of 0 means the row posts nothing to the application, as the AtOnce and Unknown
    // rows show. Only nonzero values must be distinct.
    if (row.appRequest == 0) continue;
    // insert().second is false when the value was already present, which flags the duplicate
    // request code.
    EXPECT_TRUE(requests.insert(row.appRequest).second) << std::hex << row.appRequest;
  }
  EXPECT_EQ(FindCommand(CMD_PRINT)->appRequest, 0x8001);
  EXPECT_EQ(FindCommand(CMD_UNIVERSAL)->appRequest, 0x80FF);
}

// The codec's layouts and the table must agree on every size.
template <typename Layout>
void ExpectRequestSize() {
  const CommandInfo* row = FindCommand(Layout::kCode);
  // An ASSERT failure here ends only this helper, so the test goes on to check the other layouts.
  ASSERT_NE(row, nullptr);
  // The layout's kSize is compared with printerReads, not hostSends. SetupPrintJobRequest passes
  // with 31 even though the host sends 60.
  EXPECT_EQ(row->printerReads, Layout::kSize) << std::hex << Layout::kCode;
}
template <typename Layout>
void ExpectReplySize() {
  const CommandInfo* row = FindCommand(Layout::kCode);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->replyLength, Layout::kSize) << std::hex << Layout::kCode;
}

TEST(ProtocolCommandTable, AgreesWithEveryFixedLayout) {
  ExpectRequestSize<PrintRequest>();
  ExpectRequestSize<CancelPrintJobRequest>();
  ExpectRequestSize<ResetRequest>();
  ExpectRequestSize<ReadToneCurveRequest>();
  ExpectRequestSize<OperationButtonRequest>();
  ExpectRequestSize<GetParameterRequest>();
  ExpectRequestSize<SetParameterRequest>();
  ExpectRequestSize<SetLaminateStringRequest>();
  ExpectRequestSize<SetCutListRequest>();
  ExpectRequestSize<SetupPrintJobRequest>();
  ExpectRequestSize<GetJobStatusRequest>();
  ExpectRequestSize<JobImageControlRequest>();
  ExpectRequestSize<MaintenancePermissionRequest>();
  ExpectRequestSize<SelfDiagnosisRequest>();
  ExpectRequestSize<GetFirmwareInfoRequest>();
  ExpectRequestSize<UpdateRequest>();
  ExpectRequestSize<GetEepromMaintenanceRequest>();
  ExpectRequestSize<SetSerialNoRequest>();
  ExpectRequestSize<ReadHeadEepromRequest>();
  ExpectRequestSize<GetPrinterIdStatusRequest>();

  ExpectReplySize<PrintReply>();
  ExpectReplySize<ReadToneCurveReply>();
  ExpectReplySize<ErrorLogReply>();
  ExpectReplySize<GetParameterReply>();
  ExpectReplySize<SerialNoReply>();
  ExpectReplySize<PrinterIdStatusReply>();
  ExpectReplySize<CountersReply>();
  ExpectReplySize<ExitTrayStatusReply>();
  ExpectReplySize<BufferStatusReply>();
  ExpectReplySize<SetupPrintJobReply>();
  ExpectReplySize<JobStatusReply>();
  ExpectReplySize<SelfDiagnosisReply>();
  ExpectReplySize<DiagnosisResultReply>();
  ExpectReplySize<FirmwareInfoRecord>();
  ExpectReplySize<ReadHeadEepromReply>();
  ExpectReplySize<MediaInfoReply>();
  ExpectReplySize<MediaInfoExReply>();
  ExpectReplySize<ModelNameReply>();
  // The status reply has no layout struct with a kCode, so its length is checked against the
  // STATUS_REPLY_SIZE constant.
  EXPECT_EQ(FindCommand(CMD_GET_STATUS)->replyLength, STATUS_REPLY_SIZE);
}

// Every command as the protocol defines it: code, the trace log's name, the
// payload bytes the printer reads, how it answers and how long it waits, the
// request posted to the application and the reply data bytes (the largest
// for a variable reply).
TEST(ProtocolCommandTable, EveryRowAsTheProtocolDefinesIt) {
  using A = CommandAnswer;
  // One row spelled out independently of the table. A nullptr name means the row must have no
  // trace name.
  struct Expected {
    uint16_t code;
    const char* name;
    uint16_t reads;
    A answer;
    uint16_t waitMs;
    uint16_t request;
    uint16_t reply;
  };
  const Expected rows[] = {
      {0x0001, "Get Status Command", 0, A::AtOnce, 0, 0, 100},
      {0x0002, "Get Media Information Command", 0, A::AtOnce, 0, 0, 13},
      {0x0003, "Get Model Name Command", 0, A::AtOnce, 0, 0, 55},
      {0x0004, "Get Error Log Command", 0, A::Forwarded, 3000, 0x8011, 61},
      {0x0005, "Get Parameter Command", 1, A::Forwarded, 10000, 0x8016, 4},
      {0x0006, "Get Serial No. Command", 0, A::AtOnce, 0, 0, 8},
      {0x0007, "Get Printer ID Status Command", 1, A::Forwarded, 10000, 0x801F, 9},
      {0x0008, nullptr, 0, A::Forwarded, 10000, 0x8020, 24},
      {0x0009, nullptr, 0, A::Forwarded, 10000, 0x8021, 4},
      {0x000A, nullptr, 0, A::AtOnce, 0, 0, 58},
      {0x000B, nullptr, 0, A::Forwarded, 10000, 0x8022, 72},
      {0x4001, "Print Command", 18, A::Forwarded, 3000, 0x8001, 1},
      {0x4002, "Cancel Print Job Command", 2, A::Forwarded, 10000, 0x8004, 0},
      {0x4003, "Flash LED Command", 0, A::Forwarded, 10000, 0x8005, 0},
      {0x4004, "Reset Command", 2, A::AtOnceThenPosted, 10000, 0x8006, 0},
      {0x4005, "Read Tone Curve Command", 2, A::Forwarded, 10000, 0x8007, 2},
      {0x4006, "Operation Button Command", 1, A::Forwarded, 10000, 0x8008, 0},
      {0x4007, "Set Parameter Command", 5, A::Forwarded, 10000, 0x8017, 0},
      {0x4008, "Set Laminate String Command", 28, A::Forwarded, 10000, 0x8018, 0},
      {0x4009, "Set Cut List Command", 8, A::Forwarded, 10000, 0x8019, 0},
      {0x400A, "Wake-up Stand-by Command", 0, A::Unknown, 0, 0, 0},
      {0x400B, nullptr, 31, A::Forwarded, 3000, 0x801D, 4},
      {0x400C, nullptr, 1, A::Forwarded, 3000, 0x801E, 60},
      {0x400D, nullptr, 1, A::Forwarded, 10000, 0x800F, 0},
      {0x8001, "USB firmware download command", 0, A::Unknown, 0, 0, 0},
      {0x8002, "Maintenance Permission Command", 2, A::AtOnceThenPosted, 10000, 0x8013, 0},
      {0xC001, "Self-diagnosis execution Command", 3, A::Forwarded, 10000, 0x8009, 4},
      {0xC002, "Batch Self-diagnosis Result acquisition Command", 0, A::Forwarded, 10000, 0x800A, 131},
      {0xC003, "Get Firmware Information Command", 1, A::Forwarded, 10000, 0x800B, 38},
      {0xC004, "Update Command", 10, A::Forwarded, 10000, 0x800C, 0},
      {0xC005, "Get EEPROM Maintenance Command", 2, A::Forwarded, 10000, 0x800D, 0},
      {0xC006, "Set EEPROM Maintenance Command", 250, A::Forwarded, 10000, 0x800E, 0},
      {0xC008, "Reset Error Log Command", 0, A::Forwarded, 10000, 0x8012, 0},
      {0xC009, "Set Serial No. Command", 8, A::Forwarded, 10000, 0x8015, 0},
      {0xC00A, nullptr, 2, A::Forwarded, 10000, 0x801C, 1},
      {0xC0FF, "Universal Command", 250, A::Forwarded, 10000, 0x80FF, 250},
  };
  // Equal counts, together with a successful lookup for each expected code and the
  // 36-distinct-codes test, make the table and this list match one to one.
  ASSERT_EQ(std::size(rows), kCommandTable.size());
  for (const Expected& e : rows) {
    // Every failure in this iteration is tagged with the row's code in hex, so a mismatch names
    // its command.
    SCOPED_TRACE(::testing::Message() << std::hex << e.code);
    const CommandInfo* row = FindCommand(e.code);
    ASSERT_NE(row, nullptr);
    // EXPECT_STREQ would compare contents. A null expectation is checked with EXPECT_EQ so the row
    // must hold a null pointer.
    if (e.name == nullptr) {
      EXPECT_EQ(row->traceName, nullptr);
    } else {
      EXPECT_STREQ(row->traceName, e.name);
    }
    EXPECT_EQ(row->printerReads, e.reads);
    EXPECT_EQ(row->answer, e.answer);
    EXPECT_EQ(row->waitMs, e.waitMs);
    EXPECT_EQ(row->appRequest, e.request);
    // For a variable reply the expected value is the largest length. For example, the universal
    // command is checked at 250.
    EXPECT_EQ(row->replyLength, e.reply);
  }
}

}  // namespace
}  // namespace protocol
