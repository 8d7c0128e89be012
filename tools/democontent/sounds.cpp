// Every sound of the data set, synthesised.
#include "sounds.h"

#include <cmath>
#include <cstdio>
#include <map>

#include "generator.h"
#include "music.h"
#include "wave.h"

namespace varnok {

namespace {

// Position k names the file of channel k of snd::Train. WriteSounds saves Train(k) to the k-th
// name, so a new entry must sit at the same place as its enum value; "squeal" at 13 is the file of
// kSqueak.
const char* const kTrainNames[snd::kTrainSoundCount] = {
    "run00",         "run01",           "run02",
    "run03",         "run04",           "run05",
    "run06",         "run07",           "run08",
    "run09",         "run10",           "run11",
    "run12",         "squeal",          "brake_release",
    "brake_apply",   "emergency_air",   "apply_loop",
    "charge_loop",   "cp_start",        "cp_run",
    "cp_stop",       "door_open",       "door_close",
    "hasten_loop",   "hasten_end",      "departure_bell",
    "buzzer",        "ats_bell",        "ats_chime",
    "ats_confirm",   "atc_alarm",       "ats_warn",
    "horn",          "horn_continuous", "airhorn_start",
    "airhorn_a",     "airhorn_b",       "airhorn_end",
    "whistle_start", "whistle_a",       "whistle_b",
    "whistle_end",   "eb_ring",         "station_approach",
    "click_power",   "click_brake",     "click_reverser",
    "clunk_eb",      "point_slow",      "point_fast",
    "point_diverge", "diesel_idle",     "diesel_idle_doors",
    "engine_start",  "engine_stop"};

// These are the last eight route entries. WriteSounds saves entry i at snd::kCrossingBell + i
// (28..35), and RouteFixed picks its sound by these strings, so their order must follow the enum
// from kCrossingBell to kDoorChime.
const char* const kRouteFixed[] = {"crossing_bell", "bridge",           "tunnel",  "birds",
                                   "passing_train", "platform_warning", "welcome", "door_chime"};

struct Station {
  const char* kana;
};
// Main line 0..5 and branch 6..9, in running order.
const char* const kStationKana[10] = {"みなとまち",   "あおばだい", "きたはま", "さくらがわ",
                                      "みどりがおか", "しろやま",   "しろやま", "やまぶき",
                                      "たきのさわ",   "とうげぐち"};

// The 22 call-outs are saved in this order as k00..k21. The count 22 is written out again in
// KankoSound1Files and in WriteSounds.
const char* const kKanko1[22] = {"ていし",
                                 "けいかい",
                                 "ちゅうい",
                                 "げんそく",
                                 "しんこう",
                                 "ちゅうけい げんそく",
                                 "じゅうごびょう えん",
                                 "にじゅうびょう えん",
                                 "さんじゅうびょう えん",
                                 "よんじゅうびょう えん",
                                 "ごじゅうびょう えん",
                                 "いっぷん えん",
                                 "いっぷん じゅうびょう えん",
                                 "しゅっぱつ しんこう",
                                 "じょうない しんこう",
                                 "へいそく しんこう",
                                 "どあ よし",
                                 "ていじ",
                                 "じこく よし",
                                 "ふみきり よし",
                                 "ていしゃ",
                                 "こうそく しんこう"};
// Entry i becomes kanko\signal<i>.wav; the file count comes from the array's size.
const char* const kKanko2[] = {"じょうない", "しゅっぱつ", "だいいち へいそく", "だいに へいそく",
                               "ちゅうけい"};
// Entry i becomes kanko\sign<i>.wav.
const char* const kOther[] = {"じこく かくにん", "きてき",   "きてき よし",  "ていしゃば せっきん",
                              "ていしゃ よし",   "ふみきり", "ふみきり よし"};
// Entry i becomes kanko\limit<i>.wav.
const char* const kLimit[] = {"せいげん",
                              "せいげん よんじゅうご",
                              "せいげん ごじゅうご",
                              "せいげん ろくじゅうご",
                              "せいげん ななじゅうご",
                              "せいげん かいじょ"};

// Builds a relative path with backslashes, e.g. Name("train", "run00") gives
// "sound\train\run00.wav". WriteSounds relies on the ".wav" ending when it strips motor names back
// out.
std::string Name(const char* folder, const std::string& base) {
  return std::string("sound\\") + folder + "\\" + base + ".wav";
}

// -- building blocks -------------------------------------------------------

Wave Burst(double seconds, uint32_t seed, double lo, double hi, float amp) {
  Wave n = WhiteNoise(seconds, seed, amp);
  n = LowPass(HighPass(n, lo), hi);
  // The envelope peaks 4 ms in, falls to half level at 30% of the length and ends at zero. For a
  // 0.08 s knock that is 0.004 s, 0.024 s and 0.08 s.
  return Envelope(n, {{0.0, 0.0f}, {0.004, 1.0f}, {seconds * 0.3, 0.5f}, {seconds, 0.0f}});
}

Wave Hiss(double seconds, uint32_t seed, double lo,
          const std::vector<std::pair<double, float>>& env) {
  // The noise level is fixed at 0.6 and the caller's envelope gives the shape. Every caller
  // normalises afterwards, so only the shape matters.
  return Envelope(HighPass(WhiteNoise(seconds, seed, 0.6f), lo), env);
}

Wave LoopNoise(double seconds, uint32_t seed, double lo, double hi, float amp) {
  // The noise is made 0.2 s longer than the loop asked for, and that extra 0.2 s is what LoopSeam
  // is given to work with.
  Wave n = LowPass(HighPass(WhiteNoise(seconds + 0.2, seed, amp), lo), hi);
  return n.LoopSeam(0.2);
}

// Builds one 2 s looping running noise per 10 km/h band n (0..12). Each band adds a low rumble, a
// higher hiss and rail-joint knocks, and is then levelled to its own loudness.
Wave RunningBand(int n) {
  const double loopLen = 2.0;
  // Band 0 never stops once started: it is the soft hum of a standing train
  // under every other band.
  if (n == 0) {
    Wave w = LoopNoise(loopLen, 100, 40.0, 160.0, 0.2f);
    w.Mix(Tone(100, loopLen + 0.2, 0.05f, 3));
    // Trims to exactly 2 s of samples, because the tone was made 0.2 s longer than the loop.
    w.s.resize(static_cast<size_t>(loopLen * kSampleRate));
    return w.Normalise(0.07f);
  }
  // This is the middle of the band, e.g. band 3 gives 35 km/h.
  double kmh = 10.0 * n + 5.0;
  Wave w = LoopNoise(loopLen, 100 + n, 30.0, 120.0 + 30.0 * n, 0.35f + 0.03f * n);
  w.Mix(LoopNoise(loopLen, 200 + n, 400.0, 1500.0 + 150.0 * n, 0.04f + 0.012f * n));
  if (n >= 1) {
    // Rail joints every 25 m: the two bogies of each car give the familiar
    // double knock; the beat is fitted to the loop so it repeats cleanly.
    double v = kmh / 3.6;
    // This is the number of 25 m joints passed in one loop, rounded and at least 1. Band 3: v =
    // 9.72 m/s, 2 × 9.72 / 25 = 0.78, which gives 1 beat. Band 12: v = 34.7 m/s, which gives 3
    // beats of 0.667 s each.
    int beats = std::max(1, static_cast<int>(std::lround(loopLen * v / 25.0)));
    double period = loopLen / beats;
    // The gap is the time to run 2.5 m, capped at 40% of the period so that the second knock of a
    // pair stays before the next pair at 55%. Band 3: min(0.8, 0.257) gives knocks at 0, 0.257,
    // 1.1 and 1.357 s.
    double gap = std::min(period * 0.4, 2.5 / v);
    for (int b = 0; b < beats; ++b) {
      for (double off : {0.0, gap, period * 0.55, period * 0.55 + gap}) {
        double at = b * period + off;
        // A knock whose 0.08 s burst would pass the loop end is dropped rather than cut off. The
        // seed changes with band and beat.
        if (at + 0.08 < loopLen) w.Mix(Burst(0.08, 300 + n * 7 + b, 60.0, 600.0, 0.9f), at);
      }
    }
  }
  // resize trims or zero-pads so that every band is exactly loopLen × kSampleRate samples long.
  w.s.resize(static_cast<size_t>(loopLen * kSampleRate));
  // Louder with every band: the level is set by the sound's power, with its
  // peaks kept clear of clipping.
  double power = 0;
  float peak = 0;
  for (float x : w.s) {
    power += static_cast<double>(x) * x;
    peak = std::max(peak, std::abs(x));
  }
  // The divisor is at least 1, so an empty wave gives an RMS of 0 and a gain of 1 instead of
  // dividing by zero.
  const double rms = std::sqrt(power / static_cast<double>(std::max<size_t>(1, w.s.size())));
  // The target RMS is 0.035 + 0.012 n: 0.047 for band 1 and 0.179 for band 12.
  float gain = rms > 0 ? static_cast<float>((0.035 + 0.012 * n) / rms) : 1.0f;
  // The peak cap wins over the loudness target. For example, a peak of 0.5 with a gain of 2.4
  // would reach 1.2, so the gain drops to 1.9.
  if (peak * gain > 0.95f) gain = 0.95f / peak;
  return w.Gain(gain);
}

// Appends repeats segments, each `each` seconds long, alternating f1 and f2 and starting with f1.
// Each segment rises over 10 ms and falls over its last 20 ms. With f1 == f2, as in kHastenEnd, it
// is a single tone.
Wave TwoTone(double f1, double f2, double each, int repeats) {
  Wave w;
  for (int i = 0; i < repeats; ++i) {
    w.Append(Envelope(Tone(i % 2 ? f2 : f1, each, 0.5f, 3),
                      {{0, 0.0f}, {0.01, 1.0f}, {each - 0.02, 1.0f}, {each, 0.0f}}));
  }
  return w;
}

// Two tones a fixed ratio apart, 1.26 for the electric whistle and 1.5 for the air horn; electric
// also lowers the low-pass to 1800 Hz. With attack and release both 0, the envelope points
// collapse to full level from start to end, so the middle loop parts play at a constant level.
Wave Horn(double f, double seconds, float attack, float release, bool electric) {
  Wave w = Tone(f, seconds, 0.4f, electric ? 3 : 9);
  w.Mix(Tone(f * (electric ? 1.26 : 1.5), seconds, 0.3f, electric ? 3 : 9));
  w = LowPass(w, electric ? 1800 : 3500);
  return Envelope(w, {{0, 0.0f}, {attack, 1.0f}, {seconds - release, 1.0f}, {seconds, 0.0f}});
}

// Places floor(seconds × hz) decaying 50 ms noise clicks at i / hz, each with its own seed. For
// example, 2.0 s at 12 Hz gives 24 clicks 83 ms apart.
Wave Pulses(double seconds, double hz, double tone, uint32_t seed) {
  Wave w = Wave::Silence(seconds);
  int n = static_cast<int>(seconds * hz);
  for (int i = 0; i < n; ++i) {
    w.Mix(Envelope(LowPass(WhiteNoise(0.05, seed + i, 0.8f), tone), {{0, 1.0f}, {0.05, 0.0f}}),
          i / hz);
  }
  return w;
}

// Synthesises channel i of snd::Train; any index not handled below gets 0.1 s of silence.
Wave Train(int i) {
  using namespace snd;
  if (i <= 12) return RunningBand(i);
  switch (i) {
    case kSqueak: {
      Wave w = Tone(3200, 2.0, 0.3f, 1);
      w.Mix(Tone(4100, 2.0, 0.2f, 1));
      return w.Normalise(0.5f);
    }
    case kBrakeRelease:
      return Hiss(1.2, 11, 1500, {{0, 0.0f}, {0.03, 1.0f}, {1.2, 0.0f}}).Normalise(0.6f);
    case kBrakeApply:
      return Hiss(0.5, 12, 2500, {{0, 0.0f}, {0.02, 0.7f}, {0.5, 0.0f}}).Normalise(0.4f);
    case kEmergencyAir:
      return Hiss(2.5, 13, 600, {{0, 0.0f}, {0.02, 1.0f}, {0.8, 0.8f}, {2.5, 0.0f}})
          .Normalise(0.9f);
    case kApplyLoop:
      return LoopNoise(1.5, 14, 1200, 6000, 0.5f).Normalise(0.4f);
    case kChargeLoop:
      return LoopNoise(1.5, 15, 300, 2500, 0.5f).Normalise(0.3f);
    case kCompressorStart: {
      // The compressor spins up from 20 to 80 Hz over 0.8 s while fading in; kCompressorStop runs
      // the same sweep back down while fading out.
      Wave w = ToneSweep(20, 80, 0.8, 0.4f, 6);
      return Envelope(LowPass(w, 600), {{0, 0.0f}, {0.8, 1.0f}}).Normalise(0.5f);
    }
    case kCompressorRun: {
      Wave w = Pulses(2.0, 12.0, 400, 16);
      w.Mix(Tone(80, 2.0, 0.2f, 4));
      return w.Normalise(0.5f);
    }
    case kCompressorStop: {
      Wave w = ToneSweep(80, 15, 1.2, 0.4f, 6);
      return Envelope(LowPass(w, 600), {{0, 1.0f}, {1.2, 0.0f}}).Normalise(0.5f);
    }
    case kDoorOpen: {
      Wave w = Hiss(1.0, 17, 800, {{0, 0.0f}, {0.05, 1.0f}, {1.0, 0.0f}});
      // The thud of the door meeting its stop lands at 0.85 s, in the last 0.15 s of the hiss.
      w.Mix(Burst(0.15, 18, 40, 300, 1.0f), 0.85);
      return w.Normalise(0.6f);
    }
    case kDoorClose: {
      Wave w = Hiss(0.9, 19, 800, {{0, 0.0f}, {0.05, 1.0f}, {0.9, 0.0f}});
      w.Mix(Burst(0.2, 20, 40, 250, 1.0f), 0.8);
      return w.Normalise(0.7f);
    }
    case kHastenLoop:
      return TwoTone(880, 698, 0.5, 2).Normalise(0.5f);
    case kHastenEnd:
      return TwoTone(698, 698, 0.3, 1).Normalise(0.4f);
    case kDepartureSignal: {
      Wave w = Bell(1800, 2.0, 0.5f);
      return Envelope(w, {{0, 1.0f}, {2.0, 1.0f}}).Normalise(0.5f);
    }
    case kBuzzer:
      return LowPass(Tone(420, 0.5, 0.5f, 9), 2500).Normalise(0.4f);
    case kAtsBell: {
      Wave w;
      // Twenty 0.05 s strikes in a row make a 1 s continuous ring.
      for (int k = 0; k < 20; ++k) w.Append(Bell(1500, 0.05, 0.6f));
      return w.Normalise(0.7f);
    }
    case kAtsChime:
      return TwoTone(1320, 1050, 0.6, 2).Normalise(0.5f);
    case kAtsConfirm:
      return Bell(1760, 0.4, 0.5f).Normalise(0.5f);
    case kAtcAlarm:
      return TwoTone(1000, 0, 0.25, 4).Normalise(0.6f);
    case kAtsWarn:
      // The tone sounds for 0.4 s, fades out by 0.45 s and stays silent for the rest of the 1 s
      // wave.
      return Envelope(Tone(600, 1.0, 0.5f, 3), {{0, 0.0f}, {0.02, 1.0f}, {0.4, 1.0f}, {0.45, 0.0f}})
          .Normalise(0.5f);
    case kHorn:
      return Horn(330, 1.0, 0.05f, 0.2f, false).Normalise(0.8f);
    case kHornContinuous:
      return Tone(330, 1.0, 0.4f, 9).Mix(Tone(495, 1.0, 0.3f, 9)).Normalise(0.7f);
    // The air horn and the whistle are each four parts that the train file chains: start, A, B,
    // end. Only start fades in and only end fades out; A and B differ by a few hertz.
    case kAirHornStart:
      return Horn(330, 0.55, 0.05f, 0.0f, false).Normalise(0.8f);
    case kAirHornA:
      return Horn(330, 0.5, 0.0f, 0.0f, false).Normalise(0.8f);
    case kAirHornB:
      return Horn(328, 0.5, 0.0f, 0.0f, false).Normalise(0.8f);
    case kAirHornEnd:
      return Horn(330, 0.4, 0.0f, 0.35f, false).Normalise(0.8f);
    case kWhistleStart:
      return Horn(620, 0.5, 0.08f, 0.0f, true).Normalise(0.7f);
    case kWhistleA:
      return Horn(620, 0.45, 0.0f, 0.0f, true).Normalise(0.7f);
    case kWhistleB:
      return Horn(616, 0.45, 0.0f, 0.0f, true).Normalise(0.7f);
    case kWhistleEnd:
      return Horn(620, 0.35, 0.0f, 0.3f, true).Normalise(0.7f);
    case kEbRing:
      return LowPass(Tone(800, 0.5, 0.5f, 7), 3000).Normalise(0.5f);
    case kStationApproach:
      return TwoTone(988, 784, 0.45, 2).Normalise(0.5f);
    case kPowerClick:
      return Burst(0.06, 21, 800, 5000, 1.0f).Normalise(0.5f);
    case kBrakeClick:
      return Burst(0.07, 22, 500, 3500, 1.0f).Normalise(0.5f);
    case kReverserClick:
      return Burst(0.1, 23, 200, 2500, 1.0f).Normalise(0.6f);
    case kEbClunk:
      return Burst(0.2, 24, 60, 900, 1.0f).Normalise(0.7f);
    case kPointSlow:
    case kPointFast:
    case kPointDiverge: {
      // Six point-blade knocks: 0.22 s apart for the slow sound (1.52 s long) and 0.09 s for the
      // other two (0.74 s). The diverging variant keeps more treble, with a low-pass at 2500 Hz
      // instead of 1200 Hz.
      double gap = i == kPointSlow ? 0.22 : 0.09;
      Wave w = Wave::Silence(gap * 6 + 0.2);
      for (int k = 0; k < 6; ++k)
        w.Mix(Burst(0.1, 30 + k + i, 80, i == kPointDiverge ? 2500 : 1200, 1.0f), k * gap);
      return w.Normalise(0.8f);
    }
    case kDieselIdle:
    case kDieselIdleDoors: {
      Wave w = Pulses(2.0, 30.0, 300, 40);
      w.Mix(Tone(60, 2.0, 0.25f, 5));
      // The door variant adds a faint 400 Hz tone over the same idle.
      if (i == kDieselIdleDoors) w.Mix(Tone(400, 2.0, 0.05f, 3));
      return LowPass(w, 900).Normalise(0.5f);
    }
    case kEngineStart: {
      Wave w = Pulses(1.2, 8.0, 500, 50);
      // Slow cranking pulses at 8 Hz come first, then the firing engine's 40 Hz pulses are
      // appended after them.
      w.Append(Pulses(1.0, 40.0, 400, 60).Fade(0.0, 0.8));
      return w.Normalise(0.7f);
    }
    case kEngineStop: {
      Wave w = Wave::Silence(1.5);
      for (int k = 0; k < 30; ++k)
        w.Mix(Burst(0.05, 70 + k, 40, 400, 1.0f - k / 30.0f), k * (0.02 + k * 0.0025));
      return w.Normalise(0.6f);
    }
  }
  return Wave::Silence(0.1);
}

// Motors and engines sit under the wheel noise, as heard from the cab.
Wave Motor(const std::string& which) {
  // The motor sound is chosen by the base name of its file. Of the names in MotorSoundFiles, only
  // "direct" reaches the final fallback line.
  if (which == "vvvf_power" || which == "vvvf_brake") {
    double carrier = which == "vvvf_power" ? 520.0 : 700.0;
    Wave w = Tone(carrier, 2.0, 0.35f, 5);
    w.Mix(Tone(carrier * 1.5, 2.0, 0.15f, 3));
    w.Mix(LoopNoise(2.0, 80, 300, 2000, 0.05f));
    return w.Normalise(0.22f);
  }
  if (which == "motor_whine")
    return Tone(220, 2.0, 0.4f, 3).Mix(Tone(660, 2.0, 0.1f, 1)).Normalise(0.2f);
  if (which == "resistor_motor" || which == "resistor_brake") {
    double f = which == "resistor_motor" ? 90.0 : 110.0;
    Wave w = LowPass(Tone(f, 2.0, 0.4f, 12), 1200);
    w.Mix(LoopNoise(2.0, 81, 80, 600, 0.1f));
    return w.Normalise(0.22f);
  }
  if (which == "gear_whine") return Tone(330, 2.0, 0.4f, 2).Normalise(0.18f);
  if (which == "diesel_low" || which == "diesel_high") {
    bool high = which == "diesel_high";
    Wave w = Pulses(2.0, high ? 60.0 : 30.0, high ? 900 : 500, high ? 90 : 91);
    w.Mix(Tone(high ? 120 : 60, 2.0, 0.3f, 6));
    return LowPass(w, high ? 2000 : 1100).Normalise(0.22f);
  }
  if (which == "converter")
    return Tone(300, 2.0, 0.3f, 2).Mix(LoopNoise(2.0, 82, 200, 1200, 0.08f)).Normalise(0.18f);
  return Tone(180, 2.0, 0.3f, 4).Mix(LoopNoise(2.0, 83, 100, 800, 0.05f)).Normalise(0.18f);
}

Wave RouteFixed(const std::string& which) {
  if (which == "crossing_bell") {
    Wave w;
    for (int k = 0; k < 4; ++k)
      w.Append(Envelope(Tone(k % 2 ? 740 : 620, 0.35, 0.5f, 5), {{0, 1.0f}, {0.35, 0.2f}}));
    return w.Normalise(0.35f);
  }
  if (which == "bridge")
    return LoopNoise(2.0, 84, 40, 300, 0.5f).Mix(Tone(45, 2.0, 0.2f, 3)).Normalise(0.6f);
  if (which == "tunnel") return LoopNoise(2.0, 85, 30, 500, 0.6f).Normalise(0.6f);
  if (which == "birds") {
    Wave w = LoopNoise(4.0, 86, 200, 1500, 0.03f);
    // Six 0.12 s chirps start at 0.3 + 0.6 k s, the last at 3.3 s. Each sweeps up to 4200 Hz from
    // a start that rises 150 Hz per chirp.
    for (int k = 0; k < 6; ++k)
      w.Mix(Envelope(ToneSweep(3000 + k * 150, 4200, 0.12, 0.3f, 1),
                     {{0, 0.0f}, {0.02, 1.0f}, {0.12, 0.0f}}),
            0.3 + k * 0.6);
    // Trims to exactly the 4 s of the loop.
    w.s.resize(4 * kSampleRate);
    return w.Normalise(0.4f);
  }
  if (which == "passing_train") {
    // The noise swells over 2.5 s, holds until 4.0 s and dies by 6 s. Twelve wheel knocks run from
    // 2.5 s at 0.14 s spacing, and a horn is mixed in at 1.0 s.
    Wave w = Envelope(LowPass(WhiteNoise(6.0, 87, 0.6f), 1500),
                      {{0, 0.0f}, {2.5, 1.0f}, {4.0, 1.0f}, {6.0, 0.0f}});
    for (int k = 0; k < 12; ++k) w.Mix(Burst(0.08, 88 + k, 60, 700, 0.8f), 2.5 + k * 0.14);
    w.Mix(Horn(330, 0.8, 0.05f, 0.2f, false), 1.0, 0.6f);
    return w.Normalise(0.8f);
  }
  // Both announcements are returned as Speech gives them, without normalising.
  if (which == "platform_warning")
    return Speech(
        "まもなく でんしゃが まいります。きいろい せんの うちがわまで おさがりください。");
  if (which == "welcome")
    return Speech("きょうも ごじょうしゃ いただきまして ありがとうございます。");
  return TwoTone(880, 698, 0.4, 2).Normalise(0.5f);
}

}  // namespace

// Maps a station to its announcement entry: main station k is entry k and branch station k is
// entry 6 + k, e.g. branch 1 gives 7. This is the order of kStationKana and of the next/soon route
// entries.
int AnnounceSlot(bool branch, int station) { return branch ? 6 + station : station; }

std::vector<std::string> TrainSoundFiles() {
  std::vector<std::string> v;
  for (const char* n : kTrainNames) v.push_back(Name("train", n));
  return v;
}

std::vector<std::string> RouteSoundFiles() {
  std::vector<std::string> v = {Name("route", "arrival_chime")};
  for (int i = 0; i < 6; ++i) v.push_back(Name("route", "melody" + std::to_string(i + 1)));
  v.push_back(Name("route", "platform_bell"));
  for (int i = 0; i < 10; ++i) v.push_back(Name("route", "next" + std::to_string(i)));
  for (int i = 0; i < 10; ++i) v.push_back(Name("route", "soon" + std::to_string(i)));
  for (const char* n : kRouteFixed) v.push_back(Name("route", n));
  return v;
}

std::vector<std::string> KankoSound1Files() {
  std::vector<std::string> v;
  for (int i = 0; i < 22; ++i) {
    char base[8];
    // This gives k00..k21; base has room for the three characters and the terminator.
    std::snprintf(base, sizeof base, "k%02d", i);
    v.push_back(Name("kanko", base));
  }
  return v;
}

std::vector<std::string> KankoSound2Files() {
  std::vector<std::string> v;
  for (size_t i = 0; i < std::size(kKanko2); ++i)
    v.push_back(Name("kanko", "signal" + std::to_string(i)));
  return v;
}

std::vector<std::string> OtherKankoFiles() {
  std::vector<std::string> v;
  for (size_t i = 0; i < std::size(kOther); ++i)
    v.push_back(Name("kanko", "sign" + std::to_string(i)));
  return v;
}

std::vector<std::string> LimitKankoFiles() {
  std::vector<std::string> v;
  for (size_t i = 0; i < std::size(kLimit); ++i)
    v.push_back(Name("kanko", "limit" + std::to_string(i)));
  return v;
}

MotorFiles MotorSoundFiles() {
  return {Name("motor", "vvvf_power"),     Name("motor", "vvvf_brake"),
          Name("motor", "motor_whine"),    Name("motor", "resistor_motor"),
          Name("motor", "resistor_brake"), Name("motor", "gear_whine"),
          Name("motor", "diesel_low"),     Name("motor", "diesel_high"),
          Name("motor", "converter"),      Name("motor", "direct")};
}

// Creates the four folders, then writes train, motor, route and call-out sounds in that order. The
// progress bar advances 5 between groups when one is set.
void WriteSounds(Context& ctx) {
  for (const char* d : {"sound\\train", "sound\\motor", "sound\\route", "sound\\kanko"})
    ctx.MakeDirs(d);
  auto save = [&](const std::string& rel, const Wave& w) {
    // Any failed write throws, so the sounds after it are not written.
    if (!w.WriteWav(ctx.Path(rel))) throw std::runtime_error("cannot write " + rel);
  };
  std::vector<std::string> train = TrainSoundFiles();
  for (int i = 0; i < snd::kTrainSoundCount; ++i) save(train[static_cast<size_t>(i)], Train(i));
  if (ctx.progress) ctx.progress->Advance(5, "sounds: motors and stations");
  MotorFiles m = MotorSoundFiles();
  for (const std::string& f :
       {m.vvvfPower, m.vvvfBrake, m.motorWhine, m.resistorMotor, m.resistorBrake, m.gearWhine,
        m.diesel, m.dieselHigh, m.converter, m.direct}) {
    // Strips the folder and the four-character ".wav" ending, e.g. "sound\motor\vvvf_power.wav"
    // becomes "vvvf_power", the key Motor matches.
    std::string base = f.substr(f.rfind('\\') + 1);
    save(f, Motor(base.substr(0, base.size() - 4)));
  }
  std::vector<std::string> route = RouteSoundFiles();
  // The route list is indexed by snd::Route constants, so its order in RouteSoundFiles must match
  // the enum.
  save(route[snd::kArrivalChime], ArrivalChime());
  for (int i = 0; i < 6; ++i) save(route[static_cast<size_t>(snd::kMelody0 + i)], StationMelody(i));
  {
    Wave bell;
    // Twenty-five 0.1 s strikes make a 2.5 s bell.
    for (int k = 0; k < 25; ++k) bell.Append(Bell(2100, 0.1, 0.5f));
    save(route[snd::kPlatformBell], bell.Normalise(0.5f));
  }
  // Only the ten next-station announcements pass &engine to Speech. Whatever those calls leave in
  // it is what ctx.speechEngine receives at the end.
  bool engine = false;
  if (ctx.progress) ctx.progress->Advance(5, "sounds: announcements");
  for (int i = 0; i < 10; ++i) {
    std::string kana = kStationKana[i];
    save(route[static_cast<size_t>(snd::kAnnounceNext0 + i)],
         Speech(std::string("つぎは ") + kana + " です。", &engine));
    save(route[static_cast<size_t>(snd::kAnnounceSoon0 + i)],
         Speech(std::string("まもなく ") + kana + " です。おでぐちは ひだりがわです。"));
  }
  for (size_t i = 0; i < std::size(kRouteFixed); ++i) {
    // i from 0 to 7 fills entries 28..35, the name at the same place in kRouteFixed choosing the
    // sound.
    save(route[static_cast<size_t>(snd::kCrossingBell) + i], RouteFixed(kRouteFixed[i]));
  }
  if (ctx.progress) ctx.progress->Advance(5, "sounds: call-outs");
  auto k1 = KankoSound1Files();
  // The count 22 matches kKanko1 and the list from KankoSound1Files.
  for (int i = 0; i < 22; ++i) save(k1[static_cast<size_t>(i)], Speech(kKanko1[i]));
  auto k2 = KankoSound2Files();
  for (size_t i = 0; i < k2.size(); ++i) save(k2[i], Speech(kKanko2[i]));
  auto other = OtherKankoFiles();
  for (size_t i = 0; i < other.size(); ++i) save(other[i], Speech(kOther[i]));
  auto limit = LimitKankoFiles();
  for (size_t i = 0; i < limit.size(); ++i) save(limit[i], Speech(kLimit[i]));
  ctx.speechEngine = engine;
}

}  // namespace varnok
