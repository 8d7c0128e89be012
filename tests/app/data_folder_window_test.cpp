// Choosing another data folder on the title window, as a user does: a click
// on the title's button, the dialog worked with keys, in a real window with a
// real store in a temporary home.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "app/data_folder.h"
#include "app/title.h"
#include "persistence/data_folders.h"
#include "persistence/store_home.h"
#include "platform/ffmpeg/ffmpeg_movie_player.h"
#include "platform/ffmpeg/ffmpeg_video_reader.h"
#include "platform/openal/openal_sound_device.h"
#include "platform/pictures/picture_loader.h"
#include "platform/posix/json_store.h"
#include "platform/posix/posix_clock.h"
#include "platform/sdl/sdl_window.h"
#include "sdl_events.h"
#include "window_drive.h"

namespace varnok {
namespace {

namespace fs = std::filesystem;
using testing::PushKeysLater;
using testing::PushMouse;

class DataFolderWindowTest : public test::StoreHome {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    StoreHome::SetUp();
    unsetenv("SDL_VIDEODRIVER");
    setenv("ALSOFT_DRIVERS", "null", 1);
    previous_ = fs::current_path();
    // Two small data folders: the small demo, and the test fixture.
    demo_ = fs::weakly_canonical(std::string(VARNOK_BINARY_DIR) + "/demo-small").string();
    ASSERT_TRUE(HoldsDataSet(demo_));
    fixture_ = home_ + "/packs/fixture";
    fs::create_directories(fixture_);
    fs::copy(std::string(VARNOK_TEST_DATA) + "/app/fixture", fixture_, fs::copy_options::recursive);
  }
  void TearDown() override {
    if (!previous_.empty()) fs::current_path(previous_);
    if (!home_.empty()) StoreHome::TearDown();
  }

  // The title's own loop for a while: its events, ticks and frames.
  void Pump(TForm5& title, int frames) {
    for (int i = 0; i < frames; ++i) {
      InputEvent event;
      while (window_->PollEvent(event)) title.HandleEvent(event);
      title.Timer1Timer();
      title.Present();
      SDL_Delay(10);
    }
  }
  // A click on the button in the top right corner of the 900 x 600 title;
  // the keys answer the dialog it opens.
  void ClickFolderButton(TForm5& title, std::vector<SDL_Keycode> keys) {
    PushKeysLater(std::move(keys), 1500);
    PushMouse(SDL_MOUSEMOTION, 820, 20);
    PushMouse(SDL_MOUSEBUTTONDOWN, 820, 20);
    PushMouse(SDL_MOUSEBUTTONUP, 820, 20);
    // Events only, no frame of the title's own: the window's last frame
    // stays the dialog's, for a screenshot.
    bool clicked = false;
    for (int i = 0; i < 100 && !clicked; ++i) {
      InputEvent event;
      while (window_->PollEvent(event)) {
        title.HandleEvent(event);
        clicked |= event.type == InputEvent::Type::MouseDown;
      }
      SDL_Delay(10);
    }
    EXPECT_TRUE(clicked);
  }
  Picture Shot(const std::string& name) {
    const std::string path = testing::ShotPath(name);
    EXPECT_TRUE(window_->Screenshot(path));
    return LoadPicture(path);
  }

  fs::path previous_;
  std::string demo_, fixture_;
  std::unique_ptr<Window> window_;
};

TEST_F(DataFolderWindowTest, APackChosenFromTheRecentListShowsItsTitle) {
  {
    JsonStore store(JsonStore::DefaultStorePath());
    RememberDataFolder(store, fixture_);  // imported earlier
    RememberDataFolder(store, demo_);     // opened last
  }
  JsonStore store(JsonStore::DefaultStorePath());
  std::string exeDir, error;
  const StartFolders nothingElse{"", "", "", "", nullptr};
  window_ = CreateSdlWindow("鉄道運転シミュレータ");
  ASSERT_TRUE(window_);
  ASSERT_TRUE(EnterWindowFolder(nothingElse, store, *window_, exeDir));
  EXPECT_EQ(exeDir, demo_ + "/") << "the folder opened last";

  PosixClock clock;
  std::unique_ptr<SoundDevice> sound = CreateSoundDevice(clock, nullptr);
  FfmpegVideoReader video;
  FfmpegMoviePlayer movie(*sound, clock);
  AppState app{*window_, *sound, video, movie, store, clock, std::mt19937(3), {}, {}};
  app.inputs.exeDir = exeDir;
  TForm5 title(app);
  title.FormCreate();
  title.Imageclick();  // past the opening: the title picture and its button
  Pump(title, 3);
  const Picture demoTitle = Shot("title_folder_button.png");

  // Down twice: past the folder in use to the fixture; Escape first, for a
  // look at the dialog with the choice made, then Enter.
  ClickFolderButton(title, {SDLK_DOWN, SDLK_DOWN, SDLK_ESCAPE});
  const Picture dialog = Shot("data_folder_dialog.png");
  EXPECT_EQ(app.inputs.exeDir, demo_ + "/") << "Escape changes nothing";
  EXPECT_TRUE(testing::Differs(dialog, demoTitle, 250, 150, 400, 300)) << "the dialog showed";

  ClickFolderButton(title, {SDLK_DOWN, SDLK_DOWN, SDLK_RETURN});
  Pump(title, 3);
  const Picture shown = Shot("title_other_folder.png");
  EXPECT_EQ(app.inputs.exeDir, fixture_ + "/");
  EXPECT_EQ(fs::current_path(), fs::path(fixture_));
  EXPECT_EQ(title.phase(), TForm5::kTitlePicture);
  // The fixture's title picture fills the window, but for the button.
  const Picture expected = LoadPicture(fixture_ + "/" + title.titlePicture());
  ASSERT_EQ(shown.width, expected.width);
  ASSERT_EQ(shown.height, expected.height);
  int same = 0, looked = 0;
  for (int y = 50; y < 500; y += 25) {
    for (int x = 10; x < 890; x += 40) {
      ++looked;
      same += (shown.At(x, y) & 0xFFFFFFu) == (expected.At(x, y) & 0xFFFFFFu);
    }
  }
  EXPECT_EQ(same, looked);
  EXPECT_TRUE(testing::Differs(shown, demoTitle, 10, 50, 880, 450));

  // Remembered for the next start, most recent first.
  JsonStore reread(JsonStore::DefaultStorePath());
  EXPECT_EQ(RecentDataFolders(reread), (std::vector<std::string>{fixture_, demo_}));
  window_.reset();
}

// Nothing to open at start: before the title exists, the window shows the
// dialog with why it asks; Escape (or 終了) ends the start.
TEST_F(DataFolderWindowTest, WithNothingToOpenTheDialogSaysWhyAndOffersToQuit) {
  JsonStore store(JsonStore::DefaultStorePath());
  RememberDataFolder(store, home_ + "/gone");
  fs::current_path(home_);
  window_ = CreateSdlWindow("鉄道運転シミュレータ");
  ASSERT_TRUE(window_);
  PushKeysLater({SDLK_ESCAPE}, 1500);
  std::string exeDir;
  EXPECT_FALSE(EnterWindowFolder({"", "", "", home_, nullptr}, store, *window_, exeDir));
  EXPECT_TRUE(exeDir.empty());
  const Picture dialog = Shot("data_folder_at_start.png");
  EXPECT_EQ(dialog.width, 900);
  EXPECT_EQ(dialog.height, 600);
  window_.reset();
}

}  // namespace
}  // namespace varnok
