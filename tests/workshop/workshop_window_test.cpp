// The workshop's real window under X: a station placed by keys lands on the
// frame the keys moved to and is saved into the route file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "demo_copy.h"
#include "sdl_events.h"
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

}  // namespace
}  // namespace varnok::workshop
