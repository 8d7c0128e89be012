// The driving window's Controller menu: the controller types, the controller
// in use, the serial master controller's port and the debug caption.
#pragma once

#include <string>

#include "platform/screen.h"

namespace varnok {

struct Drive;

// The menu with its check marks as the program-wide state has them.
MenuItem ControllerMenu(const Drive& d, const std::string& caption);

// Sets the check marks again; with `listDevices` the controllers attached
// now are listed afresh (when the menu opens: asking the system costs time).
void RefreshControllerMenu(Drive& d, bool listDevices);

// Runs one of the menu's items as a click would; false when `name` is not
// one of them.
bool ControllerMenuClick(Drive& d, const std::string& name);

}  // namespace varnok
