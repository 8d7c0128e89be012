// Moving to a station: the Move menu's items put the train at a platform,
// standing with the brake applied, the clock set from the timetable and the
// trackside state ahead cleared so that it happens again.
#pragma once

#include <string>

namespace varnok {

struct Drive;

// The station index of a Move menu item ("Sta" + index), or -1.
int MoveTargetFromName(const Drive& d, const std::string& componentName);

// Moves the train to station `i` (an offered station).
void StationClick(Drive& d, int i);

}  // namespace varnok
