/*
 * Builds and shapes mono float sample buffers held in Wave::s at kSampleRate. Generators (tones,
 * sweeps, noise, bells) create buffers, filters and envelopes take a Wave by value and return the
 * processed copy, and the member methods edit a buffer in place and return it for chaining. Every
 * duration in seconds becomes a sample count through Samples. WriteWav turns a buffer into 16-bit
 * PCM behind a canonical header. Speech runs the espeak-ng command into a temporary WAV file and
 * reads it back, falling back to tones derived from the text when the engine fails or gives an
 * unexpected rate.
 */
#include "wave.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

extern char** environ;

namespace varnok {

namespace {

constexpr double kTwoPi = 6.283185307179586;

// Negative durations count as zero and fractions are truncated: 0.05 s is 1102.5 samples, so 1102.
size_t Samples(double seconds) { return static_cast<size_t>(std::max(0.0, seconds) * kSampleRate); }

}  // namespace

Wave Wave::Silence(double seconds) {
  Wave w;
  w.s.assign(Samples(seconds), 0.0f);
  return w;
}

Wave& Wave::Mix(const Wave& o, double at, float gain) {
  size_t off = Samples(at);
  // The buffer grows with zeros when the mixed wave reaches past its end: mixing a 0.5 s wave at
  // 1.0 s into a 0.8 s buffer resizes it to 22050 + 11025 = 33075 samples.
  if (s.size() < off + o.s.size()) s.resize(off + o.s.size(), 0.0f);
  for (size_t i = 0; i < o.s.size(); ++i) s[off + i] += o.s[i] * gain;
  return *this;
}

Wave& Wave::Append(const Wave& o) {
  s.insert(s.end(), o.s.begin(), o.s.end());
  return *this;
}

Wave& Wave::Gain(float g) {
  for (float& v : s) v *= g;
  return *this;
}

Wave& Wave::Normalise(float peak) {
  float m = 0.0f;
  for (float v : s) m = std::max(m, std::fabs(v));
  // A near-silent buffer is left alone rather than given a huge gain; a peak of 0.35 normalised to
  // 0.7 gets a gain of 2.
  if (m > 1e-6f) Gain(peak / m);
  return *this;
}

Wave& Wave::Fade(double in, double out) {
  size_t a = std::min(Samples(in), s.size()), b = std::min(Samples(out), s.size());
  // Both ramp lengths are clamped to the buffer, and a zero length skips its loop, so there is no
  // division by zero; the release ramp runs backwards, reaching 0 on the last sample.
  for (size_t i = 0; i < a; ++i) s[i] *= static_cast<float>(i) / a;
  for (size_t i = 0; i < b; ++i) s[s.size() - 1 - i] *= static_cast<float>(i) / b;
  return *this;
}

Wave& Wave::LoopSeam(double seconds) {
  // At most half the buffer is blended, so head and tail never overlap. At i = 0 the head takes
  // the first tail sample, and after the tail is dropped the new last sample is the one that
  // preceded it, so the loop point is continuous.
  size_t n = std::min(Samples(seconds), s.size() / 2);
  // Cross-fade the tail into the head, then drop the tail.
  for (size_t i = 0; i < n; ++i) {
    float t = static_cast<float>(i) / n;
    s[i] = s[i] * t + s[s.size() - n + i] * (1.0f - t);
  }
  s.resize(s.size() - n);
  return *this;
}

bool Wave::WriteWav(const std::string& path) const {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  // Canonical 44-byte header: the program reads the byte rate at offset 28 and
  // the data size at offset 40.
  uint32_t dataSize = static_cast<uint32_t>(s.size() * 2);
  uint8_t h[44];
  auto put32 = [&](int o, uint32_t v) {
    for (int i = 0; i < 4; ++i) h[o + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  auto put16 = [&](int o, uint16_t v) {
    h[o] = static_cast<uint8_t>(v);
    h[o + 1] = static_cast<uint8_t>(v >> 8);
  };
  std::memcpy(h, "RIFF", 4);
  put32(4, 36 + dataSize);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  put32(16, 16);
  put16(20, 1);
  put16(22, 1);
  put32(24, kSampleRate);
  // Byte rate is 22050 × 2 = 44100 for one channel of 2-byte samples; block align is 2 and bits
  // per sample 16.
  put32(28, kSampleRate * 2);
  put16(32, 2);
  put16(34, 16);
  std::memcpy(h + 36, "data", 4);
  put32(40, dataSize);
  std::fwrite(h, 1, sizeof h, f);
  std::vector<int16_t> pcm(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    // Full scale 1.0 maps to 32000 after clamping, so every value fits within the int16 range.
    pcm[i] = static_cast<int16_t>(std::lround(std::clamp(s[i], -1.0f, 1.0f) * 32000.0f));
  }
  // Little-endian host: the samples go out as they are.
  std::fwrite(pcm.data(), 2, pcm.size(), f);
  // fclose flushes the buffered data, so its result decides success.
  return std::fclose(f) == 0;
}

Wave Tone(double freq, double seconds, float amp, int harmonics) {
  return ToneSweep(freq, freq, seconds, amp, harmonics);
}

Wave ToneSweep(double f0, double f1, double seconds, float amp, int harmonics) {
  Wave w;
  w.s.resize(Samples(seconds));
  double phase = 0.0;
  for (size_t i = 0; i < w.s.size(); ++i) {
    // t runs from 0 towards 1 across the buffer; the phase is accumulated so that a changing
    // frequency never makes the waveform jump.
    double t = static_cast<double>(i) / std::max<size_t>(1, w.s.size());
    phase += kTwoPi * (f0 + (f1 - f0) * t) / kSampleRate;
    double v = 0.0;
    // Partials are weighted 1/k; one harmonic gives a pure sine, and 12 harmonics on a 150 Hz
    // pitch reach 1800 Hz, well below the 11025 Hz limit.
    for (int k = 1; k <= harmonics; ++k) v += std::sin(phase * k) / k;
    w.s[i] = static_cast<float>(v * amp);
  }
  return w;
}

Wave WhiteNoise(double seconds, uint32_t seed, float amp) {
  Noise n(seed);
  Wave w;
  w.s.resize(Samples(seconds));
  for (float& v : w.s) v = n.Next() * amp;
  return w;
}

Wave LowPass(Wave w, double cutoff) {
  // For a 250 Hz cut-off, 2π·250/22050 ≈ 0.0712 and a ≈ 1 − 0.9312 = 0.0688 of each step's
  // difference is taken.
  double a = 1.0 - std::exp(-kTwoPi * cutoff / kSampleRate);
  double y = 0.0;
  for (float& v : w.s) {
    y += a * (v - y);
    v = static_cast<float>(y);
  }
  return w;
}

Wave HighPass(Wave w, double cutoff) {
  // w arrives by value, so the low-passed copy is separate and subtracting it leaves the part
  // above the cut-off.
  Wave low = LowPass(w, cutoff);
  for (size_t i = 0; i < w.s.size(); ++i) w.s[i] -= low.s[i];
  return w;
}

Wave BandPass(Wave w, double centre, double q) {
  double omega = kTwoPi * centre / kSampleRate;
  double alpha = std::sin(omega) / (2.0 * q);
  // Coefficients of a two-pole band pass whose gain at the centre is 1 and whose bandwidth narrows
  // as q rises; the x1 term has a zero coefficient, so x1 only feeds x2.
  double b0 = alpha, b2 = -alpha, a0 = 1 + alpha, a1 = -2 * std::cos(omega), a2 = 1 - alpha;
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  for (float& v : w.s) {
    double x = v;
    double y = (b0 * x + b2 * x2 - a1 * y1 - a2 * y2) / a0;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    v = static_cast<float>(y);
  }
  return w;
}

Wave Envelope(Wave w, const std::vector<std::pair<double, float>>& pts) {
  if (pts.empty()) return w;
  size_t k = 0;
  for (size_t i = 0; i < w.s.size(); ++i) {
    double t = static_cast<double>(i) / kSampleRate;
    while (k + 1 < pts.size() && pts[k + 1].first <= t) ++k;
    float level;
    if (k + 1 >= pts.size() || t < pts[0].first) {
      level = t < pts[0].first ? pts[0].second : pts.back().second;
    } else {
      double span = pts[k + 1].first - pts[k].first;
      double u = span > 0 ? (t - pts[k].first) / span : 1.0;
      level = static_cast<float>(pts[k].second + (pts[k + 1].second - pts[k].second) * u);
    }
    w.s[i] *= level;
  }
  return w;
}

Wave Bell(double freq, double seconds, float amp) {
  // Partials at inharmonic ratios, each decaying faster than the one below; at t = seconds the
  // fundamental has fallen to exp(−3) ≈ 0.05.
  static const double ratios[] = {1.0, 2.0, 2.76, 4.07, 5.4};
  static const double decays[] = {1.0, 1.6, 2.4, 3.5, 5.0};
  Wave w = Wave::Silence(seconds);
  for (size_t i = 0; i < w.s.size(); ++i) {
    double t = static_cast<double>(i) / kSampleRate;
    double v = 0.0;
    for (int k = 0; k < 5; ++k) {
      v += std::sin(kTwoPi * freq * ratios[k] * t) * std::exp(-t * 3.0 * decays[k] / seconds) /
           (k + 1);
    }
    // The first 2.5 ms ramp up linearly, so the note starts from zero rather than a step.
    w.s[i] = static_cast<float>(v * amp * std::min(1.0, t * 400.0));
  }
  return w;
}

namespace {

// Reads a 16-bit mono WAV of any header layout (espeak-ng writes a canonical one).
bool ReadWav16(const std::string& path, Wave& out, int& rate) {
  std::ifstream in(path, std::ios::binary);
  // A missing or unreadable file gives an empty vector, which the size check rejects.
  std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (b.size() < 44 || std::memcmp(b.data(), "RIFF", 4) != 0) return false;
  // Chunks start after the 12-byte RIFF header; each has an 8-byte id and length and is padded to
  // an even size.
  size_t pos = 12;
  int channels = 1, bits = 16;
  rate = kSampleRate;
  while (pos + 8 <= b.size()) {
    uint32_t len = b[pos + 4] | (b[pos + 5] << 8) | (b[pos + 6] << 16) |
                   (static_cast<uint32_t>(b[pos + 7]) << 24);
    if (std::memcmp(&b[pos], "fmt ", 4) == 0 && pos + 24 <= b.size()) {
      channels = b[pos + 10] | (b[pos + 11] << 8);
      // Only three bytes of the rate are read, enough for any rate below 16,777,216 Hz.
      rate = static_cast<int>(b[pos + 12] | (b[pos + 13] << 8) | (b[pos + 14] << 16));
      bits = b[pos + 22] | (b[pos + 23] << 8);
    } else if (std::memcmp(&b[pos], "data", 4) == 0) {
      // The data length is clamped to what the file holds; a data chunk before any fmt chunk is
      // taken as mono 16-bit.
      size_t n = std::min<size_t>(len, b.size() - pos - 8);
      if (bits != 16 || channels != 1) return false;
      out.s.resize(n / 2);
      for (size_t i = 0; i < n / 2; ++i) {
        // The int16 cast restores the sign; dividing by 32768 gives −1 up to just under 1.
        out.s[i] = static_cast<int16_t>(b[pos + 8 + 2 * i] | (b[pos + 9 + 2 * i] << 8)) / 32768.0f;
      }
      return true;
    }
    pos += 8 + len + (len & 1);
  }
  return false;
}

bool SpeakWithEngine(const std::string& kana, Wave& out) {
  // mkstemp creates a unique file; it is closed at once because espeak-ng writes to it by name.
  char tmpl[] = "/tmp/varnok-speech-XXXXXX";
  int fd = mkstemp(tmpl);
  if (fd < 0) return false;
  close(fd);
  std::string path = tmpl;
  // Japanese voice, speed 165, amplitude 160, and -w writes the speech as a WAV file to path.
  std::vector<std::string> args = {"espeak-ng", "-v",  "ja", "-s", "165",
                                   "-a",        "160", "-w", path, kana};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // The child's stdout and stderr go to /dev/null.
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  // posix_spawnp searches PATH; a non-zero rc, such as when espeak-ng is not installed, leaves ok
  // false and Speech falls back to tones.
  int rc = posix_spawnp(&pid, "espeak-ng", &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  bool ok = false;
  if (rc == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    int rate = 0;
    // Accepted only on exit status 0, a 16-bit mono file, the same rate as kSampleRate and more
    // than 1000 samples (about 45 ms).
    ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && ReadWav16(path, out, rate) &&
         rate == kSampleRate && out.s.size() > 1000;
  }
  // The temporary file is removed whether or not the engine succeeded.
  std::remove(path.c_str());
  return ok;
}

// A voice-like stand-in: one formant-filtered buzz per syllable, pitch and
// vowel colour taken from the characters, so each call-out is recognisably its own.
Wave ToneSpeech(const std::string& text) {
  Wave out = Wave::Silence(0.05);
  // FNV-1a over all bytes so far, so each syllable's pitch and vowel depend on the text before it.
  uint32_t h = 2166136261u;
  int syllables = 0;
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // Byte length of a UTF-8 character from its lead byte; each character is one syllable, so a
    // 3-byte kana is one.
    int len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    for (int k = 0; k < len && i + k < text.size(); ++k)
      h = (h ^ static_cast<unsigned char>(text[i + k])) * 16777619u;
    i += len;
    if (c == ' ') {
      out.Append(Wave::Silence(0.12));
      continue;
    }
    // Pitch runs from 150 to 209 Hz and falls 3 Hz per syllable, so the fifth syllable sits 15 Hz
    // lower; the formant lies between 500 and 1899 Hz.
    double pitch = 150.0 + (h % 60) - syllables * 3.0;
    double formant = 500.0 + (h >> 8) % 1400;
    // Each 0.13 s syllable is a 12-harmonic buzz through a band at the formant plus a quieter one
    // at 2.3 times it.
    Wave syl = BandPass(Tone(pitch, 0.13, 0.6f, 12), formant, 3.0);
    syl.Mix(BandPass(Tone(pitch, 0.13, 0.3f, 12), formant * 2.3, 4.0));
    syl = Envelope(syl, {{0.0, 0.0f}, {0.02, 1.0f}, {0.1, 0.8f}, {0.13, 0.0f}});
    out.Append(syl);
    ++syllables;
  }
  out.Append(Wave::Silence(0.1));
  return out.Normalise(0.7f);
}

}  // namespace

Wave Speech(const std::string& kana, bool* usedSpeechEngine) {
  Wave w;
  bool engine = SpeakWithEngine(kana, w);
  if (usedSpeechEngine) *usedSpeechEngine = engine;
  if (!engine) return ToneSpeech(kana);
  // Trim the engine's leading and trailing silence and leave a short pad.
  size_t a = 0, b = w.s.size();
  while (a < b && std::fabs(w.s[a]) < 0.01f) ++a;
  while (b > a && std::fabs(w.s[b - 1]) < 0.01f) --b;
  Wave t;
  t.s.assign(w.s.begin() + static_cast<long>(a), w.s.begin() + static_cast<long>(b));
  Wave out = Wave::Silence(0.05);
  out.Append(t).Append(Wave::Silence(0.1));
  // A cab radio-like band limit makes the synthetic voice sit better in the mix.
  return HighPass(out, 250.0).Normalise(0.8f);
}

}  // namespace varnok
