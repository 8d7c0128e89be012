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

}  // namespace varnok
