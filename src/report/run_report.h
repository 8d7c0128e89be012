// The run report. While a drive runs, RecordRun watches it once per timer
// tick: the stop at each station, the interventions of the protection, the
// dead-man device and the driver's own emergency brakes, speed above the line
// speed or a limit, the call-outs due and given, the signals passed and the
// speed over distance. It only reads the drive (and writes `report`), so a
// drive runs the same with or without it. BuildRunReport gives the report as
// it stands at any moment.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "drive/report_state.h"

namespace varnok {

struct Drive;
struct RouteData;

// Every timer tick, after the schedule.
void RecordRun(Drive& d);

struct StationReportRow {
  int index = 0;
  std::string name;
  int kind = 0;  // trntype: 1 passes, the others stop
  double positionCm = 0;
  int windowCm = 0;  // genkai: the stop window either side of the position
  bool stopped = false;
  double stopErrorCm = 0;  // where the train stood past (+) or short of (-) the position
  bool inWindow = false;
  int arrivalTicks = -1;  // -1: none
  int departureTicks = -1;
  int passTicks = -1;
  int scheduledTicks = 0;  // deptime; 0: not in the timetable
  bool judged = false;     // a time was compared with the timetable
  int delayTicks = 0;      // positive late
  std::string judgement;   // "定時", "遅れ", "早発", "早着", "早通" or ""
  int calloutsDue = 0;
  int calloutsGiven = 0;
  int interventions = 0;
};

// The drive's speed trace as a report holds it: shared with the drive, not
// copied, since hours of driving make megabytes of it. The drive copies it
// before adding a point while a report still holds it, so a report keeps the
// trace it was made with.
class ReportTrace {
 public:
  ReportTrace() = default;
  explicit ReportTrace(std::shared_ptr<const std::vector<ReportTracePoint>> points)
      : points_(std::move(points)) {}
  std::span<const ReportTracePoint> Points() const {
    return points_ ? std::span<const ReportTracePoint>(*points_)
                   : std::span<const ReportTracePoint>();
  }
  auto begin() const { return Points().begin(); }
  auto end() const { return Points().end(); }
  size_t size() const { return Points().size(); }
  bool empty() const { return Points().empty(); }
  const ReportTracePoint& operator[](size_t i) const { return Points()[i]; }
  const ReportTracePoint& front() const { return Points().front(); }
  const ReportTracePoint& back() const { return Points().back(); }

 private:
  std::shared_ptr<const std::vector<ReportTracePoint>> points_;
};

// A stretch of the chart at one speed.
struct SpeedStep {
  double fromCm = 0;
  double toCm = 0;
  int kmh = 0;
};

struct RunReport {
  std::string lineName;
  std::string routeFile;
  std::string trainFile;
  std::vector<StationReportRow> stations;
  std::vector<ReportEvent> events;
  std::vector<ReportCallout> callouts;
  std::vector<ReportSignal> signals;
  ReportTrace trace;
  std::vector<SpeedStep> lineSpeeds;  // from each station to the next
  std::vector<SpeedStep> limits;      // [SpeedLimit] rows
  std::vector<int> aspectSpeeds;      // km/h of each aspect index
  double fromCm = 0;                  // the stretch driven, which the chart shows
  double toCm = 0;
  int calloutsDue = 0;
  int calloutsGiven = 0;
  double maxKmh = 0;
  double distanceCm = 0;  // driven, moves not counted
  int startTicks = 0;
  int endTicks = 0;
  bool runEnded = false;
  // Each move to a station or restore of a slot starts a new leg.
  int legs = 1;
};

RunReport BuildRunReport(const Drive& d);

// The line speed at a position: the `maxspeed` of the station section, the
// first station's before it; 0 when the route sets none.
int LineSpeedAt(const RouteData& route, double cm);

// Names in the report files (English) and labels in the report window and the
// chart (Japanese).
std::string EventKindName(ReportEventKind kind);
std::string EventKindLabel(ReportEventKind kind);
std::string CalloutKindName(CalloutKind kind);
// "+12" / "-3" cm, as the station table shows a stop error.
std::string StopErrorText(const StationReportRow& row);
// "定時", "遅れ 25秒" ...; "" when nothing was judged.
std::string JudgementText(const StationReportRow& row);

}  // namespace varnok
