/*
 * Checks FrameIndex against a row-by-row scan. After Build over half-open [from, to) spans,
 * At(frame, hint) must return the first and last rows holding the frame, whatever the hint. One
 * test covers random tables, and another covers spans at the ends of the int32 range.
 */
#include "data/frame_index.h"

#include <gtest/gtest.h>

#include <random>

namespace varnok {
namespace {

using Spans = std::vector<std::pair<int64_t, int64_t>>;

// Reference answer: first is set on the first row that holds the frame and stays there, while last
// moves to each later one. A span with to <= from holds no frame.
FrameIndex::Holders Walked(const Spans& spans, int64_t frame) {
  FrameIndex::Holders h;
  for (size_t r = 0; r < spans.size(); ++r) {
    if (spans[r].first <= frame && frame < spans[r].second) {
      if (h.first < 0) h.first = static_cast<int>(r);
      h.last = static_cast<int>(r);
    }
  }
  return h;
}

// Tables of every shape, from contiguous rows to heaps of overlapping,
// reversed and empty ones, against a walk over every row; from every hint.
TEST(FrameIndex, FindsTheFirstAndLastRowsAWalkFinds) {
  // A fixed seed makes every failing table repeat from run to run.
  std::mt19937 random(24);
  for (int table = 0; table < 200; ++table) {
    Spans spans;
    const int rows = 1 + static_cast<int>(random() % 12);
    // Even-numbered tables chain each span from the end of the previous one, sometimes with a
    // 5-frame gap. Odd-numbered ones place spans at random with lengths from -8 to 21, so they
    // overlap, run backwards or are empty.
    const bool contiguous = table % 2 == 0;
    int64_t at = static_cast<int64_t>(random() % 20) - 10;
    for (int r = 0; r < rows; ++r) {
      const int64_t length = static_cast<int64_t>(random() % 30) - (contiguous ? 0 : 8);
      const int64_t from = contiguous ? at : static_cast<int64_t>(random() % 120) - 10;
      spans.emplace_back(from, from + length);
      at = from + length + (random() % 4 == 0 ? 5 : 0);
    }
    FrameIndex index;
    index.Build(spans);
    for (int64_t frame = -25; frame <= 140; ++frame) {
      // Hints run from -1 to rows, so both out-of-range values are tried as well as every row.
      for (int hint = -1; hint <= rows; ++hint) {
        ASSERT_EQ(index.At(frame, hint), Walked(spans, frame))
            << "table " << table << ", frame " << frame << ", hint " << hint;
      }
    }
  }
}

TEST(FrameIndex, ReachesTheEndsOfTheIntRange) {
  FrameIndex index;
  index.Build({{INT32_MIN, 0}, {0, int64_t{INT32_MAX} + 1}});
  EXPECT_EQ(index.At(INT32_MIN), (FrameIndex::Holders{0, 0}));
  // Hint 1 points at the wrong row, yet row 0 is still found. INT32_MAX + 1 is the exclusive end
  // of the last span, so no row holds it.
  EXPECT_EQ(index.At(-1, 1), (FrameIndex::Holders{0, 0}));
  EXPECT_EQ(index.At(INT32_MAX, 0), (FrameIndex::Holders{1, 1}));
  EXPECT_EQ(index.At(int64_t{INT32_MAX} + 1), FrameIndex::Holders{});
}

}  // namespace
}  // namespace varnok
