// Scripted drives on level track, one train of each brake family and the
// diesel railcar, recorded per frame. The traces are written to the build
// tree for inspection; the checks are hand-derived figures and physical sense.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "dynamics_support.h"

namespace varnok {
namespace {

using testing::DynamicsDrive;
using testing::FixtureTrain;
using testing::Kpa;

struct Sample {
  long double t, speed, odometer, traction, resist, brake, bcT, bp, mr;
};

class Recorder {
 public:
  Recorder(DynamicsDrive& h, std::string name) : h_(h), name_(std::move(name)) {}
  ~Recorder() {
    const std::filesystem::path dir = std::filesystem::path(VARNOK_BINARY_DIR) / "dynamics_traces";
    std::filesystem::create_directories(dir);
    std::ofstream out(dir / (name_ + ".csv"));
    out << "t,speedKmh,odometerCm,tractionForce,resistForce,airBrakeForce,bcPressureT,bpPressure,"
           "mrPressure\n";
    for (const Sample& s : samples) {
      out << static_cast<double>(s.t) << ',' << static_cast<double>(s.speed) << ','
          << static_cast<double>(s.odometer) << ',' << static_cast<double>(s.traction) << ','
          << static_cast<double>(s.resist) << ',' << static_cast<double>(s.brake) << ','
          << static_cast<double>(s.bcT) << ',' << static_cast<double>(s.bp) << ','
          << static_cast<double>(s.mr) << '\n';
    }
  }

  // Frames until `done`, at most `limit` seconds; returns the seconds run.
  long double Run(const std::function<bool()>& done, long double limit) {
    int n = 0;
    while (!done() && n < limit * 60) {
      h_.Frame();
      Record();
      ++n;
    }
    return n / 60.0L;
  }
  long double Run(long double seconds) {
    return Run([] { return false; }, seconds);
  }

  long double Now() const { return h_.frames * 16.667L / 1000; }
  const Drive& d() { return h_.d(); }
  std::vector<Sample> samples;

 private:
  void Record() {
    const Drive& d = h_.d();
    samples.push_back({Now(), d.motion.speedKmh, d.motion.odometerCm,
                       d.motion.tractionForce / 10000.0L, d.motion.resistForce / 10000.0L,
                       d.brake.airBrakeForce / 10000.0L, Kpa(d.brake.bcPressureT),
                       d.brake.bpPressure, Kpa(d.brake.mrPressure)});
  }

  DynamicsDrive& h_;
  std::string name_;
};

constexpr long double kMassKg = 200000;

long double RunningDecel(long double v) {
  const long double R = 1.32L * 200 + 0.0164L * v * 200 + (0.028L + 0.0078L * 3) * v * v;
  return R * 9.8L / kMassKg * 3.6L;
}

// Notch 4 of the electric fixture trains: A 3.0, B 2.5, Vc 40, Vd 70, E 2.
long double Notch4(long double v) {
  if (v < 40) return 3.0L - 0.5L / 40 * v;
  if (v < 70) return 2.5L * 40 / v;
  const long double w = std::round(v);
  return 2.5L * 40 / 70 * 4900 / (w * w);
}

// Acceleration over the samples between two speeds, km/h/s.
long double MeasuredAccel(const std::vector<Sample>& s, long double from, long double to) {
  const Sample* a = nullptr;
  const Sample* b = nullptr;
  for (const Sample& x : s) {
    if (!a && x.speed >= from) a = &x;
    if (!b && x.speed >= to) b = &x;
  }
  if (!a || !b || b->t == a->t) return 0;
  return (b->speed - a->speed) / (b->t - a->t);
}

struct Stop {
  long double seconds, metres;
};

// Brakes at `step` from the current speed to a standstill.
Stop BrakeToAStop(DynamicsDrive& h, Recorder& rec, int step) {
  const long double start = h.d().motion.odometerCm;
  h.Brake(step);
  const long double s = rec.Run([&] { return h.d().motion.speedKmh == 0; }, 120);
  return {s, (h.d().motion.odometerCm - start) / 100};
}

void PowerTo(DynamicsDrive& h, Recorder& rec, long double speed) {
  h.Power(4);
  rec.Run([&] { return h.d().motion.speedKmh >= speed; }, 120);
  h.Power(0);
}

TEST(GoldenTrace, AutomaticAirBrakeTrain) {
  DynamicsDrive h(FixtureTrain("train_auto.dat"));
  h.Released();
  Recorder rec(h, "automatic");
  const Drive& d = h.d();

  // Full power from standstill: the notch follows after [PowerDelay].
  h.Power(4);
  rec.Run([&] { return d.handles.powerNotch == 4; }, 1);
  EXPECT_NEAR(static_cast<double>(rec.Now()), 0.3, 0.017);
  rec.Run(1);
  // The notch takes effect from the next frame: 60 frames of 3.0 - 0.0125 v
  // less the starting resistance (0.106 km/h/s falling to 0 at 3 km/h) and
  // the running resistance (0.047 km/h/s from 0.1 km/h) average 2.88 km/h/s.
  // (The frame the notch arrives in has no traction yet; its starting
  // resistance holds the train instead of rolling it back.)
  EXPECT_NEAR(static_cast<double>(d.motion.speedKmh), 2.88, 0.01);
  rec.Run([&] { return d.motion.speedKmh >= 80; }, 120);
  for (long double v : {15.0L, 50.0L, 75.0L}) {
    const long double expected = Notch4(v) - RunningDecel(v);
    EXPECT_NEAR(static_cast<double>(MeasuredAccel(rec.samples, v - 1, v + 1)),
                static_cast<double>(expected), 0.02 * static_cast<double>(expected))
        << static_cast<double>(v);
  }
  const long double toEighty = rec.Now();

  // Coast 5 s: only running resistance.
  h.Power(0);
  rec.Run(0.5);
  const long double coastFrom = d.motion.speedKmh;
  rec.Run(5);
  EXPECT_NEAR(static_cast<double>((coastFrom - d.motion.speedKmh) / 5),
              static_cast<double>(RunningDecel(coastFrom)), 0.01);

  // Full service (the apply position) to a stop from about 80 km/h.
  PowerTo(h, rec, 80);
  const Stop service = BrakeToAStop(h, rec, -3);
  // Full service is 340 of 400 kPa of 3.5 km/h/s: 2.975 km/h/s, a little more
  // below 25 km/h; the pipe reduction and the brake delay lag it by up to 4 s.
  const long double v = 80 / 3.6L;
  EXPECT_GT(service.metres, v * v / (2 * 3.2L / 3.6L));
  EXPECT_LT(service.metres, v * 4 + v * v / (2 * 2.975L / 3.6L));
  EXPECT_GT(service.seconds, 80 / 3.2L);
  EXPECT_LT(service.seconds, 4 + 80 / 2.975L);
  rec.Run(3);
  EXPECT_EQ(d.motion.speedKmh, 0);

  // Emergency from 60 km/h.
  h.Brake(0);
  rec.Run([&] { return d.brake.bcPressureT == 0; }, 60);
  PowerTo(h, rec, 60);
  const Stop emergency = BrakeToAStop(h, rec, -4);
  const long double v60 = 60 / 3.6L;
  EXPECT_GT(emergency.metres, v60 * v60 / (2 * 3.7L / 3.6L));
  EXPECT_LT(emergency.metres, v60 * 1.5L + v60 * v60 / (2 * 3.5L / 3.6L));
  std::cout << "automatic: 0-80 km/h " << static_cast<double>(toEighty) << " s; service stop "
            << static_cast<double>(service.seconds) << " s " << static_cast<double>(service.metres)
            << " m; emergency from 60 " << static_cast<double>(emergency.seconds) << " s "
            << static_cast<double>(emergency.metres) << " m\n";
}

TEST(GoldenTrace, CommandedBrakeWithStraightAirPipeAndBlending) {
  DynamicsDrive h(FixtureTrain("train_sap.dat"));
  h.Released();
  Recorder rec(h, "commanded_sap");
  const Drive& d = h.d();
  PowerTo(h, rec, 80);
  rec.Run(2);
  // Full service: 350 kPa of 440 on the trailer cars and the electric brake
  // on the motor cars.
  const Stop service = BrakeToAStop(h, rec, -7);
  const long double v = 80 / 3.6L;
  EXPECT_GT(service.metres, v * v / (2 * 3.6L / 3.6L));
  EXPECT_LT(service.metres, v * 2 + v * v / (2 * 2.5L / 3.6L));
  rec.Run(3);
  EXPECT_EQ(d.motion.speedKmh, 0);
  EXPECT_GT(Kpa(d.brake.bcPressureM), 300) << "air takes over as the electric brake fades";
  std::cout << "commanded with SAP: service stop from 80 " << static_cast<double>(service.seconds)
            << " s " << static_cast<double>(service.metres) << " m\n";
}

TEST(GoldenTrace, CommandedBrakeCurrentControlled) {
  DynamicsDrive h(FixtureTrain("train_cmd.dat"));
  h.Released();
  Recorder rec(h, "commanded_current");
  const Drive& d = h.d();
  h.Power(4);
  rec.Run(1.3);
  // a0 2.5 km/h/s at I0 300 A while the current holds I0 or more.
  EXPECT_GT(d.motion.speedKmh, 2.0);
  const long double toEighty = rec.Run([&] { return d.motion.speedKmh >= 80; }, 120);
  EXPECT_EQ(d.motion.currentRow, 3);
  h.Power(0);
  rec.Run(2);
  const Stop service = BrakeToAStop(h, rec, -7);
  // 350 of 440 kPa of 3.5 km/h/s: 2.78 km/h/s, reached within a second and a half.
  EXPECT_GT(service.seconds, 70 / 3.0L);
  EXPECT_LT(service.seconds, 1.5L + 80 / 2.78L);
  const Stop emergency = [&] {
    h.Brake(0);
    rec.Run(3);
    PowerTo(h, rec, 60);
    return BrakeToAStop(h, rec, -8);
  }();
  EXPECT_LT(emergency.seconds, service.seconds);
  std::cout << "commanded current-controlled: 1.3 s " << static_cast<double>(rec.samples[77].speed)
            << " km/h; 0-80 " << static_cast<double>(toEighty) << " s; service stop "
            << static_cast<double>(service.seconds) << " s " << static_cast<double>(service.metres)
            << " m; emergency from 60 " << static_cast<double>(emergency.seconds) << " s "
            << static_cast<double>(emergency.metres) << " m\n";
}

TEST(GoldenTrace, DieselRailcarAutomaticGearbox) {
  DynamicsDrive h(FixtureTrain("train_diesel.dat"));
  h.Released();
  Recorder rec(h, "diesel");
  const Drive& d = h.d();
  h.Power(5);
  rec.Run(1.5);
  EXPECT_EQ(d.engine.gear, 1) << "engaged one second after notching";
  rec.Run([&] { return d.handles.gearLever == 2; }, 120);
  EXPECT_GT(d.motion.speedKmh, 45) << "the lever moves past s3 of gear 1";
  EXPECT_EQ(d.engine.gear, 1);
  rec.Run([&] { return d.engine.gear == 2; }, 2);
  // A second without traction while the gear changes.
  EXPECT_GT(d.motion.speedKmh, 44.5);
  rec.Run(30);
  EXPECT_GT(d.motion.speedKmh, 60);
  EXPECT_GT(d.engine.engineSpeed, 30);
  h.Power(0);
  rec.Run(2);
  EXPECT_EQ(d.engine.gear, 0);
  const Stop service = BrakeToAStop(h, rec, -4);
  EXPECT_GT(service.seconds, 0);
  EXPECT_EQ(d.motion.speedKmh, 0);
  std::cout << "diesel: service stop " << static_cast<double>(service.seconds) << " s "
            << static_cast<double>(service.metres) << " m\n";
}

}  // namespace
}  // namespace varnok
