// What the auto-diagnosis's tests share: the operator's key between two
// abort checks, and the step machine's frame (an unknown step fails, the
// error step ends the run).
#pragma once

#include <cstdint>

#include "firmware/mechanism/step_machine.h"

class CDigitalSensor;

namespace diagsteps {

enum OperatorKey : uint32_t { KEY_ANSWER_NONE = 0, KEY_ANSWER_CLEAR = 1, KEY_ANSWER_OTHER = 2 };
// One poll of the panel (1 ms): no key, Clear, or any other key.
OperatorKey PollOperatorKey();

// The result of an operator's cancel.
constexpr int32_t kCancelled = 1;

// Waits for a key, checking for an abort between polls: 0 any key but
// Clear, 1 Clear, -1 aborted.
int32_t WaitOperatorKey(uint32_t ulMask);

// A switch sensor's stable level, or kNoLevel when it cannot be read.
constexpr uint32_t kNoLevel = 0xFFu;
uint32_t ReadSwitch(CDigitalSensor* pSensor);

// Runs a test's steps from ulFirst: each returns the next step and sets the
// result on failure (StepAdvance then takes the error step, which ends the
// test).
template <typename Step>
int32_t RunTest(uint32_t ulFirst, uint32_t ulMask, Step step) {
  return RunSteps(ulFirst, SEQ_STEP_ERROR, ulMask, [&](SeqStepState& s) -> uint32_t {
    if (s.ulStep == SEQ_STEP_ERROR || s.ulStep == SEQ_STEP_END) return SEQ_STEP_END;
    return step(s);
  });
}

// The tests' "unknown step" answer.
inline uint32_t UnknownStep(SeqStepState& s) {
  s.lResult = -1;
  return SEQ_STEP_ERROR;
}

}  // namespace diagsteps
