// Input pushed into SDL's event queue, as the desktop would deliver it to a
// real window.
#pragma once

#include <SDL.h>

namespace varnok::testing {

// A mouse motion, or a press or release of `button`, at window coordinates
// of the window `windowId` (0: whichever takes it).
inline void PushMouse(Uint32 type, int x, int y, Uint8 button = SDL_BUTTON_LEFT,
                      Uint32 windowId = 0) {
  SDL_Event event{};
  event.type = type;
  if (type == SDL_MOUSEMOTION) {
    event.motion.windowID = windowId;
    event.motion.x = x;
    event.motion.y = y;
  } else {
    event.button.windowID = windowId;
    event.button.button = button;
    event.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    event.button.clicks = 1;
    event.button.x = x;
    event.button.y = y;
  }
  SDL_PushEvent(&event);
}

}  // namespace varnok::testing
