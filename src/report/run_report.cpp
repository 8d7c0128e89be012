#include "report/run_report.h"

#include <algorithm>
#include <cmath>

#include "data/CommonUtil.h"
#include "drive/drive.h"
#include "route/callouts.h"
#include "route/route_setup.h"
#include "route/timetable.h"

namespace varnok {

namespace {

// Farther than any train runs in one tick: the train was moved.
constexpr double kJumpCm = 5000;
constexpr double kStandingKmh = 0.1;
// A stand nearer a station than its farthest distance board is a stop there.
constexpr double kStopReachCm = 30000;
// A train has left a station once it runs this far past the window and
// where it stood, and its tail has cleared the platform: a stand before
// that (at a starting signal still at stop) is still at the platform, and
// the departure is the start from the last such stand.
constexpr double kLeftCm = 500;
constexpr double kLeavingKmh = 1;
// A trace point at least every metre, km/h or ten seconds.
constexpr double kTraceCm = 100;
constexpr double kTraceKmh = 1;
constexpr int kTraceTicks = 300;
constexpr int kNoneCallout = CalloutState::kNone;

bool StopsAt(const StationData& s) { return s.trntype != 1; }

// The first station whose stop window the train has not yet run past.
int StationAhead(const RouteData& route, double cm) {
  for (int i = 0; i < route.stations.count; ++i) {
    if (route.stations[i].position_e >= cm) return i;
  }
  return std::max(0, route.stations.count - 1);
}

void Start(Drive& d) {
  ReportState& r = d.report;
  const RouteData& route = d.route;
  r = ReportState{};
  r.started = true;
  r.stations.assign(static_cast<size_t>(route.stations.count), ReportStationRecord{});
  r.signalCm.reserve(static_cast<size_t>(route.signals.count));
  for (int i = 0; i < route.signals.count; ++i) {
    r.signalCm.push_back(static_cast<double>(FrameToCm(route, route.signals[i].passFrame)));
  }
  const double cm = static_cast<double>(d.motion.odometerCm);
  const int first = std::max(0, d.inputs.firstMenuStation);
  if (first < route.stations.count) {
    ReportStationRecord& s = r.stations[static_cast<size_t>(first)];
    s.stopped = true;
    s.arrivalSet = true;
    s.stopCm = cm;
  }
  r.lastMoves = d.stations.moves;
  r.lastCm = r.standingCm = cm;
  r.lastKmh = static_cast<double>(d.motion.speedKmh);
  r.lastFrame = d.video.videoFrame;
  r.lastClock = r.standingTicks = d.clock.clockTicks;
  r.standing = std::fabs(r.lastKmh) < kStandingKmh;
  r.latchA = d.handles.ebLatchA;
  r.latchB = d.handles.ebLatchB;
  r.latchC = d.handles.ebLatchC;
  r.alarm = d.protection.atsAlarm == 1;
  r.handleEmergency = d.handles.brakeHandle == -d.train.brake;
  r.calloutsGivenSeen = d.callouts.calloutsGiven.size();
}

void Trace(Drive& d, bool jumped) {
  ReportState& r = d.report;
  ReportTracePoint p;
  p.cm = static_cast<double>(d.motion.odometerCm);
  p.kmh = static_cast<double>(d.motion.speedKmh);
  p.clockTicks = d.clock.clockTicks;
  p.jump = jumped;
  p.leg = d.report.leg;
  const ProtectionState& prot = d.protection;
  if (prot.patternTargetSpeed != ProtectionState::kNone) p.patternKmh = prot.patternSpeed;
  if (r.trace && !r.trace->empty() && !jumped) {
    const ReportTracePoint& last = r.trace->back();
    if (std::fabs(p.cm - last.cm) < kTraceCm && std::fabs(p.kmh - last.kmh) < kTraceKmh &&
        std::fabs(p.patternKmh - last.patternKmh) < kTraceKmh &&
        p.clockTicks - last.clockTicks < kTraceTicks) {
      return;
    }
  }
  if (!r.trace) {
    r.trace = std::make_shared<std::vector<ReportTracePoint>>();
  } else if (r.trace.use_count() > 1) {
    // A report made earlier still holds this trace: it keeps it as it was.
    r.trace = std::make_shared<std::vector<ReportTracePoint>>(*r.trace);
  }
  r.trace->push_back(p);
}

// The train came to a stand near a station it has not yet left. In the stop
// window or past it, that is its stop there until a later stand (a draw-up or
// a set-back) takes its place or the arrival is made. Short of the window it
// is only kept aside: the train may still draw up, and a stand held by the
// dead-man device or a red signal is no stop; it counts only if the doors
// open there. A stand the train was moved to has no arrival time.
void StoodAt(Drive& d, double cm, bool jumped) {
  ReportState& r = d.report;
  const auto& stations = d.route.stations;
  int best = -1;
  double bestCm = kStopReachCm;
  for (int i = 0; i < stations.count; ++i) {
    const ReportStationRecord& s = r.stations[static_cast<size_t>(i)];
    if (!StopsAt(stations[i]) || s.departureTicks >= 0 || s.arrivalSet) continue;
    const double off = std::fabs(cm - static_cast<double>(stations[i].position));
    if (off <= bestCm) {
      best = i;
      bestCm = off;
    }
  }
  if (best < 0) return;
  ReportStationRecord& s = r.stations[static_cast<size_t>(best)];
  const int at = jumped ? -1 : d.clock.clockTicks;
  if (cm < static_cast<double>(stations[best].position_s)) {
    s.shortStand = true;
    s.shortCm = cm;
    s.shortTicks = at;
    return;
  }
  s.stopped = true;
  s.shortStand = false;
  s.stopCm = cm;
  s.arrivalTicks = at;
  s.passTicks = -1;
}

// The station's own arrival settles its stop: the stand it was made at, even
// when the train was still creeping as the report sees it.
void ArrivalMade(Drive& d, int i, double cm) {
  ReportStationRecord& s = d.report.stations[static_cast<size_t>(i)];
  const StationData& st = d.route.stations[i];
  s.arrivalSet = true;
  if (s.stopped || cm < static_cast<double>(st.position_s)) return;
  s.stopped = true;
  s.shortStand = false;
  s.stopCm = cm;
  s.arrivalTicks = d.clock.clockTicks;
  s.passTicks = -1;
}

// A move or a restore: the stations from where the train now is onward are
// driven again, so what an earlier leg recorded of them gives way.
void NewLeg(Drive& d, double cm) {
  ReportState& r = d.report;
  r.leg++;
  const auto& stations = d.route.stations;
  for (int i = 0; i < stations.count; ++i) {
    if (static_cast<double>(stations[i].position) + kStopReachCm >= cm) {
      r.stations[static_cast<size_t>(i)] = ReportStationRecord{};
    }
  }
  r.standing = false;
}

void Stations(Drive& d, bool jumped) {
  ReportState& r = d.report;
  const auto& stations = d.route.stations;
  const double cm = static_cast<double>(d.motion.odometerCm);
  const double kmh = static_cast<double>(d.motion.speedKmh);
  const int now = d.clock.clockTicks;
  const bool standing = std::fabs(kmh) < kStandingKmh;
  const double trainCm = static_cast<double>(d.train.cars) * d.train.length * 100;
  if (standing && (!r.standing || jumped)) StoodAt(d, cm, jumped);
  for (int i = 0; i < stations.count && i < StationState::kStations; ++i) {
    ReportStationRecord& s = r.stations[static_cast<size_t>(i)];
    const double position = static_cast<double>(stations[i].position);
    if (!s.arrivalSet && d.stations.arrived[static_cast<size_t>(i)]) ArrivalMade(d, i, cm);
    // Doors opened at a stand short of the window: the driver served the
    // station from there.
    if (s.shortStand && !s.stopped && standing && d.stations.doorsOpen == 1) {
      s.stopped = true;
      s.stopCm = s.shortCm;
      s.arrivalTicks = s.shortTicks;
      s.shortStand = false;
    }
    const double leftCm = std::max(static_cast<double>(stations[i].position_e), s.stopCm) +
                          std::max(kLeftCm, trainCm);
    if (s.stopped && s.departureTicks < 0 && kmh >= kLeavingKmh && cm > leftCm) {
      s.departureTicks = r.standingTicks;
    }
    if (!jumped && !s.stopped && s.passTicks < 0 && r.lastCm < position && position <= cm) {
      s.passTicks = now;
      s.shortStand = false;
    }
  }
  r.standing = standing;
  if (standing) {
    r.standingCm = cm;
    r.standingTicks = now;
  }
}

void Signals(Drive& d, bool jumped) {
  ReportState& r = d.report;
  const RouteData& route = d.route;
  const int frame = d.video.videoFrame;
  if (!jumped && frame > r.lastFrame) {
    for (int i = 0; i < route.signals.count; ++i) {
      const SignalData& sig = route.signals[i];
      if (sig.headType == 0 || sig.headType == -1) continue;
      if (!(r.lastFrame < sig.passFrame && sig.passFrame <= frame)) continue;
      // The aspect met is the one the driver saw on the way, not the one
      // the passing itself may bring.
      const bool seen = i == r.signalRow;
      const auto k = static_cast<size_t>(i);
      r.signals.push_back({i, r.signalCm[k], seen ? r.signalAspectIndex : d.signals.aspectIndex[k],
                           seen ? r.signalPicture : d.signals.signalPattern[k],
                           d.clock.clockTicks});
    }
  }
  const int row = d.signals.signalCalloutRow;
  r.signalRow = row;
  if (row >= 0 && row < route.signals.count) {
    r.signalAspectIndex = d.signals.aspectIndex[static_cast<size_t>(row)];
    r.signalPicture = d.signals.nextSignalAspect;
  }
}

void AddEvent(Drive& d, ReportEventKind kind, std::string reason) {
  ReportEvent e;
  e.kind = kind;
  e.clockTicks = d.clock.clockTicks;
  e.cm = static_cast<double>(d.motion.odometerCm);
  e.kmh = static_cast<double>(d.motion.speedKmh);
  e.station = StationAhead(d.route, e.cm);
  e.reason = std::move(reason);
  e.leg = d.report.leg;
  d.report.events.push_back(std::move(e));
}

void Interventions(Drive& d) {
  ReportState& r = d.report;
  const HandleState& h = d.handles;
  const ProtectionState& p = d.protection;
  // The protection names why it raised a demand; a demand it did not name
  // is named by itself.
  auto because = [](const std::string& cause, const char* otherwise) {
    return cause.empty() ? std::string(otherwise) : cause;
  };
  if (h.ebLatchA && !r.latchA) {
    AddEvent(d, ReportEventKind::kProtectionEmergency,
             because(p.emergencyCause, "非常ブレーキ指令"));
  }
  if (h.ebLatchC && !r.latchC) {
    AddEvent(d, ReportEventKind::kProtectionService,
             because(p.serviceCause, "常用最大ブレーキ指令"));
  }
  const bool alarm = p.atsAlarm == 1;
  if (alarm && !r.alarm) {
    // A stop signal's warning leaves its mark in the check speed; every other
    // alarm comes from a speed check.
    const int check = p.atsCheckSpeed;
    AddEvent(d, ReportEventKind::kProtectionAlarm,
             because(p.alarmCause, check == 0 || check == ProtectionState::kStopWarning
                                       ? "停止信号の警報"
                                       : "速度照査の警報"));
  }
  if (h.ebLatchB && !r.latchB) AddEvent(d, ReportEventKind::kDeadMan, "EB装置 (無操作)");
  const bool emergency = d.train.brake > 0 && h.brakeHandle == -d.train.brake;
  // The handle put to emergency to clear a latch, as the guidance asks, is
  // the latch's business, not the driver's own brake.
  const bool latched = h.ebLatchA || h.ebLatchB || r.latchA || r.latchB;
  if (emergency && !r.handleEmergency && std::fabs(d.motion.speedKmh) >= kLeavingKmh && !latched) {
    AddEvent(d, ReportEventKind::kEmergencyBrake, "運転士による非常ブレーキ");
  }
  r.latchA = h.ebLatchA;
  r.latchB = h.ebLatchB;
  r.latchC = h.ebLatchC;
  r.alarm = alarm;
  r.handleEmergency = emergency;
}

// The lowest limit whose frames hold the train; 0 for none.
int LimitAt(const RouteData& route, int frame) {
  int limit = 0;
  for (const SpeedLimitData& row : route.speedLimits) {
    if (row.limit > 0 && row.startFrame <= frame && frame < row.endFrame) {
      limit = limit == 0 ? row.limit : std::min(limit, row.limit);
    }
  }
  return limit;
}

void Overspeed(Drive& d) {
  ReportState& r = d.report;
  const double cm = static_cast<double>(d.motion.odometerCm);
  const double kmh = std::fabs(static_cast<double>(d.motion.speedKmh));
  const int line = LineSpeedAt(d.route, cm);
  const int limit = LimitAt(d.route, d.video.videoFrame);
  const bool byLimit = limit > 0 && (line <= 0 || limit < line);
  const int allowed = byLimit ? limit : line;
  const bool over = allowed > 0 && RoundHalfAway(kmh) > allowed;
  if (r.overspeedEvent >= 0 &&
      (!over || r.events[static_cast<size_t>(r.overspeedEvent)].allowedKmh != allowed)) {
    r.overspeedEvent = -1;
  }
  if (!over) return;
  if (r.overspeedEvent < 0) {
    AddEvent(d, ReportEventKind::kOverspeed,
             std::string(byLimit ? "制限 " : "最高 ") + std::to_string(allowed) + "km/h");
    r.overspeedEvent = static_cast<int>(r.events.size()) - 1;
    r.events.back().allowedKmh = allowed;
  }
  ReportEvent& e = r.events[static_cast<size_t>(r.overspeedEvent)];
  e.maxKmh = std::max(e.maxKmh, kmh);
  e.endCm = cm;
}

void Callouts(Drive& d) {
  ReportState& r = d.report;
  const CalloutState& c = d.callouts;
  const double cm = static_cast<double>(d.motion.odometerCm);
  const int station = StationAhead(d.route, cm);
  auto add = [&](CalloutKind kind, int index, bool due) {
    r.callouts.push_back({kind, index, station, d.clock.clockTicks, cm, due, !due});
  };
  if (c.pendingCallout != r.pendingCallout && c.pendingCallout != kNoneCallout) {
    add(c.pendingCallout == 900 ? CalloutKind::kTime : CalloutKind::kSign, c.pendingCallout, true);
  }
  const bool approach = c.limitApproach == 1;
  const bool release = c.limitRelease == 1;
  const bool newLimit = c.pendingLimitCallout != r.limitCallout;
  if (approach && (!r.limitApproach || newLimit)) {
    add(CalloutKind::kLimit, c.pendingLimitCallout, true);
  }
  if (release && (!r.limitRelease || newLimit)) {
    add(CalloutKind::kLimitRelease, c.pendingLimitCallout, true);
  }
  const int crossing = c.crossingList[11];
  if (crossing != r.crossing && crossing != -1) add(CalloutKind::kCrossing, crossing, true);
  const int row = d.signals.signalCalloutRow;
  if (row != r.signalRow && row != SignalState::kNone &&
      AspectCalloutEntry(d.signals.nextSignalAspect) >= 0) {
    add(CalloutKind::kSignal, row, true);
  }
  for (size_t k = r.calloutsGivenSeen; k < c.calloutsGiven.size(); ++k) {
    const CalloutState::Given& g = c.calloutsGiven[k];
    auto due = std::find_if(r.callouts.rbegin(), r.callouts.rend(), [&g](const ReportCallout& o) {
      return o.kind == g.kind && o.index == g.index && !o.given;
    });
    if (due != r.callouts.rend()) {
      due->given = true;
    } else {
      add(g.kind, g.index, false);
    }
  }
  r.calloutsGivenSeen = c.calloutsGiven.size();
  r.pendingCallout = c.pendingCallout;
  r.limitCallout = c.pendingLimitCallout;
  r.limitApproach = approach;
  r.limitRelease = release;
  r.crossing = crossing;
}

std::string Judgement(const StationReportRow& row, bool departure, bool pass) {
  if (std::abs(row.delayTicks) <= kOnTimeTicks) return "定時";
  if (row.delayTicks > 0) return "遅れ";
  return departure ? "早発" : pass ? "早通" : "早着";
}

StationReportRow StationRow(const Drive& d, int i) {
  const StationData& s = d.route.stations[i];
  const ReportStationRecord& rec = d.report.stations[static_cast<size_t>(i)];
  StationReportRow row;
  row.index = i;
  row.name = s.Name;
  row.kind = s.trntype;
  row.positionCm = static_cast<double>(s.position);
  row.windowCm = s.genkai;
  row.stopped = rec.stopped;
  if (rec.stopped) {
    row.stopErrorCm = rec.stopCm - row.positionCm;
    row.inWindow = std::fabs(row.stopErrorCm) <= s.genkai;
  }
  row.arrivalTicks = rec.arrivalTicks;
  row.departureTicks = rec.departureTicks;
  row.passTicks = rec.passTicks;
  row.scheduledTicks = s.deptime;
  // The departure is judged, or the passing; a train that ends its run
  // here is judged by its arrival.
  const bool last = i + 1 == d.route.stations.count;
  const int actual = rec.departureTicks >= 0 ? rec.departureTicks
                     : rec.passTicks >= 0    ? rec.passTicks
                     : last                  ? rec.arrivalTicks
                                             : -1;
  if (s.deptime > 0 && actual >= 0) {
    row.judged = true;
    row.delayTicks = actual - s.deptime;
    row.judgement = Judgement(row, rec.departureTicks >= 0, rec.passTicks >= 0);
  }
  return row;
}

void ChartSteps(const Drive& d, RunReport& rep) {
  const RouteData& route = d.route;
  const auto& st = route.stations;
  for (int i = 0; i < st.count; ++i) {
    if (st[i].maxspeed <= 0) continue;
    const double from = i == 0 ? std::min(rep.fromCm, static_cast<double>(st[i].position))
                               : static_cast<double>(st[i].position);
    const double to =
        i + 1 < st.count ? static_cast<double>(st[i + 1].position) : std::max(rep.toCm, from);
    rep.lineSpeeds.push_back({from, to, st[i].maxspeed});
  }
  for (const SpeedLimitData& row : route.speedLimits) {
    if (row.limit <= 0) continue;
    const double to = static_cast<double>(FrameToCm(route, row.endFrame));
    rep.limits.push_back({static_cast<double>(row.startCm), to, row.limit});
  }
  for (int speed : route.aspectSpeeds) rep.aspectSpeeds.push_back(speed);
}

void ChartStretch(const Drive& d, RunReport& rep) {
  const auto& st = d.route.stations;
  const int first = std::max(0, d.inputs.firstMenuStation);
  double from = first < st.count ? static_cast<double>(st[first].position) : 0;
  double to = from;
  for (const ReportTracePoint& p : rep.trace) {
    from = std::min(from, p.cm);
    to = std::max(to, p.cm);
  }
  // Not yet under way: the whole line.
  if (to - from < kTraceCm && st.count > 0) {
    from = std::min(from, static_cast<double>(st[0].position));
    to = std::max(to, static_cast<double>(st[st.count - 1].position));
  }
  rep.fromCm = from;
  rep.toCm = to;
}

}  // namespace

void RecordRun(Drive& d) {
  ReportState& r = d.report;
  if (!r.started) Start(d);
  const double cm = static_cast<double>(d.motion.odometerCm);
  const bool jumped = d.stations.moves != r.lastMoves || std::fabs(cm - r.lastCm) > kJumpCm;
  r.lastMoves = d.stations.moves;
  if (jumped) NewLeg(d, cm);
  Trace(d, jumped);
  Stations(d, jumped);
  Callouts(d);
  Signals(d, jumped);
  Interventions(d);
  Overspeed(d);
  r.lastCm = cm;
  r.lastKmh = static_cast<double>(d.motion.speedKmh);
  r.lastFrame = d.video.videoFrame;
  r.lastClock = d.clock.clockTicks;
}

RunReport BuildRunReport(const Drive& d) {
  const ReportState& r = d.report;
  RunReport rep;
  rep.lineName = d.route.lineName;
  rep.routeFile = d.inputs.routeFileName;
  rep.trainFile = d.inputs.trainFileName;
  rep.trace = ReportTrace(r.trace);
  rep.events = r.events;
  rep.callouts = r.callouts;
  rep.signals = r.signals;
  rep.runEnded = d.stations.runEnded == 1;
  rep.legs = r.leg + 1;
  for (int i = 0; i < d.route.stations.count && static_cast<size_t>(i) < r.stations.size(); ++i) {
    rep.stations.push_back(StationRow(d, i));
  }
  auto at = [&rep](int station) -> StationReportRow* {
    for (StationReportRow& row : rep.stations) {
      if (row.index == station) return &row;
    }
    return nullptr;
  };
  // A key press with nothing due (a station's own call-out presses the key
  // too) is listed, not counted.
  for (const ReportCallout& c : r.callouts) {
    if (!c.due) continue;
    rep.calloutsDue++;
    rep.calloutsGiven += c.given ? 1 : 0;
    if (StationReportRow* row = at(c.station)) {
      row->calloutsDue++;
      row->calloutsGiven += c.given ? 1 : 0;
    }
  }
  for (const ReportEvent& e : r.events) {
    if (StationReportRow* row = at(e.station)) row->interventions++;
  }
  for (size_t k = 0; k < rep.trace.size(); ++k) {
    const ReportTracePoint& p = rep.trace[k];
    rep.maxKmh = std::max(rep.maxKmh, std::fabs(p.kmh));
    if (k > 0 && !p.jump) rep.distanceCm += std::fabs(p.cm - rep.trace[k - 1].cm);
  }
  if (!rep.trace.empty()) {
    rep.startTicks = rep.trace.front().clockTicks;
    rep.endTicks = rep.trace.back().clockTicks;
  }
  ChartStretch(d, rep);
  ChartSteps(d, rep);
  return rep;
}

int LineSpeedAt(const RouteData& route, double cm) {
  const auto& st = route.stations;
  int speed = st.count > 0 ? st[0].maxspeed : 0;
  for (int i = 0; i < st.count; ++i) {
    if (static_cast<double>(st[i].position) <= cm) speed = st[i].maxspeed;
  }
  return speed;
}

std::string EventKindName(ReportEventKind kind) {
  switch (kind) {
    case ReportEventKind::kProtectionEmergency:
      return "protection-emergency";
    case ReportEventKind::kProtectionService:
      return "protection-service";
    case ReportEventKind::kProtectionAlarm:
      return "protection-alarm";
    case ReportEventKind::kDeadMan:
      return "dead-man";
    case ReportEventKind::kEmergencyBrake:
      return "emergency-brake";
    case ReportEventKind::kOverspeed:
      return "overspeed";
  }
  return "";
}

std::string EventKindLabel(ReportEventKind kind) {
  switch (kind) {
    case ReportEventKind::kProtectionEmergency:
      return "保安装置 非常";
    case ReportEventKind::kProtectionService:
      return "保安装置 常用";
    case ReportEventKind::kProtectionAlarm:
      return "保安装置 警報";
    case ReportEventKind::kDeadMan:
      return "EB装置";
    case ReportEventKind::kEmergencyBrake:
      return "非常ブレーキ";
    case ReportEventKind::kOverspeed:
      return "速度超過";
  }
  return "";
}

std::string CalloutKindName(CalloutKind kind) {
  switch (kind) {
    case CalloutKind::kSign:
      return "sign";
    case CalloutKind::kTime:
      return "time";
    case CalloutKind::kLimit:
      return "limit";
    case CalloutKind::kLimitRelease:
      return "limit-release";
    case CalloutKind::kCrossing:
      return "crossing";
    case CalloutKind::kSignal:
      return "signal";
  }
  return "";
}

std::string StopErrorText(const StationReportRow& row) {
  if (!row.stopped) return "";
  const long long cm = RoundHalfAway(row.stopErrorCm);
  return (cm > 0 ? "+" : "") + std::to_string(cm);
}

std::string JudgementText(const StationReportRow& row) {
  if (!row.judged) return "";
  const int seconds = std::abs(row.delayTicks) / 30;
  if (row.judgement == "定時") return row.judgement;
  return row.judgement + " " + std::to_string(seconds) + "秒";
}

}  // namespace varnok
