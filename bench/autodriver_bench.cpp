// The automatic driver: its cost per 100 ms tick, and a whole headless
// auto-drive of the longest demo line without video decoding (the ratio of
// simulated to wall time; the goal is 1000x or more).
// The demo data comes from $VARNOK_DEMO (a varnok-democontent output folder).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "app/main.h"
#include "autodriver/autodriver.h"
#include "platform/headless/headless_services.h"

namespace varnok {
namespace {

std::string DemoDir() {
  const char* dir = std::getenv("VARNOK_DEMO");
  return dir ? std::string(dir) + "/" : std::string();
}

std::unique_ptr<TForm1> DemoDrive(HeadlessServices<>& h, ProgramWide& wide,
                                  const std::string& route, const std::string& train) {
  DriveInputs inputs;
  inputs.exeDir = DemoDir();
  std::filesystem::current_path(inputs.exeDir);
  inputs.routeFileName = route;
  inputs.trainFileName = train;
  inputs.menuStationLimit = 999;
  auto form = std::make_unique<TForm1>(inputs, wide, h.services);
  form->FormCreate();
  return form;
}

void BM_AutoDriverTick(benchmark::State& state) {
  if (DemoDir().empty()) return state.SkipWithError("set VARNOK_DEMO to the demo data");
  HeadlessServices<> h;
  ProgramWide wide;
  auto form = DemoDrive(h, wide, "line_RapidExp1.dat", "train_1000.dat");
  Drive& d = form->drive();
  // Out on the line, running: the full look at limits and the stop ahead.
  form->SetAutoDrive(true);
  d.motion.speedKmh = 60;
  d.motion.odometerCm = 30000;
  d.stations.nextStopStation = 1;
  for (auto _ : state) {
    AutoDriverTick(d);
    d.postedChars.clear();
    benchmark::DoNotOptimize(d.autodriver.allowedKmh);
  }
}
BENCHMARK(BM_AutoDriverTick)->Unit(benchmark::kMicrosecond);

void BM_AutoDriveWholeLine(benchmark::State& state) {
  if (DemoDir().empty()) return state.SkipWithError("set VARNOK_DEMO to the demo data");
  long double simulated = 0;
  double wall = 0;
  for (auto _ : state) {
    HeadlessServices<> h;
    ProgramWide wide;
    auto form = DemoDrive(h, wide, "line_RapidExp1.dat", "train_1000.dat");
    form->SetAutoDrive(true);
    const long double start = h.clock.NowSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    RunDrive(*form, [&] { return h.clock.NowSeconds() - start > 7200; });
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    simulated += h.clock.NowSeconds() - start;
    state.counters["reachedEnd"] = form->drive().stations.runEnded;
  }
  state.counters["simulated_s"] = static_cast<double>(simulated) / state.iterations();
  state.counters["realtime_x"] = static_cast<double>(simulated) / wall;
}
BENCHMARK(BM_AutoDriveWholeLine)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
}  // namespace varnok
