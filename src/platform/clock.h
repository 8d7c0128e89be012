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
  // Sleeps until NowSeconds() reaches `seconds`; false, at once, for a clock
  // that only moves when stepped (the loops then step it with SleepMs).
  virtual bool SleepUntil(long double /*seconds*/) { return false; }
};

}  // namespace varnok
