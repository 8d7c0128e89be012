#include "route/moves.h"

#include "drive/drive.h"
#include "dynamics/NotchCalc.h"
#include "platform/sound_device.h"
#include "presentation/cab_view.h"
#include "presentation/video.h"
#include "route/callouts.h"
#include "route/stations.h"
#include "route/timetable.h"
#include "sound/channels.h"
#include "sound/sound_control.h"

namespace varnok {

int MoveTargetFromName(const Drive& d, const std::string& name) {
  for (int i = 0; i < d.route.stations.count; ++i)
    if (name == "Sta" + std::to_string(i)) return i;
  return -1;
}

void PrepareJump(Drive& d) {
  // A station clip gives way to the main video; a paused drive stays paused.
  const bool physics = d.loop.physicsRunning;
  ReturnToMainVideo(d);
  d.loop.physicsRunning = physics;

  d.services.window.SetTitle(d.route.lineName);
  d.stations.moves++;

  ClearStationFlags(d);
  d.signals.eventFlags.fill(0);
  ResetTracksideFlags(d);
  for (int ch = 1; ch < SoundDevice::kChannels; ++ch) {
    if (d.services.sound.HasBuffer(ch)) StopChannel(d, ch);
  }
  d.clock.timeRowDue.fill(0);

  StationState& s = d.stations;
  s.doorsOpen = 0;
  s.doorsHeldOpen = 0;
  s.doorLampShown = true;
  ShowCabSprite(d.cabView, d.cabSprites.lampDoor, true);
}

void StationClick(Drive& d, int i) {
  if (i < 0 || i >= d.route.stations.count) return;
  const StationData& st = d.route.stations[i];
  StationState& s = d.stations;

  // The announcements start again from the first one after the station.
  const AnnounceTable& a = d.route.announce;
  for (int j = 1; j <= a.Count(); ++j) {
    if (a.Row(j).station >= i && a.Row(j).kind == 0) {
      s.nextAnnouncement = j;
      break;
    }
  }

  PrepareJump(d);
  d.motion.speedKmh = 0;

  d.video.videoFrame = st.Start;
  d.video.shownFrame = st.Start - 1;
  d.texts.nextStationText = "ただいま " + st.Name;

  d.clock.clockTicks = StartClockFor(d, i);

  // The train ahead is where its timetable puts it at that time.
  d.signals.precedingTrainFrame = 0;
  const auto& pre = d.route.preTrain;
  for (int k = 0; k < pre.count; ++k) {
    // The row after the last reads as time 0, so the last row only ends the
    // timetable.
    const int next = k + 1 < pre.kCapacity ? pre.rows[static_cast<size_t>(k + 1)].deptime : 0;
    if (d.clock.clockTicks >= pre[k].deptime && d.clock.clockTicks < next) {
      const int station = pre[k].station;
      d.signals.precedingTrainFrame =
          station >= 0 && station < d.route.stations.count ? d.route.stations[station].Start : 0;
    }
  }

  // With a conductor the train already stands at the platform.
  if (d.route.oneManMode == 0) s.arrived[static_cast<size_t>(i)] = 1;

  s.moveStation = i;
  ResetCalloutsForMove(d);
  d.motion.gradientPermil = 0;

  HandleState& h = d.handles;
  h.powerHandle = 0;
  h.powerNotch = 0;
  h.brakeHandle = 1 - d.train.brake;
  h.brakeStep = 1 - d.train.brake;
  h.sapStep = 1 - d.train.brake;

  d.motion.odometerCm = st.position;
  d.motion.remainingCm = 0;
  d.motion.stopTargetCm = st.position;
  s.nextStopStation = i;

  s.runEnded = 0;
  s.endOfLine = false;
  d.protection.atsCheckSpeed = 999;

  d.motion.stepDistanceCm = 0;
  d.video.speedUnitRow = -1;

  if (d.route.oneManMode >= 1) d.texts.boardingText.clear();

  d.video.videoMode = 0;
  d.video.clipFrame = 0;

  // Out of every signal's view, nothing is known about the next signal.
  bool inView = false;
  for (int k = 0; k < d.route.signals.count; ++k) {
    const SignalData& sig = d.route.signals[k];
    if (sig.viewStart < d.video.videoFrame && d.video.videoFrame < sig.viewEnd) inView = true;
  }
  if (!inView) {
    d.signals.nextSignalAspect = SignalState::kNone;
    d.signals.lastSignalAspect = SignalState::kNone;
    d.signals.nextSignalId = SignalState::kNone;
    d.protection.atsCheckSpeed = 999;
  }

  masconupdate(d);
}

}  // namespace varnok
