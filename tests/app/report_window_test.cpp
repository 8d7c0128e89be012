// At the end of a drive the report is kept beside the per-user store, and the
// report window shows its chart above the station table in a real window.
#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>

#include "app/main.h"
#include "app/run_report_files.h"
#include "demo_inputs.h"
#include "platform/ffmpeg/ffmpeg_video_reader.h"
#include "platform/headless/headless_services.h"
#include "platform/pictures/picture_loader.h"
#include "platform/sdl/report_window_sdl.h"
#include "platform/sdl/sdl_window.h"

namespace varnok {
namespace {

namespace fs = std::filesystem;

const std::string kDemo = std::string(VARNOK_BINARY_DIR) + "/demo-small/";

TEST(ReportWindow, ShowsTheChartAndTableAfterADrive) {
  ASSERT_TRUE(fs::exists(kDemo + "line_RapidExp2.dat")) << "the demo data set is missing";
  char tmpl[] = "/tmp/varnok-config-XXXXXX";
  const fs::path config = mkdtemp(tmpl);
  const char* oldConfig = std::getenv("XDG_CONFIG_HOME");
  const std::string keptConfig = oldConfig ? oldConfig : "";
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  // The settings name the video folder relative to the data directory.
  const fs::path cwd = fs::current_path();
  fs::current_path(kDemo);
  // The drive runs headless; its report goes to the real window.
  HeadlessServices<FfmpegVideoReader> headless;
  ProgramWide wide;
  TForm1 form(testing::DemoInputs(kDemo, "line_RapidExp2.dat", "train_1000.dat"), wide,
              headless.services);
  form.FormCreate();
  form.SetAutoDrive(true);
  const long double start = headless.clock.NowSeconds();
  RunDrive(form, [&] { return headless.clock.NowSeconds() - start > 60; });
  form.FormCloseQuery();
  FinishRunReport(form.drive());
  fs::current_path(cwd);
  ASSERT_EQ(headless.window.ReportWindowShows(), 1);

  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_TIMER | SDL_INIT_EVENTS), 0) << SDL_GetError();
  std::unique_ptr<Window> window = CreateSdlWindow("鉄道運転シミュレータ");
  ASSERT_NE(window, nullptr);
  window->ShowReportWindow(headless.window.LastReport());
  const std::string shot =
      (fs::temp_directory_path() / ("varnok_report_" + std::to_string(getpid()) + ".png")).string();
  ASSERT_TRUE(window->ReportWindowScreenshot(shot));
  const Picture picture = LoadPicture(shot);
  if (const char* keep = std::getenv("VARNOK_KEEP_SHOT")) SavePng(picture, keep);
  fs::remove(shot);
  window.reset();
  SDL_QuitSubSystem(SDL_INIT_TIMER | SDL_INIT_EVENTS);

  EXPECT_EQ(picture.width, SdlReportWindow::kWidth);
  EXPECT_EQ(picture.height, SdlReportWindow::kHeight);
  // The chart's colours and the table's text, not an empty window.
  std::set<uint32_t> colours(picture.pixels.begin(), picture.pixels.end());
  EXPECT_GT(colours.size(), 50u);
  // The files beside the store.
  const fs::path reports = config / "varnok" / "reports";
  ASSERT_TRUE(fs::exists(reports));
  std::set<std::string> extensions;
  for (const auto& entry : fs::directory_iterator(reports)) {
    extensions.insert(entry.path().extension().string());
  }
  EXPECT_EQ(extensions, (std::set<std::string>{".csv", ".json", ".png", ".svg"}));
  fs::remove_all(config);
  if (oldConfig) {
    setenv("XDG_CONFIG_HOME", keptConfig.c_str(), 1);
  } else {
    unsetenv("XDG_CONFIG_HOME");
  }
}

}  // namespace
}  // namespace varnok
