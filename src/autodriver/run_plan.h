// Driving to the timetable. The timed points up to the next stop (passing
// times, time check points, the stop's arrival) and the speed to power up
// to so that the train reaches each of them on time and none of them late.
#pragma once

#include <vector>

namespace varnok {

struct Drive;

// With time in hand it holds the speed the timetable needs: it coasts down
// to it, and with the brake slows at one of these rates (km/h/s; the
// lightest that lets it use up the time in hand) once it runs more than the
// band (km/h) over it.
constexpr long double kTimetableBrakeDecels[] = {0.3L, 0.6L, 1.0L};
constexpr long double kTimetableBandKmh = 5;

// A point ahead where the speed may be no more than `kmh` (a signal, the
// protection's pattern, a check point), as the driver reads the cab.
struct SpeedPoint {
  long double cm = 0;
  long double kmh = 0;
};

// The arrival time at stop `i` (clock ticks, 0 none): at the last stop the
// time the timetable gives it; at any other the time that leaves the
// arrival and departure announcements before its departure (the clock a
// drive that starts there begins with), or the start time of a station
// clip there when that is earlier.
int ScheduledArrival(const Drive& d, int i);

// Plans the run to the next stop: sets timetableKmh, timetableBrakeDecel,
// timeInHandS and timed.
void PlanToTimetable(Drive& d, long double allowedNowKmh, const std::vector<SpeedPoint>& points);

}  // namespace varnok
