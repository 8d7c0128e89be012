// Pausing and resuming in the real window on the demo data, with the mouse
// as a user would: SDL events pushed into the window's own queue. Needs an X
// display; the screenshots stay in the build tree for a person to look at.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>

#include "app/main.h"
#include "platform/ffmpeg/ffmpeg_video_reader.h"
#include "platform/headless/memory_store.h"
#include "platform/openal/openal_sound_device.h"
#include "platform/pictures/picture_loader.h"
#include "platform/posix/posix_clock.h"
#include "platform/sdl/sdl_window.h"
#include "demo_inputs.h"
#include "sdl_events.h"

namespace varnok {
namespace {

using testing::PushMouse;

std::string ShotPath(const std::string& name) {
  const std::filesystem::path dir = std::filesystem::path(VARNOK_BINARY_DIR) / "screenshots";
  std::filesystem::create_directories(dir);
  return (dir / name).string();
}

// The pixels of a rectangle of a screenshot differ from another's.
bool Differs(const Picture& a, const Picture& b, int x0, int y0, int w, int h) {
  for (int y = y0; y < y0 + h; ++y) {
    for (int x = x0; x < x0 + w; ++x) {
      if ((a.At(x, y) & 0xFFFFFFu) != (b.At(x, y) & 0xFFFFFFu)) return true;
    }
  }
  return false;
}

class PauseWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    demo_ = std::string(VARNOK_BINARY_DIR) + "/demo-small/";
    ASSERT_TRUE(std::filesystem::exists(demo_ + "line_Local1.dat")) << demo_;
    oldDir_ = std::filesystem::current_path();
    std::filesystem::current_path(demo_);
    unsetenv("SDL_VIDEODRIVER");
    setenv("ALSOFT_DRIVERS", "null", 1);
    window_ = CreateSdlWindow("鉄道運転シミュレータ");
    ASSERT_TRUE(window_);
    std::string message;
    sound_ = CreateSoundDevice(clock_, &message);
    ASSERT_TRUE(sound_) << message;
    services_ = std::make_unique<Services>(
        Services{*window_, *sound_, video_, store_, clock_, random_, [](const std::string&) {}});
    const DriveInputs inputs = testing::DemoInputs(demo_, "line_Local1.dat", "train_1000.dat");
    form_ = std::make_unique<TForm1>(inputs, wide_, *services_);
    form_->FormCreate();
    window_->SetClientSize(TForm1::kClientWidth, TForm1::kClientHeight);
  }
  void TearDown() override {
    if (form_) form_->FormCloseQuery();
    form_.reset();
    services_.reset();
    sound_.reset();
    window_.reset();
    if (!oldDir_.empty()) std::filesystem::current_path(oldDir_);
  }

  void Run(long double seconds) {
    const long double end = clock_.NowSeconds() + seconds;
    RunDrive(*form_, [&] { return clock_.NowSeconds() > end; });
  }
  // Moves there, presses and lets go, with the window's own frames between.
  void Click(int x, int y) {
    PushMouse(SDL_MOUSEMOTION, x, y);
    Run(0.1L);
    PushMouse(SDL_MOUSEBUTTONDOWN, x, y);
    Run(0.1L);
    PushMouse(SDL_MOUSEBUTTONUP, x, y);
    Run(0.1L);
  }
  Picture Shot(const std::string& name) {
    const std::string path = ShotPath(name);
    EXPECT_TRUE(window_->Screenshot(path));
    return LoadPicture(path);
  }
  std::string Caption() { return form_->drive().menu.Find("start1")->caption; }

  std::string demo_;
  std::filesystem::path oldDir_;
  PosixClock clock_;
  std::unique_ptr<Window> window_;
  std::unique_ptr<SoundDevice> sound_;
  FfmpegVideoReader video_;
  MemoryStore store_;
  std::mt19937 random_{5};
  ProgramWide wide_;
  std::unique_ptr<Services> services_;
  std::unique_ptr<TForm1> form_;
};

TEST_F(PauseWindowTest, PauseKeepsTheWindowAliveAndAClickOrTheMenuResumes) {
  Drive& d = form_->drive();
  Run(0.5L);
  ASSERT_TRUE(form_->TimerRunning());
  const Picture running = Shot("pause_running.png");
  const int menuHeight = running.height - TForm1::kClientHeight;
  ASSERT_GT(menuHeight, 0);
  const int menuY = menuHeight / 2;

  // The first item of the menu strip pauses.
  Click(20, menuY);
  ASSERT_FALSE(form_->TimerRunning()) << "the menu click did not pause";
  EXPECT_EQ(Caption(), "運転再開(&S)");
  const int frames = d.loop.renderedFrames;
  const int ticks = d.loop.timerTicks;
  const long double odometer = d.motion.odometerCm;
  // The pointer leaves the menu for the cab view; the window still draws.
  const int cabX = 400;
  const int cabY = menuHeight + 300;
  PushMouse(SDL_MOUSEMOTION, cabX, cabY);
  Run(0.5L);
  const Picture paused = Shot("pause_paused.png");
  EXPECT_TRUE(Differs(running, paused, 0, 0, 120, menuHeight)) << "the caption was not redrawn";
  // Nothing moves while paused.
  EXPECT_EQ(d.loop.renderedFrames, frames);
  EXPECT_EQ(d.loop.timerTicks, ticks);
  EXPECT_EQ(d.motion.odometerCm, odometer);
  const Picture stillPaused = Shot("pause_paused_later.png");
  EXPECT_FALSE(Differs(paused, stillPaused, 0, menuHeight, TForm1::kCabWidth, 400))
      << "the frozen cab view changed";

  // A click on the cab view resumes, and the strip reads as before.
  Click(cabX, cabY);
  EXPECT_TRUE(form_->TimerRunning()) << "the click on the paused cab view was dropped";
  EXPECT_EQ(Caption(), "一時停止(&S)");
  Run(0.3L);
  EXPECT_GT(d.loop.renderedFrames, frames);
  EXPECT_FALSE(Differs(running, Shot("pause_resumed.png"), 0, 0, 120, menuHeight));

  // Pause and resume through the menu item alone.
  Click(20, menuY);
  ASSERT_FALSE(form_->TimerRunning());
  Click(20, menuY);
  EXPECT_TRUE(form_->TimerRunning()) << "the resume caption's menu item did not resume";
}

// Uncovering or activating the paused window shows the line's start picture
// under the cab; resuming brings the video back.
TEST_F(PauseWindowTest, ExposedPausedWindowShowsTheStartPicture) {
  Drive& d = form_->drive();
  Run(0.3L);
  const Picture running = Shot("start_picture_running.png");
  const int menuHeight = running.height - TForm1::kClientHeight;
  ASSERT_TRUE(form_->ClickMenu("start1"));
  Run(0.2L);

  SDL_Event expose{};
  expose.type = SDL_WINDOWEVENT;
  expose.window.event = SDL_WINDOWEVENT_EXPOSED;
  SDL_PushEvent(&expose);
  Run(0.2L);
  const Picture shown = Shot("start_picture_paused.png");
  const Picture start = LoadPicture(demo_ + d.route.staf[1]);
  ASSERT_FALSE(start.Empty());
  // The picture fills the cab view behind the panel and the trackside
  // sprites: below the panel, where the running view has only its
  // background, the picture shows.
  const int x0 = d.cabView.videoX;
  const int y0 = menuHeight + d.cabView.videoY;
  int same = 0;
  int samples = 0;
  int wasThere = 0;
  for (int y = 560; y < start.height && y < TForm1::kCabHeight; y += 11) {
    for (int x = 5; x < start.width && x < TForm1::kCabWidth; x += 37) {
      ++samples;
      const uint32_t want = start.At(x, y) & 0xFFFFFFu;
      if ((shown.At(x0 + x, y0 + y) & 0xFFFFFFu) == want) ++same;
      if ((running.At(x0 + x, y0 + y) & 0xFFFFFFu) == want) ++wasThere;
    }
  }
  ASSERT_GT(samples, 100);
  EXPECT_EQ(same, samples);
  EXPECT_LT(wasThere, samples / 10) << "the running view looks like the start picture already";

  // Resumed, the video frame is back.
  ASSERT_TRUE(form_->ClickMenu("start1"));
  Run(0.3L);
  const Picture resumed = Shot("start_picture_resumed.png");
  EXPECT_FALSE(Differs(running, resumed, d.cabView.videoX, menuHeight + d.cabView.videoY, 200, 40));
}

}  // namespace
}  // namespace varnok
