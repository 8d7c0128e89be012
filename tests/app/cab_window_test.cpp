// A demo cab at speed in a real window: the speed needle stands where the
// angle for the current speed says, turned about its own pivot.
#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "app/main.h"
#include "platform/ffmpeg/ffmpeg_video_reader.h"
#include "app/headless_services.h"
#include "platform/pictures/picture_loader.h"
#include "platform/sdl/sdl_window.h"

namespace varnok {
namespace {

namespace fs = std::filesystem;

const std::string kDemo = std::string(VARNOK_BINARY_DIR) + "/demo-small/";

struct Direction {
  double degrees = 0;  // 0 up, clockwise positive
  double reach = 0;    // farthest changed pixel from the pivot
  int pixels = 0;
};

// Where the pixels that differ between two frames lie, seen from a pivot;
// the hub around the pivot is left out.
Direction ChangedPixels(const Picture& a, const Picture& b, double px, double py, double radius) {
  double sx = 0;
  double sy = 0;
  Direction out;
  for (int y = 0; y < a.height; ++y) {
    for (int x = 0; x < a.width; ++x) {
      const double dx = x + 0.5 - px;
      const double dy = y + 0.5 - py;
      const double r = std::hypot(dx, dy);
      if (r < 15 || r > radius || a.At(x, y) == b.At(x, y)) continue;
      sx += dx;
      sy += dy;
      out.reach = std::max(out.reach, r);
      out.pixels++;
    }
  }
  out.degrees = std::atan2(sx, -sy) * 180 / M_PI;
  return out;
}

TEST(CabWindow, SpeedNeedleTipPointsAtTheSpeed) {
  ASSERT_TRUE(fs::exists(kDemo + "line_RapidExp1.dat")) << "the demo data set is missing";
  // The settings name the video folder relative to the data directory.
  const fs::path cwd = fs::current_path();
  fs::current_path(kDemo);
  HeadlessServices<FfmpegVideoReader> headless;
  ProgramWide wide;
  DriveInputs inputs;
  inputs.exeDir = kDemo;
  inputs.trainDir = kDemo;
  inputs.routeFileName = "line_RapidExp1.dat";
  inputs.trainFileName = "train_3000.dat";
  // Station 2: its doors close before the start, and its train ahead is far
  // enough gone for a clear run to 70 km/h.
  inputs.firstMenuStation = 2;
  inputs.menuStationLimit = 999;
  TForm1 form(inputs, wide, headless.services);
  form.FormCreate();
  Drive& d = form.drive();
  for (char32_t ch : std::u32string(U",,,,,,,,zzzz")) d.postedChars.push_back(ch);
  // Five simulated minutes at most, so that a drive held back fails instead
  // of running on.
  RunDrive(form, [&] { return d.motion.speedKmh >= 70 || d.loop.renderedFrames > 60 * 300; });
  fs::current_path(cwd);
  ASSERT_GE(d.motion.speedKmh, 70);

  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_TIMER | SDL_INIT_EVENTS), 0) << SDL_GetError();
  // SDL's own software renderer, the one the composition benchmark measures.
  SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
  std::unique_ptr<Window> window = CreateSdlWindow("鉄道運転シミュレータ");
  ASSERT_NE(window, nullptr);
  window->SetClientSize(TForm1::kClientWidth, TForm1::kClientHeight);
  const std::string shot =
      (fs::temp_directory_path() / ("varnok_cab_" + std::to_string(getpid()) + ".png")).string();
  // The X server takes a moment to give the window its new size.
  auto frame = [&] {
    for (int i = 0; i < 10; ++i) {
      InputEvent event;
      while (window->PollEvent(event)) {
      }
      window->Present(d.cabView);
      SDL_Delay(20);
    }
    EXPECT_TRUE(window->Screenshot(shot));
    return LoadPicture(shot);
  };
  const Picture withNeedle = frame();
  if (const char* keep = std::getenv("VARNOK_KEEP_SHOT")) SavePng(withNeedle, keep);
  Sprite& needle = d.cabView.sprites[static_cast<size_t>(d.cabSprites.needleSpeed.index)];
  needle.visible = false;
  const Picture without = frame();
  window.reset();
  SDL_ResetHint(SDL_HINT_RENDER_DRIVER);
  fs::remove(shot);
  SDL_QuitSubSystem(SDL_INIT_TIMER | SDL_INIT_EVENTS);

  // The train file's dial: zero degrees at 0 km/h, `one` per km/h, turning
  // clockwise on the screen.
  const Meter& m = d.cabLayout.needleSpeed;
  ASSERT_EQ(m.c, 0);
  const double expected = m.zero + static_cast<double>(m.one * d.motion.speedKmh);
  // The window fits the screen (the offscreen driver's is 1024 x 768): the
  // cab view shows scaled whole, which turns no angle.
  const double scale = static_cast<double>(withNeedle.width) / TForm1::kClientWidth;
  const double half = needle.width / 2.0 * scale;
  const Direction seen = ChangedPixels(withNeedle, without, needle.x * scale + half,
                                       (needle.y + needle.height / 2.0) * scale, half);
  ASSERT_GT(seen.pixels, 50);
  EXPECT_NEAR(seen.degrees, expected, 3.0) << "speed " << static_cast<double>(d.motion.speedKmh);
  EXPECT_GT(seen.reach, half * 0.75);  // the tip reaches out to the scale
}

}  // namespace
}  // namespace varnok
