// WAV sounds, through FFmpeg's demuxer and decoders.
#include <span>
#include <string>

#include "platform/ffmpeg/ffmpeg_wav.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace varnok;
  std::string error;
  if (auto sound = DecodeWav(std::span<const uint8_t>(data, size), &error)) {
    DownmixToMono(*sound);
  }
  return 0;
}
