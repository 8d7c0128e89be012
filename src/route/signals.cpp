/*
 * Runs the signal side of each timer tick on the shared SignalState in d.signals. UpdateSignals
 * sets every signal's aspect index by the block walk from the train ahead, lets FixedAspects
 * override it by signal kind, then turns indices into pictures, draws the signal in view and runs
 * the protection checks. MovePrecedingTrain moves the train ahead's frame, which that block walk
 * reads. UpdateTrafficSignals then cycles each traffic signal through six timed phases and sets
 * its pictures and distance text.
 */
#include "route/signals.h"

#include <cmath>
#include <cstdlib>

#include "data/CommonUtil.h"
#include "drive/drive.h"
#include "presentation/cab_view.h"
#include "route/protection.h"
#include "sound/channels.h"

namespace varnok {

namespace {

// Marks "nothing shown or in view" in the signal fields reset here.
constexpr int kNone = SignalState::kNone;
constexpr int kNoPicture = -1;

// Pictures by head type (rows) and aspect index (columns); kNoPicture keeps
// the default. Head types 7 and 8 at aspect 5 have a second picture for fast
// trains.
constexpr int kPictures[10][8] = {
    {1, 2, 2, 2, 3, 3, kNoPicture, kNoPicture},
    {4, 4, 4, 5, 6, 6, kNoPicture, kNoPicture},
    {7, 7, 8, 8, 9, 9, kNoPicture, kNoPicture},
    {10, 10, 11, 11, 12, 12, kNoPicture, kNoPicture},
    {13, 13, 14, 15, 16, 16, kNoPicture, kNoPicture},
    {17, 18, 19, 19, 20, 20, kNoPicture, kNoPicture},
    {21, 22, 23, 24, 25, 25, kNoPicture, kNoPicture},
    {26, 26, 27, 27, 28, 28, kNoPicture, kNoPicture},
    {30, 30, 31, 32, 33, 33, kNoPicture, kNoPicture},
    {35, 36, 37, 38, 39, 40, 41, 42},
};
// Above this maximum speed, head types 7 and 8 use their second picture at aspect 5.
constexpr int kFastTrainKmh = 160;

// Head types 0 and -1 take no part in the block count: they copy the aspect of the signal ahead of
// them.
bool CountsAsBlockSignal(int headType) { return headType != 0 && headType != -1; }

int StationStart(const RouteData& route, int station) {
  // An index outside the station table reads as frame 0, so it can never bound a timetable range
  // from above.
  if (station < 0 || station >= RouteData::kMaxStations) return 0;
  return route.stations[station].Start;
}

Sprite* RouteSprite(Drive& d, int index) {
  // Every sprite write goes through this check, so a route sprite index of -1 or beyond the cab
  // view is simply skipped.
  if (index < 0 || index >= static_cast<int>(d.cabView.sprites.size())) return nullptr;
  return &d.cabView.sprites[static_cast<size_t>(index)];
}

void SetSignalSprite(Drive& d, int index, int pattern) {
  if (Sprite* s = RouteSprite(d, index)) s->pattern = pattern;
}

void PlaceSignalSprite(Drive& d, int index, int x, int y) {
  if (Sprite* s = RouteSprite(d, index)) {
    // Positions are offsets from the route's signal base point.
    s->x = d.route.signalBaseX + x;
    s->y = d.route.signalBaseY + y;
  }
}

void BlankSignalSprites(Drive& d) {
  const RouteSprites& rs = d.route.sprites;
  // All four signal sprites get pattern 0 before a new signal is drawn, so no sub-picture of the
  // previous signal stays visible.
  for (int index : {rs.signal, rs.signalSub0, rs.signalSub1, rs.signalSub2}) {
    SetSignalSprite(d, index, 0);
  }
}

// The block walk: every signal shows its least restrictive aspect unless the
// train ahead occupies the block it protects or one further ahead.
void BlockAspects(Drive& d) {
  const RouteData& route = d.route;
  SignalState& s = d.signals;
  const int n = route.signals.count;
  const int top = route.aspectSpeeds.count - 1;
  // Start from the least restrictive index; only signals behind the train ahead are lowered below.
  for (int i = 0; i < n; ++i) s.aspectIndex[i] = top;

  int k = 0;
  const int train = s.precedingTrainFrame;
  // Finds the pair whose view ends bracket the train ahead's frame; k becomes the last signal
  // whose view the train ahead has passed. With no train ahead (frame 0) nothing matches and k
  // stays 0.
  for (int i = n - 1; i >= 1; --i) {
    if (train != 0 && route.signals[i - 1].viewEnd < train && train <= route.signals[i].viewEnd) {
      k = i - 1;
      break;
    }
  }
  while (k > 0 && !CountsAsBlockSignal(route.signals[k].headType)) --k;
  // A k of 0 leaves every signal at the top index.
  if (k == 0) return;

  // The signal protecting the occupied block shows stop.
  s.aspectIndex[k] = 0;
  int blocks = 0;
  // Walks back from k toward the first signal, counting one block per block head passed.
  for (int m = 1; m <= k; ++m) {
    const int j = k - m;
    const int head = route.signals[j].headType;
    if (!CountsAsBlockSignal(head)) {
      s.aspectIndex[j] = s.aspectIndex[j + 1];
    } else {
      ++blocks;
      // Heads that cannot show every aspect round to the ones they have.
      if (head == 1) {
        // The rounding writes back into blocks, so later signals count on from the rounded value.
        // Example: after three blocks, a head 1 resets the count to 2, and the next block head
        // gets 3.
        blocks = 2;
      } else if (head == 3 && blocks <= 2) {
        blocks = 2;
      } else if (head == 3 && blocks >= 3) {
        blocks = 4;
      } else if (head == 4 && blocks <= 2) {
        blocks = 2;
      } else if (head == 5 && blocks >= 3) {
        blocks = 4;
      } else if (head <= 6 && blocks >= 4) {
        blocks = 4;
      }
      s.aspectIndex[j] = blocks;
    }
    // Once the count reaches the top index, the signals further back already hold the top from the
    // first loop.
    if (blocks >= top) break;
  }
}

void FixedAspects(Drive& d) {
  const RouteData& route = d.route;
  SignalState& s = d.signals;
  const auto& departed = d.stations.departed;
  for (int i = 0; i < route.signals.count; ++i) {
    const SignalData& sig = route.signals[i];
    int& aspect = s.aspectIndex[i];
    const bool notDeparted = sig.flagIndex < 0 || sig.flagIndex >= RouteData::kMaxStations ||
                             departed[static_cast<size_t>(sig.flagIndex)] == 0;
    // The first matching branch wins. A kind 1 signal is fixed only until its clock tick passes;
    // in video mode 1 every signal is fixed. A kind 3 or higher is fixed until its flag station is
    // departed, and an out-of-range flag counts as not departed. Otherwise a non-zero forced
    // aspect applies, and kind 2 is always fixed. Anything else keeps the block aspect.
    if (sig.kind == 1 && sig.fixedUntil > d.clock.clockTicks) {
      aspect = sig.fixedAspect;
    } else if (d.video.videoMode == 1) {
      aspect = sig.fixedAspect;
    } else if (sig.kind >= 3 && notDeparted) {
      aspect = sig.fixedAspect;
    } else if (sig.forcedAspect != 0) {
      aspect = sig.forcedAspect;
    } else if (sig.kind == 2) {
      aspect = sig.fixedAspect;
    }
  }
}

void DrawSignalInView(Drive& d, int row) {
  const RouteData& route = d.route;
  const RouteSprites& rs = route.sprites;
  const SignalData& sig = route.signals[row];
  SignalState& s = d.signals;
  // With train protection type 2, only a head 9 shows its main picture on the route. Pictures 35
  // and up, the head 9 row of kPictures, also light the cab signal lamp at pattern picture − 35.
  if (d.train.atsType == 2) {
    RestartChannel(d, d.train.soundAtc);  // the cab signal bell
    BlankSignalSprites(d);
    if (sig.headType == 9) SetSignalSprite(d, rs.signal, s.nextSignalAspect);
    SetSignalSprite(d, rs.signalSub0, sig.subPattern0);
    s.lastSignalAspect = s.nextSignalAspect;
    s.nextSignalId = sig.signalId;
    const bool cab = s.nextSignalAspect >= 35;
    ShowCabSprite(d.cabView, d.cabSprites.lampSignal, cab);
    if (cab) SetCabPattern(d.cabView, d.cabSprites.lampSignal, s.nextSignalAspect - 35);
    return;
  }
  BlankSignalSprites(d);
  PlaceSignalSprite(d, rs.signal, sig.mainX, sig.mainY);
  PlaceSignalSprite(d, rs.signalSub1, sig.sub1X, sig.sub1Y);
  PlaceSignalSprite(d, rs.signalSub2, sig.sub2X, sig.sub2Y);
  PlaceSignalSprite(d, rs.signalSub0, sig.sub0X, sig.sub0Y);
  // Head 9 gets no route picture here; its sprites stay blank once placed.
  if (sig.headType < 9) {
    SetSignalSprite(d, rs.signal, s.nextSignalAspect);
    SetSignalSprite(d, rs.signalSub0, sig.subPattern0);
    // A stop aspect swaps each sub sprite to its stop pattern when one is defined.
    const bool stop = IsStopPicture(s.nextSignalAspect);
    if (sig.sub1Pattern > 0) {
      SetSignalSprite(d, rs.signalSub1,
                      stop && sig.sub1StopPattern != 0 ? sig.sub1StopPattern : sig.sub1Pattern);
    }
    if (sig.sub2Pattern > 0) {
      SetSignalSprite(d, rs.signalSub2,
                      stop && sig.sub2StopPattern != 0 ? sig.sub2StopPattern : sig.sub2Pattern);
    }
  }
  s.lastSignalAspect = s.nextSignalAspect;
  s.nextSignalId = sig.signalId;
}

void PicturesAndView(Drive& d) {
  const RouteData& route = d.route;
  SignalState& s = d.signals;
  const int frame = d.video.videoFrame;
  // The signal-passing checks run only with the protection powered and type 0 or 1.
  const bool checks =
      d.protection.atsPowerOn == 1 && (d.train.atsType == 0 || d.train.atsType == 1);
  for (int i = 0; i < route.signals.count; ++i) {
    const SignalData& sig = route.signals[i];
    const auto k = static_cast<size_t>(i);
    int& pattern = s.signalPattern[k];
    // A signal out of view still gets a picture: 0 for stop, 12 for anything else.
    pattern = s.aspectIndex[k] == 0 ? 0 : 12;
    if (sig.viewStart <= frame && frame < sig.viewEnd) {
      pattern = SignalInViewPicture(d, i);
      s.nextSignalAspect = pattern;
      s.signalCalloutRow = i;
      // Drawing only on a change keeps the bell and the sprites from restarting every tick while
      // the same picture stays in view.
      if (s.nextSignalAspect != s.lastSignalAspect) DrawSignalInView(d, i);
    }
    if (checks) SignalCheck(d, i);
    // For 20 frames after its view ends, the signal's sprites are blanked and the in-view fields
    // are reset. Under protection type 2 both aspect fields are kept, so the cab lamp state
    // survives.
    if (sig.viewEnd <= frame && frame < sig.viewEnd + 20) {
      BlankSignalSprites(d);
      if (d.train.atsType != 2) {
        s.nextSignalAspect = kNone;
        s.lastSignalAspect = kNone;
      }
      s.nextSignalId = kNone;
      s.signalCalloutRow = kNone;
    }
  }
}

}  // namespace

int AspectSpeed(const RouteData& route, int i) {
  // The index is checked against the table capacity, not the row count.
  if (i < 0 || i >= route.aspectSpeeds.kCapacity) return 0;
  return route.aspectSpeeds[i];
}

int SignalPicture(int headType, int aspectIndex, bool fastTrain) {
  // Indices outside the 10×8 table return kNoPicture.
  if (headType < 0 || headType > 9 || aspectIndex < 0 || aspectIndex > 7) return kNoPicture;
  if ((headType == 7 || headType == 8) && aspectIndex == 5) {
    // Example: head 7 at aspect 5 gives 29 for a fast train and 28 otherwise; head 8 gives 34 or
    // 33.
    return headType == 7 ? (fastTrain ? 29 : 28) : (fastTrain ? 34 : 33);
  }
  return kPictures[headType][aspectIndex];
}

int SignalInViewPicture(const Drive& d, int row) {
  const int aspect = d.signals.aspectIndex[static_cast<size_t>(row)];
  const int picture =
      SignalPicture(d.route.signals[row].headType, aspect, d.train.maxSpeed > kFastTrainKmh);
  if (picture != kNoPicture) return picture;
  // Without a picture in the table, the result falls back to 0 for stop and 12 otherwise, as for a
  // signal out of view.
  return aspect == 0 ? 0 : 12;
}

bool IsStopPicture(int picture) {
  switch (picture) {
    // These are the aspect-0 pictures of head types 2 to 9 in kPictures.
    case 7:
    case 10:
    case 13:
    case 17:
    case 21:
    case 26:
    case 30:
    case 35:
      return true;
    default:
      return false;
  }
}

void MovePrecedingTrain(Drive& d) {
  SignalState& s = d.signals;
  const RouteData& route = d.route;
  // Runs only while the train ahead is beyond the train's own frame. A frame of 0, meaning no
  // train ahead, fails this test for any non-negative video frame.
  if (s.precedingTrainFrame <= d.video.videoFrame) return;
  const int frame = s.precedingTrainFrame;

  const int rows = route.preTrain.count;
  for (int j = 0; j < rows; ++j) {
    const PreTrainData& row = route.preTrain[j];
    // The row after the last reads as station 0, so the last row only ends
    // the timetable.
    const int next = j + 1 < route.preTrain.kCapacity
                         ? route.preTrain.rows[static_cast<size_t>(j + 1)].station
                         : 0;
    // Each row covers the frames from its station's start up to the next row's station. A later
    // matching row overwrites an earlier one, and speed stays 0 until the row's departure tick has
    // passed.
    if (StationStart(route, row.station) <= frame && frame < StationStart(route, next)) {
      s.precedingTrainSpeed = row.deptime < d.clock.clockTicks ? row.speed : 0;
    }
  }

  for (const SpeedUnitRow& u : route.speedUnits) {
    // The recorded speed at that frame is interpolated linearly within the first speed unit
    // holding it.
    if (u.startFrame <= frame && frame < u.endFrame) {
      s.precedingRecordedSpeed = static_cast<int>(
          RoundHalfAway(u.startSpeed + (u.endSpeed - u.startSpeed) / (u.endFrame - u.startFrame) *
                                           (frame - u.startFrame)));
      break;
    }
  }

  // A frame length that is not positive is taken as 1 ms.
  const long double frameMs = d.loop.frameMs > 0 ? d.loop.frameMs : 1;
  // Adds the frames per tick times the timetable speed, made positive. Example: 30 fps with 50 ms
  // ticks is 1.5 frames per tick, so a speed of 60 adds 90.
  s.precedingAccumulator += static_cast<int>(std::llabs(
      RoundHalfAway(d.settings.videoFrameRate / (1000 / frameMs) * s.precedingTrainSpeed)));
  // The train ahead moves only once the accumulator reaches the recorded speed of its frame.
  if (s.precedingAccumulator < s.precedingRecordedSpeed) return;
  int step = 0;
  if (s.precedingRecordedSpeed == 0) {
    const long double acc = s.precedingAccumulator;
    // With a recorded speed of 0 there is no divisor. The step is acc / 0.5, so 90 gives 180
    // frames, and the accumulator rounds to 0.
    step = static_cast<int>(RoundHalfAway(std::fabs(acc / 0.5L)));
    s.precedingAccumulator =
        static_cast<int>(RoundHalfAway(acc - std::floor(std::fabs(acc / 0.1L)) * 0.1L));
  } else {
    // Example: accumulator 90 against a recorded 80 gives a step of 1 frame with 10 carried over.
    step = s.precedingAccumulator / s.precedingRecordedSpeed;
    s.precedingAccumulator %= s.precedingRecordedSpeed;
  }
  // The sign of the timetable speed sets the direction; a speed of 0 leaves the frame unchanged.
  if (s.precedingTrainSpeed > 0) s.precedingTrainFrame += step;
  if (s.precedingTrainSpeed < 0) s.precedingTrainFrame -= step;
}

void UpdateSignals(Drive& d) {
  SignalState& s = d.signals;
  // Past the end frame the train ahead is removed by setting its frame to 0, which the block walk
  // reads as no train.
  if (s.precedingTrainFrame > d.route.preTrainEndFrame) s.precedingTrainFrame = 0;
  if (d.route.signals.count > 0) {
    BlockAspects(d);
    FixedAspects(d);
  }
  // Pictures are set even without signals; the loop then simply does nothing.
  PicturesAndView(d);
}

namespace {

void TrafficPhases(const TrafficSignalData& row, TrafficPhaseState& st) {
  // Counts down the current phase. Expects the phase to be 1..6; UpdateTrafficSignals clamps it
  // before the call.
  st.counters[static_cast<size_t>(st.phase - 1)] -= 1;
  for (int p = 1; p <= 6; ++p) {
    // The loop runs in ascending phase order. A phase entered with a duration of 0 expires again
    // in the same call, so zero-length phases are skipped at once, except across the wrap from 6
    // to 1.
    if (st.phase != p || st.counters[static_cast<size_t>(p - 1)] > 0) continue;
    const int next = p % 6 + 1;
    st.counters[static_cast<size_t>(p - 1)] = row.phases[static_cast<size_t>(p - 1)].duration;
    st.counters[static_cast<size_t>(next - 1)] = row.phases[static_cast<size_t>(next - 1)].duration;
    st.phase = next;
  }
}

// Example: 12345 cm gives 123.45, which rounds half-even to "123m".
std::string Metres(long double cm) { return std::to_string(RoundHalfEven(cm / 100)) + "m"; }

}  // namespace

void UpdateTrafficSignals(Drive& d) {
  const RouteData& route = d.route;
  SignalState& s = d.signals;
  const int frame = d.video.videoFrame;
  const long double odo = d.motion.odometerCm;
  for (int r = 0; r < route.trafficSignals.count; ++r) {
    const TrafficSignalData& row = route.trafficSignals[r];
    TrafficPhaseState& st = s.trafficSignals[static_cast<size_t>(r)];
    // Any phase outside 1..6, including a zero-initialised state, restarts at phase 1.
    if (st.phase < 1 || st.phase > 6) st.phase = 1;
    TrafficPhases(row, st);
    const TrafficPhase& phase = row.phases[static_cast<size_t>(st.phase - 1)];

    if (row.viewStart <= frame && frame < row.viewEnd) {
      // The picture changes only when the phase differs from the one drawn and the phase has a
      // non-zero duration.
      if (st.phase != s.trafficDrawnPhase && phase.duration != 0) {
        s.trafficSignalPicture = phase.picture;
        s.trafficDrawnPhase = st.phase;
      }
      if (row.stopFrame != 0) {
        s.trafficIndicatorPicture = row.proceedPicture;
        s.trafficDrawnIndicator = row.proceedPicture;
      }
    }
    // Before the midpoint between the signal and its stop line, and up to approachEnd, the
    // indicator shows stop or proceed by the phase's stop flag.
    if (odo < (row.frameCm + row.stopCm) / 2 && frame <= row.approachEnd) {
      const int picture = phase.stopFlag == 1 ? row.stopPicture : row.proceedPicture;
      if (phase.stopFlag != 1) s.trafficSignalText = d.settings.tcText;
      if (s.trafficDrawnIndicator != picture) {
        s.trafficIndicatorPicture = picture;
        s.trafficDrawnIndicator = picture;
      }
    }
    // Within 15 frames of the view end, pictures and drawn states are cleared, so the next traffic
    // signal is drawn fresh.
    if (std::abs(row.viewEnd - frame) < 15) {
      s.trafficSignalPicture = 0;
      s.trafficIndicatorPicture = 0;
      s.trafficDrawnPhase = kNone;
      s.trafficDrawnIndicator = kNone;
    }
    if (std::abs(row.approachEnd - frame) < 15 && row.stopFrame != 0) s.trafficSignalText.clear();
  }

  s.trafficDistanceText.clear();
  for (int r = 0; r < route.trafficSignals.count; ++r) {
    const TrafficSignalData& row = route.trafficSignals[r];
    const TrafficPhaseState& st = s.trafficSignals[static_cast<size_t>(r)];
    const long double toStop = row.stopCm - odo;
    const long double toSignal = row.frameCm - odo;
    // The first row in route order that qualifies sets the text. Mode 0 gives the distance to the
    // stop line within 0–99 m. Otherwise the distance to the signal is shown from 5 m past it to
    // 99 m ahead, but only while the current phase is not a stop phase.
    if (row.distanceMode == 0 && 0 < toStop && toStop < 9900) {
      s.trafficDistanceText = d.settings.stopsTexts[0] + " " + Metres(toStop);
      break;
    }
    if (-500 < toSignal && toSignal < 9900 &&
        row.phases[static_cast<size_t>(st.phase - 1)].stopFlag == 0) {
      s.trafficDistanceText = d.settings.stopsTexts[1] + " " + Metres(toSignal);
      break;
    }
  }
}

}  // namespace varnok
