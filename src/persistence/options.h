// Display options kept in the per-user store, and the game-controller codes
// read next to them.
#pragma once

#include <array>
#include <cstdint>

#include "drive/program_options.h"

namespace varnok {

class Store;

// At the start of a drive. A failing read of any of the five sets all five to
// their defaults (0, 1, 0, 0, 0); an unusable store leaves them as they were.
void ReadDisplayOptions(Store& store, DisplayOptions& options);
// A failing read stops the reading silently; later codes keep their values.
void ReadControllerCodes(Store& store, ControllerCodes& codes);
// When the drive closes; errors are ignored.
void WriteDisplayOptions(Store& store, const DisplayOptions& options);

// Menu check state from a stored value: 0 unchecked, 1 checked, anything else
// leaves the designed state (unchecked).
bool CheckedFromOption(int32_t value);

}  // namespace varnok
