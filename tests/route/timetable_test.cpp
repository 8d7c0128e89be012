#include "route/timetable.h"

#include <gtest/gtest.h>

#include "route/moves.h"
#include "station_harness.h"

namespace varnok::testing {
namespace {

TEST(Clock, Text) {
  struct Case {
    int ticks;
    const char* text;
  };
  for (const Case& c :
       {Case{(12 * 3600 + 34 * 60 + 56) * 30, "12:34:56"}, Case{25 * 108000, "25:00:00"},
        Case{0, "00:00:00"}, Case{(9 * 3600 + 5) * 30 + 29, "09:00:05"}}) {
    EXPECT_EQ(ClockTextFor(c.ticks), c.text);
  }
}

TEST(Clock, TextChangesOncePerSecond) {
  DriveHarness h;
  Drive& d = h.d();
  timecalc(d, 30 * 100);
  EXPECT_EQ(d.clock.clockText, "00:01:40");
  d.clock.clockText = "x";
  timecalc(d, 30 * 100 + 29);
  EXPECT_EQ(d.clock.clockText, "x");
  timecalc(d, 30 * 101);
  EXPECT_EQ(d.clock.clockText, "00:01:41");
}

// Lateness d = clock - scheduled, in ticks of 1/30 s.
TEST(Clock, PunctualityBands) {
  struct Case {
    int late, typ, entry;
  };
  const Case cases[] = {
      {0, 1, 18},    {0, 0, 17},    {450, 1, 18},  {-450, 1, 18}, {451, 1, 6},
      {600, 1, 6},   {603, 1, 7},   {900, 1, 7},   {901, 1, 8},   {1500, 1, 9},
      {1501, 1, 10}, {2100, 1, 11}, {2400, 1, 12}, {2401, 1, -1}, {-480, 1, -1},
  };
  DriveHarness h;
  Drive& d = h.d();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.late);
    d.clock.clockTicks = 36000 + c.late;
    EXPECT_EQ(Timekanko(d, 36000, c.typ), c.entry);
  }
}

TEST(Clock, StartTimes) {
  StationLine line(0);
  Drive& d = line.d();
  const auto& st = d.route.stations;
  // Arrival 2 s and departure 3 s fit before the departure time.
  EXPECT_EQ(StartClockFor(d, 1), st[1].deptime - 150);
  // From the first station only the departure sound is allowed for.
  EXPECT_EQ(StartClockFor(d, 0, true), st[0].deptime - 90);
  // Untimed between two timed stations: by position.
  d.route.stations[3].deptime = st[1].deptime + 6000;
  d.route.stations[2].trntype = 0;
  EXPECT_EQ(StartClockFor(d, 2), st[1].deptime + 3000 - 150);
}

TEST(Clock, TimeCheckPointIsDueWhileTheTrainRunsWithinIt) {
  StationLine line(0);
  Drive& d = line.d();
  TimeRow row;
  row.startFrame = 100;
  row.endFrame = 200;
  row.scheduled = 5000;
  d.route.times.Add(row);
  d.video.videoFrame = 150;
  d.motion.speedKmh = 50;
  d.motion.stopTargetCm = 100000;
  d.motion.odometerCm = 95000;  // 50 m short: too close to the stop
  line.Tick();
  EXPECT_EQ(d.clock.timeRowDue[0], 0);
  d.motion.odometerCm = 80000;
  line.Tick();
  EXPECT_EQ(d.clock.timeRowDue[0], 1);
  EXPECT_EQ(d.callouts.pendingCallout, 900);
  // Standing within it, it is not due; running on, it is due again and the
  // call-out key takes it as a new one.
  d.motion.speedKmh = 0;
  d.callouts.pendingCallout = 999;
  d.callouts.lastCalloutCode = 1400;
  line.Tick();
  EXPECT_EQ(d.clock.timeRowDue[0], 0);
  EXPECT_EQ(d.callouts.pendingCallout, 999);
  d.motion.speedKmh = 20;
  line.Tick();
  EXPECT_EQ(d.callouts.pendingCallout, 900);
  EXPECT_EQ(d.callouts.lastCalloutCode, -1);
}

// A move puts the train at the platform with a fresh station cycle and the
// clock from the timetable.
TEST(Move, ToAnUntimedStation) {
  StationLine line(0);
  Drive& d = line.d();
  d.route.stations[2].trntype = 0;
  d.route.stations[3].deptime = d.route.stations[1].deptime + 6000;
  d.stations.departed.fill(1);
  d.stations.closed.fill(1);
  d.stations.inStopWindow[1] = 1;
  d.stations.runEnded = 1;
  d.motion.speedKmh = 40;
  d.handles.powerHandle = 3;

  StationClick(d, 2);
  EXPECT_EQ(d.clock.clockTicks, d.route.stations[1].deptime + 3000 - 150);
  EXPECT_EQ(d.motion.odometerCm, d.route.stations[2].position);
  EXPECT_EQ(d.stations.nextStopStation, 2);
  EXPECT_EQ(d.video.videoFrame, d.route.stations[2].Start);
  EXPECT_EQ(d.motion.speedKmh, 0);
  EXPECT_EQ(d.handles.powerHandle, 0);
  EXPECT_EQ(d.handles.brakeHandle, 1 - d.train.brake);
  EXPECT_EQ(d.stations.runEnded, 0);
  EXPECT_EQ(d.stations.departed[1], 0);
  EXPECT_EQ(d.stations.inStopWindow[1], 0);
  EXPECT_EQ(d.stations.arrived[2], 1);  // a conductor's train already stands there
  EXPECT_EQ(d.texts.nextStationText, "ただいま 通過");

  // The conductor opens the doors and the stop runs from there.
  line.Tick();
  EXPECT_EQ(d.stations.doorsOpen, 1);
  EXPECT_EQ(d.stations.stopMarker, 12);
}

TEST(Move, DuringAStationClipReturnsToTheMainVideo) {
  StationLine line(0);
  Drive& d = line.d();
  MenuItem go;
  go.name = "GoTo1";
  go.enabled = false;
  d.menu.items.push_back(go);
  d.video.videoMode = 1;
  d.video.clipFrame = 40;
  d.loop.physicsRunning = true;
  EXPECT_EQ(MoveTargetFromName(d, "Sta1"), 1);
  EXPECT_EQ(MoveTargetFromName(d, "Sta9"), -1);
  StationClick(d, 1);
  EXPECT_EQ(d.video.videoMode, 0);
  EXPECT_EQ(d.video.clipFrame, 0);
  EXPECT_TRUE(d.menu.Find("GoTo1")->enabled);
  EXPECT_TRUE(d.loop.physicsRunning);
}

}  // namespace
}  // namespace varnok::testing
