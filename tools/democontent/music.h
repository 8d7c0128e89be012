// Short pieces of music and chimes: title music, the start jingle and the
// station melodies.
#pragma once

#include <vector>

#include "wave.h"

namespace varnok {

struct Note {
  int midi;  // 0 = rest
  double beats;
  double startBeat = -1.0;  // -1: right after the previous note of the voice
};

enum class Voice { Glocken, Pluck, Pad, Bass };

Wave Play(const std::vector<Note>& notes, double bpm, Voice voice, float gain = 0.5f);
Wave TitleMusic();
Wave StartChime();
// A departure melody of about 8 s that loops; each seed gives another tune.
Wave StationMelody(int seed);
// Two-tone arrival chime.
Wave ArrivalChime();

}  // namespace varnok
