// The driving information and the value display window in whole drives on
// the fixture data: the text-mode switch, the visibility kept from one drive
// to the next, and the [SpeedUnit] re-read.
#include <gtest/gtest.h>

#include "app/main.h"
#include "app_harness.h"
#include "presentation/info.h"
#include "presentation/value_disp.h"

namespace varnok {
namespace {

// Each test builds forms on one harness, and the harness's wide settings outlive a single form.
// The inputs name the fixture route and train, and a station limit of 999.
class InfoDriveTest : public ::testing::Test {
 protected:
  testing::AppHarness h;
  Services services = h.MakeServices();
  DriveInputs inputs;

  InfoDriveTest() {
    inputs.exeDir = h.fixture.Dir();
    inputs.routeFileName = "line_RapidExp1.dat";
    inputs.trainFileName = "train_1000.dat";
    inputs.menuStationLimit = 999;
  }
  std::unique_ptr<TForm1> Create() {
    auto form = std::make_unique<TForm1>(inputs, h.app.wide, services);
    // FormCreate must run before timer ticks, idle frames or menu clicks reach the form.
    form->FormCreate();
    return form;
  }
  // Only a key-down is sent, with no matching key-up.
  static void Key(TForm1& form, varnok::Key key) {
    InputEvent e;
    e.type = InputEvent::Type::KeyDown;
    e.key = key;
    form.HandleEvent(e);
  }
};

TEST_F(InfoDriveTest, TheTextModeItemSwitchesAtOnce) {
  auto form = Create();
  Drive& d = form->drive();
  form->Timer1Timer();
  // Setting the last frame time to -1 makes the next AppIdle render a frame at once.
  d.loop.lastFrameSeconds = -1;  // a frame is due
  form->AppIdle();
  EXPECT_FALSE(d.cab.infoLabelsShown);
  EXPECT_FALSE(d.cabView.videoTexts.empty()) << "the texts are written over the video";

  ASSERT_TRUE(form->ClickMenu("OFFC1"));
  EXPECT_TRUE(d.cab.infoLabelsShown);
  const std::vector<LabelCaption> labels = InfoLabelCaptions(d);
  ASSERT_EQ(labels.size(), 15u);
  // Label 10 of the fifteen carries the speed text.
  EXPECT_EQ(labels[10].caption, d.texts.speedText) << labels[10].name;
  // In text mode the window title becomes the route's line name.
  EXPECT_EQ(h.window.Title(), d.route.lineName);
  d.loop.lastFrameSeconds = -1;
  form->AppIdle();
  EXPECT_TRUE(d.cabView.videoTexts.empty());
  for (const SceneText& t : d.cabView.videoTopTexts) EXPECT_EQ(t.text, d.texts.commentaryText);
}

TEST_F(InfoDriveTest, ValueWindowStaysShownForTheNextDrive) {
  {
    auto form = Create();
    Key(*form, Key::F3);
    form->Timer1Timer();
    EXPECT_TRUE(form->drive().cab.valueWindowShown);
    // FormCloseQuery before the form is destroyed keeps the shown value window for the form made
    // next from the same harness.
    form->FormCloseQuery();
  }
  auto form = Create();
  EXPECT_TRUE(form->drive().cab.valueWindowShown);
  Key(*form, Key::F3);
  form->Timer1Timer();
  // Hiding the window again writes the cleared flag back to the harness's wide settings after the
  // next tick.
  EXPECT_FALSE(h.app.wide.valueWindowShown);
}

TEST_F(InfoDriveTest, SpeedUnitRowsAreReadAgainWithoutRestarting) {
  auto form = Create();
  Drive& d = form->drive();
  ASSERT_EQ(d.route.speedUnits.count, 2);
  const long double endCm = d.route.speedUnits[1].endCm;
  // The speed is spoiled by hand, so the re-read is seen to restore the file's 60. The end
  // position, kept above, must not change.
  d.route.speedUnits[1].endSpeed = 10;
  d.video.videoFrame = 200;
  Button1Click(d);
  EXPECT_EQ(d.route.speedUnits[1].endSpeed, 60);
  EXPECT_EQ(d.route.speedUnits[1].endCm, endCm);
  EXPECT_EQ(d.video.videoFrame, 200) << "the drive goes on where it was";

  // A file that cannot be read leaves the rows as they are and says why.
  h.fixture.Remove("line_RapidExp1.dat");
  d.route.speedUnits[1].endSpeed = 10;
  const size_t messages = h.window.Messages().size();
  Button1Click(d);
  EXPECT_EQ(d.route.speedUnits[1].endSpeed, 10);
  // The failed read adds exactly one message to the window.
  EXPECT_EQ(h.window.Messages().size(), messages + 1);
}

}  // namespace
}  // namespace varnok
