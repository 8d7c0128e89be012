#include "platform/sdl/linear_scale.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace varnok {

namespace {

// Weights in steps: across in 128ths (a pixel times its weight fits a signed
// 16-bit lane), down in 256ths (a row scaled across times its weight still
// fits 32 bits).
constexpr int kAcross = 128;
constexpr int kDown = 256;
constexpr int kShift = 15;  // log2(kAcross * kDown)

#if defined(__x86_64__)
// Every x86-64 processor has SSE2; most of today's AVX2, twice as wide.
bool wideSteps = __builtin_cpu_supports("avx2");
bool HasAvx2() { return wideSteps; }

// The two source pixels of a target pixel, from source pixel `index` on,
// channel by channel. They lie side by side: one 8-byte load holds them,
// and one multiply-add weighs them.
__m128i Pair(const uint8_t* row, int index) {
  const __m128i pixels = _mm_unpacklo_epi8(
      _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + index * 4)), _mm_setzero_si128());
  // [p0 c0..c3, p1 c0..c3] -> [p0c0 p1c0 p0c1 p1c1 ...]
  return _mm_unpacklo_epi16(pixels, _mm_srli_si128(pixels, 8));
}

// Target pixels from 0 on, two a step, as many as make whole steps;
// returns where it stopped.
int AcrossSse2(const uint8_t* row, const LinearScaler::Tap* taps, int width, uint16_t* out) {
  int x = 0;
  for (; x + 2 <= width; x += 2) {
    const __m128i a = _mm_madd_epi16(Pair(row, taps[x].index), _mm_set1_epi32(taps[x].pair));
    const __m128i b =
        _mm_madd_epi16(Pair(row, taps[x + 1].index), _mm_set1_epi32(taps[x + 1].pair));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x * 4), _mm_packs_epi32(a, b));
  }
  return x;
}

// The two source pixels of target pixels a and b (at source pixels `first`
// and `second`), channel by channel, one to the 128-bit lane:
// [p0c0 p1c0 p0c1 p1c1 ...] from [p0c0..p0c3 p1c0..p1c3].
__attribute__((target("avx2"))) inline __m256i SideBySide(const uint8_t* row, int first,
                                                          int second) {
  const __m128i order = _mm_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15);
  const __m128i low = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + first * 4));
  const __m128i both = _mm_castpd_si128(
      _mm_loadh_pd(_mm_castsi128_pd(low), reinterpret_cast<const double*>(row + second * 4)));
  return _mm256_cvtepu8_epi16(_mm_shuffle_epi8(both, order));
}

// Four target pixels a step, their weights laid out as the constructor lays
// them out.
__attribute__((target("avx2"))) int AcrossAvx2(const uint8_t* row, const LinearScaler::Tap* taps,
                                               const int32_t* weights, int width, uint16_t* out) {
  int x = 0;
  for (; x + 4 <= width; x += 4, weights += 16) {
    // Lanes: pixels x and x + 2, then x + 1 and x + 3: packed in order.
    const __m256i first =
        _mm256_madd_epi16(SideBySide(row, taps[x].index, taps[x + 2].index),
                          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weights)));
    const __m256i second =
        _mm256_madd_epi16(SideBySide(row, taps[x + 1].index, taps[x + 3].index),
                          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weights + 8)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x * 4), _mm256_packs_epi32(first, second));
  }
  return x;
}

// Values of a target row from the two rows across it reads; returns where
// it stopped.
int DownSse2(const uint16_t* upper, const uint16_t* lower, int32_t pair, int values, uint8_t* out) {
  const __m128i weights = _mm_set1_epi32(pair);
  const __m128i round = _mm_set1_epi32(1 << (kShift - 1));
  int i = 0;
  for (; i + 8 <= values; i += 8) {
    const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(upper + i));
    const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lower + i));
    const __m128i low = _mm_srai_epi32(
        _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(u, l), weights), round), kShift);
    const __m128i high = _mm_srai_epi32(
        _mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(u, l), weights), round), kShift);
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(low, high), _mm_setzero_si128());
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), bytes);
  }
  return i;
}

__attribute__((target("avx2"))) int DownAvx2(const uint16_t* upper, const uint16_t* lower,
                                             int32_t pair, int values, uint8_t* out) {
  const __m256i weights = _mm256_set1_epi32(pair);
  const __m256i round = _mm256_set1_epi32(1 << (kShift - 1));
  int i = 0;
  for (; i + 16 <= values; i += 16) {
    const __m256i u = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(upper + i));
    const __m256i l = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lower + i));
    // Interleaving and packing keep to each 128-bit lane: back in order.
    const __m256i low = _mm256_srai_epi32(
        _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(u, l), weights), round), kShift);
    const __m256i high = _mm256_srai_epi32(
        _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(u, l), weights), round), kShift);
    const __m256i words = _mm256_packs_epi32(low, high);
    const __m256i bytes = _mm256_packus_epi16(words, words);
    // Each lane's eight bytes sit in its low half: the two halves together.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                     _mm256_castsi256_si128(_mm256_permute4x64_epi64(bytes, 0x08)));
  }
  return i + DownSse2(upper + i, lower + i, pair, values - i, out + i);
}
#endif

}  // namespace

bool LinearScaler::UseWideSteps(bool wide) {
#if defined(__x86_64__)
  const bool was = wideSteps;
  wideSteps = wide && __builtin_cpu_supports("avx2");
  return was;
#else
  (void)wide;
  return false;
#endif
}

LinearScaler::LinearScaler(int sourceWidth, int sourceHeight, int targetWidth, int targetHeight)
    : sourceWidth_(std::max(1, sourceWidth)),
      sourceHeight_(std::max(1, sourceHeight)),
      column_(Taps(sourceWidth_, std::max(1, targetWidth), kAcross)),
      row_(Taps(sourceHeight_, std::max(1, targetHeight), kDown)) {
  for (auto& row : across_) row.resize(column_.size() * 4);
  // Four target pixels' weights, each four times, in the order the wide
  // step takes them: x, x + 2, x + 1, x + 3.
  for (size_t x = 0; x + 4 <= column_.size(); x += 4) {
    for (size_t pixel : {x, x + 2, x + 1, x + 3})
      wideWeights_.insert(wideWeights_.end(), 4, column_[pixel].pair);
  }
}

std::vector<LinearScaler::Tap> LinearScaler::Taps(int from, int to, int steps) {
  // Pixel centres line up: target pixel i sits at source (i + 0.5) * from /
  // to - 0.5, between two source pixels; past the edges the edge pixel holds.
  std::vector<Tap> taps(static_cast<size_t>(to));
  for (int i = 0; i < to; ++i) {
    const double at = std::clamp((i + 0.5) * from / to - 0.5, 0.0, from - 1.0);
    int index = static_cast<int>(at);
    int weight = static_cast<int>(std::lround((at - index) * steps));
    // The second pixel always lies inside the picture: the last pixel is
    // reached from the one before it at full weight.
    if (index >= from - 1 && from > 1) {
      index = from - 2;
      weight = steps;
    }
    if (from == 1) weight = 0;
    taps[static_cast<size_t>(i)] = Tap{index, weight, (weight << 16) | (steps - weight)};
  }
  return taps;
}

std::pair<int, int> LinearScaler::TargetRows(int top, int bottom) const {
  const int height = TargetHeight();
  int first = height;
  int last = 0;
  for (int y = 0; y < height; ++y) {
    const Tap& tap = row_[static_cast<size_t>(y)];
    const int second = tap.index + (tap.weight > 0 ? 1 : 0);
    if (second >= top && tap.index < bottom) {
      first = std::min(first, y);
      last = y + 1;
    }
  }
  return first < last ? std::pair{first, last} : std::pair{0, 0};
}

std::pair<int, int> LinearScaler::SourceRows(int top, int bottom) const {
  top = std::max(top, 0);
  bottom = std::min(bottom, TargetHeight());
  if (bottom <= top) return {0, 0};
  const Tap& last = row_[static_cast<size_t>(bottom - 1)];
  return {row_[static_cast<size_t>(top)].index, std::min(last.index + 2, sourceHeight_)};
}

const uint16_t* LinearScaler::Across(const uint8_t* row, int y) {
  for (int slot = 0; slot < 2; ++slot) {
    if (acrossRow_[slot] == y) return across_[slot].data();
  }
  // The slot not holding the row read just before this one.
  const int slot = acrossRow_[0] == y - 1 ? 1 : 0;
  acrossRow_[slot] = y;
  uint16_t* out = across_[slot].data();
  const int width = TargetWidth();
  if (sourceWidth_ == 1) {
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < 4; ++c) out[x * 4 + c] = static_cast<uint16_t>(row[c] * kAcross);
    return out;
  }
  int x = 0;
#if defined(__x86_64__)
  x = HasAvx2() ? AcrossAvx2(row, column_.data(), wideWeights_.data(), width, out)
                : AcrossSse2(row, column_.data(), width, out);
#endif
  for (; x < width; ++x) {
    const Tap& tap = column_[static_cast<size_t>(x)];
    const uint8_t* p = row + tap.index * 4;
    for (int c = 0; c < 4; ++c)
      out[x * 4 + c] = static_cast<uint16_t>(p[c] * (kAcross - tap.weight) + p[4 + c] * tap.weight);
  }
  return out;
}

void LinearScaler::Scale(const uint8_t* source, int sourcePitch, int sourceTop, uint8_t* target,
                         int targetPitch, int top, int bottom) {
  // Rows kept from another call may have changed since.
  acrossRow_[0] = acrossRow_[1] = -1;
  auto across = [&](int y) {
    return Across(source + static_cast<ptrdiff_t>(y - sourceTop) * sourcePitch, y);
  };
  const int values = TargetWidth() * 4;
  top = std::max(top, 0);
  bottom = std::min(bottom, TargetHeight());
  for (int y = top; y < bottom; ++y) {
    const Tap& tap = row_[static_cast<size_t>(y)];
    const uint16_t* upper = across(tap.index);
    const uint16_t* lower = tap.weight > 0 ? across(tap.index + 1) : upper;
    uint8_t* out = target + static_cast<ptrdiff_t>(y - top) * targetPitch;
    int i = 0;
#if defined(__x86_64__)
    i = HasAvx2() ? DownAvx2(upper, lower, tap.pair, values, out)
                  : DownSse2(upper, lower, tap.pair, values, out);
#endif
    for (; i < values; ++i) {
      out[i] = static_cast<uint8_t>(
          (upper[i] * (kDown - tap.weight) + lower[i] * tap.weight + (1 << (kShift - 1))) >>
          kShift);
    }
  }
}

}  // namespace varnok
