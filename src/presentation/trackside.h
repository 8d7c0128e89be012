// The trackside pictures the 100 ms timer changes here: the gradient board.
// The signs and the level-crossing lamps belong to the call-outs
// (route/callouts.h), which show them with their call-out state.
#pragma once

namespace varnok {

struct Drive;

// The gradient board of the "[Slope]" row the video is in.
void GradientBoardTick(Drive& d);

// At set-up, once the route's pictures exist: the boards, stop lines, signs
// and signals are cut at the video's edges (a board that slides down past
// the stop must not cover the cab panel).
void ClipTracksideToVideo(Drive& d);

}  // namespace varnok
