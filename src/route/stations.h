// Station stops and doors: where the train is among the stations, the stop
// windows and boards, the doors, the arrival and departure sequence and the
// end of the run.
#pragma once

namespace varnok {

struct Drive;

// Opens closed doors or closes open ones (the "d"/"7" keys on one-man
// routes, the conductor's automatic operation otherwise).
void Door_operate(Drive& d);

// The end of a door closing, the door lamp and the simple cab's door text
// (early in the timer tick).
void DoorClosingTick(Drive& d);

// Between stations, stop windows, boards, background sounds, the arrival and
// departure sequence, the overrun announcement and the approach warning.
// False when the rest of this timer tick must be skipped (no further stop
// was found, or the run has ended: then `runEnded` is 1 and the caller ends
// the drive).
bool UpdateStations(Drive& d);

// Late in the tick, after the information displays: the delayed cab
// indicator and the closing of doors left open on departure.
void StationsLateTick(Drive& d);

// The announcement key arms the delayed cab indicator.
void ArmCabIndicator(Drive& d);

// The channel of route sound `k`: route sounds follow the train sounds. -1
// (no channel) for a number past the channels.
int RouteSoundChannel(const Drive& d, int k);
// Whole seconds of route sound `k`; 0 for numbers without a sound.
int RouteSoundSeconds(const Drive& d, int k);

// Clears the per-station trigger state (flags, windows, overrun flags) for a
// move or the start of a drive.
void ClearStationFlags(Drive& d);

}  // namespace varnok
