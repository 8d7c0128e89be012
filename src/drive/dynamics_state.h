// The live state the dynamics compute: motion, brakes and air, the engine.
// Fixed-4 values are int64_t scaled by 10000.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace varnok {

struct MotionState {
  static constexpr int kMaxGradientCars = 100;

  long double speedKmh = 0;
  long double odometerCm = 0;
  long double remainingCm = 0;
  long double stepDistanceCm = 0;
  // The station stop the remaining distance counts to (set by the station stops).
  long double stopTargetCm = 0;
  int64_t tractionForce = 0;  // N x 10000; after the brake, the net of both
  int64_t savedTraction = 0;  // N x 10000, before the brake
  int64_t resistForce = 0;    // N x 10000
  // The part of resistForce that is friction (starting and running
  // resistance): it opposes the motion but never reverses it.
  int64_t frictionForce = 0;  // N x 10000
  int64_t adhesionCoeff = 0;  // x 10000
  int64_t adhesionLimit = 0;  // N x 10000
  std::string adhesionText;   // "空転", "滑走" or empty

  // Current-controlled traction.
  int motorCurrent = 0;  // A
  int currentRow = 0;    // active [CurrentP] row
  bool currentRowPending = false;
  int currentRowTimerMs = 0;
  // Raised when a [CurrentP] row advance happens; the running sounds play
  // the row's notching sound and clear it.
  bool notchingSoundEvent = false;

  int ammeterValue = 0;
  int ammeterNeedle = 0;

  // Gradient under the train, per mille x 10000, and its per-car history.
  int64_t gradientPermil = 0;
  std::array<int, kMaxGradientCars> gradientHistory{};
  bool gradientSampled = false;
  long double gradientSampleCm = 0;

  // Set by the tunnel test of the cab lamps; the tunnel air resistance applies.
  bool inTunnel = false;
  // Milliseconds not yet turned into clock ticks.
  long double clockRemainderMs = 0;

  long double cabShake = 0.5;
  long double cabShakeVelocity = 0;
};

struct BrakeState {
  int64_t airBrakeForce = 0;         // N x 10000
  int64_t bcPressureM = 0;           // kPa x 10000, motor-car brake cylinders
  int64_t bcPressureT = 0;           // kPa x 10000, trailer brake cylinders
  long double bpPressure = 0;        // kPa, brake pipe
  int64_t erPressure = 0;            // kPa x 10000, equalising reservoir
  int64_t sapPressure = 0;           // kPa x 10000, straight-air pipe
  int64_t mrPressure = 0;            // kPa x 10000, main reservoir
  long double feedPressure = 0;      // kPa, what the pipe recharges to
  long double elecBrakeCurrent = 0;  // A
  int elecBrakeRow = 0;              // active [CurrentB] row
  bool compressorOn = false;
  int64_t shoeFactor = 10000;     // x 10000
  long double tractionAccel = 0;  // km/h/s, traction net of the brake
  long double netAccel = 0;       // km/h/s, with the resistances
};

struct EngineState {
  int engineState = 1;  // 1 running, 0 stopped, -1 starting, -2 stopping
  std::string gearText;
  int engineSwitchTicks = 0;  // 100 ms ticks the engine key has been held
  int gear = 0;               // engaged gear, 0 neutral
  int shiftState = 0;         // 0 idle, 1 engaging the lever's gear, 2 to neutral
  int shiftTicks = 0;
  long double engineSpeed = 30;
  long double engineSpeedTarget = 0;
};

}  // namespace varnok
