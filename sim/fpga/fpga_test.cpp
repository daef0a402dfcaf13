// The virtual FPGA: its configuration port, driven through the GPIO
// controller's registers as the firmware drives it, with the bitstream the
// image tools write; and its main register block.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sim/board.h"
#include "sim/fpga/bitstream_format.h"
#include "sim/fpga/fpga_config_port.h"
#include "sim/fpga/fpga_main_block.h"
#include "sim/soc/gpio.h"
#include "sim/soc/psc.h"
#include "sim/testing/board_fixture.h"
#include "tools/images/fpga_bitstream.h"

namespace sim {
namespace {

// The revision handed to the block; PCB_REV reads it back only while the logic runs (kIdleValue
// otherwise).
constexpr uint32_t kPcbRevision = 3;
// One-bit masks of the configuration port's pins in the GPIO controller's bank-0 words: the same
// mask sets or clears a line and tests it in Lines().
constexpr uint32_t kData = 1u << FpgaConfigPort::kPinData;
constexpr uint32_t kConfig = 1u << FpgaConfigPort::kPinConfig;
constexpr uint32_t kClock = 1u << FpgaConfigPort::kPinClock;
constexpr uint32_t kStatus = 1u << FpgaConfigPort::kPinStatus;
constexpr uint32_t kDone = 1u << FpgaConfigPort::kPinDone;

// Turns a register index into its address at the controller's pair base; kBinten at the first
// test's start is written without it, as an address of its own.
constexpr uint32_t Reg(uint32_t reg) { return GpioController::kPairBase + reg; }

class FpgaModel : public ::testing::Test {
 protected:
  FpgaModel() {
    // Routes the GPIO bank-0 event into the interrupt controller, so a pin's falling edge can show
    // as pending there once bank interrupts are enabled.
    board.Intc().Attach(GpioController::kEventBank0, 5);
    // The board set-up: the configuration lines are outputs, nCONFIG high,
    // DCLK and DATA low.
    Gpio(GpioController::kSetData, kConfig);
    Gpio(GpioController::kClrData, kClock | kData);
    // A clear direction bit makes the pin an output, so only the three driven lines are outputs;
    // the status and done lines stay inputs that the port drives.
    Gpio(GpioController::kDir, ~(kConfig | kClock | kData));
  }

  // Always a 32-bit write, since the controller's set, clear, trigger and direction registers take
  // whole bank words.
  void Gpio(uint32_t reg, uint32_t value) { gpio.Write(Reg(reg), 4, value); }
  // The bank's input levels: the tests mask them with kStatus and kDone to see what the port
  // drives.
  uint32_t Lines() { return gpio.Read(Reg(GpioController::kInData), 4); }
  // Advances the board's clock by dt, firing every timer due up to and including the end time.
  void Run(Nanos dt) { RunBoardFor(board, dt); }
  // Holds the config line low for `low` (1 ms by default) before raising it; a shorter low time
  // than kMinResetLow is refused (see the fault-switch test).
  void StartPulse(Nanos low = 1000 * kNsPerUs) {
    Gpio(GpioController::kClrData, kConfig);
    Run(low);
    Gpio(GpioController::kSetData, kConfig);
  }
  // A full high-low cycle of the clock line with no time passing; the port takes a bit or, once
  // done, starts the logic on such a cycle.
  void ClockEdge() {
    Gpio(GpioController::kSetData, kClock);
    Gpio(GpioController::kClrData, kClock);
  }
  // Bits go out least significant first, each set on the data line before its clock cycle: a byte
  // 0x01 sends the data line high for the first cycle and low for the seven after.
  void Send(const images::Bytes& bytes) {
    for (uint8_t byte : bytes) {
      for (uint32_t bit = 0; bit < 8; ++bit) {
        Gpio((byte >> bit) & 1u ? GpioController::kSetData : GpioController::kClrData, kData);
        ClockEdge();
      }
    }
  }
  // The whole load as the firmware makes it: pulse, status wait, stream.
  void Load(const images::Bytes& bytes) {
    // Without the status wait the port ignores the clocks (ClocksTaken stays 0). The ASSERT ends
    // only Load, so the calling test goes on after a failure.
    StartPulse();
    Run(FpgaConfigPort::kStatusDelay);
    ASSERT_NE(Lines() & kStatus, 0u);
    Send(bytes);
  }
  // Reads the block directly, not through the bus, and keeps the low halfword of the 32-bit
  // result.
  uint16_t Reg16(uint32_t offset) { return static_cast<uint16_t>(block.Read(offset, 2)); }

  Board board{BoardConfig{}};
  Psc1& psc1 = board.AddDevice<Psc1>(board);
  GpioController& gpio = board.AddDevice<GpioController>(board);
  FpgaConfigPort& port = board.AddDevice<FpgaConfigPort>(board, gpio);
  FpgaMainBlock& block = board.AddDevice<FpgaMainBlock>(board, gpio, port, kPcbRevision);
};

// ---- configuration ---------------------------------------------------------------

TEST_F(FpgaModel, TheToolsBitstreamConfiguresItAndTheNextClockStartsItsLogic) {
  // The fixture's board starts configured; this puts the port back to an unloaded device so the
  // whole load can be followed.
  port.PowerOnUnconfigured();
  EXPECT_EQ(Reg16(FpgaMainBlock::kPcbRev), FpgaMainBlock::kIdleValue) << "no logic drives the bus";
  // Revision 7 goes into the stream and comes back in VERSION once the logic starts.
  const images::Bytes bitstream = images::BuildFpgaBitstream(fpga::kDeviceBytes, 7);

  StartPulse();
  EXPECT_EQ(Lines() & (kStatus | kDone), 0u) << "reset: both low";
  // A cycle before nSTATUS rises is not counted: ClocksTaken is still 0 after it.
  ClockEdge();  // before nSTATUS: not taken
  // nSTATUS rises exactly kStatusDelay after the config line went high: one nanosecond earlier it
  // is still low.
  Run(FpgaConfigPort::kStatusDelay - 1);
  EXPECT_EQ(Lines() & kStatus, 0u);
  Run(1);
  EXPECT_EQ(Lines() & kStatus, kStatus);
  EXPECT_EQ(port.ClocksTaken(), 0u);

  // Everything but the last byte: done stays low until the last bit is in.
  Send(images::Bytes(bitstream.begin(), bitstream.end() - 1));
  EXPECT_EQ(Lines() & kDone, 0u) << "one byte short";
  Send(images::Bytes(bitstream.end() - 1, bitstream.end()));
  EXPECT_EQ(Lines() & (kStatus | kDone), kStatus | kDone);
  // Done is high, but the logic waits for one more clock; that cycle is the +1 in the clock count
  // below.
  EXPECT_FALSE(block.Configured()) << "the logic starts on the next clock";
  ClockEdge();
  EXPECT_TRUE(block.Configured());
  EXPECT_EQ(port.ClocksTaken(), 8 * fpga::kDeviceBytes + 1);
  EXPECT_EQ(port.Received(), bitstream);
  EXPECT_EQ(port.Configurations(), 1u);
  EXPECT_EQ(Reg16(FpgaMainBlock::kVersion), 7u);
  EXPECT_EQ(Reg16(FpgaMainBlock::kPcbRev), kPcbRevision);
}

TEST_F(FpgaModel, AStreamForAnotherDeviceOrDamagedIsRefused) {
  struct Case {
    const char* what;
    images::Bytes stream;
    size_t refusedAfter;  // bytes sent when nSTATUS falls
  };
  const images::Bytes good = images::BuildFpgaBitstream();
  images::Bytes badSync = good;
  // A single flipped bit in the sync field; the case expects the refusal at the end of that field,
  // kSyncBytes bytes in, not at the flipped byte.
  badSync[3] ^= 0x20;
  images::Bytes damaged = good;
  damaged[1000] ^= 0x01;
  images::Bytes badCheck = good;
  // Flips the top bit of the stream's last byte; like the damaged payload, it can be refused only
  // once every device byte is in.
  badCheck[fpga::kDeviceBytes - 1] ^= 0x80;
  const Case cases[] = {
      {"another sync", badSync, fpga::kSyncBytes},
      {"another length", images::BuildFpgaBitstream(fpga::kDeviceBytes + 2), fpga::kHeaderBytes},
      {"a damaged payload", damaged, fpga::kDeviceBytes},
      {"a wrong check word", badCheck, fpga::kDeviceBytes},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Sends one byte less than the refusing count, so the next byte alone drops the status line.
    // Each case starts with Load's pulse, so a refused port takes a new start pulse.
    Load(images::Bytes(c.stream.begin(), c.stream.begin() + static_cast<std::ptrdiff_t>(c.refusedAfter - 1)));
    EXPECT_EQ(Lines() & kStatus, kStatus);
    Send(images::Bytes(c.stream.begin() + static_cast<std::ptrdiff_t>(c.refusedAfter - 1),
                       c.stream.begin() + static_cast<std::ptrdiff_t>(c.refusedAfter)));
    EXPECT_EQ(Lines() & (kStatus | kDone), 0u);
    // The rest of the stream and an extra clock cycle change nothing: a refused port stays Refused
    // and never starts the logic.
    Send(images::Bytes(c.stream.begin() + static_cast<std::ptrdiff_t>(c.refusedAfter), c.stream.end()));
    ClockEdge();
    EXPECT_EQ(Lines() & kDone, 0u);
    EXPECT_FALSE(block.Configured());
    EXPECT_EQ(port.GetState(), FpgaConfigPort::State::Refused);
  }
  // A good stream after a refused one loads.
  Load(good);
  ClockEdge();
  EXPECT_TRUE(block.Configured());
}

TEST_F(FpgaModel, TheFaultSwitchesAndATooShortStartPulseLeaveItUnconfigured) {
  const images::Bytes good = images::BuildFpgaBitstream();
  // nSTATUS held low: with it never high, none of the stream's clocks are taken.
  port.FailStatus(true);
  StartPulse();
  Run(10 * FpgaConfigPort::kStatusDelay);
  EXPECT_EQ(Lines() & kStatus, 0u);
  Send(good);
  EXPECT_EQ(port.ClocksTaken(), 0u);
  port.FailStatus(false);

  // The stream is taken and nSTATUS stays high, but done never rises and the logic never starts,
  // even after the extra clock.
  port.FailDone(true);
  Load(good);
  ClockEdge();
  EXPECT_EQ(Lines() & (kStatus | kDone), kStatus) << "taken, never done";
  EXPECT_FALSE(block.Configured());
  port.FailDone(false);

  // One nanosecond under the minimum low time: nSTATUS never rises, even after ten status delays,
  // and the port is left Refused.
  StartPulse(FpgaConfigPort::kMinResetLow - 1);
  Run(10 * FpgaConfigPort::kStatusDelay);
  EXPECT_EQ(Lines() & kStatus, 0u);
  EXPECT_EQ(port.GetState(), FpgaConfigPort::State::Refused);
}

TEST_F(FpgaModel, AResetDropsTheConfigurationAndAReloadStartsFromResetValues) {
  // The fixture's board comes up with the logic running and the power-on revision in VERSION.
  ASSERT_TRUE(block.Configured()) << "the boot stage loaded it";
  EXPECT_EQ(Lines() & (kStatus | kDone), kStatus | kDone);
  block.Write(FpgaMainBlock::kFanCtrl, 2, 0x0123);
  EXPECT_EQ(Reg16(FpgaMainBlock::kVersion), FpgaConfigPort::kPowerOnRevision);

  // The config line falling drops the configuration at once, with no time run: the block stops
  // driving the bus and the FAN_CTRL read returns kIdleValue.
  Gpio(GpioController::kClrData, kConfig);
  EXPECT_FALSE(block.Configured());
  EXPECT_EQ(Reg16(FpgaMainBlock::kFanCtrl), FpgaMainBlock::kIdleValue);
  block.Write(FpgaMainBlock::kFanCtrl, 2, 0x0456);  // lost: nothing listens
  Run(kNsPerMs);
  Gpio(GpioController::kSetData, kConfig);
  // The 1 ms Run before the config line went high is the start pulse here; the status wait follows
  // it as in Load.
  Run(FpgaConfigPort::kStatusDelay);
  Send(images::BuildFpgaBitstream(fpga::kDeviceBytes, 2));
  ClockEdge();
  ASSERT_TRUE(block.Configured());
  // Neither 0x0123 nor the lost 0x0456 survives: starting the logic resets every register,
  // CNT_ENABLE to its 0x7F hold-all.
  EXPECT_EQ(Reg16(FpgaMainBlock::kFanCtrl), 0u);
  EXPECT_EQ(Reg16(FpgaMainBlock::kCntEnable), FpgaMainBlock::kCounterEnableReset);
  EXPECT_EQ(Reg16(FpgaMainBlock::kVersion), 2u);
}

// ---- the main register block ----------------------------------------------------------

TEST_F(FpgaModel, TheMicrosecondCounterCountsDownWhileItRunsAndLoadsOnItsLowHalf) {
  // Reads the low half first; each half is read live, with nothing latched between the two reads.
  auto count = [&] { return Reg16(FpgaMainBlock::kUsCntLo) | static_cast<uint32_t>(Reg16(FpgaMainBlock::kUsCntHi)) << 16; };
  // The high half goes to the load register only; the count is unchanged until the low half's
  // write loads both halves.
  block.Write(FpgaMainBlock::kUsCntHi, 2, 0x0002);
  EXPECT_EQ(count(), 0u) << "the high half waits for the low one";
  block.Write(FpgaMainBlock::kUsCntLo, 2, 0x0003);
  EXPECT_EQ(count(), 0x00020003u);
  Run(5 * kNsPerUs);
  EXPECT_EQ(count(), 0x00020003u) << "held while the run bit is clear";
  block.Write(FpgaMainBlock::kTimerCtrl, 2, 0x0001);
  // With the run bit set the first count falls exactly 1 us after it: 999 ns leaves it, one more
  // nanosecond takes it.
  Run(999);
  EXPECT_EQ(count(), 0x00020003u);
  Run(1);
  EXPECT_EQ(count(), 0x00020002u);
  // The halves are read live: a reader that takes the high half before the
  // low one borrows sees the high half of the count before.
  Run(2 * kNsPerUs);
  EXPECT_EQ(Reg16(FpgaMainBlock::kUsCntHi), 0x0002u);
  Run(kNsPerUs);
  EXPECT_EQ(Reg16(FpgaMainBlock::kUsCntLo), 0xFFFFu);
  EXPECT_EQ(count(), 0x0001FFFFu);
  // Clearing the run bit freezes the count; UsCounter gives the same value as the register reads.
  block.Write(FpgaMainBlock::kTimerCtrl, 2, 0x0000);
  Run(kNsPerMs);
  EXPECT_EQ(block.UsCounter(), 0x0001FFFFu);
}

// An odd offset in a halfword read lands on its halfword (0x19 reads 0x5678), a byte read picks
// the lane by the address's low bit, and a 32-bit read at the low half gives low | high << 16.
TEST_F(FpgaModel, EveryWidthReadsTheSameMicrosecondCount) {
  block.Write(FpgaMainBlock::kUsCntHi, 2, 0x1234);
  block.Write(FpgaMainBlock::kUsCntLo, 2, 0x5678);
  struct Case {
    uint32_t offset;
    uint32_t width;
    uint32_t expected;
  };
  const Case kCases[] = {
      {FpgaMainBlock::kUsCntLo, 2, 0x5678},     {FpgaMainBlock::kUsCntHi, 2, 0x1234},
      {FpgaMainBlock::kUsCntLo + 1, 2, 0x5678}, {FpgaMainBlock::kUsCntHi + 1, 2, 0x1234},
      {FpgaMainBlock::kUsCntLo, 1, 0x78},       {FpgaMainBlock::kUsCntLo + 1, 1, 0x56},
      {FpgaMainBlock::kUsCntHi, 1, 0x34},       {FpgaMainBlock::kUsCntHi + 1, 1, 0x12},
      {FpgaMainBlock::kUsCntLo, 4, 0x12345678},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(block.Read(c.offset, c.width), c.expected) << "offset 0x" << std::hex << c.offset << " width " << c.width;
  }
}

TEST_F(FpgaModel, CountersCountReportedPulsesWhileEnabledAndClearWhileTheirBitIsSet) {
  block.CountPulses(0, 5);
  // After reset CNT_ENABLE is 0x7F, so every counter holds and those 5 pulses are dropped, not
  // kept for later.
  EXPECT_EQ(Reg16(FpgaMainBlock::kCntValue0), 0u) << "every counter holds after reset";
  // 0x7F & ~0x41 is 0x3E: bits 0 and 6 are clear, so counters 0 and 6 count and counter 1 holds
  // (it stays 0).
  block.Write(FpgaMainBlock::kCntEnable, 2, 0x7F & ~0x41u);  // channels 0 and 6 count
  block.CountPulses(0, 5);
  block.CountPulses(1, 5);
  // 0xFFFF then 3 more: 0x10002 wraps to 2 in 16 bits.
  block.CountPulses(6, 0xFFFF);
  block.CountPulses(6, 3);
  EXPECT_EQ(Reg16(FpgaMainBlock::kCntValue0), 5u);
  EXPECT_EQ(Reg16(FpgaMainBlock::kCntValue0 + 2), 0u);
  EXPECT_EQ(Reg16(FpgaMainBlock::kCntValue6), 2u) << "16 bits, wrapping";
  // While the clear bit is set the counter stays 0 and the 4 pulses are lost; once it is cleared,
  // counting starts from 0.
  block.Write(FpgaMainBlock::kCntClear, 2, 0x01);
  block.CountPulses(0, 4);
  EXPECT_EQ(Reg16(FpgaMainBlock::kCntValue0), 0u);
  block.Write(FpgaMainBlock::kCntClear, 2, 0x00);
  block.CountPulses(0, 4);
  EXPECT_EQ(Reg16(FpgaMainBlock::kCntValue0), 4u);
}

TEST_F(FpgaModel, APulseChannelPulsesItsPinEveryPeriodFromItsStartEdgeToItsStopEdge) {
  // 0x28 sets falling-edge triggers on pins 3 and 5 (main and sub stepper); the bank enable makes
  // a fall reach the interrupt controller.
  Gpio(GpioController::kSetFalTrig, 0x28u);  // pins 3 and 5
  gpio.Write(GpioController::kBinten, 4, 1);
  uint32_t observed = 0;
  block.AddPulseObserver(1, [&] { ++observed; });
  // 2500 counts at 25 MHz (40 ns) is 100 us; the high word's write at 0 takes it.
  block.Write(FpgaMainBlock::kPulsePeriod[1], 2, 2500);  // 100 us in 25 MHz counts
  block.Write(FpgaMainBlock::kPulsePeriod[1] + 2, 2, 0);
  block.Write(FpgaMainBlock::kPulseCtrl, 2, 0x04);  // start channel 1
  EXPECT_TRUE(block.PulsesRunning(1));
  // The first pulse falls exactly one period after the start edge.
  Run(100 * kNsPerUs - 1);
  EXPECT_EQ(block.PulsesEmitted(1), 0u);
  Run(1);
  EXPECT_EQ(block.PulsesEmitted(1), 1u);
  // The pin is low for kInterruptPulse and its fall sets bit 5 (0x20) of the bank's status.
  EXPECT_FALSE(gpio.PinLevel(5));
  EXPECT_EQ(gpio.IntStatus(0), 0x20u);
  EXPECT_TRUE(board.Intc().IsPending(GpioController::kEventBank0));
  Run(FpgaMainBlock::kInterruptPulse);
  EXPECT_TRUE(gpio.PinLevel(5));

  // A new period takes effect with its high word and counts from the last
  // pulse.
  Run(20 * kNsPerUs);
  // Trace: pulse at T, now T+21 us; the 50 us period counts from T, so the next pulse is at T+50
  // us, not 50 us after this write; ten more fit in the next 500 us, twelve in all.
  block.Write(FpgaMainBlock::kPulsePeriod[1], 2, 1250);  // 50 us
  block.Write(FpgaMainBlock::kPulsePeriod[1] + 2, 2, 0);
  Run(29 * kNsPerUs - FpgaMainBlock::kInterruptPulse);
  EXPECT_EQ(block.PulsesEmitted(1), 1u);
  Run(kNsPerUs);
  EXPECT_EQ(block.PulsesEmitted(1), 2u);
  Run(500 * kNsPerUs);
  EXPECT_EQ(block.PulsesEmitted(1), 12u);
  EXPECT_EQ(observed, 12u);
  EXPECT_EQ(block.PulsesEmitted(0), 0u);

  // The start bit held high starts nothing more; the stop bit's edge stops.
  block.Write(FpgaMainBlock::kPulseCtrl, 2, 0x0C);
  EXPECT_FALSE(block.PulsesRunning(1));
  Run(kNsPerMs);
  EXPECT_EQ(block.PulsesEmitted(1), 12u);
  // From 0x00 both bits rise at once, and the stop wins.
  block.Write(FpgaMainBlock::kPulseCtrl, 2, 0x00);
  block.Write(FpgaMainBlock::kPulseCtrl, 2, 0x0C);
  EXPECT_FALSE(block.PulsesRunning(1)) << "a start edge together with a stop edge stops";
  // With the stop bit already high, 0x0C raises only the start bit, which starts the channel.
  block.Write(FpgaMainBlock::kPulseCtrl, 2, 0x08);
  block.Write(FpgaMainBlock::kPulseCtrl, 2, 0x0C);
  EXPECT_TRUE(block.PulsesRunning(1)) << "a start edge alone starts";
}

// The main channel's pulses, with the paper-step line's, at exact intervals
// that follow each period written after a pulse.
TEST_F(FpgaModel, TheMainChannelPulsesThePaperStepLineTooAtExactIntervals) {
  // Pins 3 (main stepper) and 4 (paper step) get falling-edge triggers, so their shared pulse sets
  // both status bits.
  Gpio(GpioController::kSetFalTrig, 0x18u);  // pins 3 and 4
  std::vector<Nanos> pulses;
  // Periods in 25 MHz counts: 25 is 1 us, 61 is 2.44 us, 2906 is 116.24 us, 1000000 is 40 ms.
  // periods[0] is written before the start; each handler writes the next, for the interval after
  // its pulse.
  std::vector<uint32_t> periods = {25, 61, 2906, 1000000};  // 1 us ... 40 ms
  size_t next = 1;
  auto setPeriod = [&](uint32_t ticks) {
    block.Write(FpgaMainBlock::kPulsePeriod[0], 2, ticks & 0xFFFFu);
    block.Write(FpgaMainBlock::kPulsePeriod[0] + 2, 2, ticks >> 16);
  };
  block.AddPulseObserver(0, [&] {
    pulses.push_back(block.LastPulseTime(0));
    EXPECT_EQ(gpio.IntStatus(0) & 0x18u, 0x18u) << "pins 3 and 4 fall together";
    gpio.Write(Reg(GpioController::kIntStat), 4, 0x18u);
    // The handler's period sets the interval after this pulse.
    if (next < periods.size()) setPeriod(periods[next++]);
  });
  setPeriod(periods[0]);
  const Nanos start = board.Clock().Now();
  block.Write(FpgaMainBlock::kPulseCtrl, 2, 0x01);
  // The intervals 1 us, 2.44 us, 116.24 us, 40 ms and (the last period again, via min) 40 ms add
  // up to about 80.12 ms, so 85 ms holds at least five pulses.
  Run(85 * kNsPerMs);
  ASSERT_GE(pulses.size(), 5u);
  Nanos expected = start;
  for (size_t i = 0; i < 5; ++i) {
    expected += static_cast<Nanos>(periods[std::min(i, periods.size() - 1)]) * 40;
    EXPECT_EQ(pulses[i], expected) << "pulse " << i;
  }
  EXPECT_EQ(block.PulsesEmitted(0), pulses.size());

  // A long run at 8600 pulses per second keeps the 40 ns grid: no drift.
  block.Write(FpgaMainBlock::kPulseCtrl, 2, 0x02);
  pulses.clear();
  setPeriod(2906);
  const Nanos longStart = board.Clock().Now();
  block.Write(FpgaMainBlock::kPulseCtrl, 2, 0x01);
  // The handler no longer writes periods (next has passed the list), so every interval is 116240
  // ns: 10 s holds 86028 of them and the last pulse lands on the grid exactly.
  Run(10000 * kNsPerMs);
  ASSERT_EQ(pulses.size(), 10000u * kNsPerMs / (2906 * 40));
  EXPECT_EQ(pulses.back(), longStart + static_cast<Nanos>(pulses.size()) * 2906 * 40);
}

TEST_F(FpgaModel, APeriodTakesEffectWithItsHighWordAndZeroEmitsNothing) {
  // The period registers are 0 after reset: the channel runs but emits nothing, and no fault is
  // reported.
  block.Write(FpgaMainBlock::kPulseCtrl, 2, 0x04);  // channel 1, period 0
  EXPECT_TRUE(block.PulsesRunning(1));
  Run(10 * kNsPerMs);
  EXPECT_EQ(block.PulsesEmitted(1), 0u) << "a period of 0 emits nothing";
  // 0x0001_0000 counts: the low half alone changes nothing.
  block.Write(FpgaMainBlock::kPulsePeriod[1], 2, 0);
  Run(10 * kNsPerMs);
  EXPECT_EQ(block.PulsesEmitted(1), 0u);
  // 0x00010000 counts is 2621440 ns; with no pulse before it, the first interval counts from this
  // write.
  block.Write(FpgaMainBlock::kPulsePeriod[1] + 2, 2, 1);  // 65536 x 40 ns
  Run(65536 * 40 - 1);
  EXPECT_EQ(block.PulsesEmitted(1), 0u) << "the first interval counts from the high word";
  Run(1);
  EXPECT_EQ(block.PulsesEmitted(1), 1u);
  // A low half written while running waits for its high half.
  block.Write(FpgaMainBlock::kPulsePeriod[1], 2, 100);
  Run(65536 * 40 - 1);
  EXPECT_EQ(block.PulsesEmitted(1), 1u);
  Run(1);
  EXPECT_EQ(block.PulsesEmitted(1), 2u);
  EXPECT_TRUE(board.Faults().empty());
}

TEST_F(FpgaModel, APeriodShorterThanThePinPulseIsABoardFault) {
  // 24 counts is 960 ns, under the 1 us pin pulse: a fault naming the channel, and no pulse
  // emitted.
  block.Write(FpgaMainBlock::kPulsePeriod[2], 2, 24);  // 960 ns
  block.Write(FpgaMainBlock::kPulsePeriod[2] + 2, 2, 0);
  // Bit 4 is channel 2's start bit (bit 2c with c = 2).
  block.Write(FpgaMainBlock::kPulseCtrl, 2, 0x10);
  Run(kNsPerMs);
  EXPECT_EQ(block.PulsesEmitted(2), 0u);
  ASSERT_EQ(board.Faults().size(), 1u);
  EXPECT_NE(board.Faults()[0].find("pulse channel 2"), std::string::npos) << board.Faults()[0];
}

TEST_F(FpgaModel, EachRisingLineTriggerGivesOneLinePulseAfterTheLinePeriod) {
  // 5000 counts at 50 MHz (20 ns) is 100 us.
  block.Write(FpgaMainBlock::kLinePeriodLo, 2, 5000);  // 100 us at 50 MHz
  block.Write(FpgaMainBlock::kLinePeriodHi, 2, 0);
  // Bit 2 rising is the trigger edge; LINE_MODE is 0 from reset, which gives one line.
  block.Write(FpgaMainBlock::kTimerCtrl, 2, 0x0004);
  Run(100 * kNsPerUs - 1);
  EXPECT_EQ(block.LinePulses(), 0u);
  Run(1);
  EXPECT_EQ(block.LinePulses(), 1u);
  EXPECT_FALSE(gpio.PinLevel(FpgaMainBlock::kLinePin));
  Run(kNsPerMs);
  // A trigger left high gives no more lines; the pin is back high once its 1 us pulse is over.
  EXPECT_EQ(block.LinePulses(), 1u) << "a trigger held high gives one line";
  EXPECT_TRUE(gpio.PinLevel(FpgaMainBlock::kLinePin));
  // Writing 0 then 4 makes a fresh rising edge: one more line, a period after it.
  block.Write(FpgaMainBlock::kTimerCtrl, 2, 0x0000);
  block.Write(FpgaMainBlock::kTimerCtrl, 2, 0x0004);
  Run(100 * kNsPerUs);
  EXPECT_EQ(block.LinePulses(), 2u);
  EXPECT_EQ(Reg16(FpgaMainBlock::kTimerCtrl), 0x0004u);
}

// A rising trigger starts a run of LINE_MODE lines (at least one), one
// period apart, the first a period after the edge; the trigger written 0
// ends the run. The head drive's line observer sees each line before its
// pin falls.
TEST_F(FpgaModel, ARisingTriggerStartsARunOfLineModeLinesThatATriggerOfZeroEnds) {
  struct Case {
    const char* name;
    uint16_t lineMode;
    Nanos stopAfter;  // the trigger written 0 this long after the edge (0: never)
    uint32_t lines;
  };
  constexpr Nanos kPeriod = 100 * kNsPerUs;
  const Case cases[] = {
      {"line mode 0 gives one line", 0, 0, 1},
      {"line mode 1 gives one line", 1, 0, 1},
      {"line mode 5 gives five", 5, 0, 5},
      {"the trigger's 0 ends a run", 5, 3 * kPeriod - 1, 2},
      {"a 0 after the last line changes nothing", 3, 10 * kPeriod, 3},
  };
  std::vector<Nanos> lines;
  block.AddLineObserver([&] { lines.push_back(board.Clock().Now()); });
  block.Write(FpgaMainBlock::kLinePeriodLo, 2, 5000);  // 100 us at 50 MHz
  block.Write(FpgaMainBlock::kLinePeriodHi, 2, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lines.clear();
    // Each case drops the trigger first so its 0x0004 write is a rising edge; LinePulses counts
    // across cases, hence the difference from `before`.
    block.Write(FpgaMainBlock::kTimerCtrl, 2, 0x0000);
    block.Write(FpgaMainBlock::kLineMode, 2, c.lineMode);
    const uint32_t before = block.LinePulses();
    const Nanos edge = board.Clock().Now();
    block.Write(FpgaMainBlock::kTimerCtrl, 2, 0x0004);
    if (c.stopAfter != 0) {
      Run(c.stopAfter);
      block.Write(FpgaMainBlock::kTimerCtrl, 2, 0x0000);
    }
    Run(20 * kPeriod);
    ASSERT_EQ(lines.size(), c.lines);
    EXPECT_EQ(block.LinePulses() - before, c.lines);
    EXPECT_EQ(lines.front(), edge + kPeriod) << "the first line a period after the edge";
    EXPECT_EQ(lines.back(), edge + static_cast<Nanos>(c.lines) * kPeriod);
    EXPECT_EQ(block.LinesLeft(), 0u);
  }
}

// Lines keep the exact period grid and each falls on the line pin after
// the head drive's observer saw it; the late switch moves only the pin, for
// as many lines as it is set for.
TEST_F(FpgaModel, LinesFallOnTheirPinAtExactPeriodsUnlessTheLateSwitchDelaysThePin) {
  Gpio(GpioController::kSetFalTrig, 1u << FpgaMainBlock::kLinePin);
  std::vector<Nanos> observed;
  std::vector<Nanos> pinFalls;
  bool bPinWasHigh = true;
  block.AddLineObserver([&] {
    observed.push_back(board.Clock().Now());
    // Stays true only if the pin was high at every observer call, that is, the head drive sees
    // each line before its pin falls.
    bPinWasHigh = bPinWasHigh && gpio.PinLevel(FpgaMainBlock::kLinePin);
  });
  // 0x000186A0 is 100000 counts at 50 MHz, 2 ms.
  block.Write(FpgaMainBlock::kLinePeriodLo, 2, 0x86A0);  // 2 ms: 100000 counts
  block.Write(FpgaMainBlock::kLinePeriodHi, 2, 0x0001);
  block.Write(FpgaMainBlock::kLineMode, 2, 6);
  constexpr Nanos kPeriod = 2 * kNsPerMs;
  constexpr Nanos kLate = 700 * kNsPerUs;
  block.SetLineInterruptLate(kLate, 2);
  const Nanos edge = board.Clock().Now();
  block.Write(FpgaMainBlock::kTimerCtrl, 2, 0x0004);
  // Sample the pin every microsecond over the run.
  bool bLast = true;
  // Line and late times lie on the microsecond grid and each pin pulse lasts 1 us, so one sample
  // per microsecond catches every fall at the exact time of its fall.
  for (Nanos t = 0; t < 8 * kPeriod; t += kNsPerUs) {
    Run(kNsPerUs);
    const bool bLevel = gpio.PinLevel(FpgaMainBlock::kLinePin);
    if (bLast && !bLevel) pinFalls.push_back(board.Clock().Now());
    bLast = bLevel;
  }
  ASSERT_EQ(observed.size(), 6u);
  for (size_t i = 0; i < observed.size(); ++i) EXPECT_EQ(observed[i], edge + static_cast<Nanos>(i + 1) * kPeriod) << i;
  EXPECT_TRUE(bPinWasHigh) << "the drive sees each line before its pin falls";
  const std::vector<Nanos> expectedFalls = {observed[0] + kLate, observed[1] + kLate, observed[2], observed[3],
                                            observed[4], observed[5]};
  EXPECT_EQ(pinFalls, expectedFalls);
  EXPECT_TRUE(board.Faults().empty());
}

TEST_F(FpgaModel, TheConverterSamplesTheSelectedChannelAfterItsConversionTime) {
  std::vector<std::pair<uint32_t, bool>> asked;
  block.SetAnalogSource([&](uint32_t channel, bool bColorL) {
    asked.emplace_back(channel, bColorL);
    return static_cast<uint16_t>(0xFC00u | channel);
  });
  // COLOR_CTRL bit 8 selects the left colour sensor, so the source is asked with true.
  block.Write(FpgaMainBlock::kColorCtrl, 2, 0x0100);
  block.Write(FpgaMainBlock::kAdcMux, 2, 0x8);
  // The mux's 0x8 is the high nibble and this 3 the low one: channel 0x83. The source is asked
  // only once, for that channel.
  block.Write(FpgaMainBlock::kAdcChannel, 2, 0x3);
  EXPECT_EQ(block.AdcChannel(), 0x83u);
  Run(FpgaMainBlock::kAdcConversion - 1);
  // One nanosecond before the conversion ends ADC_DATA still has the last result, 0 after reset.
  EXPECT_EQ(Reg16(FpgaMainBlock::kAdcData), 0u) << "still converting: the last result";
  Run(1);
  // The source returns 0xFC83; ADC_DATA keeps its low 10 bits, 0x083.
  EXPECT_EQ(Reg16(FpgaMainBlock::kAdcData), 0x083u) << "10 bits";
  EXPECT_EQ(asked, (std::vector<std::pair<uint32_t, bool>>{{0x83u, true}}));
}

// A word read as the models set it costs no call; each drive over it (a
// bit, the override, a source) is read from the moment it is installed
// until it goes, and touches only its own word.
TEST_F(FpgaModel, AnInputWordReadsEveryDriveFromItsInstallUntilItGoes) {
  // Trace: the bit makes 0xF1 from 0xF0; released it reads 0; the override flagged before it
  // exists changes nothing; installed it XORs 0xFF00 to 0xFFF0; the source's 0x1201 reads 0x1200
  // because the InputBit, still false, drives bit 0 over it.
  bool bBit = true;
  struct Step {
    const char* what;
    std::function<void()> change;
    uint16_t in1;
  };
  const Step steps[] = {
      {"as set", [&] { block.SetInputWord(1, 0x00F0); }, 0x00F0},
      {"a bit driven by another device", [&] { block.SetInputBit(1, 0x0001, [&] { return bBit; }); }, 0x00F1},
      {"the bit's device lets go", [&] { bBit = false; }, 0x00F0},
      {"the override flagged before it is installed", [&] { block.OverrideInput(1, true); }, 0x00F0},
      {"the override installed",
       [&] { block.SetInputOverride([](uint32_t, uint16_t value) { return static_cast<uint16_t>(value ^ 0xFF00u); }); },
       0xFFF0},
      {"the override lets go of the word", [&] { block.OverrideInput(1, false); }, 0x00F0},
      {"a source", [&] { block.SetInputSource(1, [] { return uint16_t{0x1201}; }); }, 0x1200},
      {"the source removed", [&] { block.SetInputSource(1, nullptr); }, 0x00F0},
  };
  block.SetInputWord(0, 0x0A0A);
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    EXPECT_EQ(Reg16(FpgaMainBlock::kIn1), step.in1);
    // Every drive installed here touches IN1 only.
    EXPECT_EQ(Reg16(FpgaMainBlock::kIn0), 0x0A0Au) << "the other word as set";
  }
}

// The sensors' plain input words are sampled polls from reset on (a loop
// that only samples them skips a bounded quantum per turn); a word a drive
// may change at any read (a bit, a source, the override), IN3's EEPROM
// lines and every other register are not, and turning sampling off makes
// every input word a plain access.
TEST_F(FpgaModel, ThePlainSensorWordsAreSampledPollsFromReset) {
  // The flags per case: IN1 keeps its bit to the end and is never sampled again; dropping the
  // source frees IN2, and unflagging IN0 frees it though the override stays installed.
  struct Case {
    const char* what;
    std::function<void()> change;
    bool in0, in1, in2;
  };
  const Case cases[] = {
      {"from reset", [] {}, true, true, true},
      {"a bit over IN1", [&] { block.SetInputBit(1, 0x0004, [] { return true; }); }, true, false, true},
      {"a source over IN2", [&] { block.SetInputSource(2, [] { return uint16_t{0}; }); }, true, false, false},
      {"the override installed over IN0",
       [&] {
         // Flagged before the override exists; installing it notes every word again, which is when
         // IN0 stops being plain.
         block.OverrideInput(0, true);
         block.SetInputOverride([](uint32_t, uint16_t value) { return value; });
       },
       false, false, false},
      {"every drive gone",
       [&] {
         block.SetInputSource(2, nullptr);
         block.OverrideInput(0, false);
       },
       true, false, true},
      {"sampling turned off", [&] { block.SampleInputWords(false); }, false, false, false},
      {"and on again", [&] { block.SampleInputWords(true); }, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.change();
    EXPECT_EQ(block.ReadIsSampled(FpgaMainBlock::kIn0), c.in0);
    EXPECT_EQ(block.ReadIsSampled(FpgaMainBlock::kIn1), c.in1);
    EXPECT_EQ(block.ReadIsSampled(FpgaMainBlock::kIn2), c.in2);
    EXPECT_FALSE(block.ReadIsSampled(FpgaMainBlock::kIn3)) << "the EEPROM's data-out lines";
  }
}

TEST_F(FpgaModel, InputsBoardFactsByteLanesAndWriteObservers) {
  // IN3's source is called on every read: 1 on the first, 2 on the next.
  block.SetInputWord(0, 0x8001);
  uint16_t in3 = 0;
  block.SetInputSource(3, [&] { return ++in3; });
  EXPECT_EQ(Reg16(FpgaMainBlock::kIn0), 0x8001u);
  EXPECT_EQ(Reg16(FpgaMainBlock::kIn3), 1u);
  EXPECT_EQ(Reg16(FpgaMainBlock::kIn3), 2u) << "a source answers each read";
  EXPECT_EQ(Reg16(FpgaMainBlock::kPcbRev), kPcbRevision);
  EXPECT_EQ(Reg16(FpgaMainBlock::kHeadInfo), FpgaMainBlock::kHeadInfoReset);

  std::vector<std::pair<uint32_t, uint16_t>> writes;
  block.AddWriteObserver([&](uint32_t offset, uint16_t value) { writes.emplace_back(offset, value); });
  // The byte write at 0x3F merges into the high byte of halfword 0x3E: 0xAA55 becomes 0x1255, and
  // the observer sees the halfword's offset and merged value.
  block.Write(FpgaMainBlock::kSubstepCtrl, 2, 0xAA55);
  block.Write(FpgaMainBlock::kSubstepCtrl + 1, 1, 0x12);
  // A 32-bit write is two halfword writes, low address first: 0x30 gets 0x0002, then 0x32 gets
  // 0x0003.
  block.Write(FpgaMainBlock::kDcMotor0, 4, 0x00030002u);
  EXPECT_EQ(Reg16(FpgaMainBlock::kSubstepCtrl), 0x1255u);
  EXPECT_EQ(block.Read(FpgaMainBlock::kDcMotor0, 4), 0x00030002u);
  EXPECT_EQ(writes, (std::vector<std::pair<uint32_t, uint16_t>>{
                        {0x3E, 0xAA55}, {0x3E, 0x1255}, {0x30, 0x0002}, {0x32, 0x0003}}));
}

TEST_F(FpgaModel, RangedWriteObserversSeeOnlyTheirRegistersInTheOrderTheyWereAdded) {
  std::vector<std::pair<char, uint32_t>> calls;
  // Ranges a [0x30, 0x36], b [0x46] and c [0x34, 0x46]. Trace: 0x30 calls a; 0x36 and the byte at
  // 0x37 each call a then c; 0x46 calls b then c; 0x2C, 0x48 and 0x60 call none.
  block.AddWriteObserver(0x30, 0x36, [&](uint32_t offset, uint16_t) { calls.emplace_back('a', offset); });
  block.AddWriteObserver(0x46, 0x46, [&](uint32_t offset, uint16_t) { calls.emplace_back('b', offset); });
  block.AddWriteObserver(0x34, 0x46, [&](uint32_t offset, uint16_t) { calls.emplace_back('c', offset); });
  struct Access {
    uint32_t offset;
    uint32_t width;
  };
  // 0x2C, 0x48 and 0x60 have no observer; the byte write at 0x37 is one of
  // its halfword 0x36.
  for (const Access& a : {Access{0x2C, 2}, Access{0x30, 2}, Access{0x36, 2}, Access{0x37, 1}, Access{0x46, 2},
                          Access{0x48, 2}, Access{0x60, 2}}) {
    block.Write(a.offset, a.width, 1);
  }
  EXPECT_EQ(calls, (std::vector<std::pair<char, uint32_t>>{
                       {'a', 0x30}, {'a', 0x36}, {'c', 0x36}, {'a', 0x36}, {'c', 0x36}, {'b', 0x46}, {'c', 0x46}}));
}

}  // namespace
}  // namespace sim
