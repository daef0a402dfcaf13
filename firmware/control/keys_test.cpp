// The key timing: debounce, report on release, auto-repeat, chords, the
// stop flag, and the waits that keep the background checks running.
#include "firmware/control/keys.h"

#include <vector>

#include "firmware/control/panel_test_rig.h"
#include "firmware/devices/main_loop_stop.h"
#include "firmware/hostif/usb_cmd_blocks.h"
#include "firmware/mechanism/step_machine.h"

namespace paneltest {
namespace {

// On this board a repeated read of the key register counts as a polling
// loop and runs to the board's next event, so one key poll lasts several
// ms of virtual time: codes come at their thresholds plus up to one poll.
constexpr sim::Nanos kPollSlack = Ms(20);

struct KeyEvent {
  uint32_t code;
  sim::Nanos at;
};

class KeyTiming : public PanelTest {
 protected:
  // Collects the key events of `duration` while the test's presses run;
  // times are relative to `origin`. After each event the waiting screen
  // may stay busy for `ulBusyAfterCodeMs` (a redraw) before it polls again.
  std::vector<KeyEvent> Collect(sim::Nanos duration, const std::function<void()>& presses,
                                uint32_t ulBusyAfterCodeMs = 0) {
    std::vector<KeyEvent> events;
    const uint32_t ulMs = static_cast<uint32_t>(duration / sim::kNsPerMs);
    Start([&events, ulMs, ulBusyAfterCodeMs] {
      const uint32_t ulStart = NowMs();
      while (NowMs() - ulStart < ulMs) {
        uint32_t ulCode = 99;
        if (g_KeyMng.WaitKey(1, &ulCode) != 1) continue;
        events.push_back({ulCode, sim::Board::Current().Clock().Now()});
        g_MsTimer.WaitMs(ulBusyAfterCodeMs);
      }
    });
    RunFor(Ms(5));
    m_origin = m_machine->Now();
    presses();
    EXPECT_TRUE(Finish(duration + Ms(1000)));
    for (KeyEvent& e : events) e.at -= m_origin;
    return events;
  }
  sim::Nanos m_origin = 0;
};

const char* KeyName(PanelKey key) {
  constexpr const char* kNames[] = {"Feed", "Clear", "Menu", "+", "-", "Enter"};
  return kNames[static_cast<uint32_t>(key)];
}

std::vector<uint32_t> Codes(const std::vector<KeyEvent>& events) {
  std::vector<uint32_t> codes;
  for (const KeyEvent& e : events) codes.push_back(e.code);
  return codes;
}

TEST_F(KeyTiming, ShortTapsGiveNothingAndTheFourPlainKeysReportOnRelease) {
  struct Case {
    PanelKey key;
    uint32_t code;
  };
  for (const Case& c : {Case{PanelKey::Menu, KEY_MENU}, Case{PanelKey::Feed, KEY_FEED},
                        Case{PanelKey::Clear, KEY_CLEAR}, Case{PanelKey::Enter, KEY_ENTER},
                        Case{PanelKey::Inc, KEY_INC}, Case{PanelKey::Dec, KEY_DEC}}) {
    auto tap = Collect(Ms(300), [&] { Keys().Tap(c.key, Ms(30), Ms(10)); });
    EXPECT_TRUE(tap.empty()) << "30 ms tap of code " << c.code;
  }
  for (const Case& c : {Case{PanelKey::Menu, KEY_MENU}, Case{PanelKey::Feed, KEY_FEED},
                        Case{PanelKey::Clear, KEY_CLEAR}, Case{PanelKey::Enter, KEY_ENTER}}) {
    auto press = Collect(Ms(600), [&] { Keys().Tap(c.key, Ms(300), Ms(10)); });
    ASSERT_EQ(Codes(press), std::vector<uint32_t>{c.code});
    EXPECT_GE(press[0].at, Ms(310));  // on release
    EXPECT_LE(press[0].at, Ms(310) + kPollSlack);
  }
}

TEST_F(KeyTiming, EnterHeldFiveSecondsGivesOneCode) {
  auto events = Collect(Ms(5500), [&] { Keys().Tap(PanelKey::Enter, Ms(5000), Ms(10)); });
  EXPECT_EQ(Codes(events), std::vector<uint32_t>{KEY_ENTER});
}

TEST_F(KeyTiming, PlusAndMinusRepeatSlowlyFourTimesThenEveryHundredMilliseconds) {
  for (PanelKey key : {PanelKey::Inc, PanelKey::Dec}) {
    const uint32_t code = key == PanelKey::Inc ? KEY_INC : KEY_DEC;
    auto events = Collect(Ms(2300), [&] { Keys().Tap(key, Ms(2000), Ms(10)); });
    ASSERT_GE(events.size(), 10u);
    for (const KeyEvent& e : events) EXPECT_EQ(e.code, code);
    // Accepted after about 51 ms; then the first code 51 ms later, four
    // repeats 301 ms apart, then 101 ms apart.
    EXPECT_GE(events[0].at, Ms(10 + 100));
    EXPECT_LE(events[0].at, Ms(10 + 102) + 2 * kPollSlack);
    for (size_t i = 1; i < events.size(); ++i) {
      const sim::Nanos gap = events[i].at - events[i - 1].at;
      const sim::Nanos expected = i <= 4 ? Ms(301) : Ms(101);
      EXPECT_GE(gap, expected - Ms(1)) << i;
      EXPECT_LE(gap, expected + kPollSlack) << i;
      EXPECT_LT(events[i].at, Ms(2010) + kPollSlack) << "no code after the release";
    }
  }
}

TEST_F(KeyTiming, ChordsAreReportedAtEveryPollAfterHalfASecond) {
  auto density = Collect(Ms(800), [&] { Keys().Chord({PanelKey::Dec, PanelKey::Feed}, Ms(600), Ms(10)); });
  ASSERT_GE(density.size(), 4u);
  for (const KeyEvent& e : density) EXPECT_EQ(e.code, KEY_COMBO_DENSITY_SETUP);
  EXPECT_GE(density.front().at, Ms(10 + 500));
  EXPECT_LE(density.front().at, Ms(10 + 552) + 2 * kPollSlack);
  EXPECT_LE(density.back().at, Ms(610) + kPollSlack);

  // Menu, then Feed added, both released within 500 ms: nothing at all.
  auto brief = Collect(Ms(800), [&] {
    Keys().Tap(PanelKey::Menu, Ms(300), Ms(10));
    Keys().Tap(PanelKey::Feed, Ms(200), Ms(100));
  });
  EXPECT_TRUE(brief.empty());
}

TEST_F(KeyTiming, AnUnknownPatternIsAnEventWithoutAStaleCode) {
  // Three keys that form no chord: the poll gives -1, which WaitKey passes
  // on as an event; the code is the one the no-key slot left, never the
  // caller's old value (99 here).
  auto events = Collect(Ms(200), [&] { Keys().Chord({PanelKey::Menu, PanelKey::Clear, PanelKey::Enter}, Ms(100), Ms(10)); });
  ASSERT_FALSE(events.empty());
  for (const KeyEvent& e : events) EXPECT_EQ(e.code, KEY_NONE);
}

TEST_F(KeyTiming, AnUnknownPatternReachedWhileAKeyIsHeldCarriesNoStaleCode) {
  // Inc held, then Menu and Clear added: the pattern is no chord. The held
  // key's state and the release state after it leave the code alone, so
  // only WaitKey itself keeps the caller's old value (99) out.
  auto events = Collect(Ms(700), [&] {
    Keys().Tap(PanelKey::Inc, Ms(500), Ms(10));
    Keys().Chord({PanelKey::Menu, PanelKey::Clear}, Ms(100), Ms(200));
  });
  size_t unknown = 0;
  for (const KeyEvent& e : events) {
    EXPECT_TRUE(e.code == KEY_INC || e.code == KEY_NONE) << e.code << " at " << e.at;
    if (e.code == KEY_NONE) ++unknown;
  }
  EXPECT_GE(unknown, 2u);
}

// A screen that is busy after a code (redrawing its texts, 36 ms for each
// rewrite of the line) polls again only afterwards. The panel waits for all
// keys up after every code, so a key already down at that next poll was
// pressed before the screen looked again and gives nothing at all; a key
// pressed after that poll is a new press and reports on its release.
TEST_F(KeyTiming, AfterACodeAKeyAlreadyDownWhenTheScreenPollsAgainGivesNothing) {
  struct Case {
    PanelKey first;
    uint32_t firstCode;
    PanelKey second;
    sim::Nanos gap;       // from the first release to the second press
    uint32_t secondCode;  // KEY_NONE: no code
  };
  constexpr sim::Nanos kFirstRelease = Ms(10 + 200);
  constexpr uint32_t kBusyMs = 100;
  const Case kCases[] = {
      {PanelKey::Enter, KEY_ENTER, PanelKey::Enter, Ms(50), KEY_NONE},
      {PanelKey::Menu, KEY_MENU, PanelKey::Enter, Ms(50), KEY_NONE},
      {PanelKey::Clear, KEY_CLEAR, PanelKey::Menu, Ms(50), KEY_NONE},
      {PanelKey::Feed, KEY_FEED, PanelKey::Clear, Ms(50), KEY_NONE},
      {PanelKey::Enter, KEY_ENTER, PanelKey::Feed, Ms(50), KEY_NONE},
      {PanelKey::Enter, KEY_ENTER, PanelKey::Enter, Ms(150), KEY_ENTER},
      {PanelKey::Menu, KEY_MENU, PanelKey::Feed, Ms(150), KEY_FEED},
      {PanelKey::Clear, KEY_CLEAR, PanelKey::Menu, Ms(150), KEY_MENU},
      {PanelKey::Feed, KEY_FEED, PanelKey::Clear, Ms(150), KEY_CLEAR},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << KeyName(c.first) << ", then " << KeyName(c.second) << " "
                                    << c.gap / sim::kNsPerMs << " ms after its release");
    const sim::Nanos secondPress = kFirstRelease + c.gap;
    auto events = Collect(
        Ms(900),
        [&] {
          Keys().Tap(c.first, Ms(200), Ms(10));
          Keys().Tap(c.second, Ms(200), secondPress);
        },
        kBusyMs);
    std::vector<uint32_t> expected{c.firstCode};
    if (c.secondCode != KEY_NONE) expected.push_back(c.secondCode);
    ASSERT_EQ(Codes(events), expected);
    EXPECT_GE(events[0].at, kFirstRelease);
    EXPECT_LE(events[0].at, kFirstRelease + kPollSlack);
    if (expected.size() == 2) {
      EXPECT_GE(events[1].at, secondPress + Ms(200)) << "on its release";
    }
  }
}

// A held key replaced by another one within a single poll: the held key's
// state ends without a code (Menu, Feed, Clear and Enter give none on this
// "release"), the new key is never accepted and only its release frees the
// panel; + and - stop repeating at the swap in each of their three stages.
TEST_F(KeyTiming, AKeySwappedForAnotherEndsWithoutACodeAndTheNewKeyGivesNone) {
  struct Case {
    PanelKey held;
    sim::Nanos swapAt;  // after the press at 10 ms
    PanelKey swapped;
    uint32_t heldCode;  // the codes of the held key before the swap
    size_t minHeldCodes;
    size_t maxHeldCodes;
  };
  constexpr sim::Nanos kPress = Ms(10);
  const Case kCases[] = {
      {PanelKey::Menu, Ms(300), PanelKey::Inc, KEY_MENU, 0, 0},
      {PanelKey::Feed, Ms(300), PanelKey::Dec, KEY_FEED, 0, 0},
      {PanelKey::Clear, Ms(300), PanelKey::Feed, KEY_CLEAR, 0, 0},
      {PanelKey::Enter, Ms(300), PanelKey::Clear, KEY_ENTER, 0, 0},
      {PanelKey::Inc, Ms(250), PanelKey::Enter, KEY_INC, 1, 1},
      {PanelKey::Dec, Ms(250), PanelKey::Menu, KEY_DEC, 1, 1},
      // Accepted, first code not yet due; after the first code; repeating fast.
      {PanelKey::Inc, Ms(85), PanelKey::Dec, KEY_INC, 0, 0},
      {PanelKey::Inc, Ms(250), PanelKey::Dec, KEY_INC, 1, 1},
      {PanelKey::Inc, Ms(1600), PanelKey::Dec, KEY_INC, 5, 8},
      {PanelKey::Dec, Ms(85), PanelKey::Inc, KEY_DEC, 0, 0},
      {PanelKey::Dec, Ms(250), PanelKey::Inc, KEY_DEC, 1, 1},
      {PanelKey::Dec, Ms(1600), PanelKey::Inc, KEY_DEC, 5, 8},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << KeyName(c.held) << " held, swapped for " << KeyName(c.swapped) << " at "
                                    << c.swapAt / sim::kNsPerMs << " ms");
    const sim::Nanos release = kPress + c.swapAt + Ms(400);
    auto events = Collect(release + Ms(700), [&] {
      const sim::Nanos now = m_machine->Now();
      Keys().PressAt(c.held, now + kPress);
      Keys().ReleaseAt(c.held, now + kPress + c.swapAt);
      Keys().PressAt(c.swapped, now + kPress + c.swapAt);
      Keys().ReleaseAt(c.swapped, now + release);
      // Afterwards the panel is free again: a plain Menu press reports.
      Keys().Tap(PanelKey::Menu, Ms(200), release + Ms(100));
    });
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().code, KEY_MENU) << "the next press reports";
    EXPECT_GE(events.back().at, release + Ms(300));
    events.pop_back();
    EXPECT_GE(events.size(), c.minHeldCodes);
    EXPECT_LE(events.size(), c.maxHeldCodes);
    for (const KeyEvent& e : events) {
      EXPECT_EQ(e.code, c.heldCode) << "at " << e.at / sim::kNsPerMs << " ms";
      EXPECT_LE(e.at, kPress + c.swapAt) << "no code after the swap";
    }
  }
}

// A chord that gives way to one of its keys and comes back is a new chord:
// it must be held its own 500 ms again before it is reported.
TEST_F(KeyTiming, AChordThatComesBackAfterOneOfItsKeysIsHeldItsHalfSecondAgain) {
  for (PanelKey kept : {PanelKey::Dec, PanelKey::Feed}) {
    const PanelKey other = kept == PanelKey::Dec ? PanelKey::Feed : PanelKey::Dec;
    SCOPED_TRACE(testing::Message() << KeyName(kept) << " kept");
    auto events = Collect(Ms(2400), [&] {
      const sim::Nanos now = m_machine->Now();
      Keys().PressAt(kept, now + Ms(10));
      Keys().PressAt(other, now + Ms(10));
      Keys().ReleaseAt(other, now + Ms(700));   // the chord reported for about 150 ms
      Keys().PressAt(other, now + Ms(1400));    // the kept key alone for 700 ms
      Keys().ReleaseAt(other, now + Ms(1700));  // back for 300 ms: not reported
      Keys().ReleaseAt(kept, now + Ms(1800));
    });
    ASSERT_FALSE(events.empty());
    for (const KeyEvent& e : events) {
      EXPECT_EQ(e.code, KEY_COMBO_DENSITY_SETUP);
      EXPECT_LE(e.at, Ms(700) + kPollSlack) << "reported again at " << e.at / sim::kNsPerMs << " ms";
    }
  }
}

// Every key poll runs the abort check of the mask it was given: with the
// host bit, a pending command event runs while the operator is asked.
TEST_F(KeyTiming, EveryPollRunsTheAbortCheckOfItsMask) {
  struct Case {
    uint32_t ulMask;
    int32_t lPendingAfter;  // usb_comm_test_event after one poll
  };
  for (const Case& c : {Case{0, -1}, Case{SEQ_CHECK_HOST, 0}}) {
    int32_t lPending = 9;
    InApp([&] {
      usb_comm_set_event(CMDEV_RESET_ERROR_LOG);
      g_KeyMng.SetCheckMask(c.ulMask);
      uint32_t ulCode = 0;
      g_KeyMng.Poll(&ulCode);
      lPending = usb_comm_test_event(CMDEV_RESET_ERROR_LOG);
      g_KeyMng.SetCheckMask(0);
      usb_comm_clear_event(CMDEV_RESET_ERROR_LOG);
    });
    EXPECT_EQ(lPending, c.lPendingAfter) << "mask " << c.ulMask;
  }
}

TEST_F(KeyTiming, WithTheStopFlagEveryPollReportsClearAtOnce) {
  InApp([] {
    uint32_t ulCode = 0;
    EXPECT_EQ(g_KeyMng.WaitKey(1000, &ulCode), 0);  // no key: the time-out
    EXPECT_EQ(ulCode, KEY_NONE);
    RequestSystemReset();
    const uint32_t ulStart = NowMs();
    EXPECT_EQ(g_KeyMng.WaitKey(1000, &ulCode), 1);
    EXPECT_EQ(ulCode, KEY_CLEAR);
    EXPECT_LE(NowMs() - ulStart, 1u);
  });
}

}  // namespace
}  // namespace paneltest
