// A drive in the real window, then its report: the menu item shows it in a
// window of its own, and the end of the drive keeps it beside the per-user
// store and shows it again with where it went.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>

#include "app/run_report_files.h"
#include "platform/pictures/picture_loader.h"
#include "platform/sdl/report_window_sdl.h"
#include "window_drive.h"

namespace varnok {
namespace {

namespace fs = std::filesystem;

class ReportWindowTest : public testing::WindowDriveTest {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/varnok-config-XXXXXX";
    config_ = mkdtemp(tmpl);
    if (const char* old = std::getenv("XDG_CONFIG_HOME")) oldConfig_ = old;
    setenv("XDG_CONFIG_HOME", config_.c_str(), 1);
    WindowDriveTest::SetUp();
  }
  void TearDown() override {
    WindowDriveTest::TearDown();
    fs::remove_all(config_);
    if (oldConfig_) {
      setenv("XDG_CONFIG_HOME", oldConfig_->c_str(), 1);
    } else {
      unsetenv("XDG_CONFIG_HOME");
    }
  }

  // The report window as it stands: its size, and the chart's colours and the
  // table's text rather than an empty window.
  void ExpectReportShot(const std::string& name) {
    const std::string path = testing::ShotPath(name);
    ASSERT_TRUE(window_->ReportWindowScreenshot(path)) << "no report window";
    const Picture shot = LoadPicture(path);
    EXPECT_EQ(shot.width, SdlReportWindow::kWidth);
    EXPECT_EQ(shot.height, SdlReportWindow::kHeight);
    const std::set<uint32_t> colours(shot.pixels.begin(), shot.pixels.end());
    EXPECT_GT(colours.size(), 50u) << name;
  }

  fs::path config_;
  std::optional<std::string> oldConfig_;
};

TEST_F(ReportWindowTest, ShowsTheChartAndTableDuringAndAfterADrive) {
  Drive& d = form_->drive();
  form_->SetAutoDrive(true);
  // The train leaves after ten seconds; a few more take it on its way.
  Run(16);
  ASSERT_GT(d.motion.odometerCm, 100) << "the train did not start";

  ASSERT_TRUE(form_->ClickMenu("Report1"));
  ExpectReportShot("report_menu.png");
  // Shown during the drive, the report is not saved.
  const fs::path reports = config_ / "varnok" / "reports";
  EXPECT_FALSE(fs::exists(reports));

  // Earlier drives' reports, and a file of the user's: the store keeps two
  // reports, so the oldest two go and the user's file stays.
  fs::create_directories(reports);
  for (const char* old : {"20200101-000000-Local1-1000", "20200102-000000-Local1-1000",
                          "20200103-000000-Local1-1000"}) {
    for (const char* extension : {".json", ".csv", ".png", ".svg"}) {
      std::ofstream(reports / (std::string(old) + extension)) << "{}";
    }
  }
  std::ofstream(reports / "notes.json") << "mine";
  store_.WriteInteger(kProgramKey, "ReportsKept", 2);
  form_->FormCloseQuery();
  FinishRunReport(d);
  form_.reset();
  ExpectReportShot("report_end.png");
  std::set<std::string> stems;
  std::set<std::string> newExtensions;
  for (const auto& entry : fs::directory_iterator(reports)) {
    stems.insert(entry.path().stem().string());
    if (entry.path().stem().string().compare(0, 4, "2020") != 0 && entry.path().stem() != "notes") {
      newExtensions.insert(entry.path().extension().string());
    }
  }
  EXPECT_EQ(newExtensions, (std::set<std::string>{".csv", ".json", ".png", ".svg"}));
  EXPECT_EQ(stems.size(), 3u);  // this drive's, the newest old one and the user's
  EXPECT_TRUE(stems.contains("20200103-000000-Local1-1000"));
  EXPECT_TRUE(stems.contains("notes"));
}

}  // namespace
}  // namespace varnok
