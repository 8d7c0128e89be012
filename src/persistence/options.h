// Display options kept in the per-user store, and the game-controller codes
// read next to them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "drive/program_options.h"

namespace varnok {

class Store;

// What the store held for the five options, in their stored order, when a
// drive read them: nullopt for a value missing or of another type. A drive
// writes back only the options that differ from it, so what another copy of
// the program changed in the meantime stays.
using StoredOptions = std::array<std::optional<int32_t>, 5>;

// At the start of a drive. A failing read of any of the five sets all five to
// their defaults (0, 1, 0, 0, 0); an unusable store leaves them as they were.
// `stored` gets what the store held (all nullopt when it is unusable).
void ReadDisplayOptions(Store& store, DisplayOptions& options, StoredOptions& stored);
// A failing read stops the reading silently; later codes keep their values.
void ReadControllerCodes(Store& store, ControllerCodes& codes);
// When the drive closes: the options that differ from what the store held
// when the drive read them (`stored`); errors are ignored.
void WriteDisplayOptions(Store& store, const DisplayOptions& options,
                         const StoredOptions& stored = {});

// Menu check state from a stored value: 0 unchecked, 1 checked, anything else
// leaves the designed state (unchecked).
bool CheckedFromOption(int32_t value);

}  // namespace varnok
