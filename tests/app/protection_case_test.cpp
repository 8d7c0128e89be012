// The train protection in whole drives, each on a small line of its own that
// sets up one situation: signals whose views adjoin, a prompt confirmation,
// a reset under a stop cab signal, a platform overrun past a transmitter,
// a speed check bound to a signal, a train standing in a transmitter window.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "case_drive.h"
#include "presentation/value_disp.h"

namespace varnok {
namespace {

using testing::CaseDrive;
using testing::SignalRow;
using testing::StationRow;

std::string Train(int type, int variant) {
  return "[ATS_Type]\r\n" + std::to_string(type) + "\r\n[ATS_Alert]\r\n" + std::to_string(variant) +
         "\r\n[ATS_Time]\r\n5\r\n";
}

// Stations at frames 10 (A) and 290 (B, the terminus) unless a case says
// otherwise.
std::string Stations(const std::string& middle = "") {
  return "[Station]\r\n" + StationRow("A", 0, 10, 300, 0, 120, 0) + middle +
         StationRow("Z", 0, 290, 300, 0, 120, 0) + "#\r\n";
}

// A green start signal, then a green signal passed at frame 150 whose
// successor, red, comes into view right there: the common layout where each
// signal's view begins at the one before.
std::string AdjoiningViews(int redWarnFrame) {
  return "[Signal]\r\n" + SignalRow(2, 2, 0, 40, 0, 40, 4) + SignalRow(2, 2, 40, 150, 0, 150, 4) +
         SignalRow(2, 2, 150, 290, redWarnFrame, 290, 0) + "#\r\n";
}

// A red signal passed at frame 150, its successor green in view from there;
// a speed-limit transmitter 26 m before the red signal keeps its pattern
// away until its last window, 15 to 20 m short.
std::string RedThenGreen() {
  return "[Signal]\r\n" + SignalRow(2, 2, 0, 40, 0, 40, 4) + SignalRow(2, 2, 40, 150, 0, 150, 0) +
         SignalRow(2, 2, 150, 250, 0, 250, 4) + "#\r\n[SpeedLimit]\r\n100,0,1,137,140,0\r\n#\r\n";
}

bool Logged(const Drive& d, const std::string& prefix) {
  for (const ProtectionLogLine& line : d.protection.protectionLog) {
    if (line.text.rfind(prefix, 0) == 0) return true;
  }
  return false;
}

// The pattern brakes the train 15 to 20 m before the red signal at 50 km/h;
// it runs past the signal braking and is held in emergency until it stands.
// A reset with the handle at emergency then releases it.
void RunPastTheRedSignal(CaseDrive& c) {
  bool releasedMoving = false;
  bool braking = false;
  c.Run(90, [&](Drive& d) {
    c.HoldSpeed(50);
    const bool latched = d.handles.ebLatchA || d.handles.ebLatchC;
    if (braking && !latched && d.motion.speedKmh > 0.1L) releasedMoving = true;
    braking |= latched;
    return d.video.videoFrame > 150 && d.motion.speedKmh < 0.1L;
  });
  const Drive& d = c.d();
  EXPECT_TRUE(braking);
  EXPECT_FALSE(releasedMoving);
  EXPECT_GT(d.video.videoFrame, 150) << "it ran past the red signal";
  EXPECT_LT(d.video.videoFrame, 250);
  EXPECT_LT(std::abs(d.motion.speedKmh), 0.1L);
  EXPECT_TRUE(d.handles.ebLatchA);
  EXPECT_TRUE(Logged(d, "停止信号通過によって非常ブレーキ"));
  EXPECT_NE(d.texts.commentaryText.find("R キー"), std::string::npos) << d.texts.commentaryText;
  c.Run(1, [&](Drive& dr) {
    if (dr.loop.timerTicks % 2 == 0) c.Char(U'/');
    if (dr.loop.timerTicks % 2 == 1) c.Char(U'r');
    return false;
  });
  EXPECT_FALSE(c.d().handles.ebLatchA || c.d().handles.ebLatchC);
}

// Station B at frame 150 with its stop pattern 30 m beyond the stop, and a
// speed-limit transmitter 2 m past the stop that keeps the station's
// transmitter out of the walk until the train is beyond the platform.
std::string PlatformB() {
  return Stations(StationRow("B", 0, 150, 300, 0, 120, 30)) +
         "[SpeedLimit]\r\n100,0,1,151,160,0\r\n#\r\n";
}

// Holds `kmh` until `done`; the highest pattern state met on the way.
int HighestPatternState(CaseDrive& c, long double kmh,
                        const std::function<bool(const Drive&)>& done) {
  int state = 0;
  c.Run(90, [&](Drive& d) {
    c.HoldSpeed(kmh);
    state = std::max(state, d.protection.atsPState);
    return done(d);
  });
  return state;
}

struct Case {
  const char* name;
  std::string route;
  std::string train;
  int startStation;
  std::function<void(CaseDrive&)> drive;
};

TEST(ProtectionCases, Table) {
  const std::vector<Case> cases = {
      {"warning point: passing a green signal while the red one beyond is in view",
       Stations() + AdjoiningViews(240), Train(0, 0), 0,
       [](CaseDrive& c) {
         bool braked = false;
         c.Run(60, [&](Drive& d) {
           c.HoldSpeed(50);
           braked |= d.handles.ebLatchA || d.protection.atsAlarm == 1;
           return d.video.videoFrame >= 200;
         });
         EXPECT_GE(c.d().video.videoFrame, 200);
         EXPECT_FALSE(braked);
         EXPECT_EQ(c.d().protection.atsCheckSpeed, 110);  // the green signal's
       }},
      {"ATS-P: a stop brake running past the red signal, the green one beyond in view",
       Stations() + RedThenGreen(), Train(1, 0), 0, [](CaseDrive& c) { RunPastTheRedSignal(c); }},
      {"D-ATS-P: the same", Stations() + RedThenGreen(), Train(1, 2), 0,
       [](CaseDrive& c) { RunPastTheRedSignal(c); }},
      {"warning point: confirmed at once, the alarm stays confirmed",
       Stations() + "[Signal]\r\n" + SignalRow(2, 2, 0, 40, 0, 40, 4) +
           SignalRow(2, 2, 40, 280, 120, 280, 0) + "#\r\n",
       Train(0, 0), 0,
       [](CaseDrive& c) {
         int confirmedAt = -1;
         bool braked = false;
         c.Run(80, [&](Drive& d) {
           if (confirmedAt < 0 && d.protection.atsAlarm == 1) {
             // Power off, a brake step, confirm; then on as before.
             for (char32_t ch : {U'5', U'.', U' '}) c.Char(ch);
             confirmedAt = d.loop.timerTicks;
           } else if (confirmedAt >= 0 && d.loop.timerTicks > confirmedAt + 1) {
             c.HoldSpeed(30);
             braked |= d.handles.ebLatchA || d.protection.atsAlarm == 1;
           } else if (confirmedAt < 0) {
             c.HoldSpeed(30);
           }
           return d.video.videoFrame >= 250;
         });
         ASSERT_GE(confirmedAt, 0) << "the warning point gave no alarm";
         EXPECT_GE(c.d().video.videoFrame, 250);
         EXPECT_FALSE(braked);
       }},
      {"cab signal: moving on under the stop aspect after a reset",
       Stations() + "[Signal]\r\n" + SignalRow(2, 9, 0, 290, 0, 290, 0) + "#\r\n", Train(2, 0), 0,
       [](CaseDrive& c) {
         long double fastest = 0;
         bool reset = false;
         c.Run(40, [&](Drive& d) {
           const int t = d.loop.timerTicks;
           if (t == 10) c.Char(U'/');  // emergency
           if (t == 12) c.Char(U'r');
           if (t == 13) reset = !d.handles.ebLatchA;
           if (t > 13) {
             c.HoldSpeed(40);
             fastest = std::max(fastest, d.motion.speedKmh);
           }
           return false;
         });
         EXPECT_TRUE(reset);
         EXPECT_LT(fastest, 3);
         EXPECT_TRUE(c.d().handles.ebLatchA);
         EXPECT_TRUE(Logged(c.d(), "ATC停止信号によって非常ブレーキ"));
       }},
      {"station transmitter: running through the platform without a stop", PlatformB(), Train(1, 0),
       0,
       [](CaseDrive& c) {
         const int state = HighestPatternState(c, 50, [](const Drive& d) {
           return d.video.videoFrame > 150 && d.motion.speedKmh < 0.1L;
         });
         EXPECT_EQ(state, 3);
         EXPECT_LT(c.d().video.videoFrame, 230) << "stopped within 160 m of the platform";
         EXPECT_TRUE(Logged(c.d(), "0km/h照査によって停止ブレーキ"));
       }},
      {"station transmitter: leaving the platform after the stop", PlatformB(), Train(1, 0), 1,
       [](CaseDrive& c) {
         const int state =
             HighestPatternState(c, 30, [](const Drive& d) { return d.video.videoFrame >= 200; });
         EXPECT_GE(c.d().video.videoFrame, 200);
         EXPECT_LE(state, 1);
       }},
      {"speed check bound to a red signal names it",
       Stations() + "[Signal]\r\n" + SignalRow(2, 2, 0, 40, 0, 40, 4) +
           SignalRow(2, 2, 40, 150, 0, 150, 4) + SignalRow(2, 2, 150, 290, 280, 290, 0) +
           "#\r\n[SpeedCheck1]\r\n45,40,100,2\r\n#\r\n",
       Train(0, 0), 0,
       [](CaseDrive& c) {
         std::string moving;
         c.Run(60, [&](Drive& d) {
           c.HoldSpeed(50);
           if (d.handles.ebLatchA && d.motion.speedKmh > 10) moving = d.texts.commentaryText;
           return d.handles.ebLatchA && d.motion.speedKmh < 0.1L;
         });
         const std::string why = "信号2停止中の地点照査によって非常ブレーキ 速度";
         EXPECT_EQ(moving.rfind(why, 0), 0u) << moving;
         EXPECT_TRUE(Logged(c.d(), why));
         // Standing, the guidance adds how to release it.
         c.Run(1, [](Drive&) { return false; });
         EXPECT_EQ(c.d().texts.commentaryText.rfind(why, 0), 0u);
         EXPECT_NE(c.d().texts.commentaryText.find("R キー"), std::string::npos);
       }},
      {"standing in a transmitter window before a red signal",
       Stations() + "[Signal]\r\n" + SignalRow(2, 2, 0, 33, 0, 33, 0) + "#\r\n", Train(1, 0), 0,
       [](CaseDrive& c) {
         c.Run(10, [](Drive&) { return false; });
         // The warning comes between the first message and its repeats, and
         // stays between them: the repeats fold into a line of their own.
         const auto& log = c.d().protection.protectionLog;
         std::vector<std::string> texts;
         for (const ProtectionLogLine& l : log) texts.push_back(l.text);
         EXPECT_EQ(texts, (std::vector<std::string>{"停止信号まで46m", "ATS-Pパターン接近",
                                                    "停止信号まで46m"}));
         ASSERT_FALSE(log.empty());
         const ProtectionLogLine& line = log.back();
         EXPECT_GE(line.count, 95);
         const std::vector<std::string> shown = BuildValueView(c.d()).log;
         EXPECT_NE(std::find(shown.begin(), shown.end(), line.Shown()), shown.end());
         EXPECT_EQ(line.Shown(), "停止信号まで46m ×" + std::to_string(line.count));
       }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    CaseDrive c(k.route, k.train);
    c.Start(k.startStation);
    k.drive(c);
  }
}

}  // namespace
}  // namespace varnok
