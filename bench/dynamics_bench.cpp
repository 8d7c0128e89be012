// One dynamics step per train family, and the dynamics' share of a 100 ms
// tick, in nanoseconds.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>

#include "data/cab.h"
#include "drive/drive.h"
#include "dynamics/NotchCalc.h"
#include "dynamics/brake.h"
#include "dynamics/diesel.h"
#include "dynamics/motion.h"
#include "app/headless_services.h"
#include "platform/screen.h"

namespace varnok {
namespace {

const char* const kTrains[] = {"train_auto.dat", "train_sap.dat", "train_cmd.dat",
                               "train_diesel.dat"};

// A fixture train running at 60 km/h in its top notch, speed held so that
// every iteration does the same work.
struct BenchDrive : HeadlessServices<> {
  ProgramWide wide;
  DriveInputs inputs;
  std::unique_ptr<Drive> drive;

  explicit BenchDrive(const char* trainFile) {
    drive = std::make_unique<Drive>(inputs, wide, services);
    Drive& d = *drive;
    CabLayout cab;
    LoadTrainFile(std::string(VARNOK_SOURCE_DIR) + "/tests/dynamics/fixtures/", trainFile, d.train,
                  cab, d.cabView);
    ApplyBrakeDefaults(d.train);
    InitHandles(d);
    InitDynamics(d);
    d.route.friction = 3000;
    d.loop.frameMs = 16.667L;
    d.loop.frameRate = 60;
    HandleState& h = d.handles;
    h.brakeHandle = h.brakeStep = h.sapStep = h.elecBrakeStep = 0;
    h.powerHandle = h.powerNotch = d.train.power;
    h.physicsFrozen = true;
    d.brake.bcPressureT = 0;
    d.brake.bpPressure = 490;
    d.motion.speedKmh = 60;
    d.engine.gear = h.gearLever = 2;
  }
};

void BM_KeisanStep(benchmark::State& state) {
  BenchDrive b(kTrains[state.range(0)]);
  for (auto _ : state) {
    keisan(*b.drive);
    benchmark::DoNotOptimize(b.drive->motion.odometerCm);
  }
  state.SetLabel(kTrains[state.range(0)]);
}
BENCHMARK(BM_KeisanStep)->DenseRange(0, 3);

void BM_DynamicsTimerTick(benchmark::State& state) {
  BenchDrive b(kTrains[state.range(0)]);
  Drive& d = *b.drive;
  for (auto _ : state) {
    CompressorTick(d);
    GradientTick(d);
    RollBackGuard(d);
    EngineSupervision(d);
    d.motion.odometerCm += 2000;  // a new gradient sample every tick
    benchmark::DoNotOptimize(d.motion.gradientPermil);
  }
  state.SetLabel(kTrains[state.range(0)]);
}
BENCHMARK(BM_DynamicsTimerTick)->DenseRange(0, 3);

}  // namespace
}  // namespace varnok
