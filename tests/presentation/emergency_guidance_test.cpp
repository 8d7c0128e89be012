// The guidance line under a brake demand: what holds the train and the keys
// that let it go, shown even with the commentary switched off.
#include "presentation/emergency_guidance.h"

#include <gtest/gtest.h>

#include "controls/keyboard.h"
#include "drive_harness.h"
#include "presentation/info.h"

namespace varnok {
namespace {

// True when part occurs anywhere in text; the checks below look for fragments of the guidance line
// rather than whole lines.
bool Mentions(const std::string& text, const char* part) {
  return text.find(part) != std::string::npos;
}

// The guidance the overlay wrote, white pass.
std::string WrittenGuidance(Drive& d) {
  // videoVersion is bumped before every draw, so each call reflects the state as it stands right
  // after the test changed it.
  d.cabView.videoVersion++;
  DrawVideoOverlay(d);
  // Only the white text at y = videoHeight / 20 is taken, which is row 30 on a 600-pixel video;
  // the colour test leaves out the black shadow copies.
  for (const SceneText& t : d.cabView.videoTopTexts) {
    if (t.colour == 0xFFFFFFFFu && t.y == d.settings.videoHeight / 20) return t.text;
  }
  // When nothing is drawn on that row the result is empty, which the tests compare with "".
  return {};
}

TEST(EmergencyGuidance, TheDeadManTripNamesItsCauseAndOnlyEmergencyThenReleaseClearsIt) {
  testing::DriveHarness h;
  Drive& d = h.d();
  d.settings.videoWidth = 800;
  d.settings.videoHeight = 600;
  d.program.options.optInformation = 1;  // "解説なし", as on a first start
  d.handles.ebDeviceEnabled = 1;
  d.handles.brakeHandle = 0;
  d.motion.speedKmh = 60;
  // With the device enabled, brake at 0 and the train at 60 km/h, nothing holds the train yet, so
  // the function and the overlay are both empty.
  EXPECT_EQ(EmergencyGuidance(d), "");
  EXPECT_EQ(WrittenGuidance(d), "");

  // 610 supervision ticks pass the bell point (GuidanceTest shows the dead-man text at
  // ebDeviceTicks = 601); the next 50 ticks then set latch B.
  for (int tick = 0; tick < 610; ++tick) DeadManSupervision(d);
  EXPECT_TRUE(Mentions(WrittenGuidance(d), "何かキー")) << "the bell rings: any key resets it";
  for (int tick = 0; tick < 50; ++tick) DeadManSupervision(d);
  ASSERT_TRUE(d.handles.ebLatchB);
  const std::string tripped = WrittenGuidance(d);
  EXPECT_TRUE(Mentions(tripped, "デッドマン")) << tripped;
  EXPECT_TRUE(Mentions(tripped, "0 (非常)")) << tripped;
  EXPECT_TRUE(Mentions(tripped, "5 で緩め")) << tripped;

  // The train is stopped and awaitingStart cleared before any key is pressed; pressing 5 first
  // checks that release alone leaves both the latch and the text as they were.
  d.motion.speedKmh = 0;
  d.loop.awaitingStart = false;
  AsciiDown(d, U'5');
  DeadManSupervision(d);
  EXPECT_TRUE(d.handles.ebLatchB) << "release alone does not clear the demand";
  EXPECT_EQ(WrittenGuidance(d), tripped);
  // Only after 0 does the next supervision tick clear latch B, and the guidance row empties.
  AsciiDown(d, U'0');
  DeadManSupervision(d);
  EXPECT_FALSE(d.handles.ebLatchB);
  EXPECT_EQ(WrittenGuidance(d), "");
}

TEST(EmergencyGuidance, EachProtectionBrakeSaysHowItLetsGo) {
  struct Case {
    bool latchA;
    bool latchC;
    int atsPState;
    int atsAlarm;
    int back;
    const char* recorded;  // what the protection said when it braked
    const char* cause;
    const char* way;
  };
  // With latch A the recorded text goes to emergencyCause, otherwise to serviceCause. An empty
  // recorded text leaves the cause to come from atsAlarm, back or atsPState.
  const Case cases[] = {
      {true, false, 0, 1, 0, "", "ATSの非常ブレーキ", "r (ATS復帰)"},
      {true, false, 0, 0, 1, "", "転動防止の非常ブレーキ", "r (ATS復帰)"},
      {true, false, 0, 0, 0, "停止信号通過 非常ブレーキ 速度42", "停止信号通過", "r (ATS復帰)"},
      {false, true, 3, 0, 0, "", "停止パターン", "r (ATS復帰)"},
      {false, true, 2, 0, 0, "", "ATS-Pのパターン", "速度が下がると"},
      {false, true, 0, 0, 0, "", "速度超過", "制限速度より下がると"},
      {false, true, 0, 0, 0, "区間照査 常用ブレーキ 速度72 制限65", "区間照査", "制限速度より"},
  };
  for (const Case& c : cases) {
    // A fresh harness for each row, so no latch or cause from an earlier row carries over.
    testing::DriveHarness h;
    Drive& d = h.d();
    d.handles.ebLatchA = c.latchA;
    d.handles.ebLatchC = c.latchC;
    d.protection.atsPState = c.atsPState;
    d.protection.atsAlarm = c.atsAlarm;
    d.train.back = c.back;
    (c.latchA ? d.protection.emergencyCause : d.protection.serviceCause) = c.recorded;
    const std::string text = EmergencyGuidance(d);
    EXPECT_TRUE(Mentions(text, c.cause)) << text;
    EXPECT_TRUE(Mentions(text, c.way)) << text;
  }
}

// Past the stop window the line says how to set back, and then how far is
// left, whether or not the commentary is on.
TEST(EmergencyGuidance, AnOverrunSaysHowToSetBack) {
  struct Case {
    const char* what;
    long double remainingCm;
    long double speedKmh;
    int reverser;
    int doorsOpen;
    const char* says;  // "" for nothing
  };
  // remainingCm below zero is past the stop and genkai is 200 cm. So -150 is inside the window and
  // says nothing, -1020 is 10.2 m past, and -600 is 6.0 m with the range shown as ±2.0 m.
  const Case cases[] = {
      {"standing 10.2 m past", -1020, 0, 1, 0, "停止位置を 10.2 m 過ぎています: 逆転器を後 (b)"},
      {"setting back", -600, -3, -1, 0, "停止位置まで 6.0 m 戻ってください (範囲 ±2.0 m)"},
      {"reverser back, standing", -600, 0, -1, 0, "停止位置まで 6.0 m 戻ってください"},
      {"inside the window", -150, 0, 1, 0, ""},
      {"short of the stop", 5000, 0, 1, 0, ""},
      {"still running on", -1020, 20, 1, 0, ""},
      {"doors open there", -1020, 0, 1, 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::DriveHarness h;
    Drive& d = h.d();
    d.settings.videoWidth = 800;
    d.settings.videoHeight = 600;
    d.program.options.optInformation = 1;  // commentary off
    StationData s;
    s.genkai = 200;
    d.route.stations.Add(s);
    d.stations.nextStopStation = 0;
    d.motion.remainingCm = c.remainingCm;
    d.motion.speedKmh = c.speedKmh;
    d.handles.reverser = c.reverser;
    d.stations.doorsOpen = c.doorsOpen;
    const std::string text = WrittenGuidance(d);
    // An empty expectation means the guidance row must stay empty.
    if (*c.says == '\0') {
      EXPECT_EQ(text, "");
    } else {
      EXPECT_TRUE(Mentions(text, c.says)) << text;
    }
  }
}

}  // namespace
}  // namespace varnok
