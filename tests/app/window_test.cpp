// The real program in a real window: needs an X display (./test runs the
// suite under xvfb-run); skipped without one.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/main.h"
#include "app/title.h"
#include "app_harness.h"
#include "platform/openal/openal_sound_device.h"
#include "platform/pictures/picture_loader.h"
#include "platform/posix/posix_clock.h"
#include "platform/sdl/sdl_window.h"

namespace varnok {
namespace {

TEST(WindowTest, TitleToDrivingWindowDrawsCabViewAndMenuBar) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  // This test wants the X11 driver, not the offscreen one the others use.
  unsetenv("SDL_VIDEODRIVER");
  testing::FixtureCopy data;
  std::unique_ptr<Window> window = CreateSdlWindow("鉄道運転シミュレータ");
  ASSERT_TRUE(window);
  PosixClock clock;
  std::string message;
  std::unique_ptr<SoundDevice> sound = CreateSoundDevice(clock, &message);
  FfmpegVideoReader video;
  FfmpegMoviePlayer movie(*sound, clock);
  MemoryStore store;
  AppState app{*window, *sound, video, movie, store, clock, std::mt19937(3), {}, {}};
  app.inputs.exeDir = data.Dir();

  TForm5 title(app);
  std::string shot = data.Dir() + "drive.png";
  bool drove = false;
  title.runDrive = [&](TForm1& form) {
    drove = true;
    // The loop keeps rendering: 20 frames, however busy the machine is.
    long double end = clock.NowSeconds() + 30.0L;
    RunDrive(form, [&] {
      return form.drive().loop.renderedFrames > 20 || clock.NowSeconds() >= end;
    });
    EXPECT_GT(form.drive().loop.renderedFrames, 20);
    EXPECT_TRUE(window->Screenshot(shot));
    form.FormCloseQuery();
  };
  title.FormCreate();
  title.Timer1Timer();  // no opening movie: the title picture
  title.Present();
  title.Imageclick();   // the line selection
  for (int i = 0; i < 12; ++i) title.Timer1Timer();
  title.Present();
  title.lineclick(1);
  title.Trainclick(1);
  ASSERT_TRUE(drove);

  Picture p = LoadPicture(shot);
  // The labels are hidden: the window is as wide as the cab view.
  ASSERT_EQ(p.width, TForm1::kCabWidth);
  ASSERT_GT(p.height, TForm1::kClientHeight);
  int menuHeight = p.height - TForm1::kClientHeight;
  // The cab view: the fixture's small dark grey video fills the whole video
  // area at the top left, not only its own 64 x 48 pixels of it.
  for (auto [x, y] : {std::pair{30, 20}, std::pair{400, 300}, std::pair{790, 450}}) {
    const uint32_t pixel = p.At(x, menuHeight + y);
    for (int shift : {0, 8, 16}) {
      const uint32_t channel = (pixel >> shift) & 0xFFu;
      EXPECT_GE(channel, 0x10u) << x << "," << y;
      EXPECT_LE(channel, 0x48u) << x << "," << y;
    }
  }
  // The menu bar carries text: more than one colour along its middle row.
  uint32_t first = p.At(2, menuHeight / 2);
  bool varied = false;
  for (int x = 0; x < 400; ++x) varied |= p.At(x, menuHeight / 2) != first;
  EXPECT_TRUE(varied);
  // Back at the title: the line selection, 900 x 600.
  EXPECT_EQ(title.phase(), TForm5::kLineSelection);
  int w = 0, h = 0;
  window->ClientSize(w, h);
  EXPECT_EQ(w, 900);
  EXPECT_EQ(h, 600);
}

}  // namespace
}  // namespace varnok
