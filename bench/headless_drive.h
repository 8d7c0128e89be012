// A whole drive on the services of a headless run: the cab video opened,
// counted and positioned but not decoded, the sound device without its log.
// The demo data set comes from VARNOK_DEMO_DIR, else <build>/demo-small.
#pragma once

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "app/main.h"
#include "platform/ffmpeg/ffmpeg_video_reader.h"
#include "platform/headless/headless_sound_device.h"
#include "platform/headless/headless_window.h"
#include "platform/headless/memory_store.h"
#include "platform/headless/unwatched_video_reader.h"
#include "platform/headless/virtual_clock.h"

namespace varnok::bench {

inline std::string DemoDir() {
  const char* dir = std::getenv("VARNOK_DEMO_DIR");
  return dir ? std::string(dir) + "/" : std::string(VARNOK_BINARY_DIR) + "/demo-small/";
}

struct HeadlessDrive {
  VirtualClock clock;
  HeadlessSoundDevice sound{clock};
  FfmpegVideoReader decoding;
  UnwatchedVideoReader video{decoding};
  HeadlessWindow window;
  MemoryStore store;
  std::mt19937 random{1};
  Services services{window, sound, video, store, clock, random, [](const std::string&) {}};
  ProgramWide wide;
  std::unique_ptr<TForm1> form;
  long double simulated = 0;  // seconds of the last Run

  // An automatic drive, set up and ready; `dir` ends in a slash.
  HeadlessDrive(const std::string& dir, const std::string& route, const std::string& train) {
    sound.KeepLog(false);
    // The video folder of the settings file is relative to the data directory.
    std::filesystem::current_path(dir);
    DriveInputs inputs;
    inputs.exeDir = dir;
    inputs.routeFileName = route;
    inputs.trainFileName = train;
    inputs.menuStationLimit = 999;
    form = std::make_unique<TForm1>(inputs, wide, services);
    form->FormCreate();
    form->SetAutoDrive(true);
  }

  // Drives on for `seconds` of simulated time or to the end of the line;
  // returns the CPU seconds it took (the fair figure on a busy machine).
  double Run(long double seconds) {
    const long double start = clock.NowSeconds();
    const std::clock_t cpu = std::clock();
    RunDrive(*form, [&] { return clock.NowSeconds() - start >= seconds; });
    simulated = clock.NowSeconds() - start;
    return static_cast<double>(std::clock() - cpu) / CLOCKS_PER_SEC;
  }
};

}  // namespace varnok::bench
