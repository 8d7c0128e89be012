// The 320-channel sound component. Channels play wave buffers made from files;
// everything else in the program addresses sounds by channel number.
#pragma once

#include <stdexcept>
#include <string>

namespace varnok {

// Raised by the device; what() is the text shown to the user.
struct SoundError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class SoundDevice {
 public:
  static constexpr int kChannels = 320;
  // Channel status flags.
  static constexpr int kSilent = 0;
  static constexpr int kPlaying = 1;
  static constexpr int kLooping = 4;

  using BufferId = int;  // 0 is "no buffer"

  virtual ~SoundDevice() = default;

  // Loads a WAV file (path as given, resolved by the caller). Raises SoundError
  // when the file cannot be used.
  virtual BufferId CreateBuffer(const std::string& path) = 0;
  // Buffers from raw 16-bit PCM (used for a movie's sound track).
  virtual BufferId CreateBufferPcm16(const short* samples, long frames, int channels, int rate) = 0;
  virtual void FreeBuffer(BufferId buffer) = 0;
  // The decoded length of a buffer; 0 for no such buffer.
  virtual double BufferSeconds(BufferId buffer) const = 0;
  // Frees every buffer and empties every channel.
  virtual void FreeAll() = 0;

  // Channel numbers outside 0..319 raise SoundError. Operations on a channel
  // without a buffer do nothing; its status is 0.
  virtual void SetBuffer(int channel, BufferId buffer) = 0;
  virtual bool HasBuffer(int channel) const = 0;
  virtual void Play(int channel) = 0;      // rewind, play once
  virtual void LoopPlay(int channel) = 0;  // rewind, play repeatedly
  virtual void Stop(int channel) = 0;      // stop without rewinding
  virtual int Status(int channel) = 0;     // 0, 1 or 5
  // Attenuation in hundredths of a decibel: 0 full, -10000 silent. The channel
  // reports the last value requested.
  virtual void SetVolume(int channel, int hundredthsDb) = 0;
  virtual int Volume(int channel) const = 0;
  // Playback frequency := buffer's own rate x ratio, truncated.
  virtual void SetFrequencyRate(int channel, double ratio) = 0;
  virtual int Frequency(int channel) const = 0;

  virtual void SetOutputFormat(int rate, int bits, bool stereo) = 0;
  // Resets the device after a drive; false when it cannot be brought up again.
  virtual bool Reinitialise() = 0;

  // Background playback outside the channel table, like a media player beside
  // the 320 channels: one slot, shared by files (title music, start chime) and
  // buffers (a movie's sound track). A new call replaces what was playing.
  // PlayFile raises SoundError when the file cannot be used.
  virtual void PlayFile(const std::string& path) = 0;
  // The slot keeps its own reference, so the buffer may be freed meanwhile.
  virtual void PlayBackground(BufferId buffer) = 0;
  virtual void StopFile() = 0;
  virtual bool FilePlaying() = 0;
};

}  // namespace varnok
