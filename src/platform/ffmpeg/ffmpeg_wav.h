// WAV sounds decoded by FFmpeg: a RIFF WAVE file in any codec its decoders
// know (PCM of every width, float, MS and IMA ADPCM, mu-law, A-law, GSM, MP3
// ...), as 16-bit samples at the file's own rate and channel count.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/wav.h"

namespace varnok {

// Longest sound we decode; a longer one is refused rather than left to fill
// the memory. The second bound keeps a file of many channels at a high rate
// within what an hour of CD-like stereo takes.
constexpr long kMaxWavSeconds = 3600;
constexpr long long kMaxWavSamples = 3600LL * 48000 * 2;

// A data chunk that claims more bytes than the file holds is read as far as
// it goes, since streaming recorders often leave the size unwritten; a
// damaged block is skipped. On failure returns nullopt and puts the reason in
// `error`. FFmpeg's own log lines about the file are kept off stderr.
std::optional<WavSound> DecodeWav(std::span<const uint8_t> bytes, std::string* error);

// DecodeWav on a file, read as it decodes; the error text starts with the path.
std::optional<WavSound> LoadWav(const std::string& path, std::string* error);

}  // namespace varnok
