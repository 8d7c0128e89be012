// Every headless service one drive reaches the outside world through, wired
// together: for tests, benchmarks and tools that drive the core directly.
#pragma once

#include <random>
#include <string>

#include "drive/drive.h"
#include "platform/headless/headless_sound_device.h"
#include "platform/headless/headless_window.h"
#include "platform/headless/memory_store.h"
#include "platform/headless/null_video_reader.h"
#include "platform/headless/virtual_clock.h"

namespace varnok {

template <typename Reader = NullVideoReader>
struct HeadlessServices {
  VirtualClock clock;
  HeadlessSoundDevice sound{clock};
  Reader video;
  HeadlessWindow window;
  MemoryStore store;
  std::mt19937 random{1};
  Services services{window, sound, video, store, clock, random, [](const std::string&) {}};
};

}  // namespace varnok
