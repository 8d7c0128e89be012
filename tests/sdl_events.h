// Input pushed into SDL's event queue, as the desktop would deliver it to a
// real window.
#pragma once

#include <SDL.h>

#include <vector>

namespace varnok::testing {

// A mouse motion, or a press or release of `button`, at window coordinates.
inline void PushMouse(Uint32 type, int x, int y, Uint8 button = SDL_BUTTON_LEFT) {
  SDL_Event event{};
  event.type = type;
  if (type == SDL_MOUSEMOTION) {
    event.motion.x = x;
    event.motion.y = y;
  } else {
    event.button.button = button;
    event.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    event.button.clicks = 1;
    event.button.x = x;
    event.button.y = y;
  }
  SDL_PushEvent(&event);
}

inline void PushKey(SDL_Keycode key, Uint16 mod = KMOD_NONE, Uint32 type = SDL_KEYDOWN) {
  SDL_Event event{};
  event.type = type;
  event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
  event.key.keysym.sym = key;
  event.key.keysym.scancode = SDL_GetScancodeFromKey(key);
  event.key.keysym.mod = mod;
  SDL_PushEvent(&event);
}

// An event once a modal box is up.
inline void PushEventLater(const SDL_Event& event, Uint32 delayMs) {
  SDL_AddTimer(
      delayMs,
      [](Uint32, void* param) -> Uint32 {
        auto* event = static_cast<SDL_Event*>(param);
        SDL_PushEvent(event);
        delete event;
        return 0;
      },
      new SDL_Event(event));
}

// Key presses once a modal box is up: keys pushed before it opened would be
// thrown away as typed ahead.
inline void PushKeysLater(std::vector<SDL_Keycode> keys, Uint32 delayMs = 150) {
  auto* pending = new std::vector<SDL_Keycode>(std::move(keys));
  SDL_AddTimer(
      delayMs,
      [](Uint32, void* param) -> Uint32 {
        auto* keys = static_cast<std::vector<SDL_Keycode>*>(param);
        for (SDL_Keycode key : *keys) PushKey(key);
        delete keys;
        return 0;
      },
      pending);
}

}  // namespace varnok::testing
