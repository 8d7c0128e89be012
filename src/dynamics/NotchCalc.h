// The driver's handles and their delayed effect: effective power notch and
// brake steps, constant speed, the hold detent, and masconupdate, which keeps
// the handle texts and lamps in step with the handles.
#pragma once

namespace varnok {

struct Drive;
struct TrainSpec;

// Handles and effective steps at the start of a drive: power 0, brake at the
// emergency position, reverser forward.
void InitHandles(Drive& d);

// Refreshes constant speed, the hold detent, the handle texts and lamps.
// Never moves powerHandle or brakeHandle.
void masconupdate(Drive& d);

// The step the three brake delays move towards.
int TargetBrakeStep(const Drive& d);

// Once per dynamics step: the power delay, then the three brake delays.
void UpdatePowerNotch(Drive& d);
void UpdateBrakeSteps(Drive& d);

// Maps a controller position to a handle value within notch group `group`.
int NotchForPosition(const TrainSpec& train, int position, int powerSteps, int brakeSteps,
                     int group);

// Marks the power side and all three brake sides as changed.
void MarkAllChanged(Drive& d);

}  // namespace varnok
