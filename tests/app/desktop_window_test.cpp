// The windows under a window manager, as a user's desktop shows them: an X
// server and openbox of the test's own (x11_desktop.h), the mouse and the
// keyboard through XTEST, so the window manager frames, stacks and focuses
// the windows, and what it made of them is read back from the server.
#include <algorithm>
#include <map>

#include "app/title.h"
#include "platform/ffmpeg/ffmpeg_movie_player.h"
#include "platform/pictures/picture_loader.h"
#include "window_drive.h"
#include "x11_desktop.h"

namespace varnok {
namespace {

using testing::MenuWatch;
using testing::X11Desktop;
using testing::XWindowId;

// The X windows of the program by their titles.
std::map<std::string, XWindowId> WindowsByTitle() {
  std::map<std::string, XWindowId> windows;
  for (Uint32 id = 1; id < 64; ++id) {
    if (SDL_Window* window = SDL_GetWindowFromID(id)) {
      windows[SDL_GetWindowTitle(window)] = X11Desktop::IdOf(window);
    }
  }
  return windows;
}

void SaveScreen(const X11Desktop& desktop, const std::string& name) {
  Picture screen;
  int width = 0;
  int height = 0;
  screen.pixels = desktop.ScreenPixels(width, height);
  screen.width = width;
  screen.height = height;
  EXPECT_TRUE(SavePng(screen, testing::ShotPath(name)));
}

class DesktopWindowTest : public testing::WindowDriveTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(desktop_.Ok()) << desktop_.Error();
    WindowDriveTest::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    main_ = X11Desktop::IdOf(SdlWindowHandle(*window_));
    ASSERT_NE(main_, 0u);
    Settle(0.5L);
    menuY_ = Shot("desktop_start.png").height - TForm1::kClientHeight;
    menuY_ /= 2;
  }

  Drive& d() { return form_->drive(); }
  // The server has what was sent, and the program's loop has seen it.
  void Settle(long double seconds = 0.3L) {
    desktop_.Sync();
    Run(seconds);
  }
  XWindowId Titled(const std::string& title) {
    const auto windows = WindowsByTitle();
    const auto it = windows.find(title);
    return it == windows.end() ? 0 : it->second;
  }
  // A click on the driving window's cab view, where no small window lies.
  void ClickCab() {
    desktop_.Click(main_, 300, 400);
    Settle();
  }
  void Press(const std::string& keysym) {
    desktop_.Key(keysym);
    Settle();
  }
  // Where a click on the menu bar opens the Display menu: found with SDL's
  // own events, which no window manager sees, and closed again.
  int DisplayMenuX() {
    MenuWatch watch;
    form_->journal = &watch;
    int found = -1;
    for (int x = 100; x < 400 && found < 0; x += 8) {
      Click(x, menuY_);
      if (watch.opened == "Show1") found = x;
    }
    if (found >= 0) Click(found, menuY_);
    form_->journal = nullptr;
    return found;
  }

  X11Desktop desktop_;  // before SetUp makes the window: DISPLAY names it
  XWindowId main_ = 0;
  int menuY_ = 0;
};

// The small windows belong to the driving window: the window manager keeps
// them in front of it whichever is clicked, brings one opened again to the
// front, and keeps the modal dialog on top until Escape closes it.
TEST_F(DesktopWindowTest, SmallWindowsStayInFrontOfTheDrivingWindow) {
  ASSERT_TRUE(form_->ClickMenu("N3"));
  ASSERT_TRUE(form_->ClickMenu("menu_d1"));
  InputEvent f3;
  f3.type = InputEvent::Type::KeyDown;
  f3.key = Key::F3;
  form_->HandleEvent(f3);
  Settle(0.5L);
  const XWindowId kantan = Titled("かんたん運転台");
  const XWindowId help = Titled(d().program.auxWindows.help.caption);
  const XWindowId values = Titled("Value Display");
  ASSERT_TRUE(kantan && help && values);
  for (XWindowId window : {kantan, help, values}) {
    EXPECT_EQ(desktop_.TransientFor(window), main_);
    EXPECT_TRUE(desktop_.StackedAbove(window, main_));
  }
  ClickCab();
  EXPECT_EQ(desktop_.Focused(), main_);
  for (XWindowId window : {kantan, help, values}) {
    EXPECT_TRUE(desktop_.StackedAbove(window, main_))
        << "the driving window covered a small window";
  }
  SaveScreen(desktop_, "desktop_small_windows.png");
  // The simple cab, opened again from the menu, comes to the front.
  ASSERT_TRUE(desktop_.StackedAbove(values, kantan));
  ASSERT_TRUE(form_->ClickMenu("N3"));
  Settle();
  EXPECT_TRUE(desktop_.StackedAbove(kantan, values));
  EXPECT_TRUE(desktop_.StackedAbove(kantan, help));

  // F5 typed in the driving window: the dialog opens on top, marked modal,
  // and stays there when the driving window is clicked.
  for (int showing = 1; showing <= 2; ++showing) {
    SCOPED_TRACE(showing);
    ClickCab();
    Press("F5");
    ASSERT_TRUE(d().auxWindows.trainSettingsShown);
    const XWindowId dialog = Titled("列車設定");
    ASSERT_NE(dialog, 0u);
    EXPECT_EQ(desktop_.TransientFor(dialog), main_);
    const std::vector<std::string> state = desktop_.NetWmState(dialog);
    EXPECT_TRUE(std::find(state.begin(), state.end(), "_NET_WM_STATE_MODAL") != state.end())
        << "not marked modal";
    ASSERT_FALSE(desktop_.Stacking().empty());
    EXPECT_EQ(desktop_.Stacking().back(), dialog);
    ClickCab();
    EXPECT_EQ(desktop_.Stacking().back(), dialog) << "the dialog went behind";
    if (showing == 1) SaveScreen(desktop_, "desktop_modal_dialog.png");
    Press("Escape");
    EXPECT_FALSE(d().auxWindows.trainSettingsShown);
    EXPECT_FALSE(desktop_.Listed(dialog));
  }
}

// After a click in the simple cab the first click on the driving window's
// menu bar opens the menu: the press that gives the window the focus counts.
TEST_F(DesktopWindowTest, TheFirstClickAfterAnotherWindowOpensTheMenu) {
  const int display = DisplayMenuX();
  ASSERT_GE(display, 0) << "no Display menu on the menu bar";
  ASSERT_TRUE(form_->ClickMenu("N3"));
  Settle(0.5L);
  const XWindowId kantan = Titled("かんたん運転台");
  ASSERT_NE(kantan, 0u);
  MenuWatch watch;
  form_->journal = &watch;
  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE(round);
    Drive& drive = d();
    drive.handles.brakeHandle = -2;
    desktop_.Click(kantan, 181, 108);  // ニュートラル
    Settle();
    EXPECT_EQ(drive.handles.brakeHandle, 0) << "the click in the simple cab was lost";
    EXPECT_EQ(desktop_.Focused(), kantan);
    watch.opened.clear();
    desktop_.Click(main_, display, menuY_);
    Settle();
    EXPECT_EQ(watch.opened, "Show1") << "the first click only gave the focus";
    desktop_.Click(main_, display, menuY_);  // closed again
    Settle();
  }
  form_->journal = nullptr;
}

// Escape closes what is open, the thing in front first; with nothing open it
// is the drive's key as before (it resets the dead-man device).
TEST_F(DesktopWindowTest, EscapeClosesWhatIsOpenAndIsOtherwiseTheDrivesKey) {
  Drive& drive = d();
  const int display = DisplayMenuX();
  ASSERT_GE(display, 0);
  ClickCab();
  drive.handles.ebDeviceTicks = 500;
  Press("Escape");
  EXPECT_EQ(drive.handles.ebDeviceTicks, 0) << "nothing open: the drive's key";

  // An open menu: Escape closes it (a click on its title opens it again)
  // and stays from the drive.
  MenuWatch watch;
  form_->journal = &watch;
  desktop_.Click(main_, display, menuY_);
  Settle();
  ASSERT_EQ(watch.opened, "Show1");
  watch.opened.clear();
  drive.handles.ebDeviceTicks = 500;
  Press("Escape");
  EXPECT_EQ(drive.handles.ebDeviceTicks, 500);
  desktop_.Click(main_, display, menuY_);
  Settle();
  EXPECT_EQ(watch.opened, "Show1") << "the menu was still open";
  Press("Escape");
  form_->journal = nullptr;

  // Typed in the driving window: the small window in front first.
  ASSERT_TRUE(form_->ClickMenu("N3"));
  ASSERT_TRUE(form_->ClickMenu("menu_d1"));
  Settle();
  ClickCab();
  Press("Escape");
  EXPECT_FALSE(drive.auxWindows.helpShown);
  EXPECT_TRUE(drive.auxWindows.simpleCabShown);
  Press("Escape");
  EXPECT_FALSE(drive.auxWindows.simpleCabShown);

  // Typed in a small window: that one, though another is in front.
  ASSERT_TRUE(form_->ClickMenu("N3"));
  ASSERT_TRUE(form_->ClickMenu("menu_d1"));
  Settle();
  desktop_.Click(Titled("かんたん運転台"), 120, 20);
  Settle();
  Press("Escape");
  EXPECT_FALSE(drive.auxWindows.simpleCabShown);
  EXPECT_TRUE(drive.auxWindows.helpShown);
  Press("Escape");
  EXPECT_FALSE(drive.auxWindows.helpShown);

  // The run report's window.
  ASSERT_TRUE(form_->ClickMenu("Report1"));
  Settle(0.5L);
  const XWindowId report = Titled("運転記録");
  ASSERT_NE(report, 0u);
  EXPECT_EQ(desktop_.TransientFor(report), main_);
  ASSERT_TRUE(desktop_.Listed(report));
  desktop_.Click(report, 600, 900);
  Settle();
  drive.handles.ebDeviceTicks = 500;
  Press("Escape");
  EXPECT_FALSE(desktop_.Listed(report));
  EXPECT_EQ(drive.handles.ebDeviceTicks, 500);
  Press("Escape");
  EXPECT_EQ(drive.handles.ebDeviceTicks, 0);
}

// A frame drawn in part reaches the screen whole: on the moving train (the
// video, needles and texts change from frame to frame), and with a menu
// open over the cab view, the window on the screen shows what the program
// drew, pixel for pixel.
TEST_F(DesktopWindowTest, TheScreenShowsEveryFrameAsDrawnWhileDriving) {
  form_->SetAutoDrive(true);
  const int display = DisplayMenuX();
  ASSERT_GE(display, 0);
  ClickCab();
  // The automatic driver leaves at the timetable's time.
  ASSERT_TRUE(RunUntil([&] { return d().motion.speedKmh > 5; }, 40)) << "the train moves";
  auto compare = [&](const std::string& when) {
    // The frame composed last is put on the screen now, as the loop would
    // when the next one falls due.
    window_->ShowComposed();
    desktop_.Sync();
    const Picture drawn = Shot("desktop_drawn.png");
    int width = 0;
    int height = 0;
    const std::vector<uint32_t> shown = desktop_.WindowPixels(main_, width, height);
    ASSERT_EQ(width, drawn.width) << when;
    ASSERT_EQ(height, drawn.height) << when;
    int stale = 0;
    for (size_t i = 0; i < shown.size(); ++i) stale += shown[i] != (drawn.pixels[i] | 0xFF000000u);
    EXPECT_EQ(stale, 0) << when;
  };
  for (int i = 0; i < 4; ++i) {
    Run(0.35L);
    compare("driving, " + std::to_string(i));
  }
  desktop_.Click(main_, display, menuY_);
  Settle();
  for (int i = 0; i < 3; ++i) {
    Run(0.35L);
    compare("a menu open, " + std::to_string(i));
  }
  Press("Escape");
  Run(0.35L);
  compare("the menu closed");
}

// The title window has the desktop's frame; its close button, as a pager's
// close, asks "終了しますか？" and ends the program on OK. 終了 shows on the
// first title picture.
TEST(DesktopTitleTest, TheTitleWindowHasAFrameAndCloses) {
  X11Desktop desktop;
  ASSERT_TRUE(desktop.Ok()) << desktop.Error();
  unsetenv("SDL_VIDEODRIVER");
  setenv("ALSOFT_DRIVERS", "null", 1);
  const std::string dir = std::string(VARNOK_BINARY_DIR) + "/demo-small/";
  const auto oldDir = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  {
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
    ASSERT_TRUE(title.Visible("quit"));
    auto loop = [&](long double seconds) {
      const long double end = clock.NowSeconds() + seconds;
      while (clock.NowSeconds() < end && !title.Quit()) {
        InputEvent event;
        while (!title.Quit() && window->PollEvent(event)) title.HandleEvent(event);
        title.Present();
        clock.SleepMs(10);
      }
    };
    window->Show(true);
    loop(0.5L);
    const XWindowId main = X11Desktop::IdOf(SdlWindowHandle(*window));
    EXPECT_GT(desktop.FrameTop(main), 0) << "no title bar";
    SaveScreen(desktop, "desktop_title.png");
    // Cancel first: the title stays.
    testing::PushKeysLater({SDLK_ESCAPE}, 300);
    desktop.AskToClose(main);
    loop(1.5L);
    EXPECT_FALSE(title.Quit());
    testing::PushKeysLater({SDLK_RETURN}, 300);
    desktop.AskToClose(main);
    loop(3);
    EXPECT_TRUE(title.Quit());
  }
  std::filesystem::current_path(oldDir);
}

}  // namespace
}  // namespace varnok
