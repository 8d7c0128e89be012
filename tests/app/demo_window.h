// A drive on a demo data set in a real window beside its small windows: needs
// an X display (./test runs the suite under xvfb-run). While it lives the
// working directory is the data set's, since data files name their folders
// relative to the program's own.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>

#include "app/main.h"
#include "demo_inputs.h"
#include "platform/ffmpeg/ffmpeg_video_reader.h"
#include "platform/headless/memory_store.h"
#include "platform/openal/openal_sound_device.h"
#include "platform/posix/posix_clock.h"
#include "platform/sdl/sdl_window.h"
#include "window_loop.h"

namespace varnok::testing {

struct DemoWindowDrive {
  std::filesystem::path oldDir = std::filesystem::current_path();
  std::unique_ptr<Window> window;
  PosixClock clock;
  std::unique_ptr<SoundDevice> sound;
  FfmpegVideoReader video;
  MemoryStore store;
  std::mt19937 random{5};
  ProgramWide wide;
  std::unique_ptr<Services> services;
  std::unique_ptr<TForm1> form;
  std::string error;  // why the drive could not be made

  DemoWindowDrive(const std::string& dir, const std::string& route, const std::string& train) {
    std::filesystem::current_path(dir);
    unsetenv("SDL_VIDEODRIVER");
    setenv("ALSOFT_DRIVERS", "null", 1);
    window = CreateSdlWindow("鉄道運転シミュレータ");
    sound = CreateSoundDevice(clock, &error);
    if (!window || !sound) return;
    services = std::make_unique<Services>(
        Services{*window, *sound, video, store, clock, random, [](const std::string&) {}});
    form = std::make_unique<TForm1>(DemoInputs(dir, route, train), wide, *services);
    form->FormCreate();
    window->SetClientSize(TForm1::kClientWidth, TForm1::kClientHeight);
  }
  ~DemoWindowDrive() {
    form.reset();
    std::filesystem::current_path(oldDir);
  }
  bool Ok() const { return form != nullptr; }
  // The loop for this long (window_loop.h).
  void Run(long double seconds) { RunLoopFor(*form, clock, seconds); }
  bool RunUntil(const std::function<bool()>& done, long double limit) {
    return RunLoopUntil(*form, clock, done, limit);
  }
  void Type(char32_t ch) {
    InputEvent e;
    e.type = InputEvent::Type::Char;
    e.ch = ch;
    form->HandleEvent(e);
  }
};

}  // namespace varnok::testing
