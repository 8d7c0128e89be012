/*
 * Carries the window's zoom and full-screen flag across runs under the program key; the zoom is
 * stored as a whole percent, kept within 25 to 400 both when written and when read back.
 */
#include "app/window_placement.h"

#include <algorithm>
#include <cmath>

#include "drive/program_options.h"
#include "platform/screen.h"
#include "platform/store.h"

namespace varnok {

namespace {

// The zoom is kept in percent: the store holds integers.
constexpr const char* kScale = "WindowScale";
constexpr const char* kFullScreen = "FullScreen";
constexpr int kMinPercent = 25;
constexpr int kMaxPercent = 400;

}  // namespace

void RestoreWindowPlacement(Store& store, Window& window) {
  // When the key cannot be opened, the window keeps its current zoom and mode.
  if (!store.OpenKey(kProgramKey, true)) return;
  if (std::optional<int32_t> percent = store.ReadInteger(kProgramKey, kScale)) {
    // A stored 1000 becomes 400, so the scale is 4.0.
    window.SetScale(std::clamp(*percent, kMinPercent, kMaxPercent) / 100.0);
  }
  if (std::optional<int32_t> full = store.ReadInteger(kProgramKey, kFullScreen)) {
    // Only exactly 1 means full screen; any other stored value means windowed.
    window.SetFullScreen(*full == 1);
  }
}

void SaveWindowPlacement(Store& store, const Window& window) {
  if (!store.OpenKey(kProgramKey, true)) return;
  // Rounds to the nearest percent: a scale of 1.254 is stored as 125.
  const long percent = std::lround(window.Scale() * 100);
  store.WriteInteger(kProgramKey, kScale,
                     static_cast<int32_t>(std::clamp<long>(percent, kMinPercent, kMaxPercent)));
  store.WriteInteger(kProgramKey, kFullScreen, window.FullScreen() ? 1 : 0);
}

}  // namespace varnok
