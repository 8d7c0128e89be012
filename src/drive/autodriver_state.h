// What the automatic driver keeps between ticks.
#pragma once

#include <string>
#include <vector>

namespace varnok {

struct AutoDriverState {
  bool enabled = false;
  // What it is doing and the point its braking curve aims at.
  std::string goal;
  long double targetCm = 0;
  long double targetSpeedKmh = 0;
  long double allowedKmh = 0;  // what the curve allows at the train's position
  std::string lastAction;      // the last character it posted
  int lastActionTick = 0;
  int ticks = 0;
  // Its own sense of the train: speed a tick ago, felt deceleration (km/h/s).
  long double lastSpeedKmh = 0;
  long double feltDecel = 0;
  int brakeSettledTicks = 0;
  int lastBrakeStep = 0;
  long double brakeScale = 1;  // felt / expected deceleration of a brake step
  bool braking = false;  // on a braking curve
  // Speed limits as the boards give them: from, to (cm), km/h.
  struct Limit {
    long double fromCm = 0;
    long double toCm = 0;
    long double kmh = 0;
  };
  std::vector<Limit> limits;
  bool limitsRead = false;
  // Signals as the cab shows them: the row in view and the speed its picture
  // allows (0 stop, -1 none), and the restriction of the last signal passed
  // until the next one is seen (km/h; 1000 none).
  int signalRow = -1;
  int signalKmh = -1;
  long double blockKmh = 1000;
  // The red signal it stands short of, and by how much (m).
  int stopRow = -1;
  long double stopLeadM = 25;
  // When it last confirmed the warning alarm (its tick count).
  int lastConfirmTick = -1000;
  // Call-outs given: the signal row, the sign or time point and the limit
  // already called.
  int calledSignalRow = -1;
  int calledPending = 999;
  int calledLimit = 999;
};

}  // namespace varnok
