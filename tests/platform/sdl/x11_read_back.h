// What the X server shows of a window, read back from it (kept apart: X11's
// macros clash with GoogleTest's names).
#pragma once

#include "platform/picture.h"

namespace varnok::testing {

// The window with the keyboard focus as the X server shows it; empty on
// another video driver.
Picture OnScreen();

}  // namespace varnok::testing
