// The paper actions that the printer states run, as one table: each action
// reports PRINTER_STATE_PAPER_LOADING, runs its sequence with its mask,
// switches the mechanism off, sends it home after a failure and clears its
// events (some only on success, so that the state runs them again). The
// operations an action calls are passed in, so that a test can record
// them; the actions of event_actions.h pass g_PaperActionOps, the real
// ones unless a test of the states that run them swapped the table.
#pragma once

#include <cstdint>

struct PaperActionOps {
  int32_t (*pfnHalfback)(uint32_t ulKind, uint32_t ulMode, uint32_t ulMask);
  int32_t (*pfnPrepareReloadPath)(uint32_t ulMask);
  int32_t (*pfnReload)(uint32_t ulKind, uint32_t ulMask);
  int32_t (*pfnRollback)(uint32_t ulConfirm, uint32_t* pulDone, uint32_t ulMask);
  int32_t (*pfnPrecut)(uint32_t ulMask);
  int32_t (*pfnNoPaperSend)(uint32_t ulMask);
  int32_t (*pfnEndRollback)(uint32_t ulMask);
  int32_t (*pfnMechaAllOff)();
  int32_t (*pfnRestoreMechaHome)();
};
extern PaperActionOps g_PaperActionOps;
// The table as built: every entry the real operation.
extern const PaperActionOps g_kPaperActionOps;

enum PaperAction : uint32_t {
  PAPER_ACTION_LOAD = 0,
  PAPER_ACTION_RELOAD = 1,
  PAPER_ACTION_ROLLBACK = 2,
  PAPER_ACTION_PRECUT = 3,
  PAPER_ACTION_END = 4,
  PAPER_ACTION_COUNT = 5,
};

constexpr uint32_t PAPER_ACTION_MASK = 3;         // SEQ_CHECK_HOST | SEQ_CHECK_COVERS
constexpr uint32_t PAPER_ACTION_MASK_WIDE = 0x10003;

// ulArgA and ulArgB: the load's kind and mode, the reload's kind.
int32_t RunPaperAction(PaperAction eAction, uint32_t ulArgA, uint32_t ulArgB, const PaperActionOps& ops);

// The load is skipped on an EM3 engine whose main pinch was stored half-way
// (position 2 or 4).
bool PaperLoadSkipped();
