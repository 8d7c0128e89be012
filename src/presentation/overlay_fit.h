// Keeps the texts written over the video whole and readable: a text that
// would run past the video's right edge, or under the remaining-distance
// board that stands along that edge near a stop, moves left, and pushes its
// neighbours on the same line left before it rather than covering them.
#pragma once

#include <vector>

#include "platform/screen.h"

namespace varnok {

struct Drive;

// `texts` holds each text after its shadow, as the overlay writes them; a
// shadow moves with its text.
void FitOverlayInVideo(const Drive& d, std::vector<SceneText>& texts);

}  // namespace varnok
