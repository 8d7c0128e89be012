/*
 * Turns the route's rows into call-out voices, sign and crossing indicators, and passenger
 * announcements, and keeps the one queue all voices share. UpdateCallouts runs every tick and
 * records what is due in CalloutState: pending codes, limit flags and the crossing list.
 * CalloutKey reads that state in a fixed priority order and queues a voice, using lastCalloutCode
 * so that holding a due call-out does not queue it twice. kanko_queue_add puts a voice in the
 * first free queue slot. kanko_queue_play removes the head once the channel falls silent and
 * starts the next one. ResetCalloutsForMove clears the state so that it is built again from where
 * the train stands.
 */
#include "route/callouts.h"

#include <algorithm>
#include <random>

#include "data/CommonUtil.h"
#include "drive/drive.h"
#include "platform/sound_device.h"
#include "route/stations.h"
#include "route/timetable.h"
#include "sound/channels.h"

namespace varnok {

namespace {

// kNone is the shared "nothing pending" value; kTimeCallout is a pendingCallout value that makes
// the key run Timecheck instead of queueing a list sound.
constexpr int kNone = CalloutState::kNone;
constexpr int kTimeCallout = 900;

// Call-out list entries of the signal aspects, by display pattern code.
int AspectCalloutEntry(int pattern) {
  // Patterns in one case group share one call-out entry, e.g. pattern 18 gives entry 1. Any
  // unlisted pattern gives -1, and CalloutKey then queues no aspect call-out.
  switch (pattern) {
    case 1: case 7: case 10: case 13: case 17: case 21: case 26: case 30:
      return 0;
    case 18: case 22:
      return 1;
    case 4: case 8: case 11: case 14: case 19: case 23: case 27: case 31:
      return 2;
    case 5: case 15: case 24:
      return 3;
    case 3: case 6: case 9: case 12: case 16: case 20: case 25: case 28: case 33:
      return 4;
    case 2:
      return 5;
    case 29: case 34:
      return 21;
    default:
      return -1;
  }
}

// These are exactly the patterns that AspectCalloutEntry sends to entry 0; kanko_add uses the test
// to honour skipAtStop.
bool IsStopPattern(int pattern) {
  switch (pattern) {
    case 1: case 7: case 10: case 13: case 17: case 21: case 26: case 30:
      return true;
    default:
      return false;
  }
}

Sprite* RouteSprite(Drive& d, int index) {
  // An index out of range, such as a route without that sprite, yields nullptr, so the show and
  // pattern helpers below do nothing.
  if (index < 0 || index >= static_cast<int>(d.cabView.sprites.size())) return nullptr;
  return &d.cabView.sprites[index];
}

void ShowRouteSprite(Drive& d, int index, bool visible) {
  if (Sprite* s = RouteSprite(d, index)) s->visible = visible;
}

void SetRoutePattern(Drive& d, int index, int pattern) {
  if (Sprite* s = RouteSprite(d, index)) s->pattern = pattern;
}

// The voices of the three call-out lists, as the sound loading made them.
CalloutSound KankoSound(const Drive& d, int index) {
  // Indices below kankoSound1's size name a [KankoSound1] file; index 22 + n names kankoSound2 row
  // n. A zero buffer means the voice was not loaded, and the empty result (buffer 0) is what every
  // caller treats as "queue nothing".
  if (index < 0 || index >= SoundState::kCalloutEntries) return {};
  const int buffer = d.sound.kankoBuffers[static_cast<size_t>(index)];
  if (buffer == 0) return {};
  if (index < static_cast<int>(d.route.kankoSound1.size())) return {buffer, d.route.kankoSound1[index]};
  const int n = index - 22;
  return {buffer, n >= 0 && n < d.route.kankoSound2.count ? d.route.kankoSound2[n].file : std::string()};
}

CalloutSound ListSound(const std::vector<int>& buffers, const FixedTable<std::string, RouteData::kMaxCallouts>& files,
                       int k) {
  // A k outside the buffers, or an unloaded buffer, gives an empty sound; a loaded buffer past the
  // file table keeps an empty file name.
  if (k < 0 || k >= static_cast<int>(buffers.size()) || buffers[static_cast<size_t>(k)] == 0) return {};
  return {buffers[static_cast<size_t>(k)], k < files.count ? files[k] : std::string()};
}

CalloutSound OtherSound(const Drive& d, int k) {
  return ListSound(d.sound.otherKankoBuffers, d.route.otherKanko, k);
}

CalloutSound LimitSound(const Drive& d, int k) {
  return ListSound(d.sound.limitKankoBuffers, d.route.limitKanko, k);
}

// Codes of the key's call-outs: one number space over the three lists, so
// that the same due call-out is not given twice.
int CalloutCode(const Drive& d, int index) {
  // The code is compared with lastCalloutCode. The resets to -1 and 0 elsewhere make the next key
  // press count as a new call-out.
  return index + SoundState::kCalloutEntries + static_cast<int>(d.sound.otherKankoBuffers.size()) +
         static_cast<int>(d.sound.limitKankoBuffers.size());
}

// Rounds half away from zero, so 0.4 km/h reads as 0 and blocks the limit and crossing call-outs
// of a standing train.
int RoundedSpeed(const Drive& d) { return static_cast<int>(RoundHalfAway(d.motion.speedKmh)); }

// Drops the head of the crossing list; an emptied list forgets the row last
// signalled.
void PopCrossing(CalloutState& c) {
  // Slots 0..10 hold crosses row indices in order, with -1 for empty; slot 11 holds the head last
  // drawn. Shifting keeps the order, and slot 10 is freed.
  std::copy(c.crossingList.begin() + 1, c.crossingList.begin() + 11, c.crossingList.begin());
  c.crossingList[10] = -1;
  if (c.crossingList[0] == -1) c.crossingList[11] = -1;
}

bool AddCrossing(CalloutState& c, int row) {
  // Crossings calls this on every tick of a 20-frame window, so a row already listed is refused. A
  // list with all 11 slots taken also refuses.
  for (int i = 0; i < 11; ++i) {
    if (c.crossingList[i] == row) return false;
  }
  for (int i = 0; i < 11; ++i) {
    if (c.crossingList[i] == -1) {
      c.crossingList[i] = row;
      return true;
    }
  }
  return false;
}

// A value of a [SignalKanko] or [StationKanko] row: a call-out entry, the
// call-out key (999), or a scheduled time for the time call-out.
void DispatchValue(Drive& d, int value) {
  // For example, 5 queues entry 5, 999 acts as the key, and 1200 goes to Timekanko as a time.
  if (value < 999) {
    kanko_queue_add(d, value);
  } else if (value == 999) {
    CalloutKey(d);
  } else {
    Timekanko(d, value, 0);
  }
}

// Three stages, each tried only while nothing earlier set due: a limit ahead, a limit the train is
// within, then a limit just ended.
void LimitCallouts(Drive& d, bool& due) {
  CalloutState& c = d.callouts;
  const RouteData& r = d.route;
  const int frame = d.video.videoFrame;
  const int board = r.sprites.limit;
  // A limit in approach: the first limit row ahead of the train.
  if (d.protection.upcomingLimit != 999) {
    for (int i = 0; i < r.speedLimits.count; ++i) {
      const SpeedLimitData& row = r.speedLimits[i];
      // Rows are searched in file order, and the first one starting ahead of the odometer is taken
      // as the approaching limit.
      if (row.startCm > d.motion.odometerCm) {
        c.pendingLimitCallout = row.calloutIndex;
        c.limitApproach = 1;
        c.limitRelease = 0;
        ShowRouteSprite(d, board, true);
        SetRoutePattern(d, board, row.calloutIndex);
        due = true;
        break;
      }
    }
  }
  if (!due) {
    for (int i = 0; i < r.speedLimits.count; ++i) {
      const SpeedLimitData& row = r.speedLimits[i];
      if (row.startFrame <= frame && frame < row.endFrame) {
        c.limitApproach = 0;
        c.limitRelease = 0;
        ShowRouteSprite(d, board, true);
        // The pattern is redrawn and the key re-armed only on entering a different row, so staying
        // within one limit gives one call-out.
        if (i != c.lastLimitRow) {
          SetRoutePattern(d, board, row.calloutIndex);
          c.lastCalloutCode = 0;
          c.lastLimitRow = i;
        }
        due = true;
        break;
      }
    }
  }
  if (!due) {
    for (int i = 0; i < r.speedLimits.count; ++i) {
      const SpeedLimitData& row = r.speedLimits[i];
      if (row.releaseCallout == 0) continue;
      // With endFrame 1000, frames 1000..1199 show the release call-out and frames 1200..1399
      // clear limitRelease. This stage never sets due.
      if (row.endFrame <= frame && frame < row.endFrame + 200) {
        SetRoutePattern(d, board, row.releaseCallout);
        c.limitRelease = 1;
        c.pendingLimitCallout = row.releaseCallout;
      } else if (row.endFrame + 200 <= frame && frame < row.endFrame + 400) {
        c.limitRelease = 0;
      }
    }
  }
  // An approach and a release at once: the approach wins.
  if (c.limitApproach == 1 && c.limitRelease == 1) c.limitRelease = 0;
  const Sprite* s = RouteSprite(d, board);
  // The board is blanked only when no stage holds it.
  if (s && s->pattern != 0 && c.limitRelease == 0 && !due) SetRoutePattern(d, board, 0);
}

void SignCallouts(Drive& d, bool& due) {
  CalloutState& c = d.callouts;
  const RouteData& r = d.route;
  const int frame = d.video.videoFrame;
  const int sign = r.sprites.sign;
  // Tick counters are sized to the row count again when the sign table changes.
  if (static_cast<int>(c.signRowTicks.size()) != r.signs.count) c.signRowTicks.assign(r.signs.count, 0);
  for (int i = 0; i < r.signs.count; ++i) {
    const SignRow& row = r.signs[i];
    if (!(row.startFrame <= frame && frame < row.endFrame)) continue;
    due = true;
    const int k = row.pattern;
    // Only the first sign row met while nothing is pending takes the sign. Later rows in the same
    // window still count their ticks.
    if (c.pendingCallout == kNone) {
      ShowRouteSprite(d, sign, true);
      SetRoutePattern(d, sign, k);
      c.lastCalloutCode = -1;
      c.pendingCallout = k;
      c.signRowTicks[i] = 0;
    }
    // A delay of 1..999 counts tenths of ticks, so delay 5 switches after more than 50 ticks. A
    // larger delay is compared with clockTicks as a time of day.
    const bool timerStage = row.delay >= 1 && row.delay <= 999 && c.signRowTicks[i] > row.delay * 10;
    const bool clockStage = row.delay > 999 && d.clock.clockTicks > row.delay;
    if ((timerStage || clockStage) && c.pendingCallout != k + 1) {
      SetRoutePattern(d, sign, k + 1);
      c.lastCalloutCode = -1;
      c.pendingCallout = k + 1;
    } else {
      c.signRowTicks[i]++;
    }
  }
}

// The clock step found the time check points due in this tick and raised
// their call-out (TimeCheckPoints); here they keep their sign.
void TimeRowsDue(Drive& d, bool& due) {
  // Bounded by both the time rows and the due flags, so either table may be shorter.
  for (int i = 0; i < d.route.times.count && i < static_cast<int>(d.clock.timeRowDue.size()); ++i) {
    if (!d.clock.timeRowDue[static_cast<size_t>(i)]) continue;
    due = true;
    if (d.callouts.pendingCallout == kTimeCallout) {
      ShowRouteSprite(d, d.route.sprites.sign, true);
      SetRoutePattern(d, d.route.sprites.sign, 0);
    }
  }
}

void Crossings(Drive& d) {
  CalloutState& c = d.callouts;
  const RouteData& r = d.route;
  const int frame = d.video.videoFrame;
  bool inStartWindow = false;
  for (int i = 0; i < r.crosses.count; ++i) {
    const CrossRow& row = r.crosses[i];
    // Each row is listed during the first 20 frames after its start and popped during the 20
    // frames after its end. A head with a later index than the ending row stays listed.
    if (row.startFrame <= frame && frame < row.startFrame + 20) {
      inStartWindow = true;
      AddCrossing(c, i);
    }
    if (row.endFrame <= frame && frame < row.endFrame + 20 && c.crossingList[0] != -1 &&
        c.crossingList[0] <= i) {
      PopCrossing(c);
    }
  }
  // An empty list turns the lamp off, hides the indicator and clears the warning that blocks the
  // key.
  if (c.crossingList[0] == -1) {
    SetRoutePattern(d, r.sprites.crossLamp, 0);
    ShowRouteSprite(d, r.sprites.crossIndicator, false);
    c.crossingWarningShown = false;
    return;
  }
  // Drawn once per new head, and never inside a start window. Slot 11 records the head drawn.
  if (!inStartWindow && c.crossingList[0] != c.crossingList[11]) {
    const CrossRow& head = r.crosses[c.crossingList[0]];
    // A flag number outside 1..99 counts as unset, so a row with flag 100 or more always shows the
    // warning.
    const bool flagSet = head.eventFlag > 0 && head.eventFlag < 100 &&
                         d.signals.eventFlags[head.eventFlag] != 0;
    c.crossingWarningShown = head.eventFlag > 0 && !flagSet;
    ShowRouteSprite(d, r.sprites.crossIndicator, c.crossingWarningShown);
    SetRoutePattern(d, r.sprites.crossLamp, head.pattern);
    c.crossingList[11] = c.crossingList[0];
  }
}

void QueueStationRows(Drive& d, int type) {
  const int station = d.stations.currentStation;
  for (int i = 0; i < d.route.stationKanko.count; ++i) {
    const StationKankoRow& row = d.route.stationKanko[i];
    // Type 4 rows are queued as list entries as they stand; the other types may also press the key
    // or call a time.
    if (row.station != station || row.eventType != type) continue;
    if (type == 4) {
      kanko_queue_add(d, row.value);
    } else {
      DispatchValue(d, row.value);
    }
  }
}

int AnnouncementChannel(const Drive& d, int j) {
  return RouteSoundChannel(d, d.route.announce.Row(j).sound);
}

}  // namespace

// calloutBusy is held while a slot is searched, so kanko_queue_play leaves the queue alone
// meanwhile. A voice finding no free slot is lost.
void kanko_queue_add(Drive& d, const CalloutSound& sound) {
  CalloutState& c = d.callouts;
  c.calloutBusy = true;
  for (CalloutSound& slot : c.calloutQueue) {
    if (slot.buffer == 0) {
      slot = sound;
      break;
    }
  }
  c.calloutBusy = false;
}

void kanko_queue_add(Drive& d, int index) {
  const CalloutSound s = KankoSound(d, index);
  if (s.buffer != 0) kanko_queue_add(d, s);
}

// Run every tick: nothing happens while the channel still sounds.
void kanko_queue_play(Drive& d) {
  CalloutState& c = d.callouts;
  if (c.calloutBusy) return;
  const int channel = d.sound.calloutChannel;
  if (ChannelPlaying(d, channel)) return;
  // calloutQueuePlaying means the head was started (or failed) on an earlier tick; now that the
  // channel is silent, the queue moves up one slot.
  if (c.calloutQueuePlaying) {
    c.calloutQueuePlaying = false;
    std::move(c.calloutQueue.begin() + 1, c.calloutQueue.end(), c.calloutQueue.begin());
    c.calloutQueue.back() = CalloutSound{};
  }
  if (c.calloutQueue[0].buffer == 0) return;
  SoundDevice& sound = d.services.sound;
  try {
    sound.SetBuffer(channel, c.calloutQueue[0].buffer);
  } catch (const SoundError& e) {
    d.services.window.MessageBox("喚呼の再生エラー");
    d.services.window.MessageBox(e.what());
    // The voice cannot be played: reported once, then dropped so that the
    // rest of the queue still plays.
    c.calloutQueue[0] = CalloutSound{};
    c.calloutQueuePlaying = true;
    return;
  }
  // The channel shows the voice it holds (value display, --print-state).
  auto& files = d.sound.channelFiles;
  if (static_cast<size_t>(channel) < files.size())
    files[static_cast<size_t>(channel)] = c.calloutQueue[0].file;
  // With optKanko set, the voice is loaded and logged but not played. The silent channel then lets
  // the queue advance on the next tick.
  if (d.program.options.optKanko == 0) sound.Play(channel);
  c.calloutQueuePlaying = true;
  // Every voice started is kept with its clock time.
  c.calloutsPlayed.push_back({c.calloutQueue[0].file, d.clock.clockTicks});
}

void kanko_add(Drive& d, int index) {
  const int aspect = d.signals.nextSignalAspect;
  // Only rows for the current signalCalloutRow and the given timing are taken. At a stop aspect, a
  // skipAtStop row ends that timing's remaining rows.
  const auto queueRows = [&](int timing) {
    for (int i = 0; i < d.route.signalKanko.count; ++i) {
      const SignalKankoRow& row = d.route.signalKanko[i];
      if (row.signalRow != d.signals.signalCalloutRow || row.timing != timing) continue;
      if (IsStopPattern(aspect) && row.skipAtStop == 1) return;
      // Timing 1 rows of 999 or more go to Timekanko; all other values are queued as list entries.
      if (timing == 1 && row.value >= 999) {
        Timekanko(d, row.value, 0);
      } else {
        kanko_queue_add(d, row.value);
      }
    }
  };
  // Index 1 queues timing 0 rows. Index 2 queues timing 2 rows, then timing 1 rows.
  if (index == 1) {
    queueRows(0);
  } else if (index == 2) {
    queueRows(2);
    queueRows(1);
  }
}

void UpdateCallouts(Drive& d) {
  CalloutState& c = d.callouts;
  bool due = false;
  LimitCallouts(d, due);
  // The limit board may keep the sign lit alone. The sign is hidden and the pending call-out
  // dropped only when no limit, sign or time row is due.
  bool otherDue = false;
  SignCallouts(d, otherDue);
  TimeRowsDue(d, otherDue);
  if (!due && !otherDue) {
    ShowRouteSprite(d, d.route.sprites.sign, false);
    c.pendingCallout = kNone;
  }
  Crossings(d);
}

void UpdateAnnouncements(Drive& d) {
  const RouteData& r = d.route;
  // Automatic announcements run only for oneManMode 0 or 2; mode 1 uses AnnouncementKey.
  if (r.oneManMode != 0 && r.oneManMode != 2) return;
  CalloutState& c = d.callouts;
  const long double odo = d.motion.odometerCm;
  for (int j = 1; j <= r.announce.Count(); ++j) {
    const AnnounceRow& row = r.announce.Row(j);
    if (row.station < 0 || row.station >= r.stations.count) continue;
    const long double pos = r.stations[row.station].position;
    // distanceM is in metres. With a station at 100000 cm and 200 m, kind 0 fires from 120000 up
    // to 120499 cm, and kind 1 from 80000 up to 80499 cm.
    const long double dist = static_cast<long double>(row.distanceM) * 100;
    bool inRange = false;
    if (row.kind == 0) {
      inRange = pos + dist <= odo && odo < pos + dist + 500 && d.motion.remainingCm > 10000;
    } else if (row.kind == 1) {
      inRange = pos - dist <= odo && odo < pos - dist + 500;
    }
    // Each row plays once until a move resets announcePlayed. A busy channel only defers the row
    // to a later tick inside its window.
    if (!inRange || c.announcePlayed[j] != 0) continue;
    const int channel = AnnouncementChannel(d, j);
    if (ChannelPlaying(d, channel)) continue;
    PlayChannel(d, channel);
    c.announcePlayed[j] = 1;
  }
}

void QueueAnnouncementFollowUps(Drive& d) {
  CalloutState& c = d.callouts;
  const AnnounceTable& a = d.route.announce;
  for (int j = 1; j <= a.Count(); ++j) {
    const AnnounceRow& row = a.Row(j);
    if (!c.announcePlayed[j] || c.followUpQueued[j] || row.followUp == 0) continue;
    // A follow-up is queued only while its announcement is still audible.
    if (!ChannelPlaying(d, AnnouncementChannel(d, j))) continue;
    kanko_queue_add(d, row.followUp);
    c.followUpQueued[j] = 1;
  }
}

void StationEvent(Drive& d, int event) {
  // Every event is kept with its time, whatever plays for it.
  d.stations.stationEvents.emplace_back(event, d.clock.clockTicks);
  if (d.route.stationKanko.count == 0) return;
  // Station event numbers map to row types out of order (0 to 4, 1 to 0, 2 to 1, 3 to 2, 4 to 3, 5
  // to 5). Event 4 first queues list entry 20.
  switch (event) {
    case 0:
      QueueStationRows(d, 4);
      break;
    case 1:
      QueueStationRows(d, 0);
      break;
    case 2:
      QueueStationRows(d, 1);
      break;
    case 3:
      QueueStationRows(d, 2);
      break;
    case 4:
      kanko_queue_add(d, 20);
      QueueStationRows(d, 3);
      break;
    case 5:
      QueueStationRows(d, 5);
      break;
    default:
      break;
  }
}

void CalloutKey(Drive& d) {
  CalloutState& c = d.callouts;
  // 1. A sign or a time check point.
  if (c.pendingCallout != kNone &&
      (c.pendingCallout == kTimeCallout || OtherSound(d, c.pendingCallout).buffer != 0)) {
    const int code = CalloutCode(d, c.pendingCallout);
    if (code != c.lastCalloutCode) {
      if (c.pendingCallout == kTimeCallout) {
        Timecheck(d, 0);
      } else {
        kanko_queue_add(d, OtherSound(d, c.pendingCallout));
      }
      c.lastCalloutCode = code;
    }
    return;
  }
  // 2. A limit in approach.
  const CalloutSound limitSound = LimitSound(d, c.pendingLimitCallout);
  // A standing train gives no approach call-out.
  if (limitSound.buffer != 0 && c.limitApproach == 1 && c.pendingCallout == kNone && RoundedSpeed(d) != 0) {
    const int code = CalloutCode(d, c.pendingLimitCallout);
    if (code != c.lastCalloutCode) {
      kanko_queue_add(d, limitSound);
      c.lastCalloutCode = code;
    }
    return;
  }
  // 3. The end of a limit.
  if (c.limitRelease == 1) {
    const int code = CalloutCode(d, c.pendingLimitCallout);
    if (code != c.lastCalloutCode) {
      // The release call-out's sound is not checked: a missing one queues nothing.
      const CalloutSound release = LimitSound(d, c.pendingLimitCallout);
      if (release.buffer != 0) kanko_queue_add(d, release);
      c.lastCalloutCode = code;
    }
    return;
  }
  // 4. A level crossing, unless its warning still shows.
  if (c.crossingList[11] != -1 && RoundedSpeed(d) > 0 && !c.crossingWarningShown) {
    if (c.crossingList[0] != -1) {
      kanko_queue_add(d, d.route.crosses[c.crossingList[0]].calloutIndex);
      PopCrossing(c);
    }
    return;
  }
  // 5. The signal in view.
  const int aspect = d.signals.nextSignalAspect;
  // When kankoSound2 has rows, an aspect of 35 or more ends the press before anything is queued. A
  // matching signal id puts the timing 0 rows and entry 22 + n ahead of the aspect's own call-out.
  for (int n = 0; n < d.route.kankoSound2.count; ++n) {
    if (aspect >= 35) return;
    if (aspect != kNone && d.route.kankoSound2[n].id == d.signals.nextSignalId) {
      kanko_add(d, 1);
      kanko_queue_add(d, 22 + n);
    }
  }
  const int entry = AspectCalloutEntry(aspect);
  if (entry >= 0) kanko_queue_add(d, entry);
  // The timing 2 and 1 rows follow the aspect's call-out.
  kanko_add(d, 2);
}

void AnnouncementKey(Drive& d, char32_t ch) {
  const RouteData& r = d.route;
  // Only for oneManMode 1; the other modes play announcements by themselves.
  if (r.oneManMode != 1) return;
  StationState& st = d.stations;
  const int rows = r.announce.Count();
  if (ch == U'c' || ch == U'1') {
    const int next = st.nextAnnouncement;
    if (next < 1 || next > rows) {
      // Row 0 is the header: the first key press moves to row 1.
      if (next == 0 && rows >= 1) st.nextAnnouncement = 1;
      else return;
    }
    const int j = st.nextAnnouncement;
    const int channel = AnnouncementChannel(d, j);
    if (ChannelPlaying(d, channel)) return;
    // The previous announcement is cut off before this one restarts from its beginning.
    if (j > 1) StopChannel(d, AnnouncementChannel(d, j - 1));
    RestartChannel(d, channel);
    // The station row with the announcement's own number draws the chance.
    if (j < r.stations.count) {
      const int p = r.stations[j].prob;
      if (p > 0) {
        std::uniform_int_distribution<int> draw(0, p - 1);
        if (draw(d.services.random) <= 10) ArmCabIndicator(d);
      }
    }
    st.nextAnnouncement = j + 1;
  } else if (ch == U'-') {
    // nextAnnouncement - 1 is the row last played: "-" silences it and makes it the next again.
    if (st.nextAnnouncement > 1) {
      StopChannel(d, AnnouncementChannel(d, st.nextAnnouncement - 1));
      st.nextAnnouncement--;
    }
  }
}

void ResetCalloutsForMove(Drive& d) {
  CalloutState& c = d.callouts;
  const RouteData& r = d.route;
  c.pendingCallout = kNone;
  c.pendingLimitCallout = kNone;
  c.limitApproach = 0;
  c.limitRelease = 0;
  c.lastCalloutCode = -1;
  c.lastLimitRow = -1;
  c.signRowTicks.assign(r.signs.count, 0);
  // The queue is emptied and not marked as playing, so no voice from before the move is started.
  c.calloutQueue = {};
  c.calloutQueuePlaying = false;
  c.announcePlayed.fill(0);
  c.followUpQueued.fill(0);
  c.crossingList.fill(-1);
  c.crossingWarningShown = false;
  ShowRouteSprite(d, r.sprites.crossIndicator, false);
  const int frame = d.video.videoFrame;
  // Crossings the train stands within are listed again in file order. Slot 11 stays -1, so
  // Crossings draws the head's lamp on the next tick.
  for (int i = 0; i < r.crosses.count; ++i) {
    if (r.crosses[i].startFrame <= frame && frame < r.crosses[i].endFrame) AddCrossing(c, i);
  }
}

}  // namespace varnok
