#include "dynamics/brake.h"

#include <gtest/gtest.h>

#include <cmath>

#include "dynamics_support.h"

namespace varnok {
namespace {

using testing::DynamicsDrive;
using testing::FixtureTrain;
using testing::Kpa;
using testing::Kpa4;

// Per-step change of a per-second rate at 60 frames a second, fixed-4.
int64_t PerFrame(long double perSecond) { return RoundHalfEven(perSecond / 60 * 10000); }

TEST(ReleaseDivisor, SlowsReleaseNearZero) {
  EXPECT_DOUBLE_EQ(static_cast<double>(ReleaseDivisor(1.2L, 0)), 11.0);
  EXPECT_DOUBLE_EQ(static_cast<double>(ReleaseDivisor(1.5L, 0)), 11.0);
  EXPECT_NEAR(static_cast<double>(ReleaseDivisor(1.2L, 400)), 1.0 + 10 * std::pow(1.2, -40), 1e-12);
  EXPECT_LT(ReleaseDivisor(1.5L, 300), 1.001L);
}

TEST(AutomaticBrake, ReleaseWaitsForThePipeAfterAnEmergency) {
  DynamicsDrive h(FixtureTrain("train_auto.dat"));
  Drive& d = h.d();
  // Drive start: cylinders at [EBPress], pipe empty; the handle goes to release.
  ASSERT_EQ(d.brake.bcPressureT, Kpa4(400));
  d.handles.brakeHandle = d.handles.brakeStep = 0;
  h.Seconds(1);
  EXPECT_NEAR(static_cast<double>(d.brake.bpPressure), 50.0, 1e-6) << "[BPReturn] kPa/s";
  h.Seconds(6.8);
  EXPECT_LT(d.brake.bpPressure, 400);
  EXPECT_EQ(d.brake.bcPressureT, Kpa4(400)) << "no release while the pipe is below the cylinder";
  h.Seconds(0.5);
  EXPECT_GT(d.brake.bpPressure, 400);
  EXPECT_LT(d.brake.bcPressureT, Kpa4(400));
  // The recharge draws a fifth of the pipe's air from the main reservoir, plus the leak.
  EXPECT_NEAR(static_cast<double>(Kpa(d.brake.mrPressure)),
              880 - static_cast<double>(d.brake.bpPressure) / 5 - 0.2 * 8.3, 0.05);
}

TEST(AutomaticBrake, NoCylinderPressureWithinElbrOfThePipeReduction) {
  struct Case {
    int step;
    long double pipe;
    int64_t cylinderAfterOneStep;
  };
  const Case cases[] = {
      {-2, 470, 0},              // hold, reduction exactly [ELBR]
      {-2, 469, PerFrame(200)},  // one kPa more: [BrakeUp]
      {-5, 470, PerFrame(200)},  // lap follows the pipe without the [ELBR] floor
      {-3, 470, 0},              // apply, reduction exactly [ELBR]
      {-3, 469, PerFrame(200)},
  };
  for (const Case& c : cases) {
    DynamicsDrive h(FixtureTrain("train_auto.dat"));
    Drive& d = h.d();
    h.Released();
    d.brake.bpPressure = c.pipe;
    d.handles.brakeHandle = d.handles.brakeStep = c.step;
    keisan(d);
    EXPECT_EQ(d.brake.bcPressureT, c.cylinderAfterOneStep) << c.step << " " << c.pipe;
  }
}

TEST(AutomaticBrake, ServiceApplicationStartsOnceThePipeIsDownByElbr) {
  DynamicsDrive h(FixtureTrain("train_auto.dat"));
  Drive& d = h.d();
  h.Released();
  d.handles.brakeHandle = d.handles.brakeStep = -3;
  // The pipe falls [BrakeUp] / 4.6 per second: 0.7246 kPa a frame, so the
  // reduction passes 20 kPa after 28 frames and the 29th builds pressure.
  for (int i = 0; i < 28; ++i) keisan(d);
  EXPECT_EQ(d.brake.bcPressureT, 0);
  keisan(d);
  EXPECT_EQ(d.brake.bcPressureT, PerFrame(200));
  // Full service: 340 kPa once the reduction reaches 140 kPa.
  h.Seconds(6);
  EXPECT_NEAR(static_cast<double>(Kpa(d.brake.bcPressureT)), 340, 200.0 / 60);
}

TEST(AutomaticBrake, EmergencyDemandEmptiesThePipeAndFillsTheCylinders) {
  DynamicsDrive h(FixtureTrain("train_auto.dat"));
  Drive& d = h.d();
  h.Released();
  d.brake.mrPressure = Kpa4(800);
  d.handles.ebLatchA = true;
  keisan(d);
  EXPECT_EQ(d.brake.bcPressureT, PerFrame(200 / 0.3L));
  EXPECT_EQ(d.brake.bcPressureM, PerFrame(200 / 0.3L));
  EXPECT_NEAR(static_cast<double>(d.brake.bpPressure), 490 - 200 / 0.6 / 60, 1e-9);
  // The trailer cylinder, the handle at release and the leak all take air.
  EXPECT_EQ(d.brake.mrPressure,
            Kpa4(800) - PerFrame(200 / 3.3L) - PerFrame(200 / 4.6L) - PerFrame(0.2L));
}

TEST(CommandedBrake, LowMainReservoirAppliesTheBrakeEvenInRelease) {
  for (long double reservoir : {300.0L, 400.0L}) {
    DynamicsDrive h(FixtureTrain("train_cmd.dat"));
    Drive& d = h.d();
    h.Released();
    d.brake.mrPressure = Kpa4(reservoir);
    keisan(d);
    EXPECT_EQ(d.brake.bcPressureT, reservoir < 340 ? PerFrame(1.3L * 250) : 0) << reservoir;
  }
}

TEST(CommandedBrake, ServiceStepSettlesWithin10KpaBelowItsShareOfMaxPress) {
  DynamicsDrive h(FixtureTrain("train_cmd.dat"));
  Drive& d = h.d();
  h.Released();
  d.handles.brakeHandle = d.handles.brakeStep = -4;  // 4 of 7 service steps
  h.Seconds(3);
  const long double target = 350.0L / 7 * 4;
  EXPECT_GE(Kpa(d.brake.bcPressureT), target - 10);
  EXPECT_LE(Kpa(d.brake.bcPressureT), target);
  // Back to release: the cylinders empty, slowly near zero.
  d.handles.brakeHandle = d.handles.brakeStep = 0;
  h.Seconds(0.5);
  EXPECT_LT(Kpa(d.brake.bcPressureT), 100);
  EXPECT_GT(Kpa(d.brake.bcPressureT), 20);
  h.Seconds(3);
  EXPECT_EQ(d.brake.bcPressureT, 0);
}

TEST(CommandedBrake, BlendedBrakeRampsTheElectricCurrentAndSparesTheMotorCylinders) {
  DynamicsDrive h(FixtureTrain("train_sap.dat"));
  Drive& d = h.d();
  h.Released();
  d.motion.speedKmh = 60;
  d.handles.brakeHandle = d.handles.brakeStep = d.handles.sapStep = d.handles.elecBrakeStep = -7;
  d.loop.frameMs = 16.667L;
  d.handles.physicsFrozen = true;
  keisan(d);
  EXPECT_NEAR(static_cast<double>(d.brake.elecBrakeCurrent), 400.0 / 60, 1e-9);
  h.Seconds(2);
  // The ramp stops at the first step past the limit.
  EXPECT_GE(d.brake.elecBrakeCurrent, 400);
  EXPECT_LT(d.brake.elecBrakeCurrent, 400 + 400.0L / 60 + 1e-9L);
  EXPECT_EQ(d.motion.ammeterValue, -RoundHalfAway(d.brake.elecBrakeCurrent));
  // Trailer cylinder at the full-service share, motor cylinder held off by
  // the electric brake.
  EXPECT_GE(Kpa(d.brake.bcPressureT), 340);
  EXPECT_LT(Kpa(d.brake.bcPressureM), 60);
  // Releasing the handle ramps the current down at twice [EBrakeDown].
  d.handles.brakeStep = d.handles.sapStep = d.handles.elecBrakeStep = d.handles.brakeHandle = 0;
  const long double before = d.brake.elecBrakeCurrent;
  keisan(d);
  EXPECT_NEAR(static_cast<double>(before - d.brake.elecBrakeCurrent), 2 * 350.0 / 60, 1e-9);
}

TEST(BrakeForce, ShoeFactorByspeed) {
  auto f = [](long double x) { return 0.25L * (0.01L * x + 1) / (0.0125L * x + 1); };
  const struct {
    long double speed;
    int64_t factor;
  } cases[] = {
      {0, 35000},  // at standstill the first [BrakeRate] value itself
      {10, RoundHalfEven(f(10) / f(25) * 10000)},
      {-10, RoundHalfEven(f(10) / f(25) * 10000)},
      {24.9L, RoundHalfEven(f(24.9L) / f(25) * 10000)},
      {25, 10000},
      {80, 10000},
  };
  for (const auto& c : cases) {
    DynamicsDrive h(FixtureTrain("train_auto.dat"));
    h.d().motion.speedKmh = c.speed;
    UpdateBrakeForce(h.d());
    EXPECT_EQ(h.d().brake.shoeFactor, c.factor) << static_cast<double>(c.speed);
  }
}

TEST(BrakeForce, FollowsTheCylindersAndTheElectricCurrent) {
  DynamicsDrive h(FixtureTrain("train_sap.dat"));
  Drive& d = h.d();
  d.motion.speedKmh = 60;
  d.brake.bcPressureM = Kpa4(100);
  d.brake.bcPressureT = Kpa4(340);
  d.brake.elecBrakeCurrent = 200;
  UpdateBrakeForce(d);
  // 3.5 km/h/s at 440 kPa: motor 120 t at 100 kPa, trailer 80 t at 340 kPa;
  // 200 A at 25 kgf/A.
  const long double air = 3.5L * 100 / 440 / 3.6L * 120000 + 3.5L * 340 / 440 / 3.6L * 80000;
  EXPECT_EQ(d.brake.airBrakeForce,
            RoundHalfEven(air * 10000) + RoundHalfEven(200 * 25 * 9.8L * 10000));
}

TEST(Compressor, RunsBetweenLowAndHighWithItsSounds) {
  DynamicsDrive h(FixtureTrain("train_auto.dat"));
  Drive& d = h.d();
  for (int channel : {38, 39, 40}) h.GiveSound(channel);
  h.sound.ClearEvents();
  d.brake.mrPressure = Kpa4(779.5L);
  CompressorTick(d);
  EXPECT_TRUE(d.brake.compressorOn);
  EXPECT_EQ(d.brake.mrPressure, Kpa4(779.8L));
  int ticks = 1;
  while (d.brake.compressorOn && ticks < 1000) {
    CompressorTick(d);
    ++ticks;
  }
  EXPECT_GE(Kpa(d.brake.mrPressure), 880);
  EXPECT_EQ(ticks, 336) << "0.3 kPa a tick from 779.5 to 880.1, then the tick that stops it";
  std::vector<std::pair<int, SoundOp>> ops;
  for (const SoundEvent& e : h.sound.Events()) ops.emplace_back(e.channel, e.op);
  const std::vector<std::pair<int, SoundOp>> expected = {
      {38, SoundOp::kPlay}, {39, SoundOp::kLoopPlay}, {40, SoundOp::kPlay}, {39, SoundOp::kStop}};
  EXPECT_EQ(ops, expected);
}

}  // namespace
}  // namespace varnok
