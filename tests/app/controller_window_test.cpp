// The Controller menu and the serial port's setup dialog in a real window,
// worked with the mouse and keys.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>

#include "controls/gamepad.h"
#include "window_drive.h"

namespace varnok {
namespace {

using testing::PushEventLater;
using testing::PushKeysLater;
using testing::PushMouse;

// Which top-level menu the window opened last.
class MenuWatch final : public LoopJournal {
 public:
  void Event(const InputEvent& event, long double) override {
    if (event.type == InputEvent::Type::MenuOpen) opened = event.name;
  }
  void Drained(const std::vector<char32_t>&, long double) override {}
  void Tick(long double) override {}
  void Idle(long double, bool) override {}
  std::string opened;
};

class ControllerWindowTest : public testing::WindowDriveTest {
 protected:
  int MenuBarHeight() {
    Run(0.3L);
    return Shot("controller_running.png").height - TForm1::kClientHeight;
  }
};

TEST_F(ControllerWindowTest, TheControllerMenuShowsTheTypesAndTheControllerInUse) {
  VirtualJoystick pad(kGamepad);
  ASSERT_TRUE(form_->ClickMenu("COM51"));
  const int y = MenuBarHeight() / 2;
  MenuWatch watch;
  form_->journal = &watch;
  // Past the start item, which would pause; once one menu is open the
  // pointer opens the others it passes over.
  for (int x = 120; x < 700 && watch.opened.empty(); x += 30) Click(x, y);
  for (int x = 120; x < 900 && watch.opened != "Controller1"; x += 12) {
    PushMouse(SDL_MOUSEMOTION, x, y);
    Run(0.05L);
  }
  ASSERT_EQ(watch.opened, "Controller1");
  Run(0.3L);
  Shot("controller_menu.png");
  form_->journal = nullptr;
  // The list of controllers opens to the right of its item.
  PushMouse(SDL_MOUSEMOTION, 300, 2 * y + 122);
  Run(0.5L);
  Shot("controller_menu_devices.png");
  const MenuBar& menu = form_->drive().menu;
  EXPECT_TRUE(menu.Find("COM51")->checked);
  EXPECT_FALSE(menu.Find("COM11")->checked);
  // Opening the menu listed the controllers attached now.
  ASSERT_NE(menu.Find("JoyDevice1"), nullptr);
  EXPECT_EQ(menu.Find("JoyDevice1")->caption, pad.Device().name);
  EXPECT_TRUE(menu.Find("JoyDevice1")->checked);
}

TEST_F(ControllerWindowTest, TheSerialSetupDialogOpensFromTheMenuAndEscapeKeepsTheSettings) {
  MenuBarHeight();
  PushKeysLater({SDLK_ESCAPE}, 800);
  ASSERT_TRUE(form_->ClickMenu("Setup1"));
  const Picture dialog = Shot("serial_setup.png");
  EXPECT_EQ(form_->drive().controls.comSettings.port, "/dev/ttyS0");
  EXPECT_EQ(form_->drive().controls.comSettings.baud, 9600);
  // The drive goes on after the dialog.
  const int frames = form_->drive().loop.renderedFrames;
  Run(0.3L);
  EXPECT_GT(form_->drive().loop.renderedFrames, frames);

  // A path typed into the port field: a click into it selects the old one,
  // the new text replaces it, Enter.
  const int portX = 600;
  const int portY = dialog.height / 2 - 69;
  SDL_Event event{};
  event.type = SDL_MOUSEMOTION;
  event.motion.x = portX;
  event.motion.y = portY;
  PushEventLater(event, 400);
  event = {};
  event.button.x = portX;
  event.button.y = portY;
  event.button.button = SDL_BUTTON_LEFT;
  event.type = SDL_MOUSEBUTTONDOWN;
  PushEventLater(event, 500);
  event.type = SDL_MOUSEBUTTONUP;
  PushEventLater(event, 600);
  event = {};
  event.type = SDL_TEXTINPUT;
  std::strcpy(event.text.text, "/dev/ttyUSB7");
  PushEventLater(event, 1200);
  PushKeysLater({SDLK_RETURN}, 1800);
  ASSERT_TRUE(form_->ClickMenu("Setup1"));
  Shot("serial_setup_typed.png");
  EXPECT_EQ(form_->drive().controls.comSettings.port, "/dev/ttyUSB7");
}

}  // namespace
}  // namespace varnok
