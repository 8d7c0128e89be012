// Channel operations by sound number as data files give them. A number
// outside the channel table plays nothing instead of failing mid-drive.
#pragma once

namespace varnok {

struct Drive;

bool ChannelPlaying(Drive& d, int channel);
// Rewind and play once.
void PlayChannel(Drive& d, int channel);
// Stop, then play from the beginning.
void RestartChannel(Drive& d, int channel);
void LoopChannel(Drive& d, int channel);
void StopChannel(Drive& d, int channel);
// Stop, then loop from the beginning, unless the channel already sounds.
void LoopIfSilent(Drive& d, int channel);
// Stops the channel only when it sounds.
void StopIfPlaying(Drive& d, int channel);
// Attenuation in hundredths of a decibel; the last value asked for.
void SetChannelVolume(Drive& d, int channel, int hundredthsDb);
int ChannelVolume(Drive& d, int channel);
// Playback frequency := the buffer's own rate x ratio.
void SetChannelRate(Drive& d, int channel, long double ratio);

}  // namespace varnok
