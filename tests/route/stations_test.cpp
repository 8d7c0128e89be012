#include "route/stations.h"

#include <gtest/gtest.h>

#include "station_harness.h"

namespace varnok::testing {
namespace {

using Events = std::vector<int>;

// With a conductor: the doors open by themselves, the departure sound starts
// at the departure time less its length, the doors close after it, and the
// next stop skips the passing point.
TEST(StationStop, ConductorRouteRunsTheWholeStop) {
  StationLine line(0);
  Drive& d = line.d();
  const StationData& st = d.route.stations[1];
  d.clock.clockTicks = st.deptime - 600;
  line.StandAt(st.position + 200, 1);

  line.Tick();
  EXPECT_EQ(d.stations.doorsOpen, 1);
  EXPECT_EQ(d.stations.doorsHeldOpen, 1);
  EXPECT_EQ(d.stations.stopMarker, 11);
  EXPECT_EQ(d.texts.nextStationText, "ただいま 中町");
  EXPECT_EQ(d.stations.arrived[1], 1);
  EXPECT_EQ(line.Plays(StationLine::kTrainSounds + StationLine::kArrival), 1);
  EXPECT_EQ(line.Events(), (Events{0, 1}));
  EXPECT_TRUE(d.stations.departureEventPending);

  // Nothing more until the departure time less the 3 s departure sound.
  while (d.clock.clockTicks < st.deptime - 90) line.Tick();
  EXPECT_EQ(d.stations.departed[1], 0);
  line.Tick();
  EXPECT_EQ(d.stations.departed[1], 1);
  EXPECT_EQ(d.stations.nextStopStation, 3);
  EXPECT_EQ(d.motion.stopTargetCm, d.route.stations[3].position);
  EXPECT_EQ(d.texts.nextStopName, "終点");
  EXPECT_EQ(d.texts.prevStationName, "中町");
  EXPECT_EQ(line.Events(), (Events{0, 1, 2}));
  const int departedAt = d.stations.arrivalTime;

  // The conductor closes once the departure time and the sound have passed.
  while (d.stations.closed[1] == 0) line.Tick();
  EXPECT_GT(d.clock.clockTicks, st.deptime);
  EXPECT_GT(d.clock.clockTicks - departedAt, 90);
  EXPECT_EQ(d.texts.kantanStatusText, "ドアが開いています");
  line.Tick();
  EXPECT_EQ(d.texts.kantanStatusText, "ドアを閉めています");
  // The door-close sound plays out, then the closing is finished.
  line.Ticks(11);
  EXPECT_EQ(d.stations.doorsOpen, 0);
  EXPECT_EQ(d.stations.closeCount, 1);
  EXPECT_EQ(d.texts.kantanStatusText, "");
  EXPECT_EQ(line.Plays(3), 1);  // the departure buzzer
  EXPECT_EQ(line.Events(), (Events{0, 1, 2, 5, 3}));
}

// One-man: the driver opens and closes; the stop event comes once, the
// arrival with the opening, the departure sound while the doors are open.
TEST(StationStop, OneManRouteWaitsForTheDriver) {
  StationLine line(1);
  Drive& d = line.d();
  const StationData& st = d.route.stations[1];
  d.clock.clockTicks = st.deptime - 600;
  line.StandAt(st.position - 300, 1);
  line.Ticks(5);
  EXPECT_EQ(d.stations.doorsOpen, 0);
  EXPECT_EQ(line.Events(), (Events{0}));

  Door_operate(d);
  EXPECT_EQ(d.stations.doorsOpen, 1);
  line.Tick();
  EXPECT_EQ(d.stations.arrived[1], 1);
  EXPECT_EQ(d.stations.nextStopStation, 3);
  EXPECT_EQ(line.Events(), (Events{0, 1}));
  // The boarding text once the arrival sound has ended.
  EXPECT_EQ(d.texts.boardingText, "");
  line.Ticks(25);
  EXPECT_EQ(d.texts.boardingText, "ご乗車ありがとうございます");

  while (d.stations.departed[1] == 0) line.Tick();
  EXPECT_GT(d.clock.clockTicks, st.deptime - 90);
  EXPECT_EQ(d.stations.doorsOpen, 1);  // the doors wait for the driver
  line.Ticks(100);
  EXPECT_EQ(d.stations.doorsOpen, 1);
  Door_operate(d);
  EXPECT_EQ(d.texts.boardingText, "");
  line.Ticks(12);
  EXPECT_EQ(d.stations.doorsOpen, 0);
  EXPECT_EQ(line.Events(), (Events{0, 1, 2, 3}));
}

// Where the train stands decides the board, the window and what the doors do.
TEST(StationStop, StandingPlaces) {
  struct Case {
    const char* what;
    int oneMan;
    long double offsetCm;  // from station 1's stop position
    int stopMarker;
    int window;
    int doorsAfterKey;  // doorsOpen after one Door_operate
    const char* text;
  };
  const Case cases[] = {
      {"40 m short, one-man", 1, -4000, 1, 0, 1, "次は 中町停車"},
      {"40 m short, conductor", 0, -4000, 1, 0, 1, "次は 中町停車"},
      {"90 m short", 1, -9000, 2, 0, 1, "次は 中町停車"},
      {"60 m short: no board", 1, -6000, 0, 0, 0, "次は 中町停車"},
      {"in the window", 1, 0, 11, 1, 1, "ただいま 中町"},
      {"just beyond the window", 0, 510, 0, 0, 0, "次は 通過通過"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StationLine line(c.oneMan);
    Drive& d = line.d();
    d.stations.closeCount = 5;  // overrun flag of this stop not yet used
    line.StandAt(d.route.stations[1].position + c.offsetCm, 1);
    d.stations.arrived[1] = 1;  // no automatic opening: just the place
    d.route.stations[1].trntype = c.oneMan ? 0 : 0;
    if (!c.oneMan) d.stations.doorsOpen = 1, d.stations.doorsHeldOpen = 0;
    line.Tick();
    EXPECT_EQ(d.stations.stopMarker, c.stopMarker);
    EXPECT_EQ(d.stations.inStopWindow[1], c.window);
    EXPECT_EQ(d.texts.nextStationText, c.text);
    if (c.oneMan) {
      Door_operate(d);
      EXPECT_EQ(d.stations.doorsOpen, c.doorsAfterKey);
    }
  }
}

// Just beyond the window: no opening by the conductor, and the first part of
// the overrun announcement plays once the train stands with the doors shut.
TEST(StationStop, OverrunAnnouncement) {
  StationLine line(0);
  Drive& d = line.d();
  d.stations.closeCount = 1;
  line.StandAt(d.route.stations[1].position + 2000, 1);
  line.Ticks(3);
  EXPECT_EQ(d.stations.doorsOpen, 0);
  EXPECT_EQ(line.Events(), Events{});
  EXPECT_EQ(line.Plays(StationLine::kTrainSounds + StationLine::kOverrunA), 1);
  EXPECT_EQ(d.stations.overrunAnnounced[1], 1);

  // Backed into the window: the doors open and the second part plays.
  line.StandAt(d.route.stations[1].position, 1);
  line.Ticks(2);
  EXPECT_EQ(d.stations.doorsOpen, 1);
  EXPECT_EQ(line.Plays(StationLine::kTrainSounds + StationLine::kOverrunB), 1);
  EXPECT_EQ(d.stations.overrunAnnounced[1], 0);
}

TEST(StationStop, PassingPointHasNoStop) {
  StationLine line(0);
  Drive& d = line.d();
  line.StandAt(d.route.stations[2].position, 3);
  line.Ticks(3);
  EXPECT_EQ(d.stations.inStopWindow[2], 0);
  EXPECT_EQ(d.texts.nextStationText, "");
  EXPECT_EQ(d.stations.doorsOpen, 0);
  EXPECT_EQ(line.Events(), Events{});
}

// The last station ends the run once the arrival sound has finished, with the
// doors open; a stop without doors ends it without them.
TEST(StationStop, LastStationEndsTheRun) {
  for (int oneMan : {0, 1}) {
    SCOPED_TRACE(oneMan);
    StationLine line(oneMan);
    Drive& d = line.d();
    line.StandAt(d.route.stations[3].position, 3);
    line.Tick();
    if (oneMan) {
      EXPECT_EQ(d.stations.doorsOpen, 0);
      line.Ticks(30);
      EXPECT_EQ(d.stations.runEnded, 0);  // doors still shut
      Door_operate(d);
      EXPECT_FALSE(line.Tick());  // no stop after the last one
    }
    EXPECT_EQ(d.stations.doorsOpen, 1);
    int ticks = 0;
    while (d.stations.runEnded == 0 && ticks < 100) {
      line.Tick();
      ++ticks;
    }
    EXPECT_EQ(d.stations.runEnded, 1);
    EXPECT_GE(ticks, 18);  // the 2 s arrival sound plays out first
    EXPECT_EQ(d.stations.departed[3], 0);
  }
  StationLine line(0);
  Drive& d = line.d();
  d.route.stations[3].trntype = 2;
  line.StandAt(d.route.stations[3].position, 3);
  line.Ticks(25);
  EXPECT_EQ(d.stations.doorsOpen, 0);
  EXPECT_EQ(d.stations.runEnded, 1);
}

// On one-man routes the doors of a stop sound only when the draw made on
// entering the window is within the station's probability.
TEST(StationStop, DoorSoundsFollowTheDraw) {
  struct Case {
    int draw, prob, oneMan, sounds;
  };
  for (const Case& c : {Case{57, 50, 1, 0}, Case{50, 50, 1, 1}, Case{57, 50, 0, 1}}) {
    SCOPED_TRACE(::testing::Message() << c.draw << " " << c.prob << " " << c.oneMan);
    StationLine line(c.oneMan);
    Drive& d = line.d();
    d.route.stations[1].doorprob = c.prob;
    line.StandAt(d.route.stations[1].position, 1);
    d.stations.doorsOpen = 1;  // keep the conductor away for the first tick
    line.Tick();
    EXPECT_EQ(d.stations.doorProbability, c.prob);
    d.stations.doorsOpen = 0;
    d.stations.doorDraw = c.draw;
    Door_operate(d);
    EXPECT_EQ(d.stations.doorsOpen, 1);
    EXPECT_EQ(line.Plays(1), c.sounds);
    Door_operate(d);
    EXPECT_EQ(line.Plays(2), c.sounds);
  }
}

// Doors open only standing; closing works at any speed, and doors left open
// on departure close by themselves above 5 km/h.
TEST(StationStop, DoorRulesWhileMoving) {
  StationLine line(1);
  Drive& d = line.d();
  line.StandAt(d.route.stations[1].position, 1);
  line.Tick();
  d.motion.speedKmh = 0.2L;
  Door_operate(d);
  EXPECT_EQ(d.stations.doorsOpen, 0);
  d.motion.speedKmh = 0;
  Door_operate(d);
  EXPECT_EQ(d.stations.doorsOpen, 1);
  d.motion.speedKmh = 6;
  line.Tick();
  EXPECT_EQ(d.stations.doorsHeldOpen, 0);
  line.Ticks(12);
  EXPECT_EQ(d.stations.doorsOpen, 0);
}

TEST(StationStop, ChimeAtTheStartStation) {
  StationLine line(0);
  Drive& d = line.d();
  d.stations.doorsOpen = d.stations.doorsHeldOpen = 1;
  line.StandAt(0, 0);
  line.Tick();
  EXPECT_EQ(d.stations.arrived[0], 1);
  EXPECT_EQ(line.Plays(StationLine::kTrainSounds + 0), 0);  // no buffer: channel only
  EXPECT_TRUE(d.stations.departureEventPending);
  EXPECT_EQ(line.Events(), Events{});  // doors already open: no conductor opening
}

// The warning sounds when the braking distance at this speed reaches the
// stop target less 125 m, and stops once the train is below 1 km/h.
TEST(StationStop, ApproachWarning) {
  struct Case {
    long double speed, remainingCm;
    bool plays;
  };
  // 60 km/h: 60 / 5 x 60 / 3.6 = 200, so it sounds within 325 m.
  for (const Case& c : {Case{60, 32000, true}, Case{60, 33000, false}, Case{20, 14000, true},
                        Case{20, 16000, false}}) {
    SCOPED_TRACE(::testing::Message() << c.speed << " " << c.remainingCm);
    StationLine line(0);
    Drive& d = line.d();
    line.Buffer(4, 5);
    line.StandAt(d.route.stations[1].position - c.remainingCm, 1);
    d.motion.speedKmh = c.speed;
    line.Tick();
    EXPECT_EQ(line.Plays(4), c.plays ? 1 : 0);
    d.motion.speedKmh = 0.5L;
    line.Tick();
    EXPECT_EQ(line.sound.Status(4), 0);
  }
}

// A station's background sound loops within 20 m of its stop position, at
// 2000 x log10 of the share of the 20 m left, and stops beyond.
TEST(StationStop, BackgroundSound) {
  StationLine line(0);
  Drive& d = line.d();
  const int ch = StationLine::kTrainSounds + 5;
  line.Buffer(ch, 3);
  d.route.stations[1].bcksound = 5;
  line.StandAt(d.route.stations[1].position - 1000, 1);
  line.Tick();  // starts it
  EXPECT_EQ(line.sound.Status(ch), 5);
  line.Tick();
  EXPECT_EQ(line.sound.Volume(ch), -602);  // 10 m off: log10(0.5) x 2000
  line.StandAt(d.route.stations[1].position - 2500, 1);
  line.Tick();
  EXPECT_EQ(line.sound.Status(ch), 0);
}

}  // namespace
}  // namespace varnok::testing
