// The mechanism across restarts: each boot finds the axes, carousel, paper
// web and ribbons where the boot before left them (a ribbon's slack taken
// up, the heads homed, a move the board stopped half-way), while the firmware
// still homes from unknown positions; a damaged state file is refused and
// the mechanism starts as new.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "firmware/devices/unit_switch.h"
#include "firmware/mechanism/step_machine.h"
#include "firmware/sequences/ribbon_winding.h"
#include "sim/machine.h"
#include "sim/mechanism/dc_mechanism.h"
#include "sim/mechanism/mechanism_state.h"
#include "sim/mechanism/ribbon_mechanism.h"
#include "sim/panel/panel.h"
#include "tests/support/forked_boots.h"
#include "tests/support/machine_test.h"

namespace {

using testsupport::Ms;

// Time allowed from power-on to the ready line: the support library's settle time plus 20 s.
constexpr sim::Nanos kReady = testsupport::kSettleToReady + Ms(20000);

// Checks the panel again after RunUntil, so the result is false when the limit passes without the
// ready line.
bool RunUntilReady(sim::Machine& m) {
  sim::LcdController& lcd = *m.GetBoard().FindDevice<sim::LcdController>();
  m.RunUntil([&lcd] { return lcd.Visible() == testsupport::kReadyLine; }, kReady);
  return lcd.Visible() == testsupport::kReadyLine;
}

// A failed capture gives an empty vector, so a later comparison with a file's bytes fails instead
// of comparing an unset state.
std::vector<uint8_t> Encoded(sim::Machine& m) {
  sim::MechanismState state;
  if (!sim::CaptureMechanismState(m.GetBoard(), &state)) return {};
  return sim::EncodeMechanismState(state);
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  // Creates or truncates the file and writes raw bytes; no write error is checked.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

bool Decode(const std::vector<uint8_t>& bytes, sim::MechanismState* pState) {
  return sim::DecodeMechanismState(bytes.data(), bytes.size(), pState, nullptr);
}

// Each forked boot returns one of these as an int, and the parent compares the whole list of
// returned codes.
enum Code { kOk, kNotReady, kStepFailed, kNotAsLeft, kAsNew, kNoNote, kFault };

TEST(MechanismStateBoots, EachBootFindsTheMechanismWhereTheLastOneLeftIt) {
  testsupport::ForkedBoots boots;
  boots.ProvisionSamplePrinter();
  const std::string asNew = boots.Path("as-new.bin");
  const std::string atStart = boots.Path("at-start.bin");
  const std::string leftAt = boots.Path("left.bin");
  // Two boots run on the same state. Only the first is given 40 mm of slack on unit L's ribbon.
  const std::vector<int> codes = boots.Run(2, [&](int index, sim::MachineOptions options) -> int {
    // Unit L's ribbon with 40 mm of slack, as a new printer's first boot
    // finds it; the next boot's options load the same type without slack.
    if (index == 0) options.ribbons[0].slackMm = 40;
    sim::Machine m(std::move(options));
    // Each boot records its power-on state before running: boot 0 to as-new.bin and boot 1 to
    // at-start.bin.
    WriteBytes(index == 0 ? asNew : atStart, Encoded(m));
    if (!RunUntilReady(m)) return kNotReady;
    if (index == 0) {
      int32_t lResult = 9;
      // Only the first boot takes up unit L's slack; this must return 0 within 30 s, and the state
      // right after it goes to left.bin.
      if (!m.RunStep([&lResult] {
            SelectUnit(0);
            lResult = TakeUpRibbonSlack(1, 0, SEQ_CHECK_COVERS);
          }, Ms(30000)) || lResult != 0) {
        return kStepFailed;
      }
      WriteBytes(leftAt, Encoded(m));
    }
    return m.UnexpectedFaults().empty() ? kOk : kFault;
  });
  ASSERT_EQ(codes, (std::vector<int>{kOk, kOk}));
  sim::MechanismState leftByFirst, foundBySecond, newState;
  ASSERT_TRUE(Decode(boots.ReadBytes("at-start.bin"), &foundBySecond));
  ASSERT_TRUE(Decode(boots.ReadBytes("as-new.bin"), &newState));
  // What the first boot left is what the second found at power-on. (The
  // second boot's way to ready then searches each new ribbon's panels, takes
  // up the slack and reloads the paper, and the board writes the file again.)
  EXPECT_EQ(foundBySecond.ribbons[0].slackMm < 1.0, true) << "the slack taken up stays taken up";
  EXPECT_GT(foundBySecond.ribbons[0].takeUpMm, newState.ribbons[0].takeUpMm) << "and wound on the take-up";
  // The axes are compared as a whole; any homed position that differs from the factory's makes
  // them unequal.
  EXPECT_NE(foundBySecond.axes, newState.axes) << "the homed axes, not the factory's";
  ASSERT_TRUE(Decode(boots.ReadBytes("left.bin"), &leftByFirst));
  // Exact equality needs nothing after boot 0's capture to move ribbon L, the paper front or an
  // axis before that boot ends.
  EXPECT_EQ(leftByFirst.ribbons[0].takeUpMm, foundBySecond.ribbons[0].takeUpMm);
  EXPECT_EQ(leftByFirst.ribbons[0].supplyMm, foundBySecond.ribbons[0].supplyMm);
  EXPECT_EQ(leftByFirst.web.front, foundBySecond.web.front);
  EXPECT_EQ(leftByFirst.axes, foundBySecond.axes);
}

// What a restart finds in each unit without running: the ribbon's type,
// whether one is in, whether the roll is down to its leader.
std::string RibbonsFound(sim::Machine& m) {
  // For L and then R it writes "<type> in|none[ spent]; ". For example, unit R without a ribbon in
  // the 8x12 case gives "color8x12k1 in; color8x12k1 none; ".
  sim::RibbonMechanism& ribbons = *m.GetBoard().FindDevice<sim::RibbonMechanism>();
  std::ostringstream text;
  for (const sim::PrintUnit unit : {sim::PrintUnit::L, sim::PrintUnit::R}) {
    const sim::RibbonTransport& ribbon = ribbons.Unit(unit);
    text << sim::DataOf(ribbon.Type()).pszName << (ribbon.Fault(sim::RibbonFault::NoRibbon) ? " none" : " in")
         << (ribbon.AtLeader() ? " spent; " : "; ");
  }
  return text.str();
}

struct RibbonRestartCase {
  const char* pszName;
  // `first` edits boot 0's options and `restart` edits boot 1's.
  std::function<void(sim::MachineOptions*)> first, restart;
  // What the restart finds, as RibbonsFound writes it.
  const char* pszFound;
};

TEST(MechanismStateBoots, ARestartKeepsTheRibbonsUnlessItsOptionsLoadOthers) {
  using sim::Media;
  using sim::UnitRibbon;
  // Leaves the restart's options as given, so whatever boot 0 left is what boot 1 finds.
  const auto none = [](sim::MachineOptions*) {};
  // The first four cases change only the first boot. In the last two the restart gives new media,
  // which replaces both units' ribbons, or loads a roll in unit L alone, which leaves unit R's
  // 8x12 ribbon.
  const RibbonRestartCase cases[] = {
      {"8x12 media kept", [](auto* o) { o->media = Media::Size8x12; }, none, "color8x12k1 in; color8x12k1 in; "},
      {"no media kept", [](auto* o) { o->media = Media::None; }, none, "color8x10k1 none; color8x10k1 none; "},
      {"unit R's ribbon out kept",
       [](auto* o) {
         o->media = Media::Size8x12;
         o->unitRibbons[1] = UnitRibbon{UnitRibbon::Kind::None};
       },
       none, "color8x12k1 in; color8x12k1 none; "},
      {"a spent roll kept", [](auto* o) { o->unitRibbons[0] = UnitRibbon{UnitRibbon::Kind::Spent}; }, none,
       "color8x10k1 in spent; color8x10k1 in; "},
      {"the media given again", [](auto* o) { o->media = Media::Size8x12; },
       [](auto* o) { o->media = Media::Size8x10; }, "color8x10k1 in; color8x10k1 in; "},
      {"unit L's roll given", [](auto* o) { o->media = Media::Size8x12; },
       [](auto* o) {
         o->ribbons[0] = sim::RibbonLoad{sim::RibbonType::Color8x10K1};
         o->loadRibbons[0] = true;
       },
       "color8x10k1 in; color8x12k1 in; "},
  };
  for (const RibbonRestartCase& c : cases) {
    SCOPED_TRACE(c.pszName);
    // Each case gets its own ForkedBoots, and none of them calls ProvisionSamplePrinter.
    testsupport::ForkedBoots boots;
    const std::string found = boots.Path("found");
    const std::vector<int> codes = boots.Run(2, [&](int index, sim::MachineOptions options) -> int {
      (index == 0 ? c.first : c.restart)(&options);
      sim::Machine m(std::move(options));
      // The forked boot can only return an int, so the text it finds at power-on goes through a
      // file that the parent reads.
      if (index == 1) std::ofstream(found) << RibbonsFound(m);
      return kOk;
    });
    ASSERT_EQ(codes, (std::vector<int>{kOk, kOk}));
    // Reads the whole file into one string for an exact comparison.
    std::ifstream in(found);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), c.pszFound);
  }
}

bool AnyAxisMoving(sim::DcMechanism& dc) {
  // True as soon as any axis up to Count is moving.
  for (uint32_t i = 0; i < static_cast<uint32_t>(sim::Axis::Count); ++i) {
    if (dc.Moving(static_cast<sim::Axis>(i))) return true;
  }
  return false;
}

TEST(MechanismStateBoots, AMoveTheBoardStoppedHalfWayIsWhereTheNextBootStarts) {
  testsupport::ForkedBoots boots;
  boots.ProvisionSamplePrinter();
  const std::vector<int> first = boots.Run(1, [&](int, sim::MachineOptions options) -> int {
    sim::Machine m(std::move(options));
    sim::DcMechanism& dc = *m.GetBoard().FindDevice<sim::DcMechanism>();
    // The board stops while the home run moves its first part.
    m.RunUntil([&dc] { return AnyAxisMoving(dc); }, kReady);
    m.RunFor(Ms(20));
    return AnyAxisMoving(dc) ? kOk : kNotReady;
  });
  ASSERT_EQ(first, std::vector<int>{kOk});
  // The state stored when the interrupted boot ended, mid-move.
  const std::vector<uint8_t> left = boots.ReadBytes("mechanism.bin");
  const std::vector<int> next = boots.Run(1, [&](int, sim::MachineOptions options) -> int {
    sim::Machine m(std::move(options));
    // The next boot's power-on state must match those stored bytes exactly, and it must still
    // reach ready from there.
    if (Encoded(m) != left) return kNotAsLeft;
    if (!RunUntilReady(m)) return kNotReady;
    return m.UnexpectedFaults().empty() ? kOk : kFault;
  });
  EXPECT_EQ(next, std::vector<int>{kOk});
}

TEST(MechanismStateBoots, ADamagedStateFileIsRefusedAndTheMechanismStartsAsNew) {
  testsupport::ForkedBoots boots;
  boots.ProvisionSamplePrinter();
  const std::string asNew = boots.Path("as-new.bin");
  ASSERT_EQ(boots.Run(1,
                      [&](int, sim::MachineOptions options) -> int {
                        sim::Machine m(std::move(options));
                        // Records the power-on state of a fresh mechanism, which the damaged
                        // restart must reproduce.
                        WriteBytes(asNew, Encoded(m));
                        return RunUntilReady(m) ? kOk : kNotReady;
                      }),
            std::vector<int>{kOk});
  std::vector<uint8_t> damaged = boots.ReadBytes("mechanism.bin");
  ASSERT_FALSE(damaged.empty());
  // Flips the low bit of byte 20, which the next boot reports as a checksum failure.
  damaged[20] ^= 0x01;
  WriteBytes(boots.Path("mechanism.bin"), damaged);
  const std::vector<uint8_t> expected = boots.ReadBytes("as-new.bin");
  const std::vector<int> next = boots.Run(1, [&](int, sim::MachineOptions options) -> int {
    sim::Machine m(std::move(options));
    // A refused file leaves the mechanism exactly as new, byte for byte.
    if (Encoded(m) != expected) return kNotAsLeft;
    // The console note must name the file's path and the checksum as the reason.
    if (m.Console().find("[board] mechanism state " + boots.Path("mechanism.bin") +
                         ": a damaged mechanism state (checksum); the mechanism starts as new") == std::string::npos) {
      return kNoNote;
    }
    return RunUntilReady(m) ? kOk : kNotReady;
  });
  EXPECT_EQ(next, std::vector<int>{kOk});
}

}  // namespace
