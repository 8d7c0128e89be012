#include "presentation/trackside.h"

#include <algorithm>

#include "data/drive.h"

namespace varnok {

namespace {

constexpr int kCrossingWindowFrames = 20;
constexpr long double kTimeCheckMinCm = 10000;

Sprite* SpriteOf(Scene& view, int index) {
  if (index < 0 || index >= static_cast<int>(view.sprites.size())) return nullptr;
  return &view.sprites[static_cast<size_t>(index)];
}

bool Listed(const std::array<int, CabRenderState::kCrossings>& list, int row) {
  return std::find(list.begin(), list.end(), row) != list.end();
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

void SignsTick(Drive& d) {
  Sprite* sign = SpriteOf(d.cabView, d.route.sprites.sign);
  if (!sign) return;
  CabRenderState& r = d.cabRender;
  const int frame = d.video.videoFrame;

  int active = -1;
  for (int i = 0; i < d.route.signs.count; ++i) {
    const SignRow& row = d.route.signs[i];
    if (row.startFrame <= frame && frame < row.endFrame) {
      active = i;
      break;
    }
  }
  if (active >= 0) {
    const SignRow& row = d.route.signs[active];
    if (active != r.signRow) {
      r.signRow = active;
      r.signTicks = 0;
      r.signSecondStage = false;
      sign->pattern = row.pattern;
    }
    r.signTicks++;
    // The second stage: after `delay` seconds, or from a time of day.
    const bool due = (row.delay >= 1 && row.delay * 10 < r.signTicks) ||
                     (row.delay >= 1000 && row.delay < d.clock.clockTicks);
    if (due && !r.signSecondStage) {
      r.signSecondStage = true;
      sign->pattern = row.pattern + 1;
    }
    sign->visible = true;
    return;
  }
  r.signRow = -1;

  for (const TimeRow& t : d.route.times) {
    if (t.startFrame < frame && frame < t.endFrame && d.motion.speedKmh > 1 &&
        d.motion.remainingCm > kTimeCheckMinCm) {
      sign->pattern = 0;
      sign->visible = true;
      return;
    }
  }
  sign->visible = false;
}

void CrossingsTick(Drive& d) {
  CabRenderState& r = d.cabRender;
  auto& list = r.crossingList;
  const auto& crosses = d.route.crosses;
  const int frame = d.video.videoFrame;
  bool approaching = false;
  for (int i = 0; i < crosses.count; ++i) {
    const CrossRow& c = crosses[i];
    if (c.startFrame <= frame && frame < c.startFrame + kCrossingWindowFrames) {
      approaching = true;
      auto empty = std::find(list.begin(), list.end(), -1);
      if (!Listed(list, i) && empty != list.end()) *empty = i;
    }
    // Passing a crossing clears it and every one listed before it.
    if (c.endFrame <= frame && frame < c.endFrame + kCrossingWindowFrames && list[0] != -1 &&
        list[0] <= i) {
      std::shift_left(list.begin(), list.end(), 1);
      list.back() = -1;
      if (list[0] == -1) r.crossingShown = -1;
    }
  }

  Sprite* lamp = SpriteOf(d.cabView, d.route.sprites.crossLamp);
  Sprite* warning = SpriteOf(d.cabView, d.route.sprites.crossIndicator);
  if (list[0] == -1) {
    if (lamp) lamp->pattern = 0;
    if (warning) warning->visible = false;
    return;
  }
  if (approaching || list[0] == r.crossingShown) return;
  const CrossRow& head = crosses[list[0]];
  if (lamp) lamp->pattern = head.pattern;
  if (warning) warning->visible = head.eventFlag >= 1;
  r.crossingShown = list[0];
}

}  // namespace varnok
