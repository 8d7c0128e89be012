// Scrubbing a long cab video in the workshop: the key-frame index built once
// and read back from its cache, a jump to any frame, and stepping a frame or
// a second either way. The video is an hour of 720p at 30 fps with a key
// frame every second, written once into the build folder
// (VARNOK_BENCH_SCRUB_MINUTES makes it shorter); its first run takes a while.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <random>

#include "../tests/workshop/synthetic_drive.h"
#include "platform/ffmpeg/ffmpeg_video_reader.h"
#include "video_index.h"

namespace varnok::workshop {
namespace {

const std::string& ScrubVideo() {
  static const std::string path = [] {
    const char* given = std::getenv("VARNOK_BENCH_SCRUB_MINUTES");
    const int minutes = given ? std::max(1, std::atoi(given)) : 60;
    const std::string file = std::string(VARNOK_BINARY_DIR) + "/bench-scrub-" +
                             std::to_string(minutes) + "min-720p.avi";
    if (!std::filesystem::exists(file)) {
      varnok::testing::WriteTestVideo(file + ".part", minutes * 60 * 30, 30, 1280, 720, 30);
      std::filesystem::rename(file + ".part", file);
    }
    return file;
  }();
  return path;
}

void BM_IndexFirstTime(benchmark::State& state) {
  ScrubVideo();  // written before the clock runs
  for (auto _ : state) {
    std::filesystem::remove(IndexCachePath(ScrubVideo()));
    benchmark::DoNotOptimize(IndexVideo(ScrubVideo()).frames);
  }
}
BENCHMARK(BM_IndexFirstTime)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_IndexFromCache(benchmark::State& state) {
  IndexVideo(ScrubVideo());
  for (auto _ : state) benchmark::DoNotOptimize(IndexVideo(ScrubVideo()).frames);
}
BENCHMARK(BM_IndexFromCache)->Unit(benchmark::kMillisecond);

// A click anywhere on the slider.
void BM_JumpAnywhere(benchmark::State& state) {
  FfmpegVideoReader reader;
  if (reader.OpenVideo(ScrubVideo()) != VideoReader::kOk) state.SkipWithError("cannot open");
  std::mt19937 random(7);
  std::uniform_int_distribution<int> frame(0, reader.FrameCount() - 1);
  Picture picture;
  for (auto _ : state) {
    reader.LoadFrame(frame(random), picture);
    benchmark::DoNotOptimize(picture.pixels.data());
  }
}
BENCHMARK(BM_JumpAnywhere)->Unit(benchmark::kMillisecond);

// Arrow keys and PageUp/PageDown: -1, +1, -30, +30 frames around a place.
void BM_StepKeys(benchmark::State& state) {
  FfmpegVideoReader reader;
  if (reader.OpenVideo(ScrubVideo()) != VideoReader::kOk) state.SkipWithError("cannot open");
  Picture picture;
  int at = reader.FrameCount() / 2;
  const int steps[] = {1, 1, -1, 30, -30, -1, 30};
  size_t k = 0;
  reader.LoadFrame(at, picture);
  for (auto _ : state) {
    at += steps[k++ % std::size(steps)];
    reader.LoadFrame(at, picture);
    benchmark::DoNotOptimize(picture.pixels.data());
  }
}
BENCHMARK(BM_StepKeys)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace varnok::workshop
