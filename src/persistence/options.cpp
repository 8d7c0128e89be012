/*
 * Reads and writes the five display options and the sixteen controller codes in the per-user
 * store. OptionSlots pairs each stored name with its DisplayOptions member, so reading and writing
 * walk the same order. ReadDisplayOptions keeps what it read in StoredOptions, and
 * WriteDisplayOptions compares against it so it writes only the changed values.
 */
#include "persistence/options.h"

#include <string>
#include <utility>

#include "platform/store.h"

namespace varnok {

namespace {

// The five options in their stored order; Options is DisplayOptions, const or not.
template <typename Options>
auto OptionSlots(Options& o) {
  return std::array{std::pair{"Kanko", &o.optKanko}, std::pair{"Information", &o.optInformation},
                    std::pair{"ATS", &o.optAts}, std::pair{"Tunnel", &o.optTunnel},
                    std::pair{"Moji", &o.optMoji}};
}

// Value names in the order of ControllerCodes::codes: six power positions, nine brake steps and
// the emergency position.
constexpr std::array<const char*, 16> kControllerNames = {
    "P0", "P1", "P2", "P3", "P4", "P5", "B0", "B1", "B2", "B3", "B4", "B5", "B6", "B7", "B8", "EB"};

}  // namespace

void ReadDisplayOptions(Store& store, DisplayOptions& options, StoredOptions& stored) {
  stored = {};
  if (!store.OpenKey(kProgramKey, true)) return;
  const auto slots = OptionSlots(options);
  for (size_t i = 0; i < slots.size(); ++i)
    stored[i] = store.ReadInteger(kProgramKey, slots[i].first);
  for (size_t i = 0; i < slots.size(); ++i) {
    // A missing value at any position replaces all five options with defaults, including those
    // already copied.
    if (!stored[i]) {
      options = DisplayOptions{0, 1, 0, 0, 0};
      return;
    }
    *slots[i].second = *stored[i];
  }
}

void ReadControllerCodes(Store& store, ControllerCodes& codes) {
  if (!store.OpenKey(kControllerKey, true)) return;
  for (size_t i = 0; i < kControllerNames.size(); ++i) {
    auto stored = store.ReadInteger(kControllerKey, kControllerNames[i]);
    if (!stored) return;
    codes.codes[i] = *stored;
  }
}

void WriteDisplayOptions(Store& store, const DisplayOptions& options, const StoredOptions& stored) {
  if (!store.OpenKey(kProgramKey, true)) return;
  const auto slots = OptionSlots(options);
  for (size_t i = 0; i < slots.size(); ++i) {
    const auto [name, value] = slots[i];
    // An optional without a value never equals a value, so an option the store lacked is always
    // written.
    if (stored[i] != *value) store.WriteInteger(kProgramKey, name, *value);
  }
}

bool CheckedFromOption(int32_t value) { return value == 1; }

}  // namespace varnok
