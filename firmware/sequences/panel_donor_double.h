// A donor-manager double for the second donor check's run (panel_donor_double_test.cpp,
// built without RTTI as the firmware classes are): every phase start calls
// the test's hook; the panel search finds a panel at once until the second
// phase start (the check's run), then only once the test finds it; the
// searches polled since that start are counted.
#pragma once

#include <cstdint>

class CDonorMng;

// The double, reset: hook called at each phase start.
CDonorMng* PanelDonor(void (*pfnPhaseStarted)());
// The run's next search finds the panel.
void PanelDonorFindPanel();
// The searches polled since the run's phase start.
uint32_t PanelDonorRunPolls();
