// The performance counter and sleep of a real run.
#pragma once

#include "platform/clock.h"

namespace varnok {

class PosixClock final : public Clock {
 public:
  long double NowSeconds() override;
  void SleepMs(int ms) override;
  bool SleepUntil(long double seconds) override;
};

}  // namespace varnok
