// The cab video between its recorded frames: the neighbouring frame the
// low-speed blend mixes in, and what the video surface shows now.
#pragma once

#include <cstdint>

#include "platform/picture.h"

namespace varnok {

struct FrameBlendState {
  // The frame next to the shown one in the direction of travel.
  Picture neighbour;
  int neighbourIndex = -1;
  // Direction of the last movement: +1 forward, -1 backward.
  int direction = 1;
  // The blend the video surface holds: the two frames, the weight of the
  // second in 1/256 (0: no blend) and the decode it was made from (a later
  // decode has put the plain frame back).
  int surfaceFrame = -1;
  int surfaceNeighbour = -1;
  int surfaceWeight = 0;
  uint64_t surfaceFrameVersion = 0;
};

}  // namespace varnok
