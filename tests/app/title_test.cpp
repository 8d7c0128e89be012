#include "app/title.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "app/main.h"
#include "app_harness.h"
#include "data/fatal_error.h"

namespace varnok {
namespace {

using testing::AppHarness;

class TitleTest : public ::testing::Test {
 protected:
  AppHarness h;
  TForm5 title{h.app};
  std::vector<std::string> drives;  // route + train of every drive started

  void SetUp() override {
    title.runDrive = [this](TForm1& form) {
      drives.push_back(form.drive().inputs.routeFileName + "|" + form.drive().inputs.trainDir +
                       form.drive().inputs.trainFileName);
      form.FormCloseQuery();
    };
    title.FormCreate();
  }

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
  EXPECT_FALSE(title.Visible("quit"));
  bool music = false;
  for (const SoundEvent& e : h.sound.Events())
    music |= e.op == SoundOp::kPlayFile && e.text.find("47222.wav") != std::string::npos;
  EXPECT_TRUE(music);
  int w = 0, hgt = 0;
  h.window.ClientSize(w, hgt);
  EXPECT_EQ(w, 900);
  EXPECT_EQ(hgt, 600);
}

TEST_F(TitleTest, LinesAreRevealedOnePerTickThenHelpAndBack) {
  ToLineSelection();
  ASSERT_EQ(title.phase(), TForm5::kLineSelection);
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
  EXPECT_TRUE(h.window.Messages().empty());
}

TEST_F(TitleTest, MissingRouteAndTrainAreReportedAndTheTitleStays) {
  ToLineSelection();
  // A right click before any route was chosen, then a pick in the dialog.
  h.window.QueueOpenFile(h.fixture.Dir() + "train_1000.dat");
  title.Menumousedown(1);
  ASSERT_EQ(h.window.Messages().size(), 1u);
  EXPECT_EQ(h.window.Messages()[0], "選択されたシナリオは未実装です");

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
  EXPECT_TRUE(drives.empty());
  EXPECT_EQ(title.phase(), TForm5::kLineSelection);
}

TEST_F(TitleTest, APickedTrainFileServesOneDriveOnly) {
  ToLineSelection();
  title.lineclick(1);
  std::string picked = h.fixture.Dir() + "train_3000_8Cars.dat";
  h.window.QueueOpenFile(picked);
  title.Menumousedown(1);
  title.Trainclick(1);
  ASSERT_EQ(drives.size(), 2u);
  EXPECT_EQ(drives[0], "line_RapidExp1.dat|" + picked);
  EXPECT_EQ(drives[1], "line_RapidExp1.dat|train_1000.dat");
}

TEST_F(TitleTest, HelpWithoutADesktopOpenerNamesThePageToOpen) {
  ToLineSelection();
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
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
    shown.push_back({menu != nullptr, scene.FindPicture("Image1") == nullptr, h.window.Opacity()});
  };
  bool menuWhileDriving = false;
  title.runDrive = [&](TForm1& form) {
    menuWhileDriving = h.window.Menu() == &form.drive().menu;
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
    h.window.onPresent = nullptr;
    form.FormCloseQuery();
  };
  title.Trainclick(1);
  EXPECT_GE(progress, 4) << "every stage of the set-up shows its text";
}

TEST(TitleOpening, AFinishedMovieLeavesTheTitlePictureAndItsPrompt) {
  AppHarness h;
  std::filesystem::create_directories(h.fixture.Dir() + "move");
  std::filesystem::copy_file(h.fixture.Dir() + "movie/fixture.avi",
                             h.fixture.Dir() + "move/opening.avi");
  TForm5 title(h.app);
  title.FormCreate();
  title.Timer1Timer();
  EXPECT_FALSE(title.Visible("cts")) << "the movie plays";
  h.clock.Advance(600);
  title.Timer1Timer();
  EXPECT_EQ(title.phase(), TForm5::kOpening) << "the opening still waits for its click";
  EXPECT_TRUE(title.Visible("cts"));
  title.Present();
  const Scene& scene = h.window.LastScene();
  ASSERT_EQ(scene.sprites.size(), 1u);
  EXPECT_EQ(scene.sprites[0].picture, "Image1");
  EXPECT_LE(scene.sprites[0].x + scene.sprites[0].width, 640);
  EXPECT_LE(scene.sprites[0].y + scene.sprites[0].height, 360);
  ASSERT_EQ(scene.texts.size(), 1u);
  EXPECT_EQ(scene.texts[0].text, "クリックしてください");
  EXPECT_LE(scene.texts[0].x + scene.texts[0].width, 640);
  EXPECT_LE(scene.texts[0].y + scene.texts[0].height, 360);
  title.Imageclick();
  EXPECT_EQ(title.phase(), TForm5::kTitlePicture);
}

TEST_F(TitleTest, QuitAsksFirst) {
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
  try {
    title.FormCreate();
    FAIL() << "expected a fatal error";
  } catch (const FatalError& e) {
    EXPECT_STREQ(e.what(), "実行ファイルが正しい場所に配置されていません");
  }
}

}  // namespace
}  // namespace varnok
