/*
 * Models the mechanism's idle inputs and wires the mechanism's device models onto a board. Cover
 * switches are written as bits into the FPGA's input words. Photo sensors and thermistors answer
 * A/D conversions through a route table that the constructor builds once from the wiring tables;
 * it then registers Analog as the FPGA's analog source. Analog resolves each conversion in a fixed
 * order: photo sensor, thermistor test reading, added sources in the order added, thermistor
 * in-range default, then the FPGA's own value. InstallMechanismDevices adds MechanismInputs first,
 * then the DC mechanism with the variant read from the main EEPROM, and registers each model's
 * channels as analog sources.
 */
#include "sim/mechanism/mechanism_inputs.h"

#include <cstring>
#include <vector>

#include "sim/board_devices.h"
#include "sim/fpga/fpga_config_port.h"
#include "sim/fpga/fpga_main_block.h"
#include "sim/fpga/head_drive_block.h"
#include "sim/mechanism/dc_mechanism.h"
#include "sim/mechanism/head_supply.h"
#include "sim/mechanism/head_thermal.h"
#include "sim/mechanism/input_faults.h"
#include "sim/mechanism/ribbon_mechanism.h"
#include "sim/memory/board_eeproms.h"
#include "sim/soc/gpio.h"

namespace sim {

namespace {

// Where each cover's switch sits and the level it gives when open.
struct CoverWiring {
  const char* pszName;
  // The FPGA input word index and the single bit in it; for example, side-l is word 1, mask
  // 0x0004, reading 1 while open.
  uint32_t word;
  uint16_t mask;
  bool bOpenLevel;
};
constexpr CoverWiring kCovers[] = {
    {"front", 0, 1u << 0, false},  {"side-l", 1, 1u << 2, true},  {"side-r", 1, 1u << 6, true},
    {"paper", 1, 1u << 8, true},   {"guide", 0, 1u << 10, false}, {"upper-l", 1, 1u << 3, true},
    {"upper-r", 1, 1u << 7, true}, {"tray", 2, 1u << 12, true},
};
// Ties the table to the enum, so adding a Cover without a row here fails to compile.
static_assert(sizeof kCovers / sizeof kCovers[0] == static_cast<uint32_t>(Cover::Count));

// The A/D channels of the photo sensors, in enum order, and whether the
// photo-sensor LEDs light them; the thermistors' channels.
struct PhotoWiring {
  uint32_t channel;
  bool bLitByLeds;
};
// Indexed in PhotoSensor order (TopL 22 … ExitPrint 19); the last two are not LED-lit, so they
// show paper whatever the LED pins do.
constexpr PhotoWiring kPhotoSensors[] = {{22, true}, {23, true}, {24, true}, {21, true}, {25, false}, {19, false}};
static_assert(sizeof kPhotoSensors / sizeof kPhotoSensors[0] == static_cast<uint32_t>(PhotoSensor::Count));
// Indexed in Thermistor order: HeadL 16, HeadR 17, Ambient 18.
constexpr uint32_t kThermistorChannels[] = {16, 17, 18};

}  // namespace

MechanismInputs::MechanismInputs(FpgaMainBlock& fpga, GpioController& gpio, uint32_t openCovers, bool bRollLoaded)
    : m_fpga(fpga), m_gpio(gpio) {
  // The last fallback for every sensor, used only when no override and no photo source is set.
  m_paperSeen.fill(bRollLoaded);
  for (uint32_t i = 0; i < Index(PhotoSensor::Count); ++i) {
    m_routes[kPhotoSensors[i].channel].photoSensor = static_cast<uint8_t>(i);
  }
  for (uint32_t i = 0; i < Index(Thermistor::Count); ++i) {
    m_routes[kThermistorChannels[i]].thermistor = static_cast<uint8_t>(i);
  }
  // Bit i of openCovers opens Cover i; for example, 0x5 opens Front and SideR. Closed covers are
  // written too, so every cover bit starts at a known level.
  for (uint32_t i = 0; i < Index(Cover::Count); ++i) SetCoverOpen(static_cast<Cover>(i), ((openCovers >> i) & 1u) != 0);
  // Registered after the routes are built, because the FPGA may convert at any time from here on.
  // The lambda holds this.
  m_fpga.SetAnalogSource([this](uint32_t channel, bool bColorSensorL) { return Analog(channel, bColorSensorL); });
}

void MechanismInputs::SetCoverOpen(Cover cover, bool bOpen) {
  const CoverWiring& w = kCovers[Index(cover)];
  m_coverOpen[Index(cover)] = bOpen;
  const bool bLevel = bOpen ? w.bOpenLevel : !w.bOpenLevel;
  const uint16_t word = m_fpga.InputWord(w.word);
  // Read-modify-write keeps the word's other bits as they are; a closed cover gives the opposite
  // of its open level.
  m_fpga.SetInputWord(w.word, static_cast<uint16_t>(bLevel ? (word | w.mask) : (word & ~w.mask)));
}

// Sets overrides rather than m_paperSeen, so it wins over a photo source until
// ClearPaperOverrides.
void MechanismInputs::SetRollLoaded(bool bLoaded) { m_override.fill(bLoaded ? 1 : 0); }

bool MechanismInputs::ParseCover(const char* pszName, Cover* pCover) {
  for (uint32_t i = 0; i < Index(Cover::Count); ++i) {
    // Exact, case-sensitive match; on no match *pCover is left unchanged.
    if (std::strcmp(pszName, kCovers[i].pszName) == 0) {
      *pCover = static_cast<Cover>(i);
      return true;
    }
  }
  return false;
}

bool MechanismInputs::PhotoLedsOn() const {
  for (uint32_t pin : kPhotoLedPins) {
    // Both LED pins must be outputs driven high; a pin left as an input counts as dark.
    if (!m_gpio.IsOutput(pin) || !m_gpio.PinLevel(pin)) return false;
  }
  return true;
}

void MechanismInputs::AddAnalogSource(std::initializer_list<uint32_t> channels, AnalogSource source) {
  m_sources.push_back(std::move(source));
  // Routes store the source's index, not a pointer, so later push_backs that grow m_sources leave
  // them valid.
  for (uint32_t channel : channels) RouteSource(channel, m_sources.size() - 1);
}

void MechanismInputs::AddAnalogSource(uint32_t firstChannel, uint32_t channelCount, AnalogSource source) {
  m_sources.push_back(std::move(source));
  for (uint32_t i = 0; i < channelCount; ++i) RouteSource(firstChannel + i, m_sources.size() - 1);
}

void MechanismInputs::RouteSource(uint32_t channel, size_t source) {
  // Channels of 256 and above are dropped without a route, so such a source is never asked.
  if (channel < kChannels) m_routes[channel].sources.push_back(source);
}

uint16_t MechanismInputs::PhotoLevel(uint32_t sensor) const {
  bool bPaper = m_paperSeen[sensor];
  if (m_override[sensor] >= 0) {
    bPaper = m_override[sensor] != 0;
  } else if (m_photoSource) {
    bPaper = m_photoSource(static_cast<PhotoSensor>(sensor));
  }
  // Precedence is override, then photo source, then m_paperSeen. For example, TopL with paper but
  // LEDs off reads kDark (100); with SetDirty(…, 10) and LEDs on it reads 140.
  return bPaper && (!kPhotoSensors[sensor].bLitByLeds || PhotoLedsOn()) ? m_paperLevel[sensor] : kDark;
}

uint16_t MechanismInputs::Analog(uint32_t channel, bool) const {
  // The converter's channel number is 8 bits.
  const ChannelRoute& route = m_routes[channel % kChannels];
  if (route.photoSensor != kNone) return PhotoLevel(route.photoSensor);
  // A cleared thermistor holds -1.
  if (route.thermistor != kNone && m_thermistor[route.thermistor] >= 0) {
    return static_cast<uint16_t>(m_thermistor[route.thermistor]);
  }
  uint16_t level = 0;
  for (size_t source : route.sources) {
    // The first source that returns true wins; later sources on the channel are not asked.
    if (m_sources[source](channel, &level)) return level;
  }
  // A thermistor channel no source answered reads in range; any other falls through to the FPGA's
  // stored value.
  return route.thermistor != kNone ? kTemperatureInRange : m_fpga.AnalogValue(channel);
}

namespace {

// The engine variant the main EEPROM selects at this boot (EM3 on a board
// without one).
EngineVariant BootEngineVariant(Board& board) {
  BoardEeproms* pEeproms = board.FindDevice<BoardEeproms>();
  if (pEeproms == nullptr) return EngineVariant::EM3;
  std::vector<uint8_t> image(MicrowireEeprom::kBytes);
  // Copies the main EEPROM byte by byte so EngineVariantOf judges the whole image.
  for (uint32_t i = 0; i < MicrowireEeprom::kBytes; ++i) image[i] = pEeproms->Main().PeekByte(i);
  return EngineVariantOf(image);
}

}  // namespace

void InstallMechanismDevices(Board& board, const BoardInputs& inputs) {
  FpgaMainBlock* pFpga = board.FindDevice<FpgaMainBlock>();
  GpioController* pGpio = board.FindDevice<GpioController>();
  FpgaConfigPort* pConfig = board.FindDevice<FpgaConfigPort>();
  // Without any of these three, no mechanism device is added at all.
  if (pFpga == nullptr || pGpio == nullptr || pConfig == nullptr) return;
  MechanismInputs& mechanism = board.AddDevice<MechanismInputs>(*pFpga, *pGpio, inputs.openCovers, inputs.bRollLoaded);
  // Read before DcMechanism is built, which takes the variant; EM2 also shifts the ribbon line
  // offset below.
  const EngineVariant variant = BootEngineVariant(board);
  DcMechanism& dc =
      board.AddDevice<DcMechanism>(board, *pFpga, *pConfig, *pGpio, mechanism, inputs.pcbRevision, variant);
  dc.SetRibbonPanel(PrintUnit::L, inputs.ribbonPanels[0]);
  dc.SetRibbonPanel(PrintUnit::R, inputs.ribbonPanels[1]);
  dc.EchoToConsole(inputs.bEchoMechanism);
  RibbonMechanism& ribbons =
      board.AddDevice<RibbonMechanism>(board, *pFpga, *pConfig, *pGpio, dc, inputs.ribbons, inputs.ribbonDriveMode);
  if (variant == EngineVariant::EM2) ribbons.SetLineOffset(RibbonTape::kLineOffsetEm2);
  // One lambda serves both the mark and the barcode channel ranges; it holds ribbons by reference.
  const auto ribbonLevel = [&ribbons](uint32_t channel, uint16_t* pLevel) { return ribbons.Analog(channel, pLevel); };
  mechanism.AddAnalogSource(RibbonMechanism::kFirstMarkChannel, RibbonMechanism::kMarkChannels, ribbonLevel);
  mechanism.AddAnalogSource(RibbonMechanism::kFirstBarcodeChannel, RibbonMechanism::kBarcodeChannels, ribbonLevel);
  // Added after the DC mechanism and the ribbons, since it takes both.
  board.AddDevice<InputFaults>(*pFpga, dc, &ribbons);
  HeadThermal& thermal = board.AddDevice<HeadThermal>(board.Clock(), inputs.climate);
  // On a thermistor's channel, a SetThermistor reading still comes before this source, because
  // Analog checks it first.
  mechanism.AddAnalogSource(
      {HeadThermal::kChannelHeadL, HeadThermal::kChannelHeadR, HeadThermal::kChannelAmbient, HeadThermal::kChannelHumidity},
      [&thermal](uint32_t channel, uint16_t* pLevel) { return thermal.Analog(channel, pLevel); });
  HeadSupply& supply = board.AddDevice<HeadSupply>(board.Clock());
  supply.Attach(*pFpga);
  mechanism.AddAnalogSource({HeadSupply::kChannel},
                            [&supply](uint32_t channel, uint16_t* pLevel) { return supply.Analog(channel, pLevel); });
  // The head drive block is optional; when present, its strobe on-time heats the thermal model.
  if (HeadDriveBlock* pHeads = board.FindDevice<HeadDriveBlock>()) {
    pHeads->SetHeatSink([&thermal](uint32_t head, Nanos onTime) { thermal.AddStrobeTime(head, onTime); });
  }
}

}  // namespace sim
