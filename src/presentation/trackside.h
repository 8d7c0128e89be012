// The trackside pictures the 100 ms timer changes: the gradient board, the
// signs and the level-crossing lamps.
#pragma once

namespace varnok {

struct Drive;

// The gradient board of the "[Slope]" row the video is in.
void GradientBoardTick(Drive& d);
// The sign of the "[Sign]" row the video is in, with its second stage, or
// the time check point picture of a "[Time]" row.
void SignsTick(Drive& d);
// The crossing lamp and warning of the nearest level crossing ahead.
void CrossingsTick(Drive& d);

}  // namespace varnok
