/*
 * Wraps the sound device behind channel numbers taken from data. Each call first checks the number
 * against SoundDevice::kChannels. An invalid number does nothing: ChannelPlaying answers false and
 * ChannelVolume answers 0. Several helpers put two device calls together, such as a stop before
 * play, so that the sound starts again from its beginning.
 */
#include "sound/channels.h"

#include "drive/drive.h"
#include "platform/sound_device.h"

namespace varnok {

namespace {

bool Valid(int channel) { return channel >= 0 && channel < SoundDevice::kChannels; }

}  // namespace

bool ChannelPlaying(Drive& d, int channel) {
  return Valid(channel) && (d.services.sound.Status(channel) & SoundDevice::kPlaying) != 0;
}

void PlayChannel(Drive& d, int channel) {
  if (Valid(channel)) d.services.sound.Play(channel);
}

void RestartChannel(Drive& d, int channel) {
  if (!Valid(channel)) return;
  d.services.sound.Stop(channel);
  d.services.sound.Play(channel);
}

void LoopChannel(Drive& d, int channel) {
  if (Valid(channel)) d.services.sound.LoopPlay(channel);
}

void StopChannel(Drive& d, int channel) {
  if (Valid(channel)) d.services.sound.Stop(channel);
}

void LoopIfSilent(Drive& d, int channel) {
  // A channel that already sounds is left alone, so a loop is not cut short and restarted on every
  // call.
  if (!Valid(channel) || ChannelPlaying(d, channel)) return;
  d.services.sound.Stop(channel);
  d.services.sound.LoopPlay(channel);
}

void StopIfPlaying(Drive& d, int channel) {
  // Goes through ChannelPlaying, so an invalid channel is refused there before Stop is reached.
  if (ChannelPlaying(d, channel)) d.services.sound.Stop(channel);
}

void SetChannelVolume(Drive& d, int channel, int hundredthsDb) {
  if (Valid(channel)) d.services.sound.SetVolume(channel, hundredthsDb);
}

int ChannelVolume(Drive& d, int channel) {
  // 0, no attenuation, is also the answer for an invalid channel.
  return Valid(channel) ? d.services.sound.Volume(channel) : 0;
}

void SetChannelRate(Drive& d, int channel, long double ratio) {
  if (Valid(channel)) d.services.sound.SetFrequencyRate(channel, static_cast<double>(ratio));
}

}  // namespace varnok
