// The live state of the cab video: position, mode, clips.
#pragma once

namespace varnok {

struct VideoState {
  int videoFrame = 0;
  int videoMode = 0;
  int shownFrame = -1;
  int playableFrames = 0;
  int reverseRunning = 0;
};

}  // namespace varnok
