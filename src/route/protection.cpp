#include "route/protection.h"

#include <algorithm>
#include <cmath>

#include "data/CommonUtil.h"
#include "drive/drive.h"
#include "dynamics/NotchCalc.h"
#include "presentation/cab_view.h"
#include "route/interventions.h"
#include "route/signals.h"
#include "sound/channels.h"

namespace varnok {

namespace {

constexpr int kNone = ProtectionState::kNone;
constexpr int kStopWarning = 998;
constexpr int kStopTarget = 6;
constexpr int kLimitMargin = 8;
constexpr long double kCurveMarginCm = 500;
constexpr long double kWarningOffsetCm = 5500;
constexpr long double kStationWarningOffsetCm = 5000;
constexpr int kWarningTargetOffset = 6;
constexpr long double kReachCm = 60000;
constexpr size_t kMaxLogLines = 10000;

constexpr int kSignalKind = 2;
constexpr int kStationKind = 3;
constexpr int kLimitKind = 1;

void BrakeChanged(Drive& d) { d.handles.brakeChanged = {true, true, true}; }

void RaiseAlarm(ProtectionState& p) {
  p.atsAlarm = 1;
  p.atsAcknowledged = 0;
}

bool AtEmergency(const Drive& d) { return d.handles.brakeHandle == -d.train.brake; }

std::string Metres(long double cm) { return std::to_string(RoundHalfEven(cm / 100)); }

void LineMaxSpeed(Drive& d) {
  const auto& stations = d.route.stations;
  const long double odo = d.motion.odometerCm;
  for (int i = 0; i < stations.count; ++i) {
    // Past the last station the next position reads as 0: the last stretch
    // keeps the value of the one before.
    const long double next = i + 1 < RouteData::kMaxStations ? stations[i + 1].position : 0;
    if (stations[i].position <= odo && odo < next) {
      d.protection.lineMaxSpeed = stations[i].maxspeed;
      break;
    }
  }
}

// An alarm a speed check raised brakes for that check; any other for want
// of a confirmation.
void AlarmTimer(Drive& d) {
  ProtectionState& p = d.protection;
  if (p.atsAlarm != 1) return;
  p.atsAlarmTicks += 1;
  if (p.atsAlarmTicks >= d.train.atsTime * 10 && !d.handles.ebLatchA) {
    d.handles.ebLatchA = true;
    d.handles.powerNotch = 0;
    BrakeChanged(d);
    masconupdate(d);
    p.atsAlarmTicks = 0;
    if (p.alarmCause.empty()) {
      RecordIntervention(
          d, true, {Intervention::kAlarmNotConfirmed, d.motion.speedKmh, 0, 0, d.train.atsTime});
    } else {
      RecordIntervention(d, true, p.alarmCause);
    }
    p.alarmCause.clear();
  }
}

// A speed check's alarm: the emergency brake follows on the next tick
// unless the alarm is confirmed first.
void CheckAlarm(Drive& d, const InterventionFacts& facts) {
  ProtectionState& p = d.protection;
  RaiseAlarm(p);
  p.atsAlarmTicks = d.train.atsTime * 10;
  p.alarmCause = InterventionMessage(facts);
}

// A latch that no longer holds has no cause.
void ForgetReleasedCauses(Drive& d) {
  if (!d.handles.ebLatchA) d.protection.emergencyCause.clear();
  if (!d.handles.ebLatchC) d.protection.serviceCause.clear();
}

void ProtectionOffWarning(Drive& d) {
  const ProtectionState& p = d.protection;
  const int channel = d.train.atsWarn;
  if (p.atsPowerOn == 0 && d.program.options.optAts == 0 && d.handles.powerHandle >= 2) {
    if (!ChannelPlaying(d, channel)) LoopChannel(d, channel);
  } else if (ChannelPlaying(d, channel)) {
    StopChannel(d, channel);
  }
}

// --- pattern system ---------------------------------------------------------

void SetPattern(ProtectionState& p, int target, long double cm) {
  p.patternTargetSpeed = target;
  p.patternTargetCm = cm;
}

void ErasePattern(ProtectionState& p) { SetPattern(p, kNone, 0); }

// Walks the transmitters ahead; returns the kind of the one the walk ended
// at (0 when it ran past the list) and its station in `station`.
int TransmitterWalk(Drive& d, int& station) {
  ProtectionState& p = d.protection;
  const RouteData& route = d.route;
  const int variant = d.train.atsAlert;
  const long double odo = d.motion.odometerCm;
  // The list is sorted by position: the walk starts at the first transmitter
  // ahead and ends beyond reach, however long the line.
  const PatternBeacon* first = route.beaconList.begin();
  if (!std::isnan(odo)) {
    first =
        std::upper_bound(first, route.beaconList.end(), odo,
                         [](long double at, const PatternBeacon& b) { return at < b.position; });
  }
  for (const PatternBeacon* it = first; it != route.beaconList.end(); ++it) {
    const PatternBeacon& b = *it;
    const long double dist = b.position - odo;
    if (dist >= kReachCm) break;
    if (dist <= 0) continue;
    station = b.stationIndex;
    if (b.kind == kSignalKind) {
      const int s = b.signalIndex;
      if (s < 0 || s >= RouteData::kMaxRows || route.signals[s].headType == 0) continue;
      const int aspect = d.signals.aspectIndex[static_cast<size_t>(s)];
      if (aspect == 0) {
        if (InTransmitterWindow(dist)) {
          SetPattern(p, b.targetSpeed, b.position);
          ProtectionMessage(d, "停止信号まで" + Metres(dist) + "m");
        }
        return b.kind;
      }
      if (aspect >= 1 && aspect <= 3) {
        static constexpr int kTargets[] = {0, 25, 45, 75};
        SetPattern(p, kTargets[aspect], b.position);
        return b.kind;
      }
      if (p.patternTargetSpeed == kStopTarget && (variant == 2 || InTransmitterWindow(dist))) {
        ErasePattern(p);
        ProtectionMessage(d, "パターン消去: 信号まで" + Metres(dist) + "m");
      }
      if (p.patternTargetSpeed == kStopTarget) return b.kind;
      continue;
    }
    if (b.kind == kStationKind) {
      if (d.motion.speedKmh <= 0) continue;
      const int t = b.stationIndex;
      // A one-man route never marks its stations closed (the driver works
      // the doors), so the departure also ends the station's stop pattern;
      // otherwise every train leaving such a station would be stop-braked
      // by the pattern of the platform it just left.
      const auto k = static_cast<size_t>(t);
      const bool closed = t >= 0 && t < RouteData::kMaxStations &&
                          (d.stations.closed[k] == 1 || d.stations.departed[k] == 1);
      // Nor does a train that made its stop and is leaving the platform
      // (early, or on a one-man line) arm it again. A train that overruns the
      // platform without stopping is stop-braked by it.
      const bool leaving = t >= 0 && t < RouteData::kMaxStations && d.stations.stoodInWindow[k] &&
                           d.motion.odometerCm >= d.route.stations[t].position_e;
      if (!closed && !leaving && InTransmitterWindow(dist)) {
        SetPattern(p, 0, b.position);
        ProtectionMessage(d, "停車駅まで" + Metres(dist) + "m");
      }
      if (closed) {
        ErasePattern(p);
        ProtectionMessage(d, "停車駅パターン消去");
      }
      return b.kind;
    }
    if (b.kind == kLimitKind) {
      if (InTransmitterWindow(dist)) {
        SetPattern(p, b.targetSpeed + kLimitMargin, b.position);
        ProtectionMessage(d, std::to_string(b.targetSpeed) + "km/h照査まで" + Metres(dist) + "m");
      }
      if (0 < dist && dist < 500) {
        ErasePattern(p);
        ProtectionMessage(d, "速度照査パターン消去");
      }
      return b.kind;
    }
  }
  return 0;
}

long double SqrtR(long double x) {
  return static_cast<long double>(RoundHalfAway(std::sqrt(std::max<long double>(x, 0))));
}

void PatternCurves(Drive& d, int kind, int station) {
  ProtectionState& p = d.protection;
  const long double t = p.patternTargetSpeed;
  const long double cap = p.lineMaxSpeed + 10;
  long double P = cap;
  long double W = cap;
  if (p.patternTargetSpeed < kNone) {
    P = W = AspectSpeed(d.route, 4);
    const long double D = p.patternTargetCm - d.motion.odometerCm;
    if (D > 0) {
      if (kind <= kSignalKind) {
        P = D > kCurveMarginCm ? SqrtR((D - kCurveMarginCm) / 100 * p.patternDecel * 7.2L + t * t)
                               : t;
        W = D > kWarningOffsetCm
                ? SqrtR((D - kWarningOffsetCm) / 100 * p.patternDecel * 7.2L + t * t)
                : t - kWarningTargetOffset;
      } else if (kind == kStationKind) {
        const int code = station >= 0 && station < RouteData::kMaxStations
                             ? d.route.stations[station].pattern
                             : 0;
        p.patternDecel = code == 61 ? 3.0L : (code == 62 || code == 80 || code == 5) ? 2.5L : 3.5L;
        d.program.lastPatternDecel = p.patternDecel;
        P = SqrtR(D / 100 * p.patternDecel * 7.2L + t * t);
        W = D > kStationWarningOffsetCm
                ? SqrtR((D - kStationWarningOffsetCm) / 100 * p.patternDecel * 7.2L + t * t)
                : t - kWarningTargetOffset;
      }
    }
    if (kind == kSignalKind) P = std::max<long double>(P, 6);
    if (kind == kStationKind) P = std::max<long double>(P, 1);
  }
  p.patternSpeed = static_cast<int>(std::min(P, cap));
  p.patternWarningSpeed = std::min(W, cap);
}

// Which demand a pattern brake raises: ATS-P brakes at full service, ATS-PT
// in emergency, D-ATS-P in emergency for a stop or at low speed.
bool PatternBrakeIsEmergency(const Drive& d) {
  const int variant = d.train.atsAlert;
  if (variant == 0) return false;
  if (variant == 1) return true;
  return d.protection.patternTargetSpeed == 0 || d.motion.speedKmh <= 25;
}

int PatternState(Drive& d) {
  ProtectionState& p = d.protection;
  const int variant = d.train.atsAlert;
  const long double v = d.motion.speedKmh;
  const int rv = static_cast<int>(RoundHalfAway(v));
  const int t = p.patternTargetSpeed;
  const long double P = p.patternSpeed;
  const long double W = p.patternWarningSpeed;
  const long double cap = p.lineMaxSpeed + 10;
  const bool latch = d.handles.ebLatchA || d.handles.ebLatchC;
  const int state = p.atsPState;
  auto brake = [&](Intervention what) {
    RecordIntervention(d, PatternBrakeIsEmergency(d),
                       {what, v, t, static_cast<int>(RoundHalfAway(P)), 0});
  };
  if (variant <= 1 && t <= kStopTarget && v > t && v > P) {
    if (state != 3) brake(Intervention::kPatternStopBrake);
    return 3;
  }
  if (((variant <= 1 && t > kStopTarget && t < kNone) || variant == 2) && v > t && v > P) {
    if (state != 2) brake(Intervention::kPatternBrake);
    return 2;
  }
  if (variant == 0 && !latch && (v >= W - 0.5L || v >= P - 5)) {
    if (state != 1) ProtectionMessage(d, "ATS-Pパターン接近");
    return 1;
  }
  if (variant == 1 && !latch && P < cap && v >= P - 15) {
    ProtectionMessage(d, "ATS-PTパターン接近");
    return 1;
  }
  if (variant == 1 && !latch && P == cap && v >= P - 5) {
    ProtectionMessage(d, "ATS-PT最高速パターン接近");
    return 1;
  }
  if (variant == 2 && !latch && v >= P - 8) {
    if (state != 1) ProtectionMessage(d, "D-ATS-Pパターン接近");
    return 1;
  }
  // The pattern's brake lets go, but an emergency brake that still holds
  // (until its reset) keeps the train braked: no release to report then.
  const bool emergencyHolds = d.handles.ebLatchA || d.handles.ebLatchB;
  auto released = [&] {
    if (!emergencyHolds) ProtectionMessage(d, "ブレーキ緩解");
    return 0;
  };
  if (variant == 2 && state == 2) {
    if (rv < P - 8 || rv < 6) return released();
    return state;
  }
  if (state == 2 && t >= kStopTarget) {
    if (rv < t - 10) return released();
    return state;
  }
  if (!latch) {
    if (state != 0) ProtectionMessage(d, "パターンなし");
    return 0;
  }
  return state;
}

void StateEffects(Drive& d, int state) {
  ProtectionState& p = d.protection;
  HandleState& h = d.handles;
  const TrainSpec& tr = d.train;
  CabSprites& cs = d.cabSprites;
  const int prev = p.atsPPrevState;
  const int t = p.patternTargetSpeed;
  if (state == 1 && prev != 1) {
    ShowCabSprite(d.cabView, cs.lampATSP1, true);
    ShowCabSprite(d.cabView, cs.lampATSP2, false);
    if (t != 0 && t != 6 && t != 25 && t != 45 && t != 75) PlayChannel(d, tr.soundAtc);
  }
  if (state >= 2 && prev < 2) {
    if (tr.atsAlert == 0 || tr.atsAlert == 1) PlayChannel(d, tr.soundAtc);
    if (PatternBrakeIsEmergency(d)) {
      h.ebLatchA = true;
    } else {
      h.ebLatchC = true;
    }
    if (h.ebLatchA) {
      LoopChannel(d, tr.soundAts1);
      ShowCabSprite(d.cabView, cs.lampAts2, true);
    }
    BrakeChanged(d);
    ShowCabSprite(d.cabView, cs.lampATSP1, true);
    ShowCabSprite(d.cabView, cs.lampATSP2, true);
  }
  if (state == 0 && prev != 0) {
    if (tr.atsAlert == 0) PlayChannel(d, tr.soundAtc);
    if (h.ebLatchC && d.brake.bcPressureT > 0) {
      // The release sound of the brake step the train stands in.
      const int row = std::abs(h.brakeStep);
      if (row >= 1 && row <= tr.soundBK.count) RestartChannel(d, tr.soundBK[row - 1].second);
    }
    h.ebLatchC = false;
    BrakeChanged(d);
    ShowCabSprite(d.cabView, cs.lampATSP1, false);
    ShowCabSprite(d.cabView, cs.lampATSP2, false);
  }
  p.atsPState = state;
  if (state != prev) {
    p.atsPPrevState = state;
    masconupdate(d);
  }
}

// A stop pattern's target is its red signal. Beyond it the pattern lets go
// of the train (and D-ATS-P releases its brake, or the next signal's
// transmitter erases the pattern): a train the pattern brake could not stop
// short of the red signal is held by the emergency brake instead.
void RanPastTheRedSignal(Drive& d) {
  ProtectionState& p = d.protection;
  HandleState& h = d.handles;
  if (p.patternTargetSpeed != kStopTarget || p.atsPState < 2 || h.ebLatchA ||
      d.motion.odometerCm < p.patternTargetCm) {
    return;
  }
  h.ebLatchA = true;
  BrakeChanged(d);
  masconupdate(d);
  RecordIntervention(d, true, {Intervention::kStopSignalPassed, d.motion.speedKmh});
}

// --- look-ahead --------------------------------------------------------------

struct Entry {
  bool filled = false;
  int value = 0;
  long double distanceCm = 0;
};

long double BrakingCm(long double v, int limit) {
  return static_cast<long double>(RoundHalfEven((v + limit) * (v - limit) / 21.6L + v)) * 100;
}

int ToMetres(long double cm) { return static_cast<int>(RoundHalfEven(cm / 100)); }

// Entry 1 of a look-ahead: in approach when nearer than its braking distance.
bool FirstInApproach(const Entry& e, long double v) {
  if (!e.filled) return false;
  const long double brake =
      v > e.value ? BrakingCm(v, e.value) : static_cast<long double>(RoundHalfAway(v)) * 200;
  return e.distanceCm < brake;
}

// Entry 2 keeps the braking distance of the last tick it was above its value.
bool SecondInApproach(const Entry& e, long double v, long double& keptBrakeCm) {
  if (!e.filled) return false;
  if (v > e.value) keptBrakeCm = BrakingCm(v, e.value);
  return e.distanceCm < keptBrakeCm;
}

bool CheckApplies(const Drive& d, int signal) {
  if (signal < 0) return false;
  if (signal == 0) return true;
  if (signal >= RouteData::kMaxRows) return false;
  return d.signals.aspectIndex[static_cast<size_t>(signal)] == 0;
}

}  // namespace

// Check speed of the picture in view; -1 leaves the check speed unchanged.
int CheckSpeedOfPicture(const RouteData& route, int picture) {
  if (IsStopPicture(picture)) return 0;
  switch (picture) {
    case 18:
    case 22:
      return AspectSpeed(route, 1);
    case 8:
    case 11:
    case 14:
    case 19:
    case 23:
    case 27:
    case 31:
      return AspectSpeed(route, 2);
    case 15:
    case 24:
    case 32:
      return AspectSpeed(route, 3);
    case 9:
    case 12:
    case 16:
    case 20:
    case 25:
    case 28:
    case 29:
    case 33:
    case 34:
      return AspectSpeed(route, 4);
    default:
      return -1;
  }
}

bool InTransmitterWindow(long double cm) {
  static constexpr long double kWindows[][2] = {{59000, 60000}, {27000, 28000}, {17000, 18000},
                                                {12000, 13000}, {7500, 8500},   {4000, 5000},
                                                {1500, 2000}};
  for (const auto& w : kWindows) {
    if (w[0] < cm && cm < w[1]) return true;
  }
  return false;
}

void ProtectionMessage(Drive& d, const std::string& text) {
  auto& log = d.protection.protectionLog;
  const int tick = d.loop.timerTicks;
  // A line that repeats the one just before it, written again tick after
  // tick (the pattern system writes some every tick), is counted, not
  // written again. Only the last line folds: folding into an older one
  // would move the repeat above the lines that came between. The same line
  // twice within one tick is two events (a controller unplugged and back).
  if (!log.empty()) {
    ProtectionLogLine& last = log.back();
    if (last.text == text && last.lastTick != tick && last.lastTick >= tick - 1) {
      last.count++;
      last.lastTick = tick;
      return;
    }
  }
  KeepLogLines(log, 1);
  log.push_back({text, 1, tick});
}

void KeepLogLines(std::vector<ProtectionLogLine>& log, size_t adding) {
  if (log.size() + adding <= kMaxLogLines) return;
  // The oldest tenth and more goes at once, so that trimming stays rare.
  const size_t drop = std::min(log.size(), log.size() + adding - kMaxLogLines + kMaxLogLines / 10);
  log.erase(log.begin(), log.begin() + static_cast<ptrdiff_t>(drop));
}

void RecordIntervention(Drive& d, bool emergency, const std::string& message) {
  ProtectionMessage(d, message);
  (emergency ? d.protection.emergencyCause : d.protection.serviceCause) = message;
}

void RecordIntervention(Drive& d, bool emergency, const InterventionFacts& facts) {
  RecordIntervention(d, emergency, InterventionMessage(facts));
}

void SignalCheck(Drive& d, int row) {
  const SignalData& sig = d.route.signals[row];
  ProtectionState& p = d.protection;
  SignalState& s = d.signals;
  const int frame = d.video.videoFrame;
  const TrainSpec& t = d.train;
  const auto k = static_cast<size_t>(row);
  // One warning point raises the alarm once: a driver who confirms at once
  // stays confirmed while the train is still near the point.
  uint8_t& warned = p.warningGiven[k];
  if (std::abs(frame - sig.warnFrame) >= 15) {
    warned = 0;
  } else if (t.atsType == 0 && t.atsAlert == 0 && sig.headType > 0 && s.aspectIndex[k] == 0 &&
             !warned) {
    p.atsCheckSpeed = kStopWarning;
    warned = 1;
  }
  int& picture = p.passPicture[k];
  if (!(sig.passFrame <= frame && frame < sig.passFrame + 20)) {
    picture = kNone;
  } else {
    if (picture == kNone) picture = SignalInViewPicture(d, row);
    const int speed = CheckSpeedOfPicture(d.route, picture);
    if (speed >= 0) p.atsCheckSpeed = speed;
    if (picture == 26 || picture == 32) p.atsCheckSpeed = kNone;
    // Only the warning-point system checks the speed at the signal itself.
    if (t.atsType == 0 && t.atsAlert == 1 && d.motion.speedKmh > p.atsCheckSpeed) RaiseAlarm(p);
    s.nextSignalAspect = SignalState::kNone;
    s.lastSignalAspect = SignalState::kNone;
    s.nextSignalId = SignalState::kNone;
    if (p.atsCheckSpeed != 0 && p.patternTargetSpeed == kStopTarget) {
      p.atsPState = 0;
      ErasePattern(p);
    }
  }
}

void WarningPointSystem(Drive& d) {
  ProtectionState& p = d.protection;
  const TrainSpec& t = d.train;
  CabSprites& cs = d.cabSprites;
  if (!AtEmergency(d) && t.atsAlert == 0 &&
      (p.atsCheckSpeed == kStopWarning || p.atsCheckSpeed == 0)) {
    p.atsAlarm = 1;
  }
  if (p.atsAlarm == 1 && !ChannelPlaying(d, t.soundAts1)) {
    StopChannel(d, t.soundAts1);
    StopChannel(d, t.soundAts2);
    LoopChannel(d, t.soundAts1);
    ShowCabSprite(d.cabView, cs.lampAts1, true);
    ShowCabSprite(d.cabView, cs.lampAts2, true);
    ShowCabSprite(d.cabView, cs.lampAts3, false);
    if (p.atsCheckSpeed == 0 && !d.handles.ebLatchA) {
      d.handles.ebLatchA = true;
      BrakeChanged(d);
      masconupdate(d);
      RecordIntervention(d, true, {Intervention::kStopSignalPassed, d.motion.speedKmh});
    }
  }
  if (p.atsAcknowledged == 1 && !ChannelPlaying(d, t.soundAts2)) {
    StopChannel(d, t.soundAts1);
    if (t.atsCnt == 0) {
      LoopChannel(d, t.soundAts2);
    } else {
      PlayChannel(d, t.soundAts2);
    }
    p.atsAcknowledged = 0;
    ShowCabSprite(d.cabView, cs.lampAts1, true);
    ShowCabSprite(d.cabView, cs.lampAts2, false);
    ShowCabSprite(d.cabView, cs.lampAts3, true);
  }
}

void CabSignalCheck(Drive& d) {
  ProtectionState& p = d.protection;
  HandleState& h = d.handles;
  const int picture = d.signals.nextSignalAspect;
  if (picture < 35 || picture > 42) return;
  const int index = picture - 35;
  const int limit =
      index < d.cabLayout.cabSignalSpeeds.kCapacity ? d.cabLayout.cabSignalSpeeds[index] : 0;
  const bool above = d.motion.speedKmh > limit - 0.4L;
  const bool stop = picture == 35;
  // The stop aspect's latch stays set after a reset at a stand; moving on
  // under it brakes again.
  const bool movedAfterReset =
      stop && p.cabSignalLatch == 1 && !h.ebLatchA && d.motion.speedKmh > 0;
  if ((above && p.cabSignalLatch == 0) || movedAfterReset) {
    (stop ? h.ebLatchA : h.ebLatchC) = true;
    BrakeChanged(d);
    masconupdate(d);
    p.cabSignalLatch = 1;
    RecordIntervention(d, stop,
                       {stop ? Intervention::kCabSignalStop : Intervention::kCabSignalBrake,
                        d.motion.speedKmh, limit});
  } else if (!above && p.cabSignalLatch == 1) {
    h.ebLatchC = false;
    BrakeChanged(d);
    masconupdate(d);
    p.cabSignalLatch = 0;
  }
}

void PatternSystem(Drive& d) {
  ProtectionState& p = d.protection;
  RanPastTheRedSignal(d);
  int station = 0;
  const int kind = TransmitterWalk(d, station);
  p.patternBeaconKind = kind;
  p.patternBeaconStation = station;
  PatternCurves(d, kind, station);
  StateEffects(d, PatternState(d));
}

void SpeedChecks(Drive& d) {
  ProtectionState& p = d.protection;
  HandleState& h = d.handles;
  const RouteData& route = d.route;
  const long double v = d.motion.speedKmh;
  const long double odo = d.motion.odometerCm;
  const int frame = d.video.videoFrame;

  for (int i = 0; i < route.speedCheck1.count; ++i) {
    const SpeedCheckData& row = route.speedCheck1[i];
    if (p.speedCheck1Done[static_cast<size_t>(i)] || row.field3Cm > odo) continue;
    if (!CheckApplies(d, row.field4)) continue;
    if (v > row.field2) CheckAlarm(d, {Intervention::kPointCheck, v, row.field2, 0, row.field4});
    p.speedCheck1Done[static_cast<size_t>(i)] = true;
  }

  if (d.train.atsType != 0 && d.train.atsType != 1) return;

  const CabSprite& lamp = d.cabSprites.lampSignal;
  const auto& speeds = d.cabLayout.cabSignalSpeeds;
  bool lit = false;
  auto showValue = [&](int value) {
    for (int k = 0; k < speeds.count; ++k) {
      if (speeds[k] == value) {
        SetCabPattern(d.cabView, lamp, k);
        lit = true;
        return;
      }
    }
  };
  for (const SpeedCheckData& row : route.speedCheck2) {
    if (row.field3 < frame && frame < row.field4) {
      if (row.field1 < p.atsCheckSpeed) {
        showValue(row.field1);
        if (v > row.field1) CheckAlarm(d, {Intervention::kStretchAlarm, v, row.field1});
      }
    } else if (p.atsCheckSpeed < kNone) {
      showValue(p.atsCheckSpeed);
    }
  }
  p.speedCheck2Speed = kNone;
  int check = kNone;
  for (const SpeedCheckData& row : route.speedCheck3) {
    if (row.field3 < frame && frame < row.field4) {
      check = row.field1;
      if (row.field1 < p.atsCheckSpeed) showValue(row.field1);
    }
  }
  p.speedCheck3Speed = check;
  ShowCabSprite(d.cabView, lamp, lit);

  auto latch = [&](bool emergency, const InterventionFacts& facts) {
    bool& demand = emergency ? h.ebLatchA : h.ebLatchC;
    if (demand) return;
    demand = true;
    BrakeChanged(d);
    RecordIntervention(d, emergency, facts);
  };
  if (v > check) {
    latch(false, {Intervention::kStretchBrake, v, check});
  } else if (route.maxSpeedCheck == 1 && v > p.lineMaxSpeed) {
    latch(false, {Intervention::kLineSpeedBrake, v, p.lineMaxSpeed});
  } else if (route.maxSpeedCheck == 2 && v > p.lineMaxSpeed) {
    p.atsAlarm = 1;
    latch(true, {Intervention::kLineSpeedEmergency, v, p.lineMaxSpeed});
  } else if (h.ebLatchC && p.atsPState < 2) {
    h.ebLatchC = false;
    BrakeChanged(d);
  }
}

void UpcomingLimits(Drive& d) {
  ProtectionState& p = d.protection;
  const RouteData& route = d.route;
  const int frame = d.video.videoFrame;
  const long double odo = d.motion.odometerCm;
  const long double v = d.motion.speedKmh;

  p.nextMovieStopFrame = 999999;
  for (int stop : route.movieStop) {
    if (stop > frame) {
      p.nextMovieStopFrame = stop;
      break;
    }
  }

  Entry limit1, limit2, check1, check2;
  const auto& limits = route.speedLimits;
  for (int i = 0; i < limits.count; ++i) {
    if (limits[i].startCm <= odo) continue;
    const bool beforeStop = limits[i].startFrame < p.nextMovieStopFrame;
    auto fill = [&](Entry& e, int row) {
      if (row >= limits.count || !beforeStop) return;
      e = Entry{true, limits[row].limit,
                static_cast<long double>(RoundHalfEven(limits[row].startCm - odo))};
    };
    fill(limit1, i);
    fill(limit2, i + 1);
    break;
  }
  const auto& checks = route.speedCheck1;
  for (int i = 0; i < checks.count; ++i) {
    if (checks[i].field3Cm <= odo) continue;
    auto fill = [&](Entry& e, int row) {
      if (row >= checks.count || !CheckApplies(d, checks[row].field4)) return;
      e = Entry{true, checks[row].field1,
                static_cast<long double>(RoundHalfEven(checks[row].field3Cm - odo))};
    };
    fill(check1, i);
    fill(check2, i + 1);
    break;
  }

  p.upcomingLimit = kNone;
  p.upcomingLimitM = 998;
  if (FirstInApproach(limit1, v)) {
    p.upcomingLimit = limit1.value;
    p.upcomingLimitM = ToMetres(limit1.distanceCm);
  }
  p.upcomingCheck = kNone;
  p.upcomingCheckM = 998;
  if (FirstInApproach(check1, v)) {
    p.upcomingCheck = check1.value;
    p.upcomingCheckM = ToMetres(check1.distanceCm);
  }
  const bool secondCheck = SecondInApproach(check2, v, p.secondCheckBrakeCm);
  const bool secondLimit = SecondInApproach(limit2, v, p.secondLimitBrakeCm);
  p.secondLimit = secondCheck ? check2.value : secondLimit ? limit2.value : kNone;
}

void TrainProtection(Drive& d) {
  ProtectionState& p = d.protection;
  const int type = d.train.atsType;
  LineMaxSpeed(d);
  ForgetReleasedCauses(d);
  if (p.atsPowerOn == 1) {
    if (type == 0) WarningPointSystem(d);
    AlarmTimer(d);
    if (type == 2) CabSignalCheck(d);
    if (type == 1 && d.handles.reverser == 1) PatternSystem(d);
    SpeedChecks(d);
  }
  ProtectionOffWarning(d);
  UpcomingLimits(d);
}

}  // namespace varnok
