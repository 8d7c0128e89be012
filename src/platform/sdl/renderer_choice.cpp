#include "platform/sdl/renderer_choice.h"

#include <cmath>
#include <cstring>

namespace varnok {

namespace {

constexpr unsigned kGlRenderer = 0x1F01;  // GL_RENDERER

// The OpenGL renderer string of an OpenGL renderer's context; "" for others.
std::string GlRendererName(SDL_Renderer* renderer) {
  SDL_RendererInfo info{};
  if (SDL_GetRendererInfo(renderer, &info) != 0 || !info.name) return {};
  if (std::strncmp(info.name, "opengl", 6) != 0) return {};
  // SDL leaves the renderer's context current after creating it.
  if (!SDL_GL_GetCurrentContext()) return {};
  using GetString = const unsigned char* (*)(unsigned);
  auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  if (!getString) return {};
  const unsigned char* name = getString(kGlRenderer);
  return name ? reinterpret_cast<const char*>(name) : std::string();
}

// Tearing is only worth avoiding where the display refreshes at the frame
// rate: on faster displays waiting for the refresh would break the pacing.
bool DisplayAtFrameRate(SDL_Window* window) {
  SDL_DisplayMode mode{};
  if (SDL_GetWindowDisplayMode(window, &mode) != 0) return false;
  return std::abs(mode.refresh_rate - 60) <= 1;
}

SdlPtr<SDL_Renderer> SoftwareRenderer(SDL_Window* window) {
  // Without this SDL draws the software frame through OpenGL again.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  return SdlPtr<SDL_Renderer>(SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE));
}

}  // namespace

bool IsSoftwareRenderer(SDL_Renderer* renderer) {
  SDL_RendererInfo info{};
  return SDL_GetRendererInfo(renderer, &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE);
}

bool IsSoftwareRasteriser(const std::string& glRenderer) {
  for (const char* name : {"llvmpipe", "softpipe", "swrast"}) {
    if (glRenderer.find(name) != std::string::npos) return true;
  }
  return false;
}

ChosenRenderer CreateWindowRenderer(SDL_Window* window) {
  ChosenRenderer chosen;
  const char* asked = SDL_GetHint(SDL_HINT_RENDER_DRIVER);
  if (asked && *asked) {
    chosen.renderer.reset(SDL_CreateRenderer(window, -1, 0));
    SDL_RendererInfo info{};
    if (chosen.renderer && SDL_GetRendererInfo(chosen.renderer.get(), &info) == 0 &&
        (info.flags & SDL_RENDERER_ACCELERATED) && DisplayAtFrameRate(window)) {
      chosen.vsync = SDL_RenderSetVSync(chosen.renderer.get(), 1) == 0;
    }
  } else {
    chosen.renderer.reset(SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED));
    if (chosen.renderer && IsSoftwareRasteriser(GlRendererName(chosen.renderer.get()))) {
      chosen.renderer.reset();
      chosen.renderer = SoftwareRenderer(window);
    } else if (chosen.renderer && DisplayAtFrameRate(window)) {
      chosen.vsync = SDL_RenderSetVSync(chosen.renderer.get(), 1) == 0;
    }
  }
  if (!chosen.renderer) chosen.renderer = SoftwareRenderer(window);
  return chosen;
}

}  // namespace varnok
