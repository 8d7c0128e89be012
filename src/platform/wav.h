// Decoded sounds as plain samples, shared by the sound backends. The decoding
// itself is FFmpeg's: platform/ffmpeg/ffmpeg_wav.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace varnok {

struct WavSound {
  int rate = 0;
  int channels = 0;
  std::vector<int16_t> samples;  // interleaved

  long Frames() const { return channels > 0 ? static_cast<long>(samples.size()) / channels : 0; }
  double Seconds() const { return rate > 0 ? static_cast<double>(Frames()) / rate : 0.0; }
};

// Averages the channels of each frame.
WavSound DownmixToMono(const WavSound& sound);

}  // namespace varnok
