// Pausing and resuming in the real window on the demo data, with the mouse
// as a user would.
#include "app/drive_layout.h"
#include "window_drive.h"

namespace varnok {
namespace {

using testing::Differs;
using testing::PushMouse;

class PauseWindowTest : public testing::WindowDriveTest {
 protected:
  std::string Caption() { return form_->drive().menu.Find("start1")->caption; }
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
  ASSERT_TRUE(RunUntil([&] { return !form_->TimerRunning(); }, 2))
      << "the menu click did not pause";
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
  EXPECT_TRUE(RunUntil([&] { return form_->TimerRunning(); }, 2))
      << "the click on the paused cab view was dropped";
  EXPECT_EQ(Caption(), "一時停止(&S)");
  Run(0.3L);
  EXPECT_GT(d.loop.renderedFrames, frames);
  EXPECT_FALSE(Differs(running, Shot("pause_resumed.png"), 0, 0, 120, menuHeight));

  // Pause and resume through the menu item alone.
  Click(20, menuY);
  ASSERT_TRUE(RunUntil([&] { return !form_->TimerRunning(); }, 2));
  Click(20, menuY);
  EXPECT_TRUE(RunUntil([&] { return form_->TimerRunning(); }, 2))
      << "the resume caption's menu item did not resume";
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
      if (BackButtonRect(d.cab.infoLabelsShown).Contains(x, y)) continue;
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
