// The six paper sensors as the firmware's A/D converter reads them: each
// channel's no-paper and paper levels, 29 or more apart in 8 bits (the
// auto-diagnosis's smallest passing gap), and "ExitPrint" past the blade.
#include <gtest/gtest.h>

#include "sim/mechanism/dc_mechanism_test_rig.h"
#include "sim/mechanism/paper_web.h"

namespace sim {
namespace {

constexpr uint32_t kSmallestGap = 29;
constexpr uint32_t kLedBits = (1u << MechanismInputs::kPhotoLedPins[0]) | (1u << MechanismInputs::kPhotoLedPins[1]);

class PaperSensorLevels : public DcMechanismTest {
 protected:
  // The 10-bit conversion of a channel, as the firmware starts and reads it.
  uint16_t Convert(uint32_t channel) {
    Write(FpgaMainBlock::kAdcMux, static_cast<uint16_t>(channel >> 4));
    Write(FpgaMainBlock::kAdcChannel, static_cast<uint16_t>(channel & 0xFu));
    Run(FpgaMainBlock::kAdcConversion);
    return Read(FpgaMainBlock::kAdcData);
  }
  void PhotoLeds(bool bOn) {
    gpio->Write(GpioController::kPairBase + GpioController::kDir, 4, ~kLedBits);
    gpio->Write(GpioController::kPairBase + (bOn ? GpioController::kSetData : GpioController::kClrData), 4, kLedBits);
  }
};

struct SensorCase {
  const char* pszName;
  PhotoSensor sensor;
  uint32_t channel;
  bool bLitByLeds;
};
const SensorCase kSensors[] = {
    {"ExitPrint", PhotoSensor::ExitPrint, 19, false}, {"Position", PhotoSensor::Position, 24, true},
    {"Top L", PhotoSensor::TopL, 22, true},           {"Top R", PhotoSensor::TopR, 23, true},
    {"PaperPath", PhotoSensor::PaperPath, 25, false}, {"PaperEmpty", PhotoSensor::PaperEmpty, 21, true},
};

TEST_F(PaperSensorLevels, EachChannelReadsPaperAndNoPaperAtLeast29Apart) {
  PhotoLeds(true);
  for (const SensorCase& c : kSensors) {
    SCOPED_TRACE(c.pszName);
    for (const SensorCase& other : kSensors) inputs->SetPaperSeen(other.sensor, false);
    const uint32_t dark = Convert(c.channel) >> 2;
    inputs->SetPaperSeen(c.sensor, true);
    const uint32_t paper = Convert(c.channel) >> 2;
    EXPECT_GE(paper, dark + kSmallestGap);
    // Only this channel sees the paper.
    for (const SensorCase& other : kSensors) {
      if (other.channel != c.channel) {
        EXPECT_EQ(Convert(other.channel) >> 2, dark) << other.pszName;
      }
    }
    // The LEDs light the sensors of the path's ends only.
    PhotoLeds(false);
    EXPECT_EQ(Convert(c.channel) >> 2, c.bLitByLeds ? dark : paper);
    PhotoLeds(true);
  }
}

TEST_F(PaperSensorLevels, ADirtySensorReadsPaperOnlyItsGapAboveNoPaper) {
  PhotoLeds(true);
  for (const SensorCase& c : kSensors) {
    SCOPED_TRACE(c.pszName);
    inputs->SetPaperSeen(c.sensor, false);
    const uint32_t dark = Convert(c.channel) >> 2;
    inputs->SetPaperSeen(c.sensor, true);
    inputs->SetDirty(c.sensor, 28);
    EXPECT_EQ(Convert(c.channel) >> 2, dark + 28);
    inputs->SetDirty(c.sensor, 0);
    EXPECT_GE(Convert(c.channel) >> 2, dark + kSmallestGap);
  }
}

TEST(PaperSensorPlaces, ExitPrintSeesTheWebBetweenTheBladeAndTheFrontAfterTheFirstCut) {
  struct Case {
    double front;
    bool bAttached;
    double tail;
    bool bSeen;
  };
  const Case kCases[] = {
      {PaperWeb::kBlade, true, PaperWeb::kRollExit, false},   // front at the blade
      {70820.0, true, PaperWeb::kRollExit, true},            // after a load's first cut
      {PaperWeb::kPosition, true, PaperWeb::kRollExit, false},
      {72000.0, false, 70500.0, false},                       // a loose sheet's tail already past it
      {72000.0, false, 69000.0, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.front);
    PaperWeb web(PaperWeb::kDefaultDiameterMm, EngineVariant::EM3);
    PaperWeb::Placement place = web.GetPlacement();
    place.front = c.front;
    place.bAttached = c.bAttached;
    place.tail = c.tail;
    web.Place(place);
    EXPECT_EQ(web.PaperAt(PhotoSensor::ExitPrint), c.bSeen);
    // All five of unit L's sensors see a web standing at 70820 on path L.
    if (c.front == 70820.0) {
      for (PhotoSensor s : {PhotoSensor::ExitPrint, PhotoSensor::Position, PhotoSensor::TopL, PhotoSensor::PaperPath,
                            PhotoSensor::PaperEmpty}) {
        EXPECT_TRUE(web.PaperAt(s));
      }
    }
  }
}

TEST(PaperSensorPlaces, WindingBackLeavesThePathEmptyAndThePaperOnTheRoll) {
  PaperWeb web(PaperWeb::kDefaultDiameterMm, EngineVariant::EM3);
  const double onRoll = web.PaperOnRollMm();
  const double inPath = (web.Front() - PaperWeb::kRollExit) / PaperWeb::kLinesPerMm;
  web.WindBack();
  EXPECT_FALSE(web.HasWeb());
  for (PhotoSensor s : {PhotoSensor::ExitPrint, PhotoSensor::Position, PhotoSensor::TopL, PhotoSensor::TopR,
                        PhotoSensor::PaperPath, PhotoSensor::PaperEmpty}) {
    EXPECT_FALSE(web.PaperAt(s));
  }
  EXPECT_NEAR(web.PaperOnRollMm(), onRoll + inPath, 1e-6);
  double edge = 0.0;
  EXPECT_TRUE(web.EdgeAngle(&edge));
  EXPECT_NEAR(edge, PaperWeb::kNewRollEdgeDeg, 1e-6);
}

}  // namespace
}  // namespace sim
