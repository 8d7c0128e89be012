// Moving to a station: the Move menu's items put the train at a platform,
// standing with the brake applied, the clock set from the timetable and the
// trackside state ahead cleared so that it happens again.
#pragma once

#include <string>

namespace varnok {

struct Drive;

// The station index of a Move menu item ("Sta" + index), or -1.
int MoveTargetFromName(const Drive& d, const std::string& componentName);

// What a move and a restore do alike before the train is put in place: a
// station clip gives way to the main video (a paused drive stays paused), the
// caption becomes the line's, the one-shot triggers ahead are cleared, every
// loaded channel from 1 up falls silent and the doors are closed.
void PrepareJump(Drive& d);

// Moves the train to station `i` (an offered station).
void StationClick(Drive& d, int i);

}  // namespace varnok
