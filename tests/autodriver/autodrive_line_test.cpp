// The automatic driver on the demo lines: the main end-to-end test of the
// whole drive (dynamics, stations, doors, timetable, signals and the train
// ahead, train protection) with a driver that only posts characters. Prints a
// table per line to the test log, with the stops at red signals and, should
// one come, where the first protection brake came and the log before it.
// VARNOK_AUTODRIVE_TRACE=1 prints the cab state of every frame.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "app/main.h"
#include "app/title.h"
#include "autodriver/autodriver.h"
#include "platform/ffmpeg/ffmpeg_movie_player.h"
#include "platform/ffmpeg/ffmpeg_video_reader.h"
#include "platform/headless/headless_sound_device.h"
#include "platform/headless/headless_window.h"
#include "platform/headless/memory_store.h"
#include "platform/headless/virtual_clock.h"
#include "route/route_setup.h"
#include "route/signals.h"

namespace varnok {
namespace {

const std::string kDemo = std::string(VARNOK_BINARY_DIR) + "/demo-small/";

struct StopRecord {
  int station = -1;
  long double errorCm = 0;
  bool inWindow = false;
  int arrivedTicks = 0;
  long double departDelayS = 0;  // against the timetable; NaN without one
  bool departed = false;
  int signalPicture = 0;  // a stop at a signal: the picture it showed
  bool held = false;      // held past the departure time by a red signal
};

struct DriveReport {
  bool reachedEnd = false;
  // Signals that came into view with an aspect to call out and nothing else
  // due, and the aspect call-outs given (played or queued).
  std::set<int> signalsSeen;
  int aspectCallouts = 0;
  bool protectionBrake = false;
  std::string protectionWhy;  // where the first protection brake came, and the log before it
  bool deadMan = false;
  long double worstOverspeed = -1000;
  long double overspeedAtCm = 0;
  long double seconds = 0;
  std::vector<StopRecord> stops;
};

// The limit the route sets at x: its speed limits and the line speed of the
// station section, by the head of the train.
long double LimitAt(const Drive& d, long double x) {
  long double limit = 1e9L;
  const RouteData& r = d.route;
  for (int i = 0; i < r.speedLimits.count; ++i) {
    const SpeedLimitData& s = r.speedLimits[i];
    long double to = FrameToCm(r, d.settings.videoFrameRate, s.endFrame);
    if (s.limit > 0 && s.startCm <= x && x <= to) limit = std::min<long double>(limit, s.limit);
  }
  for (int i = 0; i < r.stations.count; ++i) {
    const StationData& s = r.stations[i];
    bool after = i == 0 || s.position <= x;
    bool before = i + 1 >= r.stations.count || x < r.stations[i + 1].position;
    if (s.maxspeed > 0 && after && before) limit = std::min<long double>(limit, s.maxspeed);
  }
  return limit;
}

// The cab and protection state at a protection brake, for the test log.
std::string Describe(const Drive& d) {
  const ProtectionState& p = d.protection;
  std::string out = "at " + std::to_string(static_cast<int>(d.motion.odometerCm / 100)) + " m, " +
                    std::to_string(static_cast<int>(d.motion.speedKmh)) + " km/h, signal picture " +
                    std::to_string(d.signals.nextSignalAspect) + ", pattern " +
                    std::to_string(p.patternTargetSpeed) + "/" + std::to_string(p.patternSpeed) +
                    ", check speed " + std::to_string(p.atsCheckSpeed) + ", alarm " +
                    std::to_string(p.atsAlarm) + ", driver goal " + d.autodriver.goal;
  const size_t n = p.protectionLog.size();
  for (size_t i = n > 4 ? n - 4 : 0; i < n; ++i) out += "\n    log: " + p.protectionLog[i].Shown();
  return out;
}

DriveReport AutoDrive(const std::string& route, const std::string& train) {
  VirtualClock clock;
  HeadlessSoundDevice sound(clock);
  FfmpegVideoReader video;
  FfmpegMoviePlayer movie(sound, clock);
  HeadlessWindow window;
  MemoryStore store;
  AppState app{window, sound, video, movie, store, clock, std::mt19937(1), {}, {}};
  app.inputs.exeDir = kDemo;
  app.inputs.routeFileName = route;
  app.inputs.trainFileName = train;
  app.inputs.menuStationLimit = 999;
  std::filesystem::current_path(kDemo);
  TForm5 title(app);
  DriveReport rep;
  title.runDrive = [&](TForm1& form) {
    Drive& d = form.drive();
    form.SetAutoDrive(true);
    const long double start = clock.NowSeconds();
    int seen = 0;
    bool moving = false;
    int heldUntil = 0;
    auto look = [&] {
      if (d.loop.renderedFrames == seen) return;
      seen = d.loop.renderedFrames;
      const long double v = d.motion.speedKmh, x = d.motion.odometerCm;
      if (std::getenv("VARNOK_AUTODRIVE_TRACE") != nullptr) {
        std::printf("t=%d x=%.1f v=%.1f f=%d row=%d pic=%d goal=%s act=%s ph=%d bh=%d pat=%d/%d "
                    "alarm=%d chk=%d allowed=%.1f tgt=%.1f@%.1f pre=%d co=%d/%d/%d/%zu\n",
                    d.clock.clockTicks, static_cast<double>(x / 100), static_cast<double>(v),
                    d.video.videoFrame, d.signals.signalCalloutRow, d.signals.nextSignalAspect,
                    d.autodriver.goal.c_str(), d.autodriver.lastAction.c_str(),
                    d.handles.powerHandle, d.handles.brakeHandle,
                    d.protection.patternTargetSpeed, d.protection.patternSpeed,
                    d.protection.atsAlarm, d.protection.atsCheckSpeed,
                    static_cast<double>(d.autodriver.allowedKmh),
                    static_cast<double>(d.autodriver.targetSpeedKmh),
                    static_cast<double>(d.autodriver.targetCm / 100), d.signals.precedingTrainFrame,
                    d.callouts.pendingCallout, d.callouts.limitApproach,
                    d.callouts.crossingList[11], d.callouts.calloutsPlayed.size());
      }
      if (!rep.protectionBrake && (d.handles.ebLatchA || d.handles.ebLatchC)) {
        rep.protectionBrake = true;
        rep.protectionWhy = Describe(d);
      }
      rep.deadMan |= d.handles.ebLatchB;
      // A signal whose call-out has its turn: in view with no sign, limit
      // or crossing call-out due (the call-out key takes those first).
      const CalloutState& co = d.callouts;
      if (d.signals.signalCalloutRow != SignalState::kNone && d.signals.nextSignalAspect < 35 &&
          d.signals.nextSignalAspect > 0 && co.pendingCallout == CalloutState::kNone &&
          co.limitApproach != 1 && co.limitRelease != 1 && co.crossingList[11] == -1) {
        rep.signalsSeen.insert(d.signals.signalCalloutRow);
      }
      long double over = v - LimitAt(d, x);
      if (over > rep.worstOverspeed) {
        rep.worstOverspeed = over;
        rep.overspeedAtCm = x;
      }
      // Standing, a red signal holds the train; the departure is timed from
      // whichever is later, the timetable or the signal clearing.
      const int picture = d.signals.nextSignalAspect;
      const bool red = IsStopPicture(picture) || picture == 4 || picture == 36;
      if (!moving && red) heldUntil = d.clock.clockTicks;
      if (moving && v < 0.05L) {
        moving = false;
        heldUntil = 0;
        StopRecord s;
        long double best = 1e18L;
        for (int i = 0; i < d.route.stations.count; ++i) {
          const StationData& st = d.route.stations[i];
          if (st.trntype == 1) continue;
          if (std::fabs(x - st.position) < std::fabs(best)) {
            best = x - st.position;
            s.station = i;
          }
        }
        s.errorCm = best;
        s.inWindow = s.station >= 0 && std::fabs(best) <= d.route.stations[s.station].genkai;
        // Outside a stop window in front of a red signal (or the cab signal
        // that comes before one), it is a stop at the signal.
        if (!s.inWindow && red) {
          s.signalPicture = picture;
        }
        s.arrivedTicks = d.clock.clockTicks;
        rep.stops.push_back(s);
      } else if (!moving && v > 1) {
        moving = true;
        if (!rep.stops.empty() || true) {
          StopRecord* last = rep.stops.empty() ? nullptr : &rep.stops.back();
          int here = last ? last->station : std::max(0, d.inputs.firstMenuStation);
          if (!last) {
            rep.stops.push_back({here, 0, true, 0, 0, false});
            last = &rep.stops.back();
          }
          const int dep = last->signalPicture == 0 ? d.route.stations[here].deptime : 0;
          last->departed = true;
          last->departDelayS =
              dep > 0 ? (d.clock.clockTicks - std::max(dep, heldUntil)) / 30.0L : NAN;
          last->held = heldUntil > dep && dep > 0;
        }
      }
    };
    RunDrive(form, [&] { return clock.NowSeconds() - start > 3600; }, look);
    rep.reachedEnd = d.stations.runEnded == 1;
    rep.seconds = clock.NowSeconds() - start;
    // The aspect call-outs are the first entries of the call-out list.
    auto aspectCallout = [](const std::string& file) {
      return std::regex_search(file, std::regex("k0[0-5]\\.wav$"));
    };
    for (const CalloutState::Played& p : d.callouts.calloutsPlayed) {
      rep.aspectCallouts += aspectCallout(p.file) ? 1 : 0;
    }
    for (const CalloutSound& q : d.callouts.calloutQueue) {
      rep.aspectCallouts += q.buffer != 0 && aspectCallout(q.file) ? 1 : 0;
    }
  };
  title.StartChosenDrive();
  return rep;
}

struct LineCase {
  const char* route;
  const char* train;
};

class AutoDriveLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(AutoDriveLineTest, DrivesTheLineEndToEndWithinTheLimits) {
  const LineCase c = GetParam();
  const auto cwd = std::filesystem::current_path();
  DriveReport rep = AutoDrive(c.route, c.train);
  std::filesystem::current_path(cwd);

  std::printf("\n%s with %s: %.0f s driven, worst speed over a limit %+.1f km/h\n", c.route,
              c.train, static_cast<double>(rep.seconds), static_cast<double>(rep.worstOverspeed));
  std::printf("  station  stop error (cm)  in window  departure vs timetable (s)\n");
  std::printf("  signal call-outs: %d for %zu signals seen with nothing else due\n",
              rep.aspectCallouts, rep.signalsSeen.size());
  if (rep.protectionBrake) std::printf("  protection brake %s\n", rep.protectionWhy.c_str());
  for (const StopRecord& s : rep.stops) {
    if (s.signalPicture != 0) {
      std::printf("  signal stop at %.0f m from station %d (picture %d)\n",
                  static_cast<double>(s.errorCm / 100), s.station, s.signalPicture);
      continue;
    }
    char dep[32] = "-";
    if (s.departed && !std::isnan(static_cast<double>(s.departDelayS))) {
      std::snprintf(dep, sizeof dep, "%+.1f%s", static_cast<double>(s.departDelayS),
                    s.held ? " after the signal cleared" : "");
    }
    std::printf("  %7d  %15.1f  %9s  %s\n", s.station, static_cast<double>(s.errorCm),
                s.inWindow ? "yes" : "NO", dep);
  }
  EXPECT_TRUE(rep.reachedEnd);
  EXPECT_FALSE(rep.protectionBrake) << rep.protectionWhy;
  EXPECT_FALSE(rep.deadMan);
  // The driver calls out every signal it sees when its turn comes (the cab
  // signal has no call-out).
  EXPECT_GE(rep.aspectCallouts, static_cast<int>(rep.signalsSeen.size()));
  EXPECT_LE(rep.worstOverspeed, 3) << "at " << rep.overspeedAtCm / 100 << " m";
  ASSERT_GE(rep.stops.size(), 2u);
  for (size_t k = 0; k < rep.stops.size(); ++k) {
    const StopRecord& s = rep.stops[k];
    if (s.signalPicture != 0) continue;
    // A stop short of the window that the driver then draws up from shows in
    // the table; the stop it finally makes at each station must be in the window.
    bool drawsUp = false;
    for (size_t j = k + 1; j < rep.stops.size() && !drawsUp; ++j) {
      if (rep.stops[j].signalPicture == 0) drawsUp = rep.stops[j].station == s.station;
    }
    if (!drawsUp) {
      EXPECT_TRUE(s.inWindow) << "station " << s.station << " missed by " << s.errorCm << " cm";
    }
    if (!s.inWindow) continue;
    // Once on time (stopped before the departure time), it leaves within 10 s.
    if (s.departed && !std::isnan(static_cast<double>(s.departDelayS)) && s.departDelayS > -600) {
      EXPECT_LE(s.departDelayS, 10) << "station " << s.station;
    }
  }
}

// Each line with the two trains its title offers.
INSTANTIATE_TEST_SUITE_P(
    DemoLines, AutoDriveLineTest,
    ::testing::Values(LineCase{"line_RapidExp1.dat", "train_1000.dat"},
                      LineCase{"line_RapidExp1.dat", "train_3000.dat"},
                      LineCase{"line_RapidExp3.dat", "train_1000.dat"},
                      LineCase{"line_RapidExp3.dat", "train_3000.dat"},
                      LineCase{"line_RapidExp2.dat", "train_1000.dat"},
                      LineCase{"line_RapidExp2.dat", "train_3000.dat"},
                      LineCase{"line_Local1.dat", "train_1000_6Cars.dat"},
                      LineCase{"line_Local1.dat", "train_3000_6Cars.dat"},
                      LineCase{"line_Local2.dat", "train_1000_8Cars.dat"}),
    [](const ::testing::TestParamInfo<LineCase>& info) {
      std::string name = std::string(info.param.route).substr(5) + "_" + info.param.train;
      for (char& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return name;
    });

// The automatic-air-brake train on the one-man line.
INSTANTIATE_TEST_SUITE_P(AirBrake, AutoDriveLineTest,
                         ::testing::Values(LineCase{"line_Local2.dat", "train_3000_8Cars.dat"}));

// The diesel railcar, which the title lets any line choose.
INSTANTIATE_TEST_SUITE_P(Diesel, AutoDriveLineTest,
                         ::testing::Values(LineCase{"line_Local2.dat", "train_kiha20_AT.dat"},
                                           LineCase{"line_Local2.dat", "train_kiha20_MT.dat"},
                                           LineCase{"line_Local1.dat", "train_kiha20_AT.dat"},
                                           LineCase{"line_Local1.dat", "train_kiha20_MT.dat"}));

}  // namespace
}  // namespace varnok
