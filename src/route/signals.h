// Block signals driven by the train ahead, fixed and forced signals, the
// signal in view, and the cyclic traffic signals.
#pragma once

namespace varnok {

struct Drive;
struct RouteData;

// Moves the train ahead along the cab video by its timetable speed; runs in
// each dynamics step before the train's own video advance, and only while the
// train ahead is in front of the train.
void MovePrecedingTrain(Drive& d);

// Each timer tick: removes a train ahead that passed the end frame, sets every
// signal's aspect index and picture, draws the signal in view and runs the
// signal-passing checks of the train protection.
void UpdateSignals(Drive& d);

// Each timer tick after UpdateSignals: phases, pictures and texts of the
// traffic signals. They never brake the train.
void UpdateTrafficSignals(Drive& d);

// Speed of aspect index `i` by [Speed_Signal]; 0 for an index the table lacks.
int AspectSpeed(const RouteData& route, int i);

// The picture a head of `headType` shows for `aspectIndex` when it is in
// view; `fastTrain` selects the second picture of head types 7 and 8 at
// aspect 5.
int SignalPicture(int headType, int aspectIndex, bool fastTrain);

// The picture signal `row` shows while it is in view, by its aspect index.
int SignalInViewPicture(const Drive& d, int row);

// True for the stop pictures of every head type.
bool IsStopPicture(int picture);

}  // namespace varnok
