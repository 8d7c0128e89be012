// A sound device that mixes nothing: channels keep their state and play out in
// the Clock's time, and every operation that took effect is written to a log
// that tests read.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/sound_device.h"

namespace varnok {

enum class SoundOp {
  kCreateBuffer,  // value: buffer id, text: path ("" for samples)
  kFreeBuffer,    // value: buffer id
  kFreeAll,
  kSetBuffer,  // value: buffer id (0 when the channel was emptied)
  kPlay,
  kLoopPlay,
  kStop,
  kSetVolume,         // value: hundredths of a decibel
  kSetFrequencyRate,  // value: the ratio
  kSetOutputFormat,   // value: rate, text: "<bits> bit mono|stereo"
  kReinitialise,
  kPlayFile,        // text: path
  kPlayBackground,  // value: buffer id
  kStopFile,
};

const char* SoundOpName(SoundOp op);

struct SoundEvent {
  long double time = 0;  // Clock seconds
  int channel = -1;      // -1 for operations of the whole device
  SoundOp op = SoundOp::kFreeAll;
  double value = 0;
  std::string text;
};

class HeadlessSoundDevice final : public SoundDevice {
 public:
  explicit HeadlessSoundDevice(Clock& clock) : clock_(clock) {}

  const std::vector<SoundEvent>& Events() const { return events_; }
  void ClearEvents() { events_.clear(); }
  // A program run turns the log off: nothing reads it there, and a drive of
  // many hours would log a volume and a pitch for every channel every tick.
  void KeepLog(bool keep) { keepLog_ = keep; }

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

  void SetOutputFormat(int rate, int bits, bool stereo) override;
  bool Reinitialise() override;

  void PlayFile(const std::string& path) override;
  void PlayBackground(BufferId buffer) override;
  void StopFile() override;
  bool FilePlaying() override;

 private:
  struct Buffer {
    int rate = 0;
    long frames = 0;
  };
  struct Channel {
    std::shared_ptr<const Buffer> buffer;
    bool playing = false;
    bool looping = false;
    int volume = 0;
    int frequency = 0;
    // The play position is `position` frames at clock time `since`.
    long double since = 0;
    long double position = 0;
  };

  Channel& At(int channel);
  const Channel& At(int channel) const;
  // Brings the play position up to now; a one-shot that has run out stops.
  void Advance(Channel& channel);
  void Start(int channel, bool looping);
  BufferId Register(std::shared_ptr<const Buffer> buffer, const std::string& path);
  void PlayInBackground(std::shared_ptr<const Buffer> buffer);
  void Record(int channel, SoundOp op, double value = 0, std::string text = {});

  Clock& clock_;
  std::array<Channel, kChannels> channels_;
  Channel background_;
  std::map<BufferId, std::shared_ptr<const Buffer>> buffers_;
  BufferId nextBuffer_ = 1;
  std::vector<SoundEvent> events_;
  bool keepLog_ = true;
};

}  // namespace varnok
