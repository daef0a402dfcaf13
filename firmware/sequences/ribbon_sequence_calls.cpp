/*
 * Builds the constant table of real ribbon operations and copies it into the writable table that
 * the checks call through. Tests overwrite entries there and copy the constant back after each
 * test.
 */
#include "firmware/sequences/ribbon_sequence_calls.h"

#include "firmware/sequences/donor_checks.h"
#include "firmware/sequences/mark_low_levels.h"
#include "firmware/sequences/ribbon_calibration.h"
#include "firmware/sequences/ribbon_print_checks.h"
#include "firmware/sequences/ribbon_unit_init.h"
#include "firmware/sequences/ribbon_winding.h"

// The initialiser is positional. Each function must sit in the slot of its struct field, and two
// entries with the same signature, such as QuickRibbonCheck and CheckRibbonBeforePrint, would
// still compile if swapped.
constexpr RibbonSequenceCalls g_kRibbonSequenceCalls = {
    CheckDonor1st,         CheckDonor2nd,          InitRibbonUnit,           CheckKeptRibbonUnit,
    InitialRibbonWinding,  DetectRibbonDriveMode,  CheckRibbonLoaded,        QuickRibbonCheck,
    CheckRibbonBeforePrint, AdvanceRibbonCounts,   MeasurePanelRgb,          MeasureMarkLowLevels,
};
RibbonSequenceCalls g_RibbonSequenceCalls = g_kRibbonSequenceCalls;
