/*
 * Exercises the title form TForm5 against the AppHarness fakes, which stand in for the window,
 * sound, clock, store and the fixture data folder. Timer1Timer ticks and click handlers move the
 * form through its phases: the opening, then the title picture, then the line selection with its
 * staged reveal. Each test asserts on phase(), Visible(), and what the fake window and sound
 * recorded: messages, dialogs, presented scenes and opacity. The runDrive hook is replaced, so
 * choosing a train records the drive and closes it at once instead of running a drive loop.
 */
#include "app/title.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "app/data_folder.h"
#include "app/main.h"
#include "app_harness.h"
#include "data/fatal_error.h"
#include "persistence/data_folders.h"
#include "platform/pictures/picture_loader.h"

namespace varnok {
namespace {

using testing::AppHarness;

class TitleTest : public ::testing::Test {
 protected:
  AppHarness h;
  // Declared after h on purpose: members initialise in declaration order and the form is built
  // from h.app, so swapping the two would hand it an unconstructed harness.
  TForm5 title{h.app};
  std::vector<std::string> drives;  // route + train of every drive started

  // The hook must be in place before FormCreate so that every drive the form starts is recorded
  // and closed with FormCloseQuery rather than run.
  void SetUp() override {
    title.runDrive = [this](TForm1& form) {
      // In the expected strings a built-in train shows only its file name, while a train picked in
      // the open-file dialog shows the full path, so trainDir plus trainFileName is what tells
      // them apart.
      drives.push_back(form.drive().inputs.routeFileName + "|" + form.drive().inputs.trainDir +
                       form.drive().inputs.trainFileName);
      form.FormCloseQuery();
    };
    title.FormCreate();
  }

  // Each call stands in for one tick of the form's timer; phases and reveals advance only through
  // these calls.
  void Ticks(int n) {
    for (int i = 0; i < n; ++i) title.Timer1Timer();
  }
  void ToLineSelection() {
    Ticks(1);           // no opening movie: straight to the title picture
    title.Imageclick(); // then the line selection
  }
};

TEST_F(TitleTest, WithoutOpeningMovieTheFirstTickPlaysTitleMusicAndShowsTheTitle) {
  EXPECT_EQ(title.phase(), TForm5::kOpening);
  Ticks(1);
  EXPECT_EQ(title.phase(), TForm5::kTitlePicture);
  EXPECT_TRUE(title.Visible("cts"));
  // 終了 is there from the first title picture on, and the window has the
  // desktop's frame with its close button.
  EXPECT_TRUE(title.Visible("quit"));
  EXPECT_FALSE(h.window.Borderless());
  bool music = false;
  // The title music counts as played only if a kPlayFile event names 47222.wav.
  for (const SoundEvent& e : h.sound.Events())
    music |= e.op == SoundOp::kPlayFile && e.text.find("47222.wav") != std::string::npos;
  EXPECT_TRUE(music);
  int w = 0, hgt = 0;
  h.window.ClientSize(w, hgt);
  // The title sets a 900 by 600 client area; the later folder-button test checks its bounds
  // against the same size.
  EXPECT_EQ(w, 900);
  EXPECT_EQ(hgt, 600);
}

TEST_F(TitleTest, LinesAreRevealedOnePerTickThenHelpAndBack) {
  ToLineSelection();
  ASSERT_EQ(title.phase(), TForm5::kLineSelection);
  // An item is visible once revealCount exceeds its threshold. For example, line1 appears at count
  // 3, line5 at 7, HELP at 9 and back at 10, and count 8 reveals nothing new.
  const struct {
    const char* name;
    int threshold;
  } items[] = {{"line1", 2}, {"line2", 3}, {"line3", 4}, {"Line4", 5},
               {"line5", 6}, {"HELP", 8},  {"back", 9}};
  for (int count = 1; count <= 12; ++count) {
    Ticks(1);
    ASSERT_EQ(title.revealCount(), count);
    for (const auto& item : items)
      EXPECT_EQ(title.Visible(item.name), count > item.threshold) << item.name << " at " << count;
    EXPECT_FALSE(title.Visible("quit"));
  }
  // After twelve ticks the reveal is complete and the form has stopped its timer.
  EXPECT_FALSE(title.timerRunning());
}

TEST_F(TitleTest, BackAndReturnShowsEverythingAtTheFirstTick) {
  ToLineSelection();
  Ticks(12);
  title.backclick();
  EXPECT_EQ(title.phase(), TForm5::kTitlePicture);
  EXPECT_FALSE(title.Visible("line1"));
  EXPECT_TRUE(title.Visible("quit"));
  title.Imageclick();
  // Coming back from the title picture skips the staged reveal: a single tick shows every item at
  // once.
  Ticks(1);
  for (const char* name : {"line1", "line2", "line3", "Line4", "line5", "HELP", "back"})
    EXPECT_TRUE(title.Visible(name)) << name;
}

TEST_F(TitleTest, RoutePicturesChooseRouteAndBuiltInTrain) {
  ToLineSelection();
  const struct {
    int line, train;
    const char* expected;
  } cases[] = {{1, 1, "line_RapidExp1.dat|train_1000.dat"},
               {2, 2, "line_RapidExp3.dat|train_3000.dat"},
               {3, 1, "line_RapidExp2.dat|train_1000.dat"},
               {4, 2, "line_Local1.dat|train_3000_6Cars.dat"},
               {5, 1, "line_Local2.dat|train_1000_8Cars.dat"}};
  for (const auto& c : cases) {
    title.lineclick(c.line);
    EXPECT_TRUE(title.Visible("train1"));
    title.Trainclick(c.train);
    ASSERT_FALSE(drives.empty());
    EXPECT_EQ(drives.back(), c.expected);
  }
  // A successful pick raises no message box.
  EXPECT_TRUE(h.window.Messages().empty());
}

TEST_F(TitleTest, MissingRouteAndTrainAreReportedAndTheTitleStays) {
  ToLineSelection();
  // A right click before any route was chosen, then a pick in the dialog.
  h.window.QueueOpenFile(h.fixture.Dir() + "train_1000.dat");
  title.Menumousedown(1);
  ASSERT_EQ(h.window.Messages().size(), 1u);
  EXPECT_EQ(h.window.Messages()[0], "選択されたシナリオは未実装です");

  // With the route's file gone, the message names the missing file.
  h.fixture.Remove("line_Local1.dat");
  title.lineclick(4);
  title.Trainclick(1);
  EXPECT_EQ(h.window.Messages().back(), "選択されたシナリオline_Local1.datは未実装です");

  title.lineclick(1);
  h.fixture.Remove("train_3000.dat");
  ::testing::internal::CaptureStderr();
  title.Trainclick(2);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(h.window.Messages().back(), "選択された列車train_3000.datは未実装です");
  EXPECT_NE(err.find(h.fixture.Dir() + "train_3000.dat"), std::string::npos)
      << "the terminal is told where the file was looked for: " << err;
  // None of the three failures starts a drive, and the form stays on the line selection.
  EXPECT_TRUE(drives.empty());
  EXPECT_EQ(title.phase(), TForm5::kLineSelection);
}

TEST_F(TitleTest, APickedTrainFileServesOneDriveOnly) {
  ToLineSelection();
  title.lineclick(1);
  std::string picked = h.fixture.Dir() + "train_3000_8Cars.dat";
  h.window.QueueOpenFile(picked);
  // Right-clicking with a queued file starts a drive at once with the picked path. The following
  // Trainclick goes back to the built-in train, so a pick lasts for one drive only.
  title.Menumousedown(1);
  title.Trainclick(1);
  ASSERT_EQ(drives.size(), 2u);
  EXPECT_EQ(drives[0], "line_RapidExp1.dat|" + picked);
  EXPECT_EQ(drives[1], "line_RapidExp1.dat|train_1000.dat");
}

TEST_F(TitleTest, HelpWithoutADesktopOpenerNamesThePageToOpen) {
  ToLineSelection();
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  // PATH is pointed at the fixture folder so no desktop opener can be found. It is restored before
  // any assertion, so a failing ASSERT cannot return early and leave PATH changed.
  setenv("PATH", h.fixture.Dir().c_str(), 1);  // no xdg-open there
  title.helpclick();
  setenv("PATH", path.c_str(), 1);
  ASSERT_EQ(h.window.Messages().size(), 1u);
  EXPECT_NE(h.window.Messages()[0].find("xdg-open"), std::string::npos);
  EXPECT_NE(h.window.Messages()[0].find(h.fixture.Dir() + "readme.html"), std::string::npos)
      << h.window.Messages()[0];
}

// The drive's menu bar belongs to the drive: never over the title picture
// while the set-up reports its progress, and gone before the title comes
// back; the faded window shows again only once it holds the title.
TEST_F(TitleTest, TheDrivesMenuAndCabNeverShowInTheTitleWindow) {
  ToLineSelection();
  title.lineclick(1);
  struct Shown {
    bool menu;
    bool cab;
    int opacity;
  };
  std::vector<Shown> shown;
  h.window.onPresent = [&](const Scene& scene, const MenuBar* menu) {
    // The cab flag is set when the scene lacks the title picture Image1, which marks a frame that
    // is not the title.
    shown.push_back({menu != nullptr, scene.FindPicture("Image1") == nullptr, h.window.Opacity()});
  };
  bool menuWhileDriving = false;
  title.runDrive = [&](TForm1& form) {
    menuWhileDriving = h.window.Menu() == &form.drive().menu;
    // Frames drawn during the drive and its close are dropped, so shown[0] is the first frame
    // presented after the drive returns.
    h.window.SetOpacity(0);  // where the closing fade leaves it
    form.FormCloseQuery();
    shown.clear();
  };
  title.Trainclick(1);
  EXPECT_TRUE(menuWhileDriving);
  ASSERT_FALSE(shown.empty());
  EXPECT_FALSE(shown[0].menu);
  EXPECT_FALSE(shown[0].cab) << "the first frame after the drive is the title";
  EXPECT_EQ(shown[0].opacity, 0) << "drawn while the window is still faded out";
  // The title restores full opacity only after it has drawn that first frame while still faded.
  EXPECT_EQ(h.window.Opacity(), 255);
}

TEST(TitleSetUp, ProgressNeverShowsTheDrivesMenu) {
  AppHarness h;
  TForm5 title(h.app);
  title.FormCreate();
  title.Timer1Timer();
  title.Imageclick();
  title.lineclick(1);
  int progress = 0;
  h.window.onPresent = [&](const Scene&, const MenuBar* menu) {
    ++progress;
    EXPECT_EQ(menu, nullptr);
  };
  title.runDrive = [&](TForm1& form) {
    // Presents are counted only during set-up; unhooking before the drive keeps the drive's own
    // frames out of the count.
    h.window.onPresent = nullptr;
    form.FormCloseQuery();
  };
  title.Trainclick(1);
  EXPECT_GE(progress, 4) << "every stage of the set-up shows its text";
}

TEST(TitleOpening, AFinishedMovieLeavesTheTitlePictureAndItsPrompt) {
  AppHarness h;
  std::filesystem::create_directories(h.fixture.Dir() + "move");
  // Placing the fixture movie at move/opening.avi makes the form play an opening instead of going
  // straight to the title picture.
  std::filesystem::copy_file(h.fixture.Dir() + "movie/fixture.avi",
                             h.fixture.Dir() + "move/opening.avi");
  TForm5 title(h.app);
  title.FormCreate();
  title.Timer1Timer();
  EXPECT_FALSE(title.Visible("cts")) << "the movie plays";
  h.clock.Advance(600);
  // Advancing the fake clock lets the movie run out; the form still waits in kOpening for a click.
  title.Timer1Timer();
  EXPECT_EQ(title.phase(), TForm5::kOpening) << "the opening still waits for its click";
  EXPECT_TRUE(title.Visible("cts"));
  title.Present();
  const Scene& scene = h.window.LastScene();
  ASSERT_EQ(scene.sprites.size(), 1u);
  EXPECT_EQ(scene.sprites[0].picture, "Image1");
  // The remaining picture and its prompt both have to fit within 640 by 360.
  EXPECT_LE(scene.sprites[0].x + scene.sprites[0].width, 640);
  EXPECT_LE(scene.sprites[0].y + scene.sprites[0].height, 360);
  ASSERT_EQ(scene.texts.size(), 1u);
  EXPECT_EQ(scene.texts[0].text, "クリックしてください");
  EXPECT_LE(scene.texts[0].x + scene.texts[0].width, 640);
  EXPECT_LE(scene.texts[0].y + scene.texts[0].height, 360);
  title.Imageclick();
  EXPECT_EQ(title.phase(), TForm5::kTitlePicture);
}

struct Rect {
  int x, y, width, height;
  // The ranges are half-open, so rectangles that only touch do not overlap. For example,
  // {0,0,10,10} and {10,0,5,5} fail at 10 < 10.
  bool Overlaps(const Rect& o) const {
    return x < o.x + o.width && o.x < x + width && y < o.y + o.height && o.y < y + height;
  }
};

// Where the data-folder button shows; nullopt while it is hidden.
std::optional<Rect> FolderButton(const Scene& scene) {
  for (const SceneText& t : scene.texts)
    if (t.text == "データフォルダ…") return Rect{t.x, t.y, t.width, t.height};
  return std::nullopt;
}

// Over the title picture and the line selection the button sits inside the
// window and covers none of the pack's pictures or the other buttons.
TEST_F(TitleTest, TheDataFolderButtonCoversNothingOfThePack) {
  title.Present();
  EXPECT_FALSE(FolderButton(h.window.LastScene())) << "not over the opening";
  Ticks(1);
  title.Present();
  ASSERT_TRUE(FolderButton(h.window.LastScene())) << "over the title picture";
  title.Imageclick();
  Ticks(12);
  title.lineclick(5);  // the cursor and both train pictures too
  title.Present();
  const Scene& scene = h.window.LastScene();
  const std::optional<Rect> button = FolderButton(scene);
  ASSERT_TRUE(button) << "over the line selection";
  EXPECT_GE(button->x, 0);
  EXPECT_GE(button->y, 0);
  EXPECT_LE(button->x + button->width, 900);
  EXPECT_LE(button->y + button->height, 600);
  int others = 0;
  for (const Sprite& s : scene.sprites) {
    if (s.picture == "Image1") continue;
    // A sprite width or height of zero means the picture's own size, so the overlap test falls
    // back to the picture's dimensions.
    const Picture& p = *scene.FindPicture(s.picture)->picture;
    EXPECT_FALSE(
        button->Overlaps({s.x, s.y, s.width ? s.width : p.width, s.height ? s.height : p.height}))
        << s.picture;
    ++others;
  }
  for (const SceneText& t : scene.texts) {
    if (t.text == "データフォルダ…") continue;
    EXPECT_FALSE(button->Overlaps({t.x, t.y, t.width, t.height})) << t.text;
    ++others;
  }
  // Ten is the number of things that must be shown, so a missing sprite or text fails here instead
  // of passing silently.
  EXPECT_EQ(others, 10) << "five lines, two trains, the cursor, help and back";
}

// A copy of the fixture whose title pictures are all the line selection's,
// so that a title shown from it can be told apart.
class OtherDataFolder {
 public:
  OtherDataFolder() {
    namespace fs = std::filesystem;
    char tmpl[] = "/tmp/varnok-other-XXXXXX";
    // mkdtemp replaces the Xs in the buffer in place and returns it; dir_ copies the name before
    // the buffer goes out of scope.
    dir_ = mkdtemp(tmpl);
    fs::copy(testing::FixtureDir(), dir_, fs::copy_options::recursive);
    const fs::path title = fs::path(dir_) / "image" / "title";
    // Overwriting every title picture with title2.jpg means any title shown from this copy matches
    // title2.jpg exactly.
    for (const char* name : {"title01.jpg", "title02.jpg", "title03.jpg", "title04.jpg"}) {
      fs::copy_file(title / "title2.jpg", title / name, fs::copy_options::overwrite_existing);
    }
  }
  // The destructor removes the whole copied tree.
  ~OtherDataFolder() { std::filesystem::remove_all(dir_); }
  const std::string& Dir() const { return dir_; }

 private:
  std::string dir_;
};

bool SamePicture(const Picture& a, const Picture& b) {
  // Pictures are equal only if their sizes and every pixel match.
  return a.width == b.width && a.height == b.height && a.pixels == b.pixels;
}

void ClickAt(TForm5& title, const Rect& r) {
  InputEvent click;
  click.type = InputEvent::Type::MouseDown;
  click.button = MouseButton::Left;
  // The click lands at the rectangle's centre, using integer division: {100,50,40,20} gives
  // (120,60).
  click.x = r.x + r.width / 2;
  click.y = r.y + r.height / 2;
  title.HandleEvent(click);
}

TEST_F(TitleTest, AFolderChosenInTheDialogRestartsTheTitleFromIt) {
  namespace fs = std::filesystem;
  const std::string first = FolderOf(h.app.inputs.exeDir);
  OtherDataFolder other;
  OtherDataFolder broken;  // its settings file, but none of its title pictures
  fs::remove_all(broken.Dir() + "/image");
  RememberDataFolder(h.store, other.Dir());
  // The folder remembered last comes first in the recent list, so first is recent[0] and other is
  // recent[1].
  RememberDataFolder(h.store, first);
  ToLineSelection();
  title.lineclick(1);
  title.Present();
  const Rect button = *FolderButton(h.window.LastScene());

  // A folder without a data set is refused in the dialog; one whose title
  // cannot be shown is reported. Either way nothing changes.
  h.window.QueueDataFolder(fs::path(other.Dir()).parent_path().string());
  h.window.QueueDataFolder(broken.Dir());
  // Both queued answers are consumed within one dialog: the parent folder is refused there, and
  // the broken folder is reported after the dialog closes.
  ClickAt(title, button);
  ASSERT_EQ(h.window.DataFolderDialogs().size(), 1u);
  const DataFolderRequest& asked = h.window.DataFolderDialogs()[0];
  EXPECT_EQ(asked.current, first);
  // The dialog starts browsing from the parent of the current folder.
  EXPECT_EQ(asked.browseFrom, fs::path(first).parent_path().string());
  ASSERT_EQ(asked.recent.size(), 2u);
  EXPECT_EQ(asked.recent[1].folder, other.Dir());
  // The fixture's lines have no [LineName]: the folder's own name.
  EXPECT_EQ(asked.recent[1].label, fs::path(other.Dir()).filename().string());
  EXPECT_TRUE(asked.recent[1].present);
  ASSERT_EQ(h.window.Messages().size(), 2u);
  EXPECT_EQ(h.window.Messages()[0].find(kNotADataFolder), 0u);
  EXPECT_NE(h.window.Messages()[1].find("title"), std::string::npos) << h.window.Messages()[1];
  EXPECT_EQ(title.phase(), TForm5::kLineSelection);
  EXPECT_EQ(h.app.inputs.exeDir, first + "/");
  EXPECT_EQ(fs::current_path(), fs::path(first));
  EXPECT_EQ(h.app.inputs.routeFileName, "line_RapidExp1.dat");

  // A good folder moves exeDir and the working directory to it, clears the chosen route and puts
  // the folder at the front of the recent list.
  h.window.QueueDataFolder(other.Dir());
  ClickAt(title, button);
  EXPECT_EQ(title.phase(), TForm5::kTitlePicture) << "the title picture, not the opening";
  EXPECT_EQ(h.app.inputs.exeDir, other.Dir() + "/");
  EXPECT_EQ(fs::current_path(), fs::path(other.Dir()));
  EXPECT_EQ(h.app.inputs.routeFileName, "") << "the line is chosen again";
  EXPECT_EQ(RecentDataFolders(h.store).front(), other.Dir());
  for (const char* name : {"cts", "quit", "folder"}) EXPECT_TRUE(title.Visible(name)) << name;
  for (const char* name : {"line1", "train1", "cursor", "HELP", "back"})
    EXPECT_FALSE(title.Visible(name)) << name;
  const ScenePicture* shown = h.window.LastScene().FindPicture("Image1");
  ASSERT_NE(shown, nullptr);
  EXPECT_TRUE(SamePicture(*shown->picture, LoadPicture(other.Dir() + "/image/title/title2.jpg")));

  // On from there as from any title: the lines revealed, a drive started.
  title.Imageclick();
  Ticks(12);
  EXPECT_TRUE(title.Visible("line1"));
  title.lineclick(2);
  title.Trainclick(2);
  ASSERT_FALSE(drives.empty());
  EXPECT_EQ(drives.back(), "line_RapidExp3.dat|train_3000.dat");
}

// The window lists every folder it drives from; a headless run leaves the
// store alone.
TEST_F(TitleTest, OnlyTheWindowRemembersTheFolderOfADrive) {
  ToLineSelection();
  title.lineclick(1);
  title.Trainclick(1);
  // By default the form does not record drive folders; only with remembersDriveFolders set does a
  // drive's folder go into the store.
  EXPECT_TRUE(RecentDataFolders(h.store).empty());
  title.remembersDriveFolders = true;
  title.Trainclick(1);
  EXPECT_EQ(RecentDataFolders(h.store), std::vector<std::string>{FolderOf(h.app.inputs.exeDir)});
}

TEST_F(TitleTest, QuitAsksFirst) {
  // Only the first confirmation is answered no. With nothing queued, the second confirmation lets
  // the quit through.
  h.window.QueueConfirm(false);
  title.quitClick();
  EXPECT_FALSE(title.Quit());
  title.quitClick();
  EXPECT_TRUE(title.Quit());
  EXPECT_EQ(h.window.Messages().back(), "終了しますか？");
}

TEST(TitleStart, WithoutSettingsFileTheProgramRefusesToStart) {
  AppHarness h;
  h.fixture.Remove("tessaron.dat");
  TForm5 title(h.app);
  // Without tessaron.dat, FormCreate must throw FatalError; reaching FAIL means it returned
  // normally.
  try {
    title.FormCreate();
    FAIL() << "expected a fatal error";
  } catch (const FatalError& e) {
    EXPECT_STREQ(e.what(), "実行ファイルが正しい場所に配置されていません");
  }
}

}  // namespace
}  // namespace varnok
