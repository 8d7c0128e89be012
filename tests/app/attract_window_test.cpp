// The title's attract mode in the real window: a demo line driven by the
// automatic driver, ended by a key press.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "app/drive_layout.h"
#include "app/main.h"
#include "app/title.h"
#include "platform/ffmpeg/ffmpeg_movie_player.h"
#include "platform/ffmpeg/ffmpeg_video_reader.h"
#include "platform/headless/memory_store.h"
#include "platform/openal/openal_sound_device.h"
#include "platform/posix/posix_clock.h"
#include "platform/sdl/sdl_window.h"

namespace varnok {
namespace {

TEST(AttractWindowTest, TheDemoLineDrivesItselfUntilAKeyIsPressed) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  unsetenv("SDL_VIDEODRIVER");
  // VARNOK_WINDOW_DEMO names another generated data set, as for the other
  // window tests (the full one is easier to judge by eye).
  const char* other = std::getenv("VARNOK_WINDOW_DEMO");
  const std::string dir =
      other ? std::string(other) + "/" : std::string(VARNOK_BINARY_DIR) + "/demo-small/";
  ASSERT_TRUE(std::filesystem::exists(dir + "line_RapidExp1.dat"));
  const auto oldDir = std::filesystem::current_path();
  std::filesystem::current_path(dir);

  std::unique_ptr<Window> window = CreateSdlWindow("鉄道運転シミュレータ");
  ASSERT_TRUE(window);
  PosixClock clock;
  std::unique_ptr<SoundDevice> sound = CreateSoundDevice(clock, nullptr);
  FfmpegVideoReader video;
  FfmpegMoviePlayer movie(*sound, clock);
  MemoryStore store;
  AppState app{*window, *sound, video, movie, store, clock, std::mt19937(3), {}, {}};
  app.inputs.exeDir = dir;
  TForm5 title(app);
  title.FormCreate();
  title.Imageclick();  // past the opening

  const long double start = clock.NowSeconds();
  bool shot = false, ended = false, labelled = false;
  long double speed = 0, odometer = 0;
  title.attractWatch = [&](TForm1& form) {
    const Drive& d = form.drive();
    // Under a sanitizer the loop runs slower than real time: wait for the
    // departure, not for the wall clock.
    if (!shot && (d.motion.speedKmh > 10 || clock.NowSeconds() - start > 240)) {
      shot = true;
      speed = d.motion.speedKmh;
      odometer = d.motion.odometerCm;
      EXPECT_TRUE(d.autodriver.enabled);
      // It says what it is and how to leave it.
      labelled = std::any_of(d.cabView.texts.begin(), d.cabView.texts.end(),
                             [](const SceneText& t) { return t.visible && t.text == kDemoLabel; });
      EXPECT_TRUE(window->Screenshot(std::string(VARNOK_BINARY_DIR) + "/attract_mode.png"));
      InputEvent key;
      key.type = InputEvent::Type::KeyDown;
      key.key = Key::Space;
      form.HandleEvent(key);
      ended = form.Closed();
    }
  };
  title.StartAttract();
  EXPECT_TRUE(shot);
  EXPECT_TRUE(labelled);
  EXPECT_TRUE(ended);
  EXPECT_GT(speed, 3);  // it left the platform on its own
  EXPECT_GT(odometer, 100);
  EXPECT_EQ(app.inputs.routeFileName, "");  // the user's choice is back
  std::filesystem::current_path(oldDir);
}

}  // namespace
}  // namespace varnok
