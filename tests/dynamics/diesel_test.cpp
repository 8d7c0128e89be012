/*
 * Tests the diesel fixture train's engine supervision, gearbox and tractive effort. DieselDrive
 * starts from a released brake, with buffers on the start and stop sound channels so that playing
 * them is recorded. Each test then sets handle and engine fields directly and runs either 100 ms
 * supervision ticks through Ticks or single dynamics steps through keisan. The engine states seen
 * here are 0 stopped, 1 running, -1 starting and -2 stopping; the start and stop tests walk the
 * transitions between them tick by tick.
 */
#include <gtest/gtest.h>

#include "dynamics_support.h"

namespace varnok {
namespace {

using testing::DynamicsDrive;
using testing::FixtureTrain;
using testing::Kpa4;

// Channels whose plays Played reports.
constexpr int kStartSound = 82;
constexpr int kStopSound = 83;

struct DieselDrive : DynamicsDrive {
  DieselDrive() : DynamicsDrive(FixtureTrain("train_diesel.dat")) {
    Released();
    GiveSound(kStartSound);
    GiveSound(kStopSound);
    // Events are cleared once, after setup, so Played lists only what the test itself triggers;
    // later parts of a test still see the earlier plays.
    sound.ClearEvents();
  }
  // Runs `n` 100 ms ticks of the engine supervision.
  void Ticks(int n) {
    // Only the supervision runs here, not keisan, so speed, pressures and traction stay as the
    // test set them.
    for (int i = 0; i < n; ++i) EngineSupervision(d());
  }
  // Only kPlay events count, in the order recorded; loop plays and stops are left out.
  std::vector<int> Played() const {
    std::vector<int> out;
    for (const SoundEvent& e : sound.Events()) {
      if (e.op == SoundOp::kPlay) out.push_back(e.channel);
    }
    return out;
  }
};

// Holding the key at 1 gives state -1 and the start sound on the first tick; the 50th tick, 5 s of
// 100 ms ticks, makes the engine run.
TEST(Engine, StartTakesTheKeyHeldForFiveSeconds) {
  DieselDrive h;
  Drive& d = h.d();
  d.engine.engineState = 0;
  d.handles.engineSwitch = 1;
  h.Ticks(1);
  EXPECT_EQ(d.engine.engineState, -1);
  EXPECT_EQ(h.Played(), std::vector<int>{kStartSound});
  h.Ticks(48);
  EXPECT_EQ(d.engine.engineState, -1);
  h.Ticks(1);
  EXPECT_EQ(d.engine.engineState, 1);

  // Let go too early: the start is aborted with the stop sound.
  d.engine.engineState = 0;
  // One tick with the key off separates the first hold from the second.
  d.handles.engineSwitch = 0;
  h.Ticks(1);
  d.handles.engineSwitch = 1;
  h.Ticks(20);
  d.handles.engineSwitch = 0;
  h.Ticks(1);
  // Letting go after 21 ticks, about 2 s, drops the state back to 0 and resets the hold counter;
  // the start sound from the first part is still in the list.
  EXPECT_EQ(d.engine.engineState, 0);
  EXPECT_EQ(d.engine.engineSwitchTicks, 0);
  EXPECT_EQ(h.Played(), (std::vector<int>{kStartSound, kStartSound, kStopSound}));
}

// The engine starts out running. With the power handle up, the key at 2 does nothing; at zero
// power the stop sound plays on tick 40 (4 s) and the engine stops on tick 50.
TEST(Engine, StopTakesFiveSecondsWithThePowerHandleAtZero) {
  DieselDrive h;
  Drive& d = h.d();
  d.handles.engineSwitch = 2;
  d.handles.powerHandle = 1;
  h.Ticks(3);
  EXPECT_EQ(d.engine.engineState, 1) << "not with the power handle up";
  d.handles.engineSwitch = 0;
  d.handles.powerHandle = 0;
  h.Ticks(1);
  d.handles.engineSwitch = 2;
  h.Ticks(39);
  EXPECT_EQ(d.engine.engineState, -2);
  EXPECT_TRUE(h.Played().empty());
  h.Ticks(1);
  EXPECT_EQ(h.Played(), std::vector<int>{kStopSound}) << "stop sound at 4 s";
  h.Ticks(9);
  EXPECT_EQ(d.engine.engineState, -2);
  h.Ticks(1);
  EXPECT_EQ(d.engine.engineState, 0);

  // Released before 5 s the engine keeps running.
  d.engine.engineState = 1;
  d.handles.engineSwitch = 0;
  h.Ticks(1);
  d.handles.engineSwitch = 2;
  h.Ticks(30);
  d.handles.engineSwitch = 0;
  h.Ticks(1);
  EXPECT_EQ(d.engine.engineState, 1);
}

TEST(Engine, PoweringInTheTopGearAtStandstillStalls) {
  DieselDrive h;
  Drive& d = h.d();
  d.engine.gear = d.handles.gearLever = 2;
  d.handles.powerHandle = d.handles.powerNotch = 3;
  h.Ticks(1);
  EXPECT_EQ(d.engine.engineState, 0);
  EXPECT_EQ(d.handles.powerNotch, 0);
  EXPECT_EQ(h.Played(), std::vector<int>{kStopSound});
  // A stopped engine gives no traction and runs down.
  d.handles.powerNotch = 3;
  d.engine.engineSpeed = 30;
  keisan(d);
  EXPECT_EQ(d.motion.savedTraction, 0);
  // A stopped engine falls by 3 in one step here, from 30 to 27, while a running one without power
  // falls by 1 toward idle.
  EXPECT_EQ(d.engine.engineSpeed, 27);
}

TEST(Engine, TractiveEffortPerGearAndPowerJerk) {
  const struct {
    int gear, notch;
    long double speed;
    long double kgf;  // at full notch, before the notch share
    int effectiveNotch;
  } cases[] = {
      {1, 5, 10, 1800 - 15 * 10, 2},  // below [PowerJerk] 15 km/h: notch 2 at most
      {1, 1, 10, 1800 - 15 * 10, 1},
      {1, 5, 16, 1800 - 15 * 16, 5},
      {1, 5, 30, 1500 - 24 * 10, 5},  // s2 <= v < s3
      {1, 5, 45, 0, 5},               // from s3 on nothing
      {2, 5, 50, 1000 + (800 - 1000) / 30.0L * 10, 5},
      {0, 5, 10, 0, 5},  // neutral
  };
  for (const auto& c : cases) {
    DieselDrive h;
    Drive& d = h.d();
    d.engine.gear = d.handles.gearLever = c.gear;
    d.handles.powerHandle = d.handles.powerNotch = c.notch;
    d.motion.speedKmh = c.speed;
    // The expected force is the full-notch kgf in newtons, split into five notch shares and times
    // the effective notch, in fixed-4; for gear 1 at 10 km/h: 1800 - 150 = 1650 kgf, 1650 x 9.8 /
    // 5 x 2 = 6468 N.
    EXPECT_EQ(DieselTraction(d), RoundHalfEven(c.kgf * 9.8L / 5 * c.effectiveNotch * 10000))
        << c.gear << " " << c.notch << " " << static_cast<double>(c.speed);
  }
}

// The lever starts at 1 with the gear at 0, so the first tick begins a shift; the gear engages on
// the tenth tick, 1 s later. Freezing the physics keeps the speed at 0, so traction is then the
// standstill 1800 kgf at notch 2.
TEST(Gearbox, EngagingAGearTakesOneSecondWithoutTraction) {
  DieselDrive h;
  Drive& d = h.d();
  d.handles.powerHandle = d.handles.powerNotch = 2;
  d.handles.physicsFrozen = true;
  ASSERT_EQ(d.engine.gear, 0);
  ASSERT_EQ(d.handles.gearLever, 1);
  h.Ticks(1);
  EXPECT_EQ(d.engine.shiftState, 1);
  keisan(d);
  EXPECT_EQ(d.motion.savedTraction, 0);
  h.Ticks(8);
  EXPECT_EQ(d.engine.gear, 0);
  h.Ticks(1);
  EXPECT_EQ(d.engine.gear, 1);
  EXPECT_EQ(d.engine.shiftState, 0);
  keisan(d);
  EXPECT_EQ(d.motion.savedTraction, RoundHalfEven(1800 * 9.8L / 5 * 2 * 10000));
  // Power off: straight to neutral, then a second of shifting.
  d.handles.powerHandle = d.handles.powerNotch = 0;
  h.Ticks(1);
  EXPECT_EQ(d.engine.gear, 0);
  EXPECT_EQ(d.engine.shiftState, 2);
}

// At 46 km/h, past the speed where gear 1 gives no more effort, the lever moves up by itself and
// gear 2 engages after ten ticks; at 8 km/h one tick puts both back to 1.
TEST(Gearbox, AutomaticSelectionAndFallbackBelow10Kmh) {
  DieselDrive h;
  Drive& d = h.d();
  d.engine.gear = d.handles.gearLever = 1;
  d.handles.powerHandle = d.handles.powerNotch = 5;
  d.motion.speedKmh = 46;  // past s3 of gear 1
  h.Ticks(1);
  EXPECT_EQ(d.handles.gearLever, 2);
  EXPECT_EQ(d.engine.shiftState, 1);
  h.Ticks(9);
  EXPECT_EQ(d.engine.gear, 2);
  d.motion.speedKmh = 8;
  h.Ticks(1);
  EXPECT_EQ(d.engine.gear, 1) << "below 10 km/h the gearbox falls back to gear 1";
  EXPECT_EQ(d.handles.gearLever, 1) << "below s1 of gear 2";
}

TEST(Engine, EngineSpeedFollowsTheGearAndDrivesTheCompressor) {
  DieselDrive h;
  Drive& d = h.d();
  d.engine.gear = d.handles.gearLever = 1;
  d.handles.powerHandle = d.handles.powerNotch = 5;
  d.motion.speedKmh = 20;
  d.handles.physicsFrozen = true;
  keisan(d);
  // Target is 30 + 40 per km/h: 30 + 20 x 40 = 830, and the first step moves the speed only 0.6
  // toward it.
  EXPECT_EQ(d.engine.engineSpeedTarget, 30 + 20 * 40);
  EXPECT_NEAR(static_cast<double>(d.engine.engineSpeed), 30.6, 1e-9);
  // Without power it runs down by 1 a step to idle.
  d.engine.engineSpeed = 31.5L;
  d.handles.powerHandle = d.handles.powerNotch = 0;
  keisan(d);
  EXPECT_EQ(d.engine.engineSpeed, 30.5L);
  keisan(d);
  // Run-down stops at idle 30 rather than going on to 29.5.
  EXPECT_EQ(d.engine.engineSpeed, 30);

  d.engine.engineSpeed = 500;
  d.brake.compressorOn = true;
  d.brake.mrPressure = Kpa4(700);
  CompressorTick(d);
  // 500 / 100 x 0.4 = 2 kPa, from 700 to 702.
  EXPECT_EQ(d.brake.mrPressure, Kpa4(702)) << "engine speed / 100 x 0.4 kPa a tick";
}

}  // namespace
}  // namespace varnok
