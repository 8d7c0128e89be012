#include "presentation/overlay_fit.h"

#include <algorithm>

#include "drive/drive.h"

namespace varnok {

namespace {

// Room left between two texts pushed together.
constexpr int kGap = 6;

bool SameLine(const SceneText& a, const SceneText& b) {
  return a.y < b.y + b.size && b.y < a.y + a.size;
}

// Right of this the remaining-distance board may stand.
int RightEdge(const Drive& d) {
  const int width = d.settings.videoWidth;
  const int board = d.route.sprites.remain;
  if (board < 0 || board >= static_cast<int>(d.cabView.sprites.size())) return width;
  return width - std::max(0, d.cabView.sprites[static_cast<size_t>(board)].width);
}

}  // namespace

void FitOverlayInVideo(const Drive& d, std::vector<SceneText>& texts) {
  Window& window = d.services.window;
  const int edge = RightEdge(d);
  const size_t pairs = texts.size() / 2;
  struct Placed {
    size_t index;  // of the text; its shadow stands just before it
    int designedX;
    int width;
  };
  std::vector<Placed> order;
  order.reserve(pairs);
  for (size_t p = 0; p < pairs; ++p) {
    const SceneText& text = texts[2 * p + 1];
    const int shadow = texts[2 * p].x - text.x;
    order.push_back({2 * p + 1, text.x, window.TextWidth(text) + std::max(shadow, 0)});
  }
  // Right to left: each text stops short of the edge or of the text right of it.
  std::stable_sort(order.begin(), order.end(),
                   [](const Placed& a, const Placed& b) { return a.designedX > b.designedX; });
  for (size_t i = 0; i < order.size(); ++i) {
    SceneText& text = texts[order[i].index];
    int right = edge;
    for (size_t j = 0; j < i; ++j) {
      const SceneText& placed = texts[order[j].index];
      if (order[j].designedX > order[i].designedX && SameLine(text, placed)) {
        right = std::min(right, placed.x - kGap);
      }
    }
    const int x = std::max(0, std::min(text.x, right - order[i].width));
    const int shift = x - text.x;
    text.x += shift;
    texts[order[i].index - 1].x += shift;
  }
}

}  // namespace varnok
