// The live state of the cab video: position, mode, clips.
#pragma once

#include <array>
#include <cstdint>

#include "platform/picture.h"

namespace varnok {

struct VideoState {
  // [MovieSwitch] holds at most this many entries.
  static constexpr int kMaxSwitches = 100;

  int videoFrame = 0;
  int prevVideoFrame = 0;  // videoFrame after the last movie-stop test
  // Progress not yet turned into whole frames, in frames per second x km/h x s.
  int frameAccumulator = 0;
  int recordedSpeedKmh = 0;  // filmed speed at videoFrame, km/h, rounded
  int speedUnitRow = -1;     // calibration row of the last lookup; -1 before the first
  int videoMode = 0;         // 0 main video, 1 station clip, 2 section clip, 9 switching
  int clipFrame = 0;
  int clipOffset = 0;  // main-video frame at which the clip's frame 0 lies
  int clipEndFrame = 0;
  int shownFrame = -1;  // index last decoded into frameBitmap; -1 forces a decode
  int playableFrames = 0;
  int reverseRunning = 0;  // 1 after the turn-back key: movie stops guard backward running
  // Per [MovieSwitch] entry: used, until a move or a restore clears it.
  std::array<bool, kMaxSwitches> switchDone{};

  // The decoded frame, and how many decodes went into it, so the video
  // surface is refreshed only when the picture may have changed.
  Picture frameBitmap;
  uint64_t frameVersion = 0;
  uint64_t surfaceVersion = 0;  // frameVersion last copied to the video surface
};

}  // namespace varnok
