// The cab video in a window, smoother than its frames: below the speed at
// which a new frame shows on every second display frame, the two frames
// around the train's position are mixed by how far the position has moved
// between them, so the view glides instead of stepping; and the frame the
// next display frame will show is asked for right after the present, so that
// it is decoded while the frame loop waits for its next frame. Which frame
// is current, and everything that follows from it, is left as it is.
#pragma once

namespace varnok {

struct Drive;
struct Picture;

// `out` := `a` mixed with `b`, `weight` / 256 of `b` (0 .. 256). All three
// the same size.
void BlendPictures(const Picture& a, const Picture& b, int weight, Picture& out);

// Every rendered frame, after the frame is shown on `surface`: writes the
// blend there, or the plain frame when no blend applies (at speed, with the
// visual effects off, in a clip, or without smoothing).
void BlendVideoFrames(Drive& d, Picture* surface);

// After the advance, before the frame is shown: when the train has moved on
// to the neighbour the blend holds, that picture becomes the frame.
void TakeNeighbourFrame(Drive& d);

// After the present and the dynamics step: asks the video reader for the
// frame the next display frame will most likely need, and for its neighbour
// while blending, so that a reader with a worker has them ready in time.
// `shortestFrameMs` is the shortest frame the pacing lets through: with it
// the prediction is never ahead of the frame that comes, so a miss costs one
// frame decoded forward, never a seek back.
void DecodeAhead(Drive& d, long double shortestFrameMs);

}  // namespace varnok
