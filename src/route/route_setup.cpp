#include "route/route_setup.h"

#include <stdexcept>
#include <string>
#include <utility>

#include "data/CommonUtil.h"
#include "data/fatal_error.h"

namespace varnok {

namespace {

constexpr int kSignalTargetSpeed = 6;
constexpr int kSignalKind = 2;
constexpr int kStationKind = 3;
constexpr int kCmPerMetre = 100;

// The [SpeedUnit] rows with the distance at the start of each.
class Calibration {
 public:
  Calibration(const RouteData& route, int videoFrameRate)
      : units_(route.speedUnits), fps_(videoFrameRate) {
    // The frame rate divides every distance.
    if (fps_ <= 0) throw FatalError("stringファイルに誤りがあります");
    long double distance = 0;
    for (const SpeedUnitRow& row : units_) {
      startCm_.push_back(distance);
      long double frames = static_cast<long double>(row.endFrame) - row.startFrame;
      // Halves to even, like every distance of the conversion.
      distance += RoundHalfEven((row.startSpeed + row.endSpeed) * frames / (fps_ * 0.072L));
      endCm_.push_back(distance);
    }
  }

  int Rows() const { return units_.count; }
  long double EndCm(int r) const { return endCm_[static_cast<size_t>(r)]; }

  // Both ends are inclusive here, so a boundary frame is held by two rows.
  bool Holds(int r, int frame) const {
    return units_[r].startFrame <= frame && frame <= units_[r].endFrame;
  }

  // The mean of the two speeds in km/h over 3.6 is m/s; times the seconds of
  // the frames, times 100.
  long double Cm(int r, int frame) const {
    const SpeedUnitRow& row = units_[r];
    long double span = static_cast<long double>(row.endFrame) - row.startFrame;
    long double offset = static_cast<long double>(frame) - row.startFrame;
    // A row of one frame holds only its start, where the speed is startSpeed.
    long double speed = span == 0
                            ? row.startSpeed
                            : row.startSpeed + (row.endSpeed - row.startSpeed) / span * offset;
    return startCm_[static_cast<size_t>(r)] +
           RoundHalfEven((speed + row.startSpeed) / 7.2L * offset / fps_ * 100);
  }

  // The later row's value stays; 0 outside every row.
  long double Convert(int frame) const {
    long double cm = 0;
    for (int r = 0; r < Rows(); ++r) {
      if (Holds(r, frame)) cm = Cm(r, frame);
    }
    return cm;
  }

 private:
  const BoundedTable<SpeedUnitRow, 30000>& units_;
  int fps_;
  std::vector<long double> startCm_;
  std::vector<long double> endCm_;
};

void AddBeacon(RouteData& route, const PatternBeacon& beacon, const char* table) {
  try {
    route.beaconList.Add(beacon);
  } catch (const std::length_error&) {
    throw FatalError(std::string("路線ファイルに誤りがあります。") + table + ":地上子が多すぎます");
  }
}

// Signals, speed limits and stations each walk the calibration on their own,
// which fixes the append order of their transmitters.
void ConvertSignals(RouteData& route, const Calibration& cal) {
  for (int r = 0; r < cal.Rows(); ++r) {
    for (int i = 0; i < route.signals.count; ++i) {
      int frame = route.signals[i].passFrame;
      if (!cal.Holds(r, frame)) continue;
      AddBeacon(route, PatternBeacon{cal.Cm(r, frame), kSignalTargetSpeed, i, 0, kSignalKind},
                "[Signal]");
    }
  }
}

void ConvertSpeedLimits(RouteData& route, const Calibration& cal) {
  for (SpeedLimitData& limit : route.speedLimits.rows) limit.startCm = 0;
  for (int r = 0; r < cal.Rows(); ++r) {
    for (int i = 0; i < route.speedLimits.count; ++i) {
      SpeedLimitData& limit = route.speedLimits[i];
      if (!cal.Holds(r, limit.startFrame)) continue;
      limit.startCm = cal.Cm(r, limit.startFrame);
      AddBeacon(route, PatternBeacon{limit.startCm, limit.limit, 0, 0, limit.transmitterKind},
                "[SpeedLimit]");
    }
  }
}

void ConvertStations(RouteData& route, const Calibration& cal) {
  for (StationData& s : route.stations.rows) s.position = s.position_s = s.position_e = 0;
  for (int r = 0; r < cal.Rows(); ++r) {
    for (int i = 0; i < route.stations.count; ++i) {
      StationData& s = route.stations[i];
      if (!cal.Holds(r, s.Start)) continue;
      s.position = cal.Cm(r, s.Start);
      s.position_s = s.position - s.genkai;
      s.position_e = s.position + s.genkai;
      if (s.trntype == 0 && s.pattern >= 1) {
        long double target = s.position + static_cast<long double>(s.pattern) * kCmPerMetre;
        AddBeacon(route, PatternBeacon{target, 0, 0, i, kStationKind}, "[Station]");
      }
    }
  }
}

void ConvertOtherTables(RouteData& route, const Calibration& cal) {
  for (auto* checks : {&route.speedCheck1, &route.speedCheck2, &route.speedCheck3}) {
    for (int i = 0; i < checks->count; ++i) {
      (*checks)[i].field3Cm = cal.Convert((*checks)[i].field3);
    }
  }
  for (int i = 0; i < route.trafficSignals.count; ++i) {
    TrafficSignalData& t = route.trafficSignals[i];
    t.frameCm = cal.Convert(t.frame);
    t.stopCm = cal.Convert(t.stopFrame);
  }
  for (int i = 0; i < route.doppler.count; ++i) {
    route.doppler[i].positionCm = cal.Convert(route.doppler[i].frame);
  }
  for (int i = 0; i < route.tunnels.count; ++i) {
    TunnelRow& t = route.tunnels[i];
    t.startCm = cal.Convert(t.startFrame);
    t.endCm = cal.Convert(t.endFrame);
  }
}

}  // namespace

long double FrameToCm(const RouteData& route, int videoFrameRate, int frame) {
  return Calibration(route, videoFrameRate).Convert(frame);
}

void SetUpRoute(RouteData& route, int videoFrameRate) {
  Calibration cal(route, videoFrameRate);
  for (int r = 0; r < cal.Rows(); ++r) route.speedUnits[r].endCm = cal.EndCm(r);

  route.beaconList.Clear();
  ConvertSignals(route, cal);
  ConvertSpeedLimits(route, cal);
  ConvertStations(route, cal);
  ConvertOtherTables(route, cal);
  SortBeacons(route.beaconList);
}

void SortBeacons(FixedTable<PatternBeacon, RouteData::kMaxRows>& beacons) {
  const int n = beacons.count;
  for (int i = 0; i < n; ++i) {
    for (int j = n - 1; j > i; --j) {
      if (beacons[j].position < beacons[j - 1].position) std::swap(beacons[j], beacons[j - 1]);
    }
  }
}

RouteStartState RouteStartStateFor(const RouteData& route, int firstMenuStation) {
  RouteStartState state;
  const bool known = firstMenuStation >= 0 && firstMenuStation < route.stations.count;
  const StationData start = known ? route.stations[firstMenuStation] : StationData{};

  state.videoFrame = firstMenuStation >= 1 ? start.Start : route.startPos;
  state.odometerCm = start.position;
  state.stopTargetCm = start.position;
  for (int i = 0; i < route.speedCheck1.count; ++i) {
    state.speedCheck1Done[static_cast<size_t>(i)] =
        route.speedCheck1[i].field3Cm < state.odometerCm;
  }
  state.precedingTrainFrame = route.preTrainStartFrame;
  for (int i = 0; i < route.trafficSignals.count; ++i) {
    state.trafficSignals[static_cast<size_t>(i)].counters[0] =
        route.trafficSignals[i].phases[0].duration;
  }
  if (known && start.trntype == 0) {
    state.doorsOpen = true;
    state.doorsHeldOpen = true;
  }
  return state;
}

std::vector<MenuItem> MoveMenuItems(const RouteData& route, int firstMenuStation,
                                    int menuStationLimit) {
  // The items were inserted from the second-to-last station down, each at the
  // top, which leaves them in ascending order.
  std::vector<MenuItem> items;
  for (int i = 0; i < route.stations.count - 1; ++i) {
    const StationData& s = route.stations[i];
    if (s.trntype != 0 && s.trntype != 2) continue;
    if (i < firstMenuStation || i >= menuStationLimit) continue;
    MenuItem item;
    item.name = "Sta" + std::to_string(i);
    item.caption = s.Name;
    items.push_back(std::move(item));
  }
  return items;
}

}  // namespace varnok
