// Loading every sound of a drive into buffers and fixing the channel layout
// by which the rest of the program plays them.
#pragma once

#include <functional>

namespace varnok {

struct Drive;

// Channel of train sound k, route sound k, "[EngineSound1]" row i and
// "[EngineSound3]" row j. (RouteSoundChannel is defined with the station
// stops, which were first to play route sounds.)
int TrainSoundChannel(const Drive& d, int k);
int RouteSoundChannel(const Drive& d, int k);
int MotorRowChannel(const Drive& d, int i);
int GearRowChannel(const Drive& d, int j);

// Loads the train, route, call-out, motor and gear-change sounds in four
// stages, each announced through the progress strip, and gives the channels
// their buffers. `afterRouteSounds` runs once the route sound lengths are
// known (the start clock needs them). A missing file raises FatalError with
// its path followed by "が見つかりません"; a file the sound device cannot use,
// the device's own error text. A file named twice is decoded once and shared.
void LoadSounds(Drive& d, const std::function<void()>& afterRouteSounds = {});

}  // namespace varnok
