// Owning handles for SDL objects.
#pragma once

#include <SDL.h>
#include <SDL_ttf.h>

#include <memory>

namespace varnok {

// One overload per SDL handle type; the pointer type picks the matching destroy or free call.
struct SdlDeleter {
  void operator()(SDL_Window* p) const { SDL_DestroyWindow(p); }
  void operator()(SDL_Renderer* p) const { SDL_DestroyRenderer(p); }
  void operator()(SDL_Texture* p) const { SDL_DestroyTexture(p); }
  void operator()(SDL_Surface* p) const { SDL_FreeSurface(p); }
  void operator()(TTF_Font* p) const { TTF_CloseFont(p); }
};

// unique_ptr never calls the deleter on a null handle, so an empty SdlPtr needs no check.
template <typename T>
using SdlPtr = std::unique_ptr<T, SdlDeleter>;

}  // namespace varnok
