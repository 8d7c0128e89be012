// A whole drive by the automatic driver through the real headless loop (the
// title's train choice, the drive set-up, AppIdle and Timer1Timer on the
// virtual clock), watched frame by frame: where it stood, against the stop
// windows and the timetable, how it left, and anything that went wrong on
// the way. VARNOK_AUTODRIVE_TRACE=1 prints the cab state of every frame.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "app/main.h"
#include "app/title.h"
#include "autodriver/run_plan.h"
#include "platform/ffmpeg/ffmpeg_movie_player.h"
#include "platform/ffmpeg/ffmpeg_video_reader.h"
#include "platform/headless/headless_sound_device.h"
#include "platform/headless/headless_window.h"
#include "platform/headless/memory_store.h"
#include "platform/headless/virtual_clock.h"
#include "route/route_setup.h"
#include "route/signals.h"
#include "sound/channels.h"

namespace varnok::testing {

struct StopRecord {
  int station = -1;
  long double errorCm = 0;
  bool inWindow = false;
  int signalPicture = 0;  // a stop at a signal: the picture it showed
  // Against the timetable, seconds (NaN without a time): the arrival at
  // this stop and the departure from it.
  long double arrivalS = NAN;
  long double departureS = NAN;
  bool departed = false;
  bool held = false;            // held past the departure time by a red signal
  long double chimeS = 0;       // the warning chime left ringing at a stand
  long double worstPastCm = 0;  // the furthest it ran past this stop's target
  long double windowCm = 0;
  // The time in hand the driver saw on leaving for this stop, running as
  // fast as the line allows (NaN without a time); a stop at a red signal
  // on the way.
  long double plannedInHandS = NAN;
  bool signalStopBefore = false;
  // Left this stand while the signal ahead showed stop (before the next stop).
  bool leftAgainstRed = false;
  // The doors open with the train moving here: how far and how fast.
  long double doorsMovingCm = 0;
  long double doorsMovingKmh = 0;
  // The driver's own emergency brakes on the way into this stand (km/h).
  std::vector<long double> emergenciesKmh;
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
  std::vector<long double> checkPointsS;  // time check points: clock against their time
  // The route's name and its stations' names, for tables.
  std::string lineName;
  std::vector<std::string> stationNames;
};

// The limit the route sets at x: its speed limits and the line speed of the
// station section, by the head of the train.
inline long double RouteLimitAt(const Drive& d, long double x) {
  long double limit = 1e9L;
  const RouteData& r = d.route;
  for (int i = 0; i < r.speedLimits.count; ++i) {
    const SpeedLimitData& s = r.speedLimits[i];
    long double to = FrameToCm(r, s.endFrame);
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
inline std::string DescribeCab(const Drive& d) {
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

inline void TraceFrame(Drive& d) {
  std::printf(
      "t=%d x=%.1f v=%.1f f=%d row=%d pic=%d goal=%s act=%s ph=%d bh=%d pat=%d/%d alarm=%d "
      "chk=%d allowed=%.1f tgt=%.1f@%.1f tt=%.1f hand=%.1f rem=%.1f pre=%d red=%.0f bc=%.0f "
      "scale=%.2f felt=%.2f g=%.2f bs=%d I=%d row=%d pn=%d tf=%.0f gear=%d\n",
      d.clock.clockTicks, static_cast<double>(d.motion.odometerCm / 100),
      static_cast<double>(d.motion.speedKmh), d.video.videoFrame, d.signals.signalCalloutRow,
      d.signals.nextSignalAspect, d.autodriver.goal.c_str(), d.autodriver.lastAction.c_str(),
      d.handles.powerHandle, d.handles.brakeHandle, d.protection.patternTargetSpeed,
      d.protection.patternSpeed, d.protection.atsAlarm, d.protection.atsCheckSpeed,
      static_cast<double>(d.autodriver.allowedKmh),
      static_cast<double>(d.autodriver.targetSpeedKmh),
      static_cast<double>(d.autodriver.targetCm / 100),
      static_cast<double>(d.autodriver.timetableKmh), static_cast<double>(d.autodriver.timeInHandS),
      static_cast<double>(d.motion.remainingCm / 100), d.signals.precedingTrainFrame,
      static_cast<double>(d.brake.feedPressure - d.brake.bpPressure),
      static_cast<double>(d.brake.bcPressureT) / 10000,
      static_cast<double>(d.autodriver.brakeScale), static_cast<double>(d.autodriver.feltDecel),
      static_cast<double>(d.motion.gradientPermil) / 10000, d.handles.brakeStep,
      d.motion.motorCurrent, d.motion.currentRow, d.handles.powerNotch,
      static_cast<double>(d.motion.savedTraction) / 10000, d.engine.gear);
}

// The first signal with a head of its own between the train and `toCm`, or -1.
inline int SignalAhead(const Drive& d, long double toCm) {
  const RouteData& r = d.route;
  for (int i = 0; i < r.signals.count; ++i) {
    const SignalData& sig = r.signals[i];
    if (sig.headType == 0 || sig.headType == -1) continue;
    const long double cm = FrameToCm(r, sig.passFrame);
    if (cm > d.motion.odometerCm && cm < toCm) return i;
  }
  return -1;
}

// Drives `route` with `train` from the data set in `dir` (with a trailing
// slash) until the run ends or `limitS` seconds (an hour) have passed.
inline DriveReport AutoDrive(const std::string& dir, const std::string& route,
                             const std::string& train, long double limitS = 3600) {
  VirtualClock clock;
  HeadlessSoundDevice sound(clock);
  FfmpegVideoReader video;
  FfmpegMoviePlayer movie(sound, clock);
  HeadlessWindow window;
  MemoryStore store;
  AppState app{window, sound, video, movie, store, clock, std::mt19937(1), {}, {}};
  app.inputs.exeDir = dir;
  app.inputs.trainDir = dir;
  app.inputs.routeFileName = route;
  app.inputs.trainFileName = train;
  app.inputs.menuStationLimit = 999;
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  const bool trace = std::getenv("VARNOK_AUTODRIVE_TRACE") != nullptr;
  TForm5 title(app);
  DriveReport rep;
  title.runDrive = [&](TForm1& form) {
    Drive& d = form.drive();
    form.SetAutoDrive(true);
    rep.lineName = d.route.lineName;
    for (int i = 0; i < d.route.stations.count; ++i) {
      rep.stationNames.push_back(d.route.stations[i].Name);
    }
    const long double start = clock.NowSeconds();
    int seen = 0;
    bool moving = false;
    int heldUntil = 0;
    long double chimeSince = -1;
    std::vector<bool> checked(static_cast<size_t>(d.route.times.count), false);
    std::map<int, long double> past;
    long double plannedInHand = NAN;
    bool signalStop = false;
    bool handleAtEmergency = d.handles.brakeHandle == -d.train.brake;
    std::vector<long double> emergencies;
    // The start station's stand, which the drive begins in.
    StopRecord first;
    first.station = std::max(0, d.inputs.firstMenuStation);
    first.inWindow = true;
    rep.stops.push_back(first);
    auto look = [&] {
      if (d.loop.renderedFrames == seen) return;
      seen = d.loop.renderedFrames;
      const long double v = d.motion.speedKmh, x = d.motion.odometerCm;
      const int clockTicks = d.clock.clockTicks;
      if (trace) TraceFrame(d);
      if (!rep.protectionBrake && (d.handles.ebLatchA || d.handles.ebLatchC)) {
        rep.protectionBrake = true;
        rep.protectionWhy = DescribeCab(d);
      }
      rep.deadMan |= d.handles.ebLatchB;
      // The handle put to emergency while running, not to clear a latch.
      const bool eb = d.handles.brakeHandle == -d.train.brake;
      if (eb && !handleAtEmergency && std::fabs(v) >= 1 && !d.handles.ebLatchA &&
          !d.handles.ebLatchB) {
        emergencies.push_back(std::fabs(v));
      }
      handleAtEmergency = eb;
      // The doors open by themselves below 0.1 km/h, as the train comes to rest.
      if (d.stations.doorsOpen == 1 && std::fabs(v) >= 0.1L) {
        StopRecord& s = rep.stops.back();
        s.doorsMovingCm += std::fabs(d.motion.stepDistanceCm);
        s.doorsMovingKmh = std::max(s.doorsMovingKmh, std::fabs(v));
      }
      // A signal whose call-out has its turn: in view with no sign, limit
      // or crossing call-out due (the call-out key takes those first).
      const CalloutState& co = d.callouts;
      if (d.signals.signalCalloutRow != SignalState::kNone && d.signals.nextSignalAspect < 35 &&
          d.signals.nextSignalAspect > 0 && co.pendingCallout == CalloutState::kNone &&
          co.limitApproach != 1 && co.limitRelease != 1 && co.crossingList[11] == -1) {
        rep.signalsSeen.insert(d.signals.signalCalloutRow);
      }
      const long double over = v - RouteLimitAt(d, x);
      if (over > rep.worstOverspeed) {
        rep.worstOverspeed = over;
        rep.overspeedAtCm = x;
      }
      if (moving && std::isnan(static_cast<double>(plannedInHand)) && d.autodriver.timed) {
        plannedInHand = d.autodriver.timeInHandS;
      }
      // How far past the target of the stop ahead it has run.
      const int next = d.stations.nextStopStation;
      if (x > d.motion.stopTargetCm) {
        long double& p = past[next];
        p = std::max(p, x - d.motion.stopTargetCm);
      }
      for (int k = 0; k < d.route.times.count; ++k) {
        const TimeRow& row = d.route.times[k];
        if (checked[static_cast<size_t>(k)] || d.video.videoFrame <= row.startFrame ||
            d.video.videoFrame >= row.endFrame) {
          continue;
        }
        checked[static_cast<size_t>(k)] = true;
        rep.checkPointsS.push_back((clockTicks - row.scheduled) / 30.0L);
      }
      // The chime left ringing while standing.
      const bool chime =
          d.train.atsType == 0 && std::fabs(v) < 0.05L && ChannelPlaying(d, d.train.soundAts2);
      if (chime && chimeSince < 0) chimeSince = clock.NowSeconds();
      if (!chime && chimeSince >= 0 && !rep.stops.empty()) {
        StopRecord& s = rep.stops.back();
        s.chimeS = std::max(s.chimeS, clock.NowSeconds() - chimeSince);
      }
      if (!chime) chimeSince = -1;
      // Standing, a red signal holds the train; the departure is timed from
      // whichever is later, the timetable or the signal clearing.
      const int picture = d.signals.nextSignalAspect;
      const bool red = IsStopPicture(picture) || picture == 4 || picture == 36;
      if (!moving && red) heldUntil = clockTicks;
      if (moving && std::fabs(v) < 0.05L) {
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
        if (!s.inWindow && red) s.signalPicture = picture;
        s.windowCm = s.station >= 0 ? d.route.stations[s.station].genkai : 0;
        s.plannedInHandS = plannedInHand;
        s.signalStopBefore = signalStop;
        s.emergenciesKmh.swap(emergencies);
        signalStop |= s.signalPicture != 0;
        if (s.inWindow) {
          s.worstPastCm = past[s.station];
          if (const int due = ScheduledArrival(d, s.station); due != 0) {
            s.arrivalS = (clockTicks - due) / 30.0L;
          }
        }
        rep.stops.push_back(s);
      } else if (!moving && std::fabs(v) > 0.3L) {
        moving = true;
        StopRecord& last = rep.stops.back();
        const int ahead = SignalAhead(d, d.motion.stopTargetCm);
        last.leftAgainstRed = ahead >= 0 && d.signals.aspectIndex[static_cast<size_t>(ahead)] == 0;
        const int dep = last.signalPicture == 0 ? d.route.stations[last.station].deptime : 0;
        last.departed = true;
        if (dep > 0) last.departureS = (clockTicks - std::max(dep, heldUntil)) / 30.0L;
        last.held = heldUntil > dep && dep > 0;
        if (last.signalPicture == 0) {
          plannedInHand = NAN;
          signalStop = false;
        }
      }
    };
    RunDrive(
        form, [&] { return clock.NowSeconds() - start > limitS; }, look);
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
  std::filesystem::current_path(cwd);
  return rep;
}

// What every automatic drive must show: the run ends at the terminus with
// no protection brake or dead-man trip, within the limits, with every stop
// made inside its window and never run past by more than the window, the
// warning chime silenced at every stand, each arrival within 15 s of its
// time where the driver had the time in hand and no red signal held it,
// and each departure no earlier than its time and within 15 s after it (or
// after the signal cleared, or after the time a late arrival was late by).
inline void ExpectDrivenWell(const DriveReport& rep) {
  EXPECT_TRUE(rep.reachedEnd);
  EXPECT_FALSE(rep.protectionBrake) << rep.protectionWhy;
  EXPECT_FALSE(rep.deadMan);
  EXPECT_LE(rep.worstOverspeed, 3) << "at " << rep.overspeedAtCm / 100 << " m";
  ASSERT_GE(rep.stops.size(), 2u);
  for (size_t k = 0; k < rep.stops.size(); ++k) {
    const StopRecord& s = rep.stops[k];
    if (s.signalPicture != 0) continue;
    EXPECT_LE(s.worstPastCm, s.windowCm) << "station " << s.station;
    EXPECT_LE(s.chimeS, 3) << "station " << s.station;
    // A stop short of the window that the driver then draws up from shows in
    // the table; the stop it finally makes at each station must be in the window.
    bool drawsUp = false;
    for (size_t j = k + 1; j < rep.stops.size() && !drawsUp; ++j) {
      if (rep.stops[j].signalPicture == 0) drawsUp = rep.stops[j].station == s.station;
    }
    if (drawsUp) continue;
    EXPECT_TRUE(s.inWindow) << "station " << s.station << " missed by " << s.errorCm << " cm";
    const bool couldBeOnTime = !s.signalStopBefore && s.plannedInHandS >= 0;
    if (couldBeOnTime && !std::isnan(static_cast<double>(s.arrivalS))) {
      EXPECT_LE(std::fabs(s.arrivalS), 15) << "arrival at station " << s.station;
    }
    // Arriving late, it leaves as soon as the announcements let it.
    if (s.departed && !std::isnan(static_cast<double>(s.departureS))) {
      const long double late =
          std::isnan(static_cast<double>(s.arrivalS)) ? 0 : std::max<long double>(0, s.arrivalS);
      EXPECT_GE(s.departureS, 0) << "departure from station " << s.station;
      EXPECT_LE(s.departureS, 15 + late) << "departure from station " << s.station;
    }
  }
}

inline std::string Seconds(long double s) {
  if (std::isnan(static_cast<double>(s))) return "-";
  char b[32];
  std::snprintf(b, sizeof b, "%+.1f", static_cast<double>(s));
  return b;
}

// The drive as a table for the test log.
inline void PrintReport(const std::string& what, const DriveReport& rep) {
  std::printf("\n%s: %.0f s driven, worst speed over a limit %+.1f km/h\n", what.c_str(),
              static_cast<double>(rep.seconds), static_cast<double>(rep.worstOverspeed));
  std::printf("  signal call-outs: %d for %zu signals seen with nothing else due\n",
              rep.aspectCallouts, rep.signalsSeen.size());
  if (rep.protectionBrake) std::printf("  protection brake %s\n", rep.protectionWhy.c_str());
  std::printf(
      "  station  stop error (cm)  past (cm)  in window  arrival (s)  in hand (s)  "
      "departure (s)  chime (s)\n");
  for (const StopRecord& s : rep.stops) {
    if (s.signalPicture != 0) {
      std::printf("  signal stop at %.0f m from station %d (picture %d)\n",
                  static_cast<double>(s.errorCm / 100), s.station, s.signalPicture);
      continue;
    }
    std::printf(
        "  %7d  %15.1f  %9.1f  %9s  %11s  %11s  %13s  %9.1f\n", s.station,
        static_cast<double>(s.errorCm), static_cast<double>(s.worstPastCm),
        s.inWindow ? "yes" : "NO", Seconds(s.arrivalS).c_str(), Seconds(s.plannedInHandS).c_str(),
        (Seconds(s.departureS) + (s.held ? " held" : "")).c_str(), static_cast<double>(s.chimeS));
  }
  for (long double c : rep.checkPointsS) {
    std::printf("  time check point %s s\n", Seconds(c).c_str());
  }
}

}  // namespace varnok::testing
