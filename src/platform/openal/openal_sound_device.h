// The sound device on OpenAL Soft: one source per channel, buffers shared
// between channels by reference so that freeing a buffer never cuts off a
// channel that still holds it.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <string>

#include "platform/sound_device.h"

namespace varnok {

class Clock;

class OpenAlSoundDevice final : public SoundDevice {
 public:
  enum class Output {
    kDefaultDevice,
    // Mixes in software at real-time pace and discards the result, for
    // machines without a sound card; channels behave exactly as on a device.
    kSilent,
  };

  // Makes the device's context current. Raises SoundError when the output
  // cannot be opened or cannot give 320 channels.
  explicit OpenAlSoundDevice(Output output = Output::kDefaultDevice);
  ~OpenAlSoundDevice() override;
  OpenAlSoundDevice(const OpenAlSoundDevice&) = delete;
  OpenAlSoundDevice& operator=(const OpenAlSoundDevice&) = delete;

  BufferId CreateBuffer(const std::string& path) override;
  BufferId CreateBufferPcm16(const short* samples, long frames, int channels, int rate) override;
  void FreeBuffer(BufferId buffer) override;
  double BufferSeconds(BufferId buffer) const override;
  void FreeAll() override;

  // A new buffer plays at its own rate; the channel keeps its volume.
  void SetBuffer(int channel, BufferId buffer) override;
  bool HasBuffer(int channel) const override;
  void Play(int channel) override;
  void LoopPlay(int channel) override;
  void Stop(int channel) override;
  int Status(int channel) override;
  void SetVolume(int channel, int hundredthsDb) override;
  int Volume(int channel) const override;
  void SetFrequencyRate(int channel, double ratio) override;
  int Frequency(int channel) const override;

  // Only remembered: OpenAL mixes at the device's own rate, and the narrow
  // format the original output asked for would only lower the quality.
  void SetOutputFormat(int rate, int bits, bool stereo) override;
  bool Reinitialise() override;

  void PlayFile(const std::string& path) override;
  void PlayBackground(BufferId buffer) override;
  void StopFile() override;
  bool FilePlaying() override;

 private:
  struct Connection;
  struct AlBuffer;
  struct Channel {
    unsigned source = 0;
    std::shared_ptr<const AlBuffer> buffer;
    int volume = 0;
    int frequency = 0;
    bool looping = false;
  };

  Channel& At(int channel);
  const Channel& At(int channel) const;
  BufferId Register(std::shared_ptr<const AlBuffer> buffer);
  std::shared_ptr<const AlBuffer> MakeBuffer(const std::string& path);
  void Release(Channel& channel);
  void PlayInBackground(std::shared_ptr<const AlBuffer> buffer);

  std::unique_ptr<Connection> connection_;
  std::array<Channel, kChannels> channels_;
  Channel background_;
  std::map<BufferId, std::shared_ptr<const AlBuffer>> buffers_;
  BufferId nextBuffer_ = 1;
  int outputRate_ = 22050;
  int outputBits_ = 8;
  bool outputStereo_ = false;
};

// Opens the default output; without one (no sound card), OpenAL's silent
// software mixing; when OpenAL cannot run at all, the headless device on
// `clock`. `message` receives a one-line note whenever a fallback was taken
// and is left empty otherwise.
std::unique_ptr<SoundDevice> CreateSoundDevice(Clock& clock, std::string* message);

}  // namespace varnok
