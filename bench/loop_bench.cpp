// The fixed cost of the two loops on a drive with nothing loaded yet.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "app/main.h"
#include "platform/headless/headless_sound_device.h"
#include "platform/headless/headless_window.h"
#include "platform/headless/memory_store.h"
#include "platform/headless/virtual_clock.h"
#include "platform/ffmpeg/ffmpeg_video_reader.h"

namespace varnok {
namespace {

void BM_TimerTickAndFrame(benchmark::State& state) {
  VirtualClock clock;
  HeadlessSoundDevice sound(clock);
  FfmpegVideoReader video;
  HeadlessWindow window;
  MemoryStore store;
  std::mt19937 random(1);
  Services services{window, sound, video, store, clock, random, [](const std::string&) {}};
  ProgramWide wide;
  DriveInputs inputs;
  inputs.exeDir = std::string(VARNOK_SOURCE_DIR) + "/tests/app/fixture/";
  TForm1 form(inputs, wide, services);
  form.FormCreate();
  Drive& d = form.drive();
  for (auto _ : state) {
    form.Timer1Timer();
    d.loop.lastFrameSeconds = clock.NowSeconds() - 0.017L;
    form.AppIdle();
  }
  state.counters["frames"] = d.loop.renderedFrames;
}
BENCHMARK(BM_TimerTickAndFrame);

}  // namespace
}  // namespace varnok
