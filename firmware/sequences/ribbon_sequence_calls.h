// The ribbon initialisation and checks reach the operations they run on a
// unit through this one table, so that unit tests can record and script
// them. Every entry names the real operation; only tests write the table.
#pragma once

#include <cstdint>

struct RibbonSequenceCalls {
  // The donor checks of the colour-sensor initialisation.
  int32_t (*pfnCheckDonor1st)(uint32_t ulMask);
  int32_t (*pfnCheckDonor2nd)(uint32_t ulMask);
  // The unit steps of the initial ribbon handling.
  int32_t (*pfnInitRibbonUnit)(uint32_t ulUnit, uint32_t* pulSize, uint32_t* pulKind, uint32_t ulKeepPrinted,
                               uint32_t ulMask);
  int32_t (*pfnCheckKeptRibbonUnit)(uint32_t ulUnit, uint32_t ulMask);
  int32_t (*pfnInitialRibbonWinding)(uint32_t ulMode);
  int32_t (*pfnDetectRibbonDriveMode)(uint32_t ulUnit, uint32_t ulMask);
  int32_t (*pfnCheckRibbonLoaded)(uint32_t ulTolerateTimeout, uint32_t ulMask);
  // The unit checks of the idle and pre-print ribbon checks.
  int32_t (*pfnQuickRibbonCheck)(uint32_t ulMask);
  int32_t (*pfnCheckRibbonBeforePrint)(uint32_t ulMask);
  // The calibration's ribbon advance and colour reading.
  int32_t (*pfnAdvanceRibbonCounts)(uint32_t ulCounts, uint32_t ulMask);
  int32_t (*pfnMeasurePanelRgb)(uint32_t* pulClass, uint16_t* pusReading, uint32_t ulMask);
  // The auto-diagnosis's mark levels during the winding.
  int32_t (*pfnMeasureMarkLowLevels)(uint32_t* pulLevels, uint32_t ulPair, uint32_t ulMask);
};

extern RibbonSequenceCalls g_RibbonSequenceCalls;
// The table as built: every entry the real operation.
extern const RibbonSequenceCalls g_kRibbonSequenceCalls;
