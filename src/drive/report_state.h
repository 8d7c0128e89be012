// What the run report has seen of the drive, tick by tick (owned by report/).
// Distances are cm along the line, times clock ticks (1/30 s).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "drive/callout_kind.h"

namespace varnok {

struct ReportTracePoint {
  double cm = 0;
  double kmh = 0;
  double patternKmh = -1;  // the protection's brake pattern; -1 while none is set
  int clockTicks = 0;
  bool jump = false;  // the train was moved here (a move or a restore), not driven
  int leg = 0;        // each move or restore starts a new leg of the drive
};

struct ReportStationRecord {
  bool stopped = false;     // came to a stand for this station
  bool arrivalSet = false;  // the stop the station's arrival was made at: kept
  double stopCm = 0;
  // A stand short of the stop window is the stop only if the train leaves
  // from there; while it may still draw up it is kept aside.
  bool shortStand = false;
  double shortCm = 0;
  int shortTicks = -1;
  int arrivalTicks = -1;
  int departureTicks = -1;
  int passTicks = -1;  // ran past the stop position without stopping
};

// Interventions and the driver's own emergency applications.
enum class ReportEventKind {
  kProtectionEmergency,  // ebLatchA
  kProtectionService,    // ebLatchC
  kProtectionAlarm,      // the warning alarm
  kDeadMan,              // ebLatchB
  kEmergencyBrake,       // the brake handle put to emergency while running
  kOverspeed,            // above the line speed or a limit
};

struct ReportEvent {
  ReportEventKind kind = ReportEventKind::kProtectionEmergency;
  int clockTicks = 0;
  double cm = 0;
  double kmh = 0;
  int station = 0;  // the station ahead
  std::string reason;
  int leg = 0;
  // Overspeed: the speed allowed, the highest speed and where it ended.
  int allowedKmh = 0;
  double maxKmh = 0;
  double endCm = 0;
};

struct ReportCallout {
  CalloutKind kind = CalloutKind::kSign;
  int index = 0;  // call-out index, [Cross] row or [Signal] row
  int station = 0;
  int clockTicks = 0;
  double cm = 0;
  bool due = true;  // false: given without having been seen due
  bool given = false;
};

// A signal as the train passed it.
struct ReportSignal {
  int row = 0;
  double cm = 0;
  int aspectIndex = 0;
  int picture = 0;
  int clockTicks = 0;
};

struct ReportState {
  bool started = false;
  int leg = 0;
  // Shared with the reports made from it (see ReportTrace); null until the
  // first point.
  std::shared_ptr<std::vector<ReportTracePoint>> trace;
  std::vector<ReportStationRecord> stations;
  std::vector<ReportEvent> events;
  std::vector<ReportCallout> callouts;
  std::vector<ReportSignal> signals;
  std::vector<double> signalCm;  // per [Signal] row, where it is passed

  // The last tick as the report saw it.
  int lastMoves = 0;
  double lastCm = 0;
  double lastKmh = 0;
  int lastFrame = 0;
  int lastClock = 0;
  bool standing = true;
  double standingCm = 0;  // where the train last stood, and when
  int standingTicks = 0;
  bool latchA = false;
  bool latchB = false;
  bool latchC = false;
  bool alarm = false;
  bool handleEmergency = false;
  size_t calloutsGivenSeen = 0;
  int overspeedEvent = -1;  // the overspeed still going on, or -1
  int pendingCallout = 999;
  int limitCallout = 999;
  bool limitApproach = false;
  bool limitRelease = false;
  int crossing = -1;
  int signalRow = 999;
  int signalAspectIndex = 0;  // the signal in view, as last seen
  int signalPicture = 999;
};

}  // namespace varnok
