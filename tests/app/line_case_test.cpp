// Stations, the clock, moves and the sounds in whole drives, each on a small
// line of its own: a move while the timetable puts the train ahead in the
// next block, a time check point after a stop within it, the end of the cab
// video, and a train without sounds of its own on a line with sounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "case_drive.h"
#include "platform/headless/headless_sound_device.h"

namespace varnok {
namespace {

using testing::CaseDrive;
using testing::SignalRow;
using testing::StationRow;

constexpr int kTenOClock = 10 * 108000;

struct Case {
  const char* name;
  std::string route;
  std::function<void(CaseDrive&)> prepare;  // before the drive starts
  std::function<void(CaseDrive&)> drive;
};

int TimeCallouts(const Drive& d) {
  return static_cast<int>(std::count_if(
      d.callouts.calloutsPlayed.begin(), d.callouts.calloutsPlayed.end(),
      [](const CalloutState::Played& p) { return p.file.find("time.wav") != std::string::npos; }));
}

TEST(LineCases, Table) {
  const std::string blockSignals =
      "[Signal]\r\n" + SignalRow(2, 2, 0, 40, 0, 40, 4) + SignalRow(0, 2, 40, 150, 0, 150, 0) +
      SignalRow(0, 2, 150, 250, 0, 250, 0) + SignalRow(0, 2, 250, 290, 0, 290, 0) + "#\r\n";
  // The time call-outs (on time, and late by up to 80 s) have a voice; the
  // other call-outs none.
  std::string kanko = "[KankoSound1]\r\n";
  for (int k = 0; k < 22; ++k)
    kanko += (k >= 6 && k <= 12) || k == 18 ? "sound\\time.wav\r\n" : "\r\n";

  const std::vector<Case> cases = {
      {"a move puts the train ahead where its timetable has it",
       "[Station]\r\n" + StationRow("A", 0, 10, 300, kTenOClock, 120, 0) +
           StationRow("B", 0, 100, 300, kTenOClock + 1800, 120, 0) +
           StationRow("C", 0, 200, 300, kTenOClock + 3600, 120, 0) +
           StationRow("Z", 0, 290, 300, 0, 120, 0) + "#\r\n" + blockSignals +
           // Gone from C half a minute before the train is due out of B.
           "[Pre_Train]\r\n0,299\r\n0,40," + std::to_string(kTenOClock - 9000) + "\r\n2,40," +
           std::to_string(kTenOClock + 1800 - 900) + "\r\n3,40," +
           std::to_string(kTenOClock + 9000) + "\r\n#\r\n",
       nullptr,
       [](CaseDrive& c) {
         ASSERT_TRUE(c.form().ClickMenu("Sta1"));
         c.Run(0.5L, [](Drive&) { return false; });
         const Drive& d = c.d();
         EXPECT_GE(d.signals.precedingTrainFrame, 200);
         EXPECT_EQ(d.signals.nextSignalAspect, 7) << "the signal out of B protects the train ahead";
       }},
      {"a time check point is due again after a stop within it",
       "[Station]\r\n" + StationRow("A", 0, 10, 300, 0, 120, 0) +
           StationRow("Z", 0, 290, 300, 0, 120, 0) +
           "#\r\n[SoundData]\r\nsound\\47222.wav\r\n#\r\n" + kanko +
           "[Time]\r\n30,220,300\r\n#\r\n",
       [](CaseDrive& c) {
         std::filesystem::copy_file(c.harness().fixture.Dir() + "sound/47222.wav",
                                    c.harness().fixture.Dir() + "sound/time.wav");
       },
       [](CaseDrive& c) {
         // Call out at frame 60, stop at frame 100 for five seconds, go on
         // and call out again when the sign shows.
         int phase = 0, stoppedAt = 0;
         c.Run(120, [&](Drive& d) {
           const int frame = d.video.videoFrame;
           if (phase == 0 && frame >= 60 && d.callouts.pendingCallout == 900) {
             c.Enter();
             phase = 1;
           } else if (phase == 1 && frame >= 100) {
             phase = 2;
           } else if (phase == 2 && d.motion.speedKmh < 0.1L) {
             stoppedAt = d.loop.timerTicks;
             phase = 3;
           } else if (phase == 3 && d.loop.timerTicks > stoppedAt + 50) {
             phase = 4;
           } else if (phase == 4 && d.callouts.pendingCallout == 900) {
             c.Enter();
             phase = 5;
           }
           c.HoldSpeed(phase == 2 || phase == 3 ? 0 : 40);
           return phase == 5 && frame > 200;
         });
         EXPECT_EQ(phase, 5);
         EXPECT_EQ(TimeCallouts(c.d()), 2);
       }},
      {"the end of the cab video ends the line",
       "[Station]\r\n" + StationRow("A", 0, 10, 300, 0, 120, 0) +
           StationRow("Z", 0, 150, 300, 0, 120, 0) + "#\r\n",
       nullptr,
       [](CaseDrive& c) {
         int lastFrame = 0;
         std::string pastTheTerminus, guidance;
         c.Run(120, [&](Drive& d) {
           c.HoldSpeed(60);
           lastFrame = std::max(lastFrame, d.video.videoFrame);
           if (d.video.videoFrame > 170 && d.video.videoFrame < 250)
             pastTheTerminus = d.texts.nextStationText;
           if (d.handles.ebLatchA && d.motion.speedKmh > 10) guidance = d.texts.commentaryText;
           return false;
         });
         const Drive& d = c.d();
         EXPECT_EQ(pastTheTerminus, "終点 Z を過ぎました");
         EXPECT_EQ(lastFrame, d.video.playableFrames - 1);
         EXPECT_EQ(guidance.rfind("線路終端によって非常ブレーキ 速度", 0), 0u) << guidance;
         EXPECT_EQ(d.stations.runEnded, 1);
         EXPECT_TRUE(c.form().Closed()) << "the run ends as at the terminus";
         EXPECT_LT(std::abs(d.motion.speedKmh), 0.5L);
       }},
      {"a train without sounds of its own leaves the line's sounds alone",
       "[Station]\r\n" + StationRow("A", 0, 10, 300, 0, 120, 0) +
           StationRow("Z", 0, 290, 300, 0, 120, 0) +
           "#\r\n[SoundData]\r\nsound\\47222.wav\r\n#\r\n",
       nullptr,
       [](CaseDrive& c) {
         // Route sound 0, the station chime, is on channel 0: the train has
         // no "[DriveSound]". Run, brake to a stand, wait.
         c.Run(60, [&](Drive& d) {
           c.HoldSpeed(d.loop.timerTicks < 250 ? 40 : 0);
           return false;
         });
         // The station's own sounds play it once at a time; nothing loops
         // it as the brake squeal, turns it down or pitches it.
         int trainUses = 0;
         for (const SoundEvent& e : c.harness().sound.Events()) {
           if (e.channel == 0 && (e.op == SoundOp::kLoopPlay || e.op == SoundOp::kSetVolume ||
                                  e.op == SoundOp::kSetFrequencyRate))
             ++trainUses;
         }
         EXPECT_EQ(trainUses, 0);
         EXPECT_EQ(c.harness().sound.Volume(0), 0);
       }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    CaseDrive c(k.route, "");
    if (k.prepare) k.prepare(c);
    c.Start();
    k.drive(c);
  }
}

}  // namespace
}  // namespace varnok
