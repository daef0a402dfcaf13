// The data of a reply that the application answered with a non-zero
// result. Six commands carry the application's answer whatever its result
// (a refused self-diagnosis still echoes its sub-command, device and
// action); every other command's error reply carries zeros, and so does a
// reply the application never gave (refused by the printer state, timed
// out): never the bytes of an earlier answer. The requests are written
// byte by byte as another host would build them from the command layouts;
// the application's side is played in place of its handlers, so each
// answer's bytes are known.
#include <gtest/gtest.h>

#include <cstdint>

#include "firmware/hostif/host_command_interface.h"
#include "firmware/hostif/usb_command_test_support.h"
#include "protocol/codes.h"

namespace {

using hostiftest::Bytes;
using hostiftest::Exchange;
using hostiftest::g_app;
using hostiftest::Reply;
using namespace protocol;

template <class Block>
Block& BlockOf(void (*pfnAccessor)(Block**)) {
  Block* pBlock = nullptr;
  pfnAccessor(&pBlock);
  return *pBlock;
}

// A handler's answer played once its request has set the event: the block
// filled as the handler leaves it, the reply queued.
bool TakeEvent(uint32_t ulEvent) {
  if (usb_comm_test_event(ulEvent) == 0) return false;
  usb_comm_clear_event(ulEvent);
  return true;
}

void RefuseDiagnosis() {
  if (!TakeEvent(CMDEV_SELF_DIAGNOSIS)) return;
  SelfDiagnosisBlock& b = BlockOf(usb_comm_get_self_diagnosis_block);
  b.ucValue = 0;
  b.ucResult = REPLY_ERR_BAD_PARAMETER;
  usb_comm::regist_txreq_code(APPMSG_SELF_DIAGNOSIS);
}

void RefuseParameter() {
  if (!TakeEvent(CMDEV_GET_PARAMETER)) return;
  GetParameterBlock& b = BlockOf(usb_comm_get_get_parameter_block);
  b.ulValue = 0x01020304;
  b.ucResult = REPLY_ERR_BAD_PARAMETER;
  usb_comm::regist_txreq_code(APPMSG_GET_PARAMETER);
}

void RefuseExitTray() {
  if (!TakeEvent(CMDEV_GET_EXIT_TRAY_STATUS)) return;
  ExitTrayStatusBlock& b = BlockOf(usb_comm_get_exit_tray_status_block);
  b.ucTrayState = 2;
  b.ucStep = 0;
  b.ucResult = REPLY_ERR_UNIT_ERROR;
  usb_comm::regist_txreq_code(APPMSG_GET_EXIT_TRAY_STATUS);
}

void RefusePrint() {
  if (!TakeEvent(CMDEV_PRINT)) return;
  PrintBlock& b = BlockOf(usb_comm_get_print_block);
  b.ucSlotIndex = 5;
  b.ucResult = REPLY_ERR_NO_RESOURCE;
  usb_comm::regist_txreq_code(APPMSG_PRINT);
}

// The parser queues this reply itself; it is built on the next pass.
void RefuseHeadEeprom() {
  if (usb_comm_txreq_waiting(APPMSG_READ_HEAD_EEPROM) == 0) return;
  HeadEepromBlock& b = BlockOf(usb_comm_get_head_eeprom_block);
  b.ucValue = 0xA5;
  b.ucResult = REPLY_ERR_UNIT_ERROR;
}

void RefuseUniversal() {
  if (!TakeEvent(CMDEV_UNIVERSAL)) return;
  UniversalBlock& b = BlockOf(usb_comm_get_universal_block);
  b.ucReplyLength = 2;
  b.aucReply[0] = 0xF0;
  b.aucReply[1] = 1;
  b.ucResult = REPLY_ERR_BAD_PARAMETER;
  usb_comm::regist_txreq_code(APPMSG_UNIVERSAL);
}

void RefuseJobStatus() {
  if (!TakeEvent(CMDEV_GET_JOB_STATUS)) return;
  JobStatusBlock& b = BlockOf(usb_comm_get_job_status_block);
  b.ucJobId = 7;
  b.ucResult = REPLY_ERR_BAD_PARAMETER;
  usb_comm::regist_txreq_code(APPMSG_GET_JOB_STATUS);
}

// Queued by its parser too.
void RefuseCounters() {
  if (usb_comm_txreq_waiting(APPMSG_GET_COUNTERS) == 0) return;
  BlockOf(usb_comm_get_counters_block).ucResult = REPLY_ERR_UNIT_ERROR;
}

// Answers every request as accepted, the self-diagnosis with the measured
// value 0x42 (an answer whose bytes a later reply must not carry).
void AcceptDiagnosis() {
  if (!TakeEvent(CMDEV_SELF_DIAGNOSIS)) return;
  SelfDiagnosisBlock& b = BlockOf(usb_comm_get_self_diagnosis_block);
  b.ucValue = 0x42;
  b.ucResult = 0;
  usb_comm::regist_txreq_code(APPMSG_SELF_DIAGNOSIS);
}

class RefusedReplyData : public hostiftest::UsbCommandTest {
 protected:
  sim::UsbHostPort& BootReady() {
    sim::UsbHostPort& host = BootApp();
    PublishState(PRINTER_STATE_READY);
    return host;
  }
};

TEST_F(RefusedReplyData, TheSixCommandsCarryTheAnswerOthersZeros) {
  struct Case {
    const char* what;
    void (*play)();
    Bytes request;  // command number, group, u16 payload length, payload
    uint8_t errorCode;
    Bytes data;
  };
  const Case cases[] = {
      // Sub-command 2, device 1, action 1: result 1, then the echo and the
      // measured value 0.
      {"self-diagnosis", RefuseDiagnosis, {0x01, 0xC0, 0x03, 0x00, 0x02, 0x01, 0x01}, 1, {0x02, 0x01, 0x01, 0x00}},
      // The 32-bit value, zeros when the result is not 0.
      {"get parameter", RefuseParameter, {0x05, 0x00, 0x01, 0x00, 0x41}, 1, {0x00, 0x00, 0x00, 0x00}},
      // The tray state, then three zero bytes.
      {"exit-tray status", RefuseExitTray, {0x09, 0x00, 0x00, 0x00}, 0x11, {0x02, 0x00, 0x00, 0x00}},
      // The slot index; 18 payload bytes: job, argument, 0, width 1200,
      // height 1200, media 2464 x 3024, offsets 0, options, image type 0.
      {"print",
       RefusePrint,
       {0x01, 0x40, 0x12, 0x00, 0x01, 0x00, 0x00, 0xB0, 0x04, 0xB0, 0x04, 0xA0, 0x09, 0xD0, 0x0B, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00},
       0x21,
       {0x05}},
      // Unit 1, address 0x10: the byte read.
      {"read head EEPROM", RefuseHeadEeprom, {0x0A, 0xC0, 0x02, 0x00, 0x01, 0x10}, 0x11, {0xA5}},
      // Count 2, sub-code 0xF0 and one byte: an answer of no bytes (m = 0).
      {"universal", RefuseUniversal, {0xFF, 0xC0, 0x03, 0x00, 0x02, 0xF0, 0x05}, 1, {0x00}},
      // Outside the six: the error reply's data is zeros.
      {"job status", RefuseJobStatus, {0x0C, 0x40, 0x01, 0x00, 0x00}, 1, Bytes(60, 0)},
      {"counters", RefuseCounters, {0x08, 0x00, 0x00, 0x00}, 0x11, Bytes(24, 0)},
  };
  sim::UsbHostPort& host = BootReady();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_app.beforeEvents = c.play;
    const Reply r = Exchange(host, c.request);
    ASSERT_TRUE(r.bFramed);
    EXPECT_EQ(r.raw[0], REPLY_ERROR);
    EXPECT_EQ(r.raw[1], c.errorCode);
    EXPECT_EQ(r.data, c.data);
  }
}

// A self-diagnosis answered with a measured value, then the same request
// refused by the printer state and timed out: the later replies carry
// zeros, not the earlier answer.
TEST_F(RefusedReplyData, ARefusalWithoutAnAnswerCarriesNoEarlierAnswer) {
  const Bytes request = {0x01, 0xC0, 0x03, 0x00, 0x06, 0x05, 0x00};
  g_app.beforeEvents = AcceptDiagnosis;
  sim::UsbHostPort& host = BootReady();
  const Reply accepted = Exchange(host, request);
  ASSERT_EQ(accepted.header.replyKind, REPLY_OK);
  EXPECT_EQ(accepted.data, (Bytes{0x06, 0x05, 0x00, 0x42}));

  PublishState(PRINTER_STATE_PAPER_LOADING);
  const Reply refused = Exchange(host, request);
  EXPECT_EQ(refused.header.errorCode, PRINTER_STATE_PAPER_LOADING);
  EXPECT_EQ(refused.data, Bytes(4, 0));

  PublishState(PRINTER_STATE_READY);
  g_app.beforeEvents = [] { usb_comm_clear_event(CMDEV_SELF_DIAGNOSIS); };  // never answered
  const Reply timedOut = Exchange(host, request);
  EXPECT_EQ(timedOut.header.errorCode, REPLY_ERR_TIMEOUT);
  EXPECT_EQ(timedOut.data, Bytes(4, 0));
}

}  // namespace
