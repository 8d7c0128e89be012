/*
 * Sets the gradient board's picture from the "[Slope]" rows the video frame falls in, and marks
 * the trackside pictures to be cut at the video's edges. Both go through SpriteOf, so a route
 * whose picture index lies outside the cab view's sprites leaves that picture alone.
 * ClipTracksideToVideo needs the route's sprites to exist already.
 */
#include "presentation/trackside.h"

#include "drive/drive.h"

namespace varnok {

namespace {

// Null for any index outside the scene's sprites, so callers skip the picture instead of indexing
// past the vector.
Sprite* SpriteOf(Scene& view, int index) {
  if (index < 0 || index >= static_cast<int>(view.sprites.size())) return nullptr;
  return &view.sprites[static_cast<size_t>(index)];
}

}  // namespace

void GradientBoardTick(Drive& d) {
  Sprite* board = SpriteOf(d.cabView, d.route.sprites.slope);
  if (!board) return;
  CabRenderState& r = d.cabRender;
  const auto& slopes = d.route.slopes;
  const int frame = d.video.videoFrame;
  for (int i = 0; i < slopes.count; ++i) {
    const SlopeData& s = slopes[i];
    // Both bounds are strict, so a frame exactly on startFrame or endFrame sets nothing. The
    // pattern changes only when the gradient differs from the one shown: a following row with the
    // same gradient keeps the earlier row's pattern i + 1.
    if (s.startFrame < frame && frame < s.endFrame && s.gradient != r.slopeShown) {
      board->pattern = i + 1;
      r.slopeShown = s.gradient;
    }
    // The last row has no next row, so it is always before the next one.
    const bool beforeNext = i + 1 >= slopes.count || frame < slopes[i + 1].startFrame;
    // Between rows the board shows level track.
    if (frame >= s.endFrame && beforeNext) {
      board->pattern = 0;
      r.slopeShown = 0;
    }
  }
}

void ClipTracksideToVideo(Drive& d) {
  // The video area, not whatever picture stands in it (the paused drive's
  // start picture covers the whole cab view).
  d.cabView.videoAreaWidth = d.settings.videoWidth;
  d.cabView.videoAreaHeight = d.settings.videoHeight;
  const RouteSprites& s = d.route.sprites;
  for (int index : {s.stopMarker, s.stopLineS, s.stopLineM, s.stopLineE, s.slope, s.limit, s.remain,
                    s.crossLamp, s.crossIndicator, s.sign, s.signal, s.signalSub0, s.signalSub1,
                    s.signalSub2}) {
    if (Sprite* sprite = SpriteOf(d.cabView, index)) sprite->clipToVideo = true;
  }
}

}  // namespace varnok
