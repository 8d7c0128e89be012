// Smooth scaling of the composed cab view onto a zoomed or full-screen window.
#include "platform/sdl/linear_scale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace varnok {
namespace {

struct Size {
  int width;
  int height;
};

// Random bytes for every channel of every pixel, fixed by the seed.
std::vector<uint8_t> Noise(Size size, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> pixels(static_cast<size_t>(size.width) * size.height * 4);
  for (uint8_t& value : pixels) value = static_cast<uint8_t>(random());
  return pixels;
}

// Bilinear at pixel centres, the edge pixels held beyond the edges.
double Expected(const std::vector<uint8_t>& source, Size from, Size to, int x, int y, int c) {
  // Maps a target pixel centre into source coordinates, clamped to the edge pixels. From 17 to 5
  // wide, x = 2 gives 2.5 * 17 / 5 - 0.5 = 8, exactly source pixel 8; from 5 to 17, x = 0 gives
  // about -0.35, held at 0.
  auto at = [](int i, int f, int t) { return std::clamp((i + 0.5) * f / t - 0.5, 0.0, f - 1.0); };
  const double sx = at(x, from.width, to.width);
  const double sy = at(y, from.height, to.height);
  const int x0 = static_cast<int>(sx);
  const int y0 = static_cast<int>(sy);
  // At the last column or row the neighbour is the pixel itself, which holds the edge.
  const int x1 = std::min(x0 + 1, from.width - 1);
  const int y1 = std::min(y0 + 1, from.height - 1);
  auto p = [&](int px, int py) {
    return source[(static_cast<size_t>(py) * from.width + px) * 4 + c];
  };
  const double fx = sx - x0;
  const double fy = sy - y0;
  return (p(x0, y0) * (1 - fx) + p(x1, y0) * fx) * (1 - fy) +
         (p(x0, y1) * (1 - fx) + p(x1, y1) * fx) * fy;
}

TEST(LinearScale, MatchesBilinearAndAnyRowsGiveTheWholeResult) {
  const std::vector<std::pair<Size, Size>> cases = {
      {{800, 808}, {1069, 1080}},                      // the cab view full screen
      {{480, 120}, {720, 180}},   {{17, 11}, {5, 3}},  // smaller
      {{5, 3}, {17, 11}},         {{1, 1}, {4, 3}},   {{3, 1}, {1, 5}}, {{9, 7}, {9, 7}},
  };
  // AVX2's wide steps where the processor has them, and SSE2's.
  for (const bool wide : {true, false}) {
    // UseWideSteps returns the previous setting, which is restored after the cases.
    const bool was = LinearScaler::UseWideSteps(wide);
    for (const auto& [from, to] : cases) {
      SCOPED_TRACE(testing::Message() << from.width << "x" << from.height << " -> " << to.width
                                      << "x" << to.height << (wide ? ", wide steps" : ""));
      const std::vector<uint8_t> source =
          Noise(from, static_cast<unsigned>(from.width * to.height));
      LinearScaler scaler(from.width, from.height, to.width, to.height);
      const int pitch = to.width * 4;
      std::vector<uint8_t> whole(static_cast<size_t>(pitch) * to.height);
      // The third argument is the source row the buffer starts at; the last two are the half-open
      // range of target rows to produce.
      scaler.Scale(source.data(), from.width * 4, 0, whole.data(), pitch, 0, to.height);
      double worst = 0;
      for (int y = 0; y < to.height; ++y) {
        for (int x = 0; x < to.width; ++x) {
          for (int c = 0; c < 4; ++c) {
            const double wanted = Expected(source, from, to, x, y, c);
            worst = std::max(worst,
                             std::abs(whole[static_cast<size_t>(y) * pitch + x * 4 + c] - wanted));
          }
        }
      }
      // Weights in 128ths across and 256ths down: within two steps of 255.
      EXPECT_LE(worst, 2.0);
      // At the same size the result must be an exact copy.
      if (from.width == to.width && from.height == to.height) EXPECT_EQ(whole, source);

      // Target rows in pieces, each from only the source rows it reads,
      // copied apart: the same bytes.
      std::vector<uint8_t> pieces(whole.size(), 0);
      // Blocks of seven target rows; each block reads a separate buffer holding only source rows
      // first to last - 1, with first passed so the scaler can index into it.
      for (int top = 0; top < to.height; top += 7) {
        const int bottom = std::min(top + 7, to.height);
        const auto [first, last] = scaler.SourceRows(top, bottom);
        ASSERT_LT(first, last);
        const std::vector<uint8_t> rows(
            source.begin() + static_cast<ptrdiff_t>(first) * from.width * 4,
            source.begin() + static_cast<ptrdiff_t>(last) * from.width * 4);
        scaler.Scale(rows.data(), from.width * 4, first,
                     pieces.data() + static_cast<size_t>(top) * pitch, pitch, top, bottom);
      }
      EXPECT_EQ(pieces, whole);

      // A change to source rows reaches only the target rows said to read them.
      const int changed = from.height / 2;
      // TargetRows gives the target rows that may read source row changed; inverting every byte of
      // that row changes each value, since 255 - v never equals v.
      const auto [first, last] = scaler.TargetRows(changed, changed + 1);
      std::vector<uint8_t> edited = source;
      for (int x = 0; x < from.width * 4; ++x) {
        uint8_t& value = edited[static_cast<size_t>(changed) * from.width * 4 + x];
        value = static_cast<uint8_t>(255 - value);
      }
      std::vector<uint8_t> after(whole.size());
      scaler.Scale(edited.data(), from.width * 4, 0, after.data(), pitch, 0, to.height);
      for (int y = 0; y < to.height; ++y) {
        const bool differs = !std::equal(whole.begin() + static_cast<ptrdiff_t>(y) * pitch,
                                         whole.begin() + static_cast<ptrdiff_t>(y + 1) * pitch,
                                         after.begin() + static_cast<ptrdiff_t>(y) * pitch);
        // Rows inside the range may still match; only a changed row outside it fails.
        if (differs) EXPECT_TRUE(y >= first && y < last) << "row " << y;
      }
    }
    LinearScaler::UseWideSteps(was);
  }
}

}  // namespace
}  // namespace varnok
