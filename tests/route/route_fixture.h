// Small hand-built routes for the signal and protection tests: a straight
// line filmed at 36 km/h (1000 cm per second, 30 frames per second, so
// 33.33 cm per frame) with a handful of signals.
#pragma once

#include <initializer_list>

#include "drive_harness.h"
#include "route/route_setup.h"

namespace varnok::testing {

inline SignalData Signal(int headType, int viewEnd, int kind = 0) {
  SignalData s;
  s.kind = kind;
  s.headType = headType;
  s.signalId = viewEnd;
  s.viewStart = viewEnd - 80;
  s.viewEnd = viewEnd;
  s.warnFrame = viewEnd - 300;
  s.passFrame = viewEnd;
  return s;
}

struct RouteDrive : DriveHarness {
  explicit RouteDrive(const TrainSpec& train = BasicTrain()) : DriveHarness(train) {
    RouteData& r = d().route;
    d().settings.videoFrameRate = 30;
    SpeedUnitRow unit;
    unit.startFrame = 0;
    unit.endFrame = 100000;
    unit.startSpeed = unit.endSpeed = 36;
    r.speedUnits.Add(unit);
    BuildCalibration(r, 30);
    Aspects({0, 25, 45, 75, 100});
  }
  RouteData& route() { return d().route; }
  void Aspects(std::initializer_list<int> speeds) {
    route().aspectSpeeds.Clear();
    for (int s : speeds) route().aspectSpeeds.Add(s);
  }
  void Signals(std::initializer_list<SignalData> rows) {
    route().signals.Clear();
    for (const SignalData& s : rows) route().signals.Add(s);
  }
  // Converts frames to cm and builds the transmitter list.
  void SetUp() { SetUpRoute(route(), 30); }
  void At(int frame) {
    d().video.videoFrame = frame;
    d().motion.odometerCm = FrameToCm(route(), frame);
  }
  std::vector<int> AspectIndices() {
    std::vector<int> out;
    for (int i = 0; i < route().signals.count; ++i) {
      out.push_back(d().signals.aspectIndex[static_cast<size_t>(i)]);
    }
    return out;
  }
};

}  // namespace varnok::testing
