// Which rows of a table keyed by frame ranges hold a given frame, found by a
// binary search instead of a walk over every row: a route may have tens of
// thousands of rows, and the lookups run on every frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace varnok {

class FrameIndex {
 public:
  struct Holders {
    int first = -1;  // lowest row holding the frame; -1 when none does
    int last = -1;   // highest; the same row when only one holds the frame
    bool operator==(const Holders&) const = default;
  };

  // Row r holds the frames spans[r].first <= f < spans[r].second; a row
  // whose span is empty or reversed holds none. Rows may overlap, leave gaps
  // and come in any order.
  void Build(const std::vector<std::pair<int64_t, int64_t>>& spans);

  // Looks at the piece of row `hintRow` and the one after it first (where the
  // previous frame usually lay), then searches.
  Holders At(int64_t frame, int hintRow = -1) const;

 private:
  // Frames from `from` up to the next piece's `from` have the same holders;
  // the last piece reaches to the end.
  struct Piece {
    int64_t from = 0;
    Holders holders;
  };
  bool Holds(size_t piece, int64_t frame) const;

  std::vector<Piece> pieces_;  // ascending `from`
  std::vector<int> rowPiece_;  // per row: the piece where its span starts, -1 for none
};

}  // namespace varnok
