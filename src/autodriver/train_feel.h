// What the automatic driver knows of the line and has learned of its train:
// the line's limits and gradients as its boards give them, and the service
// brake and the full-power acceleration as the driver has felt them.
#pragma once

namespace varnok {

struct Drive;

// Reads the line's limits and gradients, once per drive.
void ReadLine(Drive& d);

// The speed allowed at `cm`: the boards, the line speed and the train's own.
long double LimitAt(const Drive& d, long double cm);

// What gravity adds along the track at `cm` (km/h/s; positive on a descent),
// on the whole train where it stands, and the most it adds anywhere between
// two points (0 with no descent).
long double GravityAt(const Drive& d, long double cm);
long double GravityHere(const Drive& d);
long double SteepestDescent(const Drive& d, long double fromCm, long double toCm);
// What gravity adds on average between two points (km/h/s; positive on a
// descent), over the gradients the boards give; and on the whole train on
// average while its head runs from one point to the other: at each point
// the train feels every gradient under it, so a gradient that ends is felt
// less and less until its last car has left it.
long double MeanGravity(const Drive& d, long double fromCm, long double toCm);
long double MeanGravityOnTrain(const Drive& d, long double fromCm, long double toCm);

// Full-service deceleration on level track: from the train's figures, and
// as the driver has felt it.
long double FullServiceDecel(const Drive& d);
long double ServiceDecel(const Drive& d);

// The rate it plans a braking curve with from `fromCm` to `toCm`: its
// comfortable rate, and never more than three quarters of what the service
// brake gives against the steepest descent on the way; never less than the
// least rate (km/h/s), however steep the descent.
constexpr long double kLeastPlanDecel = 0.15L;
long double PlanDecel(const Drive& d, long double fromCm, long double toCm);

// What running resistance alone takes off the speed at `kmh` (km/h/s), as a
// driver knows his train to coast.
long double ResistanceDecel(const Drive& d, long double kmh);
// The same on average over the way of a stop from `kmh` to rest.
long double ResistanceToRest(const Drive& d, long double kmh);

// Brake shoes grip harder at low speed: the brake at `kmh` against the
// brake at speed, and on average over a stop from `kmh` to rest.
long double ShoeGrip(const Drive& d, long double kmh);
long double ShoeGripToRest(const Drive& d, long double kmh);

// Full-power acceleration on level track at a speed as the train file
// gives it, net of the running resistance (km/h/s; 0 when the file does not
// say: only a railcar's tractive effort table says it plainly).
long double RatedAccel(const Drive& d, long double kmh);

// Full-power acceleration on level track at a speed (km/h/s): as felt; where
// not felt yet, what the train file gives (scaled to what it has felt
// nearest), or from the nearest speed it has felt, or a cautious guess.
long double PowerAccel(const Drive& d, long double kmh);

// Ticks a brake step takes to be felt: the train's brake delay, and the
// moment the feel itself needs.
int BrakeSettleTicks(const Drive& d);

// Learns from this tick: the felt deceleration, the service brake and the
// full-power acceleration.
void Feel(Drive& d);

}  // namespace varnok
