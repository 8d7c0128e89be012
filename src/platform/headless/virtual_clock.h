// Simulated time for headless runs: it only moves when the loop sleeps or the
// runner advances it, so a run is exactly repeatable.
#pragma once

#include "platform/clock.h"

namespace varnok {

class VirtualClock final : public Clock {
 public:
  // How far a yield (Sleep(0)) moves time: small against the 1 ms sleeps, so
  // frames land within a few microseconds of the 16.667 ms pacing.
  static constexpr long double kYieldSeconds = 0.00005L;

  long double NowSeconds() override { return now_; }
  void SleepMs(int ms) override { now_ += ms > 0 ? ms / 1000.0L : kYieldSeconds; }
  void Advance(long double seconds) { now_ += seconds; }

 private:
  long double now_ = 0;
};

}  // namespace varnok
