#include <gtest/gtest.h>

#include <cmath>

#include "dynamics_support.h"

namespace varnok {
namespace {

using testing::DynamicsDrive;
using testing::FixtureTrain;
using testing::Kpa4;

constexpr long double kMassKg = 200000;  // [Tons] 200 of the fixture trains

int64_t Newton(long double n) { return RoundHalfEven(n * 10000); }
int64_t FromAccel(long double kmhps) { return Newton(kmhps / 3.6L * kMassKg); }

// Running resistance of the 200 t, 4-car fixture trains, N.
long double RunningResistance(long double v) {
  return (1.32L * 200 + 0.0164L * v * 200 + (0.028L + 0.0078L * 3) * v * v) * 9.8L;
}

// A powered train at notch `notch`, brake released, speed held.
DynamicsDrive Powered(const TrainSpec& train, int notch) {
  DynamicsDrive h(train);
  h.Released();
  h.d().handles.powerHandle = h.d().handles.powerNotch = notch;
  h.d().handles.physicsFrozen = true;
  return h;
}

TEST(Motion, FirstPoweredFrameFromStandstill) {
  DynamicsDrive h = Powered(FixtureTrain("train_auto.dat"), 4);
  Drive& d = h.d();
  d.handles.physicsFrozen = false;
  keisan(d);
  // Notch 4 gives A = 3.0 km/h/s at standstill; the starting resistance is
  // 3 kgf per tonne; no running resistance yet.
  const int64_t traction = FromAccel(3.0L);
  const int64_t start = Newton(-3 * 9.8L * 200);
  EXPECT_EQ(d.motion.savedTraction, traction);
  EXPECT_EQ(d.motion.resistForce, start);
  const long double dv = static_cast<long double>(traction + start) / 10000 / kMassKg * 3.6L / 60;
  EXPECT_EQ(d.motion.speedKmh, dv);
  EXPECT_NEAR(static_cast<double>(dv), 0.0482360, 1e-7);
  EXPECT_EQ(d.motion.odometerCm, dv / 36 * 16.667L);
}

TEST(Motion, NotchCurveTraction) {
  const struct {
    long double speed;
    long double accel;  // km/h/s of notch 4: A 3.0, B 2.5, Vc 40, Vd 70, E 2
  } cases[] = {
      {20, 3.0L - 0.5L / 40 * 20},
      {40, 2.5L},
      {60, 2.5L * 40 / 60},
      {90.4L, (2.5L * 40 / 70) * 4900 / 8100},  // w = 90
      {109.9L, (2.5L * 40 / 70) * 4900 / (110.0L * 110)},
      {110, 0},  // [MaxSpeed]
      {130, 0},
  };
  for (const auto& c : cases) {
    DynamicsDrive h = Powered(FixtureTrain("train_auto.dat"), 4);
    h.d().motion.speedKmh = c.speed;
    keisan(h.d());
    EXPECT_EQ(h.d().motion.savedTraction, FromAccel(c.accel)) << static_cast<double>(c.speed);
  }
}

TEST(Motion, ReversingPullsBackwardsAndIsNeverLimitedByMaxSpeed) {
  DynamicsDrive h = Powered(FixtureTrain("train_auto.dat"), 4);
  h.d().handles.reverser = -1;
  h.d().motion.speedKmh = -120;
  keisan(h.d());
  EXPECT_EQ(h.d().motion.savedTraction, -FromAccel((2.5L * 40 / 70) * 4900 / 14400));
  h.d().handles.reverser = 0;
  keisan(h.d());
  EXPECT_EQ(h.d().motion.savedTraction, 0);
}

TEST(Motion, RetardingNotchActsOnlyBetweenVcAndVd) {
  TrainSpec t = FixtureTrain("train_auto.dat");
  t.notch[0] = NotchData{-1.5, 1.0, 20, 40, 1.0, 0};
  for (long double v : {10.0L, 20.0L, 30.0L, 40.0L, 50.0L}) {
    DynamicsDrive h = Powered(t, 1);
    h.d().motion.speedKmh = v;
    keisan(h.d());
    const bool inBand = v >= 20 && v < 40;
    EXPECT_EQ(h.d().motion.savedTraction, inBand ? FromAccel(-1.5L) : 0) << static_cast<double>(v);
  }
}

TEST(Motion, RunningResistanceIsZeroBetweenMinusAndPlusPointOneKmh) {
  const struct {
    long double speed;
    int sign;
  } cases[] = {{0, 0}, {0.1L, 0}, {-0.1L, 0}, {0.11L, -1}, {-0.11L, 1}, {60, -1}};
  for (const auto& c : cases) {
    DynamicsDrive h(FixtureTrain("train_auto.dat"));
    h.Released();
    h.d().handles.physicsFrozen = true;
    h.d().motion.speedKmh = c.speed;
    keisan(h.d());
    const long double v = std::fabs(c.speed);
    EXPECT_EQ(h.d().motion.resistForce, c.sign == 0 ? 0 : Newton(c.sign * RunningResistance(v)))
        << static_cast<double>(c.speed);
  }
}

TEST(Motion, StartingResistanceOnlyWhenNothingHoldsTheTrainAlready) {
  const struct {
    int64_t gradient;  // per mille x 10000
    bool starting;
  } cases[] = {{100000, false}, {0, true}, {-100000, true}};
  for (const auto& c : cases) {
    DynamicsDrive h = Powered(FixtureTrain("train_auto.dat"), 4);
    h.d().motion.gradientPermil = c.gradient;
    keisan(h.d());
    const long double g = c.gradient / 10000.0L;
    int64_t expected = Newton(-(kMassKg * 9.8L * g / std::sqrt(g * g + 1000 * 1000)));
    if (c.starting) expected += Newton(-3 * 9.8L * 200);
    EXPECT_EQ(h.d().motion.resistForce, expected) << c.gradient;
  }
}

// The lowest speed over the next `frames` frames, from the speed now.
long double LowestSpeedOver(DynamicsDrive& h, int frames) {
  long double lowest = h.d().motion.speedKmh;
  for (int i = 0; i < frames; ++i) {
    h.Frame();
    lowest = std::min(lowest, h.d().motion.speedKmh);
  }
  return lowest;
}

TEST(Motion, BrakingToAStopNeverRollsBack) {
  DynamicsDrive h(FixtureTrain("train_cmd.dat"));
  Drive& d = h.d();
  h.Released();
  d.motion.speedKmh = 5;
  d.handles.brakeHandle = d.handles.brakeStep = -7;
  EXPECT_EQ(LowestSpeedOver(h, 600), 0);
  EXPECT_EQ(d.motion.speedKmh, 0);
  const long double odometer = d.motion.odometerCm;
  h.Seconds(2);
  EXPECT_EQ(d.motion.odometerCm, odometer);
  EXPECT_EQ(d.motion.stepDistanceCm, 0);
}

// Starting resistance is friction: it holds a train whose notch is on but
// whose motors do not pull, and never pushes it the other way; gravity still
// moves a released train.
TEST(Motion, FrictionHoldsAStandingTrainButGravityStillRollsIt) {
  const struct {
    const char* what;
    int64_t gradient;  // per mille x 10000, uphill positive
    int notch;
    int reverser;
    long double speed;
    int sign;  // of the speed after 10 s: 0 means exactly 0 for the last 5 s
  } cases[] = {
      {"level, released", 0, 0, 1, 0, 0},
      {"level, notch on, reverser neutral", 0, 4, 0, 0, 0},
      {"level, notch on, neutral, creeping", 0, 4, 0, 0.05L, 0},
      {"level, notch on, neutral, backing", 0, 4, 0, -0.05L, 0},
      {"2 per mille down, notch on, neutral", -20000, 4, 0, 0, 0},
      {"5 per mille down, notch on, neutral", -50000, 4, 0, 0, 1},
      {"2 per mille down, released", -20000, 0, 1, 0, 1},
      {"5 per mille up, notch on, neutral", 50000, 4, 0, 0, -1},
      {"5 per mille up, rolling slowly on", 50000, 0, 1, 0.3L, -1},
  };
  for (const auto& c : cases) {
    DynamicsDrive h(FixtureTrain("train_auto.dat"));
    Drive& d = h.d();
    h.Released();
    d.handles.powerHandle = d.handles.powerNotch = c.notch;
    d.handles.reverser = c.reverser;
    d.motion.speedKmh = c.speed;
    d.motion.gradientPermil = c.gradient;
    d.motion.gradientSampled = true;  // keep the test's gradient under the train
    bool stood = true;
    long double lowest = 0, highest = 0;
    for (int i = 0; i < 600; ++i) {
      h.Frame();
      if (i >= 300) stood = stood && d.motion.speedKmh == 0;
      lowest = std::min(lowest, d.motion.speedKmh);
      highest = std::max(highest, d.motion.speedKmh);
    }
    if (c.sign == 0) {
      EXPECT_TRUE(stood) << c.what;
      EXPECT_EQ(d.motion.speedKmh, 0) << c.what;
      EXPECT_EQ(d.motion.tractionForce + d.motion.resistForce, 0) << c.what;
      // A creeping train stops where it is, never rolling back past it.
      if (c.speed >= 0) {
        EXPECT_GE(lowest, 0) << c.what;
      }
      if (c.speed <= 0) {
        EXPECT_LE(highest, 0) << c.what;
      }
    } else {
      EXPECT_GT(c.sign * d.motion.speedKmh, 0.05L) << c.what;
      EXPECT_GT(c.sign * d.motion.odometerCm, 1) << c.what;
    }
  }
}

// A current-controlled train has no current on its first powered frame; the
// starting resistance must not roll it back before the motors pull.
TEST(Motion, CurrentControlledStartNeverRollsBack) {
  DynamicsDrive h = Powered(FixtureTrain("train_cmd.dat"), 4);
  Drive& d = h.d();
  d.handles.physicsFrozen = false;
  EXPECT_EQ(LowestSpeedOver(h, 300), 0);
  EXPECT_GT(d.motion.speedKmh, 1);
}

TEST(Motion, TwentyMsFrameIntegratesAtFiftyStepsASecond) {
  DynamicsDrive h(FixtureTrain("train_auto.dat"));
  Drive& d = h.d();
  h.Released();
  h.SetFrame(20);
  ASSERT_EQ(d.loop.frameRate, 50);
  d.motion.speedKmh = 60;
  keisan(d);
  const int64_t resist = Newton(-RunningResistance(60));
  const long double speed = 60 + static_cast<long double>(resist) / 10000 / kMassKg * 3.6L / 50;
  EXPECT_EQ(d.motion.speedKmh, speed);
  EXPECT_EQ(d.motion.stepDistanceCm, speed / 36 * 20);
}

TEST(Motion, TestSwitchesFreezeOrFixTheSpeed) {
  DynamicsDrive h = Powered(FixtureTrain("train_auto.dat"), 4);
  Drive& d = h.d();
  d.motion.speedKmh = 30;
  keisan(d);
  EXPECT_EQ(d.motion.speedKmh, 30) << "physicsFrozen";
  EXPECT_GT(d.motion.odometerCm, 0);
  d.handles.physicsFrozen = false;
  d.handles.forceFixedSpeed = true;
  d.video.recordedSpeedKmh = 45;
  keisan(d);
  EXPECT_EQ(d.motion.speedKmh, 45);
}

TEST(Motion, AdhesionLimitsWheelspinAndSlide) {
  {
    DynamicsDrive h = Powered(FixtureTrain("train_auto.dat"), 4);
    h.d().route.friction = 1000;  // 0.1 on 120 t of motor cars: 117.6 kN < 166.7 kN
    keisan(h.d());
    EXPECT_EQ(h.d().motion.adhesionText, "空転");
    EXPECT_EQ(h.d().motion.adhesionCoeff, 1000);
    EXPECT_EQ(h.d().motion.tractionForce, Newton(0.05L * 120000 * 9.8L));
  }
  {
    DynamicsDrive h(FixtureTrain("train_cmd.dat"));
    Drive& d = h.d();
    h.Released();
    d.route.friction = 500;
    d.handles.physicsFrozen = true;
    d.motion.speedKmh = 80;
    d.handles.brakeHandle = d.handles.brakeStep = -8;
    d.brake.bcPressureM = d.brake.bcPressureT = Kpa4(440);
    keisan(d);
    const long double coeff = RoundHalfEven(500 / (80 * 0.0059L + 1)) / 10000.0L;
    EXPECT_EQ(d.motion.adhesionText, "滑走");
    EXPECT_EQ(d.motion.tractionForce, Newton(-coeff * 0.66L * kMassKg * 9.8L));
  }
}

TEST(Motion, ClockAdvancesInWhole33msTicks) {
  DynamicsDrive h(FixtureTrain("train_auto.dat"));
  Drive& d = h.d();
  d.clock.clockTicks = 1000;
  h.Seconds(10);
  // 600 frames of 16.667 ms are 10000.2 ms: 300 ticks of 33.3 ms and 10.2 ms left.
  EXPECT_EQ(d.clock.clockTicks, 1300);
  EXPECT_NEAR(static_cast<double>(d.motion.clockRemainderMs), 10.2, 1e-6);
}

TEST(Motion, CabShakeSettlesToNoOffsetAndJumpsWithAJerk) {
  DynamicsDrive h(FixtureTrain("train_auto.dat"));
  Drive& d = h.d();
  h.Released();
  h.Seconds(10);
  EXPECT_NEAR(static_cast<double>(d.motion.cabShake), 0.03 + 0.98 * 16000 / 42000, 1e-3);
  EXPECT_EQ(RoundHalfAway(d.motion.cabShake * 25) - 10, 0);
  const long double rest = d.motion.cabShake;
  d.handles.powerHandle = d.handles.powerNotch = 4;
  keisan(d);
  // The 2.9 km/h/s jerk pushes the panel by 0.029.
  EXPECT_NEAR(static_cast<double>(d.motion.cabShake - rest), 0.029, 0.001);
}

TEST(Motion, GradientUnderTheTrainAveragesOverTheCars) {
  DynamicsDrive h(FixtureTrain("train_auto.dat"));
  Drive& d = h.d();
  d.route.slopes.Add(SlopeData{105000, 0, 100});  // 10.5 per mille: rounds to 10
  d.video.videoFrame = 50;
  GradientTick(d);
  EXPECT_EQ(d.motion.gradientPermil, 25000) << "one car of four on 10 per mille";
  d.motion.odometerCm += 1999;
  GradientTick(d);
  EXPECT_EQ(d.motion.gradientPermil, 25000) << "less than one car length";
  d.motion.odometerCm += 1;
  GradientTick(d);
  EXPECT_EQ(d.motion.gradientPermil, 50000);
  d.video.videoFrame = 200;
  for (int car = 0; car < 4; ++car) {
    d.motion.odometerCm += 2000;
    GradientTick(d);
  }
  EXPECT_EQ(d.motion.gradientPermil, 0);
}

TEST(Motion, CurrentControlledTrainNotchesUpRowByRow) {
  DynamicsDrive h = Powered(FixtureTrain("train_cmd.dat"), 4);
  Drive& d = h.d();
  keisan(d);
  EXPECT_EQ(d.motion.savedTraction, 0) << "no current before the first step";
  EXPECT_EQ(d.motion.motorCurrent, 300) << "9000 / (0 + 30)";
  EXPECT_TRUE(d.motion.currentRowPending);
  keisan(d);
  EXPECT_EQ(d.motion.savedTraction, FromAccel(2.5L)) << "a0 at I0";
  EXPECT_EQ(d.motion.ammeterValue, 300);
  // The timer counts from the frame after the advance became pending, 17 ms a
  // frame: 29 frames make 493 ms, the 30th passes the 500 ms of row 0.
  for (int i = 2; i < 30; ++i) keisan(d);
  EXPECT_EQ(d.motion.currentRow, 0);
  keisan(d);
  EXPECT_EQ(d.motion.currentRow, 1);
  EXPECT_TRUE(d.motion.notchingSoundEvent);
  EXPECT_EQ(d.motion.motorCurrent, 600) << "12000 / (0 + 20)";
  // Without power the current and the row return to 0.
  d.handles.powerNotch = d.handles.powerHandle = 0;
  keisan(d);
  EXPECT_EQ(d.motion.currentRow, 0);
  EXPECT_EQ(d.motion.motorCurrent, 0);
}

}  // namespace
}  // namespace varnok
