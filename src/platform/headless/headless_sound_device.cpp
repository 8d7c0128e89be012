/*
 * Stands in for a sound device that mixes nothing: each buffer keeps only its sample rate and
 * frame count, and each channel keeps a buffer, a volume and a frequency. The play position is not
 * tracked continuously. Instead, Advance works it out from the Clock whenever Stop, Status,
 * SetFrequencyRate or FilePlaying needs it. The background channel for PlayFile and PlayBackground
 * lives outside the channel array, so FreeAll leaves it alone. Each call that changes state goes
 * through Record, which logs it only while the log is kept.
 */
#include "platform/headless/headless_sound_device.h"

#include <climits>
#include <cmath>

#include "platform/ffmpeg/ffmpeg_wav.h"

namespace varnok {
namespace {

// Multiplies rate by ratio, truncates toward zero and clamps the result to 0..INT_MAX. For
// example, 22050 * 1.5 gives 33075, 44100 * 0.00001 gives 0.441 and so 0, and a negative ratio
// gives 0.
int TruncatedFrequency(int rate, double ratio) {
  const double frequency = rate * ratio;
  if (!(frequency > 0)) return 0;  // also NaN
  return frequency >= INT_MAX ? INT_MAX : static_cast<int>(frequency);
}

}  // namespace

const char* SoundOpName(SoundOp op) {
  switch (op) {
    case SoundOp::kCreateBuffer:
      return "create-buffer";
    case SoundOp::kFreeBuffer:
      return "free-buffer";
    case SoundOp::kFreeAll:
      return "free-all";
    case SoundOp::kSetBuffer:
      return "set-buffer";
    case SoundOp::kPlay:
      return "play";
    case SoundOp::kLoopPlay:
      return "loop-play";
    case SoundOp::kStop:
      return "stop";
    case SoundOp::kSetVolume:
      return "set-volume";
    case SoundOp::kSetFrequencyRate:
      return "set-frequency-rate";
    case SoundOp::kSetOutputFormat:
      return "set-output-format";
    case SoundOp::kReinitialise:
      return "reinitialise";
    case SoundOp::kPlayFile:
      return "play-file";
    case SoundOp::kPlayBackground:
      return "play-background";
    case SoundOp::kStopFile:
      return "stop-file";
  }
  // Reached only by a value outside the named enumerators.
  return "?";
}

// Each event is stamped with the clock time of the call; with the log off nothing is stored.
void HeadlessSoundDevice::Record(int channel, SoundOp op, double value, std::string text) {
  if (!keepLog_) return;
  events_.push_back(SoundEvent{clock_.NowSeconds(), channel, op, value, std::move(text)});
}

// An index outside 0..kChannels-1 throws instead of touching the array; the const overload reuses
// this check.
HeadlessSoundDevice::Channel& HeadlessSoundDevice::At(int channel) {
  if (channel < 0 || channel >= kChannels) {
    throw SoundError("sound channel " + std::to_string(channel) + " does not exist");
  }
  return channels_[channel];
}

const HeadlessSoundDevice::Channel& HeadlessSoundDevice::At(int channel) const {
  return const_cast<HeadlessSoundDevice*>(this)->At(channel);
}

// The position grows by elapsed seconds times frequency: at 22050 Hz, 0.5 s adds 11025 frames. A
// one-shot past the end stops at the last frame, while a loop wraps, so 11025 in a 10000-frame
// buffer becomes 1025. `since` is reset even when silent, so later time is not counted twice.
void HeadlessSoundDevice::Advance(Channel& c) {
  const long double now = clock_.NowSeconds();
  if (c.playing && c.buffer) {
    c.position += (now - c.since) * c.frequency;
    const long frames = c.buffer->frames;
    if (c.position >= frames) {
      if (!c.looping) {
        c.playing = false;
        c.position = frames;
      } else if (frames > 0) {
        c.position = std::fmod(c.position, static_cast<long double>(frames));
      }
    }
  }
  c.since = now;
}

SoundDevice::BufferId HeadlessSoundDevice::Register(std::shared_ptr<const Buffer> buffer,
                                                    const std::string& path) {
  // Ids start at 1 and only grow, so a freed id is never handed out again and 0 can stand for an
  // empty channel in the log.
  const BufferId id = nextBuffer_++;
  buffers_.emplace(id, std::move(buffer));
  Record(-1, SoundOp::kCreateBuffer, id, path);
  return id;
}

SoundDevice::BufferId HeadlessSoundDevice::CreateBuffer(const std::string& path) {
  std::string error;
  const auto sound = LoadWav(path, &error);
  if (!sound) throw SoundError(error);
  // Only the rate and frame count of the loaded sound are kept; a load failure throws with the
  // loader's message.
  return Register(std::make_shared<const Buffer>(Buffer{sound->rate, sound->Frames()}), path);
}

SoundDevice::BufferId HeadlessSoundDevice::CreateBufferPcm16(const short*, long frames,
                                                             int channels, int rate) {
  if (frames < 0 || channels < 1 || rate < 1) throw SoundError("unusable sound samples");
  // The samples themselves are never read; zero frames is accepted.
  return Register(std::make_shared<const Buffer>(Buffer{rate, frames}), "");
}

void HeadlessSoundDevice::FreeBuffer(BufferId buffer) {
  // Freeing an unknown id logs nothing.
  if (buffers_.erase(buffer)) Record(-1, SoundOp::kFreeBuffer, buffer);
}

double HeadlessSoundDevice::BufferSeconds(BufferId buffer) const {
  const auto found = buffers_.find(buffer);
  if (found == buffers_.end() || found->second->rate <= 0) return 0;
  // Frames over rate: 44100 frames at 22050 Hz is 2.0 s. An unknown id or a rate of zero or less
  // gives 0.
  return static_cast<double>(found->second->frames) / found->second->rate;
}

void HeadlessSoundDevice::FreeAll() {
  // Channels keep their volume; the background channel is not touched.
  for (Channel& c : channels_) {
    c.buffer.reset();
    c.playing = false;
    c.looping = false;
    c.frequency = 0;
  }
  buffers_.clear();
  Record(-1, SoundOp::kFreeAll);
}

void HeadlessSoundDevice::SetBuffer(int channel, BufferId buffer) {
  Channel& c = At(channel);
  const auto found = buffers_.find(buffer);
  // An unknown id empties the channel rather than failing.
  c.buffer = found == buffers_.end() ? nullptr : found->second;
  c.playing = false;
  c.looping = false;
  c.position = 0;
  c.frequency = c.buffer ? c.buffer->rate : 0;
  Record(channel, SoundOp::kSetBuffer, c.buffer ? buffer : 0);
}

bool HeadlessSoundDevice::HasBuffer(int channel) const { return At(channel).buffer != nullptr; }

void HeadlessSoundDevice::Start(int channel, bool looping) {
  Channel& c = At(channel);
  if (!c.buffer) return;
  c.playing = true;
  c.looping = looping;
  // Every start replays from frame 0, even on a channel already playing.
  c.position = 0;
  c.since = clock_.NowSeconds();
  Record(channel, looping ? SoundOp::kLoopPlay : SoundOp::kPlay);
}

void HeadlessSoundDevice::Play(int channel) { Start(channel, false); }

void HeadlessSoundDevice::LoopPlay(int channel) { Start(channel, true); }

void HeadlessSoundDevice::Stop(int channel) {
  Channel& c = At(channel);
  if (!c.buffer) return;
  // Brings the position up to now before the channel stops, so the stop point is where it stopped.
  Advance(c);
  c.playing = false;
  Record(channel, SoundOp::kStop);
}

int HeadlessSoundDevice::Status(int channel) {
  Channel& c = At(channel);
  // Advancing first lets a one-shot that has run out report silent.
  Advance(c);
  if (!c.buffer || !c.playing) return kSilent;
  return c.looping ? kPlaying | kLooping : kPlaying;
}

void HeadlessSoundDevice::SetVolume(int channel, int hundredthsDb) {
  Channel& c = At(channel);
  if (!c.buffer) return;
  c.volume = hundredthsDb;
  Record(channel, SoundOp::kSetVolume, hundredthsDb);
}

int HeadlessSoundDevice::Volume(int channel) const { return At(channel).volume; }

void HeadlessSoundDevice::SetFrequencyRate(int channel, double ratio) {
  Channel& c = At(channel);
  if (!c.buffer) return;
  Advance(c);  // the time played so far ran at the old frequency
  // The ratio applies to the buffer's own rate, not the current frequency, so calls do not
  // compound: 2.0 and then 0.5 leaves half the rate.
  c.frequency = TruncatedFrequency(c.buffer->rate, ratio);
  Record(channel, SoundOp::kSetFrequencyRate, ratio);
}

int HeadlessSoundDevice::Frequency(int channel) const { return At(channel).frequency; }

void HeadlessSoundDevice::SetOutputFormat(int rate, int bits, bool stereo) {
  // Only logged; nothing here depends on the format.
  Record(-1, SoundOp::kSetOutputFormat, rate,
         std::to_string(bits) + (stereo ? " bit stereo" : " bit mono"));
}

bool HeadlessSoundDevice::Reinitialise() {
  FreeAll();
  // Unlike FreeAll, this also resets volume and position on every channel.
  for (Channel& c : channels_) c = Channel{};
  Record(-1, SoundOp::kReinitialise);
  return true;
}

// Replaces whatever was playing and plays once from the start. The buffer is dereferenced, so it
// must not be null.
void HeadlessSoundDevice::PlayInBackground(std::shared_ptr<const Buffer> buffer) {
  background_ = Channel{};
  background_.buffer = std::move(buffer);
  background_.frequency = background_.buffer->rate;
  background_.playing = true;
  background_.since = clock_.NowSeconds();
}

void HeadlessSoundDevice::PlayFile(const std::string& path) {
  std::string error;
  const auto sound = LoadWav(path, &error);
  if (!sound) throw SoundError(error);
  // This buffer gets no id and is not in buffers_, so FreeBuffer and FreeAll cannot reach it.
  PlayInBackground(std::make_shared<const Buffer>(Buffer{sound->rate, sound->Frames()}));
  Record(-1, SoundOp::kPlayFile, 0, path);
}

void HeadlessSoundDevice::PlayBackground(BufferId buffer) {
  const auto found = buffers_.find(buffer);
  // An unknown id is ignored without logging.
  if (found == buffers_.end()) return;
  PlayInBackground(found->second);
  Record(-1, SoundOp::kPlayBackground, buffer);
}

void HeadlessSoundDevice::StopFile() {
  background_ = Channel{};
  Record(-1, SoundOp::kStopFile);
}

bool HeadlessSoundDevice::FilePlaying() {
  // Advancing first makes a finished one-shot report false.
  Advance(background_);
  return background_.playing;
}

}  // namespace varnok
