// The timetable clock: its start from the timetable, its text, and the
// punctuality judgement at time check points.
#pragma once

#include <string>

namespace varnok {

struct Drive;
struct RouteData;

// The clock for standing at station `i` with the arrival and departure
// sounds still to come. An untimed station takes its time from the timed
// stations on either side, by position. At the start of a drive from the
// first station only the departure sound is allowed for.
int StartClockFor(const Drive& d, int i, bool driveStartAtFirst = false);

// A time within this many ticks (15 s) of the timetable's, either way, is on
// time; later is late, earlier early.
constexpr int kOnTimeTicks = 450;

// "hh:mm:ss" of a clock value (hours go on past 24).
std::string ClockTextFor(int ticks);
// Writes `clockText` when the second has changed.
void timecalc(Drive& d, int ticks);

// The time check points that have come due this tick.
void TimeCheckPoints(Drive& d);
// The call-out key's time check (t = 0; other values do nothing).
void Timecheck(Drive& d, int t);
// Judges the clock against `yotei` and queues the time call-out; typ 1 for
// check points, 0 for timed station call-outs. Returns the call-out entry
// queued, or -1 for none.
int Timekanko(Drive& d, int yotei, int typ);

}  // namespace varnok
