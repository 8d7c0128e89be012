// A complete headless application on a copy of the fixture data set.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "app/main.h"
#include "app/title.h"
#include "platform/ffmpeg/ffmpeg_movie_player.h"
#include "platform/ffmpeg/ffmpeg_video_reader.h"
#include "platform/headless/headless_sound_device.h"
#include "platform/headless/headless_window.h"
#include "platform/headless/memory_store.h"
#include "platform/headless/virtual_clock.h"

namespace varnok::testing {

inline std::string FixtureDir() { return std::string(VARNOK_TEST_DATA) + "/app/fixture"; }

// Copies the fixture into a fresh directory and makes it the working directory.
class FixtureCopy {
 public:
  FixtureCopy() {
    namespace fs = std::filesystem;
    char tmpl[] = "/tmp/varnok-app-XXXXXX";
    dir_ = mkdtemp(tmpl);
    fs::copy(FixtureDir(), dir_, fs::copy_options::recursive);
    old_ = fs::current_path();
    fs::current_path(dir_);
  }
  ~FixtureCopy() {
    std::filesystem::current_path(old_);
    std::filesystem::remove_all(dir_);
  }
  std::string Dir() const { return dir_ + "/"; }
  // line_RapidExp1.dat with a line name and three passing points at frames
  // 0, 100 and 200, so that a save slot's title changes as the train runs.
  void AddStations() const {
    std::ifstream in(dir_ + "/line_RapidExp1.dat", std::ios::binary);
    const std::string route{std::istreambuf_iterator<char>(in), {}};
    Write("line_RapidExp1.dat", route +
                                    "[LineName2]\r\nTest Line\r\n[Station]\r\n"
                                    "A,1,0,300,0,0,0,0,95,0,0,0,0,0,100\r\n"
                                    "B,1,100,300,0,0,0,0,95,0,0,0,0,0,100\r\n"
                                    "C,1,200,300,0,0,0,0,95,0,0,0,0,0,100\r\n#\r\n");
  }
  void Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(dir_ + "/" + name, std::ios::binary) << bytes;
  }
  void Remove(const std::string& name) const { std::filesystem::remove(dir_ + "/" + name); }

 private:
  std::string dir_;
  std::filesystem::path old_;
};

struct AppHarness {
  FixtureCopy fixture;
  VirtualClock clock;
  HeadlessSoundDevice sound{clock};
  FfmpegVideoReader video;
  FfmpegMoviePlayer movie{sound, clock};
  HeadlessWindow window;
  MemoryStore store;
  AppState app{window, sound, video, movie, store, clock, std::mt19937(7), {}, {}};

  AppHarness() { app.inputs.exeDir = fixture.Dir(); }

  Services MakeServices() {
    return Services{window, sound, video, store, clock, app.random, [](const std::string&) {}};
  }
};

}  // namespace varnok::testing
