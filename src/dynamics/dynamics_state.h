// The live state the dynamics compute: motion, brakes and air, the engine.
#pragma once

#include <cstdint>
#include <string>

namespace varnok {

struct MotionState {
  long double speedKmh = 0;
  long double odometerCm = 0;
  long double remainingCm = 0;
  int64_t tractionForce = 0;  // N x 10000
  int64_t resistForce = 0;    // N x 10000
  long double cabShake = 0.5;
};

struct BrakeState {
  int64_t airBrakeForce = 0;     // N x 10000
  long double bcPressureT = 0;   // kPa, trailer brake cylinders
  long double mrPressure = 0;    // kPa, main reservoir
};

struct EngineState {
  int engineState = 1;
  std::string gearText;
};

}  // namespace varnok
