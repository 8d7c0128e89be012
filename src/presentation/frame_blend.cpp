#include "presentation/frame_blend.h"

#include <algorithm>
#include <cmath>
#include <utility>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "drive/drive.h"
#include "platform/video_reader.h"
#include "presentation/video.h"

namespace varnok {

namespace {

// A new frame on every second display frame or more often reads as motion.
constexpr long double kBlendBelowFramesPerFrame = 0.5L;

// Frames of video per display frame at the present speed.
long double VideoFramesPerDisplayFrame(const Drive& d) {
  const long double perSecond =
      d.settings.videoFrameRate * std::fabs(d.motion.speedKmh) / d.video.recordedSpeedKmh;
  return perSecond * d.loop.frameMs / 1000;
}

bool Decodable(const Drive& d, int index) { return index >= 0 && index < d.video.playableFrames; }

bool Blending(const Drive& d) {
  const VideoState& v = d.video;
  return d.program.smoothVideo && d.program.options.optTunnel != 1 && v.videoMode == 0 &&
         v.recordedSpeedKmh > 0 && VideoFramesPerDisplayFrame(d) < kBlendBelowFramesPerFrame;
}

// The direction of travel; a standing train keeps the last one.
int Direction(Drive& d) {
  if (d.motion.speedKmh > 0) d.frameBlend.direction = 1;
  if (d.motion.speedKmh < 0) d.frameBlend.direction = -1;
  return d.frameBlend.direction;
}

void LoadNeighbour(Drive& d, int index) {
  FrameBlendState& b = d.frameBlend;
  if (b.neighbourIndex == index || !Decodable(d, index) || !d.services.video.Ready(index)) return;
  d.services.video.LoadFrame(index, b.neighbour);
  b.neighbourIndex = index;
}

bool SameSize(const Picture& a, const Picture& b) {
  return a.width == b.width && a.height == b.height;
}

// The frame the next display frame's advance will reach: that advance is
// taken on the present position and the position put back as it was.
int PredictedFrame(Drive& d, long double frameMs) {
  VideoState& v = d.video;
  const int frame = v.videoFrame;
  const int accumulator = v.frameAccumulator;
  const long double lastFrameMs = d.loop.frameMs;
  d.loop.frameMs = frameMs;
  AdvanceVideoFrame(d);
  const int predicted = v.videoFrame;
  v.videoFrame = frame;
  v.frameAccumulator = accumulator;
  d.loop.frameMs = lastFrameMs;
  return predicted;
}

}  // namespace

void BlendPictures(const Picture& a, const Picture& b, int weight, Picture& out) {
  const auto w = static_cast<uint32_t>(std::clamp(weight, 0, 256));
  const size_t count = std::min({a.pixels.size(), b.pixels.size(), out.pixels.size()});
  const uint32_t* pa = a.pixels.data();
  const uint32_t* pb = b.pixels.data();
  uint32_t* po = out.pixels.data();
  size_t i = 0;
#if defined(__SSE2__)
  // Four pixels a step, every channel in its own 16-bit lane: the very sums
  // of the two-channel steps below (neither overflows its lane).
  const __m128i zero = _mm_setzero_si128();
  const __m128i keep = _mm_set1_epi16(static_cast<short>(256 - w));
  const __m128i take = _mm_set1_epi16(static_cast<short>(w));
  auto mix = [&](__m128i x, __m128i y) {
    return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(x, keep), _mm_mullo_epi16(y, take)), 8);
  };
  for (; i + 4 <= count; i += 4) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pa + i));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pb + i));
    const __m128i low = mix(_mm_unpacklo_epi8(x, zero), _mm_unpacklo_epi8(y, zero));
    const __m128i high = mix(_mm_unpackhi_epi8(x, zero), _mm_unpackhi_epi8(y, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(po + i), _mm_packus_epi16(low, high));
  }
#endif
  // Two channels at a time, each in its own 16-bit lane.
  for (; i < count; ++i) {
    const uint32_t x = pa[i];
    const uint32_t y = pb[i];
    const uint32_t redBlue = ((x & 0x00FF00FFu) * (256 - w) + (y & 0x00FF00FFu) * w) >> 8;
    const uint32_t alphaGreen =
        (((x >> 8) & 0x00FF00FFu) * (256 - w) + ((y >> 8) & 0x00FF00FFu) * w) >> 8;
    po[i] = (redBlue & 0x00FF00FFu) | ((alphaGreen & 0x00FF00FFu) << 8);
  }
}

void BlendVideoFrames(Drive& d, Picture* surface) {
  if (!surface || surface->Empty()) return;
  VideoState& v = d.video;
  FrameBlendState& b = d.frameBlend;
  // A decode since the last blend has put its plain frame on the surface.
  const bool blended = b.surfaceWeight > 0 && b.surfaceFrameVersion == v.frameVersion;
  const int next = v.videoFrame + Direction(d);
  const bool blend = Blending(d) && v.shownFrame == v.videoFrame && Decodable(d, v.videoFrame) &&
                     Decodable(d, next);
  const int weight = blend ? std::clamp(v.frameAccumulator * 256 / v.recordedSpeedKmh, 0, 255) : 0;
  if (weight > 0) LoadNeighbour(d, next);
  const Picture& frame = v.frameBitmap;
  // A neighbour still on its way leaves the plain frame for now.
  if (weight == 0 || b.neighbourIndex != next || !SameSize(frame, b.neighbour) ||
      !SameSize(frame, *surface)) {
    if (blended) {
      std::copy(frame.pixels.begin(), frame.pixels.end(), surface->pixels.begin());
      d.cabView.videoVersion++;
    }
    b.surfaceWeight = 0;
    return;
  }
  if (blended && b.surfaceFrame == v.videoFrame && b.surfaceNeighbour == next &&
      b.surfaceWeight == weight) {
    return;
  }
  BlendPictures(frame, b.neighbour, weight, *surface);
  b.surfaceFrame = v.videoFrame;
  b.surfaceNeighbour = next;
  b.surfaceWeight = weight;
  b.surfaceFrameVersion = v.frameVersion;
  d.cabView.videoVersion++;
}

void TakeNeighbourFrame(Drive& d) {
  VideoState& v = d.video;
  FrameBlendState& b = d.frameBlend;
  if (!d.program.smoothVideo || v.videoMode != 0 || v.videoFrame == v.shownFrame ||
      v.videoFrame != b.neighbourIndex || !Decodable(d, v.videoFrame)) {
    return;
  }
  std::swap(v.frameBitmap, b.neighbour);
  b.neighbourIndex = v.shownFrame;
  v.frameVersion++;
  v.shownFrame = v.videoFrame;
}

void DecodeAhead(Drive& d, long double shortestFrameMs) {
  VideoState& v = d.video;
  if (!d.program.smoothVideo) return;
  VideoReader& reader = d.services.video;
  if (v.videoMode == 1) {
    // A station clip runs on by the clock, a frame at a time.
    reader.Prefetch(v.clipFrame + 1);
    return;
  }
  if (v.videoMode != 0 && v.videoMode != 2) return;
  const int next = PredictedFrame(d, shortestFrameMs);
  if (v.videoMode == 2) {
    reader.Prefetch(next - v.clipOffset);
    return;
  }
  FrameBlendState& b = d.frameBlend;
  if (next != v.shownFrame && next != b.neighbourIndex && Decodable(d, next)) reader.Prefetch(next);
  if (!Blending(d)) {
    // And the frame after it, so that a decode slower than one frame (a big
    // picture, a busy machine) still comes in time.
    const int after = PredictedFrame(d, 2 * shortestFrameMs);
    if (after != next && Decodable(d, after)) reader.Prefetch(after);
    return;
  }
  // The neighbour, and the one after it that the blend needs once the train
  // has moved on to the neighbour.
  const int direction = Direction(d);
  for (int ahead : {next + direction, next + 2 * direction}) {
    if (ahead != b.neighbourIndex && Decodable(d, ahead)) reader.Prefetch(ahead);
  }
}

}  // namespace varnok
