// WAV sounds.
#include <span>
#include <string>

#include "platform/wav.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace varnok;
  std::string error;
  if (auto sound = ParseWav(std::span<const uint8_t>(data, size), &error)) {
    DownmixToMono(*sound);
  }
  return 0;
}
