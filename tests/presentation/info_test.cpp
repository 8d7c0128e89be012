// The driving information texts, labels, video overlay, guidance and the
// simple-cab lamps, on a headless drive.
#include "presentation/info.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "drive_harness.h"
#include "platform/sound_device.h"

namespace varnok {
namespace {

// Every test builds this harness, so the label texts, the 800 x 600 video and the running engine
// are common to all of them.
struct InfoHarness : testing::DriveHarness {
  InfoHarness() {
    Drive& d = this->d();
    // The label strings become T0 to T23, so a guidance code such as "0T8" reads as a leading 0
    // followed by label 8.
    for (int k = 0; k < 24; ++k) d.settings.infoLabels.push_back("T" + std::to_string(k));
    d.settings.videoWidth = 800;
    d.settings.videoHeight = 600;
    // The engine running keeps the stall rule out of the way, and remainingCm 0 puts the train on
    // its stop point. CreateInfoLabels runs after the labels and the video size are set.
    d.engine.engineState = 1;
    d.motion.remainingCm = 0;
    d.cabView.videoVersion = 1;
    CreateInfoLabels(d);
  }
  // A one-man route whose station 0 is a stopping station the train stands in.
  void StandInOneManWindow(int person, int doorSide) {
    Drive& d = this->d();
    // Station 0 is the only station, trntype 0 with the given person. inStopWindow[0] together
    // with shut doors and zero speed makes the standing case that the door rules test.
    d.route.oneManMode = 1;
    StationData s;
    s.trntype = 0;
    s.person = person;
    d.route.stations.Add(s);
    d.stations.inStopWindow[0] = 1;
    d.stations.doorsOpen = 0;
    d.stations.doorSideSelection = doorSide;
    d.motion.speedKmh = 0;
  }
  // The white pass of each text the overlay wrote.
  std::vector<SceneText> Written() {
    // The white pass of both text lists, leaving out the black shadows drawn before each text.
    std::vector<SceneText> out;
    for (const auto* texts : {&d().cabView.videoTexts, &d().cabView.videoTopTexts}) {
      for (const SceneText& t : *texts) {
        if (t.colour == 0xFFFFFFFFu) out.push_back(t);
      }
    }
    return out;
  }
  // The first white text with exactly this content. The pointer points into the cabView vectors,
  // so it is only usable while those are left unchanged.
  const SceneText* WrittenText(const std::string& text) {
    for (const auto* texts : {&d().cabView.videoTexts, &d().cabView.videoTopTexts}) {
      for (const SceneText& t : *texts) {
        if (t.colour == 0xFFFFFFFFu && t.text == text) return &t;
      }
    }
    return nullptr;
  }
};

TEST(InfoFormatTest, SpeedAndDistanceRightAlignedInFiveCharacters) {
  struct Case {
    long double remainingCm;
    const char* text;
  };
  // Five characters plus " m". Up to 5 m there are two decimals (400 gives " 4.00"), up to 10 m
  // one decimal (1000 gives " 10.0"), and past that whole metres (1001 gives "   10").
  for (const Case& c : std::vector<Case>{{600, "  6.0 m"},
                                         {400, " 4.00 m"},
                                         {-1200, "  -12 m"},
                                         {1000, " 10.0 m"},
                                         {500, " 5.00 m"},
                                         {1001, "   10 m"},
                                         {-600, " -6.0 m"},
                                         {123456, " 1235 m"},
                                         {-0.4L, " 0.00 m"}}) {
    // -0.4 cm rounds to " 0.00", with no minus sign on a zero.
    EXPECT_EQ(FormatDistanceText(c.remainingCm), c.text) << static_cast<double>(c.remainingCm);
  }
  EXPECT_EQ(FormatSpeedText(3.14L), "  3.1 km/h");
  // One decimal in five characters: 112.96 rounds up to "113.0", filling the width.
  EXPECT_EQ(FormatSpeedText(112.96L), "113.0 km/h");
  // A zero is never negative; anything that shows a digit keeps its sign.
  EXPECT_EQ(FormatSpeedText(-0.0001L), "  0.0 km/h");
  EXPECT_EQ(FormatSpeedText(-0.05L), " -0.1 km/h");
}

// Station positions mark where each section and its line speed begin: 0, 10000 and 50000 cm with
// 60, 95 and 45 km/h.
TEST(InfoTextTest, LineSpeedOfTheSectionTheTrainIsIn) {
  InfoHarness h;
  Drive& d = h.d();
  for (auto [position, speed] : {std::pair{0, 60}, {10000, 95}, {50000, 45}}) {
    StationData s;
    s.position = position;
    s.maxspeed = speed;
    d.route.stations.Add(s);
  }
  // An odometer exactly at the second station selects that station's 95, so a section includes its
  // start.
  d.motion.odometerCm = 10000;
  UpdateLineSpeedText(d);
  EXPECT_EQ(d.texts.maxSpeedText, "最高95");
  // Beyond the last station the text keeps its last value.
  d.motion.odometerCm = 60000;
  UpdateLineSpeedText(d);
  EXPECT_EQ(d.texts.maxSpeedText, "最高95");
}

TEST(InfoTextTest, RestrictionTextsFirstMatchingCase) {
  InfoHarness h;
  Drive& d = h.d();
  ProtectionState& p = d.protection;
  d.motion.odometerCm = 100000;
  // The pattern target lies 2550 cm ahead of the odometer. The 60 km/h limit is 420 m ahead and
  // the second limit is 45.
  p.patternTargetCm = 100000 + 2550;
  p.upcomingLimit = 60;
  p.upcomingLimitM = 420;
  p.secondLimit = 45;

  // A station pattern needs more than 1 km/h: at 0.5 the limit case applies.
  p.patternTargetSpeed = 1;
  d.motion.speedKmh = 0.5L;
  UpdateLimitTexts(d);
  // The limit case writes speed, label 4 and the distance. The second line is label 5, the second
  // limit and label 7 with a closing bracket.
  EXPECT_EQ(d.texts.limitText, "60km/h T4420m");
  EXPECT_EQ(d.texts.limitText2, "T545km/h T7)");
  // At 5 km/h with a target speed of 1, the station-pattern case writes label 2 alone and clears
  // the second line.
  d.motion.speedKmh = 5;
  UpdateLimitTexts(d);
  EXPECT_EQ(d.texts.limitText, "T2");
  EXPECT_EQ(d.texts.limitText2, "");

  // The 10 km/h pattern near its curve: (2550 - 500) / 100 = 20.5, halves to even.
  p.patternTargetSpeed = 10;
  p.patternSpeed = 30;
  d.motion.speedKmh = 12;
  UpdateLimitTexts(d);
  EXPECT_EQ(d.texts.limitText, "10km/h T320m");
  // Far below the curve it gives way to the limit ahead.
  p.patternSpeed = 60;
  UpdateLimitTexts(d);
  EXPECT_EQ(d.texts.limitText, "60km/h T4420m");

  // Moving the limit to 999 m lets the 35 km/h check at 150 m take the line, and the second text
  // then ends in label 6 instead of 7.
  p.upcomingLimitM = 999;
  p.upcomingCheck = 35;
  p.upcomingCheckM = 150;
  UpdateLimitTexts(d);
  EXPECT_EQ(d.texts.limitText, "35km/h 照査まで150m");
  EXPECT_EQ(d.texts.limitText2, "T545km/h T6)");
  // With a check speed of 999 no case matches and the first line empties.
  p.upcomingCheck = 999;
  UpdateLimitTexts(d);
  EXPECT_EQ(d.texts.limitText, "");
}

TEST(GuidanceTest, RulesInOrderLaterOnesReplace) {
  // The stall text is a full literal, not a label, but it starts with the same leading 0 as the
  // codes.
  const std::string stall =
      "0エンストしました。変速レバーを変速段に入れてエンジンを再始動してください。";
  struct Case {
    const char* name;
    std::function<void(Drive&)> setUp;
    std::string code;
  };
  // The base state (one-man, station 0 with person 0, side 1, standing with doors shut) gives
  // "0T8". Each setUp changes one thing, and the expected code shows which rule wins over the
  // earlier ones.
  std::vector<Case> cases = {
      {"left door needed, right chosen", [](Drive&) {}, "0T8"},
      {"right door needed, left chosen",
       [](Drive& d) {
         d.route.stations[0].person = 1;
         d.stations.doorSideSelection = 0;
       },
       "0T9"},
      {"the right side chosen", [](Drive& d) { d.stations.doorSideSelection = 0; }, "0"},
      {"doors open", [](Drive& d) { d.stations.doorsOpen = 1; }, ""},
      {"conductor route", [](Drive& d) { d.route.oneManMode = 0; }, ""},
      {"engine stall replaces the door text",
       [](Drive& d) {
         d.handles.powerHandle = 1;
         d.engine.engineState = 0;
       },
       stall},
      {"station clip under power",
       [](Drive& d) {
         d.video.videoMode = 1;
         d.handles.powerHandle = 1;
       },
       "0T10"},
      {"protection off under power",
       [](Drive& d) {
         d.protection.atsPowerOn = 0;
         d.handles.powerHandle = 2;
       },
       "0T20"},
      {"before the first movie stop",
       [](Drive& d) {
         // Frame 801 is 199 frames before the movie stop at 1000 and gives T21. At 800, exactly
         // 200 before, the door text T8 stays.
         d.route.movieStop.Add(1000);
         d.video.videoFrame = 801;
       },
       "0T21"},
      {"200 frames before the movie stop is too early",
       [](Drive& d) {
         d.route.movieStop.Add(1000);
         d.video.videoFrame = 800;
       },
       "0T8"},
      {"emergency brake standing", [](Drive& d) { d.handles.ebLatchA = true; }, "0T12"},
      {"emergency brake by an unconfirmed alarm, moving",
       [](Drive& d) {
         // The same latch gives T11 instead of T12 once an alarm is active and the train moves at
         // 3 km/h.
         d.handles.ebLatchA = true;
         d.protection.atsAlarm = 1;
         d.motion.speedKmh = 3;
       },
       "0T11"},
      {"service brake demand below pattern state 2 says nothing",
       [](Drive& d) { d.handles.ebLatchC = true; }, "0T8"},
      {"service brake demand at pattern state 2",
       [](Drive& d) {
         // Latch C only speaks from pattern state 2. Below that, as in the case before, the door
         // text T8 stays.
         d.handles.ebLatchC = true;
         d.protection.atsPState = 2;
       },
       "0T12"},
      {"warning alarm",
       [](Drive& d) {
         d.protection.atsAlarm = 1;
         d.train.atsTime = 5;
       },
       "0T13"},
      {"dead-man device", [](Drive& d) { d.handles.ebDeviceTicks = 601; }, "0T14"},
  };
  for (const Case& c : cases) {
    // A fresh harness for each case keeps one setUp from leaking into the next.
    InfoHarness h;
    h.StandInOneManWindow(0, 1);
    c.setUp(h.d());
    EXPECT_EQ(BuildGuidance(h.d()), c.code) << c.name;
  }
}

TEST(GuidanceTest, SignalAndStationApproachTextsCombine) {
  InfoHarness h;
  Drive& d = h.d();
  d.motion.speedKmh = 80;
  d.motion.remainingCm = 30000;  // 80/5 x 80/3.6 = 355.6 > 300 - 125
  EXPECT_EQ(BuildGuidance(d), "0T18");
  // Signal texts come before the station text in the code: aspect 8 adds T15 and aspect 15 adds
  // T16.
  d.signals.nextSignalAspect = 8;
  EXPECT_EQ(BuildGuidance(d), "0T15T18");
  d.signals.nextSignalAspect = 15;
  EXPECT_EQ(BuildGuidance(d), "0T16T18");
  // Within 250 m the station text stops.
  d.motion.remainingCm = 25000;
  d.signals.nextSignalAspect = 22;
  EXPECT_EQ(BuildGuidance(d), "0T17");
  // The protection chime, standing, comes before everything else of its rule.
  d.motion.speedKmh = 0;
  d.train.soundAts2 = 3;
  // One second of silent 16-bit mono PCM at 22050 Hz goes into buffer 3, the slot soundAts2 names,
  // and is loop-played so that buffer is playing when the guidance is built.
  const std::vector<short> silence(22050);
  d.services.sound.SetBuffer(3,
                             d.services.sound.CreateBufferPcm16(silence.data(), 22050, 1, 22050));
  d.services.sound.LoopPlay(3);
  EXPECT_EQ(BuildGuidance(d), "0T23");
}

TEST(GuidanceTest, AChangedCodeSetsTheCommentaryAndRedrawsTheFrame) {
  InfoHarness h;
  Drive& d = h.d();
  d.video.videoFrame = 500;
  d.video.shownFrame = 500;
  h.StandInOneManWindow(0, 1);
  // A new code is stored as guidanceCode, and commentaryText is the code without its leading 0, so
  // "0T8" becomes "T8".
  UpdateGuidance(d);
  EXPECT_EQ(d.texts.guidanceCode, "0T8");
  EXPECT_EQ(d.texts.commentaryText, "T8");
  // shownFrame drops to videoFrame - 1, 499, so the current frame no longer counts as shown and is
  // drawn again.
  EXPECT_EQ(d.video.shownFrame, 499);
  d.video.shownFrame = 500;
  UpdateGuidance(d);
  EXPECT_EQ(d.video.shownFrame, 500) << "same code, no redraw";
  d.stations.doorsOpen = 1;
  // Going from a code to the empty code is also a change: both texts clear and the frame is marked
  // for redraw.
  UpdateGuidance(d);
  EXPECT_EQ(d.texts.guidanceCode, "");
  EXPECT_EQ(d.texts.commentaryText, "");
  EXPECT_EQ(d.video.shownFrame, 499);
}

TEST(LabelTest, CaptionsOnlyInTextModeWithTheDoorAndBoardingRules) {
  InfoHarness h;
  Drive& d = h.d();
  d.route.lineName = "湖東線";
  d.texts.speedText = FormatSpeedText(42.26L);
  d.texts.maxSpeedText = "最高95";
  d.texts.boardingText = "";
  d.texts.doorStatusText = "左ドア";
  d.signals.trafficSignalText = "青";
  auto caption = [&d](const std::string& name) {
    for (const LabelCaption& l : InfoLabelCaptions(d)) {
      if (name == l.name) return l.caption;
    }
    return std::string("?");
  };

  // Outside text mode UpdateLabels leaves the designed captions and the window title untouched.
  d.program.options.optMoji = 0;
  UpdateLabels(d);
  EXPECT_EQ(caption("Label11"), "0.0 km/h") << "designed caption until text mode";
  EXPECT_EQ(h.window.Title(), "");

  d.program.options.optMoji = 1;
  ShowInfoLabels(d, true);
  struct Case {
    int oneMan;
    int doorSwitch;
    const char* boarding;
    const char* label6;
    const char* label9;
  };
  // Label6 shows the door status only when oneMan is nonzero (including -1) and the switch is 1.
  // Label9 then shows the signal text; otherwise it shows the boarding text.
  for (const Case& c : std::vector<Case>{{0, 1, "6両編成", "", "6両編成"},
                                         {0, 1, "", "", ""},
                                         {1, 1, "", "左ドア", "青"},
                                         {1, 0, "乗降完了", "", "乗降完了"},
                                         {-1, 1, "乗降完了", "左ドア", "青"}}) {
    d.route.oneManMode = c.oneMan;
    d.route.doorSideTextSwitch = c.doorSwitch;
    d.texts.boardingText = c.boarding;
    UpdateLabels(d);
    EXPECT_EQ(caption("Label6"), c.label6) << c.oneMan << "," << c.doorSwitch;
    EXPECT_EQ(caption("Label9"), c.label9) << c.oneMan << "," << c.boarding;
  }
  // 42.26 rounds to " 42.3 km/h", and Label15 appends " km/h" to the line-speed text.
  EXPECT_EQ(caption("Label11"), " 42.3 km/h");
  EXPECT_EQ(caption("Label15"), "最高95 km/h");
  EXPECT_EQ(h.window.Title(), "湖東線");
  // Labels sit in the pane right of the 800-pixel cab view.
  for (const SceneText& t : d.cabView.texts) {
    EXPECT_GE(t.x, 800) << t.text;
    EXPECT_TRUE(t.visible);
  }
  ShowInfoLabels(d, false);
  for (const SceneText& t : d.cabView.texts) EXPECT_FALSE(t.visible);
}

// A heading stands only over a value: a whole drive without a limit, a
// traffic signal or doors to work must not leave empty captions in the pane,
// and with a conductor aboard the boarding label gives the formation.
TEST(LabelTest, HeadingsOnlyOverTheirValues) {
  InfoHarness h;
  Drive& d = h.d();
  d.program.options.optMoji = 1;
  ShowInfoLabels(d, true);
  auto shown = [&d](const std::string& text) {
    for (const SceneText& t : d.cabView.texts) {
      if (t.text == text) return true;
    }
    return false;
  };
  struct Case {
    int oneMan;
    const char* limit;
    const char* boarding;
    const char* traffic;
    std::vector<const char*> headings;
    std::vector<const char*> absent;
  };
  for (const Case& c :
       std::vector<Case>{{0, "", "6両編成", "", {"編成"}, {"制限・照査", "信号", "ドア・乗降"}},
                         {0, "45km/h制限まで120m", "", "", {"制限・照査"}, {"編成", "ドア・乗降"}},
                         {1, "", "乗降完了", "", {"ドア・乗降"}, {"編成", "信号"}},
                         {1, "", "", "踏切まで80m", {"信号"}, {"ドア・乗降"}}}) {
    // Each row sets one value and lists the headings that must and must not be drawn. The heading
    // over the boarding value depends on oneMan.
    d.route.oneManMode = c.oneMan;
    // Switch 0 keeps the boarding text in its label even with oneMan 1, as in the previous test's
    // table.
    d.route.doorSideTextSwitch = 0;
    d.texts.limitText = c.limit;
    d.texts.boardingText = c.boarding;
    // The signal text stays empty, so in the last row only the distance text brings up the signal
    // heading.
    d.signals.trafficSignalText = "";
    d.signals.trafficDistanceText = c.traffic;
    UpdateLabels(d);
    for (const char* heading : c.headings) EXPECT_TRUE(shown(heading)) << heading;
    for (const char* heading : c.absent) EXPECT_FALSE(shown(heading)) << heading;
  }
}

TEST(OverlayTest, TextModeWritesOnlyTheGuidanceAtNinetyPercent) {
  InfoHarness h;
  Drive& d = h.d();
  d.texts.commentaryText = "案内";
  d.texts.speedText = FormatSpeedText(10);
  d.clock.clockText = "10:00:00";

  d.program.options.optMoji = 0;
  DrawVideoOverlay(d);
  ASSERT_NE(h.WrittenText("案内"), nullptr);
  EXPECT_EQ(h.WrittenText("案内")->y, 30);  // 600 x 0.05
  ASSERT_NE(h.WrittenText(" 10.0 km/h"), nullptr);
  // 640 is 800 x 0.8 and 504 is 600 x 0.84.
  EXPECT_EQ(h.WrittenText(" 10.0 km/h")->x, 640);
  EXPECT_EQ(h.WrittenText(" 10.0 km/h")->y, 504);
  EXPECT_NE(h.WrittenText("10:00:00"), nullptr);
  // Each text has its shadow: black, two pixels (800 x 0.002 = 1.6) right and down.
  const std::vector<SceneText>& all = d.cabView.videoTexts;
  // videoTexts holds pairs, each black shadow directly before its white text.
  ASSERT_EQ(all.size() % 2, 0u);
  for (size_t i = 0; i < all.size(); i += 2) {
    EXPECT_EQ(all[i].colour, 0xFF000000u);
    EXPECT_EQ(all[i].text, all[i + 1].text);
    EXPECT_EQ(all[i].x, all[i + 1].x + 2);
    EXPECT_EQ(all[i].y, all[i + 1].y + 2);
  }

  // In text mode the labels carry speed and clock, so the overlay keeps only the guidance and
  // moves it near the bottom.
  d.program.options.optMoji = 1;
  DrawVideoOverlay(d);
  ASSERT_EQ(h.Written().size(), 1u);
  EXPECT_EQ(h.Written()[0].text, "案内");
  EXPECT_EQ(h.Written()[0].y, 540);  // 600 x 0.9

  // Commentary off removes this ordinary commentary, unlike the brake guidance in the emergency
  // guidance test, which stays.
  d.program.options.optInformation = 1;
  DrawVideoOverlay(d);
  EXPECT_TRUE(h.Written().empty());
}

TEST(OverlayTest, TheGuidanceIsCentredAndWrapsToStayWholeAboveTheOtherTexts) {
  InfoHarness h;
  Drive& d = h.d();
  d.texts.commentaryText = "短い";
  DrawVideoOverlay(d);
  const int shortWidth = d.texts.guidanceWidth;
  ASSERT_GT(shortWidth, 0);
  // guidanceWidth is the measured width, so the start x is half of it left of the centre at 400.
  EXPECT_EQ(h.WrittenText("短い")->x, 400 - shortWidth / 2) << "centred on its first frame";
  ASSERT_EQ(d.cabView.videoTopTexts.size(), 2u) << "over the sprites, with its shadow";

  // The longest line a protection brake gives, on an 800-pixel video.
  const std::string cause = "0km/h照査によって停止ブレーキ 速度72 パターン72";
  const std::string keys = "停車後、0 (非常) にして r (ATS復帰)、5 で緩めてください";
  for (int moji : {0, 1}) {
    SCOPED_TRACE(moji);
    d.program.options.optMoji = moji;
    // Cause and keys are joined by ": ". The expected break keeps the colon on the first line and
    // drops the space, and both modes must wrap the same way.
    d.texts.commentaryText = cause + ": " + keys;
    d.cabView.videoVersion++;
    DrawVideoOverlay(d);
    std::vector<SceneText> lines;
    for (const SceneText& t : d.cabView.videoTopTexts) {
      if (t.colour == 0xFFFFFFFFu) lines.push_back(t);
    }
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, cause + ":") << "broken after the cause";
    EXPECT_EQ(lines[1].text, keys);
    for (const SceneText& line : lines) {
      EXPECT_GE(line.x, 0) << line.text;
      // Each wrapped line, measured by the window, must fit inside 800 pixels and its bottom
      // inside 600.
      EXPECT_LE(line.x + d.services.window.TextWidth(line), 800) << line.text;
      EXPECT_GE(line.y, 0);
      EXPECT_LE(line.y + line.size, 600) << "inside the picture";
    }
    EXPECT_GT(lines[1].y, lines[0].y);
  }
}

TEST(OverlayTest, TrafficTextsStackUpwardsAndAStandingTrainSeesTheClockRun) {
  InfoHarness h;
  Drive& d = h.d();
  d.signals.trafficSignalText = "進行";
  d.texts.boardingText = "4両";
  DrawVideoOverlay(d);
  // Only the second is drawn, one step (600 x 0.06) above the boarding text.
  EXPECT_EQ(h.WrittenText("進行")->y, 480 - 36);
  // The boarding text sits at 480, 600 x 0.8, the lowest of the stack.
  EXPECT_EQ(h.WrittenText("4両")->y, 480);
  d.signals.trafficDistanceText = "300m";
  d.cabView.videoVersion++;
  DrawVideoOverlay(d);
  // The distance text takes the step above the boarding text and pushes the signal text up a
  // further 36, to 408.
  EXPECT_EQ(h.WrittenText("300m")->y, 444);
  EXPECT_EQ(h.WrittenText("進行")->y, 408);

  // The picture stays (the train stands) but the clock moves on.
  d.clock.clockText = "10:00:01";
  // videoVersion is not bumped here, yet the new clock text is still written.
  DrawVideoOverlay(d);
  EXPECT_NE(h.WrittenText("10:00:01"), nullptr);
}

TEST(SimpleCabTest, LampsFollowTheHandles) {
  InfoHarness h;
  Drive& d = h.d();
  // These colours are 24-bit RGB without an alpha byte, unlike the 0xFF-topped overlay colours.
  constexpr uint32_t white = 0xFFFFFFu, red = 0xFF0000u, yellow = 0xFFFF00u, lime = 0x00FF00u;
  d.handles.brakeHandle = -3;
  UpdateSimpleCab(d);
  const SimpleCabIndication& k = d.cab.kantan;
  // Brake notch -3 lights the first three brake lamps red. At -3 the neutral lamp stays white; at
  // notch 0 it turns lime.
  for (int n = 0; n < 8; ++n) EXPECT_EQ(k.KB[n], n < 3 ? red : white) << n;
  EXPECT_EQ(k.KN, white);
  d.handles.brakeHandle = -8;
  UpdateSimpleCab(d);
  for (int n = 0; n < 8; ++n) EXPECT_EQ(k.KB[n], red);
  d.handles.brakeHandle = 0;
  UpdateSimpleCab(d);
  EXPECT_EQ(k.KN, lime);
  d.handles.powerHandle = 2;
  UpdateSimpleCab(d);
  // Power notch 2 lights the first two power lamps yellow and leaves the rest white.
  for (int n = 0; n < 5; ++n) EXPECT_EQ(k.KP[n], n < 2 ? yellow : white);
}

}  // namespace
}  // namespace varnok
