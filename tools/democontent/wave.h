// Sound synthesis for the demo data: mono buffers at 22050 Hz, a few
// generators and filters, canonical 16-bit WAV output and speech.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace varnok {

constexpr int kSampleRate = 22050;

struct Wave {
  std::vector<float> s;  // -1 .. 1

  static Wave Silence(double seconds);
  double seconds() const { return static_cast<double>(s.size()) / kSampleRate; }
  Wave& Mix(const Wave& o, double at = 0.0, float gain = 1.0f);
  Wave& Append(const Wave& o);
  Wave& Gain(float g);
  Wave& Normalise(float peak = 0.9f);
  // Linear attack and release ramps, in seconds.
  Wave& Fade(double in, double out);
  // Makes the end meet the start for seamless looping.
  Wave& LoopSeam(double seconds);
  bool WriteWav(const std::string& path) const;
};

// Deterministic noise source (the same seed gives the same sound on every run).
class Noise {
 public:
  explicit Noise(uint32_t seed) : state_(seed * 2654435761u + 1u) {}
  float Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return static_cast<float>(state_) / 2147483648.0f - 1.0f;
  }

 private:
  uint32_t state_;
};

Wave Tone(double freq, double seconds, float amp = 0.5f, int harmonics = 1);
Wave ToneSweep(double f0, double f1, double seconds, float amp = 0.5f, int harmonics = 1);
Wave WhiteNoise(double seconds, uint32_t seed, float amp = 0.5f);
// One-pole low pass and high pass, cut-off in Hz.
Wave LowPass(Wave w, double cutoff);
Wave HighPass(Wave w, double cutoff);
// Resonant band pass (two-pole).
Wave BandPass(Wave w, double centre, double q);
// Amplitude envelope from (time, level) points, linear in between.
Wave Envelope(Wave w, const std::vector<std::pair<double, float>>& points);
// A struck bell or chime note with decaying inharmonic partials.
Wave Bell(double freq, double seconds, float amp = 0.5f);
// Spoken call-out: espeak-ng when installed (Japanese voice, kana text), else a
// distinct sequence of voice-like tones derived from the text.
Wave Speech(const std::string& kana, bool* usedSpeechEngine = nullptr);

}  // namespace varnok
