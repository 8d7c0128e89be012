/*
 * Checks the signal logic of a route drive. It covers block aspects counted back from the
 * preceding train, fixed, forced and station-bound aspects, the picture table, the signal in view
 * and its cab sprites, the preceding train's timetable run, and traffic-signal phases and texts.
 * Each test builds a fresh RouteDrive, sets route and drive state, places the train with At, then
 * calls UpdateSignals, MovePrecedingTrain or UpdateTrafficSignals and compares the state that
 * results. Table-driven tests wrap each case in SCOPED_TRACE so a failure names its row.
 */
#include "route/signals.h"

#include <gtest/gtest.h>

#include "route_fixture.h"

namespace varnok {
namespace {

using testing::RouteDrive;
using testing::Signal;
using Aspects = std::vector<int>;

// Five block signals whose views end at frames 100 .. 500; the train ahead
// at frame 450 stands in the block of the last one.
TEST(Signals, BlockWalkFromTheTrainAhead) {
  // heads gives the head type of each of the five signals, aspectSpeeds sets how many aspects
  // exist, and expected holds one aspect index per signal. In "four blocks" the train at 450 is in
  // the block of the signal at 400, which shows 0; each signal further back shows one more (1, 2,
  // 3), and the signal at 500, ahead of the train, shows the top index 4.
  const struct {
    const char* name;
    std::array<int, 5> heads;
    std::initializer_list<int> aspectSpeeds;
    int trainFrame;
    Aspects expected;
  } cases[] = {
      {"no train ahead", {2, 2, 2, 2, 2}, {0, 25, 45, 75, 100}, 0, {4, 4, 4, 4, 4}},
      {"between signals 0 and 1", {2, 2, 2, 2, 2}, {0, 25, 45, 75, 100}, 150, {4, 4, 4, 4, 4}},
      {"on the boundary stays in the block",
       {2, 2, 2, 2, 2},
       {0, 25, 45, 75, 100},
       400,
       {2, 1, 0, 4, 4}},
      {"four blocks", {2, 2, 2, 2, 2}, {0, 25, 45, 75, 100}, 450, {3, 2, 1, 0, 4}},
      {"protecting repeater moves the stop back",
       {2, 2, 2, 0, 2},
       {0, 25, 45, 75, 100},
       450,
       {2, 1, 0, 4, 4}},
      {"repeater copies the signal ahead",
       {2, 0, 2, 2, 2},
       {0, 25, 45, 75, 100},
       450,
       {2, 1, 1, 0, 4}},
      {"post without a head", {2, -1, 2, 2, 2}, {0, 25, 45, 75, 100}, 450, {2, 1, 1, 0, 4}},
      {"head type 1 shows 0 or 2", {2, 2, 1, 2, 2}, {0, 25, 45, 75, 100}, 450, {4, 3, 2, 0, 4}},
      {"head type 3 rounds 1 up to 2", {2, 2, 3, 2, 2}, {0, 25, 45, 75, 100}, 450, {4, 3, 2, 0, 4}},
      {"head type 3 rounds 3 up to 4", {3, 2, 2, 2, 2}, {0, 25, 45, 75, 100}, 450, {4, 2, 1, 0, 4}},
      {"three aspects end the walk early", {2, 2, 2, 2, 2}, {0, 45, 100}, 450, {2, 2, 1, 0, 2}},
  };
  // A new harness per case keeps aspects or signal state from one row out of the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RouteDrive h;
    h.Aspects(c.aspectSpeeds);
    h.Signals({Signal(c.heads[0], 100), Signal(c.heads[1], 200), Signal(c.heads[2], 300),
               Signal(c.heads[3], 400), Signal(c.heads[4], 500)});
    // A large end frame keeps the preceding train on the line; past the end frame its frame is
    // reset to 0, as the last PrecedingTrain check shows.
    h.route().preTrainEndFrame = 100000;
    h.d().signals.precedingTrainFrame = c.trainFrame;
    // Frame 0 puts the driven train behind all five signals, so every one is evaluated.
    h.At(0);
    UpdateSignals(h.d());
    EXPECT_EQ(h.AspectIndices(), c.expected);
  }
}

// The train ahead at 250 stands in signal 1's block, so a plain block signal shows 0. Each row
// shows whether fixedAspect 2, forcedAspect 3 or the block result wins for that kind, clock,
// departure flag and video mode.
TEST(Signals, FixedForcedAndStationBoundAspects) {
  const struct {
    const char* name;
    int kind;
    int fixedUntil;
    int forced;
    bool departed;
    int videoMode;
    int expected;  // of signal 1, with the train ahead in its block
  } cases[] = {
      {"block signal", 0, 0, 0, false, 0, 0},
      {"timed, before its time", 1, 5000, 0, false, 0, 2},
      {"timed, after its time", 1, 500, 0, false, 0, 0},
      {"always fixed", 2, 0, 0, false, 0, 2},
      {"until departure, not departed", 3, 0, 0, false, 0, 2},
      {"until departure, departed", 3, 0, 0, true, 0, 0},
      {"forced", 0, 0, 3, false, 0, 3},
      {"station clip", 0, 0, 3, false, 1, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RouteDrive h;
    SignalData s1 = Signal(2, 200, c.kind);
    s1.fixedAspect = 2;
    s1.fixedUntil = c.fixedUntil;
    s1.forcedAspect = c.forced;
    // flagIndex 4 ties the until-departure kind to departed[4], which each case sets below.
    s1.flagIndex = 4;
    h.Signals({Signal(2, 100), s1, Signal(2, 300)});
    h.route().preTrainEndFrame = 100000;
    h.d().signals.precedingTrainFrame = 250;
    // clockTicks 1000 lies between the two fixedUntil values, 500 and 5000, so the timed kind
    // flips between fixed and block.
    h.d().clock.clockTicks = 1000;
    h.d().stations.departed[4] = c.departed ? 1 : 0;
    h.d().video.videoMode = c.videoMode;
    h.At(0);
    UpdateSignals(h.d());
    EXPECT_EQ(h.AspectIndices()[1], c.expected);
  }
}

// Maps head type, aspect and train top speed to a picture number. Kind 2 with fixedAspect pins the
// aspect. Head 7 aspect 5 changes picture between maxSpeed 160 and 161, and head 8 between 120 and
// 200.
TEST(Signals, PictureTable) {
  const struct {
    int head, aspect, maxSpeed, expected;
  } cases[] = {
      {0, 0, 120, 1},  {0, 4, 120, 3},  {1, 2, 120, 4},  {2, 0, 120, 7},
      {2, 3, 120, 8},  {4, 3, 120, 15}, {5, 1, 120, 18}, {6, 5, 120, 25},
      {7, 5, 160, 28}, {7, 5, 161, 29}, {8, 5, 120, 33}, {8, 5, 200, 34},
      {9, 0, 120, 35}, {9, 7, 120, 42}, {2, 6, 120, 12},  // not in the table: the default of a
                                                          // proceed aspect
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "head " << c.head << " aspect " << c.aspect);
    TrainSpec train = testing::BasicTrain();
    train.maxSpeed = c.maxSpeed;
    // The harness takes the train spec, so maxSpeed reaches the picture choice.
    RouteDrive h(train);
    SignalData s = Signal(c.head, 200, 2);
    s.fixedAspect = c.aspect;
    h.Signals({Signal(2, 100), s});
    h.At(150);
    UpdateSignals(h.d());
    EXPECT_EQ(h.d().signals.signalPattern[1], c.expected);
    EXPECT_EQ(h.d().signals.nextSignalAspect, c.expected);
    // Out of view only stop (0) and proceed (12) are told apart.
    EXPECT_EQ(h.d().signals.signalPattern[0], 12);
  }
}

// At 250 both the near signal (view from 150) and the far one are in view, and the later row wins.
// Its picture 15 is head 4 aspect 3 from the picture table, and its row 2 becomes the callout row.
// At 315 both are behind, and every field reads the 999 sentinel.
TEST(Signals, SignalInViewLaterRowWinsAndLeavingForgetsIt) {
  RouteDrive h;
  SignalData near = Signal(2, 300, 2);
  near.fixedAspect = 0;
  near.viewStart = 150;
  SignalData far = Signal(4, 310, 2);
  far.fixedAspect = 3;
  far.signalId = 77;
  h.Signals({Signal(2, 100), near, far});
  h.At(250);
  UpdateSignals(h.d());
  const SignalState& s = h.d().signals;
  EXPECT_EQ(s.nextSignalAspect, 15);
  EXPECT_EQ(s.lastSignalAspect, 15);
  EXPECT_EQ(s.nextSignalId, 77);
  EXPECT_EQ(s.signalCalloutRow, 2);

  h.At(315);
  UpdateSignals(h.d());
  EXPECT_EQ(s.nextSignalAspect, 999);
  EXPECT_EQ(s.lastSignalAspect, 999);
  EXPECT_EQ(s.nextSignalId, 999);
  EXPECT_EQ(s.signalCalloutRow, 999);
}

TEST(Signals, SpritesOfTheSignalInView) {
  RouteDrive h;
  Drive& d = h.d();
  RouteSprites& rs = h.route().sprites;
  // Each sprite index gets the slot of the sprite pushed right after it, so the four indices are
  // distinct and valid.
  for (int* index : {&rs.signal, &rs.signalSub0, &rs.signalSub1, &rs.signalSub2}) {
    *index = static_cast<int>(d.cabView.sprites.size());
    d.cabView.sprites.push_back(Sprite{});
  }
  h.route().signalBaseX = 100;
  h.route().signalBaseY = 10;
  SignalData s = Signal(2, 200, 2);
  s.fixedAspect = 0;
  s.mainX = 5;
  s.mainY = 6;
  s.subPattern0 = 3;
  s.sub1Pattern = 4;
  s.sub1StopPattern = 9;
  s.sub1X = 20;
  s.sub2Pattern = 0;
  s.sub2StopPattern = 8;
  h.Signals({Signal(2, 100), s});
  h.At(150);
  UpdateSignals(d);
  auto sprite = [&](int index) { return d.cabView.sprites[static_cast<size_t>(index)]; };
  // Picture 7 is head 2 aspect 0. The position is the route base plus the signal offsets: 100 + 5
  // = 105 and 10 + 6 = 16.
  EXPECT_EQ(sprite(rs.signal).pattern, 7);
  EXPECT_EQ(sprite(rs.signal).x, 105);
  EXPECT_EQ(sprite(rs.signal).y, 16);
  EXPECT_EQ(sprite(rs.signalSub0).pattern, 3);
  EXPECT_EQ(sprite(rs.signalSub1).pattern, 9);  // the stop picture of sub-signal 1
  EXPECT_EQ(sprite(rs.signalSub1).x, 120);
  EXPECT_EQ(sprite(rs.signalSub2).pattern, 0);  // not shown: field 18 is 0

  // At 205 the signal at 200 is passed, and all four sprites get pattern 0.
  h.At(205);
  UpdateSignals(d);
  for (int index : {rs.signal, rs.signalSub0, rs.signalSub1, rs.signalSub2}) {
    EXPECT_EQ(sprite(index).pattern, 0);
  }
}

TEST(PrecedingTrain, RunsItsTimetableAtTheFilmedFrameRate) {
  RouteDrive h;
  Drive& d = h.d();
  // Stations start at frames 0, 3000 and 9000. Each preTrain row pairs a station with a speed and
  // a departure tick.
  for (int start : {0, 3000, 9000}) {
    StationData s;
    s.Start = start;
    h.route().stations.Add(s);
  }
  h.route().preTrain.Add(PreTrainData{0, 36, 300});
  h.route().preTrain.Add(PreTrainData{1, 72, 600});
  h.route().preTrain.Add(PreTrainData{2, 0, 0});
  h.route().preTrainEndFrame = 8000;
  d.signals.precedingTrainFrame = 1000;
  // 60 calls at 1000/60 ms each make one second of drive time.
  d.loop.frameMs = 1000.0L / 60;
  d.clock.clockTicks = 100;  // before its departure: it waits
  for (int i = 0; i < 60; ++i) MovePrecedingTrain(d);
  EXPECT_EQ(d.signals.precedingTrainFrame, 1000);
  EXPECT_EQ(d.signals.precedingTrainSpeed, 0);

  d.clock.clockTicks = 400;
  for (int i = 0; i < 60; ++i) MovePrecedingTrain(d);
  // At the filmed speed one second is 30 frames.
  EXPECT_EQ(d.signals.precedingTrainSpeed, 36);
  // At speed 36 the train moves 30 frames in that second; at 72 (below) it moves 60, so the
  // advance scales with the speed.
  EXPECT_EQ(d.signals.precedingTrainFrame, 1030);

  d.signals.precedingTrainFrame = 3000;
  d.clock.clockTicks = 700;
  for (int i = 0; i < 60; ++i) MovePrecedingTrain(d);
  EXPECT_EQ(d.signals.precedingTrainSpeed, 72);
  EXPECT_EQ(d.signals.precedingTrainFrame, 3060);

  // Behind the train it stays where it is.
  d.video.videoFrame = 4000;
  MovePrecedingTrain(d);
  EXPECT_EQ(d.signals.precedingTrainFrame, 3060);

  // Past the end frame it leaves the line.
  d.video.videoFrame = 0;
  d.signals.precedingTrainFrame = 8001;
  UpdateSignals(d);
  EXPECT_EQ(d.signals.precedingTrainFrame, 0);
}

// Builds a traffic signal at frame 1000, in view from 800 to 1000, with phases numbered 1 to 6.
// Only the first phase has the third field set to 1.
TrafficSignalData Traffic(std::array<int, 6> durations) {
  TrafficSignalData t;
  t.frame = 1000;
  t.viewStart = 800;
  t.viewEnd = 1000;
  for (int p = 0; p < 6; ++p) {
    t.phases[static_cast<size_t>(p)] =
        TrafficPhase{p + 1, durations[static_cast<size_t>(p)], p == 0 ? 1 : 0};
  }
  return t;
}

TEST(TrafficSignals, PhasesWithAZeroPhasePassedOver) {
  RouteDrive h;
  Drive& d = h.d();
  h.route().trafficSignals.Add(Traffic({30, 0, 50, 0, 0, 0}));
  // Priming the first counter with its duration makes phase 1 last ticks 1 to 29. The change to
  // phase 3 shows at tick 30, phase 3 runs its 50 ticks, and phase 1 returns at tick 80.
  d.signals.trafficSignals[0].counters[0] = 30;
  std::vector<int> phases;
  for (int tick = 1; tick <= 81; ++tick) {
    UpdateTrafficSignals(d);
    if (tick == 29 || tick == 30 || tick == 79 || tick == 80 || tick == 81) {
      phases.push_back(d.signals.trafficSignals[0].phase);
    }
  }
  // Phase 2 is passed over in the tick phase 1 ends; phases 4 to 6 likewise,
  // and phase 1 after phase 6 waits for the next tick's test.
  EXPECT_EQ(phases, (std::vector<int>{1, 3, 3, 1, 1}));
}

TEST(TrafficSignals, PicturesAndTexts) {
  RouteDrive h;
  Drive& d = h.d();
  d.settings.tcText = "信号進行";
  d.settings.stopsTexts = {"停止位置", "信号"};
  TrafficSignalData t = Traffic({30, 0, 50, 0, 0, 0});
  t.stopFrame = 990;
  t.approachEnd = 960;
  t.proceedPicture = 11;
  t.stopPicture = 12;
  h.route().trafficSignals.Add(t);
  // The counter is primed after SetUp, as in the test above, so the stop phase ends after 30
  // ticks.
  h.SetUp();
  d.signals.trafficSignals[0].counters[0] = 30;

  // The approach is told before the signal comes into view.
  h.At(700);
  UpdateTrafficSignals(d);
  EXPECT_EQ(d.signals.trafficSignalPicture, 0);
  // Before the view starts, the signal picture is 0, but the indicator already shows the stop
  // picture 12 during phase 1.
  EXPECT_EQ(d.signals.trafficIndicatorPicture, 12);

  h.At(900);  // in view, phase 1 (stop)
  UpdateTrafficSignals(d);
  EXPECT_EQ(d.signals.trafficSignalPicture, 1);
  EXPECT_EQ(d.signals.trafficIndicatorPicture, 12);
  EXPECT_EQ(d.signals.trafficSignalText, "");
  // 90 frames of 33.33 cm before the stop position: 30 m.
  EXPECT_EQ(d.signals.trafficDistanceText, "停止位置 30m");

  // After 30 more ticks phase 3 shows. The indicator switches to proceedPicture 11, and tcText
  // appears.
  for (int i = 0; i < 30; ++i) UpdateTrafficSignals(d);  // now phase 3 (proceed)
  EXPECT_EQ(d.signals.trafficSignalPicture, 3);
  EXPECT_EQ(d.signals.trafficIndicatorPicture, 11);
  EXPECT_EQ(d.signals.trafficSignalText, "信号進行");

  // At 995 the train is inside the last part of the view, and the distance text uses the second
  // stopsTexts label.
  h.At(995);  // near the end of the view: both pictures go
  UpdateTrafficSignals(d);
  EXPECT_EQ(d.signals.trafficSignalPicture, 0);
  EXPECT_EQ(d.signals.trafficIndicatorPicture, 0);
  EXPECT_EQ(d.signals.trafficDistanceText, "信号 2m");
}

}  // namespace
}  // namespace varnok
