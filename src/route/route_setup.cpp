/*
 * Converts a route's frame-based tables into distances in centimetres, using the recorded speed
 * rows, and builds the sorted list of pattern transmitters. BuildCalibration must run first: it
 * stores the frame rate, writes each speed row's cumulative endCm and builds the two row indexes
 * that Cm and FrameToCm read. SetUpRoute then clears the beacon list and lets signals, speed
 * limits and stations each append their transmitters while converting their positions. It converts
 * the remaining tables through FrameToCm and sorts the beacons by position. RouteStartStateFor and
 * MoveMenuItems then read the converted stations to set up a start and the station menu.
 */
#include "route/route_setup.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "data/CommonUtil.h"
#include "data/fatal_error.h"

namespace varnok {

namespace {

constexpr int kSignalTargetSpeed = 6;
constexpr int kSignalKind = 2;
constexpr int kStationKind = 3;
constexpr int kCmPerMetre = 100;

// Both ends are inclusive in the conversion, so a boundary frame is held by
// two rows.
bool Converts(const SpeedUnitRow& row, int frame) {
  return row.startFrame <= frame && frame <= row.endFrame;
}

// The mean of the two speeds in km/h over 3.6 is m/s; times the seconds of
// the frames, times 100, from the distance at the start of row `r`.
long double Cm(const RouteData& route, int r, int frame) {
  const SpeedUnitRow& row = route.speedUnits[r];
  const long double span = static_cast<long double>(row.endFrame) - row.startFrame;
  const long double offset = static_cast<long double>(frame) - row.startFrame;
  // A row of one frame holds only its start, where the speed is startSpeed.
  const long double speed =
      span == 0 ? row.startSpeed : row.startSpeed + (row.endSpeed - row.startSpeed) / span * offset;
  // Row 0 starts at 0 cm and every later row at the endCm BuildCalibration wrote for the row
  // before, so Cm only gives distances after the calibration is built.
  const long double startCm = r == 0 ? 0 : route.speedUnits[r - 1].endCm;
  // Example: speeds 36 to 72 over a span of 30 frames at 30 fps, offset 15: speed is 54, (54 + 36)
  // / 7.2 = 12.5 m/s, times 0.5 s times 100 gives 625 cm.
  return startCm +
         RoundHalfEven((speed + row.startSpeed) / 7.2L * offset / route.calibrationFrameRate * 100);
}

// The table's overflow, reported by Add as std::length_error, becomes a FatalError that names the
// table whose transmitters did not fit.
void AddBeacon(RouteData& route, const PatternBeacon& beacon, const char* table) {
  try {
    route.beaconList.Add(beacon);
  } catch (const std::length_error&) {
    throw FatalError(std::string("路線ファイルに誤りがあります。") + table + ":地上子が多すぎます");
  }
}

// Signals, speed limits and stations each walk the calibration on their own,
// which fixes the append order of their transmitters.
void ConvertSignals(RouteData& route) {
  for (int r = 0; r < route.speedUnits.count; ++r) {
    for (int i = 0; i < route.signals.count; ++i) {
      int frame = route.signals[i].passFrame;
      if (!Converts(route.speedUnits[r], frame)) continue;
      AddBeacon(route, PatternBeacon{Cm(route, r, frame), kSignalTargetSpeed, i, 0, kSignalKind},
                "[Signal]");
    }
  }
}

void ConvertSpeedLimits(RouteData& route) {
  // Reset first, so a limit whose start frame lies in no speed row ends with 0 rather than any
  // earlier value.
  for (SpeedLimitData& limit : route.speedLimits.rows) limit.startCm = 0;
  for (int r = 0; r < route.speedUnits.count; ++r) {
    for (int i = 0; i < route.speedLimits.count; ++i) {
      SpeedLimitData& limit = route.speedLimits[i];
      if (!Converts(route.speedUnits[r], limit.startFrame)) continue;
      limit.startCm = Cm(route, r, limit.startFrame);
      AddBeacon(route, PatternBeacon{limit.startCm, limit.limit, 0, 0, limit.transmitterKind},
                "[SpeedLimit]");
    }
  }
}

void ConvertStations(RouteData& route) {
  // Reset first, so a station whose Start lies in no speed row keeps all three positions at 0.
  for (StationData& s : route.stations.rows) s.position = s.position_s = s.position_e = 0;
  for (int r = 0; r < route.speedUnits.count; ++r) {
    for (int i = 0; i < route.stations.count; ++i) {
      StationData& s = route.stations[i];
      if (!Converts(route.speedUnits[r], s.Start)) continue;
      s.position = Cm(route, r, s.Start);
      // position_s and position_e bound a window of genkai on each side of the stop position.
      s.position_s = s.position - s.genkai;
      s.position_e = s.position + s.genkai;
      // Only stations with trntype 0 and a pattern of at least 1 get a transmitter, placed pattern
      // metres past the stop: position 50000 cm with pattern 30 gives 53000 cm.
      if (s.trntype == 0 && s.pattern >= 1) {
        long double target = s.position + static_cast<long double>(s.pattern) * kCmPerMetre;
        AddBeacon(route, PatternBeacon{target, 0, 0, i, kStationKind}, "[Station]");
      }
    }
  }
}

// These tables get no transmitters; each frame is looked up through the inclusive index, and a
// frame in no row becomes 0 cm.
void ConvertOtherTables(RouteData& route) {
  for (auto* checks : {&route.speedCheck1, &route.speedCheck2, &route.speedCheck3}) {
    for (int i = 0; i < checks->count; ++i) {
      (*checks)[i].field3Cm = FrameToCm(route, (*checks)[i].field3);
    }
  }
  for (int i = 0; i < route.trafficSignals.count; ++i) {
    TrafficSignalData& t = route.trafficSignals[i];
    t.frameCm = FrameToCm(route, t.frame);
    t.stopCm = FrameToCm(route, t.stopFrame);
  }
  for (int i = 0; i < route.doppler.count; ++i) {
    route.doppler[i].positionCm = FrameToCm(route, route.doppler[i].frame);
  }
  for (int i = 0; i < route.tunnels.count; ++i) {
    TunnelRow& t = route.tunnels[i];
    t.startCm = FrameToCm(route, t.startFrame);
    t.endCm = FrameToCm(route, t.endFrame);
  }
}

}  // namespace

void BuildCalibration(RouteData& route, int videoFrameRate) {
  // The frame rate divides every distance.
  if (videoFrameRate <= 0) throw FatalError("stringファイルに誤りがあります");
  route.calibrationFrameRate = videoFrameRate;
  std::vector<std::pair<int64_t, int64_t>> running;
  std::vector<std::pair<int64_t, int64_t>> converting;
  long double distance = 0;
  for (SpeedUnitRow& row : route.speedUnits.rows) {
    const long double frames = static_cast<long double>(row.endFrame) - row.startFrame;
    // Halves to even, like every distance of the conversion.
    distance += RoundHalfEven((row.startSpeed + row.endSpeed) * frames / (videoFrameRate * 0.072L));
    // endCm is cumulative. Example: 36 km/h at both ends over 30 frames at 30 fps adds 72 × 30 /
    // (30 × 0.072) = 1000 cm, ten metres in one second.
    row.endCm = distance;
    running.emplace_back(row.startFrame, row.endFrame);
    // This index's ranges end one frame later than in the first index, widened to 64 bits before
    // the addition so an end frame at the int maximum cannot overflow.
    converting.emplace_back(row.startFrame, int64_t{row.endFrame} + 1);
  }
  route.speedUnitIndex.Build(running);
  route.speedUnitIndexInclusive.Build(converting);
}

long double FrameToCm(const RouteData& route, int frame) {
  // The row is the index's last entry for the frame; a negative index means no row holds it, and
  // the distance is 0.
  const int r = route.speedUnitIndexInclusive.At(frame).last;
  return r < 0 ? 0 : Cm(route, r, frame);
}

long double RecordedSpeed(const SpeedUnitRow& row, int frame) {
  // In 80-bit arithmetic: frames anywhere in the int range cannot overflow.
  const long double slope = (row.endSpeed - row.startSpeed) /
                            (static_cast<long double>(row.endFrame) - row.startFrame);
  return row.startSpeed + slope * (static_cast<long double>(frame) - row.startFrame);
}

void SetUpRoute(RouteData& route, int videoFrameRate) {
  // The calibration comes first because every conversion below reads endCm, the frame rate and the
  // inclusive index.
  BuildCalibration(route, videoFrameRate);
  route.beaconList.Clear();
  ConvertSignals(route);
  ConvertSpeedLimits(route);
  ConvertStations(route);
  ConvertOtherTables(route);
  // Sorting runs once after all appends, since the three tables append in separate passes.
  SortBeacons(route.beaconList);
}

void SortBeacons(FixedTable<PatternBeacon, RouteData::kMaxRows>& beacons) {
  const int n = beacons.count;
  // A bubble sort from the end that swaps only on a strictly smaller position, so beacons at equal
  // positions keep their append order: signals, then speed limits, then stations.
  for (int i = 0; i < n; ++i) {
    for (int j = n - 1; j > i; --j) {
      if (beacons[j].position < beacons[j - 1].position) std::swap(beacons[j], beacons[j - 1]);
    }
  }
}

RouteStartState RouteStartStateFor(const RouteData& route, int firstMenuStation) {
  RouteStartState state;
  const bool known = firstMenuStation >= 0 && firstMenuStation < route.stations.count;
  // An index outside the stations uses a default-constructed station instead of reading the table.
  const StationData start = known ? route.stations[firstMenuStation] : StationData{};

  // Index 0 and negative indices start from the route's startPos; later stations start at their
  // own Start frame.
  state.videoFrame = firstMenuStation >= 1 ? start.Start : route.startPos;
  state.odometerCm = start.position;
  state.stopTargetCm = start.position;
  // Checks whose converted position lies strictly behind the start odometer are marked done.
  for (int i = 0; i < route.speedCheck1.count; ++i) {
    state.speedCheck1Done[static_cast<size_t>(i)] =
        route.speedCheck1[i].field3Cm < state.odometerCm;
  }
  state.precedingTrainFrame = route.preTrainStartFrame;
  for (int i = 0; i < route.trafficSignals.count; ++i) {
    // Each traffic signal's first counter starts at the duration of its first phase.
    state.trafficSignals[static_cast<size_t>(i)].counters[0] =
        route.trafficSignals[i].phases[0].duration;
  }
  // Starting at a known station of trntype 0 begins with the doors open and held open.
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
  // The last station never gets an item; others need trntype 0 or 2 and an index from
  // firstMenuStation up to but not including menuStationLimit, so with 2 and 5 only stations 2, 3
  // and 4 qualify.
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
