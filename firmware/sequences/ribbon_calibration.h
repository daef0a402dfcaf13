// Calibration of the current unit's colour and barcode sensors on its
// ribbon, for the donor checks. A colour reading is three 16-bit raw
// channel values in the order R, G, B, as the colour-sensor set classifies
// a panel (uint16_t[RGB_WORDS]).
#pragma once

#include <cstdint>

constexpr uint32_t RGB_WORDS = 3;
enum RgbWord : uint32_t { RGB_R = 0, RGB_G = 1, RGB_B = 2 };

// The reading arithmetic: all three words 0; word-wise sum kept in 16 bits;
// copy; each word divided (unsigned) by ulDivisor. All 0.
int32_t ClearRgb(uint16_t* pusReading);
int32_t AddRgb(uint16_t* pusSum, const uint16_t* pusReading);
int32_t CopyRgb(uint16_t* pusTo, const uint16_t* pusFrom);
int32_t DivideRgb(uint16_t* pusReading, uint32_t ulDivisor);
// *pulChanged := 1 when a channel of the reading differs from the
// reference by more than lThreshold (as signed differences), else 0. 0.
int32_t IsColorChanged(const uint16_t* pusReference, const uint16_t* pusReading, int32_t lThreshold,
                       uint32_t* pulChanged);

// Winds the ribbon ulCounts supply counts forward (take-up only, tightened
// first); the motors stopped and the clutch released at the end, also
// after a failure. 0 or the failing step's result.
int32_t AdvanceRibbonCounts(uint32_t ulCounts, uint32_t ulMask);
// One classification of the panel under the colour sensor: its class (0 Y,
// 1 M, 2 C, 3 L) and reading. 0 or the failing step's result.
int32_t MeasurePanelRgb(uint32_t* pulClass, uint16_t* pusReading, uint32_t ulMask);
// One stable reading of the panel: readings 10 counts apart until four in
// a row lie within lThreshold of their predecessor; their average goes to
// pusReading. The fourth change fails with the unit's "Ribbon Empty": -1.
// *pulClass is not written.
int32_t Calib2th(uint32_t* pulClass, uint16_t* pusReading, int32_t lThreshold, uint32_t ulMask);

// The current unit's colour-sensor thresholds from the stable readings of
// its four panels. 0.
int32_t SetColorThresholds(const uint16_t* pusY, const uint16_t* pusM, const uint16_t* pusC, const uint16_t* pusL);
// Whether the readings give each threshold two levels more than lMargin
// apart: green Y and M, red C and the mean of Y and L, blue Y and L. A
// channel without them (its LED failed) leaves the colour searches nothing
// to find.
bool ColorThresholdsSeparate(const uint16_t* pusY, const uint16_t* pusM, const uint16_t* pusC, const uint16_t* pusL,
                             int32_t lMargin);
// The readings the auto-diagnosis keeps of the current unit: Y.B, Y.G, M.G,
// M.R, C.R, C.B, L.R, L.B. 0.
int32_t RecordColorCalibration(const uint16_t* pusY, const uint16_t* pusM, const uint16_t* pusC,
                               const uint16_t* pusL);
// The current unit's barcode levels (raw A/D, / 4 into the result record)
// and its pending bit for the level evaluation. 0.
int32_t RecordBarcodeLevels(uint32_t ulLowest, uint32_t ulHighest);
// After a pass over the barcode: records the levels and sets the current
// unit's barcode slice to the 8-bit middle of the two raw levels (a value
// the setting refuses leaves the old slice). The setting's result.
int32_t ApplyBarcodeSlice(uint32_t ulLowest, uint32_t ulHighest);
