// A drive on a small route written for one case, through the loop the
// headless runner uses: the fixture's settings and its 300-frame cab video,
// filmed at 216 km/h so that frames lie 2 m apart (the line is 600 m long),
// and a drivable electric train with what the case adds to it.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>

#include "app/main.h"
#include "app_harness.h"

namespace varnok::testing {

constexpr int kCmPerFrame = 200;

// Sections every case route starts with; the case adds its own.
inline std::string CaseRoute(const std::string& sections) {
  return "\xEF\xBB\xBF"
         "[LineName]\r\n試験線\r\n[DataName]\r\nfixture\r\n[StartPos]\r\n0\r\n"
         "[Friction]\r\n0.3\r\n[SpeedUnit]\r\n0,300,216,216\r\n#\r\n"
         "[Speed_Signal]\r\n0\r\n25\r\n45\r\n75\r\n110\r\n#\r\n" +
         sections;
}

// A "[Station]" row: stop position at frame `start`, tolerance `genkaiCm`
// either side, departure time in clock ticks (0: none), line speed, and the
// stop pattern `patternM` beyond the stop (0: no transmitter).
inline std::string StationRow(const std::string& name, int trntype, int start, int genkaiCm,
                              int deptime, int maxspeed, int patternM) {
  return name + "," + std::to_string(trntype) + "," + std::to_string(start) + "," +
         std::to_string(genkaiCm) + ",0,0,0," + std::to_string(deptime) + "," +
         std::to_string(maxspeed) + "," + std::to_string(patternM) + ",0,0,0,0,0\r\n";
}

// A "[Signal]" row of `kind` (2: always `fixedAspect`; 0: by the train
// ahead) with its view, warning point and passing frames.
inline std::string SignalRow(int kind, int headType, int viewStart, int viewEnd, int warnFrame,
                             int passFrame, int fixedAspect) {
  return std::to_string(kind) + ",0," + std::to_string(viewEnd) + "," + std::to_string(headType) +
         "," + std::to_string(viewStart) + "," + std::to_string(viewEnd) + "," +
         std::to_string(warnFrame) + "," + std::to_string(passFrame) + "," +
         std::to_string(fixedAspect) + ",0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0\r\n";
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class CaseDrive {
 public:
  // `trainTags`: data-file lines added to the commanded-brake electric train
  // of the dynamics tests (which has no "[DriveSound]" of its own).
  CaseDrive(const std::string& routeSections, const std::string& trainTags) {
    h_.fixture.Write("line_case.dat", CaseRoute(routeSections));
    h_.fixture.Write("train_case.dat",
                     ReadFile(std::string(VARNOK_TEST_DATA) + "/dynamics/fixtures/train_cmd.dat") +
                         "\r\n" + trainTags);
    inputs_.exeDir = h_.fixture.Dir();
    inputs_.routeFileName = "line_case.dat";
    inputs_.trainFileName = "train_case.dat";
    inputs_.menuStationLimit = 999;
  }

  AppHarness& harness() { return h_; }

  Drive& Start(int station = 0) {
    inputs_.firstMenuStation = station;
    form_ = std::make_unique<TForm1>(inputs_, h_.app.wide, services_);
    form_->FormCreate();
    return form_->drive();
  }
  TForm1& form() { return *form_; }
  Drive& d() { return form_->drive(); }

  // Runs the drive for at most `seconds`; `tick` sees every timer tick and
  // returns true to stop.
  void Run(long double seconds, const std::function<bool(Drive&)>& tick) {
    const long double end = h_.clock.NowSeconds() + seconds;
    int last = -1;
    bool stop = false;
    RunDrive(
        *form_, [&] { return stop || h_.clock.NowSeconds() >= end; },
        [&] {
          if (d().loop.timerTicks == last) return;
          last = d().loop.timerTicks;
          stop = tick(d());
        });
  }

  void Char(char32_t ch) {
    InputEvent e;
    e.type = InputEvent::Type::Char;
    e.ch = ch;
    h_.window.Post(e);
  }
  void Enter() {
    InputEvent e;
    e.type = InputEvent::Type::KeyDown;
    e.key = Key::Enter;
    h_.window.Post(e);
    e.type = InputEvent::Type::KeyUp;
    h_.window.Post(e);
  }

  // A driver who holds `kmh` with the handles, one step a tick, and lets go
  // of the power while the protection brakes; 0 brakes to a stand and holds.
  void HoldSpeed(long double kmh) {
    const Drive& dr = d();
    const HandleState& hs = dr.handles;
    const long double v = dr.motion.speedKmh;
    const int axis = hs.powerHandle > 0 ? hs.powerHandle : hs.brakeHandle;
    int want = 0;
    if (hs.ebLatchA || hs.ebLatchC) {
      want = std::min(axis, 0);
    } else if (v < kmh - 3) {
      want = dr.train.power;
    } else if (kmh == 0 || v > kmh + 3) {
      want = -3;
    }
    if (want != axis) Char(want > axis ? U'8' : U'2');
  }

 private:
  AppHarness h_;
  Services services_ = h_.MakeServices();
  DriveInputs inputs_;
  std::unique_ptr<TForm1> form_;
};

}  // namespace varnok::testing
