#include "autodriver/autodriver.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <iterator>
#include <vector>

#include "autodriver/run_plan.h"
#include "autodriver/train_feel.h"
#include "data/CommonUtil.h"
#include "drive/drive.h"
#include "route/protection.h"
#include "route/route_setup.h"
#include "route/signals.h"
#include "sound/channels.h"

namespace varnok {

namespace {

constexpr int kClockTicksPerSecond = 30;  // the clock counts 108000 ticks an hour
constexpr long double kNoLimitKmh = 1000;
// How far under a limit it cruises, and the deadband below that.
constexpr long double kCruiseMargin = 3;
constexpr long double kPowerBand = 5;
// Aim this far short of the stop position (m), and reach a limit this far
// before its board.
constexpr long double kStopAimM = 0.3L;
constexpr long double kLimitLeadM = 5;
// A braking target that moves less than this (cm) is the same one.
constexpr long double kSameTargetCm = 100;
// A limit ahead is met this much under it (km/h): the brake's lag must not
// carry the train past the board over it.
constexpr long double kLimitMargin = 2;
// A red signal: stand this far short of it (m). A restricting signal: pass
// it this much under its speed, reached this far before it.
constexpr long double kSignalStopM = 25;
constexpr long double kSignalStopMinM = 8;
constexpr long double kSightingSlackM = 5;
constexpr long double kSignalMargin = 4;
constexpr long double kSignalLeadM = 10;
constexpr long double kReserveShare = 0.75L;
constexpr long double kSightingFloorKmh = 10;
// Under the pattern system's curves: this far under the pattern, aiming this
// far short of its target (m), braking at no more than this (km/h/s).
constexpr long double kPatternMargin = 4;
constexpr long double kPatternLeadM = 8;
constexpr long double kPatternPlanDecel = 2.0L;
// Dead-man device: press a key well before its 60 s run out.
constexpr int kDeadManPressTicks = 450;
// A warning alarm that sounds again at once is confirmed this many ticks
// before its emergency brake; the chime after a confirmation is silenced
// at most once a second.
constexpr int kConfirmLeadTicks = 12;
constexpr int kChimeTicks = 10;
// The check speed a passed warning point of a red signal leaves.
constexpr int kStopSignalWarning = 998;
// Emergency to make a stop: when the service brake falls this far short of
// what the curve needs, or stays short at full service; and back to the
// service brake once it needs no more than this share of it.
constexpr long double kEmergencyShare = 1.1L;
constexpr long double kEmergencyBackShare = 0.8L;
// A standing train is held with this share of the gradient's pull and this
// much more (km/h/s).
constexpr long double kHoldShare = 1.5L;
constexpr long double kHoldSpare = 0.3L;
// Down a gradient where gravity gives this much (km/h/s) the train creeps
// on its own.
constexpr long double kRollsOnItsOwn = 0.2L;
// Holding a speed down a gradient: a light brake (km/h/s).
constexpr long double kHoldDecel = 0.3L;
// Coasting up to a stop on a climb: the brake goes on as the train comes to
// rest once it will coast this far past the aim (m); power keeps it within
// this band under the speed it can coast in from. Coasting loses this much
// besides the gradient (km/h/s).
constexpr long double kRestSpareM = 0.3L;
// Up a climb to a stop it brakes when the stop needs this much more than
// coasting gives (km/h/s), and lets the brake go when this much less.
constexpr long double kClimbBrakeBand = 0.25L;
constexpr long double kClimbPowerBand = 0.03L;
constexpr long double kCoastDecel = 0.05L;
// Coasting in would stand it short by this share of the way: power on, and
// kept on until the shortfall is down to the second share.
constexpr long double kClimbPowerStartShare = 0.08L;
constexpr long double kClimbPowerKeepShare = 0.04L;
// The automatic air brake laps rather than releases below this speed; the
// pipe reduction (kPa) that gives its full service.
constexpr long double kFullReductionKpa = 140;
// It stops braking for a lower speed this far above it (km/h).
constexpr long double kAirLetGoKmh = 3;
// The automatic brake's pipe falls this many times slower than a cylinder fills.
constexpr long double kPipeRateShare = 4.6L;
constexpr long double kTickS = 0.1L;
// The automatic air brake's lap position (the handle's step).
constexpr int kAirLap = 2;
constexpr int kAirApply = 3;
// Eased for a departure, the automatic air brake is applied again when the
// cylinders have come below this share of the pressure that holds the train.
constexpr long double kAirHoldLowShare = 0.85L;
// The automatic air brake's first application on a stop is set to stand
// the train this share of the way long.
constexpr long double kAirLongShare = 0.1L;
// Creeping on a notch that does not gain speed for this many ticks: a notch more.
constexpr int kCreepTicks = 15;
// Starting up a climb of more than this (km/h/s) the brake stays on until
// the traction outweighs the gradient and the running resistance (kgf a
// tonne) by this share.
constexpr long double kClimbAccel = 0.1L;
constexpr long double kPullShare = 1.05L;
constexpr long double kRunningResistanceKgfPerT = 1.32L;
constexpr int kPullSettleTicks = 20;
// The manual gearbox: first gear below this speed, the other gear once it
// pulls this much harder.
constexpr long double kFirstGearKmh = 20;
constexpr long double kGearShare = 1.05L;
// On a stop the automatic air brake may be released only where there is
// room to build it again: the way run in this many seconds and a stop at
// the planned rate, with this share to spare.
constexpr long double kRebrakeS = 5;
constexpr long double kRebrakeShare = 1.5L;
// Set for a stop it would stand more than this short of (m, and share of
// the way), it is let go above this speed when it can be built again at
// this share of the service brake.
constexpr long double kAirShortM = 10;
constexpr long double kAirShortShare = 0.2L;
constexpr long double kAirReleaseKmh = 15;
constexpr long double kAirRebrakeShare = 0.8L;
// Standing this far beyond a window (cm) still counts as at its platform.
constexpr long double kPlatformSlackCm = 500;
// Overrun: set back into the stop window at walking pace.
constexpr long double kSetBackKmh = 4;
// A set-back that has not moved the train this far (cm) after this many
// ticks with power on is given up.
constexpr int kSetBackGiveUpTicks = 50;
constexpr long double kSetBackMovedCm = 10;
constexpr int kReplanTicks = 10;
// The automatic air brake is eased for the departure this many seconds
// before it.
constexpr int kAirEaseS = 10;

int ServiceSteps(const Drive& d) { return std::max(1, d.train.brake - 1); }

void Post(Drive& d, char32_t ch) {
  AutoDriverState& a = d.autodriver;
  d.postedChars.push_back(ch);
  a.lastAction = ch == U' '    ? "space"
                 : ch == U'\r' ? "enter"
                               : std::string(1, static_cast<char>(ch));
  a.lastActionTick = a.ticks;
}

// Speed at which braking at `decel` from here just reaches `kmh` after `m` metres.
long double CurveSpeed(long double kmh, long double m, long double decel) {
  return std::sqrt(kmh * kmh + 7.2L * decel * std::max<long double>(0, m));
}

// Moves the handles one notch or step toward `want` (+n power notch n, 0
// release, -k brake step k). With separate handles the power comes off
// notch by notch while the brake is on, so that the brake stays on.
void MoveHandleToward(Drive& d, int want) {
  const HandleState& h = d.handles;
  want = std::clamp(want, -ServiceSteps(d), d.train.power);
  const bool separate = d.train.handle == 1;
  if (want > 0) {
    // With separate handles "8" moves the brake only while the power is off.
    if (h.brakeHandle < 0 && separate) {
      Post(d, U',');
    } else if (h.brakeHandle < 0 || h.holdBrakeOn || h.powerHandle < want) {
      Post(d, U'8');
    } else if (h.powerHandle > want) {
      Post(d, U'2');
    }
  } else if (want == 0) {
    if (h.powerHandle > 0 || h.brakeHandle < 0 || h.holdBrakeOn) Post(d, U'5');
  } else if (h.powerHandle > 0) {
    Post(d, separate && h.brakeHandle < 0 ? U'a' : U'5');
  } else if (h.brakeHandle > want || h.holdBrakeOn) {
    Post(d, U'2');
  } else if (h.brakeHandle < want) {
    Post(d, U'8');
  }
}

int CurrentBrakeStep(const Drive& d) {
  return d.handles.powerHandle > 0 ? 0 : std::max(0, -d.handles.brakeHandle);
}

// The brake handle in a braking position (the automatic air brake's running
// position releases on trains that have it so).
bool BrakeApplied(const Drive& d) {
  const HandleState& h = d.handles;
  if (d.train.brakeType == 0 && d.train.pull == 1) return h.brakeHandle < -1;
  return h.brakeHandle < 0;
}

// The brake released and the cylinder gauges down.
bool BrakeOff(const Drive& d) {
  constexpr int64_t kEmptyKpa = 10 * 10000;
  return CurrentBrakeStep(d) == 0 && d.brake.bcPressureM < kEmptyKpa &&
         d.brake.bcPressureT < kEmptyKpa;
}

// What gravity adds along the way the reverser points (km/h/s; negative
// when the train would have to climb).
long double GravityAlong(const Drive& d) {
  return d.handles.reverser < 0 ? -GravityHere(d) : GravityHere(d);
}

// The brake step that holds a standing train: half the service brake, and
// on a gradient what it needs with a good share to spare. The automatic air
// brake is held applied (its pipe goes on down to full service).
int HoldStep(const Drive& d) {
  const int steps = ServiceSteps(d);
  if (d.train.brakeType == 0) return steps;
  const long double perStep = ServiceDecel(d) / steps;
  const long double pull = std::fabs(GravityHere(d));
  const int forGradient = static_cast<int>(std::ceil((pull * kHoldShare + kHoldSpare) / perStep));
  return std::clamp(std::max(forGradient, steps / 2), 1, steps);
}

void HoldStanding(Drive& d) {
  if (CurrentBrakeStep(d) < HoldStep(d)) MoveHandleToward(d, -HoldStep(d));
}

// The automatic air brake's cylinder pressure (kPa) that holds a standing
// train here: what the gradient needs with the same share and spare as the
// brake steps of a commanded brake, and on level track a light application
// (half what the least pipe reduction gives).
long double AirHoldKpa(const Drive& d) {
  const TrainSpec& t = d.train;
  const long double pull = std::fabs(GravityHere(d)) * kHoldShare + kHoldSpare;
  const long double least = static_cast<long double>(t.elbr) * t.maxPress / kFullReductionKpa / 2;
  return std::min<long double>(
      t.maxPress, std::max(least, pull / std::max(0.1L, ServiceDecel(d)) * t.maxPress));
}

// The cylinders of the automatic air brake empty at the train's release
// rate, ever slower as they empty: the pressure `seconds` into a release
// from `kpa`.
long double CylinderAfterRelease(const Drive& d, long double kpa, long double seconds) {
  if (d.train.brakeDown <= 0) return kpa;
  // Seconds enough for any release; a train file's delay may say more.
  const int ticks = static_cast<int>(std::ceil(std::clamp<long double>(seconds / kTickS, 0, 100)));
  for (int k = 0; k < ticks && kpa > 0; ++k) {
    kpa -= d.train.brakeDown * kTickS / (10 * std::pow(1.2L, -kpa / 10) + 1);
  }
  return std::max<long double>(0, kpa);
}

// Ready to leave with the automatic air brake: a full application takes
// seconds to release, the pipe filling again before the cylinders even
// start to empty. So in the last seconds before the departure it is let
// off down to the pressure that holds the train where it stands and lapped
// there; the brake stays on, and comes off quickly once the doors have
// closed.
void EaseAirForDeparture(Drive& d) {
  const HandleState& h = d.handles;
  const TrainSpec& t = d.train;
  const long double cylinder = static_cast<long double>(d.brake.bcPressureT) / 10000;
  const long double hold = AirHoldKpa(d);
  // The handle reaches lap a key later, and the cylinders follow it after
  // the brake's delay.
  const long double lagS = 0.7L * std::max(0, t.brakeDelay) / 1000 + 2 * kTickS;
  const long double lapped = CylinderAfterRelease(d, cylinder, lagS);
  if (h.powerHandle > 0) {
    HoldStanding(d);
  } else if (!BrakeApplied(d)) {
    // Releasing: lapped in time to stop the cylinders at the holding pressure.
    if (lapped <= hold) MoveHandleToward(d, -kAirLap);
  } else if (cylinder < kAirHoldLowShare * hold) {
    // Let off too far: applied again, up to it.
    if (h.brakeHandle > -kAirApply) MoveHandleToward(d, -kAirApply);
  } else if (h.brakeHandle < -kAirLap && lapped > hold) {
    MoveHandleToward(d, 0);
  } else if (h.brakeHandle != -kAirLap) {
    MoveHandleToward(d, -kAirLap);
  }
}

// Standing for the departure with the automatic air brake eased to a
// holding pressure: kept so; otherwise held as at any stand.
void HoldEased(Drive& d) {
  const bool eased =
      d.train.brakeType == 0 && d.handles.powerHandle == 0 && d.handles.brakeHandle == -kAirLap &&
      static_cast<long double>(d.brake.bcPressureT) / 10000 >= kAirHoldLowShare * AirHoldKpa(d);
  if (!eased) HoldStanding(d);
}

// Coming to rest up a climb with power on: with separate handles the brake
// goes on while the power still holds the train, and the power comes off
// once the brake would hold it by itself.
void HoldOnClimb(Drive& d) {
  const HandleState& h = d.handles;
  // The power stays on until the brake holds: taken off first, the train
  // would come to rest and roll back before the brake is on.
  if (d.train.handle != 1 || h.powerHandle == 0) {
    HoldStanding(d);
    return;
  }
  const long double cylinder = static_cast<long double>(d.brake.bcPressureT) / 10000;
  const long double holds =
      std::fabs(GravityHere(d)) * kHoldShare / std::max(0.1L, ServiceDecel(d)) * d.train.maxPress;
  if (-h.brakeHandle < HoldStep(d)) {
    Post(d, U'.');
  } else if (cylinder >= holds) {
    // Off, notch by notch, once the brake holds the train by itself.
    Post(d, U'a');
  }
}

// The brake step for `needed` km/h/s here: the train's figures as this
// driver has felt them, against the gradient, then trimmed by feel as a
// person does (more brake when the train runs on, less when it pulls up too
// hard).
int CommandedStepFor(Drive& d, long double needed) {
  const AutoDriverState& a = d.autodriver;
  const int steps = ServiceSteps(d);
  const int now = CurrentBrakeStep(d);
  const long double perStep = ServiceDecel(d) * ShoeGrip(d, d.motion.speedKmh) / steps;
  const long double level = needed + GravityHere(d) - ResistanceDecel(d, d.motion.speedKmh);
  const int model = std::clamp(static_cast<int>(std::ceil(level / perStep - 0.25L)), 0, steps);
  if (now == 0) return a.feltDecel < needed - 0.1L ? std::max(model, 1) : 0;
  if (a.brakeSettledTicks < BrakeSettleTicks(d)) return std::max(model, now);
  if (a.feltDecel < needed - 0.15L) return std::min(steps, now + 1);
  // Pulling up too hard: a step less, down to none when even the first
  // step (with the running resistance) stops the train short.
  if (a.feltDecel > needed + std::max(0.12L, 0.25L * needed)) return now - 1;
  return now;
}

// The automatic air brake's level-track deceleration once the cylinders
// have followed a pipe reduction: nothing up to the reduction that starts
// them, then in proportion up to full service.
long double LappedDecel(const Drive& d, long double reductionKpa) {
  if (reductionKpa <= d.train.elbr) return 0;
  return ServiceDecel(d) * std::min<long double>(1, reductionKpa / kFullReductionKpa);
}

// The automatic air brake: where the train stands (m from here) once the
// pipe has come down to `reductionKpa` and the cylinders have followed,
// braking meanwhile as the cylinders fill. Lapped, it cannot be eased when
// the gradient changes: it is judged by the gradients of the `wayM` metres
// to the stop, not by the one under the train.
long double AirStopM(const Drive& d, long double reductionKpa, long double wayM) {
  const TrainSpec& t = d.train;
  const BrakeState& b = d.brake;
  const long double v = std::max<long double>(0, d.motion.speedKmh);
  const long double g = GravityHere(d);
  const long double x = d.motion.odometerCm;
  const long double gWay = MeanGravityOnTrain(d, x, x + std::max<long double>(0, wayM) * 100);
  const long double net =
      LappedDecel(d, reductionKpa) * ShoeGripToRest(d, v) - gWay + ResistanceToRest(d, v);
  if (net <= 0 || t.brakeUp <= 0 || t.maxPress <= 0) return 1e9L;
  const long double now = std::max<long double>(0, b.feedPressure - b.bpPressure);
  const long double pipeRate = t.brakeUp / kPipeRateShare;
  const long double applying = d.handles.brakeHandle <= -3 ? 0.7L * t.brakeDelay / 1000 : 0;
  const long double cylinder = static_cast<long double>(b.bcPressureT) / 10000;
  const long double target =
      std::min<long double>(t.maxPress, reductionKpa * t.maxPress / kFullReductionKpa);
  const long double fillS =
      applying + std::max(std::max<long double>(0, reductionKpa - now) / pipeRate,
                          std::max<long double>(0, target - cylinder) / t.brakeUp);
  const long double nowDecel =
      ServiceDecel(d) * cylinder / t.maxPress * ShoeGrip(d, v) - g + ResistanceDecel(d, v);
  const long double meanDecel = (nowDecel + net) / 2;
  const long double after = std::max<long double>(0, v - meanDecel * fillS);
  const long double fillM = (v + after) / 2 / 3.6L * fillS;
  return fillM + after * after / (7.2L * net);
}

// The automatic air brake, read on the pipe gauge: applied until the pipe
// has been reduced enough for what is needed (counting what it goes on
// falling while the handle's move to lap takes effect), then lapped. It
// cannot be eased, and the least it can be added to is a good step. On a
// stop `stopM` metres ahead its first application is set to stand the
// train there, and it is added to only when the train would run more than
// `toleranceM` beyond, and the step would leave it nearer. It is released
// only well before a stop when it pulls far too hard.
int AutomaticPositionFor(Drive& d, long double needed, bool mayRelease, long double stopM,
                         long double toleranceM) {
  constexpr int kRelease = 0, kLap = 2, kApply = 3;
  const AutoDriverState& a = d.autodriver;
  const TrainSpec& t = d.train;
  const BrakeState& b = d.brake;
  const long double v = std::max<long double>(0, d.motion.speedKmh);
  const long double reduction = std::max<long double>(0, b.feedPressure - b.bpPressure);
  const long double pipeRate = t.brakeUp / kPipeRateShare;
  const long double lagS = 0.7L * std::max(0, t.brakeDelay) / 1000;
  const bool applying = d.handles.brakeHandle == -kApply;
  const long double coming = reduction + (applying ? pipeRate * lagS : 0);
  const long double level = needed + GravityHere(d);
  if (stopM > 0 && v > 0.05L) {
    // Not on yet, and even the least application would stand the train
    // short (up a climb, a descent that ends before the stop, or a light
    // train whose running resistance does much of the braking): it runs on
    // until that application makes the stop.
    const long double cylinder = static_cast<long double>(b.bcPressureT) / 10000;
    if (!applying && reduction <= t.elbr && cylinder < 1) {
      // The brake's delay from an empty cylinder runs before it starts.
      const long double least = t.elbr + pipeRate * (lagS + kTickS);
      const long double delayM = v / 3.6L * (std::max(0, t.brakeDelay) / 1000.0L + kTickS);
      if (AirStopM(d, least, stopM - delayM) + delayM < stopM - toleranceM) return kRelease;
    }
    // Set a little long (it can be added to, never eased), then added to
    // when a step more would stand it at the stop.
    const long double overM = AirStopM(d, coming, stopM) - stopM;
    if (applying) return overM > kAirLongShare * stopM + toleranceM ? kApply : kLap;
    if (LappedDecel(d, coming) <= 0) return overM > toleranceM ? kApply : kLap;
    if (overM <= toleranceM) return kLap;
    const long double step = coming + pipeRate * (lagS + kTickS);
    return AirStopM(d, step, stopM) >= stopM - toleranceM ? kApply : kLap;
  }
  if (level <= 0) return mayRelease ? kRelease : kLap;
  if (LappedDecel(d, coming) * ShoeGripToRest(d, v) < level) return kApply;
  if (mayRelease && a.brakeSettledTicks >= BrakeSettleTicks(d) &&
      LappedDecel(d, reduction) > level + std::max(0.4L, 0.4L * level) &&
      a.feltDecel > needed + std::max(0.2L, 0.3L * needed)) {
    return kRelease;
  }
  return kLap;
}

// The brake for `needed` km/h/s; `mayRelease` lets the automatic air brake
// go off when it pulls far too hard (not on the last part of a stop); on a
// stop `stopM` ahead it is not added to for less than `toleranceM`.
int BrakeStepFor(Drive& d, long double needed, bool mayRelease = true, long double stopM = 0,
                 long double toleranceM = 0) {
  return d.train.brakeType == 0 ? AutomaticPositionFor(d, needed, mayRelease, stopM, toleranceM)
                                : CommandedStepFor(d, needed);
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
// in front: approach it no faster than it could still be stopped for, and
// at walking pace at the least.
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
  // What the service brake could still stop from (not the comfortable rate):
  // this is for a signal that may turn out red.
  const long double reserve = kReserveShare * (ServiceDecel(d) - GravityHere(d));
  const long double kmh = std::sqrt(7.2L * reserve * std::max<long double>(0, roomM));
  c.targets.push_back({seenCm, std::max(kmh, kSightingFloorKmh), 0, plan, "signal"});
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
      c.targets.push_back(
          {SignalCm(d, next), AspectSpeed(r, 1) - kSignalMargin, kSignalLeadM, plan, "signal"});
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
      c.targets.push_back({p.patternTargetCm,
                           std::max<long double>(1, p.patternTargetSpeed - kPatternMargin - 1),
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

// The decel it plans a curve to `toCm` with: its own rate against the
// gradients on the way, and under the pattern system's curves with room to
// spare.
long double PlanFor(const Drive& d, long double toCm) {
  long double plan = PlanDecel(d, d.motion.odometerCm, toCm);
  if (d.train.atsType == 1) plan = std::min(plan, kPatternPlanDecel);
  return plan;
}

// How far ahead a curve's rate is judged for the signals in sight (m).
constexpr long double kSightPlanM = 1500;

Constraints Gather(Drive& d) {
  AutoDriverState& a = d.autodriver;
  const long double x = d.motion.odometerCm;
  const long double plan = PlanFor(d, x + kSightPlanM * 100);
  Constraints c;
  if (d.train.maxSpeed > 0) c.Allow(d.train.maxSpeed, "line");
  const StretchIndex& limits = a.limitIndex;
  c.Allow(limits.LeastAt(x), "limit");
  // A limit so far ahead that even the gentlest curve to it allows more than
  // is allowed here can never be the one that governs: the look ahead ends
  // there, so a long line costs no more than a short one. The limits within
  // reach keep their table order.
  const long double reach = c.allowedNow;
  auto beyondReach = [&](int k, long double decel) {
    return CurveSpeed(0, (limits[k].fromCm - x) / 100 - kLimitLeadM, decel) >= reach;
  };
  // Farther limits need longer curves: both cuts are found by bisection.
  const auto from = limits.ByFrom().begin() + static_cast<std::ptrdiff_t>(limits.FirstBeyond(x));
  auto to = std::partition_point(from, limits.ByFrom().end(),
                                 [&](int k) { return !beyondReach(k, kLeastPlanDecel); });
  // The curve to a nearer point is planned no gentler than to the farthest
  // (the steepest descent on the way can only be less): a closer cut.
  if (to != from) {
    const long double gentlest = std::min(plan, PlanFor(d, limits[*std::prev(to)].fromCm));
    to = std::partition_point(from, to, [&](int k) { return !beyondReach(k, gentlest); });
  }
  std::vector<int> ahead(from, to);
  std::sort(ahead.begin(), ahead.end());
  for (int k : ahead) {
    const AutoDriverState::Stretch& l = limits[k];
    c.targets.push_back({l.fromCm, l.value - kLimitMargin, kLimitLeadM, plan, "limit"});
  }
  ReadSignals(d, c, plan);
  ReadPattern(d, c, plan);
  ReadCheckPoints(d, c, plan);
  for (Target& t : c.targets) t.decel = std::min(t.decel, PlanFor(d, t.cm));
  return c;
}

// The lowest speed the points ahead allow here, and the one that sets it.
long double Governing(const Drive& d, const Constraints& c, const Target** which) {
  const long double x = d.motion.odometerCm;
  long double curve = c.allowedNow;
  *which = nullptr;
  for (const Target& t : c.targets) {
    const long double s =
        CurveSpeed(std::max<long double>(0, t.kmh), (t.cm - x) / 100 - t.leadM, t.decel);
    if (s < curve) {
      curve = s;
      *which = &t;
    }
  }
  return curve;
}

// The restrictions ahead that the boards do not give: signals, the pattern,
// check points.
std::vector<SpeedPoint> PointsAhead(const Constraints& c) {
  std::vector<SpeedPoint> points;
  for (const Target& t : c.targets) {
    const std::string why = t.why;
    if (why != "limit" && why != "stop") points.push_back({t.cm - t.leadM * 100, t.kmh});
  }
  return points;
}

// Seconds from moving the handle until the brake gives `decel`: the train's
// brake delay, and the time the cylinders (with the automatic air brake the
// pipe first) take to get there.
long double BrakeLeadSeconds(const Drive& d, long double decel) {
  const TrainSpec& t = d.train;
  const long double share = std::clamp(decel / ServiceDecel(d), 0.0L, 1.0L);
  long double build = 0;
  if (t.brakeUp > 0) {
    build = t.brakeType == 0 ? share * kFullReductionKpa / (t.brakeUp / kPipeRateShare)
                             : share * t.maxPress / t.brakeUp;
  }
  return std::max(0, t.brakeDelay) / 1000.0L + build;
}

// Seconds from putting the handle to hold until the brake holds the train
// against the gradient here: the brake delay, and the pipe reduction (the
// automatic air brake) or the cylinder pressure that it takes.
long double HoldLeadSeconds(const Drive& d) {
  const TrainSpec& t = d.train;
  const long double share =
      std::clamp(std::fabs(GravityHere(d)) * 1.1L / ServiceDecel(d), 0.0L, 1.0L);
  long double build = 0;
  if (t.brakeUp > 0) {
    build = share * t.maxPress / t.brakeUp;
    if (t.brakeType == 0) {
      build +=
          std::max<long double>(t.elbr, share * kFullReductionKpa) / (t.brakeUp / kPipeRateShare);
    }
  }
  // One key a tick to reach the step.
  const long double keys = (HoldStep(d) - CurrentBrakeStep(d)) * 0.1L;
  return std::max(0, t.brakeDelay) / 1000.0L + build + std::max<long double>(0, keys);
}

// Braking on a curve that needs `needed` km/h/s here. A stop (a station or
// a red signal) that the service brake will not make before the last point
// it may reach (`lastNeeded` is what stopping there takes) gets the
// emergency brake; the service brake takes over again once it is enough.
void BrakeFor(Drive& d, long double needed, bool toStop, long double lastNeeded, bool mayRelease,
              long double stopM = 0, long double toleranceM = 0) {
  AutoDriverState& a = d.autodriver;
  const long double v = d.motion.speedKmh;
  const long double service = ServiceDecel(d) - GravityHere(d);
  // At full service and settled (the automatic air brake: its pipe down
  // to full service and its cylinders filled), and still short of it.
  const bool fullService =
      d.train.brakeType == 0
          ? d.brake.feedPressure - d.brake.bpPressure >= kFullReductionKpa &&
                static_cast<long double>(d.brake.bcPressureT) / 10000 >=
                    static_cast<long double>(d.train.maxPress) - 1
          : CurrentBrakeStep(d) >= ServiceSteps(d) && a.brakeSettledTicks >= BrakeSettleTicks(d);
  if (toStop && v > 3 &&
      (lastNeeded > service * kEmergencyShare ||
       (fullService && lastNeeded > a.feltDecel + 0.3L))) {
    a.emergency = true;
  }
  if (a.emergency && (!toStop || lastNeeded < service * kEmergencyBackShare)) a.emergency = false;
  if (a.emergency) {
    a.goal = "emergency";
    if (d.handles.brakeHandle != -d.train.brake) Post(d, U'0');
    return;
  }
  MoveHandleToward(
      d, -BrakeStepFor(d, std::max<long double>(needed, 0), mayRelease, stopM, toleranceM));
}

// Up a gradient the train pulls once its traction (the ammeter) outweighs
// the gradient and the running resistance, with a little to spare.
bool TractionPulls(const Drive& d) {
  const AutoDriverState& a = d.autodriver;
  const long double massKg = static_cast<long double>(d.train.tons) / 10000 * 1000;
  const long double againstN = massKg * std::max<long double>(0, -GravityAlong(d)) / 3.6L;
  const long double runningN = massKg * kRunningResistanceKgfPerT / 1000 * 9.8L;
  const long double pullN = std::fabs(static_cast<long double>(d.motion.savedTraction)) / 10000;
  // At full power, once it has settled, any traction that outweighs the
  // gradient will do: there is no more to wait for.
  const bool allOn =
      d.handles.powerNotch == d.train.power && a.powerSettledTicks >= kPullSettleTicks;
  return pullN > kPullShare * (againstN + runningN) || (allOn && pullN > againstN + runningN);
}

// The manual gearbox: the lever at the gear that pulls hardest at this
// speed, changed only when the other pulls clearly harder, and first gear
// at low speed so that the train always starts in it.
void ChooseGear(Drive& d) {
  const TrainSpec& t = d.train;
  if (t.engineType != 0 || t.gearType != 1 || t.engine.count < 3 || d.engine.shiftState != 0) {
    return;
  }
  auto pull = [&t](int gear, long double kmh) -> long double {
    const EngineData& e = t.engine[gear];
    if (kmh >= e.s3) return 0;
    if (kmh < e.s2) {
      return e.s2 == e.s1 ? e.f1 : e.f1 + (e.f2 - e.f1) / (e.s2 - e.s1) * std::fabs(kmh - e.s1);
    }
    return e.s3 == e.s2 ? e.f2 : e.f2 + (e.f3 - e.f2) / (e.s3 - e.s2) * (kmh - e.s2);
  };
  const long double v = std::fabs(d.motion.speedKmh);
  const int lever = d.handles.gearLever;
  int want = lever < 1 ? 1 : lever;
  if (v < kFirstGearKmh) {
    want = 1;
  } else if (lever <= 1 && pull(2, v) > kGearShare * pull(1, v)) {
    want = 2;
  } else if (lever >= 2 && pull(1, v) > kGearShare * pull(2, v)) {
    want = 1;
  }
  if (want != lever) Post(d, want == 2 ? U'w' : U'x');
}

// Power on, from a stand as a driver starts: on a climb (with separate
// handles) the brake stays on while the notches go up, and comes off only
// once the traction pulls; elsewhere the brake off and the notches up.
void PowerTo(Drive& d, int notch) {
  AutoDriverState& a = d.autodriver;
  const HandleState& h = d.handles;
  const TrainSpec& t = d.train;
  ChooseGear(d);
  if (!d.postedChars.empty() && a.lastActionTick == a.ticks) return;
  // A notch-curve motor gives no traction with the brake on: nothing to wait for.
  const bool pullsBraked = !(t.engineType == 1 && t.powerType == 1);
  const bool climbing = std::fabs(d.motion.speedKmh) < 0.5L && GravityAlong(d) < -kClimbAccel &&
                        t.handle == 1 && pullsBraked;
  if (!climbing || !BrakeApplied(d)) {
    MoveHandleToward(d, notch);
    return;
  }
  a.goal = a.goal == "setback" ? a.goal : "start";
  if (TractionPulls(d)) {
    Post(d, U',');
  } else if (h.powerHandle < notch ||
             (h.powerHandle < t.power && a.powerSettledTicks >= kCreepTicks)) {
    // Not pulling yet: a notch more, as far as it takes.
    Post(d, U'z');
  }
}

// Stood beyond the stop window: back into it at walking pace. A set-back
// that the train will not make (its power does not move it back within a
// few seconds) is given up: the stop is left where it was made.
void SetBack(Drive& d, int stop) {
  AutoDriverState& a = d.autodriver;
  const HandleState& h = d.handles;
  a.goal = "setback";
  a.braking = false;
  const long double x = d.motion.odometerCm;
  const long double back = -d.motion.speedKmh;
  const long double leftM = (x - d.route.stations[stop].position) / 100 - kStopAimM;
  a.targetCm = d.route.stations[stop].position;
  a.targetSpeedKmh = 0;
  if (h.reverser != -1) {
    // The reverser moves only at a stand, and not with the brake at emergency.
    if (std::fabs(back) > 0.5L || h.brakeHandle == -d.train.brake) {
      MoveHandleToward(d, -HoldStep(d));
    } else {
      a.setBackPowerTicks = 0;
      a.setBackFromCm = x;
      Post(d, U'b');
    }
    return;
  }
  if (h.powerNotch > 0) a.setBackPowerTicks++;
  if (a.setBackPowerTicks > kSetBackGiveUpTicks && a.setBackFromCm - x < kSetBackMovedCm) {
    a.missedStop = stop;
    HoldStanding(d);
    return;
  }
  const long double needed = leftM > 0.1L ? back * back / (7.2L * leftM) : 1;
  if (leftM <= 0.1L || needed > 0.3L) {
    MoveHandleToward(d, -HoldStep(d));
  } else if (back < kSetBackKmh) {
    // A notch more when the train will not start back (up a gradient).
    if (h.powerHandle == 0) a.creepNotch = 1;
    if (h.powerNotch == a.creepNotch && a.powerSettledTicks >= kCreepTicks && back < 0.3L) {
      a.creepNotch = std::min(a.creepNotch + 1, d.train.power);
      a.powerSettledTicks = 0;
    }
    PowerTo(d, a.creepNotch);
  } else {
    MoveHandleToward(d, 0);
  }
}

// Creeping up to a stop or a signal: the first notch, and a notch more each
// time the train stops gaining speed on it (up a gradient).
int CreepNotch(Drive& d) {
  AutoDriverState& a = d.autodriver;
  const HandleState& h = d.handles;
  if (h.powerHandle == 0) a.creepNotch = 1;
  if (h.powerNotch == a.creepNotch && a.powerSettledTicks >= kCreepTicks && a.feltDecel > -0.1L) {
    a.creepNotch = std::min(a.creepNotch + 1, d.train.power);
    a.powerSettledTicks = 0;
  }
  return a.creepNotch;
}

bool StopsAt(const StationData& s) { return s.trntype == 0 || s.trntype >= 2; }

// The stop the driver makes next: the station's, or after a stop given up,
// the one after it.
struct NextStop {
  int station = -1;
  long double cm = 0;
  long double windowM = 0;
};

NextStop StopAhead(const Drive& d) {
  const RouteData& r = d.route;
  int stop = d.stations.nextStopStation;
  if (stop >= 0 && stop == d.autodriver.missedStop) {
    int next = -1;
    for (int j = stop + 1; j < r.stations.count && next < 0; ++j) {
      if (StopsAt(r.stations[j])) next = j;
    }
    stop = next;
  }
  if (stop < 0 || stop >= r.stations.count) return {};
  return {stop, r.stations[stop].position, r.stations[stop].genkai / 100.0L};
}

// Aiming a little short of the mark, less so in a narrow window.
long double StopAimM(long double windowM) { return std::min(kStopAimM, windowM * 0.3L); }

// The signal in view shows stop (or, a repeater, that the next one does).
bool RedInView(const Drive& d) {
  const int row = d.signals.signalCalloutRow;
  const int picture = d.signals.nextSignalAspect;
  if (row < 0 || row >= d.route.signals.count || picture == SignalState::kNone) return false;
  const int head = d.route.signals[row].headType;
  if (d.train.atsType == 2 && picture >= 35 && picture <= 42) return picture <= 36;
  if (head == 0 || head == -1) return picture == 1;
  return IsStopPicture(picture) || (head == 1 && picture == 4);
}

// Standing at the platform of the station it last stopped at.
bool AtPlatform(const Drive& d) {
  const int here = d.stations.currentStation;
  if (here < 0 || here >= d.route.stations.count) return false;
  const StationData& s = d.route.stations[here];
  return std::fabs(d.motion.odometerCm - s.position) <= s.genkai + kPlatformSlackCm;
}

// Coasting in up a climb would stand the train `shortM` metres short of
// `toM`: worth power only when that is more than a burst of power (which
// goes on pulling a moment after it is shut off) makes up, and then only
// until it is nearly made up.
bool ShortOnClimb(const HandleState& h, long double shortM, long double toM, long double slackM) {
  if (h.powerHandle > 0) return shortM > kClimbPowerKeepShare * toM;
  return shortM > std::max(slackM / 2, kClimbPowerStartShare * toM);
}

// The last part of a stop up a climb (`mAim` metres to the aim, `slackM`
// more to the last point it may reach): coasting slows the train more than
// a braking curve would, so it keeps the speed it can coast in from (under
// `allowedKmh`), brakes only when even the climb will not stop it in time,
// and puts the brake on as it comes to rest, before it can roll back.
void ClimbToStop(Drive& d, long double mAim, long double slackM, const char* why,
                 long double allowedKmh) {
  AutoDriverState& a = d.autodriver;
  const HandleState& h = d.handles;
  const long double v = d.motion.speedKmh;
  const long double natural = -GravityHere(d) + kCoastDecel;
  const long double coastM = v * v / (7.2L * natural);
  const long double toM = std::max<long double>(0.1L, mAim + slackM / 2);
  const long double needed = v * v / (7.2L * toM);
  const bool air = d.train.brakeType == 0;
  a.goal = why;
  if (v <= natural * HoldLeadSeconds(d) && coastM + kRestSpareM >= mAim) {
    HoldOnClimb(d);
  } else if (v < 0.3L && h.powerHandle == 0 && !BrakeApplied(d)) {
    // Stood short with the brake off: the brake on, then a start from it.
    HoldStanding(d);
  } else if (needed > natural + kClimbBrakeBand) {
    MoveHandleToward(d, -BrakeStepFor(d, needed, false, toM, slackM * 0.4L));
  } else if (ShortOnClimb(h, toM - coastM, toM, slackM) && v < allowedKmh - kCruiseMargin) {
    PowerTo(d, d.train.power);
  } else if (h.powerHandle > 0 || !BrakeApplied(d) || needed < natural - kClimbPowerBand ||
             (!air && needed < natural)) {
    // Coasting; the automatic air brake, once on, stays lapped until the
    // train would fall short.
    MoveHandleToward(d, 0);
  } else if (air && h.brakeHandle < -kAirLap) {
    MoveHandleToward(d, -kAirLap);
  }
}

// Running between stations: line speed, limits, signals, the pattern, the
// stop ahead and the timetable.
void DriveOnTheLine(Drive& d) {
  AutoDriverState& a = d.autodriver;
  const HandleState& h = d.handles;
  const long double v = d.motion.speedKmh;
  const long double x = d.motion.odometerCm;

  const NextStop stop = StopAhead(d);
  const bool stopValid = stop.station >= 0;
  const long double windowM = stop.windowM;
  const long double remainingM = (stop.cm - x) / 100;
  // Stood past the window of a stop it has not made: set back.
  if (stopValid && remainingM < -windowM && std::fabs(v) < 0.5L &&
      d.stations.arrived[static_cast<size_t>(stop.station)] == 0) {
    SetBack(d, stop.station);
    return;
  }
  // After a set-back, the reverser forward again once the train stands.
  if (h.reverser != 1) {
    a.goal = "setback";
    a.braking = false;
    if (std::fabs(v) > 0.5L || h.brakeHandle == -d.train.brake) {
      MoveHandleToward(d, -HoldStep(d));
    } else {
      Post(d, U'f');
    }
    return;
  }
  // Rolling back: brake first.
  if (v < -0.5L) {
    a.goal = "stop";
    a.braking = false;
    HoldStanding(d);
    return;
  }
  // A starting signal at stop: the train waits at the platform.
  if (std::fabs(v) < 0.5L && AtPlatform(d) && RedInView(d)) {
    a.goal = "signal";
    a.braking = false;
    HoldStanding(d);
    return;
  }
  Constraints c = Gather(d);
  // A stop ahead, or one passed: it stays the goal until the train stands.
  const bool stopAhead = stopValid && (remainingM > -windowM || v > 0.05L);
  const long double aimM = StopAimM(windowM);
  if (stopAhead) c.targets.push_back({stop.cm, 0, aimM, PlanFor(d, stop.cm), "stop"});
  // The run to the timetable changes slowly: worked out again once a second
  // (and for each new stop), which keeps the tick cheap.
  if (a.ticks - a.plannedTick >= kReplanTicks || a.plannedStop != stop.station) {
    a.plannedTick = a.ticks;
    a.plannedStop = stop.station;
    PlanToTimetable(d, c.allowedNow, PointsAhead(c));
  }
  const Target* t = nullptr;
  long double curve = Governing(d, c, &t);
  const long double allowedNow = c.allowedNow;
  Target target{x, allowedNow, 0, PlanFor(d, x), c.allowedWhy};
  if (t != nullptr) target = *t;
  const bool toStop = target.kmh <= 0;
  const bool stationStop = std::string(target.why) == "stop";
  a.allowedKmh = curve;
  a.targetCm = target.cm;
  a.targetSpeedKmh = std::max<long double>(0, target.kmh);

  // On a braking curve: brake so that the speed meets the target at its
  // point, allowing for the time the brake takes to come on.
  // Braking is for one point: a new one is judged afresh.
  if (a.braking && std::fabs(target.cm - a.brakingForCm) > kSameTargetCm) a.braking = false;
  a.brakingForCm = target.cm;
  const long double targetKmh = std::max<long double>(0, target.kmh);
  const long double reactionM = v / 3.6L * BrakeLeadSeconds(d, target.decel);
  const long double m = (target.cm - x) / 100 - target.leadM - (a.braking ? 0 : reactionM);
  // Beyond the aim point a stop may still be made: a station's up to the
  // end of its window, a red signal's short of the signal.
  const long double slackM =
      stationStop ? aimM + windowM : std::max<long double>(0, target.leadM - 2);
  const bool passed = m <= 0.2L;
  const long double needed = passed
                                 ? (v > 0.05L ? v * v / (7.2L * std::max(0.1L, m + slackM / 2)) : 0)
                                 : (v * v - targetKmh * targetKmh) / (7.2L * m);
  const long double lastNeeded = v * v / (7.2L * std::max(0.1L, m + slackM));
  // The last part of a stop up a climb, where the gradient does the braking.
  const long double natural = -GravityHere(d) + kCoastDecel;
  const long double mAim = (target.cm - x) / 100 - target.leadM;
  // It starts on it where it would start braking anyway, or on a climb
  // steeper than its braking curve where coasting would just make the stop.
  if (toStop && natural > kClimbAccel + kCoastDecel && mAim > -slackM &&
      (a.braking || needed >= 0.92L * std::max(natural, target.decel))) {
    a.braking = true;
    a.emergency = false;
    ClimbToStop(d, mAim, slackM, target.why, allowedNow);
    return;
  }
  if (!a.braking && targetKmh < v && needed >= target.decel * 0.92L) a.braking = true;
  // The automatic air brake lets go slowly: it stops braking for a lower
  // speed a little before reaching it.
  const long double letGoKmh = d.train.brakeType == 0 ? kAirLetGoKmh : -1;
  if (a.braking && !toStop && (v <= targetKmh + letGoKmh || needed < target.decel * 0.3L)) {
    a.braking = false;
  }
  // The automatic air brake is not let go on the last part of a stop: it
  // could not be built up again in time.
  const bool air = d.train.brakeType == 0;
  const bool mayRelease =
      !toStop || !air || m > (v / 3.6L * kRebrakeS + v * v / (7.2L * target.decel)) * kRebrakeShare;
  if (a.braking && toStop &&
      (v < 0.05L || (!passed && needed < target.decel * 0.6L && m > 30 && mayRelease))) {
    a.braking = false;
  }
  // The automatic air brake set for a stop that it now makes far short (the
  // climb it was set on has ended): let go while there is still room to
  // build it again at the service brake, and braked afresh on the curve.
  if (a.braking && toStop && air && !passed && v > kAirReleaseKmh &&
      m > v / 3.6L * kRebrakeS +
              v * v / (7.2L * kAirRebrakeShare * (ServiceDecel(d) - GravityHere(d)))) {
    const long double stopM = (target.cm - x) / 100 - target.leadM;
    const long double reduction =
        std::max<long double>(0, d.brake.feedPressure - d.brake.bpPressure);
    if (AirStopM(d, reduction, stopM) < stopM - std::max(kAirShortM, kAirShortShare * stopM)) {
      a.braking = false;
    }
  }
  // Slowing more than the stop needs with the brake already off: it would
  // stand short, so it runs on (and creeps up if it must).
  if (a.braking && toStop && !passed && m > 2 && BrakeOff(d) &&
      a.brakeSettledTicks >= BrakeSettleTicks(d) && a.feltDecel > needed + 0.2L) {
    a.braking = false;
  }
  if (!a.braking) a.emergency = false;
  if (a.braking) {
    a.goal = target.why;
    if (toStop && v < 0.05L) {
      HoldStanding(d);
      return;
    }
    // The automatic air brake cannot be eased once applied: it is set for a
    // stop half way into the slack beyond the aim, counting the way run
    // while its cylinders still fill, and added to only when the train
    // would run beyond that.
    const long double stopM = std::max(0.1L, (target.cm - x) / 100 - target.leadM + slackM / 2);
    BrakeFor(d, needed, toStop, lastNeeded, mayRelease, toStop ? stopM : 0, slackM * 0.4L);
    return;
  }

  // Holding the line speed, a limit, a signal's speed or under the pattern;
  // with time in hand, no faster than the timetable needs.
  const bool timetable = a.timetableKmh < curve;
  a.goal = curve < allowedNow && t != nullptr ? t->why : c.allowedWhy;
  const long double margin = std::min(kCruiseMargin, curve * 0.4L);
  const long double cruise = std::min(curve - margin, a.timetableKmh);
  if (v > allowedNow - 1 || (curve < 1 && v > 0.05L)) {
    MoveHandleToward(d, -BrakeStepFor(d, kHoldDecel));
  } else if (timetable && v > a.timetableKmh + kTimetableBandKmh) {
    // Well over the speed the timetable needs (running down a gradient, or
    // with more time in hand than coasting takes up): the light brake.
    a.goal = "time";
    MoveHandleToward(d, -BrakeStepFor(d, a.timetableBrakeDecel));
  } else if (curve < 1) {
    // Standing at a red signal or under a pattern that allows nothing: wait.
    HoldStanding(d);
  } else if (v >= cruise) {
    if (timetable) a.goal = "time";
    MoveHandleToward(d, h.brakeHandle < 0 && std::fabs(v) < 0.5L ? h.brakeHandle : 0);
  } else if (curve < 20 && GravityHere(d) > kRollsOnItsOwn) {
    // Creeping down a gradient: the brake off is enough.
    MoveHandleToward(d, 0);
  } else if (v < cruise - kPowerBand || h.powerHandle > 0 || (v < 0.5L && cruise > 0)) {
    // Short of a stop or under a low speed it creeps up on the first notch.
    PowerTo(d, curve < 20 ? CreepNotch(d) : d.train.power);
  } else {
    if (timetable) a.goal = "time";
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

// The stop, the stand at a station or the run on the line.
void Operate(Drive& d) {
  AutoDriverState& a = d.autodriver;
  const long double v = d.motion.speedKmh;
  const HandleState& h = d.handles;
  const StationState& st = d.stations;
  const RouteData& r = d.route;
  if (st.runEnded) {
    a.goal = "end";
    HoldStanding(d);
    return;
  }

  const int here = st.currentStation;
  // Creeping back a little while the brake builds up still counts as standing.
  const bool standing = std::fabs(v) < 0.5L;
  const bool atStation =
      standing && here >= 0 && here < r.stations.count &&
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
    a.braking = false;
    a.emergency = false;
    // Set back into the window: the reverser forward again first.
    if (h.reverser != 1) {
      a.goal = "setback";
      if (h.brakeHandle == -d.train.brake) {
        HoldStanding(d);
      } else {
        Post(d, U'f');
      }
      return;
    }
    // Doors: a one-man driver opens them on arrival and closes them for the
    // departure once the departure signal has sounded.
    if (oneMan && s.trntype == 0 && st.doorsOpen == 0 && st.arrived[i] == 0 && st.stopMarker != 0) {
      a.goal = "doors";
      // The doors open only once the train has come to rest.
      if (std::fabs(v) < 0.1L) {
        Post(d, U'd');
      } else {
        HoldStanding(d);
      }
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
      // Only when the signal ahead lets it go: it waits at the platform.
      Constraints c = Gather(d);
      const Target* t = nullptr;
      if (RedInView(d) || Governing(d, c, &t) < 5) {
        a.goal = RedInView(d) || t == nullptr ? "signal" : t->why;
        HoldStanding(d);
        return;
      }
      a.goal = "depart";
      a.braking = false;
      PowerTo(d, d.train.power);
      return;
    }
    a.goal = "dwell";
    // Ready to go: in the last seconds before the departure, on level track,
    // the brake comes down to its first step, so that it is off soon after
    // the doors have shut (a full application takes seconds to release).
    const bool level = std::llabs(d.motion.gradientPermil) <= 10000;
    if (level && d.train.brakeType != 0 && s.deptime != 0 &&
        clock >= s.deptime - 5 * kClockTicksPerSecond) {
      if (CurrentBrakeStep(d) != 1) MoveHandleToward(d, -1);
      return;
    }
    if (d.train.brakeType == 0 && s.deptime != 0 &&
        clock >= s.deptime - kAirEaseS * kClockTicksPerSecond) {
      EaseAirForDeparture(d);
      return;
    }
    HoldStanding(d);
    return;
  }
  // The doors open (or still closing): the brake holds the train.
  if (st.doorsOpen == 1 && std::fabs(v) < 0.5L) {
    a.goal = "doors";
    a.braking = false;
    HoldEased(d);
    return;
  }
  DriveOnTheLine(d);
}

}  // namespace

void SetAutoDriver(Drive& d, bool on) {
  AutoDriverState& a = d.autodriver;
  a.enabled = on;
  a.braking = false;
  a.lastSpeedKmh = d.motion.speedKmh;
  a.signalRow = -1;
  a.signalKmh = -1;
  a.blockKmh = kNoLimitKmh;
  a.emergency = false;
  a.plannedStop = -1;
  a.missedStop = -1;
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
  if (!a.lineRead) ReadLine(d);
  a.ticks++;
  Feel(d);
  const long double v = d.motion.speedKmh;

  const HandleState& h = d.handles;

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
  // The chime that follows a confirmation: silenced as soon as the button
  // takes it (at a stand, or once the warning point is behind).
  if (d.train.atsType == 0 && p.atsPowerOn == 1 && p.atsAlarm == 0 &&
      a.ticks - a.lastChimeTick >= kChimeTicks && ChannelPlaying(d, d.train.soundAts2) &&
      (p.atsCheckSpeed != kStopSignalWarning || RoundHalfEven(v) == 0)) {
    a.goal = "confirm";
    a.lastChimeTick = a.ticks;
    Post(d, U' ');
    return;
  }
  if (h.ebDeviceEnabled == 1 && h.ebDeviceTicks > kDeadManPressTicks && h.reverser == 1) {
    Post(d, U'f');
    return;
  }
  Operate(d);
  // The call-out key when the handles need nothing this tick: a call-out
  // may wait, a brake being applied may not.
  if (a.lastActionTick != a.ticks) CallOut(d);
}

}  // namespace varnok
