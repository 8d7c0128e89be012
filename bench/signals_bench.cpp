// One timer tick's signal and protection work on the busiest demo line: every
// signal and traffic signal, the transmitter walk, the speed checks and the
// look-ahead, with the train moving along the whole line. The budget is 1 %
// of the 100 ms tick (1000 us).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

#include "app/main.h"
#include "app/headless_services.h"
#include "route/protection.h"
#include "route/route_setup.h"
#include "route/signals.h"

namespace varnok {
namespace {

// The demo data of the build (varnok-democontent OUTDIR --small), or the
// folder named by VARNOK_DEMO_DIR.
std::string DemoDir() {
  if (const char* dir = std::getenv("VARNOK_DEMO_DIR")) return std::string(dir) + "/";
  return std::string(VARNOK_BINARY_DIR) + "/demo-small/";
}

struct Line {
  std::string route;
  int load = -1;
};

void BM_SignalAndProtectionTick(benchmark::State& state) {
  const std::string dir = DemoDir();
  if (!std::filesystem::exists(dir + "tessaron.dat")) {
    state.SkipWithError(("no demo data in " + dir).c_str());
    return;
  }
  std::filesystem::current_path(dir);
  HeadlessServices<> h;
  ProgramWide wide;
  // The busiest line: most signals, traffic signals and transmitters.
  std::unique_ptr<TForm1> busiest;
  int most = -1;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("line_", 0) != 0) continue;
    DriveInputs inputs;
    inputs.exeDir = dir;
    inputs.routeFileName = name;
    inputs.trainFileName = "train_1000.dat";
    auto form = std::make_unique<TForm1>(inputs, wide, h.services);
    form->FormCreate();
    const RouteData& r = form->drive().route;
    const int load = r.signals.count + r.trafficSignals.count + r.beaconList.count;
    if (load > most) {
      most = load;
      busiest = std::move(form);
    }
  }
  Drive& d = busiest->drive();
  d.train.atsType = 1;  // the pattern system walks the transmitters
  const int lastFrame =
      d.route.stations.count > 0 ? d.route.stations[d.route.stations.count - 1].Start : 10000;
  int frame = 0;
  for (auto _ : state) {
    frame = (frame + 7) % std::max(lastFrame, 1);
    d.video.videoFrame = frame;
    d.motion.odometerCm = FrameToCm(d.route, frame);
    d.motion.speedKmh = 60;
    UpdateSignals(d);
    UpdateTrafficSignals(d);
    TrainProtection(d);
  }
  state.counters["signals"] = d.route.signals.count;
  state.counters["transmitters"] = d.route.beaconList.count;
}
BENCHMARK(BM_SignalAndProtectionTick)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace varnok
