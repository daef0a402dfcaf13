// The sensors the auto-diagnosis measures and evaluates, as tables in the
// order of the level arrays: their A/D sensors, slice settings, pending
// bits, record bytes and log texts.
#pragma once

#include <cstdint>

#include "firmware/sequences/sequence_words.h"

class CAnalogSensor;
class CParameter;

namespace diaglevels {

struct PaperSensorRow {
  CAnalogSensor* pSensor;
  CParameter* pSlice;
  uint32_t ulBit;
  uint32_t ulRecordByte;
  bool bUnitR;            // measured by the high pass with unit R current
  bool bRibbonControlOnly;  // only while the ribbon control type is not 0
  bool bNgFails;          // an NG gap fails the evaluation (else only logged)
  const char* pszTempLog;
  const char* pszOkLog;
  const char* pszNgLog;
};
extern const PaperSensorRow kPaperSensors[DIAG_PAPER_SENSORS];

struct MarkSensorRow {
  CAnalogSensor* pSensor;
  CParameter* pSlice;
  const char* pszTempLog;
  const char* pszOkLog;
  const char* pszNgLog;
};
extern const MarkSensorRow kMarkSensors[DIAG_MARK_SENSORS];

inline uint32_t MarkBit(uint32_t ulIndex) { return static_cast<uint32_t>(DIAG_PENDING_MARK1_L) << ulIndex; }
inline uint32_t MarkRecordByte(uint32_t ulIndex) { return DIAG_LEVEL_MARK1_L + ulIndex * DIAG_LEVEL_BYTES; }

// The slice set in RAM only, read back: the value now held (the old one
// when the new value is refused).
int32_t SetTemporarySlice(CParameter* pSlice, int32_t lValue);

}  // namespace diaglevels
