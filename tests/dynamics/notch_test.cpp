/*
 * Tests how the handles are turned into notches and brake steps, and the texts and lamps that show
 * them. The notch and brake steps follow the handles only after the train's delays. The target
 * brake step comes from the emergency latches, the protection step and the handle. Constant speed
 * engages and ends in masconupdate, as do the handle texts and lamp patterns. NotchForPosition
 * maps a handle position onto a notch group. DriveHarness supplies BasicTrain with its 100 ms
 * power, 200 ms brake and 300 ms electric brake delays. RunMs advances time in 10 ms dynamics
 * steps so that these delays can be checked to the step.
 */
#include <gtest/gtest.h>

#include "drive_harness.h"
#include "dynamics/NotchCalc.h"
#include "dynamics/motion.h"

namespace varnok {
namespace {

using testing::BasicTrain;
using testing::DriveHarness;

// Runs dynamics steps of frameMs until `ms` have passed.
void RunMs(Drive& d, int ms) {
  // frameMs is set before every step, so each keisan counts as 10 ms; a value of ms that is not a
  // multiple of 10 runs one extra step.
  for (int t = 0; t < ms; t += 10) {
    d.loop.frameMs = 10;
    keisan(d);
  }
}

TEST(NotchModel, PowerNotchFollowsAfterTheDelayAndRespectsNotchBack) {
  TrainSpec t = BasicTrain();
  t.notchBack = 3;
  DriveHarness h(t);
  Drive& d = h.d();
  // Sets the handle and raises powerChanged together, as the harness's Power does.
  auto move = [&](int handle) {
    d.handles.powerHandle = handle;
    d.handles.powerChanged = true;
  };
  move(4);
  RunMs(d, 90);
  EXPECT_EQ(d.handles.powerNotch, 0) << "still inside [PowerDelay]";
  RunMs(d, 20);
  EXPECT_EQ(d.handles.powerNotch, 4);
  // With notchBack 3, moving back to 2 leaves notch 4; moving to 3 follows; from 3, moving to 2
  // again leaves 3, and only 0 brings the notch down to 0.
  move(2);  // below [NotchBack]: the notch stays
  RunMs(d, 200);
  EXPECT_EQ(d.handles.powerNotch, 4);
  move(3);  // at [NotchBack] it follows back
  RunMs(d, 200);
  EXPECT_EQ(d.handles.powerNotch, 3);
  move(2);
  RunMs(d, 200);
  EXPECT_EQ(d.handles.powerNotch, 3);
  move(0);
  RunMs(d, 200);
  EXPECT_EQ(d.handles.powerNotch, 0);
}

// brakeChanged[0] marks a change of the air brake. The brake step starts at -8 and reaches -3
// after the full 200 ms with an empty cylinder, but after only 140 ms with 120 in bcPressureT.
TEST(NotchModel, AirBrakeDelayIsShorterWithPressureInTheCylinder) {
  const struct {
    long double cylinder;
    int changedAfterMs;
  } cases[] = {{0, 200}, {120, 140}};
  for (const auto& c : cases) {
    DriveHarness h;
    Drive& d = h.d();
    d.brake.bcPressureT = c.cylinder;
    d.handles.brakeHandle = -3;
    d.handles.brakeChanged = {true, false, false};
    RunMs(d, c.changedAfterMs - 10);
    EXPECT_EQ(d.handles.brakeStep, -8) << c.cylinder;
    RunMs(d, 10);
    EXPECT_EQ(d.handles.brakeStep, -3) << c.cylinder;
  }
}

// The A or B latch gives -8 whatever the handle. The C latch gives -7 unless the handle is already
// at -8. The protection step is used only when it is deeper than the handle.
TEST(NotchModel, TargetBrakeStepByDemand) {
  const struct {
    bool a, b, c;
    int protection, handle, target;
  } cases[] = {
      {true, false, false, 0, 0, -8},   // protection emergency
      {false, true, false, 0, -2, -8},  // dead-man
      {false, false, true, 0, 0, -7},   // full service demand
      {false, false, true, 0, -8, -8},  // ...but the handle is already at EB
      {false, false, false, 3, 0, -3},  // protection deepens a released brake
      {false, false, false, 3, -5, -5}, // a deeper handle wins
      {false, false, false, 0, -4, -4},
  };
  for (const auto& c : cases) {
    DriveHarness h;
    Drive& d = h.d();
    d.handles.ebLatchA = c.a;
    d.handles.ebLatchB = c.b;
    d.handles.ebLatchC = c.c;
    d.handles.protectionBrakeStep = c.protection;
    d.handles.brakeHandle = c.handle;
    EXPECT_EQ(TargetBrakeStep(d), c.target) << c.protection << " " << c.handle;
  }
}

// loseElec is {5, 3}. With the electric brake off, a change at 4 km/h, below 5, is dropped and the
// step stays 0, while at 6 km/h it engages. The pending flag is cleared in both cases.
TEST(NotchModel, ElectricBrakeIgnoredBelowLoseElecWhileOff) {
  TrainSpec t = BasicTrain();
  t.loseElec = {5, 3};
  for (long double speed : {4.0L, 6.0L}) {
    DriveHarness h(t);
    Drive& d = h.d();
    d.handles.elecBrakeStep = 0;
    d.motion.speedKmh = speed;
    d.handles.brakeHandle = -2;
    d.handles.brakeChanged = {false, false, true};
    RunMs(d, 400);
    EXPECT_EQ(d.handles.elecBrakeStep, speed < 5 ? 0 : -2) << speed;
    EXPECT_FALSE(d.handles.brakeChanged[2]);
  }
}

// A change dropped below the speed keeps the delay already served: the next
// change engages after the rest of [EBrakeDelay] (300 ms), not a full one.
TEST(NotchModel, ADroppedElectricBrakeChangeKeepsItsDelay) {
  TrainSpec t = BasicTrain();
  t.loseElec = {5, 3};
  DriveHarness h(t);
  Drive& d = h.d();
  d.handles.elecBrakeStep = 0;
  d.handles.brakeHandle = -2;
  d.motion.speedKmh = 20;
  d.handles.brakeChanged = {false, false, true};
  RunMs(d, 200);
  ASSERT_EQ(d.handles.elecBrakeStep, 0);
  d.motion.speedKmh = 2;
  RunMs(d, 10);
  ASSERT_FALSE(d.handles.brakeChanged[2]);
  // After 200 ms served and then dropped, 120 ms more is enough to pass 300 ms; a fresh delay
  // alone would not be.
  d.motion.speedKmh = 20;
  d.handles.brakeChanged = {false, false, true};
  RunMs(d, 120);
  EXPECT_EQ(d.handles.elecBrakeStep, -2);
}

// constNotch 3 and constMinSpeed 40: at 50 km/h, a handle at 3 with the notch still at 4 engages
// constant speed and shows constText as the power text.
TEST(NotchModel, ConstantSpeedEngagesOnlyBetweenHandleBackAndNotch) {
  TrainSpec t = BasicTrain();
  t.constNotch = 3;
  t.constMinSpeed = 40;
  DriveHarness h(t);
  Drive& d = h.d();
  d.settings.constText = "定速";
  d.motion.speedKmh = 50;
  d.handles.brakeHandle = d.handles.brakeStep = 0;
  d.handles.powerHandle = 3;
  d.handles.powerNotch = 4;  // the handle just came back from 4
  masconupdate(d);
  EXPECT_EQ(d.handles.constSpeedOn, 1);
  EXPECT_EQ(d.texts.powerText, "定速");
  // Moving a handle ends it, and the notch takes the handle's value.
  d.handles.powerHandle = 2;
  masconupdate(d);
  EXPECT_EQ(d.handles.constSpeedOn, 0);
  EXPECT_EQ(d.handles.powerNotch, 2);
  // Too slow: no engagement.
  d.motion.speedKmh = 30;
  d.handles.powerHandle = 3;
  d.handles.powerNotch = 4;
  // At 30 km/h, below constMinSpeed, the same handle move leaves constant speed off.
  masconupdate(d);
  EXPECT_EQ(d.handles.constSpeedOn, 0);
}

TEST(NotchModel, HandleTexts) {
  const struct {
    int brakeType, brakeHandle, power;
    const char* brakeText;
    const char* powerText;
  } cases[] = {
      {1, -8, 0, "非常", "切"}, {1, 0, 2, "緩め", "P2"}, {1, -3, 0, "B3", "切"},
      {0, -3, 0, "重なり", "切"}, {0, -2, 0, "抑速", "切"}, {0, -1, 0, "保ち", "切"},
  };
  // With brakeType 1, -8 shows ebText and other service steps show B and the number; with
  // brakeType 0, -3, -2 and -1 show applyText, holdText and maintainText. A released brake shows
  // neutText, zero power shows neut2Text, and power 2 shows the mode prefix P plus the number.
  // handleModeText comes from the second field of the power mode entry.
  for (const auto& c : cases) {
    TrainSpec t = BasicTrain();
    t.brakeType = c.brakeType;
    t.powerMode.Add({"P", "直列"});
    DriveHarness h(t);
    Drive& d = h.d();
    ProgramSettings& s = d.settings;
    s.ebText = "非常";
    s.neutText = "緩め";
    s.neut2Text = "切";
    s.applyText = "重なり";
    s.holdText = "抑速";
    s.maintainText = "保ち";
    s.forwardText = "前";
    d.handles.brakeHandle = c.brakeHandle;
    d.handles.powerHandle = c.power;
    masconupdate(d);
    EXPECT_EQ(d.texts.brakeText, c.brakeText) << c.brakeType << " " << c.brakeHandle;
    EXPECT_EQ(d.texts.powerText, c.powerText);
    EXPECT_EQ(d.texts.reverserText, "前");
    EXPECT_EQ(d.texts.handleModeText, "直列");
  }
}

TEST(NotchModel, LampsFollowTheHandles) {
  DriveHarness h;
  Drive& d = h.d();
  // Each strip is ten 10 x 10 patterns side by side, selected by the sprite's pattern index.
  auto strip = std::make_shared<Picture>();
  strip->Resize(10 * 10, 10);  // ten patterns
  d.cabView.AddPicture("img_lamp_b", strip, 10, 10);
  d.cabView.AddPicture("img_lamp_b2", strip, 10, 10);
  d.cabView.AddPicture("img_lamp_p2", strip, 10, 10);
  auto lamp = std::make_shared<Picture>();
  lamp->Resize(4, 4);
  d.cabView.AddPicture("img_Lamp_Fwd", lamp);
  d.cabView.AddPicture("img_Lamp_Bck", lamp);
  // Each key gets a new sprite, and its index is stored in a CabSprite.
  auto add = [&](const char* key) { return CabSprite{d.cabView.AddSprite(Sprite{key}), 0}; };
  d.cabSprites.notchImageB = add("img_lamp_b");
  d.cabSprites.notchImageB2 = add("img_lamp_b2");
  d.cabSprites.notchImageP2 = add("img_lamp_p2");
  d.cabSprites.lampFwd = add("img_Lamp_Fwd");
  d.cabSprites.lampBack = add("img_Lamp_Bck");
  auto sprite = [&](const CabSprite& s) { return d.cabView.sprites[s.index]; };

  d.handles.brakeHandle = -3;
  d.handles.powerHandle = 0;
  d.handles.reverser = -1;
  d.handles.protectionBrakeStep = 5;
  // The B lamp shows the handle depth, 3, and B2 shows the deeper protection step, 5; reverser -1
  // lights only the back lamp.
  masconupdate(d);
  EXPECT_EQ(sprite(d.cabSprites.notchImageB).pattern, 3);
  EXPECT_EQ(sprite(d.cabSprites.notchImageB2).pattern, 5) << "the deeper protection step";
  EXPECT_FALSE(sprite(d.cabSprites.lampFwd).visible);
  EXPECT_TRUE(sprite(d.cabSprites.lampBack).visible);

  // The C latch puts B2 on pattern 8 and hides the P2 lamp; the B latch then moves it to 9.
  d.handles.ebLatchC = true;
  masconupdate(d);
  EXPECT_EQ(sprite(d.cabSprites.notchImageB2).pattern, 8) << "one before the last";
  EXPECT_FALSE(sprite(d.cabSprites.notchImageP2).visible);
  d.handles.ebLatchB = true;
  masconupdate(d);
  EXPECT_EQ(sprite(d.cabSprites.notchImageB2).pattern, 9) << "the last";
}

TEST(NotchModel, NotchForPosition) {
  TrainSpec t = BasicTrain();
  // Five notches in groups 0, 0, 0, 1, 1; group 0's positions map to notches 1 to 3, and group 1's
  // to 4 and 5.
  for (int group : {0, 0, 0, 1, 1}) t.notch.Add(NotchData{1, 1, 10, 20, 1, group});
  const struct {
    int position, group, expected;
  } cases[] = {{0, 0, 0}, {2, 0, 2}, {3, 0, 3}, {5, 0, 3},  // beyond the group: its last notch
               {1, 1, 4}, {4, 1, 5}, {-3, 0, -3}, {-12, 0, -8}};
  for (const auto& c : cases) {
    EXPECT_EQ(NotchForPosition(t, c.position, 5, 8, c.group), c.expected)
        << c.position << " in group " << c.group;
  }
}

}  // namespace
}  // namespace varnok
