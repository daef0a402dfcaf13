// The host library opened on one printer of the bus with this process's
// virtual clock held, so no library time-out runs out while the printer
// process, in real time, is merely slow.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <memory>

#include "bom7300upgrade.h"
#include "host_result_codes.h"
#include "tests/e2e/clock_hold.h"

namespace e2e {

// Holds the clock in `*pHold`, opens the library and selects the printer of
// `serial`. Call it with ASSERT_NO_FATAL_FAILURE.
inline void OpenHeldLibrarySession(const char *serial, std::unique_ptr<ClockHold> *pHold) {
  *pHold = std::make_unique<ClockHold>();
  ASSERT_TRUE((*pHold)->Holding());
  uint16_t err = 0xFFFF;
  ASSERT_EQ(kt_open(&err), 1) << err;
  ASSERT_NE(kt_selectPrinterSN(serial, &err), nullptr);
  ASSERT_EQ(err, RESULT_OK);
}

}  // namespace e2e
