// Call-outs: the queue and its player on the headless sound device, the due
// rules on a few route rows, the call-out key, station events and the
// announcement keys.
#include "route/callouts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drive_harness.h"
#include "platform/headless/sound_fixtures.h"
#include "route/stations.h"
#include "route/timetable.h"

namespace varnok {
namespace {

using testing::DriveHarness;

constexpr int kChannel = 30;

// A drive whose call-out lists hold real one-second voices named after
// their list and index.
struct CalloutDrive : DriveHarness {
  TempDir dir;

  CalloutDrive() {
    d().sound.calloutChannel = kChannel;
    d().video.videoFrame = 0;
    d().motion.speedKmh = 40;
    d().motion.remainingCm = 100000;
    const int voice = Voice();
    RouteData& r = d().route;
    for (int i = 0; i < 30; ++i) {
      const std::string name = "k" + std::to_string(i);
      if (i < 22)
        r.kankoSound1[static_cast<size_t>(i)] = name;
      else
        r.kankoSound2.Add(KankoSound2Entry{i - 22, name});
      d().sound.kankoBuffers[static_cast<size_t>(i)] = voice;
    }
    for (int i = 0; i < 4; ++i) {
      r.otherKanko.Add("o" + std::to_string(i));
      d().sound.otherKankoBuffers.push_back(voice);
      r.limitKanko.Add("l" + std::to_string(i));
      d().sound.limitKankoBuffers.push_back(voice);
    }
  }

  int Voice() {
    const std::string path = dir.File("voice.wav");
    WriteBytes(path, ToneWav(8000, 1, 1.0));
    return sound.CreateBuffer(path);
  }

  std::vector<std::string> Queued() {
    std::vector<std::string> out;
    for (const CalloutSound& s : d().callouts.calloutQueue)
      if (s.buffer != 0) out.push_back(s.file);
    return out;
  }

  // Runs the player for `seconds` of virtual time and lists what it played.
  std::vector<std::string> PlayOut(double seconds = 30) {
    for (int t = 0; t < seconds * 10; ++t) {
      kanko_queue_play(d());
      clock.Advance(0.1L);
    }
    std::vector<std::string> out;
    for (const auto& p : d().callouts.calloutsPlayed) out.push_back(p.file);
    return out;
  }

  int ChannelPlays() {
    int n = 0;
    for (const SoundEvent& e : sound.Events())
      if (e.channel == kChannel && e.op == SoundOp::kPlay) ++n;
    return n;
  }
};

TEST(CalloutQueue, PlaysInOrderOneAfterAnotherAndDropsTheThirteenth) {
  CalloutDrive h;
  h.d().sound.channelFiles.assign(SoundDevice::kChannels, std::string());
  for (int i = 0; i < 13; ++i) kanko_queue_add(h.d(), i);
  EXPECT_EQ(h.Queued().size(), 12u);
  EXPECT_EQ(h.Queued().back(), "k11");
  const auto played = h.PlayOut();
  ASSERT_EQ(played.size(), 12u);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(played[i], "k" + std::to_string(i));
  EXPECT_EQ(h.ChannelPlays(), 12);
  EXPECT_TRUE(h.Queued().empty());
  // The channel names the voice it holds.
  EXPECT_EQ(h.d().sound.channelFiles[kChannel], "k11");
}

TEST(CalloutQueue, SilentModeStillConsumesTheQueue) {
  CalloutDrive h;
  h.wide.options.optKanko = 1;
  kanko_queue_add(h.d(), 3);
  kanko_queue_add(h.d(), 4);
  kanko_queue_play(h.d());
  kanko_queue_play(h.d());
  kanko_queue_play(h.d());
  EXPECT_TRUE(h.Queued().empty());
  EXPECT_EQ(h.ChannelPlays(), 0);
}

TEST(CalloutQueue, AnEntryWithoutASoundQueuesNothing) {
  CalloutDrive h;
  kanko_queue_add(h.d(), 35);  // no file
  kanko_queue_add(h.d(), -1);  // outside the list
  kanko_queue_add(h.d(), 500);
  EXPECT_TRUE(h.Queued().empty());
}

TEST(CalloutKey, ASignCalloutIsGivenOnceHoweverOftenTheKeyIsPressed) {
  CalloutDrive h;
  h.d().route.signs.Add(SignRow{2, 100, 200, 3});
  h.d().video.videoFrame = 150;
  UpdateCallouts(h.d());
  EXPECT_EQ(h.d().callouts.pendingCallout, 2);
  CalloutKey(h.d());
  CalloutKey(h.d());
  EXPECT_EQ(h.Queued(), std::vector<std::string>{"o2"});
  // The second stage becomes due after the delay (3 s): a new call-out.
  for (int t = 0; t < 31; ++t) UpdateCallouts(h.d());
  EXPECT_EQ(h.d().callouts.pendingCallout, 3);
  CalloutKey(h.d());
  CalloutKey(h.d());
  EXPECT_EQ(h.Queued(), (std::vector<std::string>{"o2", "o3"}));
  // Leaving the row forgets it.
  h.d().video.videoFrame = 200;
  UpdateCallouts(h.d());
  EXPECT_EQ(h.d().callouts.pendingCallout, 999);
}

// The signal in view shows a stop aspect; [SignalKanko] rows of its row.
struct SignalCase {
  const char* name;
  int aspect;
  std::vector<SignalKankoRow> rows;
  std::vector<std::string> queued;
};

TEST(CalloutKey, SignalCalloutsWithTheirSkipFlag) {
  const std::vector<SignalCase> cases = {
      {"stop aspect, skip flag: the row and later rows are skipped",
       1,
       {{5, 0, 24, 1}, {5, 0, 25, 0}, {5, 2, 26, 0}},
       {"k22", "k0", "k26"}},
      {"proceed aspect: the skip flag does not apply",
       4,
       {{5, 0, 24, 1}, {5, 0, 25, 0}, {5, 2, 26, 0}},
       {"k24", "k25", "k22", "k2", "k26"}},
      {"rows of another signal are not used", 2, {{6, 0, 24, 0}}, {"k22", "k5"}},
      {"cab-signal pattern: no call-out at all", 35, {{5, 0, 24, 0}}, {}},
  };
  for (const SignalCase& c : cases) {
    SCOPED_TRACE(c.name);
    CalloutDrive h;
    for (const SignalKankoRow& r : c.rows) h.d().route.signalKanko.Add(r);
    h.d().signals.nextSignalAspect = c.aspect;
    h.d().signals.nextSignalId = 0;
    h.d().signals.signalCalloutRow = 5;
    CalloutKey(h.d());
    EXPECT_EQ(h.Queued(), c.queued);
  }
}

TEST(CalloutKey, ACrossingIsRefusedWhileItsWarningShowsAndTheKeyFallsThrough) {
  CalloutDrive h;
  h.d().route.crosses.Add(CrossRow{1, 7, 100, 300, 4});
  h.d().signals.nextSignalAspect = 4;  // proceed: call-out entry 2
  h.d().video.videoFrame = 105;
  UpdateCallouts(h.d());  // listed while in its start window
  h.d().video.videoFrame = 130;
  UpdateCallouts(h.d());  // signalled: event flag 4 not set, the warning shows
  EXPECT_TRUE(h.d().callouts.crossingWarningShown);
  CalloutKey(h.d());
  EXPECT_EQ(h.Queued(), std::vector<std::string>{"k2"});

  // Once the crossing's flag is set, a newly signalled crossing is called out.
  CalloutDrive g;
  g.d().route.crosses.Add(CrossRow{1, 7, 100, 300, 4});
  g.d().signals.eventFlags[4] = 1;
  g.d().video.videoFrame = 105;
  UpdateCallouts(g.d());
  g.d().video.videoFrame = 130;
  UpdateCallouts(g.d());
  EXPECT_FALSE(g.d().callouts.crossingWarningShown);
  CalloutKey(g.d());
  CalloutKey(g.d());  // the list is empty now: the signal (none in view) follows
  EXPECT_EQ(g.Queued(), std::vector<std::string>{"k7"});
}

TEST(CalloutKey, LimitApproachAndRelease) {
  CalloutDrive h;
  SpeedLimitData limit;
  limit.limit = 60;
  limit.calloutIndex = 1;
  limit.startFrame = 1000;
  limit.endFrame = 2000;
  limit.releaseCallout = 2;
  limit.startCm = 50000;
  h.d().route.speedLimits.Add(limit);
  h.d().protection.upcomingLimit = 60;
  h.d().motion.odometerCm = 20000;
  UpdateCallouts(h.d());
  EXPECT_EQ(h.d().callouts.limitApproach, 1);
  CalloutKey(h.d());
  CalloutKey(h.d());
  EXPECT_EQ(h.Queued(), std::vector<std::string>{"l1"});

  // Through the limit, then past its end.
  h.d().protection.upcomingLimit = 999;
  h.d().motion.odometerCm = 60000;
  h.d().video.videoFrame = 1500;
  UpdateCallouts(h.d());
  EXPECT_EQ(h.d().callouts.limitApproach, 0);
  h.d().video.videoFrame = 2100;  // within 200 frames after the end
  UpdateCallouts(h.d());
  EXPECT_EQ(h.d().callouts.limitRelease, 1);
  CalloutKey(h.d());
  EXPECT_EQ(h.Queued(), (std::vector<std::string>{"l1", "l2"}));
  h.d().video.videoFrame = 2300;
  UpdateCallouts(h.d());
  EXPECT_EQ(h.d().callouts.limitRelease, 0);
}

TEST(TimeCallout, ACheckPointBecomesDueAndTheKeyJudgesIt) {
  CalloutDrive h;
  h.d().route.times.Add(TimeRow{100, 200, 50000});
  h.d().video.videoFrame = 150;
  h.d().clock.clockTicks = 50000 + 600;  // 20 s late
  TimeCheckPoints(h.d());
  UpdateCallouts(h.d());
  EXPECT_EQ(h.d().callouts.pendingCallout, 900);
  CalloutKey(h.d());
  CalloutKey(h.d());
  EXPECT_EQ(h.Queued(), std::vector<std::string>{"k6"});
  // Not due within 100 m of the stop target.
  CalloutDrive near;
  near.d().route.times.Add(TimeRow{100, 200, 50000});
  near.d().video.videoFrame = 150;
  near.d().motion.remainingCm = 9999;
  TimeCheckPoints(near.d());
  UpdateCallouts(near.d());
  EXPECT_EQ(near.d().callouts.pendingCallout, 999);
}

TEST(StationEvents, DispatchByEventType) {
  CalloutDrive h;
  h.d().stations.currentStation = 2;
  h.d().route.stationKanko.Add(StationKankoRow{2, 4, 3});      // event 0
  h.d().route.stationKanko.Add(StationKankoRow{2, 0, 13});     // event 1
  h.d().route.stationKanko.Add(StationKankoRow{1, 0, 14});     // another station
  h.d().route.stationKanko.Add(StationKankoRow{2, 3, 15});     // event 4, after entry 20
  h.d().route.stationKanko.Add(StationKankoRow{2, 1, 60000});  // event 2: timed
  h.d().clock.clockTicks = 60000;
  StationEvent(h.d(), 0);
  StationEvent(h.d(), 1);
  StationEvent(h.d(), 4);
  StationEvent(h.d(), 2);
  StationEvent(h.d(), 5);  // no rows
  EXPECT_EQ(h.Queued(), (std::vector<std::string>{"k3", "k13", "k20", "k15", "k17"}));
}

TEST(Announcements, KeysOnAOneManLineAndAutomaticOnesWithAConductor) {
  CalloutDrive h;
  RouteData& r = h.d().route;
  r.oneManMode = 1;
  for (int i = 0; i < 3; ++i) {
    StationData s;
    s.position = 100000.0L * i;
    s.prob = i == 1 ? 1 : 0;  // a draw of 0..0: always arms
    r.stations.Add(s);
  }
  r.announce.rows.Add(AnnounceRow{5, 1, 1, 200, 0});
  r.announce.rows.Add(AnnounceRow{6, 0, 1, 300, 0});
  const int ch5 = RouteSoundChannel(h.d(), 5), ch6 = RouteSoundChannel(h.d(), 6);
  for (int ch : {ch5, ch6}) h.sound.SetBuffer(ch, h.d().sound.kankoBuffers[0]);

  AnnouncementKey(h.d(), U'c');
  EXPECT_TRUE(h.sound.Status(ch5) & SoundDevice::kPlaying);
  EXPECT_EQ(h.d().stations.nextAnnouncement, 2);
  EXPECT_EQ(h.d().stations.indicatorArmed, 1);
  AnnouncementKey(h.d(), U'1');
  EXPECT_FALSE(h.sound.Status(ch5) & SoundDevice::kPlaying);
  EXPECT_TRUE(h.sound.Status(ch6) & SoundDevice::kPlaying);
  AnnouncementKey(h.d(), U'-');
  EXPECT_FALSE(h.sound.Status(ch6) & SoundDevice::kPlaying);
  EXPECT_EQ(h.d().stations.nextAnnouncement, 2);

  // With a conductor they play by position, once each.
  h.sound.Stop(ch5);
  r.oneManMode = 0;
  h.d().motion.odometerCm = 100000 - 20000 + 100;
  UpdateAnnouncements(h.d());
  EXPECT_TRUE(h.sound.Status(ch5) & SoundDevice::kPlaying);
  // The 4 key queues the follow-up of an announcement still playing, once.
  r.announce.rows[0].followUp = 9;
  QueueAnnouncementFollowUps(h.d());
  QueueAnnouncementFollowUps(h.d());
  EXPECT_EQ(h.Queued(), std::vector<std::string>{"k9"});
  h.sound.Stop(ch5);
  UpdateAnnouncements(h.d());
  EXPECT_FALSE(h.sound.Status(ch5) & SoundDevice::kPlaying);
}

TEST(Moves, TheCrossingsTheTrainStandsWithinAreListedAgain) {
  CalloutDrive h;
  RouteData& r = h.d().route;
  r.announce.rows.Add(AnnounceRow{5, 1, 1, 200, 0});
  r.announce.rows.Add(AnnounceRow{6, 0, 1, 300, 0});
  r.announce.rows.Add(AnnounceRow{7, 0, 2, 300, 0});
  r.crosses.Add(CrossRow{1, 7, 100, 300, 0});
  r.crosses.Add(CrossRow{1, 8, 400, 600, 0});
  h.d().video.videoFrame = 450;
  ResetCalloutsForMove(h.d());
  EXPECT_EQ(h.d().callouts.crossingList[0], 1);
  EXPECT_EQ(h.d().callouts.crossingList[1], -1);
}

}  // namespace
}  // namespace varnok
