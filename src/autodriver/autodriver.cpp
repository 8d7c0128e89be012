#include "autodriver/autodriver.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "drive/drive.h"
#include "route/protection.h"
#include "route/route_setup.h"
#include "route/signals.h"

namespace varnok {

namespace {

constexpr long double kTickSeconds = 0.1L;
constexpr int kClockTicksPerSecond = 30;  // the clock counts 108000 ticks an hour
constexpr long double kNoLimitKmh = 1000;
// How far under a limit it cruises, and the deadband below that.
constexpr long double kCruiseMargin = 3;
constexpr long double kPowerBand = 5;
// Aim this far short of the stop position (m), and reach a limit this far
// before its board.
constexpr long double kStopAimM = 0.3L;
constexpr long double kLimitLeadM = 5;
// A red signal: stand this far short of it (m). A restricting signal: pass
// it this much under its speed, reached this far before it.
constexpr long double kSignalStopM = 25;
constexpr long double kSignalStopMinM = 8;
constexpr long double kSightingSlackM = 5;
constexpr long double kSignalMargin = 4;
constexpr long double kSignalLeadM = 10;
// Under the pattern system's curves: this far under the pattern, aiming this
// far short of its target (m), braking at no more than this (km/h/s).
constexpr long double kPatternMargin = 4;
constexpr long double kPatternLeadM = 8;
constexpr long double kPatternPlanDecel = 2.0L;
// Dead-man device: press a key well before its 60 s run out.
constexpr int kDeadManPressTicks = 450;
// A warning alarm that sounds again at once is confirmed this many ticks
// before its emergency brake.
constexpr int kConfirmLeadTicks = 12;

int ServiceSteps(const Drive& d) { return std::max(1, d.train.brake - 1); }

void Post(Drive& d, char32_t ch) {
  AutoDriverState& a = d.autodriver;
  d.postedChars.push_back(ch);
  a.lastAction = ch == U' '    ? "space"
                 : ch == U'\r' ? "enter"
                                : std::string(1, static_cast<char>(ch));
  a.lastActionTick = a.ticks;
}

// The boards of the line: the route's speed limits (held until the last car
// has passed) and the line speed of each station section.
void ReadLimits(Drive& d) {
  AutoDriverState& a = d.autodriver;
  a.limits.clear();
  const RouteData& r = d.route;
  const long double trainCm = static_cast<long double>(d.train.cars) * d.train.length * 100;
  for (int i = 0; i < r.speedLimits.count; ++i) {
    const SpeedLimitData& s = r.speedLimits[i];
    if (s.limit <= 0) continue;
    long double from = s.startCm;
    long double to = FrameToCm(r, s.endFrame);
    if (to < from) std::swap(from, to);
    a.limits.push_back({from, to + trainCm, static_cast<long double>(s.limit)});
  }
  for (int i = 0; i < r.stations.count; ++i) {
    const StationData& s = r.stations[i];
    if (s.maxspeed <= 0) continue;
    const long double from = i == 0 ? -1e12L : s.position;
    const long double to = i + 1 < r.stations.count ? r.stations[i + 1].position : 1e12L;
    a.limits.push_back({from, to, static_cast<long double>(s.maxspeed)});
  }
  a.limitsRead = true;
}

// Speed at which braking at `decel` from here just reaches `kmh` after `m` metres.
long double CurveSpeed(long double kmh, long double m, long double decel) {
  return std::sqrt(kmh * kmh + 7.2L * decel * std::max<long double>(0, m));
}

// Moves the single handle one notch or step toward `want` (+n power notch n,
// 0 release, -k brake step k).
void MoveHandleToward(Drive& d, int want) {
  const HandleState& h = d.handles;
  want = std::clamp(want, -ServiceSteps(d), d.train.power);
  if (want > 0) {
    if (h.brakeHandle < 0 || h.holdBrakeOn || h.powerHandle < want) {
      Post(d, U'8');
    } else if (h.powerHandle > want) {
      Post(d, U'2');
    }
  } else if (want == 0) {
    if (h.powerHandle > 0 || h.brakeHandle < 0 || h.holdBrakeOn) Post(d, U'5');
  } else if (h.powerHandle > 0) {
    Post(d, U'5');
  } else if (h.brakeHandle > want || h.holdBrakeOn) {
    Post(d, U'2');
  } else if (h.brakeHandle < want) {
    Post(d, U'8');
  }
}

int CurrentBrakeStep(const Drive& d) {
  return d.handles.powerHandle > 0 ? 0 : std::max(0, -d.handles.brakeHandle);
}

// Standing: at least half the service brake, so that it does not roll away.
void HoldStanding(Drive& d) {
  // The automatic air brake's lower steps do not hold a train on a gradient:
  // full service with it.
  const int half =
      d.train.brakeType == 0 ? ServiceSteps(d) : std::max(1, ServiceSteps(d) / 2);
  if (CurrentBrakeStep(d) < half) MoveHandleToward(d, -half);
}

// The brake step for `needed` km/h/s: the train's figures, corrected by what
// this driver has felt of each step, then trimmed by feel as a person does
// (more brake when the train runs on, less when it pulls up too hard).
int BrakeStepFor(Drive& d, long double needed) {
  AutoDriverState& a = d.autodriver;
  const int steps = ServiceSteps(d);
  const long double full = FullServiceDecel(d);
  const int now = CurrentBrakeStep(d);
  if (now > 0 && a.brakeSettledTicks >= 8 && d.motion.speedKmh > 8) {
    const long double expected = full * now / steps;
    const long double ratio = std::clamp(a.feltDecel / expected, 0.3L, 6.0L);
    a.brakeScale = 0.7L * a.brakeScale + 0.3L * ratio;
  }
  const long double perStep = full / steps * a.brakeScale;
  const int model = std::clamp(static_cast<int>(std::ceil(needed / perStep - 0.25L)), 0, steps);
  if (now == 0 || a.brakeSettledTicks < 4) return std::max(model, now == 0 ? 1 : now);
  if (a.feltDecel < needed - 0.15L) return std::min(steps, now + 1);
  if (a.feltDecel > needed + 0.3L && model < now) return now - 1;
  return now;
}

// A point ahead where the speed must be down to `kmh`, reached `leadM`
// metres before `cm`, braking at `decel`.
struct Target {
  long double cm = 0;
  long double kmh = 0;
  long double leadM = 0;
  long double decel = 0;
  const char* why = "";
};

// What the cab and the boards ask for: the speed allowed where the train is
// and the points ahead it must brake for.
struct Constraints {
  long double allowedNow = kNoLimitKmh;
  const char* allowedWhy = "line";
  std::vector<Target> targets;
  void Allow(long double kmh, const char* why) {
    if (kmh < allowedNow) {
      allowedNow = kmh;
      allowedWhy = why;
    }
  }
};

long double SignalCm(const Drive& d, int row) {
  return FrameToCm(d.route, d.route.signals[row].passFrame);
}

// The first signal with a head of its own beyond `row` (repeaters show its aspect).
int NextBlockSignal(const RouteData& r, int row) {
  for (int j = row + 1; j < r.signals.count; ++j) {
    if (r.signals[j].headType != 0 && r.signals[j].headType != -1) return j;
  }
  return -1;
}

// A signal that comes into view only shortly before it, with no repeater
// in front: approach it no faster than it could still be stopped for.
void SightingDistance(const Drive& d, Constraints& c, long double plan, int rowInView) {
  const RouteData& r = d.route;
  const int frame = d.video.videoFrame;
  int next = -1;
  for (int j = 0; j < r.signals.count; ++j) {
    if (r.signals[j].viewStart > frame) {
      next = j;
      break;
    }
  }
  if (next < 0 || next == rowInView) return;
  const SignalData& sig = r.signals[next];
  if (sig.headType == 0 || sig.headType == -1) return;
  if (d.train.atsType == 2 && sig.headType == 9) return;
  if (next > 0 && (r.signals[next - 1].headType == 0 || r.signals[next - 1].headType == -1)) return;
  const long double seenCm = FrameToCm(r, sig.viewStart);
  const long double roomM = (SignalCm(d, next) - seenCm) / 100 - kSignalStopMinM - kSightingSlackM;
  const long double kmh = std::sqrt(7.2L * plan * std::max<long double>(0, roomM));
  c.targets.push_back({seenCm, std::max<long double>(kmh, 5), 0, plan, "signal"});
}

// The signal in view, as its picture (or the cab signal lamp) shows it.
void ReadSignals(Drive& d, Constraints& c, long double plan) {
  AutoDriverState& a = d.autodriver;
  const RouteData& r = d.route;
  const int frame = d.video.videoFrame;
  // The signal read last has been passed: its restriction holds until the next.
  if (a.signalRow >= 0 && a.signalRow < r.signals.count &&
      r.signals[a.signalRow].passFrame <= frame) {
    a.blockKmh = a.signalKmh > 0 && a.signalKmh < 999 ? a.signalKmh : kNoLimitKmh;
    a.signalRow = -1;
    a.signalKmh = -1;
  }
  if (d.train.atsType != 2 && a.blockKmh < kNoLimitKmh) c.Allow(a.blockKmh, "signal");

  const int row = d.signals.signalCalloutRow;
  const int picture = d.signals.nextSignalAspect;
  SightingDistance(d, c, plan, row);
  if (row < 0 || row >= r.signals.count || picture == SignalState::kNone) return;
  const SignalData& sig = r.signals[row];
  const long double cm = SignalCm(d, row);
  a.signalRow = row;

  // Cab signalling: the lamp's speed holds in this block, and the next block
  // may show one aspect less.
  if (d.train.atsType == 2 && picture >= 35 && picture <= 42) {
    const auto& speeds = d.cabLayout.cabSignalSpeeds;
    const int i = picture - 35;
    const long double now = i < speeds.count ? speeds[i] : 0;
    a.signalKmh = static_cast<int>(now);
    c.Allow(now - 2, "signal");
    if (i == 0) {
      c.targets.push_back({d.motion.odometerCm, 0, 0, plan, "signal"});
    } else if (i == 1) {
      c.targets.push_back({cm, 0, kSignalStopM, plan, "signal"});
    } else if (i - 1 < speeds.count) {
      c.targets.push_back({cm, speeds[i - 1] - kSignalMargin, kSignalLeadM, plan, "signal"});
    }
    return;
  }
  if (d.train.atsType == 2 && sig.headType == 9) return;

  // A repeater shows what the next signal shows.
  if (sig.headType == 0 || sig.headType == -1) {
    const int next = NextBlockSignal(r, row);
    if (next < 0) return;
    a.signalKmh = -1;
    if (picture == 1) {
      c.targets.push_back({SignalCm(d, next), 0, kSignalStopM, plan, "signal"});
    } else if (picture == 2) {
      c.targets.push_back({SignalCm(d, next), AspectSpeed(r, 1) - kSignalMargin, kSignalLeadM,
                           plan, "signal"});
    }
    return;
  }
  // A stop picture, or the lowest picture of a head that has no stop picture.
  // Seen late, it stands as far short as it still can.
  if (IsStopPicture(picture) || (sig.headType == 1 && picture == 4)) {
    if (a.stopRow != row) {
      a.stopRow = row;
      const long double v = std::max<long double>(0, d.motion.speedKmh);
      const long double roomM = (cm - d.motion.odometerCm) / 100 - v * v / (7.2L * plan) - 2;
      a.stopLeadM = std::clamp(roomM, kSignalStopMinM, kSignalStopM);
    }
    a.signalKmh = 0;
    c.targets.push_back({cm, 0, a.stopLeadM, plan, "signal"});
    return;
  }
  a.stopRow = -1;
  // The pictures of the multi-aspect head read by the route's aspect speeds.
  const int speed = picture >= 36 && picture <= 42 ? AspectSpeed(r, picture - 35)
                                                   : CheckSpeedOfPicture(r, picture);
  a.signalKmh = speed;
  if (speed > 0 && speed < 999) {
    c.targets.push_back({cm, speed - kSignalMargin, kSignalLeadM, plan, "signal"});
  }
}

// The pattern the protection shows on the cab (ATS-P): keep under it.
void ReadPattern(Drive& d, Constraints& c, long double plan) {
  const ProtectionState& p = d.protection;
  if (d.train.atsType != 1 || p.atsPowerOn != 1) return;
  if (p.patternSpeed <= 0) return;
  // Near the pattern's foot the margin shrinks so that the train can still creep on.
  c.Allow(p.patternSpeed - std::min(kPatternMargin, p.patternSpeed * 0.35L), "pattern");
  if (p.patternTargetSpeed < ProtectionState::kNone) {
    if (p.patternTargetSpeed > 0 && p.patternTargetCm > d.motion.odometerCm) {
      // The curve keeps 5 m short of the target and a margin under its speed.
      c.targets.push_back({p.patternTargetCm, std::max<long double>(
                                                  1, p.patternTargetSpeed - kPatternMargin - 1),
                           kPatternLeadM, plan, "pattern"});
    }
  }
}

// The route's speed check points that always apply.
void ReadCheckPoints(const Drive& d, Constraints& c, long double plan) {
  const RouteData& r = d.route;
  for (int i = 0; i < r.speedCheck1.count; ++i) {
    const SpeedCheckData& s = r.speedCheck1[i];
    if (s.field4 != 0 || s.field3Cm <= d.motion.odometerCm) continue;
    const long double kmh = std::min(s.field1, s.field2);
    c.targets.push_back({s.field3Cm, kmh - kSignalMargin, kSignalLeadM, plan, "check"});
  }
}

// The decel it plans with: its own comfortable rate, and under the pattern
// system's curves with room to spare.
long double PlanFor(const Drive& d) {
  long double plan = PlannedDecel(d);
  if (d.train.atsType == 1) plan = std::min(plan, kPatternPlanDecel);
  return plan;
}

Constraints Gather(Drive& d) {
  AutoDriverState& a = d.autodriver;
  const long double x = d.motion.odometerCm;
  const long double plan = PlanFor(d);
  Constraints c;
  if (d.train.maxSpeed > 0) c.Allow(d.train.maxSpeed, "line");
  for (const AutoDriverState::Limit& l : a.limits) {
    if (l.fromCm <= x && x <= l.toCm) c.Allow(l.kmh, "limit");
    if (l.fromCm > x) c.targets.push_back({l.fromCm, l.kmh, kLimitLeadM, plan, "limit"});
  }
  ReadSignals(d, c, plan);
  ReadPattern(d, c, plan);
  ReadCheckPoints(d, c, plan);
  return c;
}

// The lowest speed the points ahead allow here, and the one that sets it.
long double Governing(const Drive& d, const Constraints& c, const Target** which) {
  const long double x = d.motion.odometerCm;
  long double curve = c.allowedNow;
  *which = nullptr;
  for (const Target& t : c.targets) {
    const long double s = CurveSpeed(std::max<long double>(0, t.kmh), (t.cm - x) / 100 - t.leadM,
                                     t.decel);
    if (s < curve) {
      curve = s;
      *which = &t;
    }
  }
  return curve;
}

// Running between stations: line speed, limits, signals, the pattern and
// the stop ahead.
void DriveOnTheLine(Drive& d) {
  AutoDriverState& a = d.autodriver;
  const long double v = d.motion.speedKmh;
  const long double x = d.motion.odometerCm;
  const long double plan = PlanFor(d);

  Constraints c = Gather(d);
  // Rolling back: brake first.
  if (v < -0.5L) {
    a.goal = "stop";
    a.braking = false;
    HoldStanding(d);
    return;
  }
  const long double remainingM = d.motion.remainingCm / 100;
  const int stop = d.stations.nextStopStation;
  const bool stopAhead = stop >= 0 && stop < d.route.stations.count &&
                         remainingM > -d.route.stations[stop].genkai / 100.0L;
  if (stopAhead) c.targets.push_back({d.motion.stopTargetCm, 0, kStopAimM, plan, "stop"});
  const Target* t = nullptr;
  long double curve = Governing(d, c, &t);
  const long double allowedNow = c.allowedNow;
  Target target{x, allowedNow, 0, plan, c.allowedWhy};
  if (t != nullptr) target = *t;
  const bool toStop = target.kmh <= 0;
  a.allowedKmh = curve;
  a.targetCm = target.cm;
  a.targetSpeedKmh = std::max<long double>(0, target.kmh);

  // On a braking curve: brake so that the speed meets the target at its point.
  const long double targetKmh = std::max<long double>(0, target.kmh);
  const long double m = (target.cm - x) / 100 - target.leadM;
  const long double needed =
      m > 0.2L ? (v * v - targetKmh * targetKmh) / (7.2L * m) : FullServiceDecel(d);
  if (!a.braking && targetKmh < v && needed >= target.decel * 0.92L) a.braking = true;
  if (a.braking && !toStop && (v <= targetKmh - 1 || needed < target.decel * 0.3L)) {
    a.braking = false;
  }
  if (a.braking && toStop && (v < 0.05L || (needed < target.decel * 0.3L && m > 50))) {
    a.braking = false;
  }
  if (a.braking) {
    a.goal = target.why;
    if (toStop && v < 0.05L) {
      HoldStanding(d);
      return;
    }
    const int step = BrakeStepFor(d, std::max<long double>(needed, 0));
    MoveHandleToward(d, -step);
    return;
  }

  // Holding the line speed, a limit, a signal's speed or under the pattern.
  a.goal = curve < allowedNow && t != nullptr ? t->why : c.allowedWhy;
  const long double margin = std::min(kCruiseMargin, curve * 0.4L);
  const long double cruise = curve - margin;
  if (v > allowedNow - 1 || (curve < 1 && v > 0.05L)) {
    MoveHandleToward(d, -1);
  } else if (curve < 1) {
    // Standing at a red signal or under a pattern that allows nothing: wait.
    HoldStanding(d);
  } else if (v >= cruise) {
    MoveHandleToward(d, 0);
  } else if (v < cruise - kPowerBand || d.handles.powerHandle > 0 || (v < 0.5L && cruise > 0)) {
    // Short of a stop or under a low speed it creeps up on the first notch.
    MoveHandleToward(d, curve < 20 ? 1 : d.train.power);
  } else {
    MoveHandleToward(d, 0);
  }
}

// The call-out key (Enter, a posted carriage return) for a new signal in
// view, a sign or time check point, or a limit in approach, each once.
bool CallOut(Drive& d) {
  AutoDriverState& a = d.autodriver;
  const CalloutState& c = d.callouts;
  const SignalState& s = d.signals;
  bool due = false;
  if (c.pendingCallout != CalloutState::kNone && c.pendingCallout != a.calledPending) {
    a.calledPending = c.pendingCallout;
    due = true;
  } else if (c.pendingCallout == CalloutState::kNone) {
    a.calledPending = CalloutState::kNone;
  }
  if (!due && c.limitApproach == 1 && c.pendingLimitCallout != a.calledLimit) {
    a.calledLimit = c.pendingLimitCallout;
    due = true;
  } else if (c.limitApproach == 0) {
    a.calledLimit = CalloutState::kNone;
  }
  // The signal's turn comes when no sign, limit or crossing call-out is due.
  const bool cabSignal = d.train.atsType == 2 && s.nextSignalAspect >= 35;
  const bool otherDue = c.pendingCallout != CalloutState::kNone || c.limitApproach == 1 ||
                        c.limitRelease == 1 || c.crossingList[11] != -1;
  if (!due && !otherDue && s.signalCalloutRow != SignalState::kNone &&
      s.nextSignalAspect != SignalState::kNone && s.signalCalloutRow != a.calledSignalRow &&
      !cabSignal) {
    a.calledSignalRow = s.signalCalloutRow;
    due = true;
  }
  if (due) Post(d, U'\r');
  return due;
}

}  // namespace

long double FullServiceDecel(const Drive& d) {
  const TrainSpec& t = d.train;
  long double atEb = static_cast<long double>(t.brakeRate[0]) / 10000;
  long double decel = atEb;
  if (t.ebPress > 0 && t.maxPress > 0) decel = atEb * t.maxPress / t.ebPress;
  return decel > 0.3L ? decel : 3.0L;
}

// The automatic air brake builds up slowly: plan further ahead with it.
long double PlannedDecel(const Drive& d) {
  return FullServiceDecel(d) * (d.train.brakeType == 0 ? 0.45L : 0.6L);
}

void SetAutoDriver(Drive& d, bool on) {
  AutoDriverState& a = d.autodriver;
  a.enabled = on;
  a.braking = false;
  a.lastSpeedKmh = d.motion.speedKmh;
  a.signalRow = -1;
  a.signalKmh = -1;
  a.blockKmh = kNoLimitKmh;
  a.goal = on ? "start" : "";
}

bool AutoDriverTakeOver(Drive& d, char32_t ch) {
  static constexpr char32_t kHandleKeys[] = {U'z', U'a', U'q', U',', U'.', U'/', U'8',
                                             U'2', U'5', U'0', U'f', U'b', U'n'};
  if (!d.autodriver.enabled) return false;
  if (std::find(std::begin(kHandleKeys), std::end(kHandleKeys), ch) == std::end(kHandleKeys)) {
    return false;
  }
  SetAutoDriver(d, false);
  return true;
}

void AutoDriverTick(Drive& d) {
  AutoDriverState& a = d.autodriver;
  if (!a.enabled || !d.loop.physicsRunning || d.loop.awaitingStart || d.loop.closed) return;
  if (!a.limitsRead) ReadLimits(d);
  a.ticks++;
  const long double v = d.motion.speedKmh;
  const long double felt = (a.lastSpeedKmh - v) / kTickSeconds;
  a.feltDecel = 0.7L * a.feltDecel + 0.3L * felt;
  a.lastSpeedKmh = v;
  const int step = CurrentBrakeStep(d);
  a.brakeSettledTicks = step == a.lastBrakeStep ? a.brakeSettledTicks + 1 : 0;
  a.lastBrakeStep = step;

  const HandleState& h = d.handles;
  const StationState& st = d.stations;
  const RouteData& r = d.route;

  // The dead-man device trips after a minute without a key: answer it first.
  if (h.ebLatchB) {
    a.goal = "deadman";
    if (h.brakeHandle != -d.train.brake) Post(d, U'0');
    return;
  }
  // The protection's emergency brake: handle to emergency, and once stopped
  // the reset key.
  if (h.ebLatchA) {
    a.goal = "reset";
    a.braking = false;
    if (h.brakeHandle != -d.train.brake) {
      Post(d, U'0');
    } else if (std::fabs(v) < 0.1L) {
      Post(d, U'r');
    }
    return;
  }
  // The warning alarm: brake, then confirm with space. An alarm that sounds
  // again at once (a warning point the train still stands at) is confirmed
  // within its time while the train gets away.
  const ProtectionState& p = d.protection;
  if (d.train.atsType == 0 && p.atsPowerOn == 1 && p.atsAlarm == 1) {
    const int brakeNeeded = d.train.brakeType == 0 ? 2 : 1;
    const bool braked = h.powerHandle == 0 && h.brakeHandle <= -brakeNeeded;
    // Moving the handle to a braking step and confirming takes four ticks.
    const bool hurry = p.atsAlarmTicks >= d.train.atsTime * 10 - kConfirmLeadTicks;
    const bool again = a.ticks - a.lastConfirmTick <= d.train.atsTime * 10;
    if (braked && (!again || hurry || a.braking)) {
      a.goal = "confirm";
      a.lastConfirmTick = a.ticks;
      Post(d, U' ');
      return;
    }
    if (hurry || a.braking || !again) {
      a.goal = "confirm";
      MoveHandleToward(d, -brakeNeeded);
      return;
    }
  }
  if (h.ebDeviceEnabled == 1 && h.ebDeviceTicks > kDeadManPressTicks && h.reverser == 1) {
    Post(d, U'f');
    return;
  }
  if (CallOut(d)) return;
  if (st.runEnded) {
    a.goal = "end";
    HoldStanding(d);
    return;
  }

  const int here = st.currentStation;
  // Creeping back a little while the brake builds up still counts as standing.
  const bool standing = std::fabs(v) < 0.5L;
  const bool atStation = standing && here >= 0 && here < r.stations.count &&
                         st.inStopWindow[static_cast<size_t>(here)] == 1 &&
                         st.departed[static_cast<size_t>(here)] + st.closed[static_cast<size_t>(here)] < 2;
  if (atStation) {
    const StationData& s = r.stations[here];
    const auto i = static_cast<size_t>(here);
    const bool oneMan = r.oneManMode >= 1;
    const bool last = here == r.stations.count - 1;
    a.targetCm = s.position;
    a.targetSpeedKmh = 0;
    a.allowedKmh = 0;
    // Doors: a one-man driver opens them on arrival and closes them for the
    // departure once the departure signal has sounded.
    if (oneMan && s.trntype == 0 && st.doorsOpen == 0 && st.arrived[i] == 0 &&
        st.stopMarker != 0) {
      a.goal = "doors";
      Post(d, U'd');
      return;
    }
    if (last) {
      a.goal = "end";
      HoldStanding(d);
      return;
    }
    const int clock = d.clock.clockTicks;
    if (oneMan && s.trntype == 0 && st.doorsOpen == 1 && st.doorsHeldOpen == 1 &&
        st.departed[i] == 1 && (s.deptime == 0 || clock >= s.deptime - 60)) {
      a.goal = "doors";
      Post(d, U'd');
      return;
    }
    const bool due = s.deptime == 0 || clock >= s.deptime;
    if (st.doorsOpen == 0 && due && (st.departed[i] == 1 || s.trntype == 1)) {
      // Only when the signal ahead lets it go.
      Constraints c = Gather(d);
      const Target* t = nullptr;
      if (Governing(d, c, &t) < 5) {
        a.goal = t != nullptr ? t->why : c.allowedWhy;
        HoldStanding(d);
        return;
      }
      a.goal = "depart";
      a.braking = false;
      MoveHandleToward(d, d.train.power);
      return;
    }
    a.goal = "dwell";
    // Ready to go: in the last seconds before the departure, on level track,
    // the brake comes down to its first step, so that it is off soon after
    // the doors have shut (a full application takes seconds to release).
    const bool level = std::llabs(d.motion.gradientPermil) <= 10000;
    if (level && s.deptime != 0 && clock >= s.deptime - 5 * kClockTicksPerSecond) {
      if (CurrentBrakeStep(d) != 1) MoveHandleToward(d, -1);
      return;
    }
    HoldStanding(d);
    return;
  }
  DriveOnTheLine(d);
}

}  // namespace varnok
