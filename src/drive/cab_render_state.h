// The live state of the cab view's instruments and trackside pictures.
#pragma once

#include <array>
#include <cstdint>

namespace varnok {

struct CabRenderState {
  static constexpr int kBcSlots = 10;

  // 1 electric braking, 2 powering, 0 neither; every rendered frame.
  int tractionLampState = 0;
  // Darkness of the tunnel the train is in (0 outside), every timer tick.
  int tunnelLevel = 0;

  // The brake-cylinder needle: its last ten angles, in 1/1024 turn.
  std::array<int, kBcSlots> bcSlots{};
  // The brake command needle's value, easing toward its target each tick.
  long double brakeNeedle = 0;
  // The voltmeter's reading, V x 10000, following the line voltage.
  int64_t voltmeterV = 0;

  // Where the linear needles stand before the panel shake: BC, MR, Ip, Ib.
  std::array<int, 4> linearY{};
  bool linearYSet = false;

  // The gradient board: the gradient it shows (per mille x 10000).
  int64_t slopeShown = 0;

};

}  // namespace varnok
