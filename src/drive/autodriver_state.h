// What the automatic driver keeps between ticks.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "data/stretch_index.h"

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
  int powerSettledTicks = 0;
  int lastPowerNotch = 0;
  long double brakeScale = 1;  // felt / expected deceleration of the service brake
  long double lastCylinderKpa = 0;
  // Full-power acceleration felt on level track, per 5 km/h of speed (km/h/s;
  // 0 not felt yet).
  static constexpr int kAccelBins = 40;
  std::array<long double, kAccelBins> powerAccel{};
  bool braking = false;          // on a braking curve
  long double brakingForCm = 0;  // the point that curve ends at
  int creepNotch = 1;            // the notch it creeps up to a stop on
  bool emergency = false;        // it has put the handle to emergency to make a stop
  // Speed limits as the boards give them, and the gradients: from, to (cm),
  // km/h or per mille (positive uphill).
  using Stretch = StretchIndex::Stretch;
  std::vector<Stretch> limits;
  std::vector<Stretch> slopes;
  // The same, for the look-ups at a point or over a range.
  StretchIndex limitIndex;
  StretchIndex slopeIndex;
  bool lineRead = false;
  // Signals as the cab shows them: the row in view and the speed its picture
  // allows (0 stop, -1 none), and the restriction of the last signal passed
  // until the next one is seen (km/h; 1000 none).
  int signalRow = -1;
  int signalKmh = -1;
  long double blockKmh = 1000;
  // The red signal it stands short of, and by how much (m).
  int stopRow = -1;
  long double stopLeadM = 25;
  // When it last confirmed the warning alarm or silenced the chime (its tick count).
  int lastConfirmTick = -1000;
  int lastChimeTick = -1000;
  // Call-outs given: the signal row, the sign or time point and the limit
  // already called.
  int calledSignalRow = -1;
  int calledPending = 999;
  int calledLimit = 999;
  // Driving to the timetable: the speed it powers up to so as to reach the
  // next timed point on time (km/h; 1000 no timetable or running late), and
  // the seconds in hand at that point running as fast as the line allows
  // (negative: late).
  long double timetableKmh = 1000;
  long double timetableBrakeDecel = 0.3L;  // km/h/s: how it slows to timetableKmh
  long double timeInHandS = 0;
  bool timed = false;  // a timed point lies ahead
  // A set-back: the ticks it has had power on, and where it began (cm). A
  // stop it gave up setting back into (-1 none): it drives on to the next.
  int setBackPowerTicks = 0;
  long double setBackFromCm = 0;
  int missedStop = -1;
  // When it last worked the run out (its tick count), and for which stop.
  int plannedTick = -1000;
  int plannedStop = -1;
};

}  // namespace varnok
