/*
 * Exercises the keyboard and mouse-wheel handling of the drive loop through a DriveHarness. Each
 * test builds a Drive from a TrainSpec, writes handle, speed, clock or signal state straight into
 * it, and then feeds characters with AsciiDown or keys with keydowns and keyups. It then checks
 * handle positions, latches, counters and sounds. The wheel handlers move no handle themselves:
 * they queue characters in postedChars, which the tests pass back through AsciiDown. Brake
 * positions are negative steps, and -8 is the emergency position on the basic train.
 */
#include "controls/keyboard.h"

#include <gtest/gtest.h>

#include <string>

#include "drive_harness.h"
#include "dynamics/NotchCalc.h"

namespace varnok {
namespace {

using testing::BasicTrain;
using testing::DriveHarness;

// Feeds each character to AsciiDown in order, so a multi-key case behaves exactly like that many
// separate presses.
void Type(Drive& d, const std::u32string& keys) {
  for (char32_t c : keys) AsciiDown(d, c);
}

// Brake handle and hold state after a key sequence from a starting position.
struct HandleCase {
  // Copied into TrainSpec.handle and TrainSpec.hold; the table uses handle 0 for the single handle
  // and 1 for separate handles.
  int handleType, hold;
  // Written straight into the handles before typing: brake as a negative step, power as a positive
  // notch.
  int startBrake, startPower;
  const char32_t* keys;
  int brake, power;
  bool holdOn;
};

TEST(Keyboard, HandleRules) {
  // Each row is traced from its start. For example, with the single handle at notch 1, "aa" first
  // goes to notch 0 and then to brake step 1 (-1). With separate handles at -8, two "," presses
  // leave step 6.
  const HandleCase cases[] = {
      // [Hold] = 1, single handle at step 2: step 1, release in hold, release, notch 1.
      {0, 1, -2, 0, U"z", -1, 0, false},
      {0, 1, -2, 0, U"zz", 0, 0, true},
      {0, 1, -2, 0, U"zzz", 0, 0, false},
      {0, 1, -2, 0, U"zzzz", 0, 1, false},
      // From release with [Hold] = 1 the brake keys give hold, step 1, step 2.
      {0, 1, 0, 0, U"2", 0, 0, true},
      {0, 1, 0, 0, U"22", -1, 0, false},
      {0, 1, 0, 0, U"222", -2, 0, false},
      // "a" walks down the notches, then brakes.
      {0, 0, 0, 3, U"a", 0, 2, false},
      {0, 0, 0, 1, U"a", 0, 0, false},
      {0, 0, 0, 1, U"aa", -1, 0, false},
      // The brake keys stop at the deepest service step; "0" and "q" reach EB.
      {0, 0, 0, 0, U"2222222222", -7, 0, false},
      {0, 0, 0, 0, U"aaaaaaaaaa", -7, 0, false},
      {0, 0, -7, 0, U"0", -8, 0, false},
      {0, 0, 0, 3, U"q", -8, 0, false},
      // Separate handles.
      {1, 0, 0, 0, U"zzz", 0, 3, false},
      {1, 0, 0, 3, U"a", 0, 2, false},
      {1, 0, -8, 0, U",,", -6, 0, false},
      {1, 0, 0, 2, U"...", -3, 2, false},
      {1, 0, -3, 2, U"/", -8, 2, false},
      {1, 0, -3, 2, U"5", 0, 0, false},
      // "q" is the emergency key on separate handles too.
      {1, 0, 0, 3, U"q", -8, 0, false},
      {1, 1, 0, 0, U"2q", -8, 0, false},
      // "2" with power on: back one notch only with the brake released.
      {1, 0, -2, 3, U"2", -2, 3, false},
      {1, 0, 0, 3, U"2", 0, 2, false},
  };
  // A fresh harness for each row keeps hold and handle state from leaking into the next case.
  for (const auto& c : cases) {
    TrainSpec t = BasicTrain();
    t.handle = c.handleType;
    t.hold = c.hold;
    DriveHarness h(t);
    Drive& d = h.d();
    d.handles.brakeHandle = c.startBrake;
    d.handles.powerHandle = c.startPower;
    Type(d, c.keys);
    // Rows share key strings, so the label carries handle type, hold setting and start position to
    // pick out the failing one.
    std::string label = std::to_string(c.handleType) + "/" + std::to_string(c.hold) + " from " +
                        std::to_string(c.startBrake) + "," + std::to_string(c.startPower);
    EXPECT_EQ(d.handles.brakeHandle, c.brake) << label;
    EXPECT_EQ(d.handles.powerHandle, c.power) << label;
    EXPECT_EQ(d.handles.holdBrakeOn, c.holdOn) << label;
    // Every row moves at least one handle, so some change flag must be raised; only the first
    // brake flag is checked.
    EXPECT_TRUE(d.handles.powerChanged || d.handles.brakeChanged[0]) << label;
  }
}

// Under Scroll Lock, "2" raises the power notch from 0 to 1 and "8" brings it back to 0.
TEST(Keyboard, ScrollLockSwapsTwoAndEight) {
  DriveHarness h;
  Drive& d = h.d();
  d.handles.brakeHandle = 0;
  keydowns(d, Key::ScrollLock, false);
  AsciiDown(d, U'2');
  EXPECT_EQ(d.handles.powerHandle, 1);
  AsciiDown(d, U'8');
  EXPECT_EQ(d.handles.powerHandle, 0);
  // The wheel posts the same characters, so it swaps too.
  WheelD(d);
  // WheelD posts exactly one character; fed back under Scroll Lock, it moves the brake from
  // release to step 1.
  ASSERT_EQ(d.postedChars.size(), 1u);
  AsciiDown(d, d.postedChars[0]);
  EXPECT_EQ(d.handles.brakeHandle, -1);
}

// From step 6, two wheel-ups post characters that stop at -7. Only a third wheel-up from -7 posts
// "0", which takes the brake to -8.
TEST(Keyboard, WheelUpAtTheDeepestServiceStepGivesEmergency) {
  DriveHarness h;
  Drive& d = h.d();
  d.handles.brakeHandle = -6;
  WheelU(d);
  WheelU(d);
  // Wheel input is only queued; draining it through AsciiDown is what applies it.
  for (char32_t c : d.postedChars) AsciiDown(d, c);
  EXPECT_EQ(d.handles.brakeHandle, -7);
  d.postedChars.clear();
  WheelU(d);
  EXPECT_EQ(d.postedChars, std::vector<char32_t>{U'0'});
  AsciiDown(d, d.postedChars[0]);
  EXPECT_EQ(d.handles.brakeHandle, -8);
}

// The reverser starts at 1 and "b" moves it to -1. With interLock 0 it moves at 1.0 and -0.5 km/h
// but not at 1.5. With interLock 1 at standstill it stays at -8 and moves at -7.
TEST(Keyboard, ReverserOnlyAtStandstillAndNotAtEmergencyWithInterLock) {
  const struct {
    long double speed;
    int interLock, brake, expected;
  } cases[] = {{1.5L, 0, 0, 1}, {1.0L, 0, 0, -1}, {0, 1, -8, 1}, {0, 1, -7, -1}, {-0.5L, 0, -8, -1},
               // Interlock settings other than 0 and 1 keep the reverser where it is.
               {0, 2, 0, 1}, {0, 2, -8, 1}, {0, -1, 0, 1}};
  for (const auto& c : cases) {
    TrainSpec t = BasicTrain();
    t.interLock = c.interLock;
    DriveHarness h(t);
    Drive& d = h.d();
    d.motion.speedKmh = c.speed;
    d.handles.brakeHandle = c.brake;
    AsciiDown(d, U'b');
    EXPECT_EQ(d.handles.reverser, c.expected) << static_cast<double>(c.speed) << " " << c.interLock;
  }
}

// awaitingStart withholds the handle action of "8", yet the dead-man counter ebDeviceTicks is
// still cleared by the press.
TEST(Keyboard, CharactersWaitForTheStartButTheDeadManStillResets) {
  DriveHarness h;
  Drive& d = h.d();
  d.loop.awaitingStart = true;
  d.handles.ebDeviceTicks = 300;
  d.handles.brakeHandle = 0;
  AsciiDown(d, U'8');
  EXPECT_EQ(d.handles.powerHandle, 0);
  EXPECT_EQ(d.handles.ebDeviceTicks, 0);
}

TEST(Keyboard, DeadManTripsAfterSixtyFiveSecondsAndReleasesAtEmergency) {
  DriveHarness h;
  Drive& d = h.d();
  d.handles.brakeHandle = 0;
  d.motion.speedKmh = 60;
  int ticks = 0;
  // The 1000-call cap makes a latch that never sets fail the count instead of looping forever.
  while (!d.handles.ebLatchB && ticks < 1000) {
    DeadManSupervision(d);
    ++ticks;
  }
  // At 60 km/h with the brake released, the latch sets on the 651st supervision call.
  EXPECT_EQ(ticks, 651);
  // While latched, the target brake step is emergency even though the handle is at release.
  EXPECT_EQ(TargetBrakeStep(d), -8);
  // Keys do not clear it; only the brake handle at emergency does.
  AsciiDown(d, U'8');
  DeadManSupervision(d);
  EXPECT_TRUE(d.handles.ebLatchB);
  // "0" puts the handle at emergency, and the next supervision call clears the latch.
  AsciiDown(d, U'0');
  DeadManSupervision(d);
  EXPECT_FALSE(d.handles.ebLatchB);
  // Standing still never counts.
  d.motion.speedKmh = 0.5L;
  for (int i = 0; i < 700; ++i) DeadManSupervision(d);
  EXPECT_FALSE(d.handles.ebLatchB);
}

TEST(Keyboard, TestKeys) {
  DriveHarness h;
  Drive& d = h.d();
  d.video.videoFrame = 5000;
  d.clock.clockTicks = 3000;
  keydowns(d, Key::F6, true);
  keydowns(d, Key::F7, true);
  keydowns(d, Key::F6, false);  // plain: nothing
  // The two presses with the flag set move the frame by 100 - 1000 = -900 and the clock by 90 -
  // 900 = -810; F6 without it adds nothing.
  EXPECT_EQ(d.video.videoFrame, 5000 + 100 - 1000);
  EXPECT_EQ(d.clock.clockTicks, 3000 + 90 - 900);
  // F1 with the flag sets forceFixedSpeed and without it clears it; F4 holds currentLimitBoost at
  // 50 until released.
  keydowns(d, Key::F1, true);
  EXPECT_TRUE(d.handles.forceFixedSpeed);
  keydowns(d, Key::F1, false);
  EXPECT_FALSE(d.handles.forceFixedSpeed);
  keydowns(d, Key::F4, false);
  EXPECT_EQ(d.handles.currentLimitBoost, 50);
  keyups(d, Key::F4, false);
  EXPECT_EQ(d.handles.currentLimitBoost, 0);
}

TEST(Keyboard, HandleSoundsPlayTheStepJustMovedTo) {
  TrainSpec t = BasicTrain();
  // Channels 10.. for brake apply, 30.. for notch up.
  for (int k = 1; k <= 9; ++k) t.soundBA.Add({10 + k, 20 + k});
  for (int n = 1; n <= 5; ++n) t.soundPA.Add(30 + n);
  DriveHarness h(t);
  Drive& d = h.d();
  // One second of constant mono samples at 22050 Hz, shared by channels 0 to 39 so every handle
  // sound has data to play.
  auto wav = [&] {
    std::vector<short> samples(22050, 1000);
    return h.sound.CreateBufferPcm16(samples.data(), static_cast<long>(samples.size()), 1, 22050);
  }();
  for (int ch = 0; ch < 40; ++ch) h.sound.SetBuffer(ch, wav);
  // brakeStep is set with the handle so the start step agrees with it.
  d.handles.brakeHandle = d.handles.brakeStep = 0;
  // "." from release is brake step 1, so both of its channels, 11 and 21, play.
  AsciiDown(d, U'.');
  EXPECT_EQ(h.sound.Status(11), SoundDevice::kPlaying);
  EXPECT_EQ(h.sound.Status(21), SoundDevice::kPlaying);
  // "," returns to release and "z" reaches notch 1: channel 31 plays and notch 2's channel 32
  // stays silent.
  AsciiDown(d, U',');
  AsciiDown(d, U'z');
  EXPECT_EQ(h.sound.Status(31), SoundDevice::kPlaying);
  EXPECT_EQ(h.sound.Status(32), 0);
}

}  // namespace
}  // namespace varnok

namespace varnok {
namespace {

// With signals at 100, 500 and 900, shift-F3 from 600 lands on 890 (900 - 10) and from 100 on 490.
// From 50 and from 1000 the frame stays.
TEST(Keyboard, ShiftF3JumpsBeforeTheNextSignalAndF3TogglesTheValueWindow) {
  const struct {
    int frame, expected;
  } cases[] = {{600, 890}, {100, 490}, {50, 50}, {1000, 1000}};
  for (const auto& c : cases) {
    testing::DriveHarness h;
    Drive& d = h.d();
    for (int at : {100, 500, 900}) {
      SignalData s;
      s.viewStart = at;
      d.route.signals.Add(s);
    }
    d.video.videoFrame = c.frame;
    d.signals.lastSignalAspect = 3;
    keydowns(d, Key::F3, true);
    EXPECT_EQ(d.video.videoFrame, c.expected) << c.frame;
    // lastSignalAspect becomes 999 only when the frame moved.
    EXPECT_EQ(d.signals.lastSignalAspect, c.expected != c.frame ? 999 : 3) << c.frame;
    // F3 with the flag also shows the value window; F3 without it hides it.
    EXPECT_TRUE(d.cab.valueWindowShown);
    keydowns(d, Key::F3, false);
    EXPECT_FALSE(d.cab.valueWindowShown);
  }
}

TEST(Keyboard, PageKeysChooseTheDoorSideWhileTheDoorsAreClosed) {
  testing::DriveHarness h;
  Drive& d = h.d();
  // With doorSideTextSwitch set, PageDown picks side 1 and shows doorsTexts[1].
  d.route.doorSideTextSwitch = 1;
  d.settings.doorsTexts = {"左", "右"};
  keydowns(d, Key::PageDown, false);
  EXPECT_EQ(d.stations.doorSideSelection, 1);
  EXPECT_EQ(d.texts.doorStatusText, "右");
  // Once the doors are open, PageUp leaves the selection at 1.
  d.stations.doorsOpen = 1;
  keydowns(d, Key::PageUp, false);
  EXPECT_EQ(d.stations.doorSideSelection, 1);
}

}  // namespace
}  // namespace varnok
