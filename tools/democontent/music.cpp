/*
 * Turns note lists into mixed waveforms. Play walks a note list, converts each MIDI number to a
 * frequency, renders it with the chosen voice's instrument and mixes it into one wave at the
 * note's time offset. TitleMusic and StationMelody build melody, chord and bass lists and layer
 * several Play results before fading and normalising; the two chimes are single short Play calls.
 */
#include "music.h"

#include <cmath>

namespace varnok {

namespace {

// Equal temperament with MIDI 69 at 440 Hz: 81 gives 880 Hz, 74 about 587 Hz.
double MidiHz(int m) { return 440.0 * std::pow(2.0, (m - 69) / 12.0); }

// Every voice except Bass lets the sound ring past the note: Pluck by 0.3 s, Pad by 0.4 s, Glocken
// for twice the length and at least 0.6 s. Each envelope starts at level 0 and falls back to 0 at
// the end of its wave.
Wave Instrument(double hz, double seconds, Voice v) {
  switch (v) {
    case Voice::Glocken:
      return Bell(hz, std::max(0.6, seconds * 2.0), 0.5f);
    case Voice::Pluck: {
      Wave w = Tone(hz, seconds + 0.3, 0.5f, 4);
      return Envelope(w, {{0.0, 0.0f}, {0.01, 1.0f}, {0.15, 0.5f}, {seconds + 0.3, 0.0f}});
    }
    case Voice::Pad: {
      Wave w = Tone(hz, seconds + 0.4, 0.25f, 3);
      // A second tone 0.5 % sharp beats slowly against the first and thickens the pad.
      w.Mix(Tone(hz * 1.005, seconds + 0.4, 0.2f, 3));
      return Envelope(w, {{0.0, 0.0f}, {0.25, 1.0f}, {seconds, 0.8f}, {seconds + 0.4, 0.0f}});
    }
    case Voice::Bass: {
      Wave w = Tone(hz, seconds, 0.6f, 2);
      return Envelope(w, {{0.0, 0.0f}, {0.02, 1.0f}, {seconds * 0.8, 0.6f}, {seconds, 0.0f}});
    }
  }
  // Only reached for a Voice value outside the four cases, giving an empty wave.
  return {};
}

}  // namespace

Wave Play(const std::vector<Note>& notes, double bpm, Voice voice, float gain) {
  Wave out;
  // spb is seconds per beat (0.625 s at 96 bpm); beat is where the next unplaced note starts.
  double beat = 0.0, spb = 60.0 / bpm;
  for (const Note& n : notes) {
    // An explicit startBeat also moves the running position, so later unplaced notes follow that
    // note.
    double at = n.startBeat >= 0.0 ? n.startBeat : beat;
    // midi 0 or below is a rest: it advances the beat but adds no sound.
    if (n.midi > 0) out.Mix(Instrument(MidiHz(n.midi), n.beats * spb, voice), at * spb, gain);
    beat = at + n.beats;
  }
  return out;
}

Wave TitleMusic() {
  // A bright, unhurried tune in D major over a simple chord walk.
  const double bpm = 96.0;
  std::vector<Note> melody = {
      {74, 1},   {76, 0.5}, {78, 0.5}, {81, 1.5}, {78, 0.5}, {76, 1},   {74, 1},   {71, 1},
      {74, 0.5}, {76, 0.5}, {78, 2},   {0, 1},    {81, 1},   {83, 0.5}, {81, 0.5}, {78, 1},
      {76, 1},   {74, 1},   {76, 0.5}, {78, 0.5}, {76, 1.5}, {74, 0.5}, {74, 3},   {0, 1},
      {78, 1},   {81, 1},   {83, 1.5}, {81, 0.5}, {78, 1},   {76, 1},   {74, 1},   {71, 1},
      {69, 2},   {0, 1},    {71, 0.5}, {74, 0.5}, {76, 1},   {78, 1},   {76, 1},   {74, 4}};
  std::vector<Note> chords;
  // One root per four-beat bar; root 47 gets a minor third, the others a major one, and +19 is the
  // fifth an octave up.
  const int roots[] = {50, 55, 57, 50, 47, 55, 57, 50};
  for (int bar = 0; bar < 8; ++bar) {
    int r = roots[bar];
    bool minor = r == 47;
    chords.push_back({r + 12, 4, bar * 4.0});
    chords.push_back({r + 12 + (minor ? 3 : 4), 4, bar * 4.0});
    chords.push_back({r + 19, 4, bar * 4.0});
  }
  std::vector<Note> bass;
  for (int bar = 0; bar < 8; ++bar) {
    for (int b = 0; b < 4; ++b)
      bass.push_back({roots[bar] - 12 + (b == 2 ? 7 : 0), 1, bar * 4.0 + b});
  }
  Wave w = Play(melody, bpm, Voice::Glocken, 0.45f);
  w.Mix(Play(chords, bpm, Voice::Pad, 0.18f));
  w.Mix(Play(bass, bpm, Voice::Bass, 0.3f));
  // Half a second of silence gives the ringing tails room before the end.
  w.Append(Wave::Silence(0.5));
  return w.Fade(0.05, 1.5).Normalise(0.8f);
}

Wave StartChime() {
  Wave w = Play({{79, 0.5}, {84, 0.5}, {88, 0.5}, {91, 1.5}}, 150, Voice::Glocken, 0.5f);
  return w.Normalise(0.8f);
}

Wave StationMelody(int seed) {
  static const int scale[] = {0, 2, 4, 7, 9, 12, 14, 16};
  // seed % 3 picks one of three keys two semitones apart; a negative seed gives a negative
  // remainder and a lower key.
  const int base = 72 + (seed % 3) * 2;
  std::vector<Note> n;
  uint32_t h = 2166136261u ^ static_cast<uint32_t>(seed * 7919);
  for (int i = 0; i < 16; ++i) {
    h = (h ^ static_cast<uint32_t>(i)) * 16777619u;
    int step = scale[(h >> 7) % 8];
    // Every fourth note lasts a beat: 16 notes make 10 beats, and the closing two-beat note brings
    // it to 12, the length of the three four-beat pad bars.
    n.push_back({base + step, (i % 4 == 3) ? 1.0 : 0.5});
  }
  n.push_back({base + 12, 2});
  Wave w = Play(n, 132, Voice::Glocken, 0.45f);
  std::vector<Note> pad;
  for (int bar = 0; bar < 3; ++bar) {
    // The middle bar lifts both pad notes by five semitones.
    pad.push_back({base - 12 + (bar == 1 ? 5 : 0), 4, bar * 4.0});
    pad.push_back({base - 5 + (bar == 1 ? 5 : 0), 4, bar * 4.0});
  }
  w.Mix(Play(pad, 132, Voice::Pad, 0.15f));
  return w.Fade(0.01, 0.8).Normalise(0.7f);
}

Wave ArrivalChime() {
  Wave w = Play({{76, 1}, {72, 2}}, 100, Voice::Glocken, 0.5f);
  return w.Normalise(0.7f);
}

}  // namespace varnok
