// A desktop of the test's own: an X server (Xvfb) with a window manager on it
// (openbox), so that the program's windows are framed, stacked and focused
// as on a user's desktop. While it lives DISPLAY names it, so SDL windows
// made meanwhile open on it. Through Xlib the test reads back what the window
// manager made of them, and clicks and types through the XTEST extension as a
// user's mouse and keyboard would: focus changes included.
//
// Xlib's names (None, Bool, Window...) stay in x11_desktop.cpp; windows are
// X window ids here.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

struct SDL_Window;
struct _XDisplay;

namespace varnok::testing {

using XWindowId = unsigned long;

class X11Desktop {
 public:
  X11Desktop();
  ~X11Desktop();
  X11Desktop(const X11Desktop&) = delete;
  X11Desktop& operator=(const X11Desktop&) = delete;

  // False when the server or the window manager did not come up; Error() says why.
  bool Ok() const { return display_ != nullptr && error_.empty(); }
  const std::string& Error() const { return error_; }

  static XWindowId IdOf(SDL_Window* window);

  // Read back from the server.
  XWindowId TransientFor(XWindowId window) const;
  std::vector<std::string> NetWmState(XWindowId window) const;
  // The managed windows, bottom first (_NET_CLIENT_LIST_STACKING).
  std::vector<XWindowId> Stacking() const;
  // Whether `upper` is stacked above `lower`; false when either is unlisted.
  bool StackedAbove(XWindowId upper, XWindowId lower) const;
  bool Listed(XWindowId window) const;
  // The window frame's top edge (_NET_FRAME_EXTENTS): 0 without a frame.
  int FrameTop(XWindowId window) const;
  XWindowId Focused() const;

  // A press and release of the left button at x, y of the window.
  void Click(XWindowId window, int x, int y);
  // A press and release of a key (an X keysym name: "Escape", "F5", "a").
  void Key(const std::string& keysym);
  // What a pager's close button does: _NET_CLOSE_WINDOW to the window manager.
  void AskToClose(XWindowId window);
  // The whole screen, 0xAARRGGBB, row by row.
  std::vector<uint32_t> ScreenPixels(int& width, int& height) const;
  // A window's own area as the screen shows it, the same way.
  std::vector<uint32_t> WindowPixels(XWindowId window, int& width, int& height) const;
  // Waits until the server has handled everything sent.
  void Sync() const;

 private:
  std::vector<uint32_t> Pixels(XWindowId window, int width, int height) const;
  _XDisplay* display_ = nullptr;
  pid_t server_ = -1;
  pid_t manager_ = -1;
  std::string oldDisplay_;
  bool hadDisplay_ = false;
  bool displaySet_ = false;
  std::string error_;
};

}  // namespace varnok::testing
