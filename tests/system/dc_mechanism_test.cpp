// The firmware's motors, encoders and colour sensors on the virtual board's
// DC mechanism: the boot moves nothing, a chopper's screen runs its axis at
// its duty to the switch the firmware reads, the ribbon check screen counts
// what the ribbon shafts turn, and each ribbon panel under each unit is
// classified by its colour-sensor set on both kinds of board.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "firmware/control/error_manager.h"
#include "firmware/control/panel_test_rig.h"
#include "firmware/devices/color_sensor.h"
#include "firmware/devices/machine_actuators.h"
#include "firmware/devices/machine_ports.h"
#include "firmware/devices/sensors.h"
#include "firmware/devices/slit.h"
#include "firmware/devices/unit_switch.h"
#include "firmware/platform/us_timer.h"
#include "firmware/sequences/event_actions.h"
#include "sim/mechanism/input_faults.h"
#include "sim/mechanism/dc_mechanism.h"

namespace {

using paneltest::PanelKey;
using testsupport::Ms;

// Every test here reaches the DC mechanism through this lookup on the machine's board. The result
// is dereferenced at once, so the board must carry a DcMechanism.
sim::DcMechanism& MechanismOf(sim::Machine& m) { return *m.GetBoard().FindDevice<sim::DcMechanism>(); }

// ---- the boot ----

class MechanismAtBoot : public testsupport::MachineTest {};

// The boot must leave every motor, axis, load and LED untouched, and must switch the motor supply
// on.
TEST_F(MechanismAtBoot, NothingMovesAndTheMotorSupplyComesUp) {
  Boot();
  m_machine->RunUntil([this] { return m_machine->Logged("Main Loop ..."); }, testsupport::kStartUp + Ms(10000));
  ASSERT_TRUE(m_machine->Logged("Main Loop ..."));
  // The extra half second after the main loop starts lets any late move reach the trace. The trace
  // is checked from time 0, so it covers the whole boot.
  m_machine->RunFor(Ms(500));
  const sim::DcMechanism& mechanism = MechanismOf(*m_machine);
  const sim::MechanismTrace& trace = mechanism.Trace();
  EXPECT_FALSE(trace.AnythingMovedSince(0)) << trace.Text();
  EXPECT_TRUE(mechanism.SupplyOn());
  // The ribbon managers leave both units' ribbon motors braked; every
  // other motor stands at its stop level.
  for (uint32_t m = 0; m < sim::Index(sim::DcMotor::Count); ++m) {
    const auto motor = static_cast<sim::DcMotor>(m);
    const bool bRibbon = motor == sim::DcMotor::RibSrcL || motor == sim::DcMotor::RibSrcR ||
                         motor == sim::DcMotor::RibDstL || motor == sim::DcMotor::RibDstR;
    EXPECT_EQ(mechanism.Drive(motor), bRibbon ? sim::DriveState::Brake : sim::DriveState::Stop)
        << sim::kDcMotorWiring[m].pszName;
  }
  // Each axis must still stand at the start position given by its own geometry.
  for (uint32_t a = 0; a < sim::Index(sim::Axis::Count); ++a) {
    EXPECT_EQ(mechanism.Position(static_cast<sim::Axis>(a)), mechanism.Geometry(static_cast<sim::Axis>(a)).start)
        << sim::kAxisWiring[a].pszName;
  }
  EXPECT_EQ(mechanism.LoadsOn(), 0u);
  EXPECT_EQ(mechanism.LedsOn(), 0u);
  uint32_t ulSupply = 0;
  // The AD read runs inside the firmware through RunStep, which fails the test if the step does
  // not finish within one second.
  ASSERT_TRUE(m_machine->RunStep([&ulSupply] { g_Ad24Vol.Read(&ulSupply); }, Ms(1000)));
  // The supply-wait cases below use the same level of 414 to tell a present supply from an absent
  // one.
  EXPECT_GT(ulSupply, 414u) << "the supply monitor sees the motors enabled";
}

// The wait for the motor supply before the mechanism homes: a supply that
// is up ends it at its first reading; without one it gives up after two
// seconds and raises nothing, leaving the moves to time out.
struct SupplyCase {
  const char* pszName;
  bool bFailed;
  // When true, the reading Wait24VSupply returns must be above 414. When false, it must be at or
  // below it.
  bool bPresent;  // the returned reading above 414
  // Inclusive lower bound on the wait, in microseconds. For supply_failed, 2000000 is the
  // two-second give-up.
  uint32_t ulMinUs;
  // Exclusive upper bound, in microseconds. For supply_failed, 2002000 allows less than 2 ms
  // beyond the give-up. For supply_up, 1000 means the first reading ends the wait.
  uint32_t ulMaxUs;
};
const SupplyCase kSupplyCases[] = {
    {"supply_up", false, true, 0, 1000},
    {"supply_failed", true, false, 2000000, 2002000},
};

// Scans every error index from 0 to 0xFFFF. ulIndex is 32 bits wide, so the <= 0xFFFF bound does
// end the loop.
std::vector<uint32_t> RaisedErrors() {
  std::vector<uint32_t> raised;
  for (uint32_t ulIndex = 0; ulIndex <= 0xFFFFu; ++ulIndex) {
    if (IsErrorRaised(ulIndex)) raised.push_back(ulIndex);
  }
  return raised;
}

class SupplyWait : public MechanismAtBoot, public ::testing::WithParamInterface<SupplyCase> {};

TEST_P(SupplyWait, EndsAtTheFirstReadingAboveItsLevelOrAfterTwoSeconds) {
  const SupplyCase& c = GetParam();
  Boot();
  m_machine->RunUntil([this] { return m_machine->Logged("Main Loop ..."); }, testsupport::kStartUp + Ms(10000));
  ASSERT_TRUE(m_machine->Logged("Main Loop ..."));
  // The supply fault is set only after the main loop is up, so the boot itself runs with a working
  // supply.
  m_machine->MechanismFaults().SetMotorSupplyFailed(c.bFailed);
  // The snapshot taken before the wait means any error the wait itself raises would show up as a
  // difference.
  const std::vector<uint32_t> before = RaisedErrors();
  uint32_t ulReading = 0, ulElapsedUs = 0;
  ASSERT_TRUE(m_machine->RunStep(
      [&] {
        // Both timestamps come from the firmware's microsecond timer inside the same step. Elapsed
        // works out their difference.
        const uint32_t ulStart = g_UsTimer.NowUs();
        ulReading = Wait24VSupply();
        ulElapsedUs = g_UsTimer.Elapsed(ulStart, g_UsTimer.NowUs());
      },
      Ms(5000)));
  EXPECT_EQ(ulReading > 414u, c.bPresent) << ulReading;
  EXPECT_GE(ulElapsedUs, c.ulMinUs);
  EXPECT_LT(ulElapsedUs, c.ulMaxUs);
  EXPECT_EQ(RaisedErrors(), before) << "the wait raises nothing";
}

INSTANTIATE_TEST_SUITE_P(Cases, SupplyWait, ::testing::ValuesIn(kSupplyCases),
                         [](const ::testing::TestParamInfo<SupplyCase>& c) { return std::string(c.param.pszName); });

// ---- the service screens, by key presses ----

class MechanismScreens : public paneltest::PanelTest {
 protected:
  sim::DcMechanism& Mechanism() { return MechanismOf(*m_machine); }
  // Each screen test sets the motor-enable port first, from the app context, before any screen
  // drives a motor.
  void EnableMotors() {
    InApp([] { g_PortMotorEnable.Set(); });
  }
};

TEST_F(MechanismScreens, TheChopperScreenRunsItsAxisAtItsDutyToTheSwitchTheFirmwareReads) {
  // The left head, up at rest, driven down ("+") at half duty.
  EnableMotors();
  InApp([] { g_ChopMotorHeadL.SetDuty(50); });
  Start([] {
    g_Lcd.WriteText("Head L          ", 0, 16);
    g_ChopMotorHeadL.TestScreen(1);
  });
  ASSERT_TRUE(RunUntilShown("Head L +OFF: 50%")) << Lcd().Visible();
  // The trace is cleared here, so the first HeadL entry read below is the start of this run and
  // not an earlier one.
  Mechanism().Trace().Clear();
  Keys().Tap(PanelKey::Enter, Ms(200), Ms(20));
  ASSERT_TRUE(RunUntilShown("Head L + ON: 50%")) << Lcd().Visible();
  const sim::AxisGeometry& head = Mechanism().Geometry(sim::Axis::HeadL);
  // At 50% duty the axis moves at half of fullSpeed, hence the factor 2. For example, a length of
  // 500 at a fullSpeed of 1000 a second gives 500 * 2 * 1000 ms / 1000 = 1000 ms.
  const sim::Nanos travelTime = static_cast<sim::Nanos>(head.length) * 2 * 1000 * Ms(1) / head.fullSpeed;
  RunFor(travelTime + Ms(100));
  EXPECT_EQ(Mechanism().Position(sim::Axis::HeadL), head.length);
  const auto positions = Mechanism().Trace().Of("HeadL");
  ASSERT_GE(positions.size(), 2u) << Mechanism().Trace().Text();
  EXPECT_EQ(positions.front().value, 0);
  EXPECT_EQ(positions.back().value, head.length);
  // The time is compared exactly, so any ramp or deviation from half speed in the simulation fails
  // this check.
  EXPECT_EQ(positions.back().at - positions.front().at, travelTime) << "half duty, half speed";
  // The InApp lambda below captures nothing, so it writes the switch readings into statics the
  // test can read afterwards.
  static uint32_t s_ulDown, s_ulUp;
  Keys().Tap(PanelKey::Enter, Ms(200), Ms(20));
  ASSERT_TRUE(RunUntilShown("Head L +OFF: 50%")) << Lcd().Visible();
  RunFor(Ms(300));  // the key's release
  Keys().Tap(PanelKey::Clear, Ms(200), Ms(20));
  ASSERT_TRUE(Finish(Ms(1000)));
  InApp([] {
    g_SensorHeadLDn.Read(&s_ulDown);
    g_SensorHeadLUp.Read(&s_ulUp);
  });
  // With the head run down its full length, the down switch must read 1 and the up switch 0.
  EXPECT_EQ(s_ulDown, 1u);
  EXPECT_EQ(s_ulUp, 0u);
  EXPECT_EQ(Mechanism().Drive(sim::DcMotor::HeadL), sim::DriveState::Stop);
}

TEST_F(MechanismScreens, TheRibbonCheckScreenCountsWhatTheRibbonShaftsTurn) {
  EnableMotors();
  Start([] { g_SlitRibEncDstL.CheckRoutine(); });
  ASSERT_TRUE(RunUntilShown("RibEncDstL:    0")) << Lcd().Visible();
  // Menu starts the check. The destination motor runs forward and the source motor in reverse,
  // with unit L's reverse clutch engaged.
  Keys().Tap(PanelKey::Menu, Ms(200), Ms(20));
  RunFor(Ms(1000));
  EXPECT_EQ(Mechanism().Drive(sim::DcMotor::RibDstL), sim::DriveState::Forward);
  EXPECT_EQ(Mechanism().Drive(sim::DcMotor::RibSrcL), sim::DriveState::Reverse);
  EXPECT_EQ(Mechanism().SpeedPercent(sim::DcMotor::RibDstL), 99u);
  EXPECT_EQ(Mechanism().SpeedPercent(sim::DcMotor::RibSrcL), 100u);
  EXPECT_EQ(Mechanism().LoadsOn(), 0x0001u) << "the ribbon reverse clutch of unit L";
  const std::string shown = Lcd().Visible();
  EXPECT_EQ(shown.substr(0, 11), "RibEncDstL:");
  // The count follows the 11-character "RibEncDstL:" label. Padding such as "    0" parses to 0.
  const int counted = std::stoi(shown.substr(11));
  EXPECT_GT(counted, 100) << shown;
  RunFor(Ms(500));
  // A larger count half a second later shows that the encoder is still being counted while the
  // shafts turn.
  EXPECT_GT(std::stoi(Lcd().Visible().substr(11)), counted) << "and it rises";
  Keys().Tap(PanelKey::Clear, Ms(200), Ms(20));
  ASSERT_TRUE(Finish(Ms(1000)));
  EXPECT_EQ(Mechanism().Drive(sim::DcMotor::RibDstL), sim::DriveState::Stop);
  EXPECT_EQ(Mechanism().Drive(sim::DcMotor::RibSrcL), sim::DriveState::Stop);
  EXPECT_EQ(Mechanism().LoadsOn(), 0u);
  const auto clutch = Mechanism().Trace().Of("ClutchRibRvsL");
  // Exactly two clutch entries are expected: on when the check starts and off at Clear.
  ASSERT_EQ(clutch.size(), 2u);
  EXPECT_EQ(clutch[0].value, 1);
  EXPECT_EQ(clutch[1].value, 0);
}

// ---- the colour sensors, end to end ----

class PanelsEndToEnd : public paneltest::PanelTest, public ::testing::WithParamInterface<uint32_t> {
 protected:
  // Boots the panel test app on the board revision given by the parameter. The boot must reach
  // ready within the boot limit.
  void SetUp() override {
    sim::MachineOptions options;
    options.appEntry = paneltest::AppEntry;
    options.pcbRevision = GetParam();
    Boot(std::move(options));
    m_machine->RunUntil([] { return paneltest::g_app.bReady; }, paneltest::kBootLimit);
    ASSERT_TRUE(paneltest::g_app.bReady);
  }
};

// The colour inputs as the start-up wires them for the board's revision.
void WireColorInputs(uint32_t ulPcbRevision) {
  // On revision 0 each unit has its own channel, 128 and 129, in mode 0. On other revisions both
  // units share channel 128, with L in the colour-sensor mode.
  if (ulPcbRevision == 0) {
    g_AdCSenL.SetChannel(128);
    g_AdCSenL.SetMode(0);
    g_AdCSenR.SetChannel(129);
    g_AdCSenR.SetMode(0);
  } else {
    g_AdCSenL.SetChannel(128);
    g_AdCSenL.SetMode(CAnalogSensor::kModeColorSensorL);
    g_AdCSenR.SetChannel(128);
    g_AdCSenR.SetMode(0);
  }
}

TEST_P(PanelsEndToEnd, EachPanelUnderEachUnitIsClassifiedAsThatPanel) {
  const sim::Panel panels[] = {sim::Panel::Yellow, sim::Panel::Magenta, sim::Panel::Cyan, sim::Panel::Overcoat};
  const uint32_t ulRevision = GetParam();
  InApp([ulRevision] { WireColorInputs(ulRevision); });
  for (uint32_t unit : {0u, 1u}) {
    for (sim::Panel panel : panels) {
      SCOPED_TRACE(testing::Message() << "unit " << unit << " panel " << static_cast<int>(panel));
      // The other unit shows another panel, which must not leak in.
      const sim::Panel other = panel == sim::Panel::Cyan ? sim::Panel::Yellow : sim::Panel::Cyan;
      sim::DcMechanism& mechanism = MechanismOf(*m_machine);
      mechanism.SetRibbonPanel(unit == 0 ? sim::PrintUnit::L : sim::PrintUnit::R, panel);
      mechanism.SetRibbonPanel(unit == 0 ? sim::PrintUnit::R : sim::PrintUnit::L, other);
      // The firmware-side lambda writes its results into statics, which the test checks once InApp
      // returns.
      static uint32_t s_ulClass, s_ulDone;
      static uint16_t s_ausValues[3];
      InApp([unit] {
        SelectUnit(unit);
        g_pCurColorSensorSet->Reset();
        s_ulDone = 0;
        const uint32_t ulStart = paneltest::NowMs();
        // Polls ClassifyPanel until it reports done, giving up after 1000 ms by the app's clock.
        // If it gives up, s_ulDone stays 0 and the assertion below fails.
        while (s_ulDone == 0 && paneltest::NowMs() - ulStart < 1000) {
          g_pCurColorSensorSet->ClassifyPanel(&s_ulClass, s_ausValues, &s_ulDone);
        }
        // Resetting the sensor set and reselecting unit 0 means each panel in the loop starts from
        // the same state.
        g_pCurColorSensorSet->Reset();
        SelectUnit(0);
      });
      ASSERT_EQ(s_ulDone, 1u);
      EXPECT_EQ(s_ulClass, static_cast<uint32_t>(panel));
      // The red, green and blue values must match exactly the levels the simulation sets for that
      // panel.
      EXPECT_EQ(s_ausValues[0], sim::RibbonColors::Level(panel, sim::LedColor::Red));
      EXPECT_EQ(s_ausValues[1], sim::RibbonColors::Level(panel, sim::LedColor::Green));
      EXPECT_EQ(s_ausValues[2], sim::RibbonColors::Level(panel, sim::LedColor::Blue));
    }
  }
}

// Revisions 0 and 1 cover both branches of WireColorInputs.
INSTANTIATE_TEST_SUITE_P(PcbRevisions, PanelsEndToEnd, ::testing::Values(0u, 1u));

}  // namespace
