// The cab view's sprite table frame by frame and tick by tick: needles,
// lamps, the digital speed, stop lines, boards, tunnels and the panel shake.
#include "presentation/cab_render.h"

#include <gtest/gtest.h>

#include "drive_harness.h"
#include "presentation/trackside.h"

namespace varnok {
namespace {

using testing::DriveHarness;

// Height of the harness's video; the stop lines and the remaining-distance board are placed up
// from it (480 minus an offset).
constexpr int kVideoHeight = 480;

// A drive whose cab view has a sprite for each instrument the tests look at.
struct CabHarness : DriveHarness {
  // Gives each named cab sprite a sprite resting at 200, each extra one a sprite at 300, and each
  // trackside index a sprite of its own, so tests can read positions against those bases; one
  // station is added so route.stations[0] exists.
  CabHarness() {
    Drive& dr = d();
    dr.settings.videoWidth = 640;
    dr.settings.videoHeight = kVideoHeight;
    CabSprites& s = dr.cabSprites;
    for (CabSprite* sprite :
         {&s.panel, &s.panel2, &s.lampPower, &s.lampGen, &s.lampAir, &s.lampEle, &s.lampFin,
          &s.lampConst, &s.needleSpeed, &s.needleBC, &s.needleV, &s.needleBrake, &s.needleI,
          &s.needleBCL, &s.needleIpL, &s.needleIbL, &s.digiSpeed}) {
      Add(*sprite, 200);
    }
    for (CabSprite& other : s.others) Add(other, 300);
    RouteSprites& rs = dr.route.sprites;
    for (int* index :
         {&rs.stopMarker, &rs.stopLineS, &rs.stopLineM, &rs.stopLineE, &rs.remain, &rs.sign,
          &rs.crossLamp, &rs.crossIndicator, &rs.slope, &rs.limit, &rs.monitor}) {
      *index = dr.cabView.AddSprite(MakeSprite("trackside", 0, 7, 10, 10, 100));
    }
    // PanelShake puts the monitor sprite at this y plus the shake, so -4 gives 36, though the
    // sprite was made at 7.
    dr.route.monitor.y = 40;
    StationData station;
    station.genkai = 500;
    dr.route.stations.Add(station);
  }
  // Registers the sprite and records its top, the rest position PanelShake offsets from: 200
  // shaken by -4 gives the 196 checked below.
  void Add(CabSprite& sprite, int top) {
    sprite.index = d().cabView.AddSprite(MakeSprite("cab", 10, top, 0, 0, 10, false));
    sprite.top = top;
  }
  Sprite& Of(const CabSprite& sprite) { return d().cabView.sprites[sprite.index]; }
  Sprite& Of(int index) { return d().cabView.sprites[index]; }
  // Frames run UpdateCabView, which sets round and linear needles, digits, stop lines and the
  // distance board. Ticks bump timerTicks before the lamp and gradient ticks, so blink timing sees
  // the new count, and they drive the lamps, the eased brake needle, the voltmeter, the tunnel
  // level and the gradient board.
  void Frames(int n) {
    for (int i = 0; i < n; ++i) UpdateCabView(d());
  }
  void Ticks(int n) {
    for (int i = 0; i < n; ++i) {
      d().loop.timerTicks++;
      CabLampsTick(d());
      GradientBoardTick(d());
    }
  }
};

// zero is the needle's reading at value 0 (an angle for round needles, a y for linear ones) and
// one its change per unit; c is the low-speed rate SpeedNeedleDegrees uses below 10 km/h.
Meter Needle(int zero, long double one, long double c = 0) {
  Meter m;
  m.zero = zero;
  m.one = one;
  m.c = c;
  return m;
}

TEST(CabNeedles, SpeedNeedleAngles) {
  struct Case {
    long double c, v, degrees;
  };
  // zero -135, one 2.25: a 270-degree dial for 0..120 km/h.
  const Case cases[] = {
      {0, 0, -135},   {0, 60, 0},   {0, 120, 135},
      {4, 5, -115},   {4, 10, -95}, {4, 9.99L, -95.04L},  // continuous at 10 km/h
      {4, 60, 17.5L}, {1, 2, -133},
  };
  // With c 0 the angle is zero + one × v (60 km/h: -135 + 135 = 0). With c set, it turns c degrees
  // per km/h up to 10 km/h, then at one from there: c 4 at 60 gives -135 + 40 + 50 × 2.25 = 17.5.
  for (const Case& k : cases) {
    EXPECT_NEAR(SpeedNeedleDegrees(Needle(-135, 2.25L, k.c), k.v), k.degrees, 1e-9)
        << "c " << static_cast<double>(k.c) << " at " << static_cast<double>(k.v);
  }
  // The renderer's unit is 1/1024 turn through 1023/360.
  EXPECT_EQ(NeedleAngle(0), 0);
  EXPECT_EQ(NeedleAngle(90), 256);  // 255.75
  // -135 × 1023/360 is -383.625, whose nearest unit is -384.
  EXPECT_EQ(NeedleAngle(-135), -384);
  EXPECT_EQ(NeedleAngle(360), 1023);
}

TEST(CabNeedles, SpeedNeedleRestsAt160WhileTheDigitsRunOn) {
  CabHarness h;
  Drive& d = h.d();
  d.cabLayout.needleSpeed = Needle(-135, 1.6875L);  // 0..160 km/h over 270 degrees
  Sprite& needle = h.Of(d.cabSprites.needleSpeed);
  Sprite& digits = h.Of(d.cabSprites.digiSpeed);

  d.motion.speedKmh = 60;
  h.Frames(1);
  // 60 × 1.6875 - 135 = -33.75 degrees on this 160 km/h dial.
  EXPECT_EQ(needle.angle, NeedleAngle(60 * 1.6875L - 135));
  EXPECT_EQ(digits.pattern, 60);

  d.motion.speedKmh = 159.9L;
  h.Frames(1);
  const int at159 = needle.angle;
  for (long double v : {160.0L, 172.4L, 199.4L}) {
    d.motion.speedKmh = v;
    h.Frames(1);
    EXPECT_EQ(needle.angle, at159) << static_cast<double>(v);
    // The digits round half away from zero: 172.4 shows 172 and 199.4 shows 199.
    EXPECT_EQ(digits.pattern, RoundHalfAway(v)) << static_cast<double>(v);
  }
  // Beyond the strip's 200 patterns the digits keep their last value.
  d.motion.speedKmh = 205;
  h.Frames(1);
  EXPECT_EQ(digits.pattern, 199);
  EXPECT_TRUE(digits.visible);

  // Creeping backwards under 1 km/h leaves the needle alone; running
  // backwards faster shows the magnitude.
  d.motion.speedKmh = -0.6L;
  h.Frames(1);
  EXPECT_EQ(needle.angle, at159);
  // 0.6 rounds away from zero to 1 on the digits.
  EXPECT_EQ(digits.pattern, 1);
  d.motion.speedKmh = -8;
  h.Frames(1);
  // The magnitude 8 on the dial: 8 × 1.6875 - 135 = -121.5 degrees.
  EXPECT_EQ(needle.angle, NeedleAngle(8 * 1.6875L - 135));
  EXPECT_EQ(digits.pattern, 8);
}

TEST(CabNeedles, OtherRoundNeedlesFollowTheirValues) {
  CabHarness h;
  Drive& d = h.d();
  d.cabLayout.needleI = Needle(0, 0.2L);
  d.motion.ammeterNeedle = -300;
  struct Case {
    int sign;
    int degrees;
  };
  // With the ammeter at -300 and one 0.2, sign 0 shows the signed -60, sign 1 the magnitude 60,
  // and sign 2 gives 0.
  for (const Case& k : {Case{0, -60}, Case{1, 60}, Case{2, 0}}) {
    d.cabLayout.needleI.sign = k.sign;
    h.Frames(1);
    EXPECT_EQ(h.Of(d.cabSprites.needleI).angle, NeedleAngle(k.degrees)) << "sign " << k.sign;
  }

  // The brake cylinder needle: the motor cars' cylinders with "[Mc]" 1,
  // calmed over ten frames.
  d.cabLayout.needleBC = Needle(0, 0.5L);
  d.train.mc = 1;
  d.brake.bcPressureM = 4000000;  // 400 kPa: 200 degrees, 568 in 1/1024 turn
  d.brake.bcPressureT = 0;
  h.Frames(1);
  EXPECT_EQ(h.Of(d.cabSprites.needleBC).angle, 56);
  h.Frames(4);
  EXPECT_EQ(h.Of(d.cabSprites.needleBC).angle, 284);
  h.Frames(5);
  EXPECT_EQ(h.Of(d.cabSprites.needleBC).angle, 568);
  // mc 0 moves the needle onto bcPressureT, set to 0 above, and ten frames bring it down to 0.
  d.train.mc = 0;
  h.Frames(10);
  EXPECT_EQ(h.Of(d.cabSprites.needleBC).angle, 0);
}

TEST(CabNeedles, BrakeCommandAndVoltmeterEaseEachTick) {
  CabHarness h;
  Drive& d = h.d();  // eight brake positions: -8 is the emergency step
  d.cabLayout.needleV = Needle(-135, 0.135L);
  d.handles.brakeStep = -8;
  // The values fit each tick moving the needle halfway to its target: 0 → 2.25 → 3.375 heads for
  // 4.5 at step -8, and 3.375 → 2.1875 heads for 1 at step -2.
  h.Ticks(1);
  EXPECT_DOUBLE_EQ(static_cast<double>(d.cabRender.brakeNeedle), 2.25);
  h.Ticks(1);
  EXPECT_DOUBLE_EQ(static_cast<double>(d.cabRender.brakeNeedle), 3.375);
  d.handles.brakeStep = -2;
  h.Ticks(1);
  EXPECT_DOUBLE_EQ(static_cast<double>(d.cabRender.brakeNeedle), 2.1875);

  // 250 V per tick up to the 1500 V line, then it stays.
  d.cabRender.voltmeterV = 0;
  // 15000000 is the 1500 V line in these units, so one tick's 250 V is 2500000.
  d.handles.lineVoltage = 15000000;
  h.Ticks(1);
  EXPECT_EQ(d.cabRender.voltmeterV, 2500000);
  // 250 + 6 × 250 would pass 1500 V; the value stops at the line.
  h.Ticks(6);
  EXPECT_EQ(d.cabRender.voltmeterV, 15000000);
  h.Frames(1);
  EXPECT_EQ(h.Of(d.cabSprites.needleV).angle, NeedleAngle(1500 * 0.135L - 135));
  d.handles.lineVoltage = 14000000;
  // A 100 V drop lies within one tick's 250 V step, so it lands on 1400 V at once.
  h.Ticks(1);
  EXPECT_EQ(d.cabRender.voltmeterV, 14000000);
}

TEST(CabLamps, TractionLampStateAndItsLamps) {
  struct Case {
    const char* what;
    int powerHandle, powerNotch, brakeStep;
    bool hold;
    int64_t resist;
    long double current;
    int suppress;
    int64_t traction;
    double firstNotchValue;
    int doorLock, doorsOpen;
    int state;
  };
  const Case cases[] = {
      {"idle", 0, 0, 0, false, 0, 0, 0, 0, 1, 0, 0, 0},
      {"powering", 3, 3, 0, false, 0, 0, 0, 1000, 1, 1, 0, 2},
      {"powering, doors open, locked", 3, 3, 0, false, 0, 0, 0, 1000, 1, 1, 1, 0},
      {"powering, doors open, no lock", 3, 3, 0, false, 0, 0, 0, 1000, 1, 0, 1, 2},
      {"service brake with current", 0, 0, -3, false, 0, 120, 0, 0, 1, 0, 0, 1},
      {"service brake without current", 0, 0, -3, false, 0, 0, 0, 0, 1, 0, 0, 0},
      {"emergency with current", 0, 0, -8, false, 0, 120, 0, 0, 1, 0, 0, 0},
      {"hold detent, resisting", 0, 0, 0, true, 50, 120, 0, 0, 1, 0, 0, 1},
      {"hold detent, no resistance", 0, 0, 0, true, 0, 120, 0, 0, 1, 0, 0, 0},
      {"notch suppressed", 0, 0, 0, false, 0, 120, 1, 0, 1, 0, 0, 1},
      {"retarding notch", 1, 1, 0, false, 0, 0, 0, -500, -1, 0, 0, 1},
      {"retarding notch, pulling", 1, 1, 0, false, 0, 0, 0, 500, -1, 0, 0, 2},
  };
  // Each case starts from a fresh harness, so no eased value or lamp state carries over. State 2
  // lights lampPower, state 1 lights lampGen and state 0 neither, while lampAir follows the brake
  // step alone, lit for steps -1 to -7.
  for (const Case& k : cases) {
    CabHarness h;
    Drive& d = h.d();
    NotchData notch;
    // With a negative A, the first notch gives state 1 when traction is negative and 2 when it is
    // positive.
    notch.A = k.firstNotchValue;
    d.train.notch.Add(notch);
    d.train.doorLock = k.doorLock;
    d.stations.doorsOpen = k.doorsOpen;
    d.handles.powerHandle = k.powerHandle;
    d.handles.powerNotch = k.powerNotch;
    d.handles.brakeStep = k.brakeStep;
    d.handles.holdBrakeOn = k.hold;
    d.handles.suppressNotch = k.suppress;
    d.motion.resistForce = k.resist;
    d.motion.tractionForce = k.traction;
    d.brake.elecBrakeCurrent = k.current;
    // Runs both a frame and a tick, so the check holds whichever of the two sets the state and the
    // lamps.
    h.Frames(1);
    h.Ticks(1);
    EXPECT_EQ(d.cabRender.tractionLampState, k.state) << k.what;
    EXPECT_EQ(h.Of(d.cabSprites.lampPower).visible, k.state == 2) << k.what;
    EXPECT_EQ(h.Of(d.cabSprites.lampGen).visible, k.state == 1) << k.what;
    EXPECT_EQ(h.Of(d.cabSprites.lampAir).visible, k.brakeStep < 0 && k.brakeStep > -8) << k.what;
  }
}

TEST(CabLamps, LinearNeedlesStandByValueAndShakeWithThePanel) {
  CabHarness h;
  Drive& d = h.d();
  d.cabLayout.needleIpL = Needle(400, 0.5L);
  d.cabLayout.needleIbL = Needle(400, 0.5L);
  d.cabLayout.needleBCL = Needle(250, 0.25L);
  d.motion.ammeterNeedle = 300;
  d.brake.bcPressureT = 2000000;  // 200 kPa
  d.handles.powerNotch = 2;
  h.Frames(1);
  PanelShake(d, 3);
  // 400 - 300 × 0.5 = 250, plus the shake of 3, gives 253.
  EXPECT_EQ(h.Of(d.cabSprites.needleIpL).y, 253);
  // 250 - 200 kPa × 0.25 = 200, plus 3, gives 203.
  EXPECT_EQ(h.Of(d.cabSprites.needleBCL).y, 203);
  EXPECT_TRUE(h.Of(d.cabSprites.needleIpL).visible);
  EXPECT_FALSE(h.Of(d.cabSprites.needleIbL).visible);

  // Braking swaps the two current needles; with neither both stay.
  d.handles.powerNotch = 0;
  d.handles.brakeStep = -3;
  d.brake.elecBrakeCurrent = 80;
  h.Frames(1);
  EXPECT_FALSE(h.Of(d.cabSprites.needleIpL).visible);
  EXPECT_TRUE(h.Of(d.cabSprites.needleIbL).visible);
  d.brake.elecBrakeCurrent = 0;
  h.Frames(1);
  EXPECT_FALSE(h.Of(d.cabSprites.needleIpL).visible);
  EXPECT_TRUE(h.Of(d.cabSprites.needleIbL).visible);
}

TEST(CabLamps, PanelShakeMovesThePanelOnly) {
  CabHarness h;
  Drive& d = h.d();
  PanelShake(d, -4);
  EXPECT_EQ(h.Of(d.cabSprites.panel).y, 196);
  EXPECT_EQ(h.Of(d.cabSprites.needleSpeed).y, 196);
  EXPECT_EQ(h.Of(d.cabSprites.digiSpeed).y, 196);
  EXPECT_EQ(h.Of(d.cabSprites.others[9]).y, 296);
  EXPECT_EQ(h.Of(d.cabSprites.others[10]).y, 300);  // only the first ten shake
  EXPECT_EQ(h.Of(d.route.sprites.monitor).y, 36);
  // Trackside sprites such as the sign and the distance board keep their starting y of 7.
  EXPECT_EQ(h.Of(d.route.sprites.sign).y, 7);
  EXPECT_EQ(h.Of(d.route.sprites.remain).y, 7);
}

TEST(CabLamps, TunnelLevelAndTheInTunnelFlag) {
  CabHarness h;
  Drive& d = h.d();
  TunnelRow tunnel;
  tunnel.startCm = 10000;
  tunnel.endCm = 60000;
  tunnel.option = 3;  // 1500 cm / 3: one level per 500 cm
  d.route.tunnels.Add(tunnel);
  struct Case {
    long double odometer;
    int level;
    bool inside;
  };
  const Case cases[] = {
      {10000, 0, false}, {10500, 1, true}, {10750, 2, true},  // 1.5: halves to even
      {11250, 2, true},  {11500, 3, true}, {40000, 3, true},
      {58750, 2, true},  {59900, 0, true}, {60000, 0, false},
  };
  // The level is the distance to the nearer tunnel end over 500 cm, rounded half to even and
  // capped at option 3: 10750 gives 1.5 → 2, 11250 gives 2.5 → 2, and 58750 lies 1250 from the
  // end, 2.5 → 2. Both ends count as outside, and 59900 is inside at level 0.
  for (const Case& k : cases) {
    d.motion.odometerCm = k.odometer;
    h.Ticks(1);
    EXPECT_EQ(d.cabRender.tunnelLevel, k.level) << static_cast<double>(k.odometer);
    EXPECT_EQ(d.motion.inTunnel, k.inside) << static_cast<double>(k.odometer);
    // panel2 is shown exactly when the level is not 0.
    EXPECT_EQ(h.Of(d.cabSprites.panel2).visible, k.level != 0);
  }
  // With the visual effects off the overlay stays hidden.
  d.program.options.optTunnel = 1;
  d.motion.odometerCm = 40000;
  h.Ticks(1);
  EXPECT_FALSE(h.Of(d.cabSprites.panel2).visible);
}

TEST(CabLamps, CabIndicators) {
  CabHarness h;
  Drive& d = h.d();
  auto& others = d.cabSprites.others;
  d.train.atsType = 1;
  d.engine.engineState = -1;
  d.stations.doorsHeldOpen = 1;
  h.Ticks(1);
  EXPECT_TRUE(h.Of(others[0]).visible);
  EXPECT_FALSE(h.Of(others[1]).visible);
  EXPECT_TRUE(h.Of(others[3]).visible);
  EXPECT_TRUE(h.Of(others[5]).visible);
  EXPECT_TRUE(h.Of(others[6]).visible);
  EXPECT_TRUE(h.Of(others[7]).visible);
  EXPECT_FALSE(h.Of(others[8]).visible);

  d.route.stations[0].door = 1;
  d.engine.engineState = 0;
  h.Ticks(1);
  EXPECT_FALSE(h.Of(others[0]).visible);
  EXPECT_TRUE(h.Of(others[1]).visible);
  EXPECT_FALSE(h.Of(others[3]).visible);
  d.stations.doorsHeldOpen = 0;
  h.Ticks(1);
  EXPECT_FALSE(h.Of(others[0]).visible);
  EXPECT_FALSE(h.Of(others[1]).visible);

  // The limit board blinks half a second on, half off.
  d.protection.limitBoardBlink = true;
  Sprite& limit = h.Of(d.route.sprites.limit);
  // Ticks count up before the lamp tick: counts 5 through 9 keep the board hidden and 10 shows it.
  d.loop.timerTicks = 4;
  h.Ticks(1);
  EXPECT_FALSE(limit.visible);
  h.Ticks(4);
  EXPECT_FALSE(limit.visible);
  h.Ticks(1);
  EXPECT_TRUE(limit.visible);
}

TEST(StopLines, PerspectivePlacesTheThreeLines) {
  CabHarness h;
  Drive& d = h.d();
  d.route.perspectiveDepth = 10;
  d.route.perspectiveHeight = 100;
  Sprite& s = h.Of(d.route.sprites.stopLineS);
  Sprite& m = h.Of(d.route.sprites.stopLineM);
  Sprite& e = h.Of(d.route.sprites.stopLineE);

  // R 10 m, G 5 m: lines at 5, 10 and 15 m, the nearest lowest.
  d.motion.remainingCm = 1000;
  h.Frames(1);
  EXPECT_EQ(s.y, 447);  // 480 - 5/15 x 100
  EXPECT_EQ(m.y, 430);  // 480 - 10/20 x 100
  EXPECT_EQ(e.y, 420);  // 480 - 15/25 x 100
  for (Sprite* line : {&s, &m, &e}) {
    EXPECT_EQ(line->height, 2);  // 1.5 rounds away from zero
    EXPECT_TRUE(line->visible);
  }

  // Within the tolerance the near line is behind the train.
  d.motion.remainingCm = 300;
  // At 3 m the lines would stand at -2, 3 and 8 m: the near one is parked at y -100 and the others
  // follow StopLineY at 300 and 800 cm.
  h.Frames(1);
  EXPECT_EQ(s.y, -100);
  EXPECT_EQ(m.y, StopLineY(kVideoHeight, 300, 10, 100));
  EXPECT_EQ(e.y, StopLineY(kVideoHeight, 800, 10, 100));

  // Far away: off the top, the middle line one pixel high.
  d.motion.remainingCm = 2500;
  h.Frames(1);
  EXPECT_EQ(s.y, -100);
  EXPECT_EQ(m.y, -100);
  EXPECT_EQ(e.y, -100);
  EXPECT_EQ(m.height, 1);

  // No perspective: no lines.
  d.route.perspectiveDepth = 0;
  d.motion.remainingCm = 1000;
  h.Frames(1);
  EXPECT_EQ(s.y, -100);
  EXPECT_EQ(m.y, -100);
  EXPECT_EQ(e.y, -100);

  // The Display menu hides them.
  d.route.perspectiveDepth = 10;
  d.cab.stopLinesHidden = true;
  h.Frames(1);
  EXPECT_FALSE(m.visible);
}

TEST(StopLines, RemainingDistanceBoardAndStopMarker) {
  CabHarness h;
  Drive& d = h.d();
  d.stations.stopMarker = 13;  // the stop marker of station 3
  h.Frames(1);
  EXPECT_EQ(h.Of(d.route.sprites.stopMarker).pattern, 13);

  Sprite& board = h.Of(d.route.sprites.remain);
  struct Case {
    long double remaining;
    bool shown;
    int pattern;
    int y;
  };
  const Case cases[] = {
      {0, true, 0, -390},      // 480 - 0 - 870
      {1500, true, 0, -630},   // 480 - 240 - 870
      {2999, true, 0, -870},   // 479.84 rounds to 480
      {-1000, true, 1, -230},  // past the stop: lower than at 0
      {-2999, true, 1, 90},   {3000, false, 0, 0}, {-3000, false, 0, 0},
  };
  // y is 480 - remaining × 480/3000 - 870 with the middle term rounded, so 1500 cm gives 480 - 240
  // - 870 = -630. Past the stop the term turns negative and the board sits lower (-1000 gives
  // -230) and shows pattern 1. From 3000 cm either way it is hidden.
  for (const Case& k : cases) {
    d.motion.remainingCm = k.remaining;
    h.Frames(1);
    EXPECT_EQ(board.visible, k.shown) << static_cast<double>(k.remaining);
    if (!k.shown) continue;
    EXPECT_EQ(board.pattern, k.pattern) << static_cast<double>(k.remaining);
    EXPECT_EQ(board.y, k.y) << static_cast<double>(k.remaining);
  }
}

TEST(Trackside, GradientBoard) {
  CabHarness h;
  Drive& d = h.d();
  d.route.slopes.Add({100000, 100, 200});
  d.route.slopes.Add({-50000, 200, 300});
  d.route.slopes.Add({-50000, 400, 500});
  Sprite& board = h.Of(d.route.sprites.slope);
  struct Case {
    int frame, pattern;
  };
  // The pattern is the number, counting from 1, of the slope row whose frame range holds
  // videoFrame, or 0 outside every row. The two -50000 rows show 2 and 3, so the row decides, not
  // the gradient.
  for (const Case& k :
       {Case{50, 0}, Case{150, 1}, Case{250, 2}, Case{350, 0}, Case{450, 3}, Case{600, 0}}) {
    d.video.videoFrame = k.frame;
    h.Ticks(1);
    EXPECT_EQ(board.pattern, k.pattern) << "frame " << k.frame;
  }
}

}  // namespace
}  // namespace varnok
