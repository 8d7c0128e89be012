// Running a windowed drive's loop from a test: by time, but never fewer than
// three whole passes (on a busy machine one timer tick can outlast the time,
// and a window sees a mouse event only in a frame drawn after it), and one
// pass more once both are up, so that what the last frame posted is handled.
#pragma once

#include <functional>

#include "app/main.h"
#include "platform/clock.h"

namespace varnok::testing {

inline void RunLoopFor(TForm1& form, Clock& clock, long double seconds) {
  const long double end = clock.NowSeconds() + seconds;
  int passes = 0;
  bool last = false;
  RunDrive(
      form,
      [&] {
        if (clock.NowSeconds() < end || passes < 3) return false;
        if (last) return true;
        last = true;
        return false;
      },
      [&] { ++passes; });
}

// Runs until `done` holds, for at most `limit` seconds; whether it held.
inline bool RunLoopUntil(TForm1& form, Clock& clock, const std::function<bool()>& done,
                         long double limit) {
  const long double end = clock.NowSeconds() + limit;
  while (!done() && clock.NowSeconds() < end) RunLoopFor(form, clock, 0.02L);
  return done();
}

}  // namespace varnok::testing
