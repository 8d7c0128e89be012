// Reading WAV files into 16-bit samples, shared by the sound backends.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace varnok {

struct WavSound {
  int rate = 0;
  int channels = 0;
  std::vector<int16_t> samples;  // interleaved

  long Frames() const { return channels > 0 ? static_cast<long>(samples.size()) / channels : 0; }
  double Seconds() const { return rate > 0 ? static_cast<double>(Frames()) / rate : 0.0; }
};

// Accepts integer PCM of 8, 16, 24 or 32 bits and 32-bit IEEE float, plain or
// in the extensible header, with any number of channels. A data chunk that
// claims more bytes than the file holds is read as far as it goes, since
// streaming recorders often leave the size unwritten. On failure returns
// nullopt and puts the reason in `error`.
std::optional<WavSound> ParseWav(std::span<const uint8_t> bytes, std::string* error);

// ParseWav on a whole file; the error text starts with the path.
std::optional<WavSound> LoadWav(const std::string& path, std::string* error);

// Averages the channels of each frame.
WavSound DownmixToMono(const WavSound& sound);

}  // namespace varnok
