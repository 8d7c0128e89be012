#include "platform/wav.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>

namespace varnok {
namespace {

constexpr int kFormatPcm = 1;
constexpr int kFormatFloat = 3;
constexpr int kFormatExtensible = 0xFFFE;

uint32_t ReadLe(std::span<const uint8_t> bytes, size_t at, int size) {
  uint32_t value = 0;
  for (int i = size - 1; i >= 0; --i) value = (value << 8) | bytes[at + i];
  return value;
}

struct Format {
  int tag = 0;
  int channels = 0;
  int rate = 0;
  int blockAlign = 0;
  int bits = 0;
};

struct Chunks {
  std::optional<Format> format;
  std::span<const uint8_t> data;
  bool hasData = false;
};

std::optional<Format> ParseFormat(std::span<const uint8_t> body) {
  if (body.size() < 16) return std::nullopt;
  Format f;
  f.tag = static_cast<int>(ReadLe(body, 0, 2));
  f.channels = static_cast<int>(ReadLe(body, 2, 2));
  f.rate = static_cast<int>(ReadLe(body, 4, 4));
  f.blockAlign = static_cast<int>(ReadLe(body, 12, 2));
  f.bits = static_cast<int>(ReadLe(body, 14, 2));
  // The extensible header names the real format in the first two bytes of its
  // sub-format GUID.
  if (f.tag == kFormatExtensible && body.size() >= 26)
    f.tag = static_cast<int>(ReadLe(body, 24, 2));
  return f;
}

Chunks FindChunks(std::span<const uint8_t> bytes) {
  Chunks found;
  size_t at = 12;
  while (at + 8 <= bytes.size()) {
    const uint32_t size = ReadLe(bytes, at + 4, 4);
    const size_t bodyStart = at + 8;
    const size_t bodySize = std::min<size_t>(size, bytes.size() - bodyStart);
    const auto body = bytes.subspan(bodyStart, bodySize);
    if (std::memcmp(&bytes[at], "fmt ", 4) == 0 && !found.format) {
      found.format = ParseFormat(body);
    } else if (std::memcmp(&bytes[at], "data", 4) == 0 && !found.hasData) {
      found.data = body;
      found.hasData = true;
    }
    if (size > bytes.size() - bodyStart) break;
    at = bodyStart + size + (size & 1);  // chunks are padded to even sizes
  }
  return found;
}

bool Supported(const Format& f) {
  if (f.channels < 1 || f.rate < 1) return false;
  if (f.tag == kFormatPcm) return f.bits == 8 || f.bits == 16 || f.bits == 24 || f.bits == 32;
  return f.tag == kFormatFloat && f.bits == 32;
}

int16_t ConvertSample(const Format& f, const uint8_t* p) {
  switch (f.bits) {
    case 8:
      return static_cast<int16_t>((p[0] - 128) * 256);
    case 16:
      return static_cast<int16_t>(p[0] | (p[1] << 8));
    case 24:
      return static_cast<int16_t>(p[1] | (p[2] << 8));
    default:
      break;
  }
  if (f.tag == kFormatFloat) {
    float value;
    std::memcpy(&value, p, 4);
    if (!std::isfinite(value)) return 0;
    return static_cast<int16_t>(std::lround(std::clamp(value, -1.0f, 1.0f) * 32767.0f));
  }
  return static_cast<int16_t>(p[2] | (p[3] << 8));
}

std::vector<int16_t> ConvertSamples(const Format& f, std::span<const uint8_t> data) {
  const int bytesPerSample = f.bits / 8;
  // A block alignment smaller than the samples it must hold is a broken
  // header; the tightly packed layout is the only reading that makes sense.
  const size_t frameBytes =
      std::max<size_t>(static_cast<size_t>(f.blockAlign), size_t{1} * bytesPerSample * f.channels);
  const size_t frames = data.size() / frameBytes;
  std::vector<int16_t> samples(frames * f.channels);
  int16_t* out = samples.data();
  for (size_t i = 0; i < frames; ++i) {
    const uint8_t* frame = data.data() + i * frameBytes;
    for (int c = 0; c < f.channels; ++c) *out++ = ConvertSample(f, frame + c * bytesPerSample);
  }
  return samples;
}

}  // namespace

std::optional<WavSound> ParseWav(std::span<const uint8_t> bytes, std::string* error) {
  auto fail = [&](const char* reason) -> std::optional<WavSound> {
    if (error) *error = reason;
    return std::nullopt;
  };
  if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
      std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
    return fail("not a WAVE file");
  }
  const Chunks chunks = FindChunks(bytes);
  if (!chunks.format) return fail("WAVE file without a usable format chunk");
  if (!Supported(*chunks.format)) return fail("unsupported WAVE sample format");
  if (!chunks.hasData) return fail("WAVE file without a data chunk");
  WavSound sound;
  sound.rate = chunks.format->rate;
  sound.channels = chunks.format->channels;
  sound.samples = ConvertSamples(*chunks.format, chunks.data);
  return sound;
}

std::optional<WavSound> LoadWav(const std::string& path, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (error) *error = path + ": cannot open the file";
    return std::nullopt;
  }
  // One read of the whole file: a train names dozens of sounds, and copying
  // them a character at a time was most of a drive's set-up.
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  in.seekg(0);
  std::vector<uint8_t> bytes(size > 0 ? static_cast<size_t>(size) : 0);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A file that shrank since its size was taken gives what it still holds.
  bytes.resize(static_cast<size_t>(in.gcount()));
  if (in.bad()) {
    if (error) *error = path + ": read error";
    return std::nullopt;
  }
  std::string reason;
  auto sound = ParseWav(bytes, &reason);
  if (!sound && error) *error = path + ": " + reason;
  return sound;
}

WavSound DownmixToMono(const WavSound& sound) {
  if (sound.channels <= 1) return sound;
  WavSound mono;
  mono.rate = sound.rate;
  mono.channels = 1;
  const long frames = sound.Frames();
  mono.samples.resize(static_cast<size_t>(frames));
  for (long i = 0; i < frames; ++i) {
    long sum = 0;
    for (int c = 0; c < sound.channels; ++c) sum += sound.samples[i * sound.channels + c];
    mono.samples[i] = static_cast<int16_t>(sum / sound.channels);
  }
  return mono;
}

}  // namespace varnok
