// The dynamics step, once per rendered frame.
#pragma once

namespace varnok {

struct Drive;

// One step of frameMs: handle delays, forces, speed and distance.
void keisan(Drive& d);

// Running against the reverser at more than 7 km/h brakes the train (train
// file [Back] = 1); once per 100 ms tick.
void RollBackGuard(Drive& d);

}  // namespace varnok
