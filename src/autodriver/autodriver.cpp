#include "autodriver/autodriver.h"

#include <algorithm>
#include <cmath>

#include "data/drive.h"
#include "route/route_setup.h"

namespace varnok {

namespace {

constexpr long double kTickSeconds = 0.1L;
constexpr long double kNoLimitKmh = 1000;
// How far under a limit it cruises, and the deadband below that.
constexpr long double kCruiseMargin = 3;
constexpr long double kPowerBand = 5;
// Aim this far short of the stop position (m), and reach a limit this far
// before its board.
constexpr long double kStopAimM = 0.3L;
constexpr long double kLimitLeadM = 5;
// Dead-man device: press a key well before its 60 s run out.
constexpr int kDeadManPressTicks = 450;

int ServiceSteps(const Drive& d) { return std::max(1, d.train.brake - 1); }

void Post(Drive& d, char32_t ch) {
  AutoDriverState& a = d.autodriver;
  d.postedChars.push_back(ch);
  a.lastAction = ch == U' ' ? "space" : std::string(1, static_cast<char>(ch));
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
    long double to = FrameToCm(r, d.settings.videoFrameRate, s.endFrame);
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

// Running between stations: line speed, limits and the stop ahead.
void DriveOnTheLine(Drive& d) {
  AutoDriverState& a = d.autodriver;
  const long double v = d.motion.speedKmh;
  const long double x = d.motion.odometerCm;
  const long double plan = PlannedDecel(d);

  long double allowedNow = d.train.maxSpeed > 0 ? d.train.maxSpeed : kNoLimitKmh;
  long double curve = allowedNow;
  long double targetCm = x, targetKmh = allowedNow, targetLeadM = 0;
  bool toStop = false;
  for (const AutoDriverState::Limit& l : a.limits) {
    if (l.fromCm <= x && x <= l.toCm) allowedNow = std::min(allowedNow, l.kmh);
    if (l.fromCm > x) {
      const long double m = (l.fromCm - x) / 100 - kLimitLeadM;
      const long double s = CurveSpeed(l.kmh, m, plan);
      if (s < curve) {
        curve = s;
        targetCm = l.fromCm;
        targetKmh = l.kmh;
        targetLeadM = kLimitLeadM;
      }
    }
  }
  curve = std::min(curve, allowedNow);
  const long double remainingM = d.motion.remainingCm / 100;
  const int stop = d.stations.nextStopStation;
  const bool stopAhead = stop >= 0 && stop < d.route.stations.count &&
                         remainingM > -d.route.stations[stop].genkai / 100.0L;
  if (stopAhead) {
    const long double s = CurveSpeed(0, remainingM - kStopAimM, plan);
    if (s <= curve) {
      curve = s;
      targetCm = d.motion.stopTargetCm;
      targetKmh = 0;
      targetLeadM = kStopAimM;
      toStop = true;
    }
  }
  a.allowedKmh = curve;
  a.targetCm = targetCm;
  a.targetSpeedKmh = targetKmh;

  // On a braking curve: brake so that the speed meets the target at its point.
  const long double m = (targetCm - x) / 100 - targetLeadM;
  const long double needed =
      m > 0.2L ? (v * v - targetKmh * targetKmh) / (7.2L * m) : FullServiceDecel(d);
  if (!a.braking && targetKmh < v && needed >= plan * 0.92L) a.braking = true;
  if (a.braking && !toStop && (v <= targetKmh - 1 || needed < plan * 0.3L)) a.braking = false;
  if (a.braking && toStop && v < 0.05L) a.braking = false;
  if (a.braking) {
    a.goal = toStop ? "停止" : "減速";
    if (toStop && v < 0.05L) {
      MoveHandleToward(d, -std::max(1, ServiceSteps(d) / 2));
      return;
    }
    const int step = BrakeStepFor(d, std::max<long double>(needed, 0));
    MoveHandleToward(d, -step);
    return;
  }

  // Holding the line speed or a limit in force.
  const long double cruise = curve - kCruiseMargin;
  if (v > allowedNow - 1) {
    a.goal = "抑速";
    MoveHandleToward(d, -1);
  } else if (v >= cruise) {
    a.goal = "惰行";
    MoveHandleToward(d, 0);
  } else if (v < cruise - kPowerBand || d.handles.powerHandle > 0 || (v < 0.5L && cruise > 0)) {
    // Short of a stop it creeps up on the first notch.
    a.goal = "力行";
    MoveHandleToward(d, curve < 20 ? 1 : d.train.power);
  } else {
    a.goal = "惰行";
    MoveHandleToward(d, 0);
  }
}

}  // namespace

long double FullServiceDecel(const Drive& d) {
  const TrainSpec& t = d.train;
  long double atEb = static_cast<long double>(t.brakeRate[0]) / 10000;
  long double decel = atEb;
  if (t.ebPress > 0 && t.maxPress > 0) decel = atEb * t.maxPress / t.ebPress;
  return decel > 0.3L ? decel : 3.0L;
}

long double PlannedDecel(const Drive& d) { return FullServiceDecel(d) * 0.6L; }

void SetAutoDriver(Drive& d, bool on) {
  AutoDriverState& a = d.autodriver;
  a.enabled = on;
  a.braking = false;
  a.lastSpeedKmh = d.motion.speedKmh;
  a.goal = on ? "開始" : "";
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
    a.goal = "非常";
    if (h.brakeHandle != -d.train.brake) Post(d, U'0');
    return;
  }
  if (h.ebDeviceEnabled == 1 && h.ebDeviceTicks > kDeadManPressTicks && h.reverser == 1) {
    Post(d, U'f');
    return;
  }
  if (st.runEnded) {
    a.goal = "終着";
    MoveHandleToward(d, -std::max(1, ServiceSteps(d) / 2));
    return;
  }

  const int here = st.currentStation;
  const bool standing = std::fabs(v) < 0.1L;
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
      a.goal = "ドア開";
      Post(d, U'd');
      return;
    }
    if (last) {
      a.goal = "終着";
      MoveHandleToward(d, -std::max(1, ServiceSteps(d) / 2));
      return;
    }
    const int clock = d.clock.clockTicks;
    if (oneMan && s.trntype == 0 && st.doorsOpen == 1 && st.doorsHeldOpen == 1 &&
        st.departed[i] == 1 && (s.deptime == 0 || clock >= s.deptime - 60)) {
      a.goal = "ドア閉";
      Post(d, U'd');
      return;
    }
    const bool due = s.deptime == 0 || clock >= s.deptime;
    if (st.doorsOpen == 0 && due && (st.departed[i] == 1 || s.trntype == 1)) {
      a.goal = "出発";
      a.braking = false;
      MoveHandleToward(d, d.train.power);
      return;
    }
    a.goal = "停車中";
    if (CurrentBrakeStep(d) == 0) MoveHandleToward(d, -std::max(1, ServiceSteps(d) / 2));
    return;
  }
  DriveOnTheLine(d);
}

}  // namespace varnok
