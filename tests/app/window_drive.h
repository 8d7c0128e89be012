// A demo drive in a real window, driven as a user would: SDL events pushed
// into the window's own queue. Needs an X display; the screenshots stay in
// the build tree for a person to look at.
#pragma once

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <filesystem>
#include <random>

#include "app/main.h"
#include "demo_inputs.h"
#include "platform/ffmpeg/ffmpeg_video_reader.h"
#include "platform/headless/memory_store.h"
#include "platform/openal/openal_sound_device.h"
#include "platform/pictures/picture_loader.h"
#include "platform/posix/posix_clock.h"
#include "platform/posix/termios_serial_port.h"
#include "platform/sdl/sdl_joysticks.h"
#include "platform/sdl/sdl_window.h"
#include "sdl_events.h"
#include "window_loop.h"

namespace varnok::testing {

inline std::string ShotPath(const std::string& name) {
  const std::filesystem::path dir = std::filesystem::path(VARNOK_BINARY_DIR) / "screenshots";
  std::filesystem::create_directories(dir);
  return (dir / name).string();
}

// Which top-level menu the window opened last, and which item was clicked.
class MenuWatch final : public LoopJournal {
 public:
  void Event(const InputEvent& event, long double) override {
    if (event.type == InputEvent::Type::MenuOpen) opened = event.name;
    if (event.type == InputEvent::Type::MenuClick) clicked = event.name;
  }
  void Drained(const std::vector<char32_t>&, long double) override {}
  void Tick(long double) override {}
  void Idle(long double, bool) override {}
  std::string opened;
  std::string clicked;
};

// The pixels of a rectangle of a screenshot differ from another's.
inline bool Differs(const Picture& a, const Picture& b, int x0, int y0, int w, int h) {
  for (int y = y0; y < y0 + h; ++y) {
    for (int x = x0; x < x0 + w; ++x) {
      if ((a.At(x, y) & 0xFFFFFFu) != (b.At(x, y) & 0xFFFFFFu)) return true;
    }
  }
  return false;
}

// Local1 with the 1000, in a window of its own.
class WindowDriveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    // VARNOK_WINDOW_DEMO names another generated data set (the full one is
    // easier to judge by eye); the small one is the default.
    const char* other = std::getenv("VARNOK_WINDOW_DEMO");
    demo_ = other ? std::string(other) + "/" : std::string(VARNOK_BINARY_DIR) + "/demo-small/";
    ASSERT_TRUE(std::filesystem::exists(demo_ + "line_Local1.dat")) << demo_;
    oldDir_ = std::filesystem::current_path();
    std::filesystem::current_path(demo_);
    unsetenv("SDL_VIDEODRIVER");
    setenv("ALSOFT_DRIVERS", "null", 1);
    window_ = CreateSdlWindow("鉄道運転シミュレータ");
    ASSERT_TRUE(window_);
    joysticks_ = std::make_unique<SdlJoysticks>(true);
    std::string message;
    sound_ = CreateSoundDevice(clock_, &message);
    ASSERT_TRUE(sound_) << message;
    services_ =
        std::make_unique<Services>(Services{*window_, *sound_, video_, store_, clock_, random_,
                                            [](const std::string&) {}, joysticks_.get(), &serial_});
    const DriveInputs inputs = DemoInputs(demo_, "line_Local1.dat", "train_1000.dat");
    form_ = std::make_unique<TForm1>(inputs, wide_, *services_);
    form_->FormCreate();
    window_->SetClientSize(TForm1::kClientWidth, TForm1::kClientHeight);
  }
  void TearDown() override {
    if (form_) form_->FormCloseQuery();
    form_.reset();
    services_.reset();
    sound_.reset();
    // SDL's controllers go before its video, as in the program.
    joysticks_.reset();
    window_.reset();
    if (!oldDir_.empty()) std::filesystem::current_path(oldDir_);
  }

  // The loop for this long (window_loop.h).
  void Run(long double seconds) { RunLoopFor(*form_, clock_, seconds); }
  bool RunUntil(const std::function<bool()>& done, long double limit) {
    return RunLoopUntil(*form_, clock_, done, limit);
  }
  // Moves there, presses and lets go, with the window's own frames between.
  void Click(int x, int y) {
    PushMouse(SDL_MOUSEMOTION, x, y);
    Run(0.1L);
    PushMouse(SDL_MOUSEBUTTONDOWN, x, y);
    Run(0.1L);
    PushMouse(SDL_MOUSEBUTTONUP, x, y);
    Run(0.1L);
  }
  // Opens the top-level menu `name` with the pointer along the menu bar's
  // middle row `y`. Past the start item, which would pause; once one menu is
  // open the pointer opens the others it passes over.
  bool OpenMenu(const std::string& name, int y) {
    MenuWatch watch;
    form_->journal = &watch;
    for (int x = 120; x < 700 && watch.opened.empty(); x += 30) Click(x, y);
    for (int x = 120; x < 900 && watch.opened != name; x += 12) {
      PushMouse(SDL_MOUSEMOTION, x, y);
      Run(0.05L);
    }
    form_->journal = nullptr;
    return watch.opened == name;
  }
  Picture Shot(const std::string& name) {
    const std::string path = ShotPath(name);
    EXPECT_TRUE(window_->Screenshot(path));
    return LoadPicture(path);
  }

  std::string demo_;
  std::filesystem::path oldDir_;
  PosixClock clock_;
  std::unique_ptr<Window> window_;
  std::unique_ptr<SoundDevice> sound_;
  FfmpegVideoReader video_;
  MemoryStore store_;
  std::mt19937 random_{5};
  std::unique_ptr<SdlJoysticks> joysticks_;
  TermiosSerialPort serial_;
  ProgramWide wide_;
  std::unique_ptr<Services> services_;
  std::unique_ptr<TForm1> form_;
};

}  // namespace varnok::testing
