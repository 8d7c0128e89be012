// The driving card of every demo train: each one is driven through the real
// headless loop (title choice, drive set-up, AppIdle and Timer1Timer on the
// virtual clock) on a level test track, reacting to its own speed the way a
// driver would, and the figures must be those of a real train of its kind.
// The cards are printed as the Markdown table the README carries.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "app/main.h"
#include "app/title.h"
#include "platform/ffmpeg/ffmpeg_movie_player.h"
#include "platform/ffmpeg/ffmpeg_video_reader.h"
#include "platform/headless/headless_sound_device.h"
#include "platform/headless/headless_window.h"
#include "platform/headless/memory_store.h"
#include "platform/headless/virtual_clock.h"
#include "drive/video_state.h"

namespace varnok {
namespace {

namespace fs = std::filesystem;

const std::string kDemo = VARNOK_BINARY_DIR "/demo-small";

// The demo data set with test tracks of its own beside the demo lines: level
// track, and a 25 per mille upgrade (the steepest demo gradient) from the start.
// Their cab video counts as filmed at 240 km/h, so that its last picture, the
// end of the line, lies 13 km out: far enough for the slowest train's card.
class TestTrack {
 public:
  TestTrack() {
    char tmpl[] = "/tmp/varnok-card-XXXXXX";
    dir_ = mkdtemp(tmpl);
    for (const auto& e : fs::directory_iterator(kDemo)) {
      if (e.path().filename().string().rfind("line_", 0) != 0)
        fs::create_symlink(e.path(), dir_ / e.path().filename());
    }
    const std::string head =
        "; test track\r\n[DataName]\r\nkoto_line\r\n[StartPos]\r\n0\r\n[Friction]\r\n0.28\r\n"
        "[SpeedUnit]\r\n0,1000000,240,240\r\n#\r\n";
    std::ofstream(dir_ / "line_Level.dat", std::ios::binary) << head;
    std::ofstream(dir_ / "line_Grade.dat", std::ios::binary)
        << head << "[Slope]\r\n25,0,1000000\r\n#\r\n";
    for (const char* line : {"line_Local1.dat", "line_RapidExp3.dat"})
      fs::create_symlink(fs::path(kDemo) / line, dir_ / line);
    // The demo train with traction regardless of the doors, to leave a
    // station with its doors open at the start of a drive.
    std::ifstream in(kDemo + "/train_1000.dat", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string lock = "[DoorLock]\r\n1\r\n";
    if (size_t at = text.find(lock); at != std::string::npos)
      text.replace(at, lock.size(), "[DoorLock]\r\n0\r\n");
    std::ofstream(dir_ / "train_doorfree.dat", std::ios::binary) << text;
  }
  ~TestTrack() { fs::remove_all(dir_); }
  std::string Dir() const { return dir_.string() + "/"; }

 private:
  fs::path dir_;
};

struct TrainDef {
  std::string file;
  bool diesel;
  bool oneHandle;  // one combined handle: "2" steps the brake; otherwise ".".
  int power, brake;
  int currentLimit;  // A, for current-controlled traction; 0 otherwise
  bool manualGears;
};

const TrainDef kTrains[] = {
    {"train_1000.dat", false, true, 4, 8, 0, false},
    {"train_1000_6Cars.dat", false, true, 4, 8, 0, false},
    {"train_1000_8Cars.dat", false, true, 4, 8, 0, false},
    {"train_3000.dat", false, false, 4, 6, 350, false},
    {"train_3000_6Cars.dat", false, false, 4, 6, 350, false},
    {"train_3000_8Cars.dat", false, false, 4, 4, 350, false},
    {"train_kiha20_AT.dat", true, false, 4, 4, 0, false},
    {"train_kiha20_MT.dat", true, false, 4, 4, 0, true},
};

struct Card {
  double start = 0;            // peak acceleration below 30 km/h, km/h/s
  double t40 = 0, t80 = 0;     // s from the power notch
  double coast = 0;            // km/h lost per minute coasting at 80
  double sd60 = 0, sd80 = 0;   // full service stopping distance, m
  double ed60 = 0, ed80 = 0;   // emergency
  double sPeak = 0, ePeak = 0; // peak deceleration above 5 km/h, km/h/s
  double release = 0;          // s from emergency to no brake force at the start
  int peakCurrent = 0;         // A, powering
  int peakBrakeCurrent = 0;    // A, electric brake
  int spinFrames = 0, slideFrames = 0, overCurrentFrames = 0;
  bool dragged = false;        // brake force while coasting
  bool finished = false;
};

// One scripted drive with reactions: each phase posts characters and waits
// for a condition on the drive; the loop stops when the phases are done or
// after `limit` simulated seconds.
class Driver {
 public:
  Driver(const std::string& dataDir, const std::string& route, const std::string& train,
         int startStation = 0) {
    app.inputs.firstMenuStation = startStation;
    app.inputs.exeDir = dataDir;
    app.inputs.routeFileName = route;
    app.inputs.trainDir = dataDir;
    app.inputs.trainFileName = train;
    app.inputs.menuStationLimit = 999;
  }

  void Keys(const std::string& chars) {
    for (char c : chars) {
      InputEvent e;
      e.type = InputEvent::Type::Char;
      e.text = std::string(1, c);
      e.ch = static_cast<char32_t>(c);
      window.Post(e);
    }
  }

  // Runs the drive; `step` is called before every pass of the loop with the
  // drive and the simulated seconds, and returns false when done.
  void Run(const std::function<bool(const Drive&, double)>& step, double limit) {
    // The settings name the video folder relative to the working directory.
    const fs::path old = fs::current_path();
    fs::current_path(app.inputs.exeDir);
    TForm5 title(app);
    title.runDrive = [&](TForm1& form) {
      Drive& d = form.drive();
      const long double t0 = clock.NowSeconds();
      bool more = true;
      RunDrive(
          form, [&] { return !more || clock.NowSeconds() - t0 > limit; },
          [&] { more = step(d, static_cast<double>(clock.NowSeconds() - t0)); });
      form.FormCloseQuery();
    };
    title.StartChosenDrive();
    fs::current_path(old);
  }

  VirtualClock clock;
  HeadlessSoundDevice sound{clock};
  FfmpegVideoReader video;
  FfmpegMoviePlayer movie{sound, clock};
  HeadlessWindow window;
  MemoryStore store;
  AppState app{window, sound, video, movie, store, clock, std::mt19937(1), {}, {}};
};

double Speed(const Drive& d) { return static_cast<double>(d.motion.speedKmh); }
double Metres(const Drive& d) { return static_cast<double>(d.motion.odometerCm) / 100.0; }

Card DriveCard(const std::string& dir, const TrainDef& t) {
  Card c;
  Driver drv(dir, "line_Level.dat", t.file);
  const std::string fullPower(static_cast<size_t>(t.power), '8');
  // Full service is the last step before emergency; the automatic brake's
  // "apply" position (-3). A hold detent may take one press more, so the
  // handle is moved a step a frame until it gets there.
  const int fullService = 1 - t.brake;
  const std::string brakeKey = t.oneHandle ? "2" : ".";

  // Phases: 0 release, 1 accelerate to 80, 2 coast, 3..6 four stops.
  struct Stop {
    double from;
    bool emergency;
    double* distance;
    double* peak;
  };
  const Stop stops[] = {{80, false, &c.sd80, &c.sPeak},
                        {60, false, &c.sd60, &c.sPeak},
                        {80, true, &c.ed80, &c.ePeak},
                        {60, true, &c.ed60, &c.ePeak}};
  int phase = 0;
  int stop = 0;
  bool braking = false;
  double mark = 0, lastKick = 0, v1 = 0, prevV = 0, x0 = 0, v0 = 0;
  int lastFrame = 0;
  std::vector<std::pair<double, double>> window;  // (t, v) of the last second

  auto step = [&](const Drive& d, double now) {
    const double v = Speed(d);
    // Once per rendered frame.
    if (d.loop.renderedFrames == lastFrame) return true;
    lastFrame = d.loop.renderedFrames;
    window.emplace_back(now, v);
    while (window.size() > 1 && window.front().first < now - 1.0) window.erase(window.begin());
    const double rate = window.size() > 1 && now - window.front().first > 0.95
                            ? (v - window.front().second) / (now - window.front().first)
                            : 0.0;
    if (d.motion.adhesionText == "空転") ++c.spinFrames;
    if (d.motion.adhesionText == "滑走") ++c.slideFrames;
    c.peakCurrent = std::max(c.peakCurrent, d.motion.motorCurrent);
    c.peakBrakeCurrent =
        std::max(c.peakBrakeCurrent, static_cast<int>(std::lround(
                                         static_cast<double>(d.brake.elecBrakeCurrent))));
    if (t.currentLimit > 0 && d.motion.motorCurrent > t.currentLimit * 1.1) ++c.overCurrentFrames;
    // Keeps the dead-man device quiet: a blank is any key without an effect here.
    if (now - lastKick > 20) {
      drv.Keys(" ");
      lastKick = now;
    }
    auto powerTo = [&]() {
      if (t.manualGears && d.handles.gearLever == 1 && v > 45) drv.Keys("w");
    };
    switch (phase) {
      case 0:  // stands at the emergency brake; release, and power once released
        if (now > 1.0) {
          drv.Keys("5");
          phase = 1;
          mark = now;
        }
        break;
      case 1:
        if (mark > 0 && d.brake.airBrakeForce == 0) {
          c.release = now - mark;
          if (t.manualGears) drv.Keys("x");
          drv.Keys(fullPower);
          mark = -now;  // power time, negative once notched
        } else if (mark < 0) {
          const double since = now + mark;
          if (v < 30) c.start = std::max(c.start, rate);
          if (c.t40 == 0 && v >= 40) c.t40 = since;
          powerTo();
          if (v >= 80) {
            c.t80 = since;
            drv.Keys("5");
            phase = 2;
            mark = now;
          }
        }
        break;
      case 2:  // coasting: the loss over ten seconds after the power is off
        if (v1 == 0 && now >= mark + 3) v1 = v;
        if (now >= mark + 3 && d.brake.airBrakeForce != 0) c.dragged = true;
        if (now >= mark + 13) {
          c.coast = (v1 - v) * 6;
          phase = 3;
          drv.Keys(fullPower);
        }
        break;
      default: {  // phases 3..: power to the stop's speed, brake to a stop, release
        const Stop& s = stops[stop];
        if (!braking) {
          powerTo();
          if (v >= s.from) {
            drv.Keys(s.emergency ? "0" : "5");
            braking = true;
            x0 = Metres(d);
            v0 = v;
          }
        } else if (v > 5) {
          if (!s.emergency && d.handles.brakeHandle > fullService) drv.Keys(brakeKey);
          *s.peak = std::max(*s.peak, -rate);
        } else if (v == 0 && prevV > 0) {
          // Scaled to the exact starting speed (within a frame's worth of it).
          *s.distance = (Metres(d) - x0) * (s.from / v0) * (s.from / v0);
          braking = false;
          if (++stop == 4) {
            c.finished = true;
            return false;
          }
          drv.Keys("5");
          mark = now;
          phase = 10 + stop;  // wait for the release, then power
        }
        break;
      }
    }
    if (phase >= 10 && now >= mark + 1 && d.brake.airBrakeForce == 0) {
      if (t.manualGears) drv.Keys("x");
      drv.Keys(fullPower);
      phase = 3;
    }
    prevV = v;
    return true;
  };
  drv.Run(step, 900);
  return c;
}

std::string Row(const std::string& name, const Card& c) {
  char b[512];
  std::snprintf(b, sizeof b,
                "| %s | %.1f | %.1f | %.1f | %.0f / %.0f | %.0f / %.0f | %.1f / %.1f | %.1f | %s |",
                name.c_str(), c.start, c.t40, c.t80, c.sd60, c.sd80, c.ed60, c.ed80, c.sPeak,
                c.ePeak, c.coast,
                c.peakCurrent > 0 ? (std::to_string(c.peakCurrent) + " A").c_str() : "–");
  return b;
}

TEST(DrivingCard, EveryDemoTrainDrivesLikeARealOne) {
  ASSERT_TRUE(fs::exists(kDemo + "/train_1000.dat")) << "no demo data in " << kDemo;
  TestTrack track;
  std::string table =
      "| train | start km/h/s | 0→40 s | 0→80 s | service stop 60 / 80 m | emergency stop 60 / "
      "80 m | service / emergency km/h/s | coasting loss at 80, km/h per min | peak current "
      "|\n|---|---|---|---|---|---|---|---|---|\n";
  for (const TrainDef& t : kTrains) {
    SCOPED_TRACE(t.file);
    Card c = DriveCard(track.Dir(), t);
    std::string name = t.file.substr(6, t.file.size() - 10);
    table += Row(name, c) + "\n";
    EXPECT_TRUE(c.finished) << "the card drive did not finish";
    if (!c.finished) continue;
    if (t.diesel) {
      EXPECT_GE(c.start, 1.0);
      EXPECT_LE(c.start, 2.0);
    } else {
      EXPECT_GE(c.start, 2.5);
      EXPECT_LE(c.start, 3.3);
    }
    EXPECT_GE(c.sPeak, 3.5);
    EXPECT_LE(c.sPeak, 4.5);
    EXPECT_GE(c.ePeak, 4.0);
    EXPECT_LE(c.ePeak, 5.2);
    EXPECT_GE(c.ePeak, c.sPeak);
    EXPECT_LE(c.ed60, c.sd60);
    EXPECT_LE(c.ed80, c.sd80);
    // A few tenths of a km/h/s: 6 to 30 km/h a minute.
    EXPECT_GE(c.coast, 6.0);
    EXPECT_LE(c.coast, 30.0);
    EXPECT_FALSE(c.dragged) << "brake force with the brake released";
    // An automatic brake recharges its pipe first, a commanded one only vents.
    EXPECT_LE(c.release, t.brake == 4 ? 8.0 : 5.0) << "the brake is slow to release";
    EXPECT_EQ(c.spinFrames, 0);
    EXPECT_EQ(c.slideFrames, 0);
    // Brief transients only: at most half a second above the limit by 10 %.
    EXPECT_LE(c.overCurrentFrames, 30);
  }
  std::cout << table;
  std::ofstream(VARNOK_BINARY_DIR "/driving_cards.md") << table;
}

// Stopped on the steepest demo upgrade with the service brake, then at the
// emergency brake, then at drive start at the emergency brake: never rolls back.
TEST(DrivingCard, NoTrainRollsBackOnTheSteepestGradeWithTheBrakeOn) {
  ASSERT_TRUE(fs::exists(kDemo + "/train_1000.dat")) << "no demo data in " << kDemo;
  TestTrack track;
  for (const TrainDef& t : kTrains) {
    SCOPED_TRACE(t.file);
    Driver drv(track.Dir(), "line_Grade.dat", t.file);
    const int fullService = 1 - t.brake;
    const std::string brakeKey = t.oneHandle ? "2" : ".";
    double lowest = 0;
    int phase = 0;
    double mark = 0, lastKick = 0;
    drv.Run(
        [&](const Drive& d, double now) {
          const double v = Speed(d);
          if (now - lastKick > 20) {
            drv.Keys(" ");
            lastKick = now;
          }
          if (phase == 0 || phase >= 3) lowest = std::min(lowest, v);
          switch (phase) {
            case 0:  // at the emergency brake as the drive starts
              if (now > 8) {
                drv.Keys("5" + std::string(static_cast<size_t>(t.power), '8'));
                if (t.manualGears) drv.Keys("x");
                phase = 1;
              }
              break;
            case 1:  // up the grade to 30 km/h, then a service stop
              if (v >= 30) {
                drv.Keys("5");
                phase = 2;
              }
              break;
            case 2:
              if (d.handles.brakeHandle > fullService) drv.Keys(brakeKey);
              if (v == 0) {
                mark = now;
                phase = 3;
              }
              break;
            case 3:
              if (now > mark + 10) {
                drv.Keys("0");
                phase = 4;
                mark = now;
              }
              break;
            case 4:
              if (now > mark + 10) return false;
              break;
          }
          return true;
        },
        300);
    EXPECT_EQ(phase, 4) << "did not reach the standstill tests";
    // The standstill guard lets one step's creep through before it stops it.
    EXPECT_GE(lowest, -0.05) << "rolled back";
  }
}

// The section clip hands back to the main video at its `next` frame at every
// notch: its end window is wider than the frames one timer tick advances.
TEST(DrivingCard, TheSectionClipEndsAtEveryNotch) {
  ASSERT_TRUE(fs::exists(kDemo + "/train_1000.dat")) << "no demo data in " << kDemo;
  TestTrack track;
  for (const char* line : {"line_Local1.dat", "line_RapidExp3.dat"}) {
    for (int notch = 1; notch <= 4; ++notch) {
      SCOPED_TRACE(std::string(line) + " notch " + std::to_string(notch));
      // From the station before the clip.
      Driver drv(track.Dir(), line, "train_doorfree.dat", 3);
      bool inClip = false, ended = false;
      int resumedAt = -1, next = 0;
      double lastKick = 0;
      drv.Run(
          [&](const Drive& d, double now) {
            if (now - lastKick > 20) {
              drv.Keys(" ");
              lastKick = now;
            }
            if (now > 0.5 && d.handles.powerHandle == 0 && !inClip)
              drv.Keys("5" + std::string(static_cast<size_t>(notch), '8'));
            if (d.video.videoMode == 2) {
              inClip = true;
              next = d.route.movieSwitch[0].next;
            }
            if (inClip && d.video.videoMode == 0) {
              ended = true;
              resumedAt = d.video.videoFrame;
              return false;
            }
            return true;
          },
          600);
      EXPECT_TRUE(inClip) << "the clip did not start";
      EXPECT_TRUE(ended) << "the clip did not end";
      EXPECT_GE(resumedAt, next);
      EXPECT_LE(resumedAt, next + 5);
    }
  }
}

}  // namespace
}  // namespace varnok
