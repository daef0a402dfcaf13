// The set-up after a ribbon exchange: the ribbons of the units flagged in
// g_ulRibbonCheckPending initialised and stored in the media
// configuration, then the paper loaded on the unit the path selector
// chooses, through the load dispatcher. Mode 1 the printer states (the
// handler of EV_CHECK_RIBBON_SIZE), 2 the auto-diagnosis; the dispatcher
// also takes 3, the service menu's load. Every sequence started here gets
// the mask 0x10003. Results: 0 success, else the first failing step's
// result or -1.
//
// The moves and loading stages the set-up calls are passed in, so that a
// test can record them; RibbonSetupSequence, PaperLoadDispatch and
// CheckRollAtLoadPosition pass g_RibbonSetupOps, the real ones unless a
// test of the states that run them swapped the table. The per-unit ribbon
// steps it shares with the ribbon initialisation are called through that
// one's table, g_RibbonSequenceCalls (ribbon_sequence_calls.h).
#pragma once

#include <cstdint>

struct RibbonSetupOps {
  // The moves before the load.
  int32_t (*pfnInitPaperRollRotation)(uint32_t ulMask);
  int32_t (*pfnTurnPaperRoll)(uint32_t ulTarget, uint32_t ulMask);
  int32_t (*pfnMovePathSelect)(uint32_t ulPosition, uint32_t ulMask);
  int32_t (*pfnMoveLoadPinch)(uint32_t ulPosition, uint32_t ulMask);
  // The loading stages.
  int32_t (*pfnPaperLoading)(uint32_t ulMode, uint32_t ulMask);
  int32_t (*pfnPaperLoadSequence)(uint32_t ulMode, uint32_t ulMask);
  int32_t (*pfnPaperLoadFinish)(uint32_t ulMode, uint32_t ulMask);
  int32_t (*pfnPaperLoadFinishNoCut)(uint32_t ulMode, uint32_t ulMask);
  // The state of "PaperEmpty" (1 paper seen).
  uint32_t (*pfnPaperEmptyState)();
  int32_t (*pfnMechaAllOff)();
  int32_t (*pfnRestoreMechaHome)();
};
extern RibbonSetupOps g_RibbonSetupOps;
// The table as built: every entry the real operation.
extern const RibbonSetupOps g_kRibbonSetupOps;

constexpr uint32_t RIBBON_SETUP_MASK = 0x10003;
constexpr uint16_t SVC_FACTORY = 5;

int32_t RibbonSetupSequenceWith(uint32_t ulMode, const RibbonSetupOps& ops);
int32_t PaperLoadDispatch(uint32_t ulMode, uint32_t ulMask);
int32_t PaperLoadDispatchWith(uint32_t ulMode, uint32_t ulMask, const RibbonSetupOps& ops);
// The carousel turned to the load position (2) with the load clutch on;
// no paper at "PaperEmpty" there: back to neutral and -1.
int32_t CheckRollAtLoadPosition(uint32_t ulMask);
int32_t CheckRollAtLoadPositionWith(uint32_t ulMask, const RibbonSetupOps& ops);
