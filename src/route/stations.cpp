/*
 * Runs the station side of each tick on the per-station flags in d.stations. UpdateStations first
 * handles the end of the cab video, then the overrun announcement, the next-station text,
 * stop-window entry, background sounds and boarding text. It then runs the arrival and departure
 * sequence for each station whose stop window holds the train and whose doors are not yet closed,
 * and finally the approach warning. A Step::SkipTick from any step makes it return false.
 * Door_operate starts opening or closing, and DoorClosingTick completes a close once the door
 * sounds end. ClearStationFlags resets the per-station flags.
 */
#include "route/stations.h"

#include <cmath>
#include <cstdlib>

#include "data/CommonUtil.h"
#include "drive/drive.h"
#include "dynamics/NotchCalc.h"
#include "platform/sound_device.h"
#include "route/callouts.h"
#include "route/interventions.h"
#include "route/protection.h"
#include "sound/channels.h"

namespace varnok {

namespace {

// Status text while the doors are held open; kDoorsClosingText is shown while they are still open
// but no longer held.
constexpr const char* kDoorsOpenText = "ドアが開いています";
constexpr const char* kDoorsClosingText = "ドアを閉めています";
constexpr int kDoorClosedCallout = 16;

bool SpeedRoundsToZero(const Drive& d) { return RoundHalfEven(d.motion.speedKmh) == 0; }
bool Standing(const Drive& d) { return std::fabs(d.motion.speedKmh) < 0.1L; }

std::string InfoLabel(const Drive& d, int k) {
  const auto& labels = d.settings.infoLabels;
  return k >= 0 && k < static_cast<int>(labels.size()) ? labels[static_cast<size_t>(k)]
                                                         : std::string();
}

void ShowSprite(Drive& d, int index, bool shown) {
  if (index >= 0 && index < static_cast<int>(d.cabView.sprites.size()))
    d.cabView.sprites[static_cast<size_t>(index)].visible = shown;
}

void SetMonitor(Drive& d, int picture) {
  const int index = d.route.sprites.monitor;
  if (index >= 0 && index < static_cast<int>(d.cabView.sprites.size()))
    d.cabView.sprites[static_cast<size_t>(index)].pattern = picture;
}

void SetDoorLamp(Drive& d, bool shown) {
  d.stations.doorLampShown = shown;
  ShowSprite(d, d.cabSprites.lampDoor.index, shown);
}

void PlayRoute(Drive& d, int k) { RestartChannel(d, RouteSoundChannel(d, k)); }
bool RoutePlaying(Drive& d, int k) { return ChannelPlaying(d, RouteSoundChannel(d, k)); }

void Raise(Drive& d, int event) { StationEvent(d, event); }

// "[Sound2]": the single row ending at `station`, or -1.
int Sound2EndingAt(const RouteData& r, int station) {
  // Exactly one matching row is required; none or several give -1, and no [Sound2] sound is
  // touched.
  int found = -1, count = 0;
  for (int k = 0; k < r.sound2.count; ++k) {
    if (r.sound2[k].endStation == station) {
      found = k;
      ++count;
    }
  }
  return count == 1 ? found : -1;
}

// "[Sound2]": the single row whose range holds `station`, or -1.
int Sound2Covering(const RouteData& r, int station) {
  int found = -1, count = 0;
  for (int k = 0; k < r.sound2.count; ++k) {
    if (r.sound2[k].firstStation <= station && station < r.sound2[k].endStation) {
      found = k;
      ++count;
    }
  }
  return count == 1 ? found : -1;
}

int StopMarkerFor(long double r) {
  // Maps the remaining distance in cm to a marker by band. Example: 8000 cm gives 2, while 6000 cm
  // falls in a gap and gives 0.
  if (r >= 27500 && r < 30000) return 5;
  if (r >= 17500 && r < 20000) return 4;
  if (r >= 12500 && r < 15000) return 3;
  if (r >= 7500 && r < 10000) return 2;
  if (r >= 3000 && r < 5000) return 1;
  return 0;
}

// Looks for the next stop after `i`; false when there is none.
bool ChooseNextStop(Drive& d, int i) {
  const auto& st = d.route.stations;
  int j = i + 1;
  while (j < st.count && st[j].trntype == 1) ++j;
  if (j >= st.count) return false;
  d.motion.stopTargetCm = st[j].position;
  d.stations.nextStopStation = j;
  d.texts.prevStationName = st[i].Name;
  d.texts.nextStopName = st[j].Name;
  return true;
}

bool HasFurtherStop(const Drive& d, int i) {
  const auto& st = d.route.stations;
  for (int j = i + 1; j < st.count; ++j)
    if (st[j].trntype != 1) return true;
  return false;
}

void BetweenStations(Drive& d) {
  const auto& st = d.route.stations;
  StationState& s = d.stations;
  const long double x = d.motion.odometerCm;
  for (int i = 0; i < st.count; ++i) {
    const bool last = i == st.count - 1;
    // The train is between station i's stop window end and the next station's window start, or
    // beyond the last station's window.
    if (!(x > st[i].position_e && (last || x < st[i + 1].position_s))) continue;
    if (last) {
      // Past the last stop window no station lies ahead: the line names the
      // terminus the train has overrun.
      d.texts.nextStationText = "終点 " + st[i].Name + " を過ぎました";
      s.stopMarker = StopMarkerFor(d.motion.remainingCm);
      s.inStopWindow[static_cast<size_t>(i)] = 0;
      // The monitor picture is the index of the station ahead.
      SetMonitor(d, i + 1);
      continue;
    }
    const StationData& next = st[i + 1];
    switch (next.trntype) {
      case 0:
        d.texts.nextStationText = "次は " + next.Name + d.settings.stopText;
        break;
      case 1:
        d.texts.nextStationText = "次は " + next.Name + d.settings.passText;
        break;
      case 2:
        d.texts.nextStationText = "次は " + next.Name + d.settings.stop2Text;
        break;
      case 3:
        d.texts.nextStationText = InfoLabel(d, 0);
        break;
      default:
        d.texts.nextStationText = "次は " + next.Name;
        break;
    }
    s.stopMarker = StopMarkerFor(d.motion.remainingCm);
    s.inStopWindow[static_cast<size_t>(i)] = 0;
    // Clearing both window flags makes re-entering a window count as a fresh entry in StopWindows,
    // which draws the door number again.
    s.inStopWindow[static_cast<size_t>(i + 1)] = 0;
    SetMonitor(d, i + 1);
  }
}

void StopWindows(Drive& d) {
  const auto& st = d.route.stations;
  StationState& s = d.stations;
  const long double x = d.motion.odometerCm;
  for (int i = 0; i < st.count; ++i) {
    // Kind 1 stations have no stop window handling.
    if (!(st[i].position_s <= x && x <= st[i].position_e) || st[i].trntype == 1) continue;
    // On the first tick in a window, the marker becomes index + 10 and a door number 0–99 is
    // drawn.
    if (s.inStopWindow[static_cast<size_t>(i)] == 0) {
      s.stopMarker = i + 10;
      s.doorProbability = st[i].doorprob;
      s.doorDraw = std::uniform_int_distribution<int>(0, 99)(d.services.random);
    }
    d.texts.nextStationText = "ただいま " + st[i].Name;
    s.currentStation = i;
    s.inStopWindow[static_cast<size_t>(i)] = 1;
    // Marks the station as stood at once the speed drops under 0.1 km/h inside its window.
    if (Standing(d)) s.stoodInWindow[static_cast<size_t>(i)] = 1;
    SetMonitor(d, i);
  }
}

void BackgroundSounds(Drive& d) {
  const auto& st = d.route.stations;
  const long double x = d.motion.odometerCm;
  bool near = false;
  for (int i = 0; i < st.count; ++i) {
    if (st[i].bcksound == 0) continue;
    const long double off = std::fabs(x - st[i].position);
    // Only stations within 2000 cm of the train play their background sound.
    if (off > 2000) continue;
    near = true;
    const int ch = RouteSoundChannel(d, st[i].bcksound);
    if (!ChannelPlaying(d, ch)) {
      // The first tick only starts the loop; volume follows from the next tick on.
      LoopChannel(d, ch);
    } else {
      // At the edge of the 20 m the logarithm has no value: silence.
      const long double share = (2000 - off) / 2000;
      // Example: 1000 cm off gives a share of 0.5 and log10 × 2000 ≈ -602. The result is clamped
      // at -10000.
      const int v = share > 0 ? static_cast<int>(RoundHalfEven(std::log10(share) * 2000)) : -10000;
      if (ch >= 0 && ch < SoundDevice::kChannels)
        d.services.sound.SetVolume(ch, v < -10000 ? -10000 : v);
    }
  }
  // When no station is near, every background sound still playing is stopped.
  if (near) return;
  for (int i = 0; i < st.count; ++i) {
    if (st[i].bcksound == 0) continue;
    const int ch = RouteSoundChannel(d, st[i].bcksound);
    if (ChannelPlaying(d, ch)) StopChannel(d, ch);
  }
}

void BoardingText(Drive& d) {
  const auto& st = d.route.stations;
  const StationState& s = d.stations;
  // Only in one-man mode while the doors are held open.
  if (d.route.oneManMode < 1 || s.doorsHeldOpen != 1) return;
  for (int i = 0; i < st.count; ++i) {
    const auto k = static_cast<size_t>(i);
    if (s.inStopWindow[k] == 1 && s.arrived[k] == 1 && !RoutePlaying(d, st[i].arrsound))
      d.texts.boardingText = InfoLabel(d, 1);
  }
}

bool AnyInStopWindow(const Drive& d) {
  for (int i = 0; i < d.route.stations.count; ++i)
    if (d.stations.inStopWindow[static_cast<size_t>(i)]) return true;
  return false;
}

void OverrunFirstPart(Drive& d) {
  StationState& s = d.stations;
  // Only when nearly standing with doors closed past the stop target and outside every stop
  // window. It plays once per value of closeCount.
  if (!(d.motion.speedKmh < 1 && s.doorsOpen == 0 && d.motion.remainingCm < 0)) return;
  if (AnyInStopWindow(d)) return;
  if (s.closeCount < 0 || s.closeCount >= static_cast<int>(s.overrunAnnounced.size())) return;
  auto& flag = s.overrunAnnounced[static_cast<size_t>(s.closeCount)];
  if (flag != 0) return;
  PlayRoute(d, d.route.announce.soundA);
  flag = 1;
}

enum class Step { Next, SkipTick };

// The arrival and departure sequence of station i; its steps in order.
Step ArriveAndDepart(Drive& d, int i) {
  const StationData& st = d.route.stations[i];
  StationState& s = d.stations;
  const auto k = static_cast<size_t>(i);
  const bool oneMan = d.route.oneManMode >= 1;
  const bool clip = d.video.videoMode == 1;
  int& clock = d.clock.clockTicks;

  // 1. The chime of the station the drive starts at.
  if ((st.trntype == 0 || st.trntype == 2) &&
      (s.currentStation == 0 || s.currentStation == d.inputs.firstMenuStation) &&
      SpeedRoundsToZero(d) && s.arrived[k] == 0) {
    PlayRoute(d, 0);
    s.arrivalTime = clock;
    s.arrived[k] = 1;
    s.departureEventPending = true;
  }
  // 2. The second part of the overrun announcement.
  if (s.overrunAnnounced[k] == 1 && st.trntype == 0 && s.doorsOpen == 1 && SpeedRoundsToZero(d)) {
    PlayRoute(d, d.route.announce.soundB);
    s.overrunAnnounced[k] = 0;
  }
  // 3. One-man stop.
  if (st.trntype == 0 && oneMan && s.doorsOpen == 0 && SpeedRoundsToZero(d) &&
      s.oneManEvent[k] == 0) {
    s.oneManEvent[k] = 1;
    Raise(d, 0);
  }
  // 4. The conductor opens the doors.
  if (st.trntype == 0 && !oneMan && s.doorsOpen == 0 && Standing(d)) {
    Raise(d, 0);
    Door_operate(d);
    s.arrived[k] = 1;
    PlayRoute(d, st.arrsound);
    s.arrivalTime = clock;
    Raise(d, 1);
    s.departureEventPending = true;
    const int row = Sound2EndingAt(d.route, i);
    // Stops the [Sound2] sound of the single row ending at this station.
    if (row >= 0) {
      const int ch = RouteSoundChannel(d, d.route.sound2[row].sound);
      if (ChannelPlaying(d, ch)) StopChannel(d, ch);
    }
  }
  // 5. One-man arrival: the driver opened the doors.
  if (st.trntype == 0 && oneMan && s.doorsOpen == 1 && SpeedRoundsToZero(d) && s.arrived[k] == 0) {
    PlayRoute(d, st.arrsound);
    s.arrivalTime = clock;
    s.arrived[k] = 1;
    Raise(d, 1);
    s.departureEventPending = true;
    // With no further stop, the rest of the tick is skipped.
    if (!ChooseNextStop(d, i)) return Step::SkipTick;
  }
  // 6. Stop without doors.
  if (st.trntype == 2 && s.arrived[k] == 0 && SpeedRoundsToZero(d)) {
    PlayRoute(d, st.arrsound);
    s.arrivalTime = clock;
    s.arrived[k] = 1;
    s.departureEventPending = true;
  }
  // 7. Departure. A terminus has nothing to depart to, so its end-of-run
  // step below is always reached.
  if (!clip && HasFurtherStop(d, i) &&
      st.deptime - RouteSoundSeconds(d, st.depsound) * 30LL < clock && s.departed[k] == 0 &&
      static_cast<long long>(clock) - s.arrivalTime > RouteSoundSeconds(d, st.arrsound) * 30) {
    if ((st.trntype >= 2 && d.motion.speedKmh < 0.1L) || (st.trntype == 0 && s.doorsOpen == 1)) {
      if (!ChooseNextStop(d, i)) return Step::SkipTick;
      PlayRoute(d, st.depsound);
      s.departed[k] = 1;
      // Resets arrivalTime so step 9 measures the departure sound's length from departure.
      s.arrivalTime = clock;
      Raise(d, 2);
    }
    // For kind 2, the departure sign restarts on every tick the departure condition holds, up to
    // the tick it departs.
    if (st.trntype == 2) RestartChannel(d, d.train.depSign);
  }
  // 9. The conductor closes the doors.
  if (!clip && !oneMan && st.deptime < clock && s.doorsOpen == 1 && s.departed[k] == 1 &&
      s.arrived[k] == 1 && s.closed[k] == 0 &&
      static_cast<long long>(clock) - s.arrivalTime > RouteSoundSeconds(d, st.depsound) * 30) {
    Door_operate(d);
    // Setting closed excludes this station from the UpdateStations loop for the rest of the run.
    s.closed[k] = 1;
    StopChannel(d, RouteSoundChannel(d, st.arrsound));
    Raise(d, 5);
    const int row = Sound2Covering(d.route, i);
    if (row >= 0) {
      const int ch = RouteSoundChannel(d, d.route.sound2[row].sound);
      // Starts looping the [Sound2] sound of the single row whose range holds this station.
      if (!ChannelPlaying(d, ch)) LoopChannel(d, ch);
    }
  }
  // 10. End of the run.
  const bool end = i == d.route.stations.count - 1 || i == d.inputs.menuStationLimit;
  if (SpeedRoundsToZero(d) && end && s.runEnded == 0 && !RoutePlaying(d, st.arrsound)) {
    if ((st.trntype == 0 && s.doorsOpen == 1) || st.trntype >= 2) {
      s.runEnded = 1;
      return Step::SkipTick;
    }
  }
  return Step::Next;
}

// The last picture of the cab video is the end of the line: the train is
// stopped in emergency and its run ends there as at the terminus.
Step EndOfLine(Drive& d) {
  const VideoState& v = d.video;
  StationState& s = d.stations;
  // Applies only in video mode 0 at the last playable frame.
  if (v.videoMode != 0 || v.playableFrames <= 0 || v.videoFrame < v.playableFrames - 1)
    return Step::Next;
  // The first tick at the end applies the emergency brake, cuts power, marks all three brakes
  // changed and records the intervention. Later ticks only wait for the stop.
  if (!s.endOfLine) {
    s.endOfLine = true;
    HandleState& h = d.handles;
    h.ebLatchA = true;
    h.powerNotch = 0;
    h.brakeChanged = {true, true, true};
    masconupdate(d);
    RecordIntervention(d, true, {Intervention::kEndOfLine, d.motion.speedKmh});
  }
  if (!SpeedRoundsToZero(d) || s.runEnded != 0) return Step::Next;
  s.runEnded = 1;
  return Step::SkipTick;
}

void ApproachWarning(Drive& d) {
  const int ch = d.train.stop;
  const long double v = d.motion.speedKmh;
  const int lamp = d.cabSprites.lampStop.index;
  // Braking demand v/5 × v/3.6 against the remaining metres minus 125. Example: at 60 km/h the
  // demand is 200, so the warning starts once under 325 m (32500 cm) remain.
  if (v / 5 * (v / 3.6L) > d.motion.remainingCm / 100 - 125 && !ChannelPlaying(d, ch)) {
    PlayChannel(d, ch);
  }
  if (!ChannelPlaying(d, ch)) return;
  // Below 1 km/h the warning stops, its volume is set to 0 and the lamp goes off.
  if (v < 1) {
    StopChannel(d, ch);
    if (ch >= 0 && ch < SoundDevice::kChannels) d.services.sound.SetVolume(ch, 0);
    ShowSprite(d, lamp, false);
    return;
  }
  // The lamp blinks with a 10-tick period: on at 0, off at 5.
  if (d.loop.timerTicks % 10 == 0) ShowSprite(d, lamp, true);
  if (d.loop.timerTicks % 10 == 5) ShowSprite(d, lamp, false);
}

}  // namespace

// Route sound k uses the channel after all drive sounds.
int RouteSoundChannel(const Drive& d, int k) { return d.train.driveSound.count + k; }

// Gives 0 seconds for an index outside the table.
int RouteSoundSeconds(const Drive& d, int k) {
  const auto& seconds = d.sound.routeSoundSeconds;
  return k >= 0 && k < static_cast<int>(seconds.size()) ? seconds[static_cast<size_t>(k)] : 0;
}

void ClearStationFlags(Drive& d) {
  StationState& s = d.stations;
  // Door state, runEnded and closeCount are not reset here.
  s.arrived.fill(0);
  s.departed.fill(0);
  s.closed.fill(0);
  s.oneManEvent.fill(0);
  s.inStopWindow.fill(0);
  s.stoodInWindow.fill(0);
  s.overrunAnnounced.fill(0);
}

void Door_operate(Drive& d) {
  StationState& s = d.stations;
  const bool oneMan = d.route.oneManMode >= 1;
  // Any operation releases the hold.
  s.doorsHeldOpen = 0;
  if (oneMan) d.texts.boardingText.clear();
  // With a stop marker of 0, no door operation takes place.
  if (s.stopMarker == 0) return;
  // In one-man mode, door sounds play only when the drawn number is at most the door probability.
  // Example: probability 30 matches 31 of the 100 values.
  const bool sounds = !oneMan || s.doorDraw <= s.doorProbability;
  if (s.doorsOpen == 0) {
    if (!Standing(d)) return;
    s.doorsHeldOpen = 1;
    if (sounds) RestartChannel(d, d.train.soundDoorOpen);
    s.doorsOpen = 1;
  } else {
    if (sounds) RestartChannel(d, d.train.soundDoorClose);
  }
}

void DoorClosingTick(Drive& d) {
  StationState& s = d.stations;
  // doorLampShown makes this fire once. It rearms only after doorsOpen is 1 again, which hides the
  // lamp below.
  if (s.doorsHeldOpen == 0 && !ChannelPlaying(d, d.train.soundDoorOpen) &&
      !ChannelPlaying(d, d.train.soundDoorClose) && !s.doorLampShown) {
    SetDoorLamp(d, true);
    s.doorsOpen = 0;
    RestartChannel(d, d.train.depSign);
    // closeCount also indexes overrunAnnounced, so each close allows one new first-part
    // announcement.
    s.closeCount++;
    kanko_queue_add(d, kDoorClosedCallout);
    Raise(d, 3);
  }
  if (s.doorsOpen == 1) SetDoorLamp(d, false);
  if (s.doorsHeldOpen == 1) {
    d.texts.kantanStatusText = kDoorsOpenText;
  } else if (s.doorsOpen == 1) {
    d.texts.kantanStatusText = kDoorsClosingText;
  } else {
    d.texts.kantanStatusText.clear();
  }
}

bool UpdateStations(Drive& d) {
  if (EndOfLine(d) == Step::SkipTick) return false;
  OverrunFirstPart(d);
  BetweenStations(d);
  StopWindows(d);
  BackgroundSounds(d);
  BoardingText(d);
  const auto& st = d.route.stations;
  for (int i = 0; i < st.count; ++i) {
    const auto k = static_cast<size_t>(i);
    // Stations outside their window or already closed are skipped.
    if (d.stations.inStopWindow[k] != 1 || d.stations.closed[k] != 0) continue;
    if (ArriveAndDepart(d, i) == Step::SkipTick) return false;
  }
  ApproachWarning(d);
  return true;
}

void ArmCabIndicator(Drive& d) {
  d.stations.indicatorArmed = 1;
  d.stations.indicatorArmedAt = d.clock.clockTicks;
}

void StationsLateTick(Drive& d) {
  StationState& s = d.stations;
  const int next = s.nextAnnouncement;
  // The cab sprite at others[4] appears once station (next − 1)'s time × 3 ticks have passed since
  // arming, and the indicator is then disarmed.
  if (next > 0 && s.indicatorArmed == 1 && next - 1 < d.route.stations.count &&
      static_cast<long long>(s.indicatorArmedAt) + d.route.stations[next - 1].time * 3LL <
          d.clock.clockTicks) {
    if (static_cast<size_t>(4) < d.cabSprites.others.size())
      ShowSprite(d, d.cabSprites.others[4].index, true);
    s.indicatorArmed = 0;
  }
  // Doors held open are operated once the speed exceeds 5 km/h in either direction.
  if (std::fabs(d.motion.speedKmh) > 5 && s.doorsHeldOpen == 1 && s.doorsOpen == 1) Door_operate(d);
}

}  // namespace varnok
