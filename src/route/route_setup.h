// The route set-up after loading: frame numbers become distances, the
// pattern transmitter list is built, the start state is derived and the Move
// menu items are listed.
#pragma once

#include <array>
#include <vector>

#include "data/route.h"
#include "drive/traffic_phase.h"
#include "platform/screen.h"

namespace varnok {

// Fills every [SpeedUnit] row's endCm and indexes the rows by frame, once for
// the drive. A frame rate that is not positive raises FatalError.
void BuildCalibration(RouteData& route, int videoFrameRate);

// The distance of `frame` in cm by the calibration BuildCalibration made:
// every row with startFrame <= frame <= endFrame converts it and the last
// such row's value stays; 0 when no row holds the frame.
long double FrameToCm(const RouteData& route, int frame);

// The speed in km/h the camera train was filmed at on `frame` of `row`,
// unrounded.
long double RecordedSpeed(const SpeedUnitRow& row, int frame);

// Builds the calibration, then fills the cm fields of [Signal] transmitters,
// [SpeedLimit], [SpeedCheck1..3], [Station], [TrafficSignal], [Doppler] and
// [Tunnel], appending one transmitter per converting calibration row to
// `beaconList`, then sorts the list by position (equal positions keep their
// order: signals, then speed limits, then stations). A list beyond its 501
// entries, or a frame rate that is not positive, raises FatalError.
void SetUpRoute(RouteData& route, int videoFrameRate);

// The exchange sort of the transmitter list: ascending position, stable.
void SortBeacons(FixedTable<PatternBeacon, RouteData::kMaxRows>& beacons);

// What the route leaves for the route operation when a drive starts at
// station `firstMenuStation`; everything not named here starts cleared.
struct RouteStartState {
  static constexpr int kNoAspect = 999;
  int videoFrame = 0;
  long double odometerCm = 0;
  long double stopTargetCm = 0;
  std::array<bool, RouteData::kMaxRows> speedCheck1Done{};
  int precedingTrainFrame = 0;
  std::array<TrafficPhaseState, RouteData::kMaxRows> trafficSignals{};
  int nextSignalAspect = kNoAspect;
  int lastSignalAspect = kNoAspect;
  int nextSignalId = kNoAspect;
  bool doorsOpen = false;
  bool doorsHeldOpen = false;
};

// Needs the distances of SetUpRoute.
RouteStartState RouteStartStateFor(const RouteData& route, int firstMenuStation);

// The items of the Move menu ("GoTo1"), in ascending station order: component
// name "Sta" + index, caption the station name, for stations of kind 0 or 2
// with firstMenuStation <= index < menuStationLimit, never the last station.
// Their click handler is the move to a station.
std::vector<MenuItem> MoveMenuItems(const RouteData& route, int firstMenuStation,
                                    int menuStationLimit);

}  // namespace varnok
