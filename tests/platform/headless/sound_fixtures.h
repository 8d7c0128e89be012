// Fixtures shared by the sound and video tests: a clock the test moves by
// hand, a temporary folder, and WAV files built byte by byte.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/clock.h"

namespace varnok {

class SteppedClock final : public Clock {
 public:
  long double NowSeconds() override { return now; }
  void SleepMs(int ms) override { now += ms / 1000.0L; }

  long double now = 0;
};

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "varnok-av-XXXXXX").string();
    path_ = mkdtemp(pattern.data()) ? pattern : std::string();
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// OpenAL Soft's null output plays sources out in real time without a sound
// card. It must be chosen before the first OpenAL call of the process; an
// output named by the caller's environment is kept.
inline void PreferOpenAlNullOutput() { setenv("ALSOFT_DRIVERS", "null", 0); }

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

inline void PutLe(std::vector<uint8_t>& out, uint32_t value, int size) {
  for (int i = 0; i < size; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

inline void PutChunk(std::vector<uint8_t>& out, const char* id, const std::vector<uint8_t>& body) {
  out.insert(out.end(), id, id + 4);
  PutLe(out, static_cast<uint32_t>(body.size()), 4);
  out.insert(out.end(), body.begin(), body.end());
  if (body.size() & 1) out.push_back(0);
}

inline std::vector<uint8_t> FormatChunk(int tag, int channels, int rate, int bits) {
  std::vector<uint8_t> fmt;
  const int block = channels * bits / 8;
  PutLe(fmt, tag, 2);
  PutLe(fmt, channels, 2);
  PutLe(fmt, rate, 4);
  PutLe(fmt, rate * block, 4);
  PutLe(fmt, block, 2);
  PutLe(fmt, bits, 2);
  return fmt;
}

// A RIFF WAVE file of the given chunks, in order.
inline std::vector<uint8_t> RiffWave(
    const std::vector<std::pair<const char*, std::vector<uint8_t>>>& chunks) {
  std::vector<uint8_t> body{'W', 'A', 'V', 'E'};
  for (const auto& [id, chunk] : chunks) PutChunk(body, id, chunk);
  std::vector<uint8_t> out{'R', 'I', 'F', 'F'};
  PutLe(out, static_cast<uint32_t>(body.size()), 4);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// 16-bit PCM: a tone, or silence when `amplitude` is 0.
inline std::vector<uint8_t> ToneWav(int rate, int channels, double seconds, int amplitude = 8000) {
  std::vector<uint8_t> data;
  const int frames = static_cast<int>(seconds * rate);
  for (int i = 0; i < frames; ++i) {
    const auto sample = static_cast<int16_t>(amplitude * std::sin(2 * M_PI * 440.0 * i / rate));
    for (int c = 0; c < channels; ++c) PutLe(data, static_cast<uint16_t>(sample), 2);
  }
  return RiffWave({{"fmt ", FormatChunk(1, channels, rate, 16)}, {"data", data}});
}

}  // namespace varnok
