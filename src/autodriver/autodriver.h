// The automatic driver: drives like a person at the controls. It reads only
// what a driver sees (speed, the distance to the stop, the next stop and the
// clock on the labels, the door lamp, the line's speed boards and timetable,
// the signal in view or the cab signal lamp, the protection's pattern and
// alarm lamps, the call-out indicators) and what a driver knows of the line
// (where its signals stand and come into sight), and acts only by posting
// command characters into the same queue as the keyboard, at most one per
// 100 ms tick: handle keys, space to confirm the warning alarm, "r" to reset
// an emergency brake and a carriage return for the call-out key.
//
// It drives to the timetable: with time in hand it powers no faster than
// it needs to reach the next passing time, time check point and arrival on
// time, and coasts; it never leaves before the departure time. It never
// passes a stop: its braking curves follow the brake as it feels it, and a
// stop the service brake will not make gets the emergency brake; stood
// beyond the window it sets back into it.
//
// Its goal, shown by --print-state: "start", "line", "limit", "signal",
// "pattern", "check", "stop", "time", "emergency", "setback", "doors",
// "dwell", "depart", "confirm", "reset", "deadman" or "end".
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

}  // namespace varnok
