// What the desktop's window manager is told about the windows beside the
// driving window: they belong to it (kept above it, raised with it, never
// lost behind it), and a modal dialog is marked as one. SDL 2 says the first
// only on X11 and never the second, so Xlib says it here; on any other
// desktop these do what SDL can and nothing more.
#pragma once

struct SDL_Window;

namespace varnok {

// `window` belongs to `owner` for as long as both live.
void BelongToWindow(SDL_Window* window, SDL_Window* owner);

// A dialog that keeps the other windows from answering. The window manager
// forgets a window's state whenever the window is hidden, so this is said
// again before every showing, while the window is still hidden.
void MarkModalBeforeShowing(SDL_Window* window);

}  // namespace varnok
