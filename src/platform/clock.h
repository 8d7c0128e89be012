// The only source of time for the loops.
#pragma once

namespace varnok {

class Clock {
 public:
  virtual ~Clock() = default;
  // Performance counter divided by its frequency.
  virtual long double NowSeconds() = 0;
  // Sleep(0) yields the rest of the time slice.
  virtual void SleepMs(int ms) = 0;
};

}  // namespace varnok
