// WAV files as Windows programs write them, made with FFmpeg's encoders and
// its WAV muxer, for tests that need real sound files in the codecs a data
// pack brings. Link varnok_wav_writer; the header needs no FFmpeg header.
//
//   const auto tone = test::Tone(22050, 1, 2.5);  // 2.5 s of 440 Hz
//   test::WriteWav(dir + "sound/chime.wav", {"adpcm_ima_wav", 22050, 1}, tone);
//
// Any FFmpeg audio encoder the WAV muxer takes will do: pcm_u8, pcm_s16le,
// pcm_s24le, pcm_s32le, pcm_f32le (the last three in the extensible header),
// pcm_mulaw, pcm_alaw, adpcm_ms, adpcm_ima_wav, libgsm_ms (8000 Hz mono),
// libmp3lame.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace varnok::test {

struct WavEncoding {
  WavEncoding(std::string codecName = "pcm_s16le", int sampleRate = 22050, int channelCount = 1,
              std::string infoTitle = {})
      : codec(std::move(codecName)),
        rate(sampleRate),
        channels(channelCount),
        title(std::move(infoTitle)) {}

  std::string codec;
  int rate;
  int channels;
  // When not empty, an INFO list with this title stands between the format
  // and the data, as sound editors write it; otherwise 16-bit PCM gets the
  // canonical 44-byte header.
  std::string title;
};

// Interleaved samples of a sine tone, the same in every channel.
std::vector<int16_t> Tone(int rate, int channels, double seconds, double hz = 440.0,
                          int amplitude = 8000);

bool HasEncoder(const std::string& codec);

// The whole file. Raises std::runtime_error when FFmpeg has no such encoder
// or refuses the rate or channels. Block codecs fill their last block with
// silence, so the file can decode a little longer than `samples`.
std::vector<uint8_t> EncodeWav(const WavEncoding& encoding, const std::vector<int16_t>& samples);

// EncodeWav into a file, its folders made as needed.
void WriteWav(const std::string& path, const WavEncoding& encoding,
              const std::vector<int16_t>& samples);

}  // namespace varnok::test
