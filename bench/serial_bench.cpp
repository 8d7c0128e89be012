// The serial master controller under a flood: random bytes written at full
// speed into a pseudo-terminal while the timer's serial step takes them every
// 100 ms. The step's time is what a frame can be delayed by.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <random>
#include <thread>

#include "controls/serial.h"
#include "dynamics/NotchCalc.h"
#include "app/headless_services.h"
#include "platform/posix/pseudo_terminal.h"
#include "platform/posix/termios_serial_port.h"

namespace varnok {
namespace {

// Each iteration sleeps one 100 ms tick, then times only SerialStep; UseManualTime makes that step
// time the figure reported, and the longest step is kept apart.
void BM_SerialStepUnderNoise(benchmark::State& state) {
  HeadlessServices<> h;
  ProgramWide wide;
  DriveInputs inputs;
  Drive d(inputs, wide, h.services);
  d.train.power = 5;
  d.train.brake = 8;
  InitHandles(d);
  d.settings.masconCodes = {"TSA55", "TSA65", "TSA75", "TSA85", "TSA95", "TSA96", "TSA50", "TSA45",
                            "TSA35", "TSA25", "TSA15", "TSE99", "TSB40", "TSB30", "TSB20", "TSB10",
                            "TSG99", "TSG50", "TSG00", "TSX00", "TSY00", "TSZ00", "TSW00"};
  PseudoTerminal line;
  TermiosSerialPort port;
  // The port object and the pseudo-terminal's path must both be in place before Connect1Click
  // opens the line.
  h.services.serial = &port;
  d.controls.comSettings.port = line.PortPath();
  Connect1Click(d);
  if (!d.controls.comOpened) {
    state.SkipWithError("the pseudo-terminal did not open");
    return;
  }
  std::atomic<bool> stop{false};
  // The writer fills 256-byte chunks from a generator seeded with 7, so every run sends the same
  // bytes, and writes until stop is raised.
  std::thread noise([&] {
    std::mt19937 random(7);
    std::string chunk(256, '\0');
    while (!stop) {
      for (char& c : chunk) c = static_cast<char>(random() & 0xFF);
      line.Write(chunk);
    }
  });
  double longest = 0;
  const auto begin = std::chrono::steady_clock::now();
  for (auto _ : state) {
    // The sleep lets the noise pile up as it would between timer ticks, and it stays out of the
    // timed span.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto start = std::chrono::steady_clock::now();
    SerialStep(d);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    longest = std::max(longest, seconds);
    state.SetIterationTime(seconds);
  }
  // The writer is told to stop before the port is closed and the thread joined.
  stop = true;
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  // The rate divides the bytes received by the whole wall time, sleeps included: 3,000,000 bytes
  // over 3 s gives 1000 kB/s.
  const size_t received = port.ReceivedBytes();
  CloseComPort(d);
  noise.join();
  state.counters["longest_ms"] = longest * 1000;
  state.counters["noise_kB_per_s"] = static_cast<double>(received) / seconds / 1000;
}
// 30 ticks: three seconds of noise.
BENCHMARK(BM_SerialStepUnderNoise)->Iterations(30)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace varnok
