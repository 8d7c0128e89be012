// The desktop window on SDL2: the sprite scene, overlay texts, the menu bar
// (Dear ImGui), modal boxes and the open-file dialog.
#pragma once

#include <memory>
#include <string>

#include "platform/screen.h"

struct SDL_Window;

namespace varnok {

// One window for every phase of the program; it starts hidden and shows with
// Show(true) or the first Present. The renderer is SDL's software renderer
// unless SDL_RENDER_DRIVER names another. nullptr (after a message on stderr)
// when no window can be made, so the caller can fall back to running headless.
// All windows share SDL's one event queue: one SdlWindow per program.
std::unique_ptr<Window> CreateSdlWindow(const std::string& title);

// The SDL window behind a window CreateSdlWindow made (nullptr for any
// other): tests act on it as the desktop would, resizing it.
SDL_Window* SdlWindowHandle(Window& window);

// A window nobody watches (a run timed by --seconds): a message box goes to
// stderr and does not wait, and a confirmation answers OK, as the headless
// window's do, so that no box holds the run past its time.
void SetUnattended(Window& window, bool unattended);

// Draws a scene exactly as a window's client area shows it (without menu
// bar), with SDL's software renderer and no window. An empty picture when SDL
// cannot render.
Picture RenderSceneOffscreen(const Scene& scene, int width, int height);

}  // namespace varnok
