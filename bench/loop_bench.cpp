// The fixed cost of the two loops: one 100 ms tick and one rendered frame on
// the fixture line, train standing.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

#include "app/main.h"
#include "platform/ffmpeg/ffmpeg_video_reader.h"
#include "app/headless_services.h"

namespace varnok {
namespace {

void BM_TimerTickAndFrame(benchmark::State& state) {
  HeadlessServices<FfmpegVideoReader> h;
  ProgramWide wide;
  DriveInputs inputs;
  inputs.exeDir = std::string(VARNOK_SOURCE_DIR) + "/tests/app/fixture/";
  // The video folder of the settings file is relative to the data directory.
  std::filesystem::current_path(inputs.exeDir);
  inputs.routeFileName = "line_RapidExp1.dat";
  inputs.trainDir = inputs.exeDir;
  inputs.trainFileName = "train_1000.dat";
  auto form = std::make_unique<TForm1>(inputs, wide, h.services);
  form->FormCreate();
  Drive& d = form->drive();
  for (auto _ : state) {
    form->Timer1Timer();
    d.loop.lastFrameSeconds = h.clock.NowSeconds() - 0.017L;
    form->AppIdle();
  }
  state.counters["frames"] = d.loop.renderedFrames;
}
BENCHMARK(BM_TimerTickAndFrame);

}  // namespace
}  // namespace varnok
