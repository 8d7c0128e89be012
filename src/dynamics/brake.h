// The brake and air system: brake pipe, equalising and main reservoirs,
// straight-air pipe, brake cylinders, the electric brake current, the brake
// force, and the compressor.
#pragma once

#include <cstdint>

namespace varnok {

struct Drive;

// 10 x base^(-p / 10) + 1: a release step divides by it, so cylinders empty
// quickly at high pressure and slowly near zero.
long double ReleaseDivisor(long double base, long double p);

// Pressures and electric brake current for one dynamics step, after the
// speed has been integrated: the family's rules, the accelerations, the main
// reservoir leak, the electric brake current.
void UpdateBrakeAndAir(Drive& d);

// The brake-shoe factor and the brake force of this step.
void UpdateBrakeForce(Drive& d);

// Whether the doors let the train take power ([DoorLock]).
bool DoorInterlockAllowsTraction(const Drive& d);

// Any of the three emergency demands.
bool EmergencyDemand(const Drive& d);

// The air system as a long wait at one handle position leaves it, whatever
// it held before: released with the pipe and reservoirs charged, or held at
// the deepest service step. The electric brake is off either way.
void SettleBrakeSystem(Drive& d, bool released);

// The compressor, once per 100 ms tick.
void CompressorTick(Drive& d);

}  // namespace varnok
