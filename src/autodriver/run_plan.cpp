#include "autodriver/run_plan.h"

#include <algorithm>
#include <cmath>

#include "autodriver/train_feel.h"
#include "drive/drive.h"
#include "route/route_setup.h"
#include "route/timetable.h"

namespace varnok {

namespace {

constexpr long double kNoLimitKmh = 1000;
constexpr long double kTicksPerSecond = 30;
// The run is worked out in steps of about this many metres, at most this many.
constexpr long double kCellM = 5;
constexpr int kMostCells = 600;
// It holds a limit this far under it, and aims to reach each timed point
// this many seconds early; the last metres of a stop take this long more
// than an even braking would (the automatic air brake, set once and held,
// brakes evenly to the stand).
constexpr long double kCruiseMargin = 3;
constexpr long double kAimEarlyS = 5;
constexpr long double kDrawUpS = 3;
// Whatever the timetable gives, it does not crawl below this speed.
constexpr long double kSlowestKmh = 20;
// A signal's speed is met this far before it; a red one it plans to pass
// slowly, since how long it stays red nobody knows.
constexpr long double kPointLeadM = 10;
constexpr long double kRedSignalKmh = 5;

struct TimedPoint {
  long double cm = 0;
  long double seconds = 0;  // scheduled, clock seconds
  bool stop = false;
  int cell = 0;
};

bool StopsAt(const StationData& s) { return s.trntype == 0 || s.trntype >= 2; }

bool LastStop(const Drive& d, int i) {
  if (i == d.inputs.menuStationLimit) return true;
  for (int k = i + 1; k < d.route.stations.count; ++k) {
    if (StopsAt(d.route.stations[k])) return false;
  }
  return true;
}

// The run from here to the stop, cell by cell: the highest speed the
// limits, the points ahead and the braking curves allow at each cell, and
// what gravity adds there.
class RunModel {
 public:
  RunModel(const Drive& d, long double allowedNowKmh, const std::vector<SpeedPoint>& points,
           long double stopCm)
      : d_(d), x0_(d.motion.odometerCm) {
    const long double lengthM = std::max<long double>(1, (stopCm - x0_) / 100);
    cells_ = std::clamp(static_cast<int>(std::ceil(lengthM / kCellM)), 1, kMostCells);
    dxM_ = lengthM / cells_;
    envelope_.resize(static_cast<size_t>(cells_) + 1);
    gravity_.resize(static_cast<size_t>(cells_) + 1);
    for (int i = 0; i <= cells_; ++i) {
      const long double x = CellCm(i);
      envelope_[static_cast<size_t>(i)] = std::max<long double>(1, LimitAt(d, x) - kCruiseMargin);
      gravity_[static_cast<size_t>(i)] = GravityAt(d, x);
    }
    envelope_[0] = std::min(envelope_[0], std::max(allowedNowKmh, kRedSignalKmh));
    for (const SpeedPoint& p : points) {
      const int i = Cell(p.cm - kPointLeadM * 100);
      if (i <= 0 || i >= cells_) continue;
      long double& e = envelope_[static_cast<size_t>(i)];
      e = std::min(e, std::max(p.kmh, kRedSignalKmh));
    }
    envelope_[static_cast<size_t>(cells_)] = 0;
    const long double plan = PlanDecel(d, x0_, stopCm);
    for (int i = cells_ - 1; i >= 0; --i) {
      const long double next = envelope_[static_cast<size_t>(i) + 1];
      long double& e = envelope_[static_cast<size_t>(i)];
      e = std::min(e, std::sqrt(next * next + 7.2L * plan * dxM_));
    }
  }

  int Cell(long double cm) const {
    return std::clamp(static_cast<int>(std::lround((cm - x0_) / 100 / dxM_)), 0, cells_);
  }

  // Seconds from here to each cell, powering up to `capKmh` at most,
  // coasting above it and braking at `brakeDecel` well above it.
  void Run(long double capKmh, long double brakeDecel, std::vector<long double>& seconds) const {
    seconds.assign(static_cast<size_t>(cells_) + 1, 0);
    long double v = std::max<long double>(0, d_.motion.speedKmh);
    long double t = 0;
    for (int i = 0; i < cells_; ++i) {
      const long double g = gravity_[static_cast<size_t>(i)];
      long double next;
      if (v < capKmh) {
        const long double a = std::max<long double>(0.05L, PowerAccel(d_, v) + g);
        next = std::min(std::sqrt(v * v + 7.2L * a * dxM_), std::max(capKmh, v));
      } else if (v > capKmh + kTimetableBandKmh) {
        // Well over the cap: the light brake, set for the gradient.
        next = std::max(capKmh + kTimetableBandKmh,
                        std::sqrt(std::max<long double>(0, v * v - 7.2L * brakeDecel * dxM_)));
      } else {
        // Coasting; down a gradient the brake holds it near the cap.
        next = std::min(std::sqrt(v * v + 7.2L * std::max<long double>(0, g) * dxM_),
                        std::max(v, capKmh + kTimetableBandKmh));
      }
      next = std::min(next, envelope_[static_cast<size_t>(i) + 1]);
      const long double mean = std::max<long double>(0.5L, (v + next) / 2);
      t += dxM_ / (mean / 3.6L);
      v = next;
      seconds[static_cast<size_t>(i) + 1] = t;
    }
  }

 private:
  long double CellCm(int i) const { return x0_ + i * dxM_ * 100; }

  const Drive& d_;
  long double x0_;
  int cells_ = 1;
  long double dxM_ = 1;
  std::vector<long double> envelope_;
  std::vector<long double> gravity_;
};

// Passing times, time check points and the stop's arrival, between here and
// the stop.
std::vector<TimedPoint> TimedPoints(const Drive& d, int stop) {
  std::vector<TimedPoint> out;
  const RouteData& r = d.route;
  const long double x = d.motion.odometerCm;
  const long double stopCm = r.stations[stop].position;
  for (int k = 0; k < r.stations.count; ++k) {
    const StationData& s = r.stations[k];
    if (s.trntype == 1 && s.deptime != 0 && x < s.position && s.position < stopCm) {
      out.push_back({s.position, s.deptime / kTicksPerSecond});
    }
  }
  // A check point is judged as soon as the train runs into it.
  for (int k = 0; k < r.times.count; ++k) {
    const long double cm = FrameToCm(r, r.times[k].startFrame);
    if (x < cm && cm < stopCm) out.push_back({cm, r.times[k].scheduled / kTicksPerSecond});
  }
  if (const int arrival = ScheduledArrival(d, stop); arrival != 0) {
    out.push_back({stopCm, arrival / kTicksPerSecond, true});
  }
  return out;
}

}  // namespace

int ScheduledArrival(const Drive& d, int i) {
  if (i < 0 || i >= d.route.stations.count || d.route.stations[i].deptime == 0) return 0;
  if (LastStop(d, i)) return d.route.stations[i].deptime;
  int arrival = StartClockFor(d, i);
  // A station clip there starts at its time with the train standing.
  const auto& clips = d.route.movieSwitch;
  for (int k = 0; k < clips.count; ++k) {
    const MovieSwitchData& e = clips[k];
    if (e.swtype == 2 && e.next == i && e.time > 0) arrival = std::min(arrival, e.time);
  }
  return arrival;
}

void PlanToTimetable(Drive& d, long double allowedNowKmh, const std::vector<SpeedPoint>& points) {
  AutoDriverState& a = d.autodriver;
  a.timed = false;
  a.timetableKmh = kNoLimitKmh;
  a.timeInHandS = 0;
  const int stop = d.stations.nextStopStation;
  if (stop < 0 || stop >= d.route.stations.count) return;
  const long double stopCm = d.route.stations[stop].position;
  if (stopCm - d.motion.odometerCm < 500) return;
  std::vector<TimedPoint> timed = TimedPoints(d, stop);
  if (timed.empty()) return;

  const RunModel model(d, allowedNowKmh, points, stopCm);
  for (TimedPoint& p : timed) p.cell = model.Cell(p.cm);
  const long double now = d.clock.clockTicks / kTicksPerSecond;
  std::vector<long double> seconds;
  const long double drawUpS = d.train.brakeType == 0 ? 0 : kDrawUpS;
  // The least time in hand over the points when running at `cap`.
  auto inHand = [&](long double cap, long double brakeDecel) {
    model.Run(cap, brakeDecel, seconds);
    long double least = 1e9L;
    for (const TimedPoint& p : timed) {
      const long double at = now + seconds[static_cast<size_t>(p.cell)] + (p.stop ? drawUpS : 0);
      least = std::min(least, p.seconds - at);
    }
    return least;
  };
  a.timed = true;
  a.timeInHandS = inHand(kNoLimitKmh, kTimetableBrakeDecels[0]);
  if (a.timeInHandS < kAimEarlyS) return;
  // The slowest cap that is still on time everywhere, slowing to it with the
  // lightest brake that takes up the time in hand.
  const long double top = d.train.maxSpeed > 0 ? d.train.maxSpeed : 200;
  for (long double brake : kTimetableBrakeDecels) {
    a.timetableBrakeDecel = brake;
    long double lo = kSlowestKmh, hi = std::max(kSlowestKmh, top);
    if (inHand(lo, brake) >= kAimEarlyS) {
      a.timetableKmh = lo;
      continue;
    }
    for (int k = 0; k < 12; ++k) {
      const long double mid = (lo + hi) / 2;
      (inHand(mid, brake) >= kAimEarlyS ? hi : lo) = mid;
    }
    a.timetableKmh = hi;
    return;
  }
}

}  // namespace varnok
