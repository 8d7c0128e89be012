// The simple cab, the train settings dialog and the help window as real
// windows beside the driving window, driven through SDL's event queue as the
// desktop would: clicks on their buttons and keys typed in them. Needs an X
// display; the screenshots stay in the build tree for a person to look at.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "app/main.h"
#include "demo_window.h"
#include "platform/pictures/picture_loader.h"
#include "sdl_events.h"

namespace varnok {
namespace {

const std::string kDemo = std::string(VARNOK_BINARY_DIR) + "/demo-small/";

std::string ShotPath(const std::string& name) {
  const std::filesystem::path dir = std::filesystem::path(VARNOK_BINARY_DIR) / "screenshots";
  std::filesystem::create_directories(dir);
  return (dir / name).string();
}

// The SDL window with this title; 0 when there is none.
Uint32 WindowTitled(const char* title) {
  for (Uint32 id = 1; id < 64; ++id) {
    SDL_Window* window = SDL_GetWindowFromID(id);
    if (window && std::strcmp(SDL_GetWindowTitle(window), title) == 0) return id;
  }
  return 0;
}

void Click(Uint32 window, int x, int y) {
  for (Uint32 type : {SDL_MOUSEMOTION, SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
    testing::PushMouse(type, x, y, SDL_BUTTON_LEFT, window);
  }
}

void TypeIn(Uint32 window, char ch) {
  SDL_Event key{};
  key.type = SDL_KEYDOWN;
  key.key.windowID = window;
  key.key.keysym.sym = ch;
  SDL_PushEvent(&key);
  SDL_Event text{};
  text.type = SDL_TEXTINPUT;
  text.text.windowID = window;
  text.text.text[0] = ch;
  SDL_PushEvent(&text);
  key.type = SDL_KEYUP;
  SDL_PushEvent(&key);
}

uint32_t Rgb(const Picture& p, int x, int y) { return p.At(x, y) & 0xFFFFFFu; }

TEST(AuxWindowsWindowTest, SimpleCabDialogAndHelpBesideTheDrivingWindow) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  testing::DemoWindowDrive drive(kDemo, "line_Local1.dat", "train_1000_6Cars.dat");
  ASSERT_TRUE(drive.Ok()) << drive.error;
  std::unique_ptr<Window>& window = drive.window;
  TForm1& form = *drive.form;
  Drive& d = form.drive();
  auto run = [&drive](long double seconds) { drive.Run(seconds); };
  auto type = [&drive](char32_t ch) { drive.Type(ch); };
  // The brake at step 3.
  type(U'5');
  for (int i = 0; i < 3; ++i) type(U'2');
  ASSERT_EQ(d.handles.brakeHandle, -3);

  // かんたん運転台: KB1..KB3 red, the rest white.
  ASSERT_TRUE(form.ClickMenu("N3"));
  run(0.5);
  const Uint32 kantan = WindowTitled("かんたん運転台");
  ASSERT_NE(kantan, 0u);
  const std::string kantanShot = ShotPath("aux_simple_cab.png");
  ASSERT_TRUE(window->AuxWindowScreenshot(AuxWindow::SimpleCab, kantanShot));
  Picture cab = LoadPicture(kantanShot);
  EXPECT_EQ(Rgb(cab, 39, 127), 0xFF0000u) << "KB3";
  EXPECT_EQ(Rgb(cab, 39, 111), 0xFFFFFFu) << "KB4";
  EXPECT_EQ(Rgb(cab, 39, 183), 0xFFFFFFu) << "KN";
  // "ニュートラル" posts "5".
  Click(kantan, 181, 108);
  EXPECT_TRUE(drive.RunUntil([&] { return d.handles.brakeHandle == 0; }, 3));
  // Keys typed in it drive the train too.
  TypeIn(kantan, '2');
  EXPECT_TRUE(drive.RunUntil([&] { return d.handles.brakeHandle == -1; }, 3));
  TypeIn(kantan, '5');
  EXPECT_TRUE(drive.RunUntil([&] { return d.handles.brakeHandle == 0; }, 3));

  // The help window; a key typed in it drives the train.
  ASSERT_TRUE(form.ClickMenu("menu_d1"));
  run(0.3);
  const Uint32 help = WindowTitled("操作説明");
  ASSERT_NE(help, 0u);
  ASSERT_TRUE(window->AuxWindowScreenshot(AuxWindow::Help, ShotPath("aux_help.png")));
  TypeIn(help, '2');
  EXPECT_TRUE(drive.RunUntil([&] { return d.handles.brakeHandle == -1; }, 3));

  // 列車設定 with F5: modal, ATS switched off with a click, closed with OK.
  InputEvent f5;
  f5.type = InputEvent::Type::KeyDown;
  f5.key = Key::F5;
  form.HandleEvent(f5);
  run(0.3);
  const Uint32 dialog = WindowTitled("列車設定");
  ASSERT_NE(dialog, 0u);
  ASSERT_TRUE(
      window->AuxWindowScreenshot(AuxWindow::TrainSettings, ShotPath("aux_train_settings.png")));
  TypeIn(help, '5');  // a character: kept from the drive while the dialog shows
  Click(kantan, 181, 108);
  Click(dialog, 28, 60);  // "切"
  EXPECT_TRUE(drive.RunUntil([&] { return d.protection.atsPowerOn == 0; }, 3));
  EXPECT_EQ(d.handles.brakeHandle, -1);
  ASSERT_TRUE(d.cabSprites.lampAts1.Exists());
  EXPECT_FALSE(d.cabView.sprites[static_cast<size_t>(d.cabSprites.lampAts1.index)].visible);
  ASSERT_TRUE(window->AuxWindowScreenshot(AuxWindow::TrainSettings,
                                          ShotPath("aux_train_settings_ats_off.png")));
  Click(dialog, 114, 104);  // OK
  // The desktop may say the pointer left before any frame has shown the
  // click (another window raised or shown under it): the click still counts.
  SDL_Event leave{};
  leave.type = SDL_WINDOWEVENT;
  leave.window.event = SDL_WINDOWEVENT_LEAVE;
  leave.window.windowID = dialog;
  SDL_PushEvent(&leave);
  EXPECT_TRUE(drive.RunUntil([&] { return !d.auxWindows.trainSettingsShown; }, 3));
  TypeIn(help, '5');
  EXPECT_TRUE(drive.RunUntil([&] { return d.handles.brakeHandle == 0; }, 3));
  form.FormCloseQuery();
  EXPECT_FALSE(d.auxWindows.simpleCabShown);
}

}  // namespace
}  // namespace varnok
