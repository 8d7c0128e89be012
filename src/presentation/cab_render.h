// What the cab view shows frame by frame: needles, lamps, the digital speed,
// the stop lines and boards that stand on the track, and the panel shake.
#pragma once

#include <cstdint>

namespace varnok {

struct Drive;
struct Meter;

// Degrees to the sprite angle unit. The conversion uses 1023/360, as the
// panels were drawn for.
int NeedleAngle(long double degrees);
// The speed needle's angle in degrees for a speed v >= 0: linear from 0 when
// `c` is 0, else `c` degrees per km/h below 10 km/h and `one` from there on.
long double SpeedNeedleDegrees(const Meter& needle, long double v);
// Where a stop line stands for a distance of `distanceCm` ahead.
int StopLineY(int videoHeight, long double distanceCm, long double perspectiveDepth,
              int perspectiveHeight);

// Every rendered frame, before the frame is drawn: the rotating and linear
// needles, the lamp state, the digital speed, the stop lines, the stop
// marker's picture and the remaining-distance board.
void UpdateCabView(Drive& d);

// The cab lamps of the 100 ms timer: brake command needle and voltmeter,
// lamps, the tunnel darkness (and the in-tunnel flag), the cab indicators
// and the limit board's blink.
void CabLampsTick(Drive& d);

// After the flip: the panel moves by the shake offset; trackside pictures
// stay where they are.
void PanelShake(Drive& d, int offset);

}  // namespace varnok
