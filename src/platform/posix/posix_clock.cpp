/*
 * Reads CLOCK_MONOTONIC as seconds, and sleeps either until an absolute time on that clock or for
 * a number of milliseconds.
 */
#include "platform/posix/posix_clock.h"

#include <sched.h>
#include <time.h>

namespace varnok {

long double PosixClock::NowSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9L;
}

bool PosixClock::SleepUntil(long double seconds) {
  if (seconds <= 0) return true;
  const auto whole = static_cast<time_t>(seconds);
  timespec until{whole, static_cast<long>((seconds - whole) * 1e9L)};
  // Rounding the fraction in long double can give 1e9 nanoseconds, which clock_nanosleep rejects.
  if (until.tv_nsec >= 1000000000L) until.tv_nsec = 999999999L;
  // Interrupted by a signal it returns early; the loop asks again.
  clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr);
  return true;
}

void PosixClock::SleepMs(int ms) {
  if (ms <= 0) {
    // A delay of zero or less only yields the processor.
    sched_yield();
    return;
  }
  timespec ts{ms / 1000, (ms % 1000) * 1000000L};
  nanosleep(&ts, nullptr);
}

}  // namespace varnok
