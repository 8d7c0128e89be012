// The display options and game-controller codes that outlive one drive, and
// the store keys they are kept under.
#pragma once

#include <array>
#include <cstdint>

namespace varnok {

inline constexpr const char* kProgramKey = "\\Software\\Tessaron\\varnok";
inline constexpr const char* kControllerKey = "\\Software\\Tessaron\\dgcontroller";

// Program-wide: they keep their values from one drive to the next.
struct DisplayOptions {
  int32_t optKanko = 0;
  int32_t optInformation = 0;
  int32_t optAts = 0;
  int32_t optTunnel = 0;
  int32_t optMoji = 0;
};

// "P0".."P5", "B0".."B8", "EB" in that order.
struct ControllerCodes {
  std::array<int32_t, 16> codes{};
};

}  // namespace varnok
