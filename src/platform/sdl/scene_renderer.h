// Draws a Scene on an SDL renderer: background, video picture with the texts
// written on it, sprites in draw order, the other texts. Shared by the window
// and the offscreen renderer. Picture textures are made once per picture;
// the video streams into one texture, updated only when its picture changes.
#pragma once

#include <optional>
#include <unordered_map>

#include "platform/screen.h"
#include "platform/sdl/sdl_handles.h"
#include "platform/sdl/text_renderer.h"

namespace varnok {

// Where one sprite lands: the part of its pattern inside the picture, the
// rectangle it covers and the rotation centre relative to that rectangle.
struct SpriteBlit {
  SDL_Rect source;
  SDL_FRect target;
  SDL_FPoint centre;
  double degrees;
};

// nullopt when the pattern lies outside the picture or the size is empty.
std::optional<SpriteBlit> PlaceSprite(const ScenePicture& picture, const Sprite& sprite);

// Rows [top, bottom) of the view.
struct RowSpan {
  int top = 0;
  int bottom = 0;
  bool operator==(const RowSpan&) const = default;
};
using RowSpans = std::vector<RowSpan>;
// Sorted, and spans that overlap or lie close together made one.
void JoinRows(RowSpans& rows);

class SceneRenderer {
 public:
  explicit SceneRenderer(SDL_Renderer* renderer) : renderer_(renderer), texts_(renderer) {}

  // The video picture covers its place whole: in the format given here (the
  // window's own, say) it is copied without a conversion.
  void SetVideoFormat(Uint32 format) { videoFormat_ = format; }
  // Fills the current viewport, or only the given rows of it (the rest is
  // left as it is); picture textures not in this scene are freed.
  void Draw(const Scene& scene, const RowSpans* rows = nullptr);
  // The rows of the view whose pixels may differ between `before`, the scene
  // drawn last, and `after`, in order and apart; nullopt when any may.
  std::optional<RowSpans> ChangedRows(const Scene& before, const Scene& after);
  void DropTextures();
  // Width of a text as Draw would write it.
  int TextWidth(const SceneText& text) { return texts_.Width(text); }

 private:
  struct PictureTexture {
    std::weak_ptr<const Picture> owner;
    SdlPtr<SDL_Texture> texture;
    bool used = false;
    std::vector<bool> opaqueRows;
    // Every pixel shows or lets through whole (a cut-out colour, no soft
    // edges): a turned copy drawn on a clear picture blends as the original.
    bool cutOut = false;
    SDL_BlendMode mode = SDL_BLENDMODE_BLEND;
    void UseMode(SDL_BlendMode wanted) {
      if (wanted == mode) return;
      SDL_SetTextureBlendMode(texture.get(), wanted);
      mode = wanted;
    }
  };
  // A pattern turned once and kept while it is drawn at that angle (a needle
  // standing still), as a square picture with the pattern at its centre.
  struct TurnedPattern {
    const Picture* picture = nullptr;
    SDL_Rect source{};
    SDL_FRect target{};  // the pattern's place in the square
    SDL_FPoint centre{};
    double degrees = 0;
    int side = 0;
    SdlPtr<SDL_Texture> texture;
    uint64_t lastUse = 0;
  };

  PictureTexture& TextureOf(const std::shared_ptr<const Picture>& picture);
  void DrawVideo(const Scene& scene);
  void DrawVideoTexts(const Scene& scene, const std::vector<SceneText>& texts);
  // The video picture's place in the view; nullopt without a picture.
  static std::optional<SDL_Rect> VideoRect(const Scene& scene);
  // Cuts what follows at the video picture's edges, or stops cutting; within
  // the rows drawn either way. False when nothing of it would show.
  bool ClipToVideo(const Scene& scene, bool clip);
  // The whole scene under the rows drawn (all when none are set).
  void DrawRows(const Scene& scene, const std::vector<int>& order);
  // The rows a sprite or a text may cover; nullopt when it draws nothing.
  static std::optional<RowSpan> VideoRows(const Scene& scene);
  static std::optional<RowSpan> SpriteRows(const Scene& scene, const Sprite& sprite);
  static RowSpan BlitRows(const SpriteBlit& blit, const Sprite& sprite, int offsetY);
  std::optional<RowSpan> TextRows(const SceneText& text, int dy);
  // A sprite of the picture `entry`, placed by `blit` (before the offset).
  void DrawSprite(const Scene& scene, const Sprite& sprite, const ScenePicture& entry,
                  SpriteBlit blit);
  // A sprite's pattern, unturned, from `source` in the picture to `target`.
  void CopyPicture(PictureTexture& picture, const SDL_Rect& source, const SDL_FRect& target);
  // A sprite's pattern turned about `blit.centre`.
  void DrawTurned(PictureTexture& picture, const Picture* key, const SpriteBlit& blit);
  // The kept copy of the pattern turned so, made if need be; nullptr when
  // none can be made.
  TurnedPattern* Turned(PictureTexture& picture, const Picture* key, const SpriteBlit& blit);
  void MarkUsedPictures(const Scene& scene);
  void FreeUnusedPictures();

  SDL_Renderer* renderer_;
  TextRenderer texts_;
  std::unordered_map<const Picture*, PictureTexture> pictures_;
  SdlPtr<SDL_Texture> video_;
  Uint32 videoFormat_ = SDL_PIXELFORMAT_ARGB8888;
  std::vector<TurnedPattern> turned_;
  uint64_t turnedDraws_ = 0;  // the clock of lastUse
  const Picture* videoPicture_ = nullptr;
  uint64_t videoVersion_ = 0;
  bool clippedToVideo_ = false;
  // The rows being drawn, across the whole view; nullopt: all.
  std::optional<SDL_Rect> rows_;
  bool clipEmpty_ = false;
};

}  // namespace varnok
