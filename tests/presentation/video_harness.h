// A drive on headless services with the real FFmpeg reader, a small line
// built in the test, and the idle, physics and timer steps of the cab video in
// their schedule order.
#pragma once

#include <memory>
#include <random>
#include <string>

#include "app/headless_services.h"
#include "data/CommonUtil.h"
#include "drive/drive.h"
#include "platform/ffmpeg/avi_fixture.h"
#include "platform/ffmpeg/ffmpeg_video_reader.h"
#include "platform/headless/sound_fixtures.h"
#include "platform/headless/virtual_clock.h"
#include "presentation/video.h"
#include "route/route_setup.h"

namespace varnok::testing {

// The videos of the test line, written once per test program. Each kind has
// its own width, so a decoded picture tells which file it came from.
struct LineVideos {
  static constexpr int kMainFrames = 500;
  static constexpr int kMainWidth = 64;
  static constexpr int kStationClipWidth = 48;
  static constexpr int kSectionClipWidth = 96;

  TempDir dir;
  LineVideos() {
    WriteAvi(dir.File("main.avi"), {.frames = kMainFrames, .keyInterval = 30});
    WriteAvi(dir.File("eki.avi"), {.frames = 40, .width = kStationClipWidth, .height = 32});
    WriteAvi(dir.File("kukan.avi"), {.frames = 100, .width = kSectionClipWidth, .height = 16});
    WriteBytes(dir.File("broken.avi"), std::vector<uint8_t>(4096, 0x5A));
    WriteAvi(dir.File("silent.avi"), {.video = AviVideo::kNone, .soundChannels = 1});
  }
  std::string Folder() const { return dir.File(""); }

  static const LineVideos& Get() {
    static const LineVideos videos;
    return videos;
  }
};

template <typename Reader>
struct VideoDriveOn : HeadlessServices<Reader> {
  static constexpr long double kFrameMs = 1000.0L / 60;

  ProgramWide wide;
  DriveInputs inputs;
  std::unique_ptr<Drive> drive;
  Picture surface;

  // The train is driven at the recorded speed (the fixed-speed test mode)
  // while this is set; otherwise the test sets the speed.
  bool atRecordedSpeed = false;
  long double clockMs = 0;
  int frames = 0;

  explicit VideoDriveOn(int firstMenuStation = 0) {
    inputs.firstMenuStation = firstMenuStation;
    drive = std::make_unique<Drive>(inputs, wide, this->services);
    Drive& dr = *drive;
    dr.settings.videoFolder = LineVideos::Get().Folder();
    dr.settings.videoFrameRate = 30;
    dr.settings.frameLengthFactor = 1;
    dr.settings.videoWidth = 64;
    dr.settings.videoHeight = 48;
    dr.route.videoDataName = "main";
    dr.loop.frameMs = kFrameMs;
    dr.loop.physicsRunning = true;
    surface.Resize(64, 48, kStartPicture);
    MenuItem move;
    move.name = "GoTo1";
    dr.menu.items.push_back(move);
  }
  Drive& d() { return *drive; }

  static constexpr uint32_t kStartPicture = 0xFF336699u;

  // The idle step: video, then the physics step.
  void Frame() {
    Drive& dr = d();
    dr.loop.frameMs = kFrameMs;
    AdvanceVideoFrame(dr);
    ShowVideoFrame(dr, &surface);
    MovieStops(dr);
    if (dr.loop.physicsRunning) Physics();
    if (++frames % 6 == 0) Tick();
  }

  // The parts of the dynamics step the video depends on: distance, clock,
  // the calibration lookup, the fixed-speed mode and the station clip.
  void Physics() {
    Drive& dr = d();
    dr.motion.odometerCm += dr.motion.speedKmh / 36 * kFrameMs;
    clockMs += kFrameMs;
    if (clockMs > 33.3L) {
      const int64_t ticks = RoundHalfAway(clockMs / 33.3L);
      dr.clock.clockTicks += static_cast<int>(ticks);
      clockMs -= ticks * 33.3L;
    }
    CalibrationLookup(dr);
    if (atRecordedSpeed) dr.motion.speedKmh = dr.video.recordedSpeedKmh;
    AdvanceStationClip(dr);
  }

  // The video's steps of the 100 ms schedule.
  void Tick() {
    RecordedSpeedFloor(d());
    VideoSwitchTick(d());
  }

  // Runs frames until `done` holds; false when it never did.
  template <typename Pred>
  bool RunUntil(Pred done, int maxFrames = 60 * 60) {
    for (int i = 0; i < maxFrames; ++i) {
      if (done()) return true;
      Frame();
    }
    return done();
  }

  // Width of the picture in the video surface's source, and its frame mark.
  int ShownWidth() const { return drive->video.frameBitmap.width; }
  int ShownMark() const { return ReadFrameMark(drive->video.frameBitmap); }
};

using VideoDrive = VideoDriveOn<FfmpegVideoReader>;

}  // namespace varnok::testing
