// Peak memory of the real window: an automatic drive of the full demo's
// RapidExp1 under Xvfb for a while, then its end with the run report (the
// chart drawn, its files written, its window shown), in a home of its own.
// The peak resident set is the program's own, from the kernel, not Xvfb's.
// Needs Xvfb; the demo is VARNOK_DEMO_DIR or the build's full demo.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "child_peak.h"

namespace varnok {
namespace {

namespace fs = std::filesystem;

std::string DemoDir() {
  const char* dir = std::getenv("VARNOK_DEMO_DIR");
  return dir ? dir : std::string(VARNOK_BINARY_DIR) + "/demo";
}

// An X server of its own; its display number, or -1.
struct Xvfb {
  pid_t pid = -1;
  int display = -1;
  int displayPipe = -1;

  Xvfb() {
    int fds[2];
    if (pipe(fds) != 0) return;
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    pid = fork();
    if (pid == 0) {
      close(fds[0]);
      const std::string fd = std::to_string(fds[1]);
      freopen("/dev/null", "w", stderr);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten",
             "tcp", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    if (pid <= 0) return;
    // The number ends with a newline; the pipe stays open while the server
    // runs, so that no late write of it ends the server.
    displayPipe = fds[0];
    std::string number;
    char c = 0;
    while (read(displayPipe, &c, 1) == 1 && c != '\n') number += c;
    if (!number.empty()) display = std::atoi(number.c_str());
  }
  ~Xvfb() {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    close(displayPipe);
  }
};

// Peak resident set of one windowed drive in MB; 0 when it failed.
double WindowPeakMb(int display, int seconds, const fs::path& home) {
  const std::string program = std::string(VARNOK_BINARY_DIR) + "/src/varnok";
  const std::string demo = DemoDir();
  const std::string length = std::to_string(seconds);
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("DISPLAY", (":" + std::to_string(display)).c_str(), 1);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    freopen("/dev/null", "w", stdout);
    freopen("/dev/null", "w", stderr);
    execl(program.c_str(), program.c_str(), "--data", demo.c_str(), "--route", "line_RapidExp1.dat",
          "--train", "train_1000.dat", "--autodrive", "--seconds", length.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  return bench::ChildPeakMib(pid);
}

void BM_WindowPeakMemory(benchmark::State& state) {
  if (!fs::exists(DemoDir() + "/line_RapidExp1.dat")) {
    return state.SkipWithError("no full demo: run ./run once, or set VARNOK_DEMO_DIR");
  }
  const Xvfb x;
  if (x.display < 0) return state.SkipWithError("Xvfb cannot be started");
  const fs::path home =
      fs::temp_directory_path() / ("varnok-window-memory-" + std::to_string(getpid()));
  for (auto _ : state) {
    fs::remove_all(home);
    fs::create_directories(home);
    const double peak = WindowPeakMb(x.display, static_cast<int>(state.range(0)), home);
    if (peak == 0) return state.SkipWithError("the windowed drive failed");
    const bool reported = fs::exists(home / ".config/varnok/reports");
    if (!reported) return state.SkipWithError("the drive ended without its run report");
    state.counters["peak_MiB"] = peak;
  }
  fs::remove_all(home);
}
BENCHMARK(BM_WindowPeakMemory)->Arg(60)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace varnok
