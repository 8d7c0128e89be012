// A traffic signal's running phase: kept per [TrafficSignal] row in the
// drive state and set up from the route at the start of a drive.
#pragma once

#include <array>

namespace varnok {

// The first phase of a traffic signal and its counters.
struct TrafficPhaseState {
  int phase = 1;
  std::array<int, 6> counters{};
};

}  // namespace varnok
