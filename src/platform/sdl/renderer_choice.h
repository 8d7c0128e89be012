// Which SDL renderer draws a window. A GPU's renderer, waiting for the
// display's refresh; where the "accelerated" renderer is only a software
// rasteriser (Mesa's llvmpipe under Xvfb or without a GPU driver), SDL's own
// software renderer on plain X11 shared memory instead: the same frames for
// half the processor time and a third less memory. SDL_RENDER_DRIVER, when
// set, is kept (the driving window sets "software" as its default, so a GPU
// is the user's choice).
#pragma once

#include <string>

#include "platform/sdl/sdl_handles.h"

namespace varnok {

// True for the renderer names of software rasterisers behind OpenGL.
bool IsSoftwareRasteriser(const std::string& glRenderer);
// SDL's own renderer, drawing into the window's surface.
bool IsSoftwareRenderer(SDL_Renderer* renderer);

struct ChosenRenderer {
  SdlPtr<SDL_Renderer> renderer;
  bool vsync = false;
};

// nullptr renderer when the window cannot be drawn in at all.
ChosenRenderer CreateWindowRenderer(SDL_Window* window);

}  // namespace varnok
