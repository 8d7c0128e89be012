// Composition of the demo cab: the video frame and every cab and trackside
// sprite drawn by the scene renderer on SDL's software renderer, 800 x 785.
// The demo data set comes from VARNOK_DEMO_DIR, else <build>/demo-small.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "app/main.h"
#include "platform/ffmpeg/ffmpeg_video_reader.h"
#include "app/headless_services.h"
#include "platform/sdl/scene_renderer.h"
#include "platform/sdl/sdl_handles.h"
#include "presentation/cab_render.h"

namespace varnok {
namespace {

std::string DemoDir() {
  const char* dir = std::getenv("VARNOK_DEMO_DIR");
  return dir ? std::string(dir) + "/" : std::string(VARNOK_BINARY_DIR) + "/demo-small/";
}

void BM_CabComposition(benchmark::State& state) {
  HeadlessServices<FfmpegVideoReader> h;
  ProgramWide wide;
  DriveInputs inputs;
  inputs.exeDir = DemoDir();
  inputs.trainDir = inputs.exeDir;
  if (!std::filesystem::exists(inputs.exeDir + "line_RapidExp1.dat")) {
    state.SkipWithError("no demo data set: generate it or set VARNOK_DEMO_DIR");
    return;
  }
  std::filesystem::current_path(inputs.exeDir);
  inputs.routeFileName = "line_RapidExp1.dat";
  inputs.trainFileName = "train_3000.dat";
  auto form = std::make_unique<TForm1>(inputs, wide, h.services);
  form->FormCreate();
  Drive& d = form->drive();
  // One frame through the loop fetches the video picture.
  d.loop.lastFrameSeconds = h.clock.NowSeconds() - 0.017L;
  form->AppIdle();
  // The worst case: every sprite shown.
  for (Sprite& s : d.cabView.sprites) s.visible = true;

  SdlPtr<SDL_Surface> surface(SDL_CreateRGBSurfaceWithFormat(
      0, TForm1::kCabWidth, TForm1::kCabHeight, 32, SDL_PIXELFORMAT_ARGB8888));
  SdlPtr<SDL_Renderer> renderer(SDL_CreateSoftwareRenderer(surface.get()));
  SceneRenderer drawer(renderer.get());
  int frame = 0;
  for (auto _ : state) {
    // Each frame moves the needles and brings a new video picture.
    d.motion.speedKmh = (frame % 1200) / 10.0L;
    d.cabView.videoVersion++;
    UpdateCabView(d);
    drawer.Draw(d.cabView);
    SDL_RenderPresent(renderer.get());
    ++frame;
  }
  state.counters["video_w"] = d.cabView.video ? d.cabView.video->width : 0;
  state.counters["sprites"] = static_cast<double>(d.cabView.sprites.size());
}
BENCHMARK(BM_CabComposition)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace varnok
