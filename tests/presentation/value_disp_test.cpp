// The value display window's contents and controls, on a headless drive.
#include "presentation/value_disp.h"

#include <gtest/gtest.h>

#include <vector>

#include "controls/keyboard.h"
#include "drive_harness.h"
#include "platform/input.h"
#include "route/protection.h"

namespace varnok {
namespace {

// Returns the text of the first label with the given name, or "?" when none matches, so a label
// missing from the view fails the comparison instead of stopping the test.
std::string Label(const ValueWindowView& view, const std::string& name) {
  for (const auto& [label, text] : view.labels) {
    if (label == name) return text;
  }
  return "?";
}

TEST(ValueDisplayTest, LabelsCarryTheirFormats) {
  testing::DriveHarness h;
  Drive& d = h.d();
  d.motion.speedKmh = 12.345L;
  d.motion.remainingCm = 1234.5L;
  d.brake.bcPressureM = 3456789;  // 345.6789 kPa
  d.handles.ebLatchC = true;
  for (auto [name, start] : {std::pair{"港町", 100}, {"中央", 900}}) {
    StationData s;
    s.Name = name;
    s.Start = start;
    d.route.stations.Add(s);
  }
  d.signals.precedingTrainFrame = 500;
  d.signals.precedingTrainSpeed = 40;

  ValueWindowView view = BuildValueView(d);
  // A speed of 12.345 shows with one decimal, while 1234.5 cm shows with none.
  EXPECT_EQ(Label(view, "Label1"), "12.3 km/h");
  EXPECT_EQ(Label(view, "Label33"), "1234 cm");
  // The same pressure reads 346k in Label2, rounded to thousands, but 345 in the first bar.
  EXPECT_EQ(Label(view, "Label2"), "346k");
  // With only ebLatchC set Label48 reads MAX; ebLatchA, set below, turns it into EB.
  EXPECT_EQ(Label(view, "Label48"), "MAX");
  // Frame 500 lies between the starts 100 and 900, so a moving preceding train names both
  // stations; at speed 0 it stands at the first.
  EXPECT_EQ(Label(view, "Label42"), "(港町～中央)");
  EXPECT_EQ(view.bars[0], 345);
  d.handles.ebLatchA = true;
  d.signals.precedingTrainSpeed = 0;
  view = BuildValueView(d);
  EXPECT_EQ(Label(view, "Label48"), "EB");
  EXPECT_EQ(Label(view, "Label42"), "(港町停車中)");
  EXPECT_EQ(view.caption, "Value Display");

  // Label56: the picture of the sign in view, nothing while none is shown.
  Sprite sign;
  sign.pattern = 7;
  sign.visible = false;
  // AddSprite returns the index kept in route.sprites.sign, and the cast below reaches that same
  // sprite in cabView.sprites to make it visible.
  d.route.sprites.sign = d.cabView.AddSprite(sign);
  EXPECT_EQ(Label(BuildValueView(d), "Label56"), "");
  d.cabView.sprites[static_cast<size_t>(d.route.sprites.sign)].visible = true;
  EXPECT_EQ(Label(BuildValueView(d), "Label56"), "7");
}

TEST(ValueDisplayTest, GridShowsPlayingChannelsAndAClickStopsOne) {
  testing::DriveHarness h;
  Drive& d = h.d();
  SoundDevice& sound = d.services.sound;
  // One buffer of silent samples goes on channels 5 and 6 only, leaving channel 7 with no sound at
  // all.
  const std::vector<short> samples(22050);
  for (int ch : {5, 6})
    sound.SetBuffer(ch, sound.CreateBufferPcm16(samples.data(), 22050, 1, 22050));
  sound.LoopPlay(5);
  sound.SetVolume(5, -300);
  ValueWindowView view = BuildValueView(d);
  EXPECT_TRUE(view.cells[5].playing);
  EXPECT_EQ(view.cells[5].volume, -300);
  EXPECT_FALSE(view.cells[6].playing) << "a loaded but silent channel";
  EXPECT_FALSE(view.cells[7].playing) << "no sound";

  InputEvent click;
  click.type = InputEvent::Type::ValueWindow;
  click.name = "StringGrid1";
  // x picks the grid cell by channel, so a click at 5 stops the looping channel 5.
  click.x = 5;
  ValueWindowEvent(d, click);
  EXPECT_FALSE(BuildValueView(d).cells[5].playing);
  click.x = 100;  // outside the grid: nothing
  // Only a normal return is expected here.
  ValueWindowEvent(d, click);
}

TEST(ValueDisplayTest, TestButtonsJumpAndFreeze) {
  testing::DriveHarness h;
  Drive& d = h.d();
  d.video.videoFrame = 10;
  // Button2Click takes its text as the new video frame.
  Button2Click(d, "4321");
  EXPECT_EQ(d.video.videoFrame, 4321);
  // None of these four texts changes the frame, and each adds one message to the window.
  for (const char* bad : {"", "12a", "九", "99999999999"}) {
    Button2Click(d, bad);
    EXPECT_EQ(d.video.videoFrame, 4321) << bad;
  }
  EXPECT_EQ(h.window.Messages().size(), 4u);
  // A negative frame is accepted as written.
  Button2Click(d, "-5");
  EXPECT_EQ(d.video.videoFrame, -5);

  // Button3Click toggles physicsFrozen, and the view's frozen flag follows it.
  Button3Click(d);
  EXPECT_TRUE(d.handles.physicsFrozen);
  EXPECT_TRUE(BuildValueView(d).frozen);
  Button3Click(d);
  EXPECT_FALSE(d.handles.physicsFrozen);
}

TEST(ValueDisplayTest, F3VisibilityIsKeptForTheRunAndTheLogGrows) {
  testing::DriveHarness h;
  Drive& d = h.d();
  // A key-down of F3 takes effect on the next UpdateValueDisplay.
  keydowns(d, Key::F3, false);
  UpdateValueDisplay(d);
  EXPECT_TRUE(d.program.valueWindowShown);
  // The lines of a drive closed earlier in the run, then this drive's.
  d.program.protectionLog.push_back({"パターンなし"});
  ProtectionMessage(d, "ATS-Pパターン接近");
  // The same text on three different ticks folds into one line with a ×3 count, after the lines
  // kept from before.
  for (int tick = 1; tick <= 3; ++tick) {
    d.loop.timerTicks = tick;
    ProtectionMessage(d, "停止信号まで46m");
  }
  EXPECT_EQ(BuildValueView(d).log,
            (std::vector<std::string>{"パターンなし", "ATS-Pパターン接近", "停止信号まで46m ×3"}));

  // Its own close button hides it; F3 shows it again.
  InputEvent close;
  close.type = InputEvent::Type::ValueWindow;
  close.name = "Close";
  ValueWindowEvent(d, close);
  EXPECT_FALSE(d.program.valueWindowShown);
  keydowns(d, Key::F3, true);
  UpdateValueDisplay(d);
  EXPECT_TRUE(d.program.valueWindowShown);
}

}  // namespace
}  // namespace varnok
