// Who answers an A/D channel: a photo sensor, a thermistor's test reading,
// then the sources that named the channel in the order they were added
// (one that declines passes it on), a thermistor's in-range default, and
// last the FPGA model's value. A source is asked about its own channels
// only.
#include "sim/mechanism/mechanism_inputs.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "sim/board.h"
#include "sim/fpga/fpga_config_port.h"
#include "sim/fpga/fpga_main_block.h"
#include "sim/soc/gpio.h"
#include "sim/soc/psc.h"
#include "sim/testing/board_fixture.h"

namespace sim {
namespace {

class AnalogRouting : public ::testing::Test {
 protected:
  AnalogRouting() {
    m_board = std::make_unique<Board>(BoardConfig{});
    Board& b = *m_board;
    b.AddDevice<Psc1>(b);
    GpioController& gpio = b.AddDevice<GpioController>(b);
    FpgaConfigPort& config = b.AddDevice<FpgaConfigPort>(b, gpio);
    fpga = &b.AddDevice<FpgaMainBlock>(b, gpio, config, 2u);
    inputs = &b.AddDevice<MechanismInputs>(*fpga, gpio, 0u, true);
  }

  // The 10-bit conversion of a channel, as the firmware starts and reads it.
  uint16_t Convert(uint32_t channel) {
    fpga->Write(FpgaMainBlock::kAdcMux, 2, channel >> 4);
    fpga->Write(FpgaMainBlock::kAdcChannel, 2, channel & 0xFu);
    RunBoardFor(*m_board, FpgaMainBlock::kAdcConversion);
    return static_cast<uint16_t>(fpga->Read(FpgaMainBlock::kAdcData, 2));
  }
  // A source answering `level` on the channels in `answered`, declining the
  // rest, and noting every channel it is asked about.
  MechanismInputs::AnalogSource Source(uint16_t level, std::vector<uint32_t> answered, std::vector<uint32_t>* pAsked) {
    return [level, answered, pAsked](uint32_t channel, uint16_t* pLevel) {
      pAsked->push_back(channel);
      for (uint32_t c : answered) {
        if (c != channel) continue;
        *pLevel = level;
        return true;
      }
      return false;
    };
  }

  std::unique_ptr<Board> m_board;
  FpgaMainBlock* fpga = nullptr;
  MechanismInputs* inputs = nullptr;
};

TEST_F(AnalogRouting, EachChannelIsAnsweredByTheFirstInItsOrderAndSourcesHearOnlyTheirChannels) {
  std::vector<uint32_t> askedA;
  std::vector<uint32_t> askedB;
  std::vector<uint32_t> askedC;
  std::vector<uint32_t> askedThermal;
  std::vector<uint32_t> askedPhoto;
  inputs->AddAnalogSource({40, 41}, Source(111, {40}, &askedA));
  inputs->AddAnalogSource(41, 2, Source(222, {41, 42}, &askedB));
  inputs->AddAnalogSource({42}, Source(333, {42}, &askedC));
  inputs->AddAnalogSource({16}, Source(444, {16}, &askedThermal));
  inputs->AddAnalogSource({22}, Source(666, {22}, &askedPhoto));
  fpga->SetAnalogValue(50, 555);
  fpga->SetAnalogValue(41, 777);
  inputs->SetPaperSeen(PhotoSensor::TopL, false);

  struct Case {
    const char* pszName;
    uint32_t channel;
    int32_t thermistor;  // a test reading of head L's thermistor, -1 none
    uint16_t level;
  };
  const Case kCases[] = {
      {"the only source that named it", 40, -1, 111},
      {"the first source declines, the next answers before the FPGA", 41, -1, 222},
      {"two sources answer: the first added", 42, -1, 222},
      {"a thermistor's source", 16, -1, 444},
      {"a thermistor's test reading before its source", 16, 77, 77},
      {"a thermistor without a source reads in range", 18, -1, MechanismInputs::kTemperatureInRange},
      {"a photo sensor before any source", 22, -1, MechanismInputs::kDark},
      {"no source: the FPGA's value", 50, -1, 555},
      {"nothing at all", 99, -1, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.pszName);
    if (c.thermistor >= 0) {
      inputs->SetThermistor(Thermistor::HeadL, static_cast<uint16_t>(c.thermistor));
    } else {
      inputs->ClearThermistor(Thermistor::HeadL);
    }
    EXPECT_EQ(Convert(c.channel), c.level);
  }
  EXPECT_EQ(askedA, (std::vector<uint32_t>{40, 41}));
  EXPECT_EQ(askedB, (std::vector<uint32_t>{41, 42}));
  EXPECT_TRUE(askedC.empty()) << "the channel's first source answered";
  EXPECT_EQ(askedThermal, (std::vector<uint32_t>{16})) << "not asked while the test reading holds";
  EXPECT_TRUE(askedPhoto.empty());
}

}  // namespace
}  // namespace sim
