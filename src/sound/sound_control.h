// The sounds that follow the drive: running noise by speed band, motor and
// engine sounds, gear changes, brake squeal, brake air, trackside sounds,
// points, passing sources, the horn sequences and the 4 key. Each function
// is one step of the loops' schedule.
#pragma once

namespace varnok {

struct Drive;

// 100 ms timer steps, in the order the timer calls them.
void BrakeAirSounds(Drive& d);   // after the speed texts
void TracksideSounds(Drive& d);  // attenuation, placed sounds, points; after the compressor
void PassingSounds(Drive& d);    // "[Doppler]" sources; after the announcements
void RunningSounds(Drive& d);    // bands, motor or engine, gear changes; before video switching
void BrakeSqueal(Drive& d);      // after the information texts

// Every rendered frame, after the needles are set.
void HornsAndKey4(Drive& d);

// A key of the main keyboard going down or up ("3", "4", "6" act while held).
void SoundKey(Drive& d, char32_t ch, bool down);

// Clears the placed-sound and point-sound flags (drive start, moves).
void ResetTracksideFlags(Drive& d);

}  // namespace varnok
