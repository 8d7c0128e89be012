/*
 * Advances the train's motion by one rendered frame. keisan zeroes the traction and resistance
 * sums, then builds them in a fixed order: traction, brake against the motion, adhesion
 * coefficient, gradient and tunnel, adhesion limit, starting and running resistance, hold and
 * constant speed. Only then does it integrate the speed. Forces are int64 in N x 10000, and each
 * contribution is rounded half-even before it is added. From the new speed it then updates the air
 * system, engine speed, distance, clock, video, ammeter, motor current and cab shake; GradientTick
 * and RollBackGuard run on the 100 ms timer instead.
 */
#include "dynamics/motion.h"

#include <algorithm>
#include <cmath>

#include "data/CommonUtil.h"
#include "drive/drive.h"
#include "dynamics/NotchCalc.h"
#include "dynamics/brake.h"
#include "dynamics/diesel.h"
#include "presentation/video.h"
#include "route/signals.h"
#include "sound/channels.h"

namespace varnok {

namespace {

constexpr long double kGravity = 9.8L;
// Length of one clock tick, 1/30 s.
constexpr long double kClockTickMs = 33.3L;

// Forces are rounded to whole fixed-4 units after each contribution.
int64_t Newton(long double n) { return RoundHalfEven(n * 10000); }

// Turns a fixed-4 value into a plain one; for the train's tons this gives tonnes.
long double Tonnes(int64_t fixed) { return static_cast<long double>(fixed) / 10000; }

// Total train mass M in kg.
long double MassKg(const Drive& d) { return Tonnes(d.train.tons) * 1000; }

// Turns N x 10000 into m/s² and then into km/h/s; zero mass gives 0 instead of a division.
// Example: 10000 N on 100 t is 0.1 m/s², or 0.36 km/h/s.
long double Accel(const Drive& d, int64_t force) {
  const long double m = MassKg(d);
  return m > 0 ? static_cast<long double>(force) / 10000 / m * 3.6L : 0;
}

// Running backward always counts as under maximum speed. When this is false, the traction stays at
// the 0 that keisan set.
bool TractionAllowed(const Drive& d) {
  return (d.motion.speedKmh < d.train.maxSpeed || d.motion.speedKmh < 0) &&
         DoorInterlockAllowsTraction(d) && d.engine.engineState == 1 && !EmergencyDemand(d) &&
         d.handles.protectionBrakeStep == 0;
}

// Acceleration of a [Notch] row at speed v, km/h/s.
long double NotchCurve(const NotchData& row, long double v) {
  // A powering row (A > 0) rises linearly from A at rest to B at Vc, then keeps B·Vc/v up to Vd,
  // then falls as 1/v^E from its Vd value, with v rounded to whole km/h. Example: A 3, B 2.5, Vc
  // 40 and v 20 give 2.75; v 80 with Vd 100 gives 1.25.
  if (row.A > 0) {
    if (v < row.Vc) return row.A + (row.B - row.A) / row.Vc * v;
    if (v < row.Vd) return v > 0 ? row.B * row.Vc / v : 0;
    const long double w = static_cast<long double>(RoundHalfAway(v));
    if (w <= 0 || row.Vd <= 0) return 0;
    return (row.B * row.Vc / row.Vd) * std::pow(static_cast<long double>(row.Vd), row.E) /
           std::pow(w, row.E);
  }
  // A retarding notch acts only inside its band.
  return v >= row.Vc && v < row.Vd ? row.A : 0;
}

// powerType 1 reads the notch table row (notches count from 1) and gives nothing while the brake
// handle is off zero. powerType 0 scales a0 by the motor current over I0, falling as Vp/v above
// Vp; any other type gives 0. The result is converted back to force as a/3.6·m.
int64_t ElectricTraction(const Drive& d) {
  const TrainSpec& t = d.train;
  const HandleState& h = d.handles;
  const long double v = std::fabs(d.motion.speedKmh);
  const long double m = MassKg(d);
  long double a = 0;
  if (t.powerType == 1) {
    if (h.powerNotch <= 0 || h.brakeHandle != 0 || h.powerNotch > t.notch.count) return 0;
    a = NotchCurve(t.notch[h.powerNotch - 1], v);
  } else if (t.powerType == 0) {
    const CurrentP& cp = t.currentP;
    if (h.powerNotch <= 0 || cp.I0 == 0) return 0;
    const long double ratio = static_cast<long double>(d.motion.motorCurrent) / cp.I0;
    a = v < cp.Vp ? cp.a0 * ratio : cp.a0 * cp.Vp / v * ratio;
  }
  return Newton(a / 3.6L * m);
}

void Traction(Drive& d) {
  if (!TractionAllowed(d)) return;
  const int64_t force = d.train.engineType == 0 ? DieselTraction(d) : ElectricTraction(d);
  // The reverser sets the direction the motors pull in; in neutral they do not.
  d.motion.tractionForce = force * d.handles.reverser;
}

// While a step up is pending, the frame times rounded to whole ms accumulate until the current
// row's stepTime. Then the row advances by one and the notching sound is flagged; a row beyond the
// table has stepTime 0 and advances on the next frame.
void NotchingTimer(Drive& d) {
  MotionState& m = d.motion;
  if (!m.currentRowPending) return;
  m.currentRowTimerMs += static_cast<int>(RoundHalfEven(d.loop.frameMs));
  const auto& rows = d.train.currentP.rows;
  const int stepTime = m.currentRow < rows.count ? rows[m.currentRow].stepTime : 0;
  if (m.currentRowTimerMs < stepTime) return;
  m.currentRowTimerMs = 0;
  m.currentRowPending = false;
  ++m.currentRow;
  m.notchingSoundEvent = true;
}

// The brake opposes the direction of travel; at a standstill it adds nothing to the force sum.
void ApplyBrake(Drive& d) {
  MotionState& m = d.motion;
  if (m.speedKmh > 0) m.tractionForce -= d.brake.airBrakeForce;
  if (m.speedKmh < 0) m.tractionForce += d.brake.airBrakeForce;
}

// The mass adhesion acts on: the powered cars, or the whole train for a
// diesel railcar.
long double AdhesionMassKg(const Drive& d) {
  return d.train.engineType == 0 ? MassKg(d) : Tonnes(d.train.mt) * 1000;
}

void Adhesion(Drive& d) {
  MotionState& m = d.motion;
  const HandleState& h = d.handles;
  const long double v = std::fabs(m.speedKmh);
  const long double mu0 = static_cast<long double>(d.route.friction);
  if (h.powerNotch > 0) {
    m.adhesionCoeff = RoundHalfEven(mu0 * (v * 0.279L + 1) / (v * 0.367L + 1));
  } else if (h.brakeStep < 0) {
    m.adhesionCoeff = RoundHalfEven(mu0 / (v * 0.0059L + 1));
  }
}

// gradientPermil is per mille x 10000, so g is in per mille and g/√(g²+1000²) is the sine of the
// slope. Example: 10 ‰ on 300 t adds about -29,400 N. Tunnel drag uses v², so it is negative
// whichever way the train runs.
void GradientAndTunnel(Drive& d) {
  MotionState& m = d.motion;
  const long double g = static_cast<long double>(m.gradientPermil) / 10000;
  m.resistForce += Newton(-(MassKg(d) * kGravity * g / std::sqrt(g * g + 1000 * 1000)));
  if (m.inTunnel) {
    const long double v = m.speedKmh;
    const long double c = d.route.tunnelR;
    m.resistForce += Newton(-(c / 10000) * v * v * Tonnes(d.train.tons) * kGravity);
  }
}

// The limit adds μ·m·g to the resistance sum: the adhesion mass under power, the whole train under
// brake; with neither it keeps its last value. Traction beyond it under power is cut to half of
// μ·m_adh·g, and a braking sum beyond -limit becomes -0.66·μ·M·g; each case sets its own text.
// Because ApplyBrake ran first, the brake is what this checks.
void AdhesionLimit(Drive& d) {
  MotionState& m = d.motion;
  const HandleState& h = d.handles;
  const long double coeff = static_cast<long double>(m.adhesionCoeff) / 10000;
  if (h.powerNotch > 0) {
    m.adhesionLimit = Newton(coeff * AdhesionMassKg(d) * kGravity) + m.resistForce;
  } else if (h.brakeStep < 0) {
    m.adhesionLimit = Newton(coeff * MassKg(d) * kGravity) + m.resistForce;
  }
  if (h.powerNotch > 0 && m.tractionForce > m.adhesionLimit) {
    m.tractionForce = Newton(coeff / 2 * AdhesionMassKg(d) * kGravity);
    m.adhesionText = "空転";
  } else if (h.brakeStep >= 0 || m.tractionForce >= -m.adhesionLimit) {
    m.adhesionText.clear();
  } else {
    m.tractionForce = Newton(-coeff * 0.66L * MassKg(d) * kGravity);
    m.adhesionText = "滑走";
  }
}

void StartingAndRunningResistance(Drive& d) {
  MotionState& m = d.motion;
  const long double v = std::fabs(m.speedKmh);
  const long double W = Tonnes(d.train.tons);
  // Starting resistance only on the flat or downhill: uphill the gradient
  // already holds the train.
  const int64_t before = m.resistForce;
  // Starting resistance is (3 - v)·9.8·W against the sign of the speed. At rest on 300 t that is
  // 8,820 N.
  if (d.handles.powerNotch > 0 && v < 3 && m.resistForce >= 0) {
    const long double start = (3 - v) * kGravity * W;
    m.resistForce += Newton(m.speedKmh >= 0 ? -start : start);
  }
  const int n = d.train.cars;
  // Example: W 300, v 60 and 6 cars give 396 + 295.2 + 241.2 = 932.4, or about 9,138 N after 9.8.
  const long double R = 1.32L * W + 0.0164L * v * W + (0.028L + 0.0078L * (n - 1)) * v * v;
  if (m.speedKmh > 0.1L) m.resistForce += Newton(-R * kGravity);
  if (m.speedKmh < -0.1L) m.resistForce += Newton(R * kGravity);
  // Only this function's share is kept, so that integration can tell whether these forces alone
  // would reverse the train.
  m.frictionForce = m.resistForce - before;
}

void HoldAndConstantSpeed(Drive& d) {
  MotionState& m = d.motion;
  const HandleState& h = d.handles;
  // A positive resistance on a falling gradient is cancelled by the hold brake; constant speed
  // then sets traction to balance a negative resistance exactly, or to 0 when it is not negative.
  if (m.resistForce > 0 && h.holdBrakeOn && m.gradientPermil < 0) m.tractionForce -= m.resistForce;
  if (h.constSpeedOn) m.tractionForce = m.resistForce < 0 ? -m.resistForce : 0;
  if (d.video.videoMode == 1) m.resistForce = m.frictionForce = 0;
}

// Friction can stop the train but never move it the other way: a speed that
// would cross zero (or leave a standstill) only because of it ends at rest,
// the friction holding the other forces. Without this the starting
// resistance of a train with a notch on and no traction (reverser in
// neutral, doors interlocked) pushes it back and forth every frame.
bool FrictionReverses(long double before, long double after, long double withoutFriction) {
  const bool reverses = (before >= 0 && after < 0) || (before <= 0 && after > 0);
  if (!reverses) return false;
  return after < 0 ? withoutFriction >= 0 : withoutFriction <= 0;
}

// Stops a moving train whose opposing traction outweighs the resistance and is predicted to cross
// zero this frame, clearing both forces. Then, unless frozen, the speed changes by F/M·3.6 per
// frameRate.
void GuardsAndIntegration(Drive& d) {
  MotionState& m = d.motion;
  const long double mass = MassKg(d);
  if (mass <= 0) return;
  const long double net = static_cast<long double>(m.tractionForce + m.resistForce) / 10000;
  const long double predicted = m.speedKmh + net / mass * 3.6L / d.loop.frameMs;
  const auto mag = [](int64_t x) { return x < 0 ? -x : x; };
  const int64_t brake = mag(d.brake.airBrakeForce);
  if (m.speedKmh == 0) {
    if (brake > mag(m.savedTraction) && brake > mag(m.resistForce)) m.speedKmh = 0;
  } else if (m.speedKmh > 0 && m.tractionForce < 0 && mag(m.tractionForce) > mag(m.resistForce) &&
             predicted < 0) {
    m.speedKmh = 0;
    m.tractionForce = m.resistForce = 0;
  } else if (m.speedKmh < 0 && m.tractionForce > 0 && mag(m.tractionForce) > mag(m.resistForce) &&
             predicted > 0) {
    m.speedKmh = 0;
    m.tractionForce = m.resistForce = 0;
  }
  if (!d.handles.physicsFrozen && d.loop.frameRate > 0) {
    const auto step = [&](int64_t force) {
      return static_cast<long double>(force) / 10000 / mass * 3.6L / d.loop.frameRate;
    };
    // Example: at rest with a notch on and the reverser in neutral, traction is 0 and the starting
    // resistance is -8,820 N. Then after is below 0 while the speed without friction stays 0, so
    // the train stays at rest.
    const long double after = m.speedKmh + step(m.tractionForce + m.resistForce);
    if (m.frictionForce != 0 &&
        FrictionReverses(m.speedKmh, after,
                         m.speedKmh + step(m.tractionForce + m.resistForce - m.frictionForce))) {
      m.speedKmh = 0;
      // Resistance is set to cancel traction, so the net force the cab shake and the next step
      // read is zero.
      m.resistForce = -m.tractionForce;
    } else {
      m.speedKmh = after;
    }
  }
}

// Distance, clock, the cab video's calibration and the station clip's clock.
void DistanceClockAndVideo(Drive& d) {
  MotionState& m = d.motion;
  // 1 km/h is 1/36 cm per ms; for example, 72 km/h over 33 ms runs 66 cm.
  m.stepDistanceCm = m.speedKmh != 0 ? m.speedKmh / 36 * d.loop.frameMs : 0;
  m.odometerCm += m.stepDistanceCm;
  m.remainingCm = m.stopTargetCm - m.odometerCm;

  m.clockRemainderMs += d.loop.frameMs;
  if (m.clockRemainderMs > kClockTickMs) {
    // Rounding half away can count one tick more than elapsed, leaving a negative remainder that
    // later frames repay. Example: 50 ms is 1.5 ticks, rounded to 2 with -16.6 ms left.
    const int64_t ticks = RoundHalfAway(m.clockRemainderMs / kClockTickMs);
    d.clock.clockTicks += static_cast<int>(ticks);
    m.clockRemainderMs -= ticks * kClockTickMs;
  }
  CalibrationLookup(d);
  // The filmed speed replaces the integrated one, after the calibration lookup has set it.
  if (d.handles.forceFixedSpeed) m.speedKmh = d.video.recordedSpeedKmh;
  AdvanceStationClip(d);
}

// With amMeter[0] at 1, a reading under power grows linearly with speed up to the top notch's Vc
// and is then a·K; under brake only a negative acceleration shows. The other mode shows a·K under
// power or brake. Example: a 2, K 100, Vc 40 and v 10 give 50.
int NotchAmmeter(const Drive& d, long double a) {
  const TrainSpec& t = d.train;
  const HandleState& h = d.handles;
  const long double K = t.amMeter[1];
  if (t.amMeter[0] == 1) {
    const int top = std::min(t.power, t.notch.count) - 1;
    const long double vc = top >= 0 ? t.notch[top].Vc : 0;
    if (h.powerNotch > 0 && d.motion.speedKmh < vc) {
      return static_cast<int>(RoundHalfEven(a * K / vc * d.motion.speedKmh));
    }
    if (h.powerNotch > 0) return static_cast<int>(RoundHalfEven(a * K));
    if (h.brakeStep < 0 && a < 0) return static_cast<int>(RoundHalfEven(a * K));
    return 0;
  }
  if (h.brakeStep < 0 || h.powerNotch > 0) return static_cast<int>(RoundHalfAway(a * K));
  return 0;
}

void Ammeter(Drive& d) {
  MotionState& m = d.motion;
  if (d.train.powerType == 1) {
    m.ammeterValue = NotchAmmeter(d, Accel(d, m.savedTraction));
  } else {
    m.ammeterValue = m.motorCurrent;
  }
  if (d.brake.elecBrakeCurrent > 0) {
    m.ammeterValue = -static_cast<int>(RoundHalfAway(d.brake.elecBrakeCurrent));
  }
  // The needle lags with a 0.2 s time constant.
  const long double frames = d.loop.frameRate / 5.0L;
  // At 30 frames per second, frames is 6, so a gap of 60 closes by 10 this frame.
  if (frames > 0) {
    m.ammeterNeedle += static_cast<int>(RoundHalfAway((m.ammeterValue - m.ammeterNeedle) / frames));
  }
}

// Applies only to engineType 1 with powerType 0. With power on, doors closed and doorLock 0 or 1,
// a later row whose notch is within the power handle marks a step pending while the current is
// below I0 plus the boost. The current is K/(reverser·v - V0), and a zero denominator keeps the
// last value. A notch of 0 resets row and current.
void MotorCurrent(Drive& d) {
  const TrainSpec& t = d.train;
  if (t.engineType != 1 || t.powerType != 0) return;
  MotionState& m = d.motion;
  const HandleState& h = d.handles;
  const auto& rows = t.currentP.rows;
  if (h.powerNotch > 0 && (t.doorLock == 0 || t.doorLock == 1) && d.stations.doorsOpen == 0) {
    for (int j = m.currentRow + 1; j < rows.count; ++j) {
      if (rows[j].notch <= h.powerHandle && m.motorCurrent < t.currentP.I0 + h.currentLimitBoost) {
        m.currentRowPending = true;
      }
    }
    if (m.currentRow < rows.count) {
      const CurrentPRow& row = rows[m.currentRow];
      const long double denominator = h.reverser * m.speedKmh - row.V0;
      if (denominator != 0) m.motorCurrent = static_cast<int>(RoundHalfAway(row.K / denominator));
    }
  } else if (h.powerNotch == 0) {
    m.currentRow = 0;
    m.motorCurrent = 0;
  }
}

// A damped spring: each frame u is pulled toward the point where the bracketed term vanishes, s ≈
// 0.403, decays by 0.95, and is kicked by 1% of the change in acceleration since the last step; s
// integrates u.
void CabShake(Drive& d, long double accelBefore) {
  MotionState& m = d.motion;
  if (d.loop.frameRate <= 0) return;
  const long double jerk = Accel(d, m.tractionForce + m.resistForce) - accelBefore;
  long double& s = m.cabShake;
  long double& u = m.cabShakeVelocity;
  u = (u + ((0.03L - s) * 42000 / 16000 + 0.98L) / d.loop.frameRate) * 0.95L;
  u += jerk * 0.01L;
  s += u;
}

// The route's gradient at the video frame, whole per mille.
int GradientAt(const RouteData& route, int frame) {
  // Ranges include both end frames, and where they overlap the first one listed wins; a frame
  // outside every range gives 0.
  for (int i = 0; i < route.slopes.count; ++i) {
    const SlopeData& s = route.slopes[i];
    if (s.startFrame <= frame && frame <= s.endFrame) {
      return static_cast<int>(RoundHalfEven(static_cast<long double>(s.gradient) / 10000));
    }
  }
  return 0;
}

}  // namespace

void InitDynamics(Drive& d) {
  const TrainSpec& t = d.train;
  // Every motion, brake and engine field returns to its default before the two pressures are set;
  // a diesel starts with the gear text for lever 1.
  d.motion = MotionState{};
  d.brake = BrakeState{};
  d.brake.bcPressureT = static_cast<int64_t>(t.ebPress) * 10000;
  d.brake.mrPressure = static_cast<int64_t>(t.highAirPress) * 10000;
  d.engine = EngineState{};
  d.engine.gearText = t.engineType == 0 ? d.settings.gearsTexts[1] : std::string();
}

void keisan(Drive& d) {
  MotionState& m = d.motion;
  // Taken from last step's sums before they are cleared, for the cab shake's change in
  // acceleration.
  const long double accelBefore = Accel(d, m.tractionForce + m.resistForce);

  m.tractionForce = 0;
  m.resistForce = 0;
  Traction(d);
  // Keeps the motors' force before brake, adhesion and the guards change it; the ammeter and the
  // standstill guard read it.
  m.savedTraction = m.tractionForce;
  NotchingTimer(d);
  UpdatePowerNotch(d);
  UpdateBrakeForce(d);
  // The brake force must already be computed here, and the adhesion limit below needs the
  // gradient's share of the resistance.
  ApplyBrake(d);
  Adhesion(d);
  GradientAndTunnel(d);
  AdhesionLimit(d);
  StartingAndRunningResistance(d);
  HoldAndConstantSpeed(d);
  GuardsAndIntegration(d);

  UpdateBrakeAndAir(d);
  // A dropped electric-brake change does not cut the step short.
  UpdateBrakeSteps(d);
  if (d.train.engineType == 0) UpdateEngineSpeed(d);

  MovePrecedingTrain(d);
  DistanceClockAndVideo(d);
  Ammeter(d);
  MotorCurrent(d);
  CabShake(d, accelBefore);
}

void GradientTick(Drive& d) {
  MotionState& m = d.motion;
  const long double carCm = static_cast<long double>(d.train.length) * 100;
  // The first call always samples; after that, the train must run one car length before the next
  // sample.
  if (m.gradientSampled && std::fabs(m.odometerCm - m.gradientSampleCm) < carCm) return;
  m.gradientSampled = true;
  m.gradientSampleCm = m.odometerCm;
  auto& history = m.gradientHistory;
  // The history shifts back one entry, and the gradient at the front goes into entry 0. The mean
  // of as many entries as cars, clamped to the history's size, becomes the gradient in fixed-4.
  // Example: 3 cars with 10, 10 and 4 give 8 ‰, stored as 80000.
  std::copy_backward(history.begin(), history.end() - 1, history.end());
  history[0] = GradientAt(d.route, d.video.videoFrame);
  const int cars = std::clamp(d.train.cars, 1, MotionState::kMaxGradientCars);
  long double sum = 0;
  for (int i = 0; i < cars; ++i) sum += history[static_cast<size_t>(i)];
  m.gradientPermil = RoundHalfEven(sum / cars * 10000);
}

void RollBackGuard(Drive& d) {
  if (d.train.back != 1) return;
  // reverser·speed below -7 means running against the reverser. The latch plays the sound once and
  // raises all three brake-changed flags.
  if (d.handles.reverser * d.motion.speedKmh < -7 && !d.handles.ebLatchA) {
    PlayChannel(d, d.train.soundAtc);
    d.handles.ebLatchA = true;
    d.handles.brakeChanged = {true, true, true};
  }
}

}  // namespace varnok
