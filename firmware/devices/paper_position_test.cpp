// The paper position on real pulses: the moves' counting by excitation
// mode, the stops at the target, the speed-profile rows and the one-move
// feed drive.
#include "firmware/devices/paper_position.h"

#include <gtest/gtest.h>

#include "firmware/devices/fpga_interrupt.h"
#include "firmware/devices/machine_actuators.h"
#include "firmware/devices/ramps.h"
#include "firmware/devices/settings.h"
#include "firmware/devices/stepper_test_rig.h"
#include "firmware/mechanism/eject_motor.h"

namespace steppertest {
namespace {

// Fixture for the paper-position tests: each step runs inside the application through InApp, and
// TearDown stops both steppers so that no pulse train carries over into the next test.
class PaperPosition : public StepperTest {
 protected:
  // g_Ramp01 and g_Ramp06 are the acceleration and deceleration pair that the profile table below
  // gives to profile 2, so every move in these tests runs on these two ramps.
  void SetUp() override {
    StepperTest::SetUp();
    // Profile 2 on both steppers: 1000 to 2000 pulses per second in 10 ms.
    InApp([] {
      g_Ramp01.SetupByRate(1000, 2000, 10);
      g_Ramp06.SetupByRate(1000, 2000, 10);
      g_PaperPosition.SetParam(PAPER_PARAM_MAIN_PROFILE, 2);
      g_PaperPosition.SetParam(PAPER_PARAM_SUB_PROFILE, 2);
    });
  }
  void TearDown() override {
    InApp([] {
      g_StpmtrMain.Stop();
      g_StpmtrSub.Stop();
    });
    StepperTest::TearDown();
  }
  // Reads the current point in steps through an out parameter; it returns 0 if the getter writes
  // nothing.
  static int32_t Position() {
    int32_t lSteps = 0;
    g_PaperPosition.GetCurrentPointSteps(&lSteps);
    return lSteps;
  }
  // Nonzero while the last move has not reached its target; the cases below read 1 for a move cut
  // short and 0 once the move ends.
  static uint32_t Moving() {
    uint32_t ulMoving = 0;
    g_PaperPosition.GetMoving(&ulMoving);
    return ulMoving;
  }
  // Interrupt count at index 3, taken as one per pulse of the paper-step line; WaitPaperSteps
  // subtracts with unsigned arithmetic, so the wait still works if this counter wraps.
  static uint32_t PaperSteps() { return g_ulFpgaIrqCount[3]; }
  // In the application: waits until the paper-step line has pulsed n more
  // times since `from`.
  static void WaitPaperSteps(uint32_t from, uint32_t n) {
    while (PaperSteps() - from < n) CpuRelax();
  }
};

// Each case sets an excitation mode and a start point, then asks MoveSteps for a relative move. It
// checks the pulses handed to the main stepper, where those pulses leave the count, and whether
// the move ended. Example: mode 4 from 50 by -10 gives 40 pulses at a quarter step each and ends
// at 40; mode 3 from -3 by +6 gives 12 pulses at half a step each and ends at 3.
TEST_F(PaperPosition, MovesCountByExcitationModeAndHaltAtTheTarget) {
  struct Case {
    const char* pszWhat;
    uint32_t ulMode;
    int32_t lStart;
    int32_t lSteps;         // MoveSteps
    uint32_t ulPulses;      // given to the main stepper
    int32_t lEnd;           // after those pulses
    uint32_t ulMovingAfter;
  };
  // In mode 1 each pulse counts two steps, so 101 steps become 50 pulses; the count stops at 100,
  // one short of the target, and the move stays open.
  const Case cases[] = {
      {"mode 2 +100", 2, 0, 100, 100, 100, 0},
      {"mode 1 +101: never on the odd target", 1, 0, 101, 50, 100, 1},
      {"mode 4 -10", 4, 50, -10, 40, 40, 0},
      {"mode 3 +6", 3, -3, 6, 12, 3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszWhat);
    // The sentinels 9 and -1 are values that no case expects, so a getter that leaves its out
    // parameter untouched fails the checks.
    int32_t lEnd = 0, lAfterMore = 0;
    uint32_t ulGiven = 0, ulMoving = 9;
    int32_t lMainState = -1, lSubState = -1;
    InApp([&] {
      g_PaperPosition.SetParam(PAPER_PARAM_EXCITATION_MODE, c.ulMode);
      g_PaperPosition.SetCurrentPointOffset(0, c.lStart);
      const uint32_t ulFrom = PaperSteps();
      EXPECT_EQ(g_PaperPosition.MoveSteps(c.lSteps), 0);
      g_StpmtrMain.GetTargetSteps(&ulGiven);
      // The position and state are read right after the exact number of pulses that was given, so
      // any count past the target would show up here.
      WaitPaperSteps(ulFrom, c.ulPulses);
      lEnd = Position();
      ulMoving = Moving();
      g_StpmtrMain.GetState(&lMainState);
      g_StpmtrSub.GetState(&lSubState);
      // A move that did not reach its target goes on counting past it.
      if (ulMoving != 0) {
        WaitPaperSteps(ulFrom, c.ulPulses + 2);
        lAfterMore = Position();
      }
      // Each case ends with StopAtTarget, including the open mode 1 move, so the next case does
      // not start while a move is still running.
      g_PaperPosition.StopAtTarget();
    }, Ms(10000));
    EXPECT_EQ(ulGiven, c.ulPulses);
    EXPECT_EQ(lEnd, c.lEnd);
    EXPECT_EQ(ulMoving, c.ulMovingAfter);
    // A finished move leaves both steppers idle, even though the counted pulses go to the main
    // stepper.
    if (c.ulMovingAfter == 0) {
      EXPECT_EQ(lMainState, STPMTR_IDLE);
      EXPECT_EQ(lSubState, STPMTR_IDLE);
    } else {
      // The two extra mode 1 pulses add 2 each: 100 + 4 = 104.
      EXPECT_EQ(lAfterMore, c.lEnd + 4);
    }
  }
  // Mode 2's 100 steps: 100 half steps of the main shaft forward.
  EXPECT_EQ(Drivers().ShaftEighths(sim::Stepper::Main) % 8, 0);
}

// SetUp sets no excitation mode, so 8 paper pulses leave the position at 0 and the move of 5 still
// open.
TEST_F(PaperPosition, BeforeAnExcitationModePulsesDoNotCount) {
  InApp([] {
    const uint32_t ulFrom = PaperSteps();
    g_PaperPosition.MoveSteps(5);
    WaitPaperSteps(ulFrom, 8);
    EXPECT_EQ(Position(), 0);
    EXPECT_EQ(Moving(), 1u);
    g_PaperPosition.StopAtTarget();
  });
}

// With the no-stop flag set, a move of 10 keeps counting: after 14 pulses the position is 14 and
// the move is still open.
TEST_F(PaperPosition, TheNoStopFlagCountsPastTheTarget) {
  InApp([] {
    g_PaperPosition.SetParam(PAPER_PARAM_EXCITATION_MODE, 2);
    g_PaperPosition.SetParam(PAPER_PARAM_NO_STOP, 1);
    const uint32_t ulFrom = PaperSteps();
    g_PaperPosition.MoveSteps(10);
    WaitPaperSteps(ulFrom, 14);
    EXPECT_EQ(Position(), 14);
    EXPECT_EQ(Moving(), 1u);
    g_PaperPosition.StopAtTarget();
  });
}

TEST_F(PaperPosition, AbsoluteMovesKeepTheHalfStepParityAndStopAtOnceWhenThere) {
  InApp([] {
    // 5 lines at 4000 steps per 1000 lines: 20 steps.
    g_PaperPosition.SetParam(PAPER_PARAM_EXCITATION_MODE, 1);
    g_PaperPosition.SetCurrentPointOffset(0, 7);
    const uint32_t ulFrom = PaperSteps();
    // From 7 to the target of 21 is 14 steps, and mode 1 counts two per pulse, so the main stepper
    // is given 7 pulses; the target 21 keeps the odd parity of the start point 7.
    EXPECT_EQ(g_PaperPosition.MoveTo(3, 2), 0);
    int32_t lTarget = 0;
    uint32_t ulGiven = 0;
    g_PaperPosition.GetTarget(&lTarget);
    g_StpmtrMain.GetTargetSteps(&ulGiven);
    EXPECT_EQ(lTarget, 21);
    EXPECT_EQ(ulGiven, 7u);
    WaitPaperSteps(ulFrom, 7);
    EXPECT_EQ(Position(), 21);
    EXPECT_EQ(Moving(), 0u);

    // Already there: halted at once, result 0, no pulse asked for.
    g_PaperPosition.SetParam(PAPER_PARAM_EXCITATION_MODE, 2);
    g_PaperPosition.SetCurrentPointOffset(5, 0);
    // A constant run is started first, so the idle state checked below shows that MoveTo halted a
    // running stepper when it was already at its target.
    g_StpmtrMain.RunConstant(1000, 0, 2, 0);
    EXPECT_EQ(g_PaperPosition.MoveTo(5, 0), 0);
    int32_t lState = -1;
    g_StpmtrMain.GetState(&lState);
    EXPECT_EQ(lState, STPMTR_IDLE);
    EXPECT_EQ(Moving(), 0u);
  });
  // Read outside the application after everything returns: FPGA channel 0, the main stepper's
  // channel, is no longer pulsing.
  EXPECT_FALSE(Fpga().PulsesRunning(0));
}

// Every speed profile: which stepper starts, on which acceleration table
// (told apart by its first period), and the deceleration table it pairs.
TEST_F(PaperPosition, EverySpeedProfileRowStartsItsSteppersOrRefusesThem) {
  InApp([] {
    // Each table gets its own start rate, 400 plus 10 per index, so the first period loaded into
    // the FPGA identifies which table was loaded.
    for (uint32_t i = 0; i < RAMP_TABLE_COUNT; ++i) g_aRampSpecs[i].pRamp->SetupByRate(400 + 10 * i, 3000, 10);
    g_PaperPosition.SetParam(PAPER_PARAM_EXCITATION_MODE, 2);
    // Excited beforehand, so no start waits for its driver while the other
    // stepper already pulses.
    g_StpmtrMain.SetExcitation(1);
    g_StpmtrSub.SetExcitation(1);
  });
  // A null acceleration table means that stepper must not pulse; a null deceleration table skips
  // the period check at the end.
  struct Row {
    uint32_t ulProfile;
    const CRampTable* pMainAccel;
    const CRampTable* pMainDecel;
    const CRampTable* pSubAccel;
    const CRampTable* pSubDecel;
  };
  // Profile 5 starts only the main stepper, and profiles 20 to 23 and 30 to 33 start only the sub
  // stepper; the last four rows start nothing, yet MoveSteps still returns 0 for them.
  const Row rows[] = {
      {0, &g_Ramp27, &g_Ramp27, &g_Ramp28, &g_Ramp28},
      {1, &g_Ramp00, &g_Ramp05, &g_Ramp00, &g_Ramp05},
      {2, &g_Ramp01, &g_Ramp06, &g_Ramp01, &g_Ramp06},
      {3, &g_Ramp02, &g_Ramp07, &g_Ramp02, &g_Ramp07},
      {4, &g_Ramp03, &g_Ramp08, &g_Ramp03, &g_Ramp08},
      {5, &g_Ramp04, &g_Ramp09, nullptr, nullptr},
      {6, &g_Ramp10, &g_Ramp10, &g_Ramp10, &g_Ramp10},
      {7, &g_Ramp10, &g_Ramp11, &g_Ramp10, &g_Ramp11},
      {8, &g_Ramp10, &g_Ramp12, &g_Ramp10, &g_Ramp12},
      {9, &g_Ramp11, &g_Ramp11, &g_Ramp11, &g_Ramp11},
      {10, &g_Ramp11, &g_Ramp12, &g_Ramp11, &g_Ramp12},
      {11, &g_Ramp15, &g_Ramp15, &g_Ramp16, &g_Ramp16},
      {12, &g_Ramp17, &g_Ramp17, &g_Ramp18, &g_Ramp18},
      {13, &g_Ramp19, &g_Ramp19, &g_Ramp20, &g_Ramp20},
      {14, &g_Ramp21, &g_Ramp21, &g_Ramp22, &g_Ramp22},
      {15, &g_Ramp25, &g_Ramp25, &g_Ramp25, &g_Ramp25},
      {20, nullptr, nullptr, &g_Ramp29, &g_Ramp29},
      {21, nullptr, nullptr, &g_Ramp30, &g_Ramp30},
      {22, nullptr, nullptr, &g_Ramp31, &g_Ramp31},
      {23, nullptr, nullptr, &g_Ramp32, &g_Ramp32},
      {30, nullptr, nullptr, &g_Ramp38, &g_Ramp38},
      {31, nullptr, nullptr, &g_Ramp39, &g_Ramp39},
      {32, nullptr, nullptr, &g_Ramp40, &g_Ramp40},
      {33, nullptr, nullptr, &g_Ramp41, &g_Ramp41},
      // Not started, and refused.
      {PAPER_PROFILE_NONE, nullptr, nullptr, nullptr, nullptr},
      {16, nullptr, nullptr, nullptr, nullptr},
      {24, nullptr, nullptr, nullptr, nullptr},
      {0xFFFFFFFFu, nullptr, nullptr, nullptr, nullptr},
  };
  // The main stepper's pulses on pin 3, the sub stepper's on pin 5.
  CStpmtr* const apStepper[2] = {&g_StpmtrMain, &g_StpmtrSub};
  // Pins are numbered from 1, and g_ulFpgaIrqCount is indexed by pin minus 1.
  constexpr uint32_t kPulsePin[2] = {3, 5};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.ulProfile);
    int32_t lResult = 9;
    InApp([&] {
      g_PaperPosition.SetParam(PAPER_PARAM_MAIN_PROFILE, r.ulProfile);
      g_PaperPosition.SetParam(PAPER_PARAM_SUB_PROFILE, r.ulProfile);
      lResult = g_PaperPosition.MoveSteps(1000);
    });
    EXPECT_EQ(lResult, 0);
    const CRampTable* apAccel[2] = {r.pMainAccel, r.pSubAccel};
    const CRampTable* apDecel[2] = {r.pMainDecel, r.pSubDecel};
    for (uint32_t c = 0; c < 2; ++c) {
      // The FPGA channel must be pulsing exactly when the row names an acceleration table for that
      // stepper.
      EXPECT_EQ(Fpga().PulsesRunning(c), apAccel[c] != nullptr) << "channel " << c;
      if (apAccel[c] == nullptr) continue;
      uint16_t* pusTable = nullptr;
      apAccel[c]->GetTable(&pusTable);
      // The FPGA's period register must hold entry 0 of the expected acceleration table.
      EXPECT_EQ(Fpga().Register(sim::FpgaMainBlock::kPulsePeriod[c]), pusTable[0]) << "channel " << c;
    }
    // The deceleration half of the pair: a few steps up, the deceleration
    // joined, and at its end a stepper keeps the period of its
    // deceleration table's entry 1.
    InApp([&] {
      uint32_t aulFrom[2] = {};
      for (uint32_t c = 0; c < 2; ++c) aulFrom[c] = g_ulFpgaIrqCount[kPulsePin[c] - 1];
      const auto stepped = [&](uint32_t c) {
        // A stepper that was never started counts as already stepped, so the wait ends for rows
        // that use only one stepper.
        return apAccel[c] == nullptr || g_ulFpgaIrqCount[kPulsePin[c] - 1] - aulFrom[c] >= 3;
      };
      while (!stepped(0) || !stepped(1)) CpuRelax();
      for (uint32_t c = 0; c < 2; ++c) {
        // JoinDecel is called only on steppers that are pulsing, and only after each one has taken
        // 3 steps.
        if (apAccel[c] != nullptr) apStepper[c]->JoinDecel();
      }
      const auto down = [&](uint32_t c) {
        int32_t lState = -1;
        apStepper[c]->GetState(&lState);
        // Reaching the constant state is taken as the end of the deceleration.
        return apAccel[c] == nullptr || lState == STPMTR_CONSTANT;
      };
      while (!down(0) || !down(1)) CpuRelax();
    });
    for (uint32_t c = 0; c < 2; ++c) {
      if (apDecel[c] == nullptr) continue;
      uint16_t* pusTable = nullptr;
      apDecel[c]->GetTable(&pusTable);
      // Once the deceleration ends, the FPGA keeps entry 1 of the row's deceleration table.
      EXPECT_EQ(Fpga().Register(sim::FpgaMainBlock::kPulsePeriod[c]), pusTable[1]) << "channel " << c;
    }
    InApp([] {
      g_StpmtrMain.Halt();
      g_StpmtrSub.Halt();
      // Both steppers are halted and the moving flag is cleared before the next row's MoveSteps of
      // 1000.
      g_PaperPosition.ClearMoving();
    });
  }
}

// Feed drive 1 starts the eject motor forward for a positive move and in reverse for a negative
// one; 40 leaves it stopped. In every case the parameter reads PAPER_PROFILE_NONE after a single
// MoveSteps.
TEST_F(PaperPosition, AFeedDriveStartsTheEjectMotorForOneMoveInTheMovesDirection) {
  struct Case {
    uint32_t ulFeedDrive;
    int32_t lSteps;
    int32_t lRunning;
    uint32_t ulMotorState;
  };
  for (const Case& c : {Case{1, 10, 1, DC_MOTOR_FORWARD}, Case{1, -10, 1, DC_MOTOR_REVERSE},
                        Case{40, 10, 0, DC_MOTOR_STOPPED}}) {
    uint32_t ulAfter = 0, ulState = 9;
    int32_t lRunning = 9;
    InApp([&] {
      g_PaperPosition.SetParam(PAPER_PARAM_EXCITATION_MODE, 2);
      g_PaperPosition.SetParam(PAPER_PARAM_FEED_DRIVE, c.ulFeedDrive);
      g_PaperPosition.MoveSteps(c.lSteps);
      g_PaperPosition.GetParam(PAPER_PARAM_FEED_DRIVE, &ulAfter);
      g_PaperPosition.StopAtTarget();
      // The running flag and motor state are read after StopAtTarget has been called, then the
      // motor is stopped so the next case starts from rest.
      lRunning = g_EjectMotor.IsRunning();
      g_DcMotorEject.GetState(&ulState);
      g_EjectMotor.Stop();
    });
    EXPECT_EQ(lRunning, c.lRunning) << c.lSteps;
    EXPECT_EQ(ulState, c.ulMotorState) << c.lSteps;
    EXPECT_EQ(ulAfter, PAPER_PROFILE_NONE);
  }
}

}  // namespace
}  // namespace steppertest
