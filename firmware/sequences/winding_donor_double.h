// A donor-manager double for the winding tests (winding_donor_double_test.cpp,
// built without RTTI as the firmware classes are): each phase start records
// "phase N" (the first, a phase 17, also "back" and its target distance),
// sets the phase's motors and calls the supply hook; the mark search answers "not yet" markPolls
// times (the first poll calls the hook); the first two panel checks call
// the take-up hook with the case's counts; the identification answers the
// case's result.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CDonorMng;

struct WindingDonorScript {
  uint32_t ulMarkPolls;
  int32_t lIdentify;
  uint32_t aulTakeUp[2];
  void (*pfnPhaseStarted)();
  void (*pfnTakeUp)(uint32_t ulCounts);
  void (*pfnFirstMarkPoll)();
  std::vector<std::string>* pCalls;
};

// The double, reset to the script.
CDonorMng* WindingDonor(const WindingDonorScript& script);
