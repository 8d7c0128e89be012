/*
 * Simulates the train's air and electric brakes one dynamics step at a time. UpdateBrakeAndAir
 * builds an AirStep over the drive, which turns per-second rates into per-step changes of the
 * fixed-point cylinder, er, sap and main-reservoir pressures and of the brake pipe. It takes the
 * automatic path for brakeType 0 and the commanded path for types 1 and 2, then the electric model
 * chosen by brakeTypeElec. UpdateBrakeForce turns the resulting pressures and electric current
 * into braking force. SettleBrakeSystem puts the pressures at rest, and CompressorTick refills the
 * main reservoir.
 */
#include "dynamics/brake.h"

#include <algorithm>
#include <cmath>

#include "data/CommonUtil.h"
#include "drive/drive.h"
#include "sound/channels.h"

namespace varnok {

namespace {

constexpr long double kFeedLimit = 490;  // kPa the brake pipe is fed to at most
// Below this main-reservoir pressure the commanded brake drives every cylinder towards ebPress,
// whatever the handle says.
constexpr long double kLowReservoir = 340;

// All pressures but the brake pipe are int64 in kPa x 10000; the pipe is a long double in kPa.
long double Kpa(int64_t fixed) { return static_cast<long double>(fixed) / 10000; }

// Pressures are fixed-4; each change is rounded as it is applied.
int64_t Fixed(long double kpa) { return RoundHalfEven(kpa * 10000); }

// One step's work on the pressures of one drive: a per-second rate becomes
// rate / frameRate per step.
class AirStep {
 public:
  // The rate is loop.frameRate when set, else 1000 / frameMs rounded and at least 1. At 33.3 ms
  // that gives 30 steps a second, so 60 kPa/s moves 2 kPa per step.
  explicit AirStep(Drive& d)
      : d_(d),
        t_(d.train),
        b_(d.brake),
        fr_(d.loop.frameRate > 0 ? d.loop.frameRate
                                 : std::max<long double>(1, RoundHalfEven(1000 / d.loop.frameMs))) {
  }

  long double PerStep(long double perSecond) const { return perSecond / fr_; }
  void Rise(int64_t& p, long double perSecond) const { p += Fixed(PerStep(perSecond)); }
  void Fall(int64_t& p, long double perSecond) const { p -= Fixed(PerStep(perSecond)); }
  void Release(int64_t& p, long double rate, long double base) const {
    p -= Fixed(PerStep(rate) / ReleaseDivisor(base, Kpa(p)));
  }
  void ReleaseCylinder(int64_t& p, long double base) const { Release(p, t_.brakeDown, base); }

  void AutomaticBrake();
  void CommandedBrake();
  void ClampPressures();
  void ElectricBrakeRamp();
  void ElectricBrakeResistors();

 private:
  void AutomaticEmergency();
  void AutomaticRelease();
  void AutomaticLapTarget(int64_t& p, bool releaseAboveTarget);
  void CommandedServiceAirOnly(long double target);
  void CommandedServiceBlended(long double target);
  void CommandedServiceDecelControlled(long double target, long double elecDemand);

  Drive& d_;
  const TrainSpec& t_;
  BrakeState& b_;
  long double fr_;
};

// Only the trailer cylinder's rise also drains the reservoir and sap, so each is drained at most
// once per step. The extra reservoir loss applies with the handle at 0 or -1.
void AirStep::AutomaticEmergency() {
  for (int64_t* p : {&b_.bcPressureM, &b_.bcPressureT}) {
    if (Kpa(*p) < t_.ebPress) {
      Rise(*p, t_.brakeUp / 0.3L);
      if (p == &b_.bcPressureT) {
        Fall(b_.mrPressure, t_.brakeUp / 3.3L);
        Fall(b_.sapPressure, t_.sapDown / 3.0L);
      }
    }
  }
  Fall(b_.erPressure, t_.brakeUp / 0.6L);
  b_.bpPressure -= PerStep(t_.brakeUp / 0.6L);
  if (d_.handles.brakeHandle == 0 || d_.handles.brakeHandle == -1) {
    Fall(b_.mrPressure, t_.brakeUp / 4.6L);
  }
}

void AirStep::AutomaticRelease() {
  // A cylinder below the pipe bleeds off. While the trailer cylinder still holds at least pipe
  // pressure, the pipe and er recharge at full bpReturn to 1 kPa short of feed, and each pipe kPa
  // costs the reservoir a fifth of a kPa.
  for (int64_t* p : {&b_.bcPressureM, &b_.bcPressureT}) {
    if (Kpa(*p) < b_.bpPressure) ReleaseCylinder(*p, 1.2L);
  }
  const long double feed = b_.feedPressure;
  if (Kpa(b_.bcPressureT) >= b_.bpPressure) {
    if (b_.bpPressure < feed - 1) {
      long double rise = PerStep(t_.bpReturn);
      b_.bpPressure += rise;
      b_.mrPressure -= Fixed(rise / 5);
    }
    if (Kpa(b_.erPressure) < feed - 1) Rise(b_.erPressure, t_.bpReturn);
  } else {
    // The cylinder has emptied below the pipe: the pipe tops up slowly.
    if (b_.bpPressure < feed) {
      long double rise = PerStep(t_.bpReturn / 2.5L);
      b_.bpPressure = std::min(b_.bpPressure + rise, feed);
      b_.mrPressure -= Fixed(rise / 5);
    }
    if (Kpa(b_.erPressure) < feed) {
      b_.erPressure = std::min(b_.erPressure + Fixed(PerStep(t_.bpReturn / 2.5L)), Fixed(feed));
    }
  }
}

// Lap and hold: the cylinder follows the pipe reduction.
void AirStep::AutomaticLapTarget(int64_t& p, bool releaseAboveTarget) {
  // A 140 kPa reduction calls for maxPress: feed 490 and pipe 420 give half of maxPress. Within 10
  // kPa above the target the cylinder is left alone.
  const long double target = (b_.feedPressure - b_.bpPressure) * t_.maxPress / 140;
  if (Kpa(p) < t_.maxPress && Kpa(p) < target) {
    Rise(p, t_.brakeUp);
  } else if (releaseAboveTarget && Kpa(p) > target + 10) {
    ReleaseCylinder(p, 1.2L);
  }
}

void AirStep::AutomaticBrake() {
  // The pipe is never fed above 490 kPa or above the main reservoir, and any emergency latch
  // overrides the handle.
  b_.feedPressure = std::min<long double>(Kpa(b_.mrPressure), kFeedLimit);
  if (EmergencyDemand(d_)) {
    AutomaticEmergency();
    return;
  }
  const long double reduction = b_.feedPressure - b_.bpPressure;
  const int step = d_.handles.brakeStep;
  if (step == 0 || (step == -1 && t_.pull == 1)) {
    AutomaticRelease();
  } else if (step == -3) {
    for (int64_t* p : {&b_.bcPressureM, &b_.bcPressureT}) {
      if (Kpa(*p) < t_.maxPress && Kpa(*p) < reduction * t_.maxPress / 140 && reduction > t_.elbr) {
        Rise(*p, t_.brakeUp);
        Fall(b_.sapPressure, t_.sapUp);
      }
    }
    Fall(b_.erPressure, t_.brakeUp / 4.6L);
    b_.bpPressure -= PerStep(t_.brakeUp / 4.6L);
  } else if (step == -5) {
    AutomaticLapTarget(b_.bcPressureM, true);
    AutomaticLapTarget(b_.bcPressureT, true);
  } else if (step == -2) {
    if (reduction > t_.elbr) {
      AutomaticLapTarget(b_.bcPressureM, false);
      AutomaticLapTarget(b_.bcPressureT, false);
    }
  } else if (step == -4) {
    // At -4 the cylinders fill at emergency rate only while the pipe holds pressure, and the pipe
    // vents faster than er.
    if (b_.bpPressure > 0) {
      for (int64_t* p : {&b_.bcPressureM, &b_.bcPressureT}) {
        if (Kpa(*p) < t_.ebPress) {
          Rise(*p, t_.brakeUp / 0.3L);
          if (p == &b_.bcPressureT) Fall(b_.sapPressure, t_.sapDown / 3.0L);
        }
      }
    }
    Fall(b_.erPressure, t_.brakeUp / 4.6L);
    b_.bpPressure -= PerStep(t_.brakeUp / 0.6L);
  } else if (step == -1) {
    // At -1 (pull other than 1) the pipe and er recharge up to feed, but only the motor cylinder
    // releases.
    const int64_t feed = Fixed(b_.feedPressure);
    if (b_.erPressure < feed) {
      b_.erPressure = std::min(b_.erPressure + Fixed(PerStep(t_.brakeDown / 2.5L)), feed);
    }
    if (b_.bpPressure < b_.feedPressure) {
      b_.bpPressure = std::min(b_.bpPressure + PerStep(t_.brakeDown / 2.5L), b_.feedPressure);
      Fall(b_.mrPressure, t_.brakeUp / 20.0L);
    }
    if (Kpa(b_.bcPressureM) < b_.bpPressure) ReleaseCylinder(b_.bcPressureM, 1.4L);
  }
}

void AirStep::CommandedServiceAirOnly(long double target) {
  for (int64_t* p : {&b_.bcPressureM, &b_.bcPressureT}) {
    // A 10 kPa dead band: a cylinder rises below target - 10, releases above target, and is left
    // alone in between.
    if (Kpa(*p) < target - 10) {
      Rise(*p, t_.brakeUp);
      if (p == &b_.bcPressureT) Fall(b_.mrPressure, t_.brakeUp / 30.0L);
    } else if (Kpa(*p) > target) {
      ReleaseCylinder(*p, 1.5L);
    }
  }
}

void AirStep::CommandedServiceBlended(long double target) {
  const long double current = b_.elecBrakeCurrent;
  const int suppress = d_.handles.suppressNotch;
  int64_t& trailer = b_.bcPressureT;
  if (Kpa(trailer) < target - 10) {
    Rise(trailer, t_.brakeUp);
    Fall(b_.mrPressure, t_.brakeUp / 20.0L);
  } else if (Kpa(trailer) > target) {
    // brakeType 2 always releases the trailer cylinder; the others wait until the pipe has
    // recovered to maxPress - maxPress / brake.
    if (t_.brakeType == 2) {
      ReleaseCylinder(trailer, 1.5L);
    } else if (b_.bpPressure >= t_.maxPress - static_cast<long double>(t_.maxPress) / t_.brake) {
      ReleaseCylinder(trailer, 1.2L);
    }
  }
  int64_t& motor = b_.bcPressureM;
  // The motor cylinder takes air only while the electric current is under 50 or the cylinder is
  // under elbr, at double rate with a suppress notch.
  if (Kpa(motor) < target - 10 && (current < 50 || Kpa(motor) < t_.elbr)) {
    Rise(motor, t_.brakeUp);
    if (suppress != 0) Rise(motor, t_.brakeUp);
  } else if (Kpa(motor) > target) {
    ReleaseCylinder(motor, 1.2L);
  } else if (current + 10 >= 50 && Kpa(motor) >= t_.elbr + 5.0L && suppress == 0) {
    // The electric brake takes over the motor cars from the air.
    ReleaseCylinder(motor, 1.5L);
  }
}

void AirStep::CommandedServiceDecelControlled(long double target, long double elecDemand) {
  const int steps = t_.brake - 1;
  const int depth = std::abs(d_.handles.brakeStep);
  if (b_.elecBrakeCurrent > 0) {
    // With current flowing, the target is the reservoir's share for the depth: 700 kPa, 7 steps
    // and depth 3 give 300 kPa. The motor cylinder rises only once the trailer cylinder exceeds 90
    // % of the reservoir.
    const long double reservoirTarget = Kpa(b_.mrPressure) / steps * depth;
    // The electric brake alone is too weak while the deceleration lags the demand.
    const bool tooWeak = b_.tractionAccel > elecDemand;
    if (Kpa(b_.bcPressureT) < reservoirTarget - 10 && tooWeak) {
      Rise(b_.bcPressureT, t_.brakeUp);
      Fall(b_.mrPressure, t_.brakeUp / 30.0L);
    } else if (!tooWeak) {
      ReleaseCylinder(b_.bcPressureT, 1.5L);
    }
    if (Kpa(b_.bcPressureM) < reservoirTarget - 10 && tooWeak &&
        Kpa(b_.bcPressureT) > 0.9L * Kpa(b_.mrPressure)) {
      Rise(b_.bcPressureM, t_.brakeUp);
    } else if (!tooWeak) {
      ReleaseCylinder(b_.bcPressureM, 1.5L);
    }
    return;
  }
  // Without electric current, brakeType 1 releases only after er recovers to ebPress - ebPress /
  // brake.
  const bool mayRelease =
      t_.brakeType != 1 ||
      Kpa(b_.erPressure) >= t_.ebPress - static_cast<long double>(t_.ebPress) / t_.brake;
  for (int64_t* p : {&b_.bcPressureM, &b_.bcPressureT}) {
    if (Kpa(*p) < target - 10) {
      Rise(*p, t_.brakeUp);
      if (p == &b_.bcPressureT) Fall(b_.mrPressure, t_.brakeUp / 30.0L);
    } else if (Kpa(*p) > target && mayRelease) {
      ReleaseCylinder(*p, 1.5L);
    }
  }
}

void AirStep::CommandedBrake() {
  if (t_.brakeType == 1) b_.feedPressure = std::min<long double>(Kpa(b_.mrPressure), kFeedLimit);
  // brake counts the emergency position, so steps is the number of service positions; with no
  // service steps elecDemand is 0.
  const int steps = t_.brake - 1;
  const HandleState& h = d_.handles;
  const long double elecDemand =
      steps > 0 ? static_cast<long double>(t_.brakeRate[1]) / 10000 / steps * h.elecBrakeStep : 0;
  const bool emergencyStep = h.brakeStep == -t_.brake;

  if (h.brakeStep > -t_.brake && h.brakeStep < 0 && steps > 0) {
    // Each service step is an equal share of maxPress: 440 kPa, brake 8 and step -3 give about
    // 188.6 kPa. brakeType2 0, 1 and 2 pick air only, blended, or deceleration controlled.
    const long double target = static_cast<long double>(t_.maxPress) / steps * -h.brakeStep;
    if (t_.brakeType2 == 0) CommandedServiceAirOnly(target);
    if (t_.brakeType == 1 && h.sapStep > -t_.brake && h.sapStep < 0) {
      const long double sapTarget = static_cast<long double>(t_.sapPress) / steps * -h.sapStep;
      if (Kpa(b_.sapPressure) < sapTarget - 10) {
        Rise(b_.sapPressure, t_.sapUp);
      } else if (Kpa(b_.sapPressure) > sapTarget) {
        Fall(b_.sapPressure, t_.sapDown);
      }
    }
    if (t_.brakeType2 == 1) CommandedServiceBlended(target);
    if (t_.brakeType2 == 2) CommandedServiceDecelControlled(target, elecDemand);
  }

  if (emergencyStep) {
    for (int64_t* p : {&b_.bcPressureM, &b_.bcPressureT}) {
      if (Kpa(*p) < t_.ebPress) Rise(*p, 1.3L * t_.brakeUp);
    }
    if (t_.brakeType == 1) {
      Fall(b_.erPressure, 3.0L * t_.brakeUp);
      b_.bpPressure -= PerStep(3.0L * t_.brakeUp);
      Fall(b_.sapPressure, 3.0L * t_.sapUp);
    }
  }

  if (Kpa(b_.mrPressure) < kLowReservoir) {
    // Without enough air in the reservoir the brake applies fully, as a
    // fail-safe.
    for (int64_t* p : {&b_.bcPressureM, &b_.bcPressureT}) {
      if (Kpa(*p) < t_.ebPress) Rise(*p, 1.3L * t_.brakeUp);
    }
  } else if (h.brakeStep == 0) {
    if (t_.brakeType == 2) {
      ReleaseCylinder(b_.bcPressureM, 1.5L);
      ReleaseCylinder(b_.bcPressureT, 1.5L);
    } else if (t_.brakeType == 1 &&
               (b_.bcPressureM > 0 || b_.bcPressureT > 0 || b_.sapPressure > 0)) {
      if (Kpa(b_.erPressure) >= t_.ebPress - static_cast<long double>(t_.ebPress) / t_.brake) {
        ReleaseCylinder(b_.bcPressureM, 1.5L);
        ReleaseCylinder(b_.bcPressureT, 1.5L);
      }
      Release(b_.sapPressure, t_.sapDown, 1.5L);
    }
  }

  if (t_.brakeType == 1 && !emergencyStep) {
    if (b_.bpPressure < b_.feedPressure) {
      // ReleaseDivisor sees 490 - pipe, so recharge slows near the limit: the divisor is about 2.6
      // at 390 kPa and 11 at 490 kPa.
      b_.bpPressure += PerStep(t_.bpReturn) / ReleaseDivisor(1.5L, kFeedLimit - b_.bpPressure);
      Fall(b_.mrPressure, t_.bpReturn / 5.0L);
    }
    if (Kpa(b_.erPressure) < b_.feedPressure) Rise(b_.erPressure, t_.bpReturn);
  }
}

void AirStep::ClampPressures() {
  for (int64_t* p :
       {&b_.bcPressureM, &b_.bcPressureT, &b_.erPressure, &b_.sapPressure, &b_.mrPressure}) {
    *p = std::max<int64_t>(*p, 0);
  }
  b_.bpPressure = std::max<long double>(b_.bpPressure, 0);
}

void AirStep::ElectricBrakeRamp() {
  if (t_.brakeType2 <= 0) return;
  const int step = d_.handles.elecBrakeStep;
  const bool service = step > -t_.brake && step < 0;
  long double& current = b_.elecBrakeCurrent;
  // Each service step gets an equal share of eBrakeCurr: 700 with brake 8 and step -2 gives 200.
  const long double stepLimit =
      t_.brake > 1 ? static_cast<long double>(t_.eBrakeCurr) / (t_.brake - 1) * -step : 0;
  if (service && d_.motion.speedKmh >= t_.loseElec[1] && current < t_.eBrakeCurr &&
      current < stepLimit) {
    current += PerStep(t_.eBrakeUp);
  } else {
    current -= PerStep(t_.eBrakeDown);
  }
  current = std::max<long double>(current, 0);
  // At release or emergency the current falls a second time, doubling the rate.
  if (current > 0 && (step == 0 || step == -t_.brake)) {
    current = std::max<long double>(current - PerStep(t_.eBrakeDown), 0);
  }
}

void AirStep::ElectricBrakeResistors() {
  long double& current = b_.elecBrakeCurrent;
  int& row = b_.elecBrakeRow;
  const int rows = t_.currentB.count;
  const long double v = std::fabs(d_.motion.speedKmh);
  // A row with K 0 leaves the current unchanged.
  if (row < rows && t_.currentB[row].K != 0) {
    current = (v - t_.currentB[row].V0) / t_.currentB[row].K;
  }
  const HandleState& h = d_.handles;
  // A suppress notch takes precedence over the brake step. Since the current is not recomputed
  // inside either loop, one call takes the row straight to rows - 1, or to min(suppress limit,
  // rows - 1).
  if (h.suppressNotch > 0) {
    // [Suppress] rows are numbered from notch 1.
    const int idx = h.suppressNotch - 1;
    const int rowLimit = idx < t_.suppress.count ? t_.suppress[idx] : 0;
    for (int j = row + 1; j < rows; ++j) {
      if (current > 125 && rowLimit > row) ++row;
    }
  } else if (DoorInterlockAllowsTraction(d_) && h.elecBrakeStep < 0) {
    const int depth = -h.elecBrakeStep;
    const int limit = depth < t_.brakeCurr.count ? t_.brakeCurr[depth] : 0;
    // Below loseElec[1] only the current is zeroed and the row is kept; a brakeCurr limit of 0 or
    // no brake step resets both.
    if (d_.motion.speedKmh < t_.loseElec[1]) {
      current = 0;
    } else if (limit == 0) {
      row = 0;
      current = 0;
    } else {
      for (int j = row + 1; j < rows; ++j) {
        if (current > limit) ++row;
      }
    }
  } else if (h.elecBrakeStep == 0) {
    row = 0;
    current = 0;
  }
  current = std::max<long double>(current, 0);
  if (row > 0) d_.motion.currentRow = 0;
}

}  // namespace

long double ReleaseDivisor(long double base, long double p) {
  // With base 1.2 this is 11 at 0 kPa and about 2.6 at 100 kPa, so a release slows as the pressure
  // falls.
  return 10 * std::pow(base, -p / 10) + 1;
}

bool DoorInterlockAllowsTraction(const Drive& d) {
  // doorLock 0 never blocks, 1 blocks while a door is open, and any other value always blocks.
  return d.train.doorLock == 0 || (d.train.doorLock == 1 && d.stations.doorsOpen == 0);
}

bool EmergencyDemand(const Drive& d) {
  return d.handles.ebLatchA || d.handles.ebLatchB || d.handles.ebLatchC;
}

void UpdateBrakeAndAir(Drive& d) {
  // The automatic brake runs before the accelerations are refreshed and the commanded brake after,
  // so the deceleration-controlled path sees this step's tractionAccel.
  AirStep air(d);
  const TrainSpec& t = d.train;
  BrakeState& b = d.brake;
  if (t.brakeType == 0) {
    air.AutomaticBrake();
    air.ClampPressures();
  }

  // tons is fixed-4 tonnes, so mass is in kg, and the x 3.6 gives km/h per second. With tons 0 the
  // accelerations keep their old values.
  const long double mass = static_cast<long double>(t.tons) / 10000 * 1000;
  if (mass > 0) {
    b.tractionAccel = static_cast<long double>(d.motion.tractionForce) / 10000 / mass * 3.6L;
    b.netAccel = static_cast<long double>(d.motion.tractionForce + d.motion.resistForce) / 10000 /
                 mass * 3.6L;
  }

  if (t.brakeType == 1 || t.brakeType == 2) {
    air.CommandedBrake();
    air.ClampPressures();
  }

  // The reservoir leaks 0.2 kPa per second on every step, whatever the brake type.
  air.Fall(b.mrPressure, 0.2L);
  b.mrPressure = std::max<int64_t>(b.mrPressure, 0);

  // Values other than 0 and 1 leave the electric current untouched.
  if (t.brakeTypeElec == 1) {
    air.ElectricBrakeRamp();
  } else if (t.brakeTypeElec == 0) {
    air.ElectricBrakeResistors();
  }
}

void UpdateBrakeForce(Drive& d) {
  const TrainSpec& t = d.train;
  BrakeState& b = d.brake;
  const long double v = std::fabs(d.motion.speedKmh);
  const long double shoeSpeed = static_cast<long double>(t.brakeRate[2]) / 10000;
  // At a stand the factor is brakeRate[0]. Below brakeRate[2] / 10000 km/h it is the curve at this
  // speed over the curve at that speed, x 10000; above, 10000.
  b.shoeFactor = t.brakeRate[0];
  if (v > 0) {
    if (shoeSpeed > v) {
      const long double R = t.brakeRate2;
      auto f = [R](long double x) { return 0.25L * (0.01L * x + 1) / (R * x + 1); };
      b.shoeFactor = RoundHalfEven(f(v) / f(shoeSpeed) * 10000);
    } else {
      b.shoeFactor = 10000;
    }
  }

  const long double decel = static_cast<long double>(t.brakeRate[0]) / 10000;
  long double force = 0;
  // Each cylinder's share of ebPress scales the brakeRate[0] deceleration, weighted by mt and tt;
  // with ebPress 0 there is no air force.
  if (t.ebPress != 0) {
    force = (decel * Kpa(b.bcPressureM) / t.ebPress / 3.6L * (t.mt / 10000.0L) * 1000 +
             decel * Kpa(b.bcPressureT) / t.ebPress / 3.6L * (t.tt / 10000.0L) * 1000) *
            (b.shoeFactor / 10000.0L);
  }
  b.airBrakeForce = RoundHalfEven(force * 10000);
  if (t.brakeType2 >= 1 && b.elecBrakeCurrent > 0) {
    b.airBrakeForce += RoundHalfEven(b.elecBrakeCurrent * t.eBrakeCurrForce * 9.8L * 10000);
  }
}

// The reservoir is set full and the electric brake cleared. Only types 0 and 1 reset the pipe and
// er: feed minus 140 kPa if the automatic brake is left applied, else feed.
void SettleBrakeSystem(Drive& d, bool released) {
  const TrainSpec& t = d.train;
  BrakeState& b = d.brake;
  b.mrPressure = Fixed(t.highAirPress);
  b.compressorOn = false;
  b.feedPressure = std::min<long double>(Kpa(b.mrPressure), kFeedLimit);
  b.elecBrakeCurrent = 0;
  b.elecBrakeRow = 0;
  // Full service: the cylinders at [MAXPress]; the automatic brake gets
  // there through a pipe reduction of 140 kPa.
  const long double cylinder = released ? 0 : t.maxPress;
  b.bcPressureM = b.bcPressureT = Fixed(cylinder);
  b.sapPressure = released || t.brakeType != 1 ? 0 : Fixed(t.sapPress);
  if (t.brakeType == 0 || t.brakeType == 1) {
    const long double reduction = released || t.brakeType != 0 ? 0 : 140;
    b.bpPressure = std::max<long double>(b.feedPressure - reduction, 0);
    b.erPressure = Fixed(b.bpPressure);
  }
}

void CompressorTick(Drive& d) {
  const TrainSpec& t = d.train;
  BrakeState& b = d.brake;
  // The compressor starts below lowAirPress and runs until highAirPress.
  if (Kpa(b.mrPressure) < t.lowAirPress && !b.compressorOn) {
    PlayChannel(d, t.cpStart);
    LoopChannel(d, t.cpCnt);
    b.compressorOn = true;
  }
  if (b.compressorOn && Kpa(b.mrPressure) >= t.highAirPress) {
    PlayChannel(d, t.cpEnd);
    StopChannel(d, t.cpCnt);
    b.compressorOn = false;
  }
  if (b.compressorOn) {
    // The rise is per call, not per second: 0.3 kPa with engineType 1, otherwise engineSpeed / 100
    // x 0.4, so 1500 gives 6 kPa.
    const long double rise = t.engineType == 1 ? 0.3L : d.engine.engineSpeed / 100 * 0.4L;
    b.mrPressure += Fixed(rise);
  }
}

}  // namespace varnok
