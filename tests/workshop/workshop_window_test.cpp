// The workshop's real window under X: a station placed by keys lands on the
// frame the keys moved to and is saved into the route file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "demo_copy.h"
#include "sdl_events.h"
#include "synthetic_drive.h"
#include "workshop_window.h"

namespace varnok::workshop {
namespace {

using varnok::test::TempDir;
using varnok::testing::PushKey;

void Frames(WorkshopWindow& w, int n) {
  for (int i = 0; i < n; ++i) w.Frame();
}

// Screenshots for the README, when asked for.
void Keep(WorkshopWindow& w, const TempDir& dir, const std::string& name) {
  const std::string path = dir / name;
  ASSERT_TRUE(w.Screenshot(path));
  EXPECT_GT(std::filesystem::file_size(path), 1000u);
  if (const char* keep = std::getenv("VARNOK_SCREENSHOT_DIR")) {
    std::filesystem::copy_file(path, std::string(keep) + "/" + name,
                               std::filesystem::copy_options::overwrite_existing);
  }
}

TEST(WorkshopWindowTest, PlacesAStationByKeysAndSaves) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  TempDir dir;
  varnok::testing::CopyDemo(dir);
  WorkshopWindow w(WindowOptions{dir.Dir(), "line_Local1.dat", "", ""});
  ASSERT_NE(w.Current(), nullptr) << w.Status();
  for (int i = 0; i < 500 && !w.IndexReady(); ++i) w.Frame();
  ASSERT_TRUE(w.IndexReady());
  const size_t stations = w.Current()->doc.tables.stations.size();
  const int start = w.CurrentFrame();

  // A second and three frames on, then a station there.
  PushKey(SDLK_PAGEDOWN);
  for (int i = 0; i < 3; ++i) PushKey(SDLK_RIGHT);
  PushKey(SDLK_LEFT);
  Frames(w, 3);
  const int frame = start + 30 + 2;
  EXPECT_EQ(w.CurrentFrame(), frame);
  PushKey(SDLK_s);
  Frames(w, 3);
  ASSERT_EQ(w.Current()->doc.tables.stations.size(), stations + 1);
  Keep(w, dir, "workshop-place.png");

  PushKey(SDLK_s, KMOD_LCTRL);
  Frames(w, 3);
  EXPECT_NE(w.Status().find("保存しました"), std::string::npos) << w.Status();
  EXPECT_TRUE(std::filesystem::exists(dir / "line_Local1.dat.bak"));
  const Session saved = OpenRoute(dir.Dir(), "line_Local1.dat");
  const auto& rows = saved.doc.tables.stations;
  ASSERT_EQ(rows.size(), stations + 1);
  EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [&](const StationData& s) {
    return s.Start == frame && s.Name == "駅" + std::to_string(stations + 1);
  }));
}

// A new line on a video with its track: calibrated in the window, a station
// at each stand placed by keys, saved and driven from the station at the
// current frame (the drive program here only notes how it was started).
TEST(WorkshopWindowTest, NewLineCalibratedSavedAndDriven) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  TempDir dir;
  varnok::testing::CopyDemo(dir);
  TempDir media;
  varnok::testing::SyntheticDrive drive;
  varnok::testing::WriteTestVideo(media / "kohan.avi", drive.Frames());
  varnok::testing::WriteText(media / "kohan.gpx", drive.Gpx());
  varnok::testing::WriteText(media / "drive.sh", "#!/bin/sh\necho \"$@\" > " + (media / "args") + "\n");
  std::filesystem::permissions(media / "drive.sh", std::filesystem::perms::owner_all);
  setenv("VARNOK_PROGRAM", (media / "drive.sh").c_str(), 1);

  WorkshopWindow w(WindowOptions{dir.Dir(), "", media / "kohan.avi", "line_Kohan.dat"});
  ASSERT_NE(w.Current(), nullptr) << w.Status();
  for (int i = 0; i < 500 && !w.IndexReady(); ++i) w.Frame();
  w.CalibrateFromTrack(media / "kohan.gpx", 300, "09:00:20");
  EXPECT_GT(w.Current()->doc.tables.speedUnits.size(), 5u) << w.Status();
  EXPECT_GT(w.Current()->doc.tables.slopes.size(), 2u);
  for (int frame : {0, 3400, drive.Frames() - 60}) {
    w.Seek(frame);
    PushKey(SDLK_s);
    Frames(w, 2);
  }
  w.Seek(1500);
  PushKey(SDLK_g);
  w.ShowTab(1);
  Frames(w, 3);
  Keep(w, dir, "workshop-calibrate.png");
  EXPECT_EQ(w.Current()->doc.tables.stations.size(), 3u);

  w.Seek(3600);
  PushKey(SDLK_F5);
  Frames(w, 3);
  EXPECT_NE(w.Status().find("駅 1 から"), std::string::npos) << w.Status();
  ASSERT_TRUE(std::filesystem::exists(dir / "line_Kohan.dat"));
  std::string args;
  for (int i = 0; i < 200 && args.empty(); ++i) {
    SDL_Delay(10);
    std::ifstream in(media / "args");
    std::getline(in, args);
  }
  EXPECT_EQ(args, "--data " + dir.Dir() + " --route line_Kohan.dat --train train_1000.dat --start-station 1");
  unsetenv("VARNOK_PROGRAM");
}

}  // namespace
}  // namespace varnok::workshop
