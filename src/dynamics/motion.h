// The dynamics step, once per rendered frame, and the motion work of the
// 100 ms timer.
#pragma once

namespace varnok {

struct Drive;

// The brake, motion and engine state at the start of a drive: cylinders at
// [EBPress], main reservoir at [HighAirPress], engine running in neutral.
// Leaves the handles and the position alone.
void InitDynamics(Drive& d);

// One step of frameMs: traction, brake, resistances and adhesion, speed,
// distance and clock, the brake and air system, the engine speed, the
// ammeter, the motor current and the cab shake.
void keisan(Drive& d);

// Samples the gradient at the front once per car length run and averages it
// over the train; once per 100 ms tick.
void GradientTick(Drive& d);

// Running against the reverser at more than 7 km/h brakes the train (train
// file [Back] = 1); once per 100 ms tick.
void RollBackGuard(Drive& d);

}  // namespace varnok
