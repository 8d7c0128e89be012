// The automatic driver: its cost per 100 ms tick, and a whole headless
// auto-drive of the longest demo line as a headless run makes it (the ratio
// of simulated to CPU time; the goal is 1000x or more).
// The demo data set comes from VARNOK_DEMO_DIR, else <build>/demo-small.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

#include "app/main.h"
#include "autodriver/autodriver.h"
#include "headless_drive.h"
#include "app/headless_services.h"

namespace varnok {
namespace {

using bench::DemoDir;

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
  if (!std::filesystem::exists(DemoDir() + "line_RapidExp1.dat")) {
    return state.SkipWithError(("no demo data in " + DemoDir()).c_str());
  }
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
  if (!std::filesystem::exists(DemoDir() + "line_RapidExp1.dat")) {
    return state.SkipWithError(("no demo data in " + DemoDir()).c_str());
  }
  long double simulated = 0;
  double cpu = 0;
  for (auto _ : state) {
    bench::HeadlessDrive drive(DemoDir(), "line_RapidExp1.dat", "train_1000.dat");
    cpu += drive.Run(7200);
    simulated += drive.simulated;
    state.counters["reachedEnd"] = drive.form->drive().stations.runEnded;
  }
  state.counters["simulated_s"] = static_cast<double>(simulated) / state.iterations();
  state.counters["realtime_x"] = static_cast<double>(simulated) / cpu;
}
BENCHMARK(BM_AutoDriveWholeLine)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
}  // namespace varnok
