// Overlay texts drawn with SDL2_ttf in the Japanese face. Each distinct text
// (content, size, colour, style) becomes one texture, kept while it is drawn.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_map>

#include "platform/screen.h"
#include "platform/sdl/font_files.h"
#include "platform/sdl/sdl_handles.h"

namespace varnok {

class TextRenderer {
 public:
  explicit TextRenderer(SDL_Renderer* renderer);
  ~TextRenderer();
  TextRenderer(const TextRenderer&) = delete;
  TextRenderer& operator=(const TextRenderer&) = delete;

  // At (text.x + dx, text.y + dy) in the current viewport.
  void Draw(const SceneText& text, int dx, int dy);
  // Width in pixels the text takes when drawn; 0 without a font.
  int Width(const SceneText& text);
  // Height in pixels of the text as drawn (all its lines); 0 without a font.
  int Height(const SceneText& text);
  // Frees the textures of texts not drawn since the previous call.
  void EndFrame();
  // Textures die with a reset rendering device.
  void DropTextures() { cache_.clear(); }

 private:
  struct CachedText {
    SdlPtr<SDL_Texture> texture;
    int width = 0;
    int height = 0;
    bool used = false;
  };

  CachedText* Rendered(const SceneText& text);
  TTF_Font* Font(int size, bool bold, bool italic);

  SDL_Renderer* renderer_;
  bool ttfReady_ = false;
  std::optional<FontFile> regular_;
  std::optional<FontFile> bold_;
  std::map<std::tuple<int, bool, bool>, SdlPtr<TTF_Font>> fonts_;
  std::unordered_map<std::string, CachedText> cache_;
};

// 0xAARRGGBB to SDL; colours without alpha (as the data files give them)
// count as opaque.
SDL_Color ToSdlColor(uint32_t argb);

}  // namespace varnok
