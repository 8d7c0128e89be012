// What holds the train in an emergency or protection brake, and the keys that
// let it go, or how to set back after overrunning a stop: the guidance line
// shows it whether or not the commentary is on, since nothing else on the cab
// tells a driver how to recover.
#pragma once

#include <string>

namespace varnok {

struct Drive;

// Empty while no brake demand holds, the dead-man device is not ringing and
// the train is not standing past (or setting back into) its stop window.
std::string EmergencyGuidance(const Drive& d);

}  // namespace varnok
