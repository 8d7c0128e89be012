/*
 * Reads back what the X server shows of the SDL window that holds keyboard focus. SDL's
 * window-manager info gives the native display and window, and XSync lets pending drawing land
 * first. XGetImage then grabs the whole window, which is copied pixel by pixel. Any failed step
 * returns an empty Picture.
 */
#include "x11_read_back.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace varnok::testing {

Picture OnScreen() {
  Picture shown;
  SDL_SysWMinfo info;
  // SDL_GetWindowWMInfo needs the version field filled in before it is called.
  SDL_VERSION(&info.version);
  SDL_Window* window = SDL_GetKeyboardFocus();
  if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) {
    return shown;
  }
  Display* display = info.info.x11.display;
  XSync(display, False);
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(display, info.info.x11.window, &attributes)) return shown;
  XImage* image = XGetImage(display, info.info.x11.window, 0, 0,
                            static_cast<unsigned>(attributes.width),
                            static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  if (!image) return shown;
  shown.Resize(attributes.width, attributes.height);
  for (int y = 0; y < attributes.height; ++y) {
    for (int x = 0; x < attributes.width; ++x) {
      shown.At(x, y) = static_cast<uint32_t>(XGetPixel(image, x, y)) | 0xFF000000u;
    }
  }
  XDestroyImage(image);
  return shown;
}

}  // namespace varnok::testing
