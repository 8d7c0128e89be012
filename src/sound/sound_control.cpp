/*
 * Sets every continuous sound once per tick from the drive state. Running-noise bands follow
 * speed. Motor, diesel and gear rows follow speed or engine speed. Placed and point sounds follow
 * the video frame, passing sources the odometer, and brake air and squeal the pressures. Levels
 * are worked out as linear ratios and converted to attenuation by Decibels. Row levels, per-row
 * fades and the shared masters live in SoundState and move by fixed steps per call, so fades last
 * several ticks. SoundKey only records key state, which HornsAndKey4 reads on the next tick.
 */
#include "sound/sound_control.h"

#include <algorithm>
#include <cmath>

#include "data/CommonUtil.h"
#include "drive/drive.h"
#include "route/callouts.h"
#include "sound/channels.h"
#include "sound/sound_load.h"

namespace varnok {

namespace {

constexpr int kSilentVolume = -10000;
constexpr int kRunningBands = 13;  // train sounds 0..12
constexpr long double kSpeedOfSoundKmh = 1220;
constexpr long double kLateralCm = 300;
constexpr int kPlacedFadeFrames = 30;
constexpr int kSwitchReachFrames = 10;

enum class Rounding { kHalfAway, kHalfEven };

// coef x log10(ratio) in hundredths of a decibel. A ratio of zero or below is
// silence; the result stays well inside int.
int Decibels(long double coef, long double ratio, Rounding rounding) {
  // Example: coef 2000 and ratio 0.5 give 2000×(−0.301) = −602. A ratio above 1 gives a positive
  // value, which callers either avoid or cap.
  if (!(ratio > 0)) return kSilentVolume;
  const long double v = std::clamp(coef * std::log10(ratio), -1.0e6L, 1.0e6L);
  return static_cast<int>(rounding == Rounding::kHalfAway ? RoundHalfAway(v) : RoundHalfEven(v));
}

// Pressures kept in fixed point: 10000 units make 1 kPa.
long double Kpa(int64_t fixed4) { return static_cast<long double>(fixed4) / 10000; }

// Straight line through (x0, y0) and (x1, y1) at x.
long double Line(long double x0, long double y0, long double x1, long double y1, long double x) {
  if (x1 == x0) return y0;
  return y0 + (y1 - y0) * (x - x0) / (x1 - x0);
}

// Train sound of a handle-sound row counted from 1; -1 when there is no row.
int PairSecond(const FixedTable<SoundPair, TrainSpec::kMaxHandleSounds>& table, int row) {
  if (row < 1 || row > table.count) return -1;
  return table[row - 1].second;
}

bool Silent(Drive& d, int channel) { return !ChannelPlaying(d, channel); }

// --- running noise ------------------------------------------------------

void RunningBands(Drive& d) {
  const long double speed = d.motion.speedKmh;
  // The band channels are train sounds; a train with fewer never reaches
  // into the route's sounds.
  const int bands = std::min(kRunningBands, d.sound.trainSoundCount);
  // Band numbers past the train's sounds become −1, which the channel helpers ignore.
  auto band = [bands](int n) { return n < bands ? n : -1; };
  const int64_t r = std::abs(RoundHalfEven(speed));
  if (r < 120) {
    const int s = static_cast<int>(std::abs(RoundHalfAway(speed)));
    // Crossfades between band n and band n+1. Example: at 47 km/h n is 4, a is 30 and b is 70.
    // Band 4 is set to 2000×log10(0.3) = −1046 and band 5 to −310. Bands 3 and 6 are stopped.
    const int n = std::min(s / 10, 11);
    if (s > 10 && n >= 2) StopIfPlaying(d, band(n - 1));
    if (s < 110) StopIfPlaying(d, band(n + 2));
    LoopIfSilent(d, band(n));
    LoopIfSilent(d, band(n + 1));
    int a = 100 - 10 * (s % 10);
    int b = 10 * (s % 10);
    if (a == 0) a = 1;
    // At an exact multiple of 10 km/h, b of 1 sets the upper band to −4000 rather than silencing
    // it.
    if (b == 0) b = 1;
    // Band 0's volume is never set here.
    if (n > 0) SetChannelVolume(d, band(n), Decibels(2000, a / 100.0L, Rounding::kHalfAway));
    SetChannelVolume(d, band(n + 1), Decibels(2000, b / 100.0L, Rounding::kHalfAway));
  } else if (Silent(d, band(12))) {
    LoopIfSilent(d, band(12));
    SetChannelVolume(d, band(12), 0);
  }
}

// --- electric motors ----------------------------------------------------

void ElectricMotors(Drive& d) {
  SoundState& s = d.sound;
  const HandleState& h = d.handles;
  const long double v = std::abs(d.motion.speedKmh);
  const int emergency = -d.train.brake;
  const int rows = std::min(s.motorSoundCount, SoundState::kMaxRows);
  for (int i = 0; i < rows; ++i) {
    const MotorSoundData& m = d.train.engineSound1[i];
    const int channel = MotorRowChannel(d, i);
    const long double speeds[4] = {m.Speed1, m.Speed2, m.Speed3, m.Speed4};
    const long double rates[4] = {m.Rate1, m.Rate2, m.Rate3, m.Rate4};
    const long double volumes[4] = {m.Volume1, m.Volume2, m.Volume3, m.Volume4};
    bool inCurve = false;
    // Picks the segment of the four-point curve that holds the speed. Example: speeds 0/20/40/80
    // with rates 0.5/1/1.5/2 give a rate of 1.25 at 30 km/h. Outside the curve the level is 1 and
    // the rate is left as it was.
    for (int k = 0; k < 3 && !inCurve; ++k) {
      if (speeds[k] < v && v <= speeds[k + 1]) {
        SetChannelRate(d, channel, Line(speeds[k], rates[k], speeds[k + 1], rates[k + 1], v));
        s.motorRowLevel[i] = Line(speeds[k], volumes[k], speeds[k + 1], volumes[k + 1], v);
        inCurve = true;
      }
    }
    if (!inCurve) s.motorRowLevel[i] = 1;

    // kagen 0 rows open while powering. kagen 1 rows open on a service brake step. kagen 2 and
    // above open on any step except emergency. Opening jumps the fade to 100. Closing lowers it by
    // 10 per tick, down from 100 to 10.
    const bool open = (m.kagen == 0 && h.powerNotch > 0) ||
                      (m.kagen == 1 && h.brakeStep < 0 && h.brakeStep != emergency) ||
                      (m.kagen >= 2 && h.brakeStep != emergency);
    if (open) {
      s.motorRowFade[i] = 100;
    } else if (s.motorRowFade[i] > 11) {
      s.motorRowFade[i] -= 10;
    }
  }

  if (h.powerNotch != 0 || h.brakeStep != 0 || h.suppressNotch != 0 || h.ebLatchA || h.ebLatchB ||
      h.ebLatchC) {
    // Rises by 20 while any handle or emergency latch is active, and is capped at 100 just below.
    // Otherwise it falls by 10 per tick and settles at 10 from 100.
    if (s.motorMaster < 85) s.motorMaster += 20;
  } else if (s.motorMaster > 15) {
    s.motorMaster -= 10;
  }
  s.motorMaster = std::min<long double>(s.motorMaster, 100);

  for (int i = 0; i < rows; ++i) {
    const int channel = MotorRowChannel(d, i);
    s.motorRowLevel[i] = std::max<long double>(s.motorRowLevel[i], 1);
    // kagen 3 rows ignore the master ramp.
    const long double master = d.train.engineSound1[i].kagen == 3 ? 100 : s.motorMaster;
    // The ratio is level×fade×master/1e6, so 100×100×100 gives 0. Anything below about 0.0156,
    // which is −3000, is muted.
    const int vol = Decibels(1660, s.motorRowLevel[i] * s.motorRowFade[i] * master / 1000000,
                             Rounding::kHalfEven);
    // A fade resting at 10 mutes the row but keeps it looping. Only a fade under 5 stops it.
    SetChannelVolume(d, channel, vol > -3000 && s.motorRowFade[i] > 10 ? vol : kSilentVolume);
    if (s.motorRowFade[i] < 5) {
      StopIfPlaying(d, channel);
    } else {
      LoopIfSilent(d, channel);
    }
  }
}

// --- diesel engine and gear changes ------------------------------------

// The curve of a diesel row: between the end points, and fading in and out
// over 10 units beyond them. Returns the level; sets the rate where defined.
long double DieselCurve(Drive& d, int channel, long double x, long double x0, long double r0,
                        long double v0, long double x1, long double r1, long double v1) {
  // Example: with x0 at 600, at x 595 the level is v0×(595−600+10)/10 = v0/2. The rate keeps
  // following the line through the end points in this margin.
  if (x0 < x && x < x1) {
    SetChannelRate(d, channel, Line(x0, r0, x1, r1, x));
    return Line(x0, v0, x1, v1, x);
  }
  if (x0 - 10 < x && x < x1 + 10) {
    SetChannelRate(d, channel, Line(x0, r0, x1, r1, x));
    return x <= x0 ? v0 * (x - x0 + 10) / 10 : v1 * (x1 + 10 - x) / 10;
  }
  return 1;
}

void IdleSounds(Drive& d) {
  SoundState& s = d.sound;
  const StationState& st = d.stations;
  if (st.doorsOpen == 1 && st.doorsHeldOpen == 0) {
    // doorCloseCount counts ticks with the doors open and not held, and is reset once they are
    // closed and not held.
    s.doorCloseCount++;
  } else if (st.doorsOpen == 0 && st.doorsHeldOpen == 0) {
    s.doorCloseCount = 0;
  }
  const int idle = d.train.engineSound2[0];
  const int idleDoors = d.train.engineSound2[1];
  if (d.engine.engineState == 0) {
    StopChannel(d, idle);
    StopChannel(d, idleDoors);
    return;
  }
  // The door idle sound plays for the first 30 ticks with doors open. From tick 55, or once they
  // close, the plain idle sound takes over. Between 30 and 55 neither sound is switched.
  if ((s.doorCloseCount == 55 || st.doorsOpen == 0) && Silent(d, idle)) {
    StopChannel(d, idleDoors);
    LoopIfSilent(d, idle);
  }
  if (st.doorsOpen == 1 && s.doorCloseCount < 30 && Silent(d, idleDoors)) {
    StopChannel(d, idle);
    LoopIfSilent(d, idleDoors);
  }
}

void DieselEngine(Drive& d) {
  SoundState& s = d.sound;
  const EngineState& e = d.engine;
  const HandleState& h = d.handles;
  const long double rpm = e.engineSpeed;
  const int rows = std::min(s.motorSoundCount, SoundState::kMaxRows);
  for (int i = 0; i < rows; ++i) {
    const MotorSoundData& m = d.train.engineSound1[i];
    const int channel = MotorRowChannel(d, i);
    s.motorRowLevel[i] =
        DieselCurve(d, channel, rpm, m.Speed1, m.Rate1, m.Volume1, m.Speed4, m.Rate4, m.Volume4);
    // A row with kagen 0 or above is heard only in its own gear, with fade 100 against 1. A row
    // with −1 is always heard. A row with −2 opens on a brake step and otherwise keeps its last
    // fade.
    if (m.kagen >= 0) {
      s.motorRowFade[i] = m.kagen == e.gear ? 100 : 1;
    } else if (m.kagen == -1) {
      s.motorRowFade[i] = 100;
    } else if (m.kagen == -2 && h.brakeStep < 0) {
      s.motorRowFade[i] = 100;
    }
  }
  IdleSounds(d);
  if (h.powerNotch != 0 && e.shiftState == 0 && e.engineState == 1) {
    // Ramps by 5 per tick while powering with no gear shift and the engine running. Otherwise it
    // settles at 5. Diesel rows keep looping however low they go.
    if (s.motorMaster < 95) s.motorMaster += 5;
  } else if (s.motorMaster > 5) {
    s.motorMaster -= 5;
  }
  for (int i = 0; i < rows; ++i) {
    const int channel = MotorRowChannel(d, i);
    s.motorRowLevel[i] = std::max<long double>(s.motorRowLevel[i], 1);
    SetChannelVolume(
        d, channel,
        Decibels(1660, s.motorRowLevel[i] * s.motorRowFade[i] * s.motorMaster / 1000000,
                 Rounding::kHalfEven));
    LoopIfSilent(d, channel);
  }
}

void GearChanges(Drive& d) {
  SoundState& s = d.sound;
  const EngineState& e = d.engine;
  const HandleState& h = d.handles;
  const long double v = d.motion.speedKmh;
  const int rows = std::min(s.gearSoundCount, SoundState::kMaxRows);
  for (int j = 0; j < rows; ++j) {
    const HensokuSoundData& g = d.train.engineSound3[j];
    const int channel = GearRowChannel(d, j);
    s.gearRowLevel[j] = DieselCurve(d, channel, v, g.StartSpeed, g.StartRate, g.StartVolume,
                                    g.EndSpeed, g.EndRate, g.EndVolume);
    // A kagen 1 row in a different gear while powering keeps its fade: it neither rises nor falls.
    if (g.kagen == 1 && h.powerNotch > 0) {
      if (g.gear == e.gear && s.gearRowFade[j] < 95) s.gearRowFade[j] += 10;
    } else if (g.kagen == 2 && h.brakeStep < 0 && v > d.train.loseElec[0]) {
      if (s.gearRowFade[j] < 95) s.gearRowFade[j] += 10;
    } else if (s.gearRowFade[j] > 10) {
      s.gearRowFade[j] -= 10;
    }
  }
  if ((h.powerNotch != 0 || h.brakeStep != 0) && e.shiftState == 0 && e.engineState == 1) {
    // Rises by 10 per tick while either handle is off zero with no shift and the engine running.
    // Otherwise it falls to 10.
    if (s.gearMaster < 95) s.gearMaster += 10;
  } else if (s.gearMaster > 10) {
    s.gearMaster -= 10;
  }
  for (int j = 0; j < rows; ++j) {
    const int channel = GearRowChannel(d, j);
    s.gearRowLevel[j] = std::max<long double>(s.gearRowLevel[j], 1);
    SetChannelVolume(d, channel,
                     Decibels(1660, s.gearRowLevel[j] * s.gearRowFade[j] * s.gearMaster / 1000000,
                              Rounding::kHalfEven));
    LoopIfSilent(d, channel);
  }
}

// --- placed sounds, points and passing sources --------------------------

void Attenuation(Drive& d) {
  SoundState& s = d.sound;
  const int frame = d.video.videoFrame;
  s.attenFactor = 1;
  for (const AttenRow& row : d.route.atten) {
    // Factors are percent. When ranges overlap, the last matching row wins. With no match the
    // factor is 1.
    if (row.firstFrame < frame && frame < row.lastFrame) s.attenFactor = row.factor / 100.0L;
  }
}

void PlacedSounds(Drive& d) {
  SoundState& s = d.sound;
  const int frame = d.video.videoFrame;
  const long double v = d.motion.speedKmh;
  // Rows past kPlacedRows are never played.
  const int rows = std::min(d.route.sounds.count, SoundState::kPlacedRows);
  for (int r = 0; r < rows; ++r) {
    const TracksideSoundRow& row = d.route.sounds[r];
    // The reference speed divides; a row without one cannot be shaped.
    if (row.refSpeed == 0) continue;
    const int channel = RouteSoundChannel(d, row.sound);
    uint8_t& played = s.soundRowPlayed[static_cast<size_t>(r)];
    auto shape = [&] {
      // Example: at 40 km/h against a reference speed of 80, with factor 1, the rate is 0.5 (when
      // pitch is set) and the volume is 5000×log10(0.5) = −1505.
      SetChannelRate(d, channel, row.pitch != 0 ? v / row.refSpeed : 1.0L);
      SetChannelVolume(d, channel,
                       v > 0 && row.volume == 1
                           ? Decibels(5000, v * s.attenFactor / row.refSpeed, Rounding::kHalfEven)
                           : 0);
    };
    // A trigger 1 row plays once inside its range, only at or below its reference speed. Any
    // trigger other than 0 or 1 is skipped.
    if (row.trigger == 1) {
      if (row.startFrame < frame && frame < row.endFrame && played == 0 &&
          RoundHalfAway(v) <= row.refSpeed) {
        RestartChannel(d, channel);
        played = 1;
      }
      continue;
    }
    if (row.trigger != 0) continue;

    const int sinceStart = frame - row.startFrame;
    const int toEnd = row.endFrame - frame;
    // A non-looping row is shaped during the first 30 frames after its start and played once.
    if (row.loop == 0) {
      if (0 <= sinceStart && sinceStart < kPlacedFadeFrames) {
        shape();
        if (played == 0) {
          RestartChannel(d, channel);
          played = 1;
        }
      }
    } else {
      if (0 <= sinceStart && sinceStart < kPlacedFadeFrames) {
        // Fade-in: the factor grows by 3.3 % per frame, so frame 10 gives 0.33, kept within
        // 0.1..1. This changes the shared attenFactor, so later rows on the same tick see it too,
        // until Attenuation resets it on the next tick.
        if (row.fade == 1) s.attenFactor = 3.3L * sinceStart / 100;
        s.attenFactor = std::clamp<long double>(s.attenFactor, 0.1L, 1);
        shape();
        if (played == 0) {
          StopChannel(d, channel);
          LoopChannel(d, channel);
          played = 1;
        }
      }
      // Fade-out over the last 30 frames. Example: 15 frames before the end, the factor is 0.495.
      if (0 <= toEnd && toEnd < kPlacedFadeFrames && row.fade == 1) {
        s.attenFactor = std::clamp<long double>(3.3L * toEnd / 100, 0.1L, 1);
      }
      // The loop is stopped during the 30 frames after its end, only if this row started it.
      if (0 <= -toEnd && -toEnd < kPlacedFadeFrames && played == 1) StopChannel(d, channel);
    }
    if (row.startFrame < frame && frame < row.endFrame) {
      shape();
      if (v < 1) SetChannelVolume(d, channel, kSilentVolume);
    }
    // Above the reference speed the volume would come out positive. It is capped at 0.
    if (ChannelVolume(d, channel) > 0) SetChannelVolume(d, channel, 0);
  }
}

void PointSounds(Drive& d) {
  SoundState& s = d.sound;
  const int frame = d.video.videoFrame;
  const int rows = std::min(d.route.switches.count, SoundState::kPlacedRows);
  for (int r = 0; r < rows; ++r) {
    const SwitchRow& row = d.route.switches[r];
    // A point sounds within 10 frames either side of it.
    if (std::abs(static_cast<long>(row.frame) - frame) >= kSwitchReachFrames) continue;
    const SwitchSoundData* chosen = nullptr;
    for (const SwitchSoundData& sound : d.train.switchSound) {
      // The first switch sound in table order whose speed is above the current speed and whose
      // point matches the row is used.
      if (sound.speed > d.motion.speedKmh && sound.point == row.soundId) {
        chosen = &sound;
        break;
      }
    }
    uint8_t& played = s.switchPlayed[static_cast<size_t>(r)];
    if (played == 0 && chosen) RestartChannel(d, TrainSoundChannel(d, chosen->sound));
    // The row is marked played even when no sound matched, so it stays silent until the flags are
    // cleared.
    played = 1;
  }
}

// --- brakes ---------------------------------------------------------------

void ReleaseSounds(Drive& d) {
  const TrainSpec& t = d.train;
  const HandleState& h = d.handles;
  SoundState& s = d.sound;
  const long double bc = Kpa(d.brake.bcPressureT);
  const long double full = t.ebPress;
  // A train with brake 0 divides by 1 instead of 0.
  const int steps = t.brake != 0 ? t.brake : 1;
  auto restartOnce = [&](int channel) {
    if (channel < 0) return;
    // The latch lets a release sound start once, and only on a silent channel, until a branch
    // below clears it.
    if (s.releaseSoundLatch == 0 && Silent(d, channel)) {
      RestartChannel(d, channel);
      s.releaseSoundLatch = 1;
    }
  };
  // With the handle released, no protection step, and brake-cylinder pressure left, the BK row for
  // the current step sounds.
  if (h.brakeStep != -1 && h.brakeHandle == 0 && h.protectionBrakeStep == 0 && bc > 0) {
    restartOnce(PairSecond(t.soundBK, std::abs(h.brakeStep)));
  } else if (h.brakeHandle <= -h.protectionBrakeStep) {
    // Example: ebPress 400 with 8 steps and the handle at −2 gives a target of 100 kPa. A step
    // beyond the handle with 120 kPa, which is more than 110, plays BR row 3.
    if (h.brakeStep < h.brakeHandle && bc - 10 > full * std::abs(h.brakeHandle) / steps) {
      restartOnce(PairSecond(t.soundBR, std::abs(h.brakeHandle) + 1));
    } else {
      s.releaseSoundLatch = 0;
    }
  } else {
    if (h.brakeStep < -h.protectionBrakeStep && bc - 10 > full * h.protectionBrakeStep / steps) {
      restartOnce(PairSecond(t.soundBR, std::abs(h.brakeHandle) + 1));
    } else {
      s.releaseSoundLatch = 0;
    }
  }
}

}  // namespace

void BrakeAirSounds(Drive& d) {
  const TrainSpec& t = d.train;
  const HandleState& h = d.handles;
  const BrakeState& b = d.brake;
  SoundState& s = d.sound;
  const long double bc = Kpa(b.bcPressureT);
  const long double bp = b.bpPressure;
  const long double mr = Kpa(b.mrPressure);

  // Release sounds are skipped while either emergency latch holds.
  if (t.brakeType >= 1 && !h.ebLatchA && !h.ebLatchB) ReleaseSounds(d);

  // The handle at its last step counts as emergency, like the latches.
  const bool emergency = h.ebLatchA || h.ebLatchB || h.brakeHandle == -t.brake;
  if (t.brakeType == 0 || t.brakeType == 1) {
    if (!emergency) {
      s.ebSoundLatch = 0;
    } else if (bp > 0 && s.ebSoundLatch == 0) {
      RestartChannel(d, t.soundEB);
      if (t.soundBA.count > 0) RestartChannel(d, t.soundBA[t.soundBA.count - 1].second);
      s.ebSoundLatch = 1;
    }
  } else if (t.brakeType == 2) {
    if (!emergency) {
      s.ebSoundLatch = 0;
    } else if (bc < t.ebPress && s.ebSoundLatch == 0 && d.motion.speedKmh > t.soundEBMinSpeed) {
      RestartChannel(d, t.soundEB);
      s.ebSoundLatch = 1;
    }
  }

  if (t.brakeType != 0) return;
  const int apply = t.soundApply[0];
  if (h.brakeStep == -3 && bp > 0) {
    LoopIfSilent(d, apply);
    // bp is used directly in kPa. Example: 50 gives −602, and 100 or more gives full volume.
    SetChannelVolume(d, apply, bp >= 100 ? 0 : Decibels(2000, bp / 100, Rounding::kHalfEven));
  } else {
    StopChannel(d, apply);
  }
  const int charge = t.soundApply[1];
  // The charging sound fades toward bp 490. Example: bp 465 gives 25/100, which is −1204. It also
  // fades when mr is within 50 of bp: a gap of 20 gives −1398.
  if (mr > bp + 10 && h.brakeStep >= -1 && bp < 490) {
    LoopIfSilent(d, charge);
    int vol = 0;
    if (bp > 440) {
      vol = Decibels(2000, (490 - bp) / 100, Rounding::kHalfEven);
    } else if (mr - 50 < bp) {
      vol = Decibels(2000, (mr - bp) / 100, Rounding::kHalfEven);
    }
    SetChannelVolume(d, charge, vol);
  } else {
    StopChannel(d, charge);
  }
}

void BrakeSqueal(Drive& d) {
  const int channel = d.train.soundSqueak;
  const long double b = Kpa(d.brake.bcPressureT);
  const long double i = d.brake.elecBrakeCurrent;
  const long double v = std::abs(d.motion.speedKmh);
  // The squeal loops only with cylinder pressure, motion, and no electric brake current.
  if (b > 0 && v > 1 && i == 0) LoopIfSilent(d, channel);
  auto fade = [&](int step) {
    int vol = ChannelVolume(d, channel);
    // Each fade step applies only at −5999 and above. Below −5000 the channel is stopped.
    if (vol >= -5999) {
      vol -= step;
      SetChannelVolume(d, channel, vol);
    }
    if (vol < -5000) StopChannel(d, channel);
  };
  if (b == 0) fade(100);
  if (v < 1) fade(1000);
  const int fadeSpeed = d.train.loseElec[1];
  // A zero loseElec[1] would divide, so it skips shaping.
  if (b > 0 && i == 0 && v > 1 && fadeSpeed != 0) {
    // Example: 20 km/h, fadeSpeed 40 and 250 kPa give −(250)×500/250 = −500. Higher pressure makes
    // it louder and higher speed quieter.
    const long double vol = -(500 * v / fadeSpeed) * 500 / b;
    SetChannelVolume(d, channel,
                     static_cast<int>(RoundHalfEven(std::max<long double>(vol, -1.0e6L))));
  }
}

void TracksideSounds(Drive& d) {
  Attenuation(d);
  PlacedSounds(d);
  PointSounds(d);
}

void PassingSounds(Drive& d) {
  const long double odo = d.motion.odometerCm;
  const long double v = d.motion.speedKmh;
  bool anyInRange = false;
  for (const DopplerRow& row : d.route.doppler) {
    if (row.audibleCm <= 0) continue;  // the audible distance divides
    const int channel = RouteSoundChannel(d, row.sound);
    const long double p = row.positionCm;
    const long double dist = std::abs(odo - p);
    if (dist > row.audibleCm) continue;
    // A row tied to a station sounds only once that station's departed flag is set. Station 0
    // means not tied.
    const bool enabled =
        row.station == 0 ||
        (row.station > 0 && row.station < static_cast<int>(d.stations.departed.size()) &&
         d.stations.departed[static_cast<size_t>(row.station)] != 0);
    if (Silent(d, channel) && enabled) LoopIfSilent(d, channel);
    // The rate is left as it was exactly at the source or when dopplerSwitch is set.
    if (row.dopplerSwitch == 0 && odo != p) {
      // The source stands 300 cm off the track. Example: far out, where cos is about 1,
      // approaching at 100 km/h gives 1220/1120 ≈ 1.089, and moving away gives 1220/1320.
      const long double cosTheta = std::cos(std::atan(kLateralCm / (p - odo)));
      const long double rate = odo < p ? kSpeedOfSoundKmh / (kSpeedOfSoundKmh - cosTheta * v)
                                       : kSpeedOfSoundKmh / (kSpeedOfSoundKmh + cosTheta * v);
      SetChannelRate(d, channel, rate);
    }
    // The volume falls linearly with distance. Halfway to the audible edge gives 0.5, which is
    // −602.
    SetChannelVolume(d, channel,
                     Decibels(2000, (row.audibleCm - dist) / row.audibleCm, Rounding::kHalfEven));
    anyInRange = true;
  }
  // Only when no row is in range are all passing sources stopped.
  if (anyInRange) return;
  for (const DopplerRow& row : d.route.doppler) StopIfPlaying(d, RouteSoundChannel(d, row.sound));
}

void RunningSounds(Drive& d) {
  RunningBands(d);
  // engineType 1 takes the motor rows, 0 the diesel and gear rows. Any other type gets only the
  // running bands.
  if (d.train.engineType == 1) {
    ElectricMotors(d);
  } else if (d.train.engineType == 0) {
    DieselEngine(d);
    GearChanges(d);
  }
}

// --- horns and the 4 key -----------------------------------------------

namespace {

void HornSequence(Drive& d, const HornSound& horn, bool requested) {
  SoundState& s = d.sound;
  const int now = d.clock.clockTicks;
  const int t = now - s.hornStartTick;
  const bool p1 = ChannelPlaying(d, horn.start);
  const bool p2 = ChannelPlaying(d, horn.continue1);
  const bool p3 = ChannelPlaying(d, horn.continue2);
  auto next = [&](int channel) {
    RestartChannel(d, channel);
    s.hornStartTick = now;
  };
  if (requested) {
    // While requested, the horn steps from start to continue1, then alternates continue1 and
    // continue2, each after `interval` ticks from the last step.
    if (!p1 && !p2 && !p3) {
      next(horn.start);
    } else if (p1 && !p2 && t > horn.interval) {
      next(horn.continue1);
    } else if (p2 && !p3 && t > horn.interval) {
      next(horn.continue2);
    } else if (p3 && !p2 && t > horn.interval) {
      next(horn.continue1);
    }
    return;
  }
  // On release, the end sound starts once the sounding part has run more than `interval` ticks,
  // unless it is already playing.
  for (bool playing : {p1, p2, p3}) {
    if (playing && !ChannelPlaying(d, horn.end) && t > horn.interval) RestartChannel(d, horn.end);
  }
}

void HornAir(Drive& d, const HornSound* blowing) {
  SoundState& s = d.sound;
  int64_t& mr = d.brake.mrPressure;
  if (blowing) {
    const int64_t air = blowing->air;
    // While blowing, the dip deepens by air/2 per tick until it passes −air. mr itself drops by
    // air/10 while above 1 kPa, and the dip is never deeper than −mr.
    if (s.hornAirDip >= -air) s.hornAirDip -= air / 2;
    if (mr > 10000) mr -= air / 10;
    if (mr + s.hornAirDip < 0) s.hornAirDip = -mr;
    return;
  }
  const int64_t air1 = d.train.soundHorn4.air;
  // hornRecovery is in kPa; ×10000 turns it into fixed-point units.
  const auto recovery = static_cast<int64_t>(s.hornRecovery * 10000);
  if (s.hornAirDip < 0) {
    s.hornAirDip += recovery;
  } else if (s.hornAirDip > 0) {
    s.hornAirDip -= recovery;
  } else {
    s.hornRecovery = Kpa(air1);
  }
  // The recovery step shrinks by a fifth of air1 each tick while a dip remains. Once it goes
  // negative, the dip is cleared outright.
  if (s.hornAirDip != 0) s.hornRecovery -= Kpa(air1) / 5;
  if (s.hornRecovery < 0) {
    s.hornAirDip = 0;
    s.hornRecovery = 1;
  }
}

void Key4(Drive& d) {
  SoundState& s = d.sound;
  const TrainSpec& t = d.train;
  const bool pressed = s.key4Pressed;
  // The press edge is used up on each call, so one press triggers once.
  s.key4Pressed = false;
  if (t.key4 == "H") {
    // Hasten 0 loops while the key is held with doors open. On release it stops and hasten 1 plays
    // once.
    if (s.key4Held && d.stations.doorsOpen == 1) {
      LoopIfSilent(d, t.soundHasten[0]);
    } else if (!s.key4Held && ChannelPlaying(d, t.soundHasten[0])) {
      StopChannel(d, t.soundHasten[0]);
      RestartChannel(d, t.soundHasten[1]);
    }
  } else if (t.key4 == "B") {
    // On a press, with oneManMode 0, announcement follow-ups are queued. The buzzer follows the
    // held state.
    if (pressed && d.route.oneManMode == 0) QueueAnnouncementFollowUps(d);
    if (s.key4Held) {
      LoopIfSilent(d, t.buzzer);
    } else {
      StopIfPlaying(d, t.buzzer);
    }
  }
}

}  // namespace

void HornsAndKey4(Drive& d) {
  SoundState& s = d.sound;
  const TrainSpec& t = d.train;
  // Horn 1 is soundHorn4, asked for by '3', a posted request or the controller. Horn 2 is
  // soundHorn2, asked for by '6'.
  const bool want1 =
      s.hornRequest1 || s.hornKeyHeld[0] || d.program.controller.controllerHornHeld != 0;
  const bool want2 = s.hornRequest2 || s.hornKeyHeld[1];
  // A posted character asks for one step; a held key keeps asking.
  s.hornRequest1 = s.hornRequest2 = false;
  // A horn whose start sound is 0 is not run.
  const bool run1 = t.soundHorn4.start != 0;
  const bool run2 = t.soundHorn2.start != 0;
  if (run1) HornSequence(d, t.soundHorn4, want1);
  if (run2) HornSequence(d, t.soundHorn2, want2);
  // When both horns blow, horn 1's air use is applied.
  if (run1 && want1) {
    HornAir(d, &t.soundHorn4);
  } else if (run2 && want2) {
    HornAir(d, &t.soundHorn2);
  } else {
    HornAir(d, nullptr);
  }
  Key4(d);
}

void SoundKey(Drive& d, char32_t ch, bool down) {
  SoundState& s = d.sound;
  if (ch == U'3') s.hornKeyHeld[0] = down;
  if (ch == U'6') s.hornKeyHeld[1] = down;
  if (ch == U'4') {
    // Only the transition to down sets the press flag, so key repeat does not press again.
    if (down && !s.key4Held) s.key4Pressed = true;
    s.key4Held = down;
  }
}

void ResetTracksideFlags(Drive& d) {
  // Lets placed and point sounds play again after a move.
  d.sound.soundRowPlayed.fill(0);
  d.sound.switchPlayed.fill(0);
}

}  // namespace varnok
