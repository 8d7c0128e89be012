/*
 * Turns the Drive's state into the cab panel's sprite state: needle angles and positions, lamps,
 * the digital speed, the stop lines, the stop marker and the remaining-distance board.
 * UpdateCabView runs once per rendered frame and sets tractionLampState first, because the linear
 * needles read it. CabLampsTick runs on the timer and eases the brake needle and voltmeter values
 * that UpdateRotatingNeedles later draws, and it also updates the tunnel level and the indicators.
 * PanelShake then moves the panel sprites from their stored top, or from linearY once
 * UpdateLinearNeedles has filled it. Sprites the cab view lacks are skipped throughout.
 */
#include "presentation/cab_render.h"

#include <algorithm>
#include <cmath>

#include "data/CommonUtil.h"
#include "drive/drive.h"
#include "presentation/cab_view.h"

namespace varnok {

namespace {

constexpr long double kDegreesToTurn1024 = 2.8416666666666666667L;
// The y at which a stop line is parked when it is not placed by perspective.
constexpr int kHiddenLineY = -100;
// 2000 cm is 20 m, and 3000 cm is 30 m.
constexpr long double kStopLineRangeCm = 2000;
constexpr long double kRemainRangeCm = 3000;
constexpr int kRemainBoardDrop = 870;
// The digital speed has patterns only for rounded speeds below 200.
constexpr int kDigitalSpeedPatterns = 200;
constexpr long double kSpeedNeedleStop = 160;

// Returns null for a negative index or one past the end, so a definition without a sprite is
// quietly ignored.
Sprite* SpriteOf(Scene& view, int index) {
  if (index < 0 || index >= static_cast<int>(view.sprites.size())) return nullptr;
  return &view.sprites[static_cast<size_t>(index)];
}

Sprite* SpriteOf(Scene& view, const CabSprite& sprite) { return SpriteOf(view, sprite.index); }

void SetAngle(Scene& view, const CabSprite& sprite, long double degrees) {
  if (Sprite* s = SpriteOf(view, sprite)) s->angle = NeedleAngle(degrees);
}

// value * one + zero, so zero is the reading at value 0: with zero 30, one 1.5 and value 10 the
// result is 45.
long double Linear(const Meter& m, long double value) { return value * m.one + m.zero; }

// The emergency step is -train.brake and service steps lie strictly between 0 and it: with brake
// 8, steps -1 to -7 are service and -8 is emergency.
bool ElectricBraking(const Drive& d) {
  const int emergency = -d.train.brake;
  const HandleState& h = d.handles;
  const bool current = d.brake.elecBrakeCurrent > 0;
  if (h.holdBrakeOn && d.motion.resistForce > 0 && current) return true;
  if (h.brakeStep < 0 && h.brakeStep > emergency && current) return true;
  if (h.suppressNotch > 0 && current) return true;
  // A retarding notch (negative first value) pulls against the train.
  const int row = h.powerNotch - 1;
  // powerNotch is one-based, so row indexes the notch table and is range-checked before use.
  return h.powerHandle > 0 && d.motion.tractionForce < 0 && row >= 0 && row < d.train.notch.count &&
         d.train.notch[row].A < 0;
}

// Returns 1 while braking electrically, 2 while a power notch is on with the door lock off or the
// doors closed, and 0 otherwise.
int TractionLampState(const Drive& d) {
  if (ElectricBraking(d)) return 1;
  if (d.handles.powerNotch > 0 && (d.train.doorLock == 0 || d.stations.doorsOpen == 0)) return 2;
  return 0;
}

// The brake cylinders the gauges show: the motor cars' with "[Mc]" 1.
long double CylinderKpa(const Drive& d) {
  // Pressures are held scaled by 10000, so a stored 4000000 reads as 400.
  const int64_t p = d.train.mc == 1 ? d.brake.bcPressureM : d.brake.bcPressureT;
  return static_cast<long double>(p) / 10000;
}

void UpdateRotatingNeedles(Drive& d) {
  Scene& view = d.cabView;
  const CabLayout& cab = d.cabLayout;
  const CabSprites& s = d.cabSprites;
  CabRenderState& r = d.cabRender;

  const long double v = d.motion.speedKmh;
  // The dial ends at 160 km/h: the needle rests there while the digits go on.
  if (std::fabs(v) < kSpeedNeedleStop && !(v > -1 && v < 0)) {
    SetAngle(view, s.needleSpeed, SpeedNeedleDegrees(cab.needleSpeed, std::fabs(v)));
  }

  const long double amps = d.motion.ammeterNeedle;
  const Meter& ammeter = cab.needleI;
  // With sign 2 the needle stays at the zero angle, with sign 1 it shows the magnitude of the
  // current, and otherwise the signed value.
  SetAngle(view, s.needleI,
           ammeter.sign == 2   ? ammeter.zero
           : ammeter.sign == 1 ? Linear(ammeter, std::fabs(amps))
                               : Linear(ammeter, amps));
  // voltmeterV is the eased value from CabLampsTick, in the same 10000 scale.
  SetAngle(view, s.needleV, Linear(cab.needleV, static_cast<long double>(r.voltmeterV) / 10000));
  SetAngle(view, s.needleBrake, Linear(cab.needleBrake, r.brakeNeedle));
  SetAngle(view, s.needleBP, Linear(cab.needleBP, d.brake.bpPressure));
  // hornAirDip is added to mrPressure in that same scale before the reading is converted.
  SetAngle(view, s.needleMR,
           Linear(cab.needleMR,
                  static_cast<long double>(d.brake.mrPressure + d.sound.hornAirDip) / 10000));
  SetAngle(view, s.needleSAP,
           Linear(cab.needleSAP, static_cast<long double>(d.brake.sapPressure) / 10000));
  SetAngle(view, s.needleER,
           Linear(cab.needleER, static_cast<long double>(d.brake.erPressure) / 10000));

  // The cylinder needle is calmed over the last ten frames.
  std::shift_left(r.bcSlots.begin(), r.bcSlots.end(), 1);
  // The newest slot is kept in sprite angle units: 90 degrees becomes 255.75, which rounds to 256.
  r.bcSlots.back() =
      static_cast<int>(RoundHalfAway(Linear(cab.needleBC, CylinderKpa(d)) * kDegreesToTurn1024));
  // Any angle a train file gives is drawn; the sum of ten may pass an int.
  int64_t sum = 0;
  for (int slot : r.bcSlots) sum += slot;
  if (Sprite* bc = SpriteOf(view, s.needleBC)) {
    // The integer division truncates toward zero.
    bc->angle = static_cast<int>(sum / CabRenderState::kBcSlots);
  }
}

void UpdateLinearNeedles(Drive& d) {
  const CabLayout& cab = d.cabLayout;
  CabRenderState& r = d.cabRender;
  // However far a scale sends a needle, it stays a place the panel shake
  // can move: far off the panel is as good as anywhere further.
  auto y = [](const Meter& m, long double value) {
    constexpr long double kFarOff = 1'000'000;
    // The place is checked before it is converted, because converting a NaN or an out-of-range
    // long double to int is undefined.
    const long double place = m.zero - value * m.one;
    if (!(place > -kFarOff)) return static_cast<int>(-kFarOff);  // NaN too
    if (place > kFarOff) return static_cast<int>(kFarOff);
    return static_cast<int>(m.zero - RoundHalfAway(value * m.one));
  };
  const long double amps = d.motion.ammeterNeedle;
  // The order BCL, MRL, Ip, Ib must match the linear array in PanelShake, which reads linearY by
  // index.
  r.linearY = {y(cab.needleBCL, CylinderKpa(d)),
               y(cab.needleMRL, static_cast<long double>(d.brake.mrPressure) / 10000),
               y(cab.needleIpL, amps), y(cab.needleIbL, amps)};
  // Until this flag is set, PanelShake places the linear needles from their creation top.
  r.linearYSet = true;
  // In state 0 both current needles keep whatever visibility they last had.
  if (r.tractionLampState == 1) {
    ShowCabSprite(d.cabView, d.cabSprites.needleIpL, false);
    ShowCabSprite(d.cabView, d.cabSprites.needleIbL, true);
  } else if (r.tractionLampState == 2) {
    ShowCabSprite(d.cabView, d.cabSprites.needleIpL, true);
    ShowCabSprite(d.cabView, d.cabSprites.needleIbL, false);
  }
}

void UpdateDigitalSpeed(Drive& d) {
  ShowCabSprite(d.cabView, d.cabSprites.digiSpeed, true);
  // A negative speed shows its magnitude. A rounded speed of 200 or more leaves the last pattern
  // in place.
  const int64_t n = RoundHalfAway(d.motion.speedKmh);
  if (n < kDigitalSpeedPatterns) {
    SetCabPattern(d.cabView, d.cabSprites.digiSpeed, static_cast<int>(n < 0 ? -n : n));
  }
}

const StationData* CurrentStation(const Drive& d) {
  const int i = d.stations.currentStation;
  // Returns null when no current station is in range, and the callers then treat the station as
  // absent.
  if (i < 0 || i >= d.route.stations.count) return nullptr;
  return &d.route.stations[i];
}

void UpdateStopLines(Drive& d) {
  const RouteSprites& rs = d.route.sprites;
  const long double R = d.motion.remainingCm;
  const StationData* station = CurrentStation(d);
  // Without a station G is 0, so all three lines stand at the same distance.
  const long double G = station ? station->genkai : 0;
  const long double P = d.route.perspectiveDepth;
  const int H = d.route.perspectiveHeight;
  const int videoHeight = d.settings.videoHeight;
  // The height is rounded from 2 - 0.05 per metre: R 0 gives 2, R 1000 gives 1.5 and so 2, and R
  // 1999 gives about 1.0005 and so 1.
  const int height = static_cast<int>(RoundHalfAway(R / 100 * -0.05L + 2));

  struct Line {
    int sprite;
    long double distance;
  };
  // The start, middle and end of the stop window, at R - G, R and R + G.
  const Line lines[] = {{rs.stopLineS, R - G}, {rs.stopLineM, R}, {rs.stopLineE, R + G}};
  for (const Line& line : lines) {
    Sprite* s = SpriteOf(d.cabView, line.sprite);
    if (!s) continue;
    s->visible = !d.cab.stopLinesHidden;
    // A line is placed only within 20 m, while still ahead, and with a nonzero perspective depth;
    // otherwise it is parked.
    if (R < kStopLineRangeCm && line.distance > 0 && P != 0) {
      s->y = StopLineY(videoHeight, line.distance, P, H);
      s->height = height;
    } else {
      s->y = kHiddenLineY;
      // Only the middle line, and only beyond range, is reset to height 1.
      if (line.sprite == rs.stopLineM && R >= kStopLineRangeCm) s->height = 1;
    }
  }
}

// The stop marker shows the picture the station approach chose.
void UpdateStopMarker(Drive& d) {
  if (Sprite* marker = SpriteOf(d.cabView, d.route.sprites.stopMarker)) {
    marker->pattern = d.stations.stopMarker;
  }
}

void UpdateRemainBoard(Drive& d) {
  Sprite* board = SpriteOf(d.cabView, d.route.sprites.remain);
  if (!board) return;
  const long double R = d.motion.remainingCm;
  // Pattern 0 is shown up to 30 m before the stop and pattern 1 up to 30 m past it. Outside that
  // window the board is hidden and its y is left alone.
  if (R >= 0 && R < kRemainRangeCm) {
    board->visible = true;
    board->pattern = 0;
  } else if (R < 0 && R > -kRemainRangeCm) {
    board->visible = true;
    board->pattern = 1;
  } else {
    board->visible = false;
    return;
  }
  const long double videoHeight = d.settings.videoHeight;
  // With videoHeight 480 and R 1500 cm: 480 - 240 - 870 = -630.
  board->y = static_cast<int>(videoHeight - RoundHalfAway(videoHeight / kRemainRangeCm * R) -
                              kRemainBoardDrop);
}

// The tunnel darkness rises over the first 15 m and falls over the last.
void TunnelTick(Drive& d) {
  constexpr long double kFadeCm = 1500;
  const long double odo = d.motion.odometerCm;
  int level = 0;
  bool inside = false;
  // The bounds are exclusive, and in overlapping tunnels the last matching row decides the level.
  for (const TunnelRow& t : d.route.tunnels) {
    if (!(t.startCm < odo && odo < t.endCm)) continue;
    inside = true;
    const int k = t.option;
    // Option 0 gives no darkness, but the train still counts as inside.
    if (k == 0) {
      level = 0;
    } else if (odo - t.startCm >= kFadeCm && t.endCm - odo >= kFadeCm) {
      level = k;
    } else if (odo - t.startCm >= kFadeCm) {
      // The level falls by one step per 1500 / k cm: with k 4, a point 750 cm before the end gives
      // 750 / 375 = 2.
      level = static_cast<int>(RoundHalfEven((t.endCm - odo) / (kFadeCm / k)));
    } else {
      level = static_cast<int>(RoundHalfEven((odo - t.startCm) / (kFadeCm / k)));
    }
  }
  d.cabRender.tunnelLevel = level;
  d.motion.inTunnel = inside;
}

void CabIndicators(Drive& d) {
  Scene& view = d.cabView;
  const CabSprites& s = d.cabSprites;
  auto& others = s.others;

  // Door-side lamps: entry 1 for stations with "door" 1, else entry 0.
  const StationData* station = CurrentStation(d);
  const bool held = d.stations.doorsHeldOpen != 0;
  const bool second = station && station->door == 1;
  ShowCabSprite(view, others[0], held && !second);
  ShowCabSprite(view, others[1], held && second);

  // others[3] follows engineState, others[5] shows only when atsType is 1, and others[6] and
  // others[7] are shown every tick.
  ShowCabSprite(view, others[3], d.engine.engineState != 0);
  ShowCabSprite(view, others[5], d.train.atsType == 1);
  ShowCabSprite(view, others[6], true);
  ShowCabSprite(view, others[7], true);
}

void LimitBoardBlink(Drive& d) {
  if (!d.protection.limitBoardBlink) return;
  Sprite* board = SpriteOf(d.cabView, d.route.sprites.limit);
  if (!board) return;
  // The board is hidden at tick 5 and shown again at tick 0 of each ten-tick cycle, so it blinks
  // half on and half off.
  const int tick = d.loop.timerTicks % 10;
  if (tick == 5) board->visible = false;
  if (tick == 0) board->visible = true;
}

}  // namespace

int NeedleAngle(long double degrees) {
  return static_cast<int>(RoundHalfAway(degrees * kDegreesToTurn1024));
}

// With zero 0, c 2 and one 1.5, speed 5 gives 10 degrees, and speed 10 gives 15 + 5 = 20, which
// matches 10 * c, so the two slopes meet at 10 km/h.
long double SpeedNeedleDegrees(const Meter& m, long double v) {
  if (m.c == 0) return v * m.one + m.zero;
  if (v < 10) return v * m.c + m.zero;
  return v * m.one + m.zero - (m.one - m.c) * 10;
}

int StopLineY(int videoHeight, long double distanceCm, long double perspectiveDepth,
              int perspectiveHeight) {
  const long double metres = distanceCm / 100;
  // With videoHeight 480, 10 m, depth 10 and height 200, the line is at 480 - 0.5 * 200 = 380. Far
  // lines approach videoHeight - perspectiveHeight.
  return static_cast<int>(
      RoundHalfAway(videoHeight - metres / (metres + perspectiveDepth) * perspectiveHeight));
}

void UpdateCabView(Drive& d) {
  // This must come before UpdateLinearNeedles, which chooses between the Ip and Ib needles from
  // it.
  d.cabRender.tractionLampState = TractionLampState(d);
  UpdateRotatingNeedles(d);
  UpdateLinearNeedles(d);
  UpdateDigitalSpeed(d);
  UpdateStopLines(d);
  UpdateStopMarker(d);
  UpdateRemainBoard(d);
}

void CabLampsTick(Drive& d) {
  CabRenderState& r = d.cabRender;
  const HandleState& h = d.handles;
  const int emergency = -d.train.brake;

  // Emergency aims the needle at 4.5. Otherwise the target is half the step: step -3 aims at 1.5.
  const long double target = h.brakeStep == emergency ? 4.5L : -h.brakeStep / 2.0L;
  // The needle moves half the remaining gap each tick, so from 0 toward 1.5 it reads 0.75, then
  // 1.125.
  r.brakeNeedle += (target - r.brakeNeedle) / 2;
  constexpr int64_t kVoltStep = 2500000;  // 250 V
  const int64_t gap = h.lineVoltage - r.voltmeterV;
  // A gap of 600 V (6000000) moves the voltmeter by 250 V this tick.
  r.voltmeterV += gap > kVoltStep ? kVoltStep : gap < -kVoltStep ? -kVoltStep : gap;

  Scene& view = d.cabView;
  const CabSprites& s = d.cabSprites;
  const bool current = d.brake.elecBrakeCurrent > 0;
  const bool serviceBrake = h.brakeStep < 0 && h.brakeStep > emergency;
  ShowCabSprite(view, s.lampPower, r.tractionLampState == 2);
  ShowCabSprite(view, s.lampGen, r.tractionLampState == 1);
  // With the door lock on and the doors open, lampEle keeps its last state.
  if (d.train.doorLock == 0 || d.stations.doorsOpen == 0) {
    ShowCabSprite(view, s.lampEle, h.powerNotch >= 1 || (serviceBrake && current));
  }
  const CurrentP& cp = d.train.currentP;
  const int row = d.motion.currentRow;
  ShowCabSprite(view, s.lampFin,
                row >= 1 && row < cp.rows.count && cp.rows[row].notch != cp.rows[row].K);
  ShowCabSprite(view, s.lampAir, serviceBrake);
  ShowCabSprite(view, s.lampConst, h.constSpeedOn != 0);

  // This runs before the panel2 check, which reads the tunnelLevel it writes.
  TunnelTick(d);
  ShowCabSprite(view, s.panel2, d.program.options.optTunnel != 1 && r.tunnelLevel != 0);
  CabIndicators(d);
  LimitBoardBlink(d);
}

void PanelShake(Drive& d, int offset) {
  Scene& view = d.cabView;
  const CabSprites& s = d.cabSprites;
  auto shake = [&](const CabSprite& sprite) {
    // top is the y stored at creation, so the offset never accumulates from frame to frame.
    if (Sprite* p = SpriteOf(view, sprite)) p->y = sprite.top + offset;
  };
  for (const CabSprite* sprite :
       {&s.panel,         &s.panel2,         &s.lampDoor,    &s.lampPower,    &s.lampEB,
        &s.lampGen,       &s.lampAir,        &s.lampFin,     &s.lampEle,      &s.lampAts1,
        &s.lampAts2,      &s.lampAts3,       &s.lampTASC1,   &s.lampTASC2,    &s.lampTASC3,
        &s.lampATSP1,     &s.lampATSP2,      &s.lampFwd,     &s.lampBack,     &s.lampStop,
        &s.lampConst,     &s.needleSpeed,    &s.needleBrake, &s.needleMR,     &s.needleER,
        &s.needleBC,      &s.needleBP,       &s.needleSAP,   &s.needleV,      &s.needleI,
        &s.lampSignal,    &s.notchImageP,    &s.notchImageB, &s.notchImageP2, &s.notchImageB2,
        &s.gearImageList, &s.gearImageList2, &s.digiSpeed}) {
    shake(*sprite);
  }
  // At most the first ten others entries move.
  for (size_t i = 0; i < 10 && i < s.others.size(); ++i) shake(s.others[i]);

  const CabRenderState& r = d.cabRender;
  const CabSprite* linear[] = {&s.needleBCL, &s.needleMRL, &s.needleIpL, &s.needleIbL};
  for (size_t i = 0; i < 4; ++i) {
    if (Sprite* p = SpriteOf(view, *linear[i])) {
      p->y = (r.linearYSet ? r.linearY[i] : linear[i]->top) + offset;
    }
  }
  if (Sprite* monitor = SpriteOf(view, d.route.sprites.monitor)) {
    // The monitor is placed from the route's own y, not from a CabSprite top.
    monitor->y = d.route.monitor.y + offset;
  }
}

}  // namespace varnok
