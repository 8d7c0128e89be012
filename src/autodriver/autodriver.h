// The automatic driver: drives like a person at the controls. It reads only
// what a driver sees (speed, the distance to the stop, the next stop and the
// clock on the labels, the door lamp, the line's speed boards and timetable)
// and acts only by posting command characters into the same queue as the
// keyboard, at most one per 100 ms tick.
#pragma once

namespace varnok {

struct Drive;

// One look at the cab and at most one character posted. Does nothing while
// off, paused or waiting for the start.
void AutoDriverTick(Drive& d);

// A person's handle key takes over: the automatic driver lets go. True when
// it was driving.
bool AutoDriverTakeOver(Drive& d, char32_t ch);

// Turns the automatic driver on or off; on, it starts from what it sees.
void SetAutoDriver(Drive& d, bool on);

// The planning figures it uses for this train: full-service deceleration
// (km/h/s) and the comfortable rate it plans its braking curves with.
long double FullServiceDecel(const Drive& d);
long double PlannedDecel(const Drive& d);

}  // namespace varnok
