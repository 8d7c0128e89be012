/*
 * Sweeps the start and end edges of every span to split the frame axis into pieces with fixed
 * holders, then answers lookups by binary search over piece starts, tried first near a row hint.
 */
#include "data/frame_index.h"

#include <algorithm>
#include <set>

namespace varnok {

void FrameIndex::Build(const std::vector<std::pair<int64_t, int64_t>>& spans) {
  pieces_.clear();
  rowPiece_.assign(spans.size(), -1);
  // Row r + 1 enters at its start and -(r + 1) leaves at its end.
  std::vector<std::pair<int64_t, int>> edges;
  for (size_t r = 0; r < spans.size(); ++r) {
    if (spans[r].first >= spans[r].second) continue;
    edges.emplace_back(spans[r].first, static_cast<int>(r) + 1);
    edges.emplace_back(spans[r].second, -static_cast<int>(r) - 1);
  }
  std::sort(edges.begin(), edges.end());
  std::set<int> holding;
  // All edges at one frame are applied before a piece is recorded, so a row ending where another
  // starts never shows with it.
  for (size_t e = 0; e < edges.size();) {
    const int64_t at = edges[e].first;
    for (; e < edges.size() && edges[e].first == at; ++e) {
      const int edge = edges[e].second;
      if (edge > 0) {
        holding.insert(edge - 1);
      } else {
        holding.erase(-edge - 1);
      }
    }
    // Only the lowest and highest held rows are kept; rows 0 [10,20) and 1 [15,30) give pieces 10
    // {0,0}, 15 {0,1}, 20 {1,1}, 30 {-1,-1}.
    const Holders holders =
        holding.empty() ? Holders{} : Holders{*holding.begin(), *holding.rbegin()};
    // Equal neighbours merge, keeping from strictly ascending.
    if (pieces_.empty() || !(pieces_.back().holders == holders)) pieces_.push_back({at, holders});
  }
  for (size_t r = 0; r < spans.size(); ++r) {
    if (spans[r].first >= spans[r].second) continue;
    const auto after = std::upper_bound(
        pieces_.begin(), pieces_.end(), spans[r].first,
        [](int64_t frame, const Piece& piece) { return frame < piece.from; });
    // The piece before the first starting after the span start holds it; in the example row 1 gets
    // piece 1.
    rowPiece_[r] = static_cast<int>(after - pieces_.begin()) - 1;
  }
}

bool FrameIndex::Holds(size_t piece, int64_t frame) const {
  return pieces_[piece].from <= frame &&
         (piece + 1 == pieces_.size() || frame < pieces_[piece + 1].from);
}

FrameIndex::Holders FrameIndex::At(int64_t frame, int hintRow) const {
  if (hintRow >= 0 && static_cast<size_t>(hintRow) < rowPiece_.size() &&
      rowPiece_[static_cast<size_t>(hintRow)] >= 0) {
    const size_t piece = static_cast<size_t>(rowPiece_[static_cast<size_t>(hintRow)]);
    for (size_t p = piece; p < pieces_.size() && p <= piece + 1; ++p) {
      if (Holds(p, frame)) return pieces_[p].holders;
    }
  }
  const auto after =
      std::upper_bound(pieces_.begin(), pieces_.end(), frame,
                       [](int64_t f, const Piece& piece) { return f < piece.from; });
  // A frame before the first span start has no holders.
  if (after == pieces_.begin()) return {};
  return std::prev(after)->holders;
}

}  // namespace varnok
