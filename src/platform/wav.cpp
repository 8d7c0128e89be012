/*
 * Folds interleaved multi-channel samples into one channel by averaging each frame, keeping the
 * sample rate.
 */
#include "platform/wav.h"

namespace varnok {

WavSound DownmixToMono(const WavSound& sound) {
  if (sound.channels <= 1) return sound;
  WavSound mono;
  mono.rate = sound.rate;
  mono.channels = 1;
  const long frames = sound.Frames();
  mono.samples.resize(static_cast<size_t>(frames));
  for (long i = 0; i < frames; ++i) {
    long sum = 0;
    for (int c = 0; c < sound.channels; ++c) sum += sound.samples[i * sound.channels + c];
    // The sum is divided with truncation toward zero, so samples 3 and -4 give -1 / 2 = 0.
    mono.samples[i] = static_cast<int16_t>(sum / sound.channels);
  }
  return mono;
}

}  // namespace varnok
