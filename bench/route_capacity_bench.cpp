// A route at the capacity of its [SpeedUnit] table (30,000 rows) next to the
// route as shipped: the CPU time of a 100 ms tick with its six frames during
// an automatic drive, in one run. The frame lookups must not grow with the
// table: the goal is at most 1.5 x the shipped route's cost. The demo data
// set comes from VARNOK_DEMO_DIR, else <build>/demo-small.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "headless_drive.h"

namespace varnok::bench {
namespace {

constexpr const char* kRoute = "line_RapidExp1.dat";
constexpr int kCapacity = 30000;
constexpr long double kSeconds = 300;

// `route` with its [SpeedUnit] rows cut into rows of one frame at the same
// recorded speeds, and the table filled up beyond the end of the line.
std::string AtCapacity(const std::string& route) {
  const size_t tag = route.find("[SpeedUnit]");
  const size_t first = route.find("\r\n", tag) + 2;
  const size_t end = route.find("\r\n#", first) + 2;
  std::istringstream rows(route.substr(first, end - first));
  std::string cut;
  int count = 0;
  int frame = 0;
  double speed = 0;
  char line[96];
  for (std::string row; std::getline(rows, row);) {
    int from = 0;
    int to = 0;
    double v0 = 0;
    double v1 = 0;
    if (std::sscanf(row.c_str(), "%d,%d,%lf,%lf", &from, &to, &v0, &v1) != 4 || to <= from) {
      continue;
    }
    for (frame = from; frame < to && count < kCapacity; ++frame, ++count) {
      const double a = v0 + (v1 - v0) * (frame - from) / (to - from);
      speed = v0 + (v1 - v0) * (frame + 1 - from) / (to - from);
      std::snprintf(line, sizeof line, "%d,%d,%.9f,%.9f\r\n", frame, frame + 1, a, speed);
      cut += line;
    }
  }
  for (; count < kCapacity; ++count, frame += 10) {
    std::snprintf(line, sizeof line, "%d,%d,%.9f,%.9f\r\n", frame, frame + 10, speed, speed);
    cut += line;
  }
  return route.substr(0, first) + cut + route.substr(end);
}

// The demo data set with the route at capacity: a folder of links to the
// demo's files and the one changed route file.
struct CapacityDataSet {
  std::filesystem::path dir;
  explicit CapacityDataSet(const std::string& demo) {
    namespace fs = std::filesystem;
    char name[] = "/tmp/varnok-capacity-XXXXXX";
    dir = mkdtemp(name);
    for (const auto& entry : fs::directory_iterator(demo)) {
      if (entry.path().filename() != kRoute) {
        fs::create_symlink(entry.path(), dir / entry.path().filename());
      }
    }
    std::ifstream in(demo + kRoute, std::ios::binary);
    const std::string route{std::istreambuf_iterator<char>(in), {}};
    std::ofstream(dir / kRoute, std::ios::binary) << AtCapacity(route);
  }
  ~CapacityDataSet() { std::filesystem::remove_all(dir); }
  std::string Dir() const { return dir.string() + "/"; }
};

void BM_TickOnRouteAtCapacity(benchmark::State& state) {
  const std::string demo = DemoDir();
  if (!std::filesystem::exists(demo + kRoute)) {
    state.SkipWithError(("no demo data in " + demo).c_str());
    return;
  }
  const CapacityDataSet capacity(demo);
  double shippedCpu = 0;
  double capacityCpu = 0;
  long double shippedTicks = 0;
  long double capacityTicks = 0;
  int rows = 0;
  for (auto _ : state) {
    HeadlessDrive shipped(demo, kRoute, "train_1000.dat");
    shippedCpu += shipped.Run(kSeconds);
    shippedTicks += shipped.simulated * 10;
    HeadlessDrive full(capacity.Dir(), kRoute, "train_1000.dat");
    rows = full.form->drive().route.speedUnits.count;
    capacityCpu += full.Run(kSeconds);
    capacityTicks += full.simulated * 10;
  }
  const double shippedTick = shippedCpu / static_cast<double>(shippedTicks);
  const double capacityTick = capacityCpu / static_cast<double>(capacityTicks);
  state.counters["rows"] = rows;
  state.counters["shipped_us_per_tick"] = shippedTick * 1e6;
  state.counters["capacity_us_per_tick"] = capacityTick * 1e6;
  state.counters["ratio"] = capacityTick / shippedTick;
}
BENCHMARK(BM_TickOnRouteAtCapacity)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace varnok::bench
