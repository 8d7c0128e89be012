// The driver's keyboard and the one-character command vocabulary. Keys, the
// wheel, cab buttons and controllers all end up here.
#pragma once

#include "platform/input.h"

namespace varnok {

struct Drive;

// A typed or posted character command.
void AsciiDown(Drive& d, char32_t ch);
// Function keys, cursor keys and the call-out key.
void keydowns(Drive& d, Key key, bool shiftOnly);
// Ends the keys that act only while held.
void keyups(Drive& d, Key key, bool shiftOnly);
// The mouse wheel over the driving window.
void WheelD(Drive& d);
void WheelU(Drive& d);

// Queues a character for the loop to hand to AsciiDown.
void PostChar(Drive& d, char32_t ch);

// The dead-man device, once per 100 ms tick.
void DeadManSupervision(Drive& d);
// The driver gave a sign of life: unless the device has already tripped, its
// count starts again and its bell and lamp go off.
void ResetDeadMan(Drive& d);

}  // namespace varnok
