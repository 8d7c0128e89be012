#include "platform/sdl/desktop_hints.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <vector>

namespace varnok {

namespace {

struct X11Window {
  Display* display = nullptr;
  ::Window window = 0;
};

// The X window behind an SDL window; no display when SDL runs on another
// desktop (Wayland, offscreen).
X11Window X11Of(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return {};
  return {info.info.x11.display, info.info.x11.window};
}

}  // namespace

void BelongToWindow(SDL_Window* window, SDL_Window* owner) {
  // WM_TRANSIENT_FOR: the one hint every window manager keeps to.
  SDL_SetWindowModalFor(window, owner);
}

void MarkModalBeforeShowing(SDL_Window* window) {
  const X11Window x = X11Of(window);
  if (!x.display) return;
  const Atom type = XInternAtom(x.display, "_NET_WM_WINDOW_TYPE", False);
  const Atom dialog = XInternAtom(x.display, "_NET_WM_WINDOW_TYPE_DIALOG", False);
  XChangeProperty(x.display, x.window, type, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&dialog), 1);
  // The state SDL wrote stays; the window manager reads it all when the
  // window is shown.
  const Atom state = XInternAtom(x.display, "_NET_WM_STATE", False);
  const Atom modal = XInternAtom(x.display, "_NET_WM_STATE_MODAL", False);
  std::vector<Atom> atoms;
  Atom actualType = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(x.display, x.window, state, 0, 64, False, XA_ATOM, &actualType, &format,
                         &count, &after, &data) == Success &&
      data && format == 32) {
    const auto* held = reinterpret_cast<const Atom*>(data);
    for (unsigned long i = 0; i < count; ++i) {
      if (held[i] != modal) atoms.push_back(held[i]);
    }
  }
  if (data) XFree(data);
  atoms.push_back(modal);
  XChangeProperty(x.display, x.window, state, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(atoms.data()),
                  static_cast<int>(atoms.size()));
  XFlush(x.display);
}

}  // namespace varnok
