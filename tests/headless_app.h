// The whole program without a display: the title window and its drives on
// the headless services with the real video reader, on a data set folder that
// is the working directory while it lives (data files name their videos
// relative to it), as the program runs it.
#pragma once

#include <filesystem>
#include <random>
#include <string>

#include "app/title.h"
#include "demo_inputs.h"
#include "platform/ffmpeg/ffmpeg_movie_player.h"
#include "platform/ffmpeg/ffmpeg_video_reader.h"
#include "platform/headless/headless_sound_device.h"
#include "platform/headless/headless_window.h"
#include "platform/headless/memory_store.h"
#include "platform/headless/virtual_clock.h"

namespace varnok::testing {

struct HeadlessApp {
  HeadlessApp(const std::string& dir, const std::string& route, const std::string& train)
      : oldDir(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
    app.inputs = DemoInputs(dir, route, train);
  }
  ~HeadlessApp() { std::filesystem::current_path(oldDir); }
  HeadlessApp(const HeadlessApp&) = delete;
  HeadlessApp& operator=(const HeadlessApp&) = delete;

  std::filesystem::path oldDir;
  VirtualClock clock;
  HeadlessSoundDevice sound{clock};
  FfmpegVideoReader video;
  FfmpegMoviePlayer movie{sound, clock};
  HeadlessWindow window;
  MemoryStore store;
  AppState app{window, sound, video, movie, store, clock, std::mt19937(1), {}, {}};
};

}  // namespace varnok::testing
