// A station stop in the real window: the demo line's second station with the
// doors open, then the departure and the run out of the platform.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "app/main.h"
#include "platform/ffmpeg/ffmpeg_video_reader.h"
#include "platform/headless/memory_store.h"
#include "platform/openal/openal_sound_device.h"
#include "platform/posix/posix_clock.h"
#include "platform/sdl/sdl_window.h"
#include "demo_inputs.h"

namespace varnok {
namespace {

TEST(StationWindowTest, StopDoorsAndDeparture) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  unsetenv("SDL_VIDEODRIVER");
  const std::string dir = std::string(VARNOK_BINARY_DIR) + "/demo-small/";
  ASSERT_TRUE(std::filesystem::exists(dir + "line_Local1.dat"));
  const auto oldDir = std::filesystem::current_path();
  std::filesystem::current_path(dir);

  std::unique_ptr<Window> window = CreateSdlWindow("鉄道運転シミュレータ");
  ASSERT_TRUE(window);
  PosixClock clock;
  std::string message;
  std::unique_ptr<SoundDevice> sound = CreateSoundDevice(clock, &message);
  FfmpegVideoReader video;
  MemoryStore store;
  std::mt19937 random(5);
  ProgramWide wide;
  Services services{*window, *sound, video, store, clock, random, [](const std::string&) {}};
  DriveInputs in = testing::DemoInputs(dir, "line_Local1.dat", "train_1000_6Cars.dat");
  in.firstMenuStation = 1;
  window->SetClientSize(TForm1::kClientWidth, TForm1::kClientHeight);
  TForm1 form(in, wide, services);
  form.FormCreate();
  Drive& d = form.drive();
  const std::string shots = std::string(VARNOK_BINARY_DIR) + "/";

  // Standing at the platform: doors open, the door-closed lamp dark.
  long double end = clock.NowSeconds() + 1.5L;
  RunDrive(form, [&] { return clock.NowSeconds() >= end; });
  EXPECT_EQ(d.stations.doorsOpen, 1);
  EXPECT_EQ(d.texts.nextStationText, "ただいま 青葉台");
  EXPECT_TRUE(window->Screenshot(shots + "station_stop.png"));

  // The conductor closes after the departure sound; then power away.
  end = clock.NowSeconds() + 40;
  RunDrive(form, [&] { return clock.NowSeconds() >= end || d.stations.closeCount > 1; });
  ASSERT_EQ(d.stations.doorsOpen, 0);
  const int departedAt = d.clock.clockTicks;
  for (char32_t ch : {U'8', U'8', U'8', U'8', U'8', U'8', U'8', U'8', U'8', U'8', U'8', U'8'})
    d.postedChars.push_back(ch);
  end = clock.NowSeconds() + 8;
  RunDrive(form, [&] { return clock.NowSeconds() >= end; });
  EXPECT_GT(d.motion.speedKmh, 10);
  EXPECT_GT(d.clock.clockTicks, departedAt + 200);
  EXPECT_EQ(d.texts.nextStationText.rfind("次は ", 0), 0u);
  EXPECT_TRUE(window->Screenshot(shots + "station_departed.png"));
  form.FormCloseQuery();
  std::filesystem::current_path(oldDir);
}

}  // namespace
}  // namespace varnok
