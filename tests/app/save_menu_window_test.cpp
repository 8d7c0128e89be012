// The Save menu in a real window, opened with the mouse: opening it reads the
// slot titles from the store, and a slot's item restores the drive.
#include <SDL.h>
#include <gtest/gtest.h>

#include "persistence/save_slots.h"
#include "window_drive.h"

namespace varnok {
namespace {

using testing::PushMouse;

class SaveMenuWindowTest : public testing::WindowDriveTest {};

TEST_F(SaveMenuWindowTest, OpeningTheMenuShowsTheStoredTitlesAndLoadRestores) {
  const std::string title = "湖東線普通（青葉台～北浜）";
  ASSERT_TRUE(store_.OpenKey(kProgramKey, true));
  store_.WriteString(kProgramKey, "Save1", "line_Local1.dat,1,40,1500,1087000,42000,2370");
  store_.WriteString(kProgramKey, "Save1Title", title);
  Run(0.3L);
  const int y = (Shot("save_menu_running.png").height - TForm1::kClientHeight) / 2;

  ASSERT_TRUE(OpenMenu("SaveS1", y));
  const MenuBar& menu = form_->drive().menu;
  EXPECT_EQ(menu.Find("Load1")->caption, title);
  EXPECT_TRUE(menu.Find("Load1")->enabled);
  EXPECT_EQ(menu.Find("Load2")->caption, "2: No Data");
  EXPECT_FALSE(menu.Find("Load2")->enabled);
  EXPECT_EQ(menu.Find("Save1")->caption, title);
  // "運転状態を復元" opens its slots to the right.
  PushMouse(SDL_MOUSEMOTION, 360, 2 * y + 8);
  Run(0.5L);
  Shot("save_menu_load.png");
  // Along the row into the slot, and a click on it.
  PushMouse(SDL_MOUSEMOTION, 440, 2 * y + 8);
  Run(0.1L);
  Click(520, 2 * y + 8);
  // The drive runs on from there (a slow machine may give it a few seconds).
  const Drive& d = form_->drive();
  EXPECT_GE(d.video.videoFrame, 1500);
  EXPECT_LT(d.video.videoFrame, 1800);
  EXPECT_NEAR(static_cast<double>(d.motion.speedKmh), 40, 3);
  EXPECT_GE(d.clock.clockTicks, 1087000);
  EXPECT_LT(d.clock.clockTicks, 1087000 + 300);
}

}  // namespace
}  // namespace varnok
