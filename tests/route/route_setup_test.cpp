/*
 * Checks the route set-up step. FrameToCm turns video frames into centimetres from the speed-unit
 * rows once BuildCalibration has run. SetUpRoute converts the frame fields of every table and
 * rebuilds the sorted transmitter list, beaconList. RouteStartStateFor, SortBeacons and
 * MoveMenuItems are checked on small hand-made routes. The last test takes the fixture route file
 * through loading and set-up together. Beacons flattens the list into comparable values, so whole
 * lists can be checked in one expectation.
 */
#include "route/route_setup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "data/CommonUtil.h"
#include "data/fatal_error.h"
#include "data/settings.h"
#include "data/temp_files.h"
#include "platform/pictures/picture_loader.h"

namespace varnok {
namespace {

using Cms = std::vector<long double>;

SpeedUnitRow Unit(int startFrame, int endFrame, long double startSpeed, long double endSpeed) {
  SpeedUnitRow row;
  row.startFrame = startFrame;
  row.endFrame = endFrame;
  row.startSpeed = startSpeed;
  row.endSpeed = endSpeed;
  return row;
}

StationData Station(const char* name, int trntype, int start, int pattern = 0, int genkai = 0) {
  StationData s;
  s.Name = name;
  s.trntype = trntype;
  s.Start = start;
  s.pattern = pattern;
  s.genkai = genkai;
  return s;
}

SignalData SignalPassing(int passFrame) {
  SignalData s;
  s.passFrame = passFrame;
  return s;
}

SpeedLimitData Limit(int limit, int kind, int startFrame) {
  SpeedLimitData l;
  l.limit = limit;
  l.transmitterKind = kind;
  l.startFrame = startFrame;
  return l;
}

// Calibrates as soon as the rows are added, so the speed units must all be passed here; the frame
// rate defaults to 30.
std::unique_ptr<RouteData> NewRoute(std::initializer_list<SpeedUnitRow> units,
                                    int videoFrameRate = 30) {
  auto route = std::make_unique<RouteData>();
  for (const SpeedUnitRow& u : units) route->speedUnits.Add(u);
  BuildCalibration(*route, videoFrameRate);
  return route;
}

// Holds PatternBeacon's fields with a defaulted ==, so EXPECT_EQ can compare whole vectors of
// them.
struct Beacon {
  long double position;
  int targetSpeed, signalIndex, stationIndex, kind;
  bool operator==(const Beacon&) const = default;
};

std::vector<Beacon> Beacons(const RouteData& route) {
  std::vector<Beacon> out;
  for (const PatternBeacon& b : route.beaconList) {
    out.push_back({b.position, b.targetSpeed, b.signalIndex, b.stationIndex, b.kind});
  }
  return out;
}

// gtest finds this by argument-dependent lookup in the same namespace and uses it to print Beacon
// values in failure messages.
void PrintTo(const Beacon& b, std::ostream* os) {
  *os << "{" << static_cast<double>(b.position) << " cm, " << b.targetSpeed << " km/h, sig "
      << b.signalIndex << ", sta " << b.stationIndex << ", kind " << b.kind << "}";
}

// 36 km/h is 1000 cm/s; at 30 frames/s the rows below are 33333.3 cm and
// then (100x + 0.025x^2) / 3 cm for x frames into the accelerating row.
std::unique_ptr<RouteData> FixtureLikeRoute() {
  return NewRoute({Unit(0, 1000, 36, 36), Unit(1000, 3000, 36, 72)});
}

TEST(FrameToCm, FollowsTheRecordedSpeedAcrossTheRows) {
  auto route = FixtureLikeRoute();
  struct Case {
    int frame;
    long double cm;
  };
  // Frame 1200 is 200 frames into the accelerating row: 33333 + (100 x 200 + 0.025 x 200 x 200) /
  // 3 = 33333 + 7000 = 40333. Frame 1500 gives 33333 + 56250 / 3, which rounds to 52083.
  const Case cases[] = {
      {0, 0},        {100, 3333},   {350, 11667},   {1000, 33333}, {1200, 40333},
      {1500, 52083}, {2000, 75000}, {3000, 133333}, {-1, 0},       {3001, 0},  // outside every row
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FrameToCm(*route, c.frame), c.cm) << "frame " << c.frame;
  }
}

TEST(FrameToCm, RoundsHalvesToEven) {
  // (3.6 + 3.6) / 7.2 is exactly 1, so frame f of row 0 at 8 frames/s is
  // exactly 12.5 x f cm.
  auto route = NewRoute({Unit(0, 10, 3.6L, 3.6L)}, 8);
  // Round half to even: 12.5 gives 12, 37.5 gives 38 and 62.5 gives 62.
  EXPECT_EQ(FrameToCm(*route, 1), 12);  // 12.5
  EXPECT_EQ(FrameToCm(*route, 3), 38);  // 37.5
  EXPECT_EQ(FrameToCm(*route, 5), 62);  // 62.5
}

TEST(FrameToCm, BoundaryFrameKeepsTheLaterRowsValue) {
  // The second row covers the first again at twice the speed, so the two rows
  // give different distances for the same frame.
  auto route = NewRoute({Unit(0, 100, 36, 36), Unit(0, 100, 72, 72)});
  // The later row starts from the whole first row's 3333 cm. 50 frames at 72 km/h add 3333 cm, and
  // 100 frames add 6667.
  EXPECT_EQ(FrameToCm(*route, 50), 3333 + 3333);
  EXPECT_EQ(FrameToCm(*route, 100), 3333 + 6667);
}

// The conversion as first written, walking every row for every frame.
long double WalkedCm(const RouteData& route, int fps, int frame) {
  // Only a row that covers the frame sets cm, and a later covering row overwrites an earlier one.
  // A frame outside every row stays 0.
  long double cm = 0;
  long double rowStart = 0;
  for (const SpeedUnitRow& row : route.speedUnits) {
    const long double span = static_cast<long double>(row.endFrame) - row.startFrame;
    if (row.startFrame <= frame && frame <= row.endFrame) {
      const long double offset = static_cast<long double>(frame) - row.startFrame;
      const long double speed =
          span == 0 ? row.startSpeed
                    : row.startSpeed + (row.endSpeed - row.startSpeed) / span * offset;
      // The distance into the row uses the mean of the start speed and the interpolated speed.
      // Dividing by 7.2 halves the sum and converts km/h to m/s, and the 100 turns metres into
      // centimetres.
      cm = rowStart + RoundHalfEven((speed + row.startSpeed) / 7.2L * offset / fps * 100);
    }
    // Every row's length is rounded on its own and added whether or not it covered the frame. A
    // reversed row's negative span lowers the start of later rows.
    rowStart += RoundHalfEven((row.startSpeed + row.endSpeed) * span / (fps * 0.072L));
  }
  return cm;
}

TEST(FrameToCm, AgreesWithAWalkOverEveryRow) {
  const std::vector<std::unique_ptr<RouteData>> routes = [] {
    std::vector<std::unique_ptr<RouteData>> r;
    r.push_back(NewRoute({Unit(0, 100, 36, 36), Unit(100, 200, 36, 72), Unit(200, 300, 72, 0)}));
    // A gap, a row of one frame, a reversed row.
    r.push_back(NewRoute({Unit(0, 100, 36, 72), Unit(150, 150, 50, 50), Unit(150, 250, 20, 40),
                          Unit(300, 280, 9, 9)}));
    // Out of order and overlapping.
    r.push_back(NewRoute({Unit(200, 300, 60, 60), Unit(0, 150, 30, 90), Unit(100, 250, 45, 45),
                          Unit(0, 400, 10, 80)}));
    return r;
  }();
  for (size_t t = 0; t < routes.size(); ++t) {
    // Frames -3 to 410 reach before, inside and beyond every row of all three tables.
    for (int frame = -3; frame <= 410; ++frame) {
      ASSERT_EQ(FrameToCm(*routes[t], frame), WalkedCm(*routes[t], 30, frame))
          << "table " << t << ", frame " << frame;
    }
  }
}

TEST(SetUpRoute, ConvertsEveryTableAndItsRowEnds) {
  auto route = FixtureLikeRoute();
  RouteData& r = *route;
  r.stations.Add(Station("甲", 0, 100, 0, 500));
  r.stations.Add(Station("乙", 0, 5000, 0, 500));  // beyond the calibration
  r.speedLimits.Add(Limit(60, 0, 1500));
  SpeedCheckData check;
  check.field3 = 1200;
  r.speedCheck1.Add(check);
  check.field3 = 2000;
  r.speedCheck2.Add(check);
  check.field3 = -5;
  r.speedCheck3.Add(check);
  TrafficSignalData traffic;
  traffic.frame = 1500;
  traffic.stopFrame = 1200;
  r.trafficSignals.Add(traffic);
  DopplerRow doppler;
  doppler.frame = 350;
  r.doppler.Add(doppler);
  TunnelRow tunnel;
  tunnel.startFrame = 1000;
  tunnel.endFrame = 2000;
  r.tunnels.Add(tunnel);

  SetUpRoute(r, 30);

  EXPECT_EQ(Cms({r.speedUnits[0].endCm, r.speedUnits[1].endCm}), Cms({33333, 133333}));
  // Station 甲 at frame 100 sits at 3333 cm, and genkai 500 puts position_s and position_e 500 cm
  // either side.
  EXPECT_EQ(Cms({r.stations[0].position, r.stations[0].position_s, r.stations[0].position_e}),
            Cms({3333, 2833, 3833}));
  // Outside the calibration nothing of the station is converted.
  EXPECT_EQ(Cms({r.stations[1].position, r.stations[1].position_s, r.stations[1].position_e}),
            Cms({0, 0, 0}));
  EXPECT_EQ(r.speedLimits[0].startCm, 52083);
  // Frame 1200 gives 40333 and frame 2000 gives 75000. The negative frame -5 lies outside the
  // calibration and gives 0.
  EXPECT_EQ(Cms({r.speedCheck1[0].field3Cm, r.speedCheck2[0].field3Cm, r.speedCheck3[0].field3Cm}),
            Cms({40333, 75000, 0}));
  EXPECT_EQ(Cms({r.trafficSignals[0].frameCm, r.trafficSignals[0].stopCm}), Cms({52083, 40333}));
  EXPECT_EQ(r.doppler[0].positionCm, 11667);
  EXPECT_EQ(Cms({r.tunnels[0].startCm, r.tunnels[0].endCm}), Cms({33333, 75000}));
  // A limit without a pattern still makes a transmitter, of its own kind 0.
  EXPECT_EQ(Beacons(r), std::vector<Beacon>({{52083, 60, 0, 0, 0}}));
}

TEST(SetUpRoute, MakesTransmittersForSignalsLimitsAndPatternStops) {
  // 36 km/h at 10 frames/s: frame f is 100 f cm.
  auto route = NewRoute({Unit(0, 100, 36, 36)});
  RouteData& r = *route;
  r.signals.Add(SignalPassing(5));
  r.signals.Add(SignalPassing(8));
  r.signals.Add(SignalPassing(500));  // outside: no transmitter
  r.speedLimits.Add(Limit(60, 1, 5));
  r.speedLimits.Add(Limit(45, 0, 1));
  r.stations.Add(Station("甲", 0, 0, 5));  // stop pattern 5 m beyond: 500 cm
  r.stations.Add(Station("乙", 0, 2, 0));  // no pattern
  r.stations.Add(Station("丙", 2, 3, 3));  // no doors: no transmitter
  r.stations.Add(Station("丁", 1, 4, 1));  // passing point
  r.stations.Add(Station("戊", 0, 1, 1));

  SetUpRoute(r, 10);

  // Equal positions keep their append order: signal, speed limit, station.
  EXPECT_EQ(Beacons(r), std::vector<Beacon>({
                            {100, 45, 0, 0, 0},
                            {200, 0, 0, 4, 3},
                            {500, 6, 0, 0, 2},
                            {500, 60, 0, 0, 1},
                            {500, 0, 0, 0, 3},
                            {800, 6, 1, 0, 2},
                        }));
}

TEST(SetUpRoute, SignalOnACalibrationBoundaryMakesTwoTransmitters) {
  auto route = FixtureLikeRoute();
  // Frame 1000 is the end of the first row and the start of the second. Both rows cover it, each
  // giving 33333 cm, so the signal gets two transmitters.
  route->signals.Add(SignalPassing(1000));
  route->signals.Add(SignalPassing(350));
  SetUpRoute(*route, 30);
  EXPECT_EQ(Beacons(*route), std::vector<Beacon>({
                                 {11667, 6, 1, 0, 2},
                                 {33333, 6, 0, 0, 2},
                                 {33333, 6, 0, 0, 2},
                             }));
}

TEST(SetUpRoute, RunsAgainFromAClearList) {
  auto route = FixtureLikeRoute();
  route->signals.Add(SignalPassing(350));
  SetUpRoute(*route, 30);
  // A second run clears the list first, so it still holds one transmitter.
  SetUpRoute(*route, 30);
  EXPECT_EQ(route->beaconList.count, 1);
}

TEST(SetUpRoute, TooManyTransmittersOrNoFrameRateIsAnError) {
  auto route = NewRoute({Unit(0, 100, 36, 36), Unit(100, 200, 36, 36)});
  // 251 signals on the boundary give 502 transmitters.
  for (int i = 0; i < 251; ++i) route->signals.Add(SignalPassing(100));
  EXPECT_THROW(SetUpRoute(*route, 30), FatalError);
  EXPECT_THROW(SetUpRoute(*route, 0), FatalError);
}

TEST(SortBeacons, IsAStableAscendingSort) {
  FixedTable<PatternBeacon, RouteData::kMaxRows> beacons;
  const long double positions[] = {30, 10, 30, 10, 20};
  for (int i = 0; i < 5; ++i) beacons.Add(PatternBeacon{positions[i], 0, 0, 0, i + 1});
  SortBeacons(beacons);
  std::vector<int> kinds;
  for (const PatternBeacon& b : beacons) kinds.push_back(b.kind);
  // The 10s come first in their original order (2, 4), then the 20 (5), then the 30s (1, 3).
  EXPECT_EQ(kinds, std::vector<int>({2, 4, 5, 1, 3}));
}

TEST(RouteStartState, StartsAtTheStartPositionOrTheChosenStation) {
  auto route = FixtureLikeRoute();
  RouteData& r = *route;
  r.startPos = 120;
  r.preTrainStartFrame = 400;
  r.stations.Add(Station("甲", 0, 100));
  r.stations.Add(Station("乙", 2, 2000));
  SpeedCheckData check;
  check.field3 = 1200;  // 40333 cm, between the two stations
  r.speedCheck1.Add(check);
  TrafficSignalData traffic;
  traffic.phases[0].duration = 30;
  traffic.phases[1].duration = 50;
  r.trafficSignals.Add(traffic);
  SetUpRoute(r, 30);

  RouteStartState first = RouteStartStateFor(r, 0);
  // videoFrame comes from startPos. The odometer and stop target come from station 0's position:
  // frame 100 gives 3333 cm.
  EXPECT_EQ(first.videoFrame, 120);
  EXPECT_EQ(first.odometerCm, 3333);
  EXPECT_EQ(first.stopTargetCm, 3333);
  EXPECT_FALSE(first.speedCheck1Done[0]);
  EXPECT_EQ(first.precedingTrainFrame, 400);
  EXPECT_EQ(first.trafficSignals[0].phase, 1);
  EXPECT_EQ(first.trafficSignals[0].counters, (std::array<int, 6>{30, 0, 0, 0, 0, 0}));
  EXPECT_EQ(first.nextSignalAspect, 999);
  EXPECT_EQ(first.lastSignalAspect, 999);
  EXPECT_EQ(first.nextSignalId, 999);
  EXPECT_TRUE(first.doorsOpen && first.doorsHeldOpen);

  RouteStartState second = RouteStartStateFor(r, 1);
  EXPECT_EQ(second.videoFrame, 2000);
  EXPECT_EQ(second.odometerCm, 75000);
  // Starting at station 乙 (75000 cm) counts the 40333 cm check behind it as already done.
  EXPECT_TRUE(second.speedCheck1Done[0]);
  EXPECT_FALSE(second.doorsOpen || second.doorsHeldOpen);  // no door operation there
}

TEST(MoveMenuItems, ListsDoorAndDoorlessStopsInTheRangeButNeverTheLastStation) {
  auto route = std::make_unique<RouteData>();
  const int kinds[] = {0, 1, 2, 3, 0, 2};
  const char* names[] = {"甲", "乙", "丙", "丁", "戊", "己"};
  // Stations sit at frames 0 to 50, with kinds 0, 1, 2, 3, 0, 2.
  for (int i = 0; i < 6; ++i) route->stations.Add(Station(names[i], kinds[i], 10 * i));

  struct Case {
    int first, limit;
    std::vector<std::string> items;
  };
  // The range runs from first up to but not including limit. Kinds 0 and 2 are listed; kinds 1 and
  // 3 and the last station are not. Each item is named "Sta" plus the index and captioned with the
  // station name. {5, 6} reaches only the last station and so is empty.
  const Case cases[] = {
      {0, 100, {"Sta0:甲", "Sta2:丙", "Sta4:戊"}},
      {1, 4, {"Sta2:丙"}},
      {2, 5, {"Sta2:丙", "Sta4:戊"}},
      {5, 6, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> items;
    for (const MenuItem& item : MoveMenuItems(*route, c.first, c.limit)) {
      items.push_back(item.name + ":" + item.caption);
    }
    EXPECT_EQ(items, c.items) << c.first << ".." << c.limit;
  }
}

// The fixture route through loading and set-up together.
TEST(RouteSetUp, FixtureRouteGetsItsTransmittersAndMenu) {
  test::TempDir dir;
  std::filesystem::copy_file(VARNOK_TEST_DATA "/data/fixtures/route/line_fixture.dat",
                             dir / "line_fixture.dat");
  Picture p;
  p.Resize(2, 2);
  // A 2x2 picture is written under each of these paths before the route file is loaded.
  for (const char* name :
       {"image/staf.png", "image/staf2.png", "image/monitor.png", "image/teimoku.png",
        "image/lineS.png", "image/lineM.png", "image/lineE.png", "image/slope.png",
        "image/limit.png", "image/remain.png", "image/cross.png", "image/other.png",
        "image/signal.png", "image/sub0.png", "image/sub1.png", "image/sub2.png"}) {
    std::filesystem::create_directories(std::filesystem::path(dir / name).parent_path());
    ASSERT_TRUE(SavePng(p, dir / name));
  }
  ProgramSettings settings;
  settings.videoFrameRate = 30;
  auto route = std::make_unique<RouteData>();
  Scene scene;
  LoadRouteFile(dir.Dir(), "line_fixture.dat", "train_test.dat", settings, *route, scene);
  // Set-up runs after loading, at the frame rate taken from the same settings.
  SetUpRoute(*route, settings.videoFrameRate);

  EXPECT_EQ(Beacons(*route), std::vector<Beacon>({
                                 {6333, 0, 0, 0, 3},
                                 {11667, 6, 0, 0, 2},
                                 {33333, 6, 1, 0, 2},
                                 {33333, 6, 1, 0, 2},
                                 {52083, 60, 0, 0, 1},
                             }));
  EXPECT_EQ(route->trafficSignals[0].frameCm, 102083);
  EXPECT_EQ(route->trafficSignals[0].stopCm, 96333);
  EXPECT_EQ(route->speedCheck2[0].field3Cm, 80083);
  std::vector<std::string> names;
  for (const MenuItem& item : MoveMenuItems(*route, 0, 4)) names.push_back(item.name);
  EXPECT_EQ(names, std::vector<std::string>({"Sta0", "Sta2"}));
}

}  // namespace
}  // namespace varnok
