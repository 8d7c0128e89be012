// End to end on the demo line: a driver at the handles runs from the first to
// the last station, stopping in every stop window, through the same loop the
// headless runner and the window use.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>

#include "app/main.h"
#include "app/title.h"
#include "data/CommonUtil.h"
#include "platform/ffmpeg/ffmpeg_movie_player.h"
#include "platform/ffmpeg/ffmpeg_video_reader.h"
#include "platform/headless/headless_sound_device.h"
#include "platform/headless/headless_window.h"
#include "platform/headless/memory_store.h"
#include "platform/headless/virtual_clock.h"
#include "route/signals.h"

namespace varnok {
namespace {

std::string DemoDir() { return std::string(VARNOK_BINARY_DIR) + "/demo-small/"; }

// A plain driver: power to a cruising speed, brake along a curve that ends at
// the stop target (plus `overshootM`), hold the brake while standing, and
// leave once the station's departure is done and the doors are shut.
struct Driver {
  long double overshootM = 0;
  int overshootStation = -1;
  long double cruiseKmh = 55;
  // Press the call-out key as each call-out becomes due, once each.
  bool callOut = false;
  int calledSignalRow = CalloutState::kNone;
  std::array<int, 5> calledFor{-1, -1, -1, -1, -1};

  // Handle axis: notches positive, brake steps negative.
  static int Axis(const Drive& d) {
    return d.handles.powerHandle > 0 ? d.handles.powerHandle : d.handles.brakeHandle;
  }

  int Wanted(const Drive& d) const {
    const StationState& s = d.stations;
    const long double v = d.motion.speedKmh;
    const int cur = s.currentStation;
    const bool standing = std::fabs(v) < 0.1L;
    const bool inWindow = s.inStopWindow[static_cast<size_t>(cur)] != 0;
    const int serviceBrake = -(d.train.brake - 1) / 2;
    if (standing && inWindow && (s.doorsOpen || !s.departed[static_cast<size_t>(cur)]))
      return serviceBrake;
    if (s.runEnded) return serviceBrake;
    // A red signal in view holds a standing train, and its stop pattern
    // says where to stop short of it.
    const bool red = IsStopPicture(d.signals.nextSignalAspect);
    if (standing && red) return serviceBrake;
    long double r = d.motion.remainingCm / 100;
    if (s.nextStopStation == overshootStation) r += overshootM;
    const ProtectionState& p = d.protection;
    if (red && p.patternTargetSpeed == 6 && p.patternTargetCm > d.motion.odometerCm)
      r = std::min(r, (p.patternTargetCm - d.motion.odometerCm) / 100 - 10);
    // Aim a metre short of the stop position, creeping the last metres.
    if (r < 1.5L) return -(d.train.brake - 1);
    const long double curve = 3.6L * std::sqrt(2 * 0.5L * (r - 1.5L)) + 2;
    const long double target = std::min(cruiseKmh, curve);
    if (v < target - 5) return d.train.power;
    if (v <= target) return 0;
    return -std::min<int>(d.train.brake - 1, 1 + static_cast<int>((v - target) * 1.5L));
  }

  // On one-man lines the driver works the doors: open on stopping in the
  // window, close once the departure sound has started.
  static bool DoorKey(const Drive& d) {
    const StationState& s = d.stations;
    const auto cur = static_cast<size_t>(d.stations.currentStation);
    if (d.route.oneManMode < 1 || std::fabs(d.motion.speedKmh) >= 0.1L || !s.inStopWindow[cur])
      return false;
    if (s.doorsOpen == 0) return !s.arrived[cur] && !s.runEnded;
    return s.doorsHeldOpen == 1 && s.departed[cur] == 1;
  }

  // What a driver watching the cab sees as due: a sign or time check point,
  // a limit ahead or its end, a crossing cleared, a new signal in view.
  bool CalloutDue(const Drive& d) {
    const CalloutState& c = d.callouts;
    const std::array<int, 5> now{c.pendingCallout, c.pendingLimitCallout, c.limitApproach,
                                 c.limitRelease, c.crossingList[0]};
    const bool crossing = c.crossingList[11] != -1 && c.crossingList[0] != -1 &&
                          !c.crossingWarningShown && d.motion.speedKmh > 1;
    const bool other = c.pendingCallout != CalloutState::kNone ||
                       (c.limitApproach == 1 && d.motion.speedKmh > 1) || c.limitRelease == 1;
    if ((other || crossing) && now != calledFor) {
      calledFor = now;
      return true;
    }
    if (other || crossing) return false;
    const int row = d.signals.signalCalloutRow;
    if (row != CalloutState::kNone && row != calledSignalRow &&
        d.signals.nextSignalAspect != SignalState::kNone) {
      calledSignalRow = row;
      return true;
    }
    return false;
  }

  // One character per timer tick at most, as a person would.
  void Act(Drive& d, Window& w) {
    InputEvent e;
    if (callOut && CalloutDue(d)) {
      e.type = InputEvent::Type::KeyDown;
      e.key = Key::Enter;
      static_cast<HeadlessWindow&>(w).Post(e);
      e.type = InputEvent::Type::KeyUp;
      static_cast<HeadlessWindow&>(w).Post(e);
      return;
    }
    e.type = InputEvent::Type::Char;
    if (DoorKey(d)) {
      e.ch = U'd';
    } else {
      const int want = Wanted(d), axis = Axis(d);
      if (want == axis) return;
      e.ch = want > axis ? U'8' : U'2';
    }
    static_cast<HeadlessWindow&>(w).Post(e);
  }
};

struct DriveRecord {
  std::map<int, int> stops;          // station: stop error in cm
  std::map<int, int> departures;     // station: clock at its departure event
  std::map<int, int> departureStarts;  // station: departure time less the sound
  std::vector<std::pair<int, int>> events;
  int runEnded = 0;
  bool closed = false;
  int overrunPlays = 0;
  bool overrunFlag = false;
  std::string textAtOvershoot;
  std::string summary;  // where the drive ended, for failure messages
  int doorsAtOvershoot = -1;
  std::vector<CalloutState::Played> callouts;
};

DriveRecord DriveDemoLine(Driver driver, long double maxSeconds,
                          const std::string& route = "line_Local1.dat",
                          const std::string& train = "train_1000_6Cars.dat") {
  DriveRecord rec;
  // The data set names its videos relative to where the program runs.
  const auto oldDir = std::filesystem::current_path();
  std::filesystem::current_path(DemoDir());
  VirtualClock clock;
  HeadlessSoundDevice sound(clock);
  FfmpegVideoReader video;
  FfmpegMoviePlayer movie(sound, clock);
  HeadlessWindow window;
  MemoryStore store;
  AppState app{window, sound, video, movie, store, clock, std::mt19937(1), {}, {}};
  app.inputs.exeDir = DemoDir();
  app.inputs.routeFileName = route;
  app.inputs.trainDir = DemoDir();
  app.inputs.trainFileName = train;
  app.inputs.firstMenuStation = 0;
  app.inputs.menuStationLimit = 999;
  TForm5 title(app);
  title.runDrive = [&](TForm1& form) {
    Drive& d = form.drive();
    const long double start = clock.NowSeconds();
    int lastTick = -1;
    int eventsSeen = 0;
    auto hook = [&] {
      if (d.loop.timerTicks == lastTick) return;
      lastTick = d.loop.timerTicks;
      driver.Act(d, window);
      if (std::getenv("STATION_DRIVE_TRACE") && d.motion.remainingCm < 8000 &&
          d.motion.speedKmh > 0.05L)
        std::printf("r %.2f v %.2f axis %d want %d step %d\n",
                    static_cast<double>(d.motion.remainingCm / 100),
                    static_cast<double>(d.motion.speedKmh), Driver::Axis(d), driver.Wanted(d),
                    d.handles.brakeStep);
      // Where each stop ended: the error when the doors first open.
      const auto& ev = d.stations.stationEvents;
      for (; eventsSeen < static_cast<int>(ev.size()); ++eventsSeen) {
        const int cur = d.stations.currentStation;
        if (ev[static_cast<size_t>(eventsSeen)].first == 1)
          rec.stops[cur] = static_cast<int>(d.motion.odometerCm - d.route.stations[cur].position);
        if (ev[static_cast<size_t>(eventsSeen)].first == 2)
          rec.departures[cur] = ev[static_cast<size_t>(eventsSeen)].second;
      }
      if (driver.overshootStation >= 0 && rec.doorsAtOvershoot < 0 &&
          d.stations.nextStopStation == driver.overshootStation &&
          std::fabs(d.motion.speedKmh) < 0.1L && d.motion.remainingCm < -1000) {
        // Standing 20 m beyond: give the overrun rules a few seconds.
        rec.doorsAtOvershoot = d.stations.doorsOpen;
        rec.textAtOvershoot = d.texts.nextStationText;
      }
    };
    auto overrunAnnounced = [&] {
      const auto& f = d.stations.overrunAnnounced;
      return std::find(f.begin(), f.end(), 1) != f.end();
    };
    RunDrive(form,
             [&] {
               return clock.NowSeconds() - start >= maxSeconds ||
                      (rec.doorsAtOvershoot >= 0 && overrunAnnounced());
             },
             hook);
    for (int i = 0; i < d.route.stations.count; ++i) {
      const StationData& st = d.route.stations[i];
      rec.departureStarts[i] =
          st.deptime - 30 * d.sound.routeSoundSeconds[static_cast<size_t>(st.depsound)];
    }
    rec.events = d.stations.stationEvents;
    rec.overrunFlag = overrunAnnounced();
    rec.summary = "odometer " + std::to_string(static_cast<double>(d.motion.odometerCm)) +
                  " speed " + std::to_string(static_cast<double>(d.motion.speedKmh)) +
                  " station " + std::to_string(d.stations.currentStation) + " next " +
                  std::to_string(d.stations.nextStopStation) + " clock " + d.clock.clockText +
                  " doors " + std::to_string(d.stations.doorsOpen) + " events";
    for (const auto& e : rec.events)
      rec.summary += " " + std::to_string(e.first) + "@" + std::to_string(e.second);
    const int cur = d.stations.currentStation;
    rec.summary += " | at " + std::to_string(static_cast<double>(d.route.stations[cur].position)) +
                   " window " + std::to_string(d.stations.inStopWindow[static_cast<size_t>(cur)]) +
                   " marker " + std::to_string(d.stations.stopMarker) + " closed " +
                   std::to_string(d.stations.closed[static_cast<size_t>(cur)]) + " mode " +
                   std::to_string(d.video.videoMode) + " frame " + std::to_string(d.video.videoFrame);
    rec.runEnded = d.stations.runEnded;
    rec.callouts = d.callouts.calloutsPlayed;
    rec.closed = form.Closed();
    const int ch = d.train.driveSound.count + d.route.announce.soundA;
    for (const SoundEvent& e : sound.Events())
      if (e.channel == ch && e.op == SoundOp::kPlay) rec.overrunPlays++;
    if (!form.Closed()) form.FormCloseQuery();
  };
  title.StartChosenDrive();
  std::filesystem::current_path(oldDir);
  return rec;
}

class StationDrive : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(DemoDir() + "line_Local1.dat"))
      FAIL() << "the small demo data set is missing: " << DemoDir();
  }
};

TEST_F(StationDrive, FirstToLastStationOnTime) {
  DriveRecord rec = DriveDemoLine(Driver{}, 1800);
  // The conductor line stops everywhere: four stops between the termini.
  ASSERT_EQ(rec.runEnded, 1) << rec.summary;
  EXPECT_TRUE(rec.closed);
  EXPECT_EQ(rec.stops.size(), 5u);
  for (const auto& [station, errorCm] : rec.stops) {
    std::printf("station %d: stopped %+d cm from the stop position\n", station, errorCm);
    SCOPED_TRACE(station);
    EXPECT_LE(std::abs(errorCm), 300);
  }
  // Every departure from the timetable: the departure sound starts its
  // length before the departure time, so the doors close at that time.
  EXPECT_EQ(rec.departures.size(), 5u);
  for (const auto& [station, clock] : rec.departures) {
    SCOPED_TRACE(station);
    SCOPED_TRACE(rec.summary);
    if (station == 0) continue;  // the first departure follows the start chime
    EXPECT_GT(clock, rec.departureStarts[station]);
    EXPECT_LE(clock, rec.departureStarts[station] + 6);
  }
  int closings = 0;
  for (const auto& e : rec.events) closings += e.first == 3;
  EXPECT_EQ(closings, 5);
}

// One-man: the driver opens at each stop and closes after the departure
// sound; the run ends at the terminus with the doors open.
TEST_F(StationDrive, OneManLineFirstToLast) {
  DriveRecord rec = DriveDemoLine(Driver{}, 1800, "line_Local2.dat", "train_1000.dat");
  ASSERT_EQ(rec.runEnded, 1) << rec.summary;
  EXPECT_EQ(rec.stops.size(), 3u);
  for (const auto& [station, errorCm] : rec.stops) {
    SCOPED_TRACE(station);
    EXPECT_LE(std::abs(errorCm), 300);
  }
  EXPECT_EQ(rec.departures.size(), 3u);
  for (const auto& [station, clock] : rec.departures) {
    SCOPED_TRACE(station);
    if (station == 0) continue;
    EXPECT_GT(clock, rec.departureStarts[station]);
    EXPECT_LE(clock, rec.departureStarts[station] + 6);
  }
}

TEST_F(StationDrive, OvershootingAStopWindowBy20m) {
  Driver driver;
  driver.overshootStation = 1;
  driver.overshootM = 20;
  DriveRecord rec = DriveDemoLine(driver, 900);
  EXPECT_EQ(rec.doorsAtOvershoot, 0) << rec.summary;
  EXPECT_EQ(rec.textAtOvershoot.rfind("次は ", 0), 0u) << rec.textAtOvershoot;
  // The first part of the overrun announcement, once (its sound reaches a
  // buffer once the drive loads its route sounds).
  EXPECT_TRUE(rec.overrunFlag);
  EXPECT_LE(rec.overrunPlays, 1);
  EXPECT_EQ(rec.runEnded, 0);
}

// The call-outs of a drive that presses Enter at each sign, limit, crossing
// and signal come in the order the line's rows give them.
TEST_F(StationDrive, CallingOutAlongTheLine) {
  Driver driver;
  driver.callOut = true;
  DriveRecord rec = DriveDemoLine(driver, 1800);
  ASSERT_EQ(rec.runEnded, 1) << rec.summary;
  std::vector<std::string> files;
  for (const auto& p : rec.callouts) {
    std::printf("%6d %s\n", p.clockTicks, p.file.c_str());
    files.push_back(p.file);
  }
  auto first = [&](const std::string& name) {
    for (size_t i = 0; i < files.size(); ++i)
      if (files[i].find(name) != std::string::npos) return static_cast<int>(i);
    return -1;
  };
  // Each kind of call-out is heard at least once on the line.
  for (const char* name : {"sign3", "sign4", "limit5", "k19", "k16", "k13"}) {
    SCOPED_TRACE(name);
    EXPECT_GE(first(name), 0);
  }
  int limitAhead = -1;  // the first limit called in approach, by its speed
  for (const char* name : {"limit0", "limit1", "limit2", "limit3", "limit4"})
    if (first(name) >= 0 && (limitAhead < 0 || first(name) < limitAhead)) limitAhead = first(name);
  EXPECT_GE(limitAhead, 0);
  EXPECT_TRUE(first("k17") >= 0 || first("k18") >= 0);  // a time check point
  EXPECT_TRUE(first("k00") >= 0 || first("k02") >= 0 || first("k04") >= 0);  // a signal
  // Two-stage signs and limits: the approach before the second stage.
  EXPECT_LT(first("sign3"), first("sign4"));
  EXPECT_LT(limitAhead, first("limit5"));
  // The clock never runs back along the list.
  for (size_t i = 1; i < rec.callouts.size(); ++i)
    EXPECT_LE(rec.callouts[i - 1].clockTicks, rec.callouts[i].clockTicks);
}

}  // namespace
}  // namespace varnok
