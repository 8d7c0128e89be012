#include "presentation/trackside.h"

#include "drive/drive.h"

namespace varnok {

namespace {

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
    if (s.startFrame < frame && frame < s.endFrame && s.gradient != r.slopeShown) {
      board->pattern = i + 1;
      r.slopeShown = s.gradient;
    }
    const bool beforeNext = i + 1 >= slopes.count || frame < slopes[i + 1].startFrame;
    // Between rows the board shows level track.
    if (frame >= s.endFrame && beforeNext) {
      board->pattern = 0;
      r.slopeShown = 0;
    }
  }
}

}  // namespace varnok
