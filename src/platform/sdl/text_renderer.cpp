/*
 * Turns SceneText records into textures with SDL2_ttf and draws them through the shared SDL
 * renderer. Fonts are opened on first use per (size, bold, italic) and kept in fonts_. Rendered
 * texts are kept in cache_ under a key made of content and style. Draw marks the entries it uses,
 * and EndFrame drops every entry left unmarked since the previous EndFrame, so EndFrame belongs
 * once per frame after all drawing. An entry made only by Height is not marked, so it lasts until
 * the next EndFrame.
 */
#include "platform/sdl/text_renderer.h"

namespace varnok {

// Example: 0x00FF8000 has alpha 0, so it gives r 255, g 128, b 0, a 255; 0x80FF8000 keeps a 128.
SDL_Color ToSdlColor(uint32_t argb) {
  const auto alpha = static_cast<Uint8>(argb >> 24);
  return SDL_Color{static_cast<Uint8>(argb >> 16), static_cast<Uint8>(argb >> 8),
                   static_cast<Uint8>(argb), alpha == 0 ? Uint8{255} : alpha};
}

// The TTF_Init result is kept so that the destructor calls TTF_Quit only after a successful init.
TextRenderer::TextRenderer(SDL_Renderer* renderer)
    : renderer_(renderer),
      ttfReady_(TTF_Init() == 0),
      regular_(FindJapaneseFont(false)),
      bold_(FindJapaneseFont(true)) {}

// Textures and fonts are released here, fonts before TTF_Quit, since fonts must be closed while
// SDL_ttf is still up.
TextRenderer::~TextRenderer() {
  cache_.clear();
  fonts_.clear();
  if (ttfReady_) TTF_Quit();
}

TTF_Font* TextRenderer::Font(int size, bool bold, bool italic) {
  auto key = std::make_tuple(size, bold, italic);
  if (auto it = fonts_.find(key); it != fonts_.end()) return it->second.get();
  // Without a bold face file, bold requests open the regular file.
  const std::optional<FontFile>& file = bold && bold_ ? bold_ : regular_;
  SdlPtr<TTF_Font> font;
  if (ttfReady_ && file) font.reset(TTF_OpenFontIndex(file->path.c_str(), size, file->index));
  if (font) {
    // A face that is not bold itself is emboldened.
    const bool ownBold = bold && bold_ && bold_->path != (regular_ ? regular_->path : "");
    TTF_SetFontStyle(font.get(),
                     (bold && !ownBold ? TTF_STYLE_BOLD : 0) | (italic ? TTF_STYLE_ITALIC : 0));
  } else {
    SDL_Log("varnok: no font for texts: %s", SDL_GetError());
  }
  // A failed open is stored as a null font too, so later calls for that key return null at once
  // without retrying or logging again.
  return fonts_.emplace(key, std::move(font)).first->second.get();
}

TextRenderer::CachedText* TextRenderer::Rendered(const SceneText& text) {
  // Key: the text, a NUL separator, then size, colour and the two style digits, e.g. "A", 12,
  // 0xFF000000, bold, not italic gives "A\0" + "12,4278190080,10".
  std::string key = text.text;
  key += '\0';
  key += std::to_string(text.size) + ',' + std::to_string(text.colour) + ',' +
         std::to_string(text.bold) + std::to_string(text.italic);
  if (auto it = cache_.find(key); it != cache_.end()) return &it->second;

  CachedText entry;
  if (TTF_Font* font = Font(text.size, text.bold, text.italic)) {
    SdlPtr<SDL_Surface> surface(
        TTF_RenderUTF8_Blended_Wrapped(font, text.text.c_str(), ToSdlColor(text.colour), 0));
    if (surface) {
      entry.texture.reset(SDL_CreateTextureFromSurface(renderer_, surface.get()));
      entry.width = surface->w;
      entry.height = surface->h;
    }
  }
  if (entry.texture) SDL_SetTextureBlendMode(entry.texture.get(), SDL_BLENDMODE_BLEND);
  // Failed renders are cached as entries without texture and with size 0, so they are not retried
  // each frame.
  return &cache_.emplace(std::move(key), std::move(entry)).first->second;
}

void TextRenderer::Draw(const SceneText& text, int dx, int dy) {
  if (!text.visible) return;
  // Empty text or a size of 0 or less renders nothing, but a background box may still be drawn.
  CachedText* rendered = text.text.empty() || text.size <= 0 ? nullptr : Rendered(text);
  if (text.background != 0) {
    const SDL_Color c = ToSdlColor(text.background);
    // Explicit width or height wins; otherwise the box takes the rendered size, e.g. width 0 and a
    // rendered width of 80 give an 80-pixel box.
    SDL_Rect box{text.x + dx, text.y + dy,
                 text.width > 0 ? text.width : (rendered ? rendered->width : 0),
                 text.height > 0 ? text.height : (rendered ? rendered->height : 0)};
    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
    SDL_SetRenderDrawColor(renderer_, c.r, c.g, c.b, c.a);
    SDL_RenderFillRect(renderer_, &box);
  }
  if (!rendered) return;
  // Marked before the texture check, so failed entries also survive EndFrame.
  rendered->used = true;
  if (!rendered->texture) return;
  SDL_Rect where{text.x + dx, text.y + dy, rendered->width, rendered->height};
  SDL_RenderCopy(renderer_, rendered->texture.get(), nullptr, &where);
}

int TextRenderer::Height(const SceneText& text) {
  if (text.text.empty() || text.size <= 0) return 0;
  return Rendered(text)->height;
}

int TextRenderer::Width(const SceneText& text) {
  if (text.text.empty() || text.size <= 0) return 0;
  // Measured with TTF_SizeUTF8 from the font alone, with no texture made or cached.
  TTF_Font* font = Font(text.size, text.bold, text.italic);
  int width = 0;
  int height = 0;
  if (!font || TTF_SizeUTF8(font, text.text.c_str(), &width, &height) != 0) return 0;
  return width;
}

void TextRenderer::EndFrame() {
  // Unmarked entries are destroyed, which frees their textures; the survivors are unmarked for the
  // next frame.
  std::erase_if(cache_, [](auto& item) { return !item.second.used; });
  for (auto& [key, entry] : cache_) entry.used = false;
}

}  // namespace varnok
