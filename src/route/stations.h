// Station stops and doors.
#pragma once

namespace varnok {

struct Drive;

// Opens closed doors or closes open ones.
void Door_operate(Drive& d);

}  // namespace varnok
