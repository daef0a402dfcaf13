// The paper sequences behind the printer states' paper actions: the
// half-back and reload of a threaded paper, the roll-back onto the roll,
// the pre-cut, and the two ways of dealing with the end of the roll. Each
// is a step machine with the caller's abort mask; 0 success, negative
// failure. Their tails leave the clutches off and the steppers, the eject
// motor and the ribbon stopped where the sequence says so; the actions
// (paper_actions.h) switch the mechanism off and send it home.
#pragma once

#include <cstdint>

// Kinds of the half-back and reload: 1 load, 2 reload, 3 half-back (and, for
// the reload, the paper first fed to the top sensor).
constexpr uint32_t PAPER_KIND_LOAD = 1;
constexpr uint32_t PAPER_KIND_RELOAD = 2;
constexpr uint32_t PAPER_KIND_HALFBACK = 3;

// Pulls the paper of the current path back to its start position: past the
// unit's top sensor, then (but in mode 2) forward to the ribbon's start
// offset. No paper at the top sensor is not a failure: "Load Paper" raised,
// "RollBack Flag" 1, the jams cleared, 0.
int32_t PaperHalfbackSequence(uint32_t ulKind, uint32_t ulMode, uint32_t ulMask);

// The paper moved to the path of the only unit with a ribbon: the unit
// index to change to, or false when the path is right ("Ribbon Status" 2
// with unit R current changes to L, 3 with unit L current to R).
bool ReloadPathChange(int32_t lRibbonStatus, uint32_t ulCurrentUnit, uint32_t* pulUnitIndex);
int32_t PrepareReloadPath(uint32_t ulMask);

// Re-threads the paper to the current unit's top sensor, measures the
// roll and tunes the CIS; the paper is then loaded.
int32_t PaperReloadSequence(uint32_t ulKind, uint32_t ulMask);

// Winds the paper back onto the roll. ulConfirm 1 asks "RollBack OK ?"
// first; *pulDone 1 once the roll-back started, 0 when the operator said
// no (a success).
int32_t PaperRollbackSequence(uint32_t ulConfirm, uint32_t* pulDone, uint32_t ulMask);
// The roll-back after the end of the roll (mark-sensor ribbon control).
int32_t PaperEndRollbackSequence(uint32_t ulMask);
// The rest of the paper sent out through the print path after the end of
// the roll (colour-sensor ribbon control).
int32_t NoPaperSend(uint32_t ulMask);

// Cuts a length of paper off ("Precut Mode" 0: 3612 lines, 1: 198).
int32_t PaperPrecutSequence(uint32_t ulMask);
