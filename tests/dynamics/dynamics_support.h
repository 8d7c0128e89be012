// Drives for the brake, motion and engine tests: the fixture trains, a
// released start, and a loop that interleaves dynamics steps and 100 ms ticks
// as the idle loop and the timer do.
#pragma once

#include <functional>
#include <string>

#include "data/CommonUtil.h"
#include "data/cab.h"
#include "drive/drive.h"
#include "drive_harness.h"
#include "dynamics/brake.h"
#include "dynamics/diesel.h"
#include "dynamics/motion.h"
#include "platform/screen.h"

namespace varnok::testing {

inline TrainSpec FixtureTrain(const std::string& name) {
  TrainSpec train;
  CabLayout cab;
  Scene scene;
  LoadTrainFile(VARNOK_TEST_DATA "/dynamics/fixtures/", name, train, cab, scene);
  return train;
}

inline int64_t Kpa4(long double kpa) { return static_cast<int64_t>(kpa * 10000); }
inline long double Kpa(int64_t fixed) { return static_cast<long double>(fixed) / 10000; }

// A drive of `train` on level track with good adhesion, 60 frames a second.
struct DynamicsDrive : DriveHarness {
  explicit DynamicsDrive(const TrainSpec& train) : DriveHarness(train) {
    Drive& dr = d();
    InitDynamics(dr);
    dr.route.friction = 3000;
    SetFrame(16.667L);
  }

  void SetFrame(long double ms) {
    d().loop.frameMs = ms;
    d().loop.frameRate = static_cast<int>(RoundHalfEven(1000 / ms));
  }

  // Brake released, pipe and reservoirs charged, cylinders empty.
  void Released() {
    Drive& dr = d();
    HandleState& h = dr.handles;
    h.brakeHandle = h.brakeStep = h.sapStep = h.elecBrakeStep = 0;
    dr.brake.bcPressureM = dr.brake.bcPressureT = 0;
    dr.brake.bpPressure = 490;
    dr.brake.erPressure = Kpa4(490);
  }

  // Puts a short sound on `channel` so that playing it is recorded.
  void GiveSound(int channel) {
    static const short samples[4] = {};
    sound.SetBuffer(channel, sound.CreateBufferPcm16(samples, 4, 1, 22050));
  }

  void Power(int notch) {
    d().handles.powerHandle = notch;
    d().handles.powerChanged = true;
  }
  void Brake(int step) {
    d().handles.brakeHandle = step;
    d().handles.brakeChanged = {true, true, true};
  }

  // One rendered frame; every sixth frame also a 100 ms tick.
  void Frame() {
    keisan(d());
    if (++frames % 6 == 0) {
      CompressorTick(d());
      GradientTick(d());
      EngineSupervision(d());
    }
  }
  void Seconds(long double s) {
    const int n = static_cast<int>(RoundHalfAway(s * 60));
    for (int i = 0; i < n; ++i) Frame();
  }
  // Frames until `done` or `limit` seconds; returns the seconds run.
  long double Until(const std::function<bool()>& done, long double limit) {
    int n = 0;
    while (!done() && n < limit * 60) {
      Frame();
      ++n;
    }
    return n / 60.0L;
  }

  int frames = 0;
};

}  // namespace varnok::testing
