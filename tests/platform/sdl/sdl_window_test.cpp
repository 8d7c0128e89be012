// The SDL window under SDL's offscreen driver (or the X display of xvfb-run):
// events pushed into SDL's queue stand in for the user.
#include "platform/sdl/sdl_window.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "platform/pictures/picture_loader.h"
#include "platform/sdl/renderer_choice.h"
#include "sdl_events.h"
#include "x11_read_back.h"

namespace varnok {
namespace {

using testing::PushKey;
using testing::PushKeysLater;
using testing::PushMouse;

namespace fs = std::filesystem;

constexpr uint32_t kBlue = 0xFF0000FFu;
// Wide enough for the window's smallest size, which keeps its menus whole.
constexpr int kWidth = 480;
constexpr int kHeight = 120;

class SdlWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_TIMER | SDL_INIT_EVENTS), 0) << SDL_GetError();
    window_ = CreateSdlWindow("鉄道運転シミュレータ");
    ASSERT_NE(window_, nullptr);
    window_->SetClientSize(kWidth, kHeight);
    scene_.background = kBlue;
    shot_ =
        (fs::temp_directory_path() / ("varnok_sdl_" + std::to_string(getpid()) + ".png")).string();
  }
  void TearDown() override {
    window_.reset();
    fs::remove(shot_);
    SDL_QuitSubSystem(SDL_INIT_TIMER | SDL_INIT_EVENTS);
  }

  Picture Shot() {
    window_->Present(scene_);
    EXPECT_TRUE(window_->Screenshot(shot_));
    return LoadPicture(shot_);
  }
  // The window system says the window was uncovered: it may have lost its picture.
  void Uncover() {
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.event = SDL_WINDOWEVENT_EXPOSED;
    event.window.windowID = SDL_GetWindowID(SDL_GetKeyboardFocus());
    SDL_PushEvent(&event);
  }
  void Drain() {
    InputEvent event;
    while (window_->PollEvent(event)) {
    }
  }
  std::vector<InputEvent> Events() {
    std::vector<InputEvent> events;
    InputEvent event;
    while (window_->PollEvent(event)) events.push_back(event);
    return events;
  }

  std::unique_ptr<Window> window_;
  Scene scene_;
  std::string shot_;
};

TEST_F(SdlWindowTest, MenuBarSitsAboveTheClientArea) {
  Picture plain = Shot();
  ASSERT_EQ(plain.width, kWidth);
  ASSERT_EQ(plain.height, kHeight);
  EXPECT_EQ(plain.At(5, 5), kBlue);

  MenuBar menu;
  MenuItem display;
  display.name = "Show1";
  display.caption = "表示(&V)";
  MenuItem item;
  item.name = "D1";
  item.caption = "解説なし(&D)";
  item.checked = true;
  display.items.push_back(item);
  menu.items.push_back(display);
  window_->SetMenu(&menu);

  Picture withMenu = Shot();
  ASSERT_GT(withMenu.height, kHeight);
  const int bar = withMenu.height - kHeight;
  int width = 0;
  int height = 0;
  window_->ClientSize(width, height);
  EXPECT_EQ(width, kWidth);
  EXPECT_EQ(height, kHeight);
  int changed = 0;
  for (int x = 0; x < kWidth; ++x) changed += withMenu.At(x, bar / 2) != kBlue;
  EXPECT_GT(changed, kWidth * 3 / 4);  // the strip is the menu's, not the scene's
  EXPECT_EQ(withMenu.At(5, bar + 2), kBlue);
  EXPECT_EQ(withMenu.At(kWidth - 5, withMenu.height - 2), kBlue);

  // Clicks report client coordinates; clicks on the strip are the menu's.
  Drain();
  PushMouse(SDL_MOUSEBUTTONDOWN, 30, bar + 40);
  PushMouse(SDL_MOUSEBUTTONUP, 30, bar + 40);
  std::vector<InputEvent> events = Events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].type, InputEvent::Type::MouseDown);
  EXPECT_EQ(events[0].x, 30);
  EXPECT_EQ(events[0].y, 40);
  EXPECT_EQ(events[1].type, InputEvent::Type::MouseUp);

  PushMouse(SDL_MOUSEBUTTONDOWN, 150, bar / 2);
  PushMouse(SDL_MOUSEBUTTONUP, 150, bar / 2);
  EXPECT_TRUE(Events().empty());
}

TEST_F(SdlWindowTest, ClickingAMenuItemQueuesItsName) {
  MenuBar menu;
  MenuItem display;
  display.name = "Show1";
  display.caption = "表示(&V)";
  for (const char* name : {"menu_d1", "D1"}) {
    MenuItem item;
    item.name = name;
    item.caption = name;
    display.items.push_back(item);
  }
  menu.items.push_back(display);
  window_->SetMenu(&menu);
  window_->Present(scene_);
  Drain();

  // A press and a release, a frame after each; the events they caused.
  auto click = [&](int x, int y) {
    PushMouse(SDL_MOUSEMOTION, x, y);
    PushMouse(SDL_MOUSEBUTTONDOWN, x, y);
    std::vector<InputEvent> events = Events();
    window_->Present(scene_);
    PushMouse(SDL_MOUSEBUTTONUP, x, y);
    for (const InputEvent& event : Events()) events.push_back(event);
    window_->Present(scene_);
    for (const InputEvent& event : Events()) events.push_back(event);
    return events;
  };
  std::vector<InputEvent> events = click(20, 8);  // the top-level caption
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].type, InputEvent::Type::MenuOpen);
  EXPECT_EQ(events[0].name, "Show1");

  // The menu opens below the strip, one row per item.
  const int bar = 22;
  const int row = 21;
  events = click(30, bar + 8 + row + row / 2);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].type, InputEvent::Type::MenuClick);
  EXPECT_EQ(events[0].name, "D1");
}

TEST_F(SdlWindowTest, KeysAndTypedCharacters) {
  window_->Present(scene_);
  Drain();
  PushKey(SDLK_F3, KMOD_LSHIFT);
  PushKey(SDLK_RETURN);
  PushKey(SDLK_F4, KMOD_NONE, SDL_KEYUP);
  SDL_Event text{};
  text.type = SDL_TEXTINPUT;
  std::strcpy(text.text.text, "8あ");
  SDL_PushEvent(&text);

  const std::vector<InputEvent> events = Events();
  ASSERT_EQ(events.size(), 6u);
  EXPECT_EQ(events[0].type, InputEvent::Type::KeyDown);
  EXPECT_EQ(events[0].key, Key::F3);
  EXPECT_TRUE(events[0].shift);
  EXPECT_FALSE(events[0].ctrl);
  EXPECT_EQ(events[1].key, Key::Enter);
  EXPECT_EQ(events[2].type, InputEvent::Type::Char);
  EXPECT_EQ(events[2].ch, U'\r');
  EXPECT_EQ(events[3].type, InputEvent::Type::KeyUp);
  EXPECT_EQ(events[3].key, Key::F4);
  EXPECT_EQ(events[4].ch, U'8');
  EXPECT_EQ(events[5].ch, U'あ');
  EXPECT_EQ(events[5].text, "あ");
}

// Half the frames of a drive or more show what the frame before showed: such
// a frame is not drawn or handed to the screen again (nothing to hand over:
// no present time). Whatever differs, or a window that may have lost its
// picture, is drawn.
TEST_F(SdlWindowTest, AFrameLikeTheLastIsNotDrawnAgainAndAnyChangeIs) {
  window_->Show(true);
  auto video = std::make_shared<Picture>();
  video->Resize(40, 30, 0xFF00FF00u);
  scene_.video = video;
  scene_.AddPicture("lamp", video);
  scene_.AddSprite(MakeSprite("lamp", 100, 50, 0, 0, 1));
  scene_.texts.push_back(SceneText{.text = "10:00:00", .x = 200, .y = 10});
  auto drawn = [&] {
    Drain();
    window_->Present(scene_);
    return window_->LastPresentTiming().presentMs > 0;
  };
  ASSERT_TRUE(drawn());
  EXPECT_FALSE(drawn()) << "the same frame again";
  const std::vector<std::pair<const char*, std::function<void()>>> changes = {
      {"a new video picture", [&] { scene_.videoVersion++; }},
      {"a turned needle", [&] { scene_.sprites[0].angle = 40; }},
      {"another pattern", [&] { scene_.sprites[0].pattern = 1; }},
      {"a text", [&] { scene_.texts[0].text = "10:00:01"; }},
      {"the background", [&] { scene_.background = 0xFF000000u; }},
      {"uncovered", [&] { Uncover(); }},
      {"zoomed", [&] { window_->SetScale(2); }},
  };
  for (const auto& [change, make] : changes) {
    make();
    EXPECT_TRUE(drawn()) << change;
    EXPECT_FALSE(drawn()) << change << ", then the same frame again";
  }
  // The frame loop's pair: a composed frame goes to the screen with the next
  // ShowComposed, once.
  scene_.videoVersion++;
  window_->Compose(scene_);
  window_->ShowComposed();
  EXPECT_GT(window_->LastPresentTiming().presentMs, 0);
  window_->ShowComposed();
  EXPECT_EQ(window_->LastPresentTiming().presentMs, 0) << "nothing new to show";
  // Zoomed, the frame is composed in its own pixels and scaled whole.
  const Picture shot = Shot();
  ASSERT_EQ(shot.width, 2 * kWidth);
  EXPECT_EQ(shot.At(2 * 20, 2 * 15) | 0xFF000000u, 0xFF00FF00u) << "the video, scaled";
  EXPECT_EQ(shot.At(2 * 300, 2 * 100) | 0xFF000000u, 0xFF000000u) << "the background, scaled";
}

// Pixels of different colour; every one when the sizes differ.
int DifferingPixels(const Picture& a, const Picture& b) {
  if (a.width != b.width || a.height != b.height) return a.width * a.height + 1;
  int differing = 0;
  for (size_t i = 0; i < a.pixels.size(); ++i) {
    differing += (a.pixels[i] | 0xFF000000u) != (b.pixels[i] | 0xFF000000u);
  }
  return differing;
}

// The window on the X server of xvfb-run, where what the display shows can
// be read back.
class SdlWindowOnX11Test : public SdlWindowTest {
 protected:
  void SetUp() override {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    const char* driver = getenv("SDL_VIDEODRIVER");
    driver_ = driver ? driver : "";
    setenv("SDL_VIDEODRIVER", "x11", 1);
    SdlWindowTest::SetUp();
  }
  void TearDown() override {
    if (!driver_) return;
    SdlWindowTest::TearDown();
    setenv("SDL_VIDEODRIVER", driver_->c_str(), 1);
  }
  std::optional<std::string> driver_;
};

// SDL's own renderer keeps the frame it showed: the next one draws only the
// rows that changed, in the window's own pixels or zoomed, under a menu bar,
// and shows what drawing it whole would show.
TEST_F(SdlWindowOnX11Test, AFrameDrawnOverTheLastShowsWhatDrawingItWholeShows) {
  window_->Show(true);
  MenuBar menu;
  MenuItem display;
  display.name = "Show1";
  display.caption = "表示(&V)";
  menu.items.push_back(display);
  window_->SetMenu(&menu);
  auto video = std::make_shared<Picture>();
  video->Resize(kWidth, 60, 0xFF808080u);
  scene_.video = video;
  scene_.AddPicture("lamp", video, 20, 20);
  scene_.AddSprite(MakeSprite("lamp", 100, 80, 0, 0, 1));
  scene_.texts.push_back(SceneText{.text = "10:00:00", .x = 200, .y = 90});
  auto whole = [&] {
    Uncover();
    Drain();
    return Shot();
  };
  for (double scale : {1.0, 1.5}) {
    int partial = 0;
    window_->SetScale(scale);
    // The window manager's answers to the new size come in for a while.
    for (int i = 0; i < 5; ++i) {
      SDL_Delay(20);
      whole();
    }
    const std::vector<std::pair<const char*, std::function<void()>>> changes = {
        {"a new video picture",
         [&] {
           auto next = std::make_shared<Picture>(*scene_.video);
           for (int x = 0; x < kWidth; x += 2) next->At(x, 0) = next->At(x, 59) = 0xFFFFFFFFu;
           scene_.video = next;
           scene_.videoVersion++;
         }},
        {"a lamp moved", [&] { scene_.sprites[0].y += 7; }},
        {"a text", [&] { scene_.texts[0].text += "0"; }},
    };
    for (const auto& [change, make] : changes) {
      make();
      Drain();
      const Picture drawn = Shot();
      partial += !window_->LastPresentTiming().whole;
      // Handed to the display in part: it shows the whole frame all the same.
      const Picture shown = testing::OnScreen();
      EXPECT_EQ(DifferingPixels(shown, drawn), 0) << change << " on the screen at zoom " << scale;
      EXPECT_EQ(DifferingPixels(drawn, whole()), 0) << change << " at zoom " << scale;
    }
    // A stray event from the window system may have a frame drawn whole.
    EXPECT_GT(partial, 0) << "no frame drawn in part at zoom " << scale;
  }
}

// An OpenGL driver costs every run its memory (85 MB on Mesa's software
// rasteriser) and buys nothing: SDL's own renderer composes and scales the cab.
TEST_F(SdlWindowTest, DrawsWithoutLoadingAnOpenGlDriver) {
  window_->Show(true);
  ASSERT_EQ(Shot().width, kWidth);
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    for (const char* gl : {"libGLX", "libEGL", "_dri.so", "libLLVM"}) {
      EXPECT_EQ(line.find(gl), std::string::npos) << line;
    }
  }
}

TEST_F(SdlWindowTest, ModalBoxesAnswerToEnterAndEscape) {
  window_->Present(scene_);
  PushKeysLater({SDLK_RETURN});
  window_->MessageBox("実行ファイルが正しい場所に配置されていません");
  PushKeysLater({SDLK_RETURN});
  EXPECT_TRUE(window_->Confirm("終了しますか？"));
  PushKeysLater({SDLK_ESCAPE});
  EXPECT_FALSE(window_->Confirm("終了しますか？"));
  // The game never sees the keys that answered.
  EXPECT_TRUE(Events().empty());
}

TEST_F(SdlWindowTest, OpenFileDialogWalksFoldersAndReturnsTheFullPath) {
  const fs::path home = fs::temp_directory_path() / ("varnok_dialog_" + std::to_string(getpid()));
  fs::create_directories(home / "Trains");
  std::ofstream(home / "Trains" / "train_x.DAT") << "x";
  std::ofstream(home / "Trains" / "notes.txt") << "x";
  const fs::path previous = fs::current_path();
  fs::current_path(home);

  // Listing at home: "..", "[Trains]". Down twice selects Trains, Enter
  // opens it; there: "..", "train_x.DAT" (notes.txt does not match).
  PushKeysLater({SDLK_DOWN, SDLK_DOWN, SDLK_RETURN, SDLK_DOWN, SDLK_DOWN, SDLK_RETURN});
  const std::optional<std::string> picked = window_->OpenFileDialog(
      "この路線を任意の列車で運転することができます", "列車データファイル (*.dat)", "*.dat");
  PushKeysLater({SDLK_ESCAPE});
  const std::optional<std::string> cancelled =
      window_->OpenFileDialog("t", "列車データファイル (*.dat)", "*.dat");

  fs::current_path(previous);
  fs::remove_all(home);
  ASSERT_TRUE(picked.has_value());
  EXPECT_EQ(fs::path(*picked), fs::weakly_canonical(home) / "Trains" / "train_x.DAT");
  EXPECT_FALSE(cancelled.has_value());
}

// Keys walk the folders used before, then the chooser's listing: Enter goes
// into a plain folder and opens a marked one; a folder without a data set is
// refused and the dialog stays until Escape.
TEST_F(SdlWindowTest, DataFolderDialogOpensOnlyFoldersHoldingData) {
  const fs::path root = fs::weakly_canonical(fs::temp_directory_path()) /
                        ("varnok_folders_" + std::to_string(getpid()));
  fs::create_directories(root / "packs" / "first");
  fs::create_directories(root / "packs" / "plain" / "second");
  std::ofstream(root / "packs" / "first" / "tessaron.dat") << "x";
  std::ofstream(root / "packs" / "plain" / "second" / "tessaron.dat") << "x";
  DataFolderRequest request;
  request.recent = {{(root / "gone").string(), "gone", false},
                    {(root / "packs" / "first").string(), "快速線", true}};
  request.current = (root / "packs" / "first").string();
  request.browseFrom = (root / "packs").string();
  request.holdsData = [](const std::string& folder) {
    return fs::exists(fs::path(folder) / "tessaron.dat");
  };
  window_->SetClientSize(900, 600);
  window_->Present(scene_);

  // Down: the first folder used before (the gone one is passed over), "..",
  // [first], [plain]; Enter goes into plain: "..", [second]; Enter opens it.
  PushKeysLater(
      {SDLK_DOWN, SDLK_DOWN, SDLK_DOWN, SDLK_DOWN, SDLK_RETURN, SDLK_DOWN, SDLK_DOWN, SDLK_RETURN});
  EXPECT_EQ(window_->DataFolderDialog(request), (root / "packs" / "plain" / "second").string());
  // The first folder used before.
  PushKeysLater({SDLK_DOWN, SDLK_RETURN});
  EXPECT_EQ(window_->DataFolderDialog(request), (root / "packs" / "first").string());
  // Enter with nothing chosen: the folder shown, which holds none.
  PushKeysLater({SDLK_RETURN});
  PushKeysLater({SDLK_ESCAPE}, 900);
  EXPECT_EQ(window_->DataFolderDialog(request), std::nullopt);
  EXPECT_TRUE(window_->Screenshot(shot_));
  const fs::path keep = fs::path(VARNOK_BINARY_DIR) / "screenshots" / "data_folder_refused.png";
  fs::create_directories(keep.parent_path());
  fs::copy_file(shot_, keep, fs::copy_options::overwrite_existing);
  fs::remove_all(root);
  EXPECT_TRUE(Events().empty()) << "the keys were the dialog's";
}

// Mesa's software rasteriser behind SDL's OpenGL renderer costs twice the
// processor time of SDL's own software renderer for the same frames.
TEST(RendererChoice, KnowsTheSoftwareRasterisersByName) {
  for (auto [name, software] : {std::pair{"llvmpipe (LLVM 15.0.6, 256 bits)", true},
                                {"softpipe", true},
                                {"Software Rasterizer (swrast)", true},
                                {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
                                {"", false}}) {
    EXPECT_EQ(IsSoftwareRasteriser(name), software) << name;
  }
}

}  // namespace
}  // namespace varnok
