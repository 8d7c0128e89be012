/*
 * Checks the train-protection step on small hand-built lines. Each test builds a RouteDrive with
 * Line, then adds signals, limits, checks or stations. It calls SetUp so the frame positions are
 * converted to centimetres, places the train with At or by writing odometerCm and videoFrame
 * directly, and runs Tick. Tick updates signals, then traffic signals, then runs TrainProtection,
 * so protection always reads the aspects of the current position. Results are read from
 * d.protection, from the brake latches ebLatchA and ebLatchC, and from the protection log through
 * Logged. AsciiDown stands in for the driver's confirmation and reset keys.
 */
#include "route/protection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "controls/keyboard.h"
#include "presentation/info.h"
#include "route/signals.h"
#include "route_fixture.h"

namespace varnok {
namespace {

using testing::RouteDrive;
using testing::Signal;

// Builds on the fixture's basic train and sets the protection type and its variant (through
// atsAlert). atsTime is fixed at 5, and the expiry tests count ticks against that value.
TrainSpec ProtectedTrain(int type, int variant) {
  TrainSpec t = testing::BasicTrain();
  t.atsType = type;
  t.atsAlert = variant;
  t.atsTime = 5;
  return t;
}

// Runs one tick. The order matters: the signal aspects must be current before TrainProtection
// reads them. Tests that need time to pass call this repeatedly.
void Tick(Drive& d) {
  UpdateSignals(d);
  UpdateTrafficSignals(d);
  TrainProtection(d);
}

// Compares each line's stored text exactly, not its Shown() form, so a folded repeat still
// matches. Any line anywhere in the log counts.
bool Logged(const Drive& d, const std::string& text) {
  const auto& log = d.protection.protectionLog;
  return std::any_of(log.begin(), log.end(), [&](const auto& line) { return line.text == text; });
}

// A line with a station every 100000 frames (3.3 km) and line speed
// `maxSpeed`; signal 1 is passed at frame 3000 (100000 cm).
RouteDrive Line(const TrainSpec& train, int maxSpeed = 90) {
  RouteDrive h(train);
  // The two stations are far apart, so maxSpeed applies at every position the tests use. Tests
  // that need a station stop move stations[1].Start onto the line.
  for (int start : {0, 99000}) {
    StationData s;
    s.Start = start;
    s.maxspeed = maxSpeed;
    h.route().stations.Add(s);
  }
  h.d().handles.brakeHandle = 0;  // released; drives start at emergency
  return h;
}

// Signal gives this signal a warnFrame 300 frames before its pass frame, 2700 for a pass at 3000.
// Aspect 0 has an aspectSpeeds entry of 0 km/h.
SignalData StopSignal(int passFrame) {
  SignalData s = Signal(2, passFrame, 2);
  s.fixedAspect = 0;
  return s;
}

// --- warning-point system ---------------------------------------------------

TEST(WarningPoint, ConfirmationNeedsABrakingPositionAndExpiryBrakes) {
  RouteDrive h = Line(ProtectedTrain(0, 0));
  Drive& d = h.d();
  // The stop signal passes at frame 3000, so its warning point falls at frame 2700, the position
  // that At(2700) uses below.
  h.Signals({Signal(2, 100), StopSignal(3000)});
  h.SetUp();
  d.motion.speedKmh = 50;
  h.At(2700);  // the warning point
  Tick(d);
  EXPECT_EQ(d.protection.atsCheckSpeed, 998);
  EXPECT_EQ(d.protection.atsAlarm, 1);

  h.At(2720);          // beyond the warning point
  AsciiDown(d, U' ');  // brake released: refused
  EXPECT_EQ(d.protection.atsAlarm, 1);
  // With the handle at -3 the same key is accepted, the alarm goes off and the check speed changes
  // from 998 to 999.
  d.handles.brakeHandle = -3;
  AsciiDown(d, U' ');
  EXPECT_EQ(d.protection.atsAlarm, 0);
  EXPECT_EQ(d.protection.atsCheckSpeed, 999);
  // Once the alarm is confirmed in time, the next tick leaves the emergency latch off.
  Tick(d);
  EXPECT_FALSE(d.handles.ebLatchA);

  // A second warning left unconfirmed for [ATS_Time] = 5 s.
  RouteDrive h2 = Line(ProtectedTrain(0, 0));
  Drive& d2 = h2.d();
  h2.Signals({Signal(2, 100), StopSignal(3000)});
  h2.SetUp();
  h2.At(2700);
  Tick(d2);
  h2.At(2720);
  for (int i = 0; i < 48; ++i) Tick(d2);  // 49 ticks with the alarm on
  EXPECT_FALSE(d2.handles.ebLatchA);
  // This is the 50th tick with the alarm on and the first past the 5 s of atsTime. It latches the
  // emergency brake and forces the power notch to 0.
  Tick(d2);
  EXPECT_TRUE(d2.handles.ebLatchA);
  EXPECT_EQ(d2.handles.powerNotch, 0);
}

TEST(WarningPoint, PassingAStopSignal) {
  // The stop signal is in view from frame 2920 (viewEnd - 80), so at frame 2990 its aspect is
  // read, and frame 3001 lies just past its pass frame. Passing it sets the check speed to 0. Only
  // the released handle gets the emergency latch and the alarm; with the handle at -train.brake,
  // neither is set.
  for (bool emergency : {false, true}) {
    SCOPED_TRACE(emergency ? "handle at emergency" : "handle released");
    RouteDrive h = Line(ProtectedTrain(0, 0));
    Drive& d = h.d();
    h.Signals({Signal(2, 100), StopSignal(3000)});
    h.SetUp();
    d.motion.speedKmh = 30;
    h.At(2990);
    Tick(d);
    EXPECT_EQ(d.signals.nextSignalAspect, 7);
    // -d.train.brake is the handle position the trace calls emergency.
    if (emergency) d.handles.brakeHandle = -d.train.brake;
    h.At(3001);
    Tick(d);
    EXPECT_EQ(d.protection.atsCheckSpeed, 0);
    EXPECT_EQ(d.handles.ebLatchA, !emergency);
    EXPECT_EQ(d.protection.atsAlarm, emergency ? 0 : 1);
  }
}

TEST(WarningPoint, VariantOneChecksTheSpeedAtTheSignal) {
  for (int speed : {40, 50}) {
    RouteDrive h = Line(ProtectedTrain(0, 1));
    Drive& d = h.d();
    SignalData s = Signal(2, 3000, 2);
    s.fixedAspect = 2;  // picture 8: aspectSpeeds[2] = 45
    h.Signals({Signal(2, 100), s});
    h.SetUp();
    d.motion.speedKmh = speed;
    h.At(2990);
    Tick(d);
    h.At(3001);
    Tick(d);
    EXPECT_EQ(d.protection.atsCheckSpeed, 45);
    // The alarm needs a speed strictly above the signal's 45 km/h, so 40 stays quiet and 50 raises
    // it.
    EXPECT_EQ(d.protection.atsAlarm, speed > 45 ? 1 : 0);
  }
}

// --- pattern system -----------------------------------------------------------

TEST(AtsP, StopSignalPatternStartsOnlyInAWindow) {
  const struct {
    const char* name;
    long double distanceCm;
    int expected;
  } cases[] = {
      {"700 m: out of reach", 70000, 999},    {"595 m: first window", 59500, 6},
      {"400 m: between windows", 40000, 999}, {"275 m: window", 27500, 6},
      {"17.5 m: last window", 1750, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RouteDrive h = Line(ProtectedTrain(1, 0));
    Drive& d = h.d();
    h.Signals({Signal(2, 100), StopSignal(3000)});
    // A 60 km/h limit transmitter in a window further on must not be looked at.
    SpeedLimitData limit;
    limit.limit = 60;
    limit.transmitterKind = 1;
    // At 3585 frames the limit lies 195 m (19500 cm) beyond the stop signal at 100000 cm.
    limit.startFrame = 3585;  // 119500 cm
    h.route().speedLimits.Add(limit);
    h.SetUp();
    d.motion.speedKmh = 5;
    // This puts the train distanceCm short of the signal at 100000 cm. videoFrame stays at 1000,
    // so the odometer alone carries the distance.
    d.motion.odometerCm = 100000 - c.distanceCm;
    d.video.videoFrame = 1000;
    Tick(d);
    EXPECT_EQ(d.protection.patternTargetSpeed, c.expected);
    // On a hit the target is the signal's own position. The log gives the distance in whole
    // metres, rounded half to even: 59500 cm gives 595, and 1750 cm gives 17.5, which rounds to
    // 18.
    if (c.expected == 6) {
      EXPECT_EQ(d.protection.patternTargetCm, 100000);
      EXPECT_TRUE(
          Logged(d, "停止信号まで" + std::to_string(RoundHalfEven(c.distanceCm / 100)) + "m"));
    }
  }
}

TEST(AtsP, CurvesAndStates) {
  const struct {
    const char* name;
    int variant;
    int target;
    long double distanceCm;
    long double speed;
    long double P, W;
    int state;
    bool latchA, latchC;
  } cases[] = {
      {"stop pattern inside 5 m is 6 km/h", 0, 6, 400, 10, 6, 0, 3, false, true},
      {"creeping under 6 km/h at the stop pattern warns", 0, 6, 400, 5, 6, 0, 1, false, false},
      {"stop pattern 100 m out", 0, 6, 10000, 40, 49, 34, 1, false, false},
      {"target passed: P and W from aspect 4", 0, 6, -100, 30, 80, 80, 0, false, false},
      {"ATS-PT brakes with the emergency brake", 1, 6, 400, 10, 6, 0, 3, true, false},
      {"D-ATS-P above 25 km/h: service brake", 2, 25, 2000, 40, 32, 19, 2, false, true},
      {"D-ATS-P at 25 km/h or less: emergency", 2, 6, 400, 20, 6, 0, 2, true, false},
      {"no pattern, warning against the line speed", 0, 999, 0, 96, 100, 100, 1, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RouteDrive h = Line(ProtectedTrain(1, c.variant));
    Drive& d = h.d();
    // Aspect 4 is set to 80 km/h here, and the passed-target case expects that 80 for both P and
    // W.
    h.Aspects({0, 25, 45, 75, 80});
    h.Signals({Signal(2, 100), StopSignal(3000)});
    h.SetUp();
    d.motion.odometerCm = 100000 - c.distanceCm;
    d.video.videoFrame = 1000;
    d.motion.speedKmh = c.speed;
    // The target is written straight into the state instead of coming from a passed transmitter,
    // so each case starts with a pattern already running toward 100000 cm.
    d.protection.patternTargetSpeed = c.target;
    d.protection.patternTargetCm = 100000;
    Tick(d);
    // The expected P values match the curve in the comment of StationCode62SlowsEveryLaterPattern:
    // 5 m short, 3.5 km/h/s, rounded. At 100 m out: (100 - 5) x 3.5 x 7.2 + 6 x 6 = 2430, whose
    // square root 49.3 gives 49. For D-ATS-P: (20 - 5) x 3.5 x 7.2 + 25 x 25 = 1003, which gives
    // 31.7 and rounds to 32.
    EXPECT_EQ(d.protection.patternSpeed, c.P);
    EXPECT_EQ(d.protection.patternWarningSpeed, c.W);
    EXPECT_EQ(d.protection.atsPState, c.state);
    EXPECT_EQ(d.handles.ebLatchA, c.latchA);
    EXPECT_EQ(d.handles.ebLatchC, c.latchC);
  }
}

// A 60 km/h limit's transmitter at frame 3000 (100000 cm), approached at
// 80 km/h from 595 m off.
void ApproachLimit60(RouteDrive& h) {
  SpeedLimitData limit;
  limit.limit = 60;
  limit.transmitterKind = 1;
  limit.startFrame = 3000;
  h.route().speedLimits.Add(limit);
  h.SetUp();
  Drive& d = h.d();
  d.video.videoFrame = 1000;
  d.motion.speedKmh = 80;
  // This is 595 m short of the transmitter, the first window in which a pattern was seen to start
  // in the stop-signal test.
  d.motion.odometerCm = 100000 - 59500;
  Tick(d);
}

TEST(AtsP, SpeedLimitPatternBrakesReleasesAndIsErasedAtTheLimit) {
  RouteDrive h = Line(ProtectedTrain(1, 0), 120);
  Drive& d = h.d();
  ApproachLimit60(h);
  // A 60 km/h limit gives a pattern target of 68.
  EXPECT_EQ(d.protection.patternTargetSpeed, 68);
  EXPECT_TRUE(Logged(d, "60km/h照査まで595m"));

  // The existing P = 69 follows from the curve: (10 - 5) x 3.5 x 7.2 + 68 x 68 = 4750, and its
  // square root 68.9 rounds to 69. At 80 km/h the train is over P, so the service latch sets.
  d.motion.odometerCm = 100000 - 1000;  // P = 69
  Tick(d);
  EXPECT_EQ(d.protection.atsPState, 2);
  EXPECT_TRUE(d.handles.ebLatchC);
  EXPECT_TRUE(Logged(d, "68km/h照査によってブレーキ 速度80 パターン69"));

  d.motion.speedKmh = 58;  // not yet under 68 - 10
  Tick(d);
  EXPECT_EQ(d.protection.atsPState, 2);
  // The release needs a speed strictly under 68 - 10 = 58, so 58 holds the brake and 57 lets it
  // go.
  d.motion.speedKmh = 57;
  Tick(d);
  EXPECT_EQ(d.protection.atsPState, 0);
  EXPECT_FALSE(d.handles.ebLatchC);
  EXPECT_TRUE(Logged(d, "ブレーキ緩解"));

  // At 4 m short of the limit's transmitter the pattern is erased and the log says so.
  d.motion.odometerCm = 100000 - 400;
  Tick(d);
  EXPECT_EQ(d.protection.patternTargetSpeed, 999);
  EXPECT_TRUE(Logged(d, "速度照査パターン消去"));
}

// ATS-PT brakes in emergency: its pattern lets go below the limit, but the
// emergency brake holds until its reset, so no release is logged.
TEST(AtsP, NoReleaseIsLoggedWhileTheEmergencyBrakeHolds) {
  RouteDrive h = Line(ProtectedTrain(1, 1), 120);
  Drive& d = h.d();
  ApproachLimit60(h);
  d.motion.odometerCm = 100000 - 1000;
  Tick(d);
  // ATS-PT's pattern brake sets the emergency latch, not the service one.
  ASSERT_TRUE(d.handles.ebLatchA);
  d.motion.speedKmh = 40;
  Tick(d);
  EXPECT_EQ(d.protection.atsPState, 0);
  EXPECT_TRUE(d.handles.ebLatchA);
  EXPECT_FALSE(Logged(d, "ブレーキ緩解"));
}

// The log folds a line only into the one just before it, so it keeps the
// order things happened in.
TEST(ProtectionLog, FoldsOnlyARepeatOfTheLastLine) {
  RouteDrive h = Line(ProtectedTrain(1, 0));
  Drive& d = h.d();
  h.SetUp();
  // The log is cleared so the comparison covers only the writes below.
  d.protection.protectionLog.clear();
  auto write = [&](int tick, const char* text) {
    // timerTicks is set before each write, because folding depends on the tick as well as on the
    // text.
    d.loop.timerTicks = tick;
    ProtectionMessage(d, text);
  };
  write(1, "A");
  write(2, "A");  // the same again next tick: counted
  write(2, "B");
  write(3, "A");  // B came between: a line of its own
  write(4, "A");
  write(9, "A");  // written again after a pause: a new event
  std::vector<std::string> shown;
  for (const ProtectionLogLine& line : d.protection.protectionLog) shown.push_back(line.Shown());
  // A count above one is shown as " ×N" after the text, and a single line is shown bare.
  EXPECT_EQ(shown, (std::vector<std::string>{"A ×2", "B", "A ×2", "A"}));
}

TEST(AtsP, StationCode62SlowsEveryLaterPattern) {
  RouteDrive h = Line(ProtectedTrain(1, 0), 120);
  Drive& d = h.d();
  d.route.stations[1].Start = 3000;  // 100000 cm; its stop pattern 62 m beyond
  d.route.stations[1].pattern = 62;
  h.Signals({Signal(2, 100), StopSignal(5000)});  // 166667 cm
  h.SetUp();
  d.video.videoFrame = 1000;
  d.motion.speedKmh = 30;
  // 106200 cm is the station's stop target, 62 m past 100000 cm. The train starts 595 m short of
  // it.
  d.motion.odometerCm = 106200 - 59500;
  Tick(d);
  EXPECT_EQ(d.protection.patternTargetSpeed, 0);
  // Pattern code 62 sets the deceleration to 2.5. Keeping it in program.lastPatternDecel carries
  // it to patterns built after this station.
  EXPECT_EQ(d.protection.patternDecel, 2.5L);
  EXPECT_EQ(d.program.lastPatternDecel, 2.5L);

  // Marking the station closed erases its stop pattern on the next tick.
  d.stations.closed[1] = 1;
  Tick(d);
  EXPECT_EQ(d.protection.patternTargetSpeed, 999);
  EXPECT_TRUE(Logged(d, "停車駅パターン消去"));

  // Next the stop signal at frame 5000 is approached from 595 m, and its pattern uses the 2.5 kept
  // from the station.
  d.motion.odometerCm = FrameToCm(d.route, 5000) - 59500;
  Tick(d);
  EXPECT_EQ(d.protection.patternTargetSpeed, 6);
  // sqrt(590 m x 2.5 x 7.2 + 6 x 6) = 103.2; at 3.5 km/h/s it would be 122.
  EXPECT_EQ(d.protection.patternSpeed, 103);
}

TEST(AtsP, LeavingAStationEndsItsStopPattern) {
  // Conductor routes mark the station closed; one-man routes only departed.
  for (bool oneMan : {false, true}) {
    SCOPED_TRACE(oneMan ? "one-man" : "conductor");
    RouteDrive h = Line(ProtectedTrain(1, 0), 120);
    Drive& d = h.d();
    d.route.stations[1].Start = 3000;
    d.route.stations[1].pattern = 30;  // target 103000 cm
    h.SetUp();
    d.video.videoFrame = 1000;
    d.motion.speedKmh = 10;
    d.motion.odometerCm = 103000 - 4500;  // arriving, 15 m short of the stop
    Tick(d);
    EXPECT_EQ(d.protection.patternTargetSpeed, 0);
    (oneMan ? d.stations.departed : d.stations.closed)[1] = 1;
    Tick(d);
    EXPECT_EQ(d.protection.patternTargetSpeed, 999);
  }
  // Leaving the platform after its stop but before any flag is set (early,
  // or at the start station of a one-man drive) does not arm it either; a
  // train running through without a stop is stop-braked by it.
  for (bool stood : {true, false}) {
    SCOPED_TRACE(stood ? "stood at the platform" : "overran it");
    RouteDrive h = Line(ProtectedTrain(1, 0), 120);
    Drive& d = h.d();
    d.route.stations[1].Start = 3000;
    d.route.stations[1].pattern = 30;
    h.SetUp();
    d.stations.stoodInWindow[1] = stood;
    // The video is past the station's frame 3000. The odometer is 17.5 m short of the 103000 cm
    // stop target, the last window distance.
    d.video.videoFrame = 3040;
    d.motion.speedKmh = 10;
    d.motion.odometerCm = 103000 - 1750;
    Tick(d);
    EXPECT_EQ(d.protection.patternTargetSpeed, stood ? 999 : 0);
  }
}

TEST(AtsP, PassingAClearedSignalDropsTheStopPattern) {
  RouteDrive h = Line(ProtectedTrain(1, 0));
  Drive& d = h.d();
  SignalData s = Signal(2, 3000, 2);
  // Aspect 4 is 100 km/h in the fixture's default aspect speeds, so passing this signal gives a
  // check speed of 100 and drops the stop pattern written below.
  s.fixedAspect = 4;
  h.Signals({Signal(2, 100), s});
  h.SetUp();
  d.motion.speedKmh = 5;
  d.protection.patternTargetSpeed = 6;
  d.protection.patternTargetCm = 100000;
  h.At(2990);
  Tick(d);
  h.At(3001);
  Tick(d);
  EXPECT_EQ(d.protection.atsCheckSpeed, 100);
  EXPECT_EQ(d.protection.patternTargetSpeed, 999);
}

// The next signal often comes into view where this one stands: passing the
// red signal checks the red picture on every tick of its passing window,
// not the clear one now in view, so the stop pattern and its brake stay.
TEST(AtsP, PassingARedSignalChecksItsOwnPicture) {
  RouteDrive h = Line(ProtectedTrain(1, 0));
  Drive& d = h.d();
  SignalData next = Signal(2, 5000, 2);
  next.fixedAspect = 4;
  next.viewStart = 3000;
  h.Signals({Signal(2, 100), StopSignal(3000), next});
  h.SetUp();
  d.motion.speedKmh = 30;
  d.protection.patternTargetSpeed = 6;
  d.protection.patternTargetCm = 100000;
  // At 2990 the red signal is in view before its pass frame. The three later frames all lie after
  // it, while the next signal is already in view from 3000.
  for (int frame : {2990, 3001, 3003, 3005}) {
    h.At(frame);
    Tick(d);
  }
  // The clear signal beyond is in view.
  ASSERT_NE(d.signals.nextSignalAspect, SignalState::kNone);
  ASSERT_FALSE(IsStopPicture(d.signals.nextSignalAspect));
  EXPECT_EQ(d.protection.atsCheckSpeed, 0);
  EXPECT_EQ(d.protection.patternTargetSpeed, 6);
  EXPECT_EQ(d.protection.atsPState, 3);
  EXPECT_TRUE(d.handles.ebLatchC);
}

TEST(AtsP, ResetKeyReleasesTheStopBrakeOnceStopped) {
  RouteDrive h = Line(ProtectedTrain(1, 0));
  Drive& d = h.d();
  h.Signals({Signal(2, 100), StopSignal(3000)});
  h.SetUp();
  d.video.videoFrame = 1000;
  d.motion.speedKmh = 10;
  // This is 4 m short at 10 km/h under the stop pattern, the same case that latches the service
  // brake in CurvesAndStates.
  d.motion.odometerCm = 100000 - 400;
  d.protection.patternTargetSpeed = 6;
  d.protection.patternTargetCm = 100000;
  Tick(d);
  ASSERT_TRUE(d.handles.ebLatchC);
  d.motion.speedKmh = 0;
  Tick(d);
  EXPECT_TRUE(d.handles.ebLatchC);  // nothing else releases it
  // The handle is put at emergency before the reset key is pressed.
  d.handles.brakeHandle = -d.train.brake;
  AsciiDown(d, U'r');
  EXPECT_FALSE(d.handles.ebLatchC);
  EXPECT_EQ(d.protection.atsPState, 0);
}

// --- cab signalling -------------------------------------------------------------

TEST(CabSignal, StopPictureNeedsTheResetOthersReleaseThemselves) {
  for (int aspect : {0, 2}) {
    SCOPED_TRACE(aspect);
    RouteDrive h = Line(ProtectedTrain(2, 0));
    Drive& d = h.d();
    // The cab-signal speeds are indexed by aspect, so aspect 2 means 45 km/h.
    for (int v : {0, 25, 45, 75, 100}) d.cabLayout.cabSignalSpeeds.Add(v);
    SignalData s = Signal(9, 3000, 2);
    s.fixedAspect = aspect;
    h.Signals({Signal(9, 100), s});
    h.SetUp();
    // Frame 2950 lies inside the signal's view window, 2920 to 3000.
    h.At(2950);
    d.motion.speedKmh = 50;
    Tick(d);
    EXPECT_EQ(d.signals.nextSignalAspect, aspect == 0 ? 35 : 37);
    EXPECT_EQ(d.handles.ebLatchA, aspect == 0);
    EXPECT_EQ(d.handles.ebLatchC, aspect == 2);
    // 44.5 is under aspect 2's 45 km/h, so the service latch lets go by itself. The stop aspect's
    // emergency latch stays on.
    d.motion.speedKmh = 44.5L;
    Tick(d);
    EXPECT_EQ(d.handles.ebLatchA, aspect == 0);
    EXPECT_FALSE(d.handles.ebLatchC);
  }
}

// --- speed checks and look-ahead -------------------------------------------------

TEST(SpeedCheck1, RowWithASignalWaitsForItsStopAspect) {
  RouteDrive h = Line(ProtectedTrain(0, 0));
  Drive& d = h.d();
  SignalData s3 = Signal(2, 400, 2);
  s3.fixedAspect = 4;
  h.Signals({Signal(2, 100), Signal(2, 200), Signal(2, 300), s3, Signal(2, 5000)});
  for (int signal : {3, -1}) {
    SpeedCheckData row;
    row.field1 = 40;
    row.field2 = 45;
    row.field3 = 1000;
    row.field4 = signal;
    // Both rows check 40 and 45 from frame 1000. One row is tied to signal index 3, the clear s3;
    // the other has -1.
    h.route().speedCheck1.Add(row);
  }
  h.SetUp();
  d.handles.brakeHandle = -d.train.brake;  // keep the warning point out of it
  h.At(1100);
  d.motion.speedKmh = 60;
  Tick(d);
  EXPECT_EQ(d.protection.atsAlarm, 0);
  EXPECT_FALSE(d.protection.speedCheck1Done[0]);
  EXPECT_FALSE(d.protection.speedCheck1Done[1]);

  // Turning signal 3 to aspect 0 makes row 0 fire on the next tick, which raises the alarm and
  // sets its done flag. Row 1, with -1, stays undone.
  h.route().signals[3].fixedAspect = 0;
  Tick(d);
  EXPECT_EQ(d.protection.atsAlarm, 1);
  EXPECT_TRUE(d.protection.speedCheck1Done[0]);
  EXPECT_FALSE(d.protection.speedCheck1Done[1]);
  // One more tick with the alarm still unconfirmed latches the emergency brake.
  Tick(d);
  EXPECT_TRUE(d.handles.ebLatchA);
}

TEST(SpeedCheck3, StretchAndLineSpeedUseTheServiceBrake) {
  RouteDrive h = Line(ProtectedTrain(0, 0), 80);
  Drive& d = h.d();
  // The rows below cover both checks. The stretch runs from frame 1000 to frame 2000 at 50 km/h.
  // Beyond it, maxSpeedCheck 1 checks against the line speed of 80. Each check brakes above its
  // limit and releases under it, through the service latch.
  h.route().maxSpeedCheck = 1;
  SpeedCheckData row;
  row.field1 = 50;
  row.field3 = 1000;
  row.field4 = 2000;
  h.route().speedCheck3.Add(row);
  h.SetUp();
  const struct {
    int frame;
    long double speed;
    bool latchC;
  } steps[] = {{1500, 55, true}, {1500, 45, false}, {2500, 85, true}, {2500, 75, false}};
  for (const auto& s : steps) {
    h.At(s.frame);
    d.motion.speedKmh = s.speed;
    Tick(d);
    EXPECT_EQ(d.handles.ebLatchC, s.latchC) << s.frame << " " << static_cast<double>(s.speed);
  }
}

// Every brake of the protection leaves one line in the log saying what
// checked, at what speed, against what limit, and the guidance line shows
// it while the brake holds.
TEST(Interventions, EachBrakeSaysWhy) {
  // This row is shared by two cases whose lambdas capture it by reference. It lives for the whole
  // loop.
  SpeedCheckData stretch;
  stretch.field1 = 50;
  stretch.field3 = 1000;
  stretch.field4 = 2000;
  const struct {
    const char* name;
    TrainSpec train;
    std::function<void(RouteDrive&)> route;
    int frame;
    long double speed;
    int ticks;
    bool emergency;
    std::string why;
  } cases[] = {
      {"an alarm left unconfirmed", ProtectedTrain(0, 0),
       [](RouteDrive& h) {
         h.Signals({Signal(2, 100), StopSignal(3000)});
       },
       2700, 50, 51, true, "ATS警報の確認なし(5秒)によって非常ブレーキ 速度50"},
      {"[SpeedCheck2]", ProtectedTrain(0, 0),
       [&](RouteDrive& h) { h.route().speedCheck2.Add(stretch); }, 1500, 55, 2, true,
       "区間照査によって非常ブレーキ 速度55 制限50"},
      {"[SpeedCheck3]", ProtectedTrain(1, 0),
       [&](RouteDrive& h) { h.route().speedCheck3.Add(stretch); }, 1500, 55, 1, false,
       "区間照査によって常用最大ブレーキ 速度55 制限50"},
      {"[MaxSpeedCheck] 1", ProtectedTrain(0, 0),
       [](RouteDrive& h) { h.route().maxSpeedCheck = 1; }, 2500, 95, 1, false,
       "線区最高速度照査によって常用最大ブレーキ 速度95 制限90"},
      {"[MaxSpeedCheck] 1, just over", ProtectedTrain(0, 0),
       [](RouteDrive& h) { h.route().maxSpeedCheck = 1; }, 2500, 90.04L, 1, false,
       "線区最高速度照査によって常用最大ブレーキ 速度90.1 制限90"},
      {"[MaxSpeedCheck] 2", ProtectedTrain(0, 0),
       [](RouteDrive& h) { h.route().maxSpeedCheck = 2; }, 2500, 95, 1, true,
       "線区最高速度照査によって非常ブレーキ 速度95 制限90"},
      {"a cab signal's speed", ProtectedTrain(2, 0),
       [](RouteDrive& h) {
         for (int v : {0, 25, 45, 75, 100}) h.d().cabLayout.cabSignalSpeeds.Add(v);
         SignalData s = Signal(9, 3000, 2);
         s.fixedAspect = 2;
         h.Signals({Signal(9, 100), s});
       },
       2950, 50, 1, false, "ATC信号照査によって常用最大ブレーキ 速度50 制限45"},
  };
  // Each case gets a fresh line at 90 km/h. Its route lambda runs before SetUp, so the rows the
  // lambda adds are converted too.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RouteDrive h = Line(c.train);
    Drive& d = h.d();
    c.route(h);
    h.SetUp();
    h.At(c.frame);
    d.motion.speedKmh = c.speed;
    for (int i = 0; i < c.ticks; ++i) Tick(d);
    // Cases marked emergency expect latch A; the others expect the service latch C.
    EXPECT_TRUE(c.emergency ? d.handles.ebLatchA : d.handles.ebLatchC);
    EXPECT_TRUE(Logged(d, c.why));
    // While the brake holds, the guidance line is "0" followed by the same reason text.
    EXPECT_EQ(BuildGuidance(d), "0" + c.why);
  }
}

TEST(Upcoming, LimitsAndChecksInApproach) {
  RouteDrive h = Line(ProtectedTrain(0, 0));
  Drive& d = h.d();
  for (int frame : {3000, 4000}) {
    SpeedLimitData limit;
    // The limits are at frame 3000 (100000 cm) and frame 4000, both at line speed 90 with no
    // transmitter kind set.
    limit.limit = frame == 3000 ? 60 : 40;
    limit.startFrame = frame;
    h.route().speedLimits.Add(limit);
  }
  h.SetUp();
  d.protection.atsPowerOn = 0;  // the look-ahead runs anyway
  d.video.videoFrame = 100;
  d.motion.speedKmh = 80;
  // Braking distance from 80 to 60: (140 x 20 / 21.6 + 80) = 209.6 -> 210 m.
  d.motion.odometerCm = 100000 - 21100;
  Tick(d);
  EXPECT_EQ(d.protection.upcomingLimit, 999);
  EXPECT_EQ(d.protection.upcomingLimitM, 998);
  d.motion.odometerCm = 100000 - 20900;
  Tick(d);
  EXPECT_EQ(d.protection.upcomingLimit, 60);
  EXPECT_EQ(d.protection.upcomingLimitM, 209);
  EXPECT_EQ(d.protection.secondLimit, 999);  // 40 km/h is 1.2 km further

  // A movie stop before the limit hides it.
  h.route().movieStop.Add(2000);
  Tick(d);
  EXPECT_EQ(d.protection.upcomingLimit, 999);
}

TEST(ProtectionOff, WarningLoopsWhilePowerIsUsedWithTheProtectionSwitchedOff) {
  TrainSpec train = ProtectedTrain(0, 0);
  train.atsWarn = 40;
  RouteDrive h = Line(train);
  Drive& d = h.d();
  // A silent 0.1 s mono buffer, 2205 samples at 22050 Hz, goes into slot 40 (the train's atsWarn),
  // so the warning has a sound to play and report a status for.
  std::vector<short> pcm(2205, 0);
  d.services.sound.SetBuffer(40, d.services.sound.CreateBufferPcm16(pcm.data(), 2205, 1, 22050));
  h.SetUp();
  const struct {
    int powerOn, optAts, handle;
    bool warns;
  } cases[] = {
      {0, 0, 2, true},   // switched off for this drive, power notch 2
      {0, 0, 1, false},  // notch 1
      {0, 1, 3, false},  // switched off in the options: no warning
      {1, 0, 3, false},  // protection on
  };
  // The cases run in sequence on one drive, so after the warning case each tick must also bring
  // the status back to 0 once the condition no longer holds.
  for (const auto& c : cases) {
    d.protection.atsPowerOn = c.powerOn;
    d.program.options.optAts = c.optAts;
    d.handles.powerHandle = c.handle;
    Tick(d);
    EXPECT_EQ(d.services.sound.Status(40), c.warns ? 5 : 0)
        << c.powerOn << " " << c.optAts << " " << c.handle;
  }
}

}  // namespace
}  // namespace varnok
