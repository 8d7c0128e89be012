// Memory of a replay against the drive it replays: the program records a
// long headless drive (the train standing at the fixture line's first
// station), then replays the recording; each run's peak resident set comes
// from the kernel. A replay that reads its recording step by step needs no
// more than the drive did, however long the recording.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "child_peak.h"

namespace varnok {
namespace {

namespace fs = std::filesystem;

// Peak resident set of one run of the program, in MB; 0 when it failed.
double PeakMb(std::vector<std::string> args) {
  args.insert(args.begin(), std::string(VARNOK_BINARY_DIR) + "/src/varnok");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    freopen("/dev/null", "w", stdout);
    execv(argv[0], argv.data());
    _exit(127);
  }
  return bench::ChildPeakMib(pid);
}

void BM_ReplayMemory(benchmark::State& state) {
  const std::string data = std::string(VARNOK_SOURCE_DIR) + "/tests/app/fixture";
  const std::string recording =
      (fs::temp_directory_path() / ("varnok-replay-bench-" + std::to_string(getpid()) + ".jsonl"))
          .string();
  for (auto _ : state) {
    const double drive =
        PeakMb({"--headless", "--data", data, "--route", "line_RapidExp1.dat", "--train",
                "train_1000.dat", "--seconds", std::to_string(state.range(0)), "--record",
                recording});
    const double replay = PeakMb({"--headless", "--replay", recording, "--data", data});
    if (drive == 0 || replay == 0) return state.SkipWithError("the drive or its replay failed");
    state.counters["recording_MB"] = static_cast<double>(fs::file_size(recording)) / 1e6;
    state.counters["drive_peak_MB"] = drive;
    state.counters["replay_peak_MB"] = replay;
    state.counters["replay_over_drive"] = replay / drive;
  }
  fs::remove(recording);
}
// Ten minutes and five hours standing (about 2 and 60 MB of recording).
BENCHMARK(BM_ReplayMemory)->Arg(600)->Arg(18000)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace varnok
