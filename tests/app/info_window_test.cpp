// The driving information in the real window on the demo data: both display
// modes and the value display window, while the train moves. Needs an X
// display; the screenshots stay in the build tree for a person to look at.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>

#include "app/main.h"
#include "demo_window.h"
#include "platform/pictures/picture_loader.h"

namespace varnok {
namespace {

// VARNOK_INFO_DEMO names another generated data set (the full one is easier
// to read by eye); the small one is the default.
std::string DemoDir() {
  if (const char* dir = std::getenv("VARNOK_INFO_DEMO")) return std::string(dir) + "/";
  return std::string(VARNOK_BINARY_DIR) + "/demo-small/";
}

std::string ShotPath(const std::string& name) {
  const std::filesystem::path dir = std::filesystem::path(VARNOK_BINARY_DIR) / "screenshots";
  std::filesystem::create_directories(dir);
  return (dir / name).string();
}

// Pixels of the right-hand pane (above the back button) that are bright
// enough to be text.
int BrightPixelsInLabelPane(const Picture& p, int menuHeight) {
  int bright = 0;
  for (int y = menuHeight; y < menuHeight + 700 && y < p.height; ++y) {
    for (int x = TForm1::kCabWidth; x < TForm1::kClientWidth && x < p.width; ++x) {
      const uint32_t c = p.At(x, y);
      if (((c >> 16) & 0xFF) > 200 && ((c >> 8) & 0xFF) > 200 && (c & 0xFF) > 200) ++bright;
    }
  }
  return bright;
}

int Colours(const Picture& p) {
  std::set<uint32_t> seen;
  for (uint32_t c : p.pixels) seen.insert(c & 0xFFFFFFu);
  return static_cast<int>(seen.size());
}

TEST(InfoWindowTest, BothDisplayModesAndTheValueWindowWhileMoving) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  const std::string demo = DemoDir();
  ASSERT_TRUE(std::filesystem::exists(demo + "line_Local2.dat")) << demo;
  testing::DemoWindowDrive drive(demo, "line_Local2.dat", "train_1000.dat");
  ASSERT_TRUE(drive.Ok()) << drive.error;
  std::unique_ptr<Window>& window = drive.window;
  PosixClock& clock = drive.clock;
  TForm1& form = *drive.form;
  Drive& d = form.drive();
  ASSERT_EQ(d.program.options.optMoji, 0);
  auto type = [&drive](char32_t ch) { drive.Type(ch); };
  // A one-man line: the driver closes the doors, releases the brake and powers.
  type(U'7');
  long double deadline = clock.NowSeconds() + 15;
  RunDrive(form, [&] { return d.stations.doorsOpen == 0 || clock.NowSeconds() > deadline; });
  ASSERT_EQ(d.stations.doorsOpen, 0);
  for (int i = 0; i < 9; ++i) type(U'5');
  for (int i = 0; i < 4; ++i) type(U'8');
  deadline = clock.NowSeconds() + 40;
  RunDrive(form, [&] { return d.motion.speedKmh > 25 || clock.NowSeconds() > deadline; });
  ASSERT_GT(d.motion.speedKmh, 25)
      << "the train did not get moving: closed " << form.Closed() << " frame " << d.video.videoFrame
      << " run ended " << d.stations.runEnded << " doors " << d.stations.doorsOpen << " power "
      << d.handles.powerHandle << " brake " << d.handles.brakeHandle;

  // Protection switched off under power (as the train settings dialog does)
  // gives a guidance line; a new user has it hidden ("解説なし" checked).
  d.protection.atsPowerOn = 0;
  ASSERT_EQ(d.program.options.optInformation, 1);
  ASSERT_TRUE(form.ClickMenu("D1"));
  // Overlay mode (the default): the texts are written over the video.
  RunDrive(form, [&, end = clock.NowSeconds() + 0.5L] { return clock.NowSeconds() > end; });
  const std::string overlayShot = ShotPath("info_overlay_mode.png");
  ASSERT_TRUE(window->Screenshot(overlayShot));
  EXPECT_FALSE(d.cabView.videoTexts.empty());
  Picture overlay = LoadPicture(overlayShot);
  const int menuHeight = overlay.height - TForm1::kClientHeight;
  EXPECT_EQ(BrightPixelsInLabelPane(overlay, menuHeight), 0) << "labels hidden";

  // Text mode: the fifteen labels right of the cab view.
  ASSERT_TRUE(form.ClickMenu("OFFC1"));
  RunDrive(form, [&, end = clock.NowSeconds() + 0.5L] { return clock.NowSeconds() > end; });
  const std::string labelShot = ShotPath("info_label_mode.png");
  ASSERT_TRUE(window->Screenshot(labelShot));
  Picture labels = LoadPicture(labelShot);
  EXPECT_GT(BrightPixelsInLabelPane(labels, menuHeight), 1500) << "label pane is blank";
  ASSERT_EQ(d.texts.commentaryText, d.settings.infoLabels.at(20));
  EXPECT_TRUE(d.cabView.videoTexts.empty());
  ASSERT_EQ(d.cabView.videoTopTexts.size(), 2u) << "only the guidance and its shadow";
  EXPECT_EQ(d.cabView.videoTopTexts[1].text, d.texts.commentaryText);
  EXPECT_EQ(d.cabView.videoTopTexts[1].y, d.settings.videoHeight * 9 / 10);

  // F3: the value display window beside it.
  InputEvent f3;
  f3.type = InputEvent::Type::KeyDown;
  f3.key = Key::F3;
  form.HandleEvent(f3);
  RunDrive(form, [&, end = clock.NowSeconds() + 0.5L] { return clock.NowSeconds() > end; });
  const std::string valueShot = ShotPath("info_value_window.png");
  ASSERT_TRUE(window->ValueWindowScreenshot(valueShot));
  EXPECT_GT(Colours(LoadPicture(valueShot)), 20);
  form.FormCloseQuery();
}

}  // namespace
}  // namespace varnok
