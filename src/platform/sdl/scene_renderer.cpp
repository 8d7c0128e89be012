/*
 * Draws a Scene through one SDL renderer and works out which rows of the view changed between two
 * scenes, so a caller can redraw only those. Draw marks the pictures in use and takes the draw
 * order once. It then runs DrawRows over the whole viewport or once per row span, with rows_
 * holding the band and ClipToVideo folding it into the clip rectangle. Picture textures live in
 * pictures_, keyed by the picture's address and checked through a weak owner. Turned sprites may
 * draw from a short kept list of pre-turned squares, and each Draw frees textures of pictures the
 * scene no longer lists.
 */
#include "platform/sdl/scene_renderer.h"

#include <algorithm>
#include <cmath>

namespace varnok {

namespace {

// The texture has the picture's size and takes its pixels at four bytes each (pitch width * 4). On
// failure the empty handle comes back after a log line, and callers check it before drawing.
SdlPtr<SDL_Texture> MakeTexture(SDL_Renderer* renderer, const Picture& picture, int access,
                                Uint32 format = SDL_PIXELFORMAT_ARGB8888) {
  SdlPtr<SDL_Texture> texture(
      SDL_CreateTexture(renderer, format, access, picture.width, picture.height));
  if (!texture) {
    SDL_Log("varnok: cannot make a %dx%d texture: %s", picture.width, picture.height,
            SDL_GetError());
    return texture;
  }
  SDL_UpdateTexture(texture.get(), nullptr, picture.pixels.data(), picture.width * 4);
  // Cab pictures are pixel art: stretching must not blur their edges.
  SDL_SetTextureScaleMode(texture.get(), SDL_ScaleModeNearest);
  return texture;
}

// Which rows of the picture nothing shows through, and whether every pixel
// shows or lets through whole: one pass over the picture.
void ReadCoverage(const Picture& picture, std::vector<bool>& opaqueRows, bool& cutOut) {
  // Every row starts opaque and cutOut starts true; a pixel can only clear them. Alpha is the top
  // byte of each pixel: a row of 0xFF and 0x00 pixels is not opaque but keeps cutOut, while one
  // pixel of alpha 0x80 clears cutOut for the whole picture.
  opaqueRows.assign(static_cast<size_t>(picture.height), true);
  cutOut = true;
  for (int y = 0; y < picture.height; ++y) {
    const auto row = picture.pixels.begin() + static_cast<ptrdiff_t>(y) * picture.width;
    for (auto pixel = row; pixel != row + picture.width; ++pixel) {
      const uint32_t alpha = *pixel >> 24;
      if (alpha != 0xFF) opaqueRows[y] = false;
      if (alpha != 0 && alpha != 0xFF) cutOut = false;
    }
  }
}

// The renderer's target, viewport, clip and drawing colour and mode, put
// back as they were when this goes.
class KeptRendererState {
 public:
  // Saved on construction and written back by the destructor, so Turned can switch to a target
  // texture and leave from any step without changing the frame's state.
  explicit KeptRendererState(SDL_Renderer* renderer)
      : renderer_(renderer), target_(SDL_GetRenderTarget(renderer)) {
    SDL_RenderGetViewport(renderer, &viewport_);
    clipped_ = SDL_RenderIsClipEnabled(renderer);
    SDL_RenderGetClipRect(renderer, &clip_);
    SDL_GetRenderDrawColor(renderer, &r_, &g_, &b_, &a_);
    SDL_GetRenderDrawBlendMode(renderer, &mode_);
  }
  ~KeptRendererState() {
    SDL_SetRenderTarget(renderer_, target_);
    SDL_RenderSetViewport(renderer_, &viewport_);
    // When clipping was off, the saved rectangle is not applied: nullptr turns clipping off again.
    SDL_RenderSetClipRect(renderer_, clipped_ ? &clip_ : nullptr);
    SDL_SetRenderDrawColor(renderer_, r_, g_, b_, a_);
    SDL_SetRenderDrawBlendMode(renderer_, mode_);
  }
  KeptRendererState(const KeptRendererState&) = delete;
  KeptRendererState& operator=(const KeptRendererState&) = delete;

 private:
  SDL_Renderer* renderer_;
  SDL_Texture* target_;
  SDL_Rect viewport_{};
  bool clipped_ = false;
  SDL_Rect clip_{};
  Uint8 r_ = 0, g_ = 0, b_ = 0, a_ = 0;
  SDL_BlendMode mode_ = SDL_BLENDMODE_NONE;
};

}  // namespace

// Spans are sorted by top and empty ones dropped; a span starting within kJoin rows of the last
// kept bottom extends it. Example: {0,10},{20,30},{50,60}: 20 <= 26 merges into {0,30}, and 50 >
// 46 starts a new span.
void JoinRows(RowSpans& rows) {
  // Rows close together are drawn as one: each run goes over the whole list.
  constexpr int kJoin = 16;
  std::sort(rows.begin(), rows.end(),
            [](const RowSpan& a, const RowSpan& b) { return a.top < b.top; });
  RowSpans joined;
  for (const RowSpan& span : rows) {
    if (span.bottom <= span.top) continue;
    if (!joined.empty() && span.top <= joined.back().bottom + kJoin) {
      joined.back().bottom = std::max(joined.back().bottom, span.bottom);
    } else {
      joined.push_back(span);
    }
  }
  rows = std::move(joined);
}

// The picture is read as a grid of patterns numbered row by row; a non-positive pattern size means
// the whole picture. Example: 64x32 with 16x16 patterns gives 4 columns and 2 rows, and pattern 5
// starts at left 5%4*16=16, top 5/4*16=16. A sprite width of 32 then gives scaleX 2.
std::optional<SpriteBlit> PlaceSprite(const ScenePicture& entry, const Sprite& sprite) {
  if (!entry.picture || entry.picture->Empty()) return std::nullopt;
  const Picture& picture = *entry.picture;
  const int patternW = entry.patternWidth > 0 ? entry.patternWidth : picture.width;
  const int patternH = entry.patternHeight > 0 ? entry.patternHeight : picture.height;
  // At least one column and one row, even for a pattern larger than the picture; the source is
  // then cut at the picture's edge by the min below.
  const int columns = std::max(1, picture.width / patternW);
  const int rows = std::max(1, picture.height / patternH);
  if (sprite.pattern < 0 || sprite.pattern >= columns * rows) return std::nullopt;
  const int left = sprite.pattern % columns * patternW;
  const int top = sprite.pattern / columns * patternH;
  const int right = std::min(left + patternW, picture.width);
  const int bottom = std::min(top + patternH, picture.height);
  const int width = sprite.width > 0 ? sprite.width : patternW;
  const int height = sprite.height > 0 ? sprite.height : patternH;
  if (right <= left || bottom <= top || width <= 0 || height <= 0) return std::nullopt;

  // A pattern cut off by the picture's edge keeps its scale.
  const float scaleX = static_cast<float>(width) / patternW;
  const float scaleY = static_cast<float>(height) / patternH;
  SpriteBlit blit;
  blit.source = SDL_Rect{left, top, right - left, bottom - top};
  blit.target = SDL_FRect{static_cast<float>(sprite.x), static_cast<float>(sprite.y),
                          blit.source.w * scaleX, blit.source.h * scaleY};
  blit.centre = SDL_FPoint{width / 2.0f, height / 2.0f};
  // Angles count 1024 to a whole turn: angle 256 gives 90 degrees.
  blit.degrees = sprite.angle * 360.0 / 1024.0;
  return blit;
}

// operator[] makes an empty entry for an unseen address, and an empty weak owner counts as
// expired, so both first use and a reused address upload here. Turned copies kept under the old
// picture at that address are dropped so they are not drawn for the new one. Setting owner even
// after a failed upload is what stops the retry.
SceneRenderer::PictureTexture& SceneRenderer::TextureOf(
    const std::shared_ptr<const Picture>& picture) {
  PictureTexture& entry = pictures_[picture.get()];
  // A new picture may reuse a freed one's address; a failed upload is not retried.
  if (entry.owner.expired()) {
    std::erase_if(turned_,
                  [&](const TurnedPattern& kept) { return kept.picture == picture.get(); });
    entry.owner = picture;
    entry.texture = MakeTexture(renderer_, *picture, SDL_TEXTUREACCESS_STATIC);
    ReadCoverage(*picture, entry.opaqueRows, entry.cutOut);
    if (entry.texture) SDL_SetTextureBlendMode(entry.texture.get(), SDL_BLENDMODE_BLEND);
  }
  entry.used = true;
  return entry;
}

// The streaming texture is remade when its size differs from the picture's, which also covers
// having none, since width and height then stay 0. Otherwise pixels are uploaded only when the
// picture object or its version changed since the last draw. Blending is off, so nothing under the
// copy shows.
void SceneRenderer::DrawVideo(const Scene& scene) {
  if (!scene.video || scene.video->Empty()) return;
  const Picture& picture = *scene.video;
  int width = 0;
  int height = 0;
  if (video_) SDL_QueryTexture(video_.get(), nullptr, nullptr, &width, &height);
  if (width != picture.width || height != picture.height) {
    video_ = MakeTexture(renderer_, picture, SDL_TEXTUREACCESS_STREAMING, videoFormat_);
  } else if (scene.video.get() != videoPicture_ || scene.videoVersion != videoVersion_) {
    SDL_UpdateTexture(video_.get(), nullptr, picture.pixels.data(), picture.width * 4);
  }
  videoPicture_ = scene.video.get();
  videoVersion_ = scene.videoVersion;
  if (!video_) return;
  SDL_SetTextureBlendMode(video_.get(), SDL_BLENDMODE_NONE);
  SDL_Rect where{scene.videoX + scene.offsetX, scene.videoY + scene.offsetY, picture.width,
                 picture.height};
  SDL_RenderCopy(renderer_, video_.get(), nullptr, &where);
}

// A positive video area size overrides the picture's own, so the clip can differ from what
// DrawVideo copies.
std::optional<SDL_Rect> SceneRenderer::VideoRect(const Scene& scene) {
  if (!scene.video || scene.video->Empty()) return std::nullopt;
  return SDL_Rect{scene.videoX + scene.offsetX, scene.videoY + scene.offsetY,
                  scene.videoAreaWidth > 0 ? scene.videoAreaWidth : scene.video->width,
                  scene.videoAreaHeight > 0 ? scene.videoAreaHeight : scene.video->height};
}

// Asking for the state already set returns the last answer without touching the renderer. Draw
// therefore sets clippedToVideo_ to true before asking for false, to force a new clip after rows_
// changes. The clip is rows_, the video rectangle, their intersection, or none at all.
bool SceneRenderer::ClipToVideo(const Scene& scene, bool clip) {
  if (clip == clippedToVideo_) return !clipEmpty_;
  clippedToVideo_ = clip;
  const std::optional<SDL_Rect> video = clip ? VideoRect(scene) : std::nullopt;
  std::optional<SDL_Rect> cut = rows_;
  if (video && cut) {
    SDL_Rect both{};
    if (!SDL_IntersectRect(&*video, &*cut, &both)) both = SDL_Rect{};
    cut = both;
  } else if (video) {
    cut = video;
  }
  // An empty rectangle would turn cutting off: nothing is drawn instead.
  clipEmpty_ = cut && (cut->w <= 0 || cut->h <= 0);
  // When the cut is empty, the previous clip stays set and callers skip drawing on false.
  if (!clipEmpty_) SDL_RenderSetClipRect(renderer_, cut ? &*cut : nullptr);
  return !clipEmpty_;
}

// Texts are placed from the video rectangle's top-left. Cutting always goes back off afterwards,
// leaving only rows_ as the clip.
void SceneRenderer::DrawVideoTexts(const Scene& scene, const std::vector<SceneText>& texts) {
  const std::optional<SDL_Rect> picture = VideoRect(scene);
  if (texts.empty() || !picture) return;
  // Written on the picture: nothing reaches past its edges.
  if (ClipToVideo(scene, true)) {
    for (const SceneText& text : texts) texts_.Draw(text, picture->x, picture->y);
  }
  ClipToVideo(scene, false);
}

// The scene offset is added here, after PlaceSprite; row counting adds offsetY in BlitRows
// instead. Whole turns, including -1024, leave a zero remainder and take the unturned copy.
void SceneRenderer::DrawSprite(const Scene& scene, const Sprite& sprite, const ScenePicture& entry,
                               SpriteBlit blit) {
  PictureTexture& picture = TextureOf(entry.picture);
  if (!picture.texture) return;
  blit.target.x += static_cast<float>(scene.offsetX);
  blit.target.y += static_cast<float>(scene.offsetY);
  if (sprite.angle % 1024 == 0) {
    CopyPicture(picture, blit.source, blit.target);
  } else {
    DrawTurned(picture, entry.picture.get(), blit);
  }
}

void SceneRenderer::DrawTurned(PictureTexture& picture, const Picture* key,
                               const SpriteBlit& blit) {
  // Turned, even an opaque picture leaves its corners see-through.
  picture.UseMode(SDL_BLENDMODE_BLEND);
  if (TurnedPattern* turned = Turned(picture, key, blit)) {
    const SDL_FRect square{blit.target.x - turned->target.x, blit.target.y - turned->target.y,
                           static_cast<float>(turned->side), static_cast<float>(turned->side)};
    SDL_RenderCopyF(renderer_, turned->texture.get(), nullptr, &square);
    return;
  }
  SDL_RenderCopyExF(renderer_, picture.texture.get(), &blit.source, &blit.target, blit.degrees,
                    &blit.centre, SDL_FLIP_NONE);
}

// Blended onto a clear square, cut-out pixels of alpha 0 or 255 keep their effect, so the square
// later blends as the original would. A match needs the same picture, source, size, centre and
// angle but not position, so a needle that moves without turning reuses its copy. The returned
// pointer points into turned_ and holds only until turned_ next changes.
SceneRenderer::TurnedPattern* SceneRenderer::Turned(PictureTexture& picture, const Picture* key,
                                                    const SpriteBlit& blit) {
  // Turning a needle costs a software renderer two pictures made and three
  // passes over them on every frame; a needle standing still is turned once.
  // Only whole-pixel places give the very pixels of turning it in place.
  const SDL_FRect& t = blit.target;
  auto whole = [](float v) { return v == static_cast<float>(static_cast<int>(v)); };
  // Example: a target at x 10.5 is not whole and is turned anew on each draw.
  if (!picture.cutOut || !whole(t.x) || !whole(t.y) || !whole(t.w) || !whole(t.h)) return nullptr;
  ++turnedDraws_;
  for (TurnedPattern& kept : turned_) {
    if (kept.picture == key && kept.degrees == blit.degrees && kept.target.w == t.w &&
        kept.target.h == t.h && kept.centre.x == blit.centre.x && kept.centre.y == blit.centre.y &&
        SDL_RectEquals(&kept.source, &blit.source)) {
      kept.lastUse = turnedDraws_;
      return &kept;
    }
  }
  constexpr size_t kKept = 32;
  // At kKept copies, the least recently used one is dropped before a new one is made.
  if (turned_.size() >= kKept) {
    turned_.erase(
        std::min_element(turned_.begin(), turned_.end(),
                         [](const auto& a, const auto& b) { return a.lastUse < b.lastUse; }));
  }
  TurnedPattern made;
  made.picture = key;
  made.source = blit.source;
  made.centre = blit.centre;
  made.degrees = blit.degrees;
  // Side is the diagonal plus a margin, with the pattern centred in the square. Example: a 30x40
  // pattern has diagonal 50, so side 54 and target (12, 7).
  made.side = static_cast<int>(std::ceil(std::hypot(t.w, t.h))) + 4;
  made.target = SDL_FRect{static_cast<float>((made.side - static_cast<int>(t.w)) / 2),
                          static_cast<float>((made.side - static_cast<int>(t.h)) / 2), t.w, t.h};
  made.texture.reset(SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888,
                                       SDL_TEXTUREACCESS_TARGET, made.side, made.side));
  if (!made.texture) return nullptr;
  SDL_SetTextureBlendMode(made.texture.get(), SDL_BLENDMODE_BLEND);
  {
    const KeptRendererState kept(renderer_);
    if (SDL_SetRenderTarget(renderer_, made.texture.get()) != 0) return nullptr;
    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_NONE);
    // A clear colour of 0,0,0,0 with blending off leaves the square fully transparent before the
    // copy.
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 0);
    SDL_RenderClear(renderer_);
    if (SDL_RenderCopyExF(renderer_, picture.texture.get(), &blit.source, &made.target,
                          blit.degrees, &blit.centre, SDL_FLIP_NONE) != 0) {
      return nullptr;
    }
  }
  made.lastUse = turnedDraws_;
  turned_.push_back(std::move(made));
  return &turned_.back();
}

// A same-size copy walks the source rows in runs of equal opacity, one copy per run: opaque runs
// with blending off, the rest blended. Example: rows 0–2 not opaque and 3–9 opaque give two
// copies.
void SceneRenderer::CopyPicture(PictureTexture& picture, const SDL_Rect& source,
                                const SDL_FRect& target) {
  auto copy = [&](SDL_BlendMode mode, const SDL_Rect& from, const SDL_FRect& to) {
    picture.UseMode(mode);
    SDL_RenderCopyF(renderer_, picture.texture.get(), &from, &to);
  };
  // The rows of a panel or a board that nothing shows through (all but the
  // one pixel whose colour is the cut-out colour, often) are copied rather
  // than blended pixel by pixel: the same picture in a fraction of the time.
  // Drawn in another size, rows would not map one to one: blended whole.
  const bool sameSize =
      target.w == static_cast<float>(source.w) && target.h == static_cast<float>(source.h);
  if (!sameSize) {
    copy(SDL_BLENDMODE_BLEND, source, target);
    return;
  }
  for (int top = source.y; top < source.y + source.h;) {
    const bool opaque = picture.opaqueRows[top];
    int bottom = top + 1;
    while (bottom < source.y + source.h && picture.opaqueRows[bottom] == opaque) ++bottom;
    const SDL_Rect from{source.x, top, source.w, bottom - top};
    const SDL_FRect to{target.x, target.y + static_cast<float>(top - source.y), target.w,
                       static_cast<float>(bottom - top)};
    copy(opaque ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND, from, to);
    top = bottom;
  }
}

// Pictures the scene lists keep their textures even when none of their sprites is drawn this
// frame, for example when they fall outside the redrawn rows; TextureOf marks the ones that are
// drawn.
void SceneRenderer::MarkUsedPictures(const Scene& scene) {
  for (const ScenePicture& entry : scene.pictures) {
    auto it = pictures_.find(entry.picture.get());
    if (it != pictures_.end()) it->second.used = true;
  }
}

// Entries go first, so their turned copies then fail the pictures_ lookup. All marks are cleared
// so the next Draw starts unmarked.
void SceneRenderer::FreeUnusedPictures() {
  std::erase_if(pictures_, [](auto& item) { return !item.second.used; });
  std::erase_if(turned_,
                [this](const TurnedPattern& kept) { return !pictures_.count(kept.picture); });
  for (auto& [picture, entry] : pictures_) entry.used = false;
}

// Each span is clamped to the viewport's height and drawn as a full-width band; empty spans are
// skipped. Afterwards rows_ is cleared and the clip recomputed, which turns clipping off for
// whatever draws next.
void SceneRenderer::Draw(const Scene& scene, const RowSpans* rows) {
  MarkUsedPictures(scene);
  const std::vector<int> order = scene.DrawOrder();
  if (!rows) {
    DrawRows(scene, order);
  } else {
    SDL_Rect view{};
    SDL_RenderGetViewport(renderer_, &view);
    for (const RowSpan& span : *rows) {
      const int top = std::max(span.top, 0);
      const int bottom = std::min(span.bottom, view.h);
      if (bottom <= top) continue;
      rows_ = SDL_Rect{0, top, view.w, bottom - top};
      // What was cut before is set anew for these rows.
      clippedToVideo_ = true;
      ClipToVideo(scene, false);
      DrawRows(scene, order);
    }
    rows_.reset();
    clippedToVideo_ = true;
    ClipToVideo(scene, false);
  }
  FreeUnusedPictures();
  texts_.EndFrame();
}

// The background fill replaces what is there (blending off, alpha 255) over the band or the whole
// target. Later steps cover earlier ones: video, texts under sprites, sprites, texts over them,
// then scene texts.
void SceneRenderer::DrawRows(const Scene& scene, const std::vector<int>& order) {
  const SDL_Color background = ToSdlColor(scene.background);
  SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_NONE);
  SDL_SetRenderDrawColor(renderer_, background.r, background.g, background.b, 255);
  SDL_RenderFillRect(renderer_, rows_ ? &*rows_ : nullptr);
  DrawVideo(scene);
  DrawVideoTexts(scene, scene.videoTexts);
  for (int index : order) {
    const Sprite& sprite = scene.sprites[index];
    const ScenePicture* entry = scene.FindPicture(sprite.picture);
    if (!entry) continue;
    const std::optional<SpriteBlit> blit = PlaceSprite(*entry, sprite);
    if (!blit) continue;
    // With a band set, sprites whose half-open rows miss it are skipped. A sprite ending exactly
    // at the band's top is skipped.
    if (rows_) {
      const RowSpan covers = BlitRows(*blit, sprite, scene.offsetY);
      if (covers.bottom <= rows_->y || covers.top >= rows_->y + rows_->h) continue;
    }
    if (ClipToVideo(scene, sprite.clipToVideo)) DrawSprite(scene, sprite, *entry, *blit);
  }
  ClipToVideo(scene, false);
  DrawVideoTexts(scene, scene.videoTopTexts);
  for (const SceneText& text : scene.texts) texts_.Draw(text, scene.offsetX, scene.offsetY);
}

// DrawVideo copies the picture at its own size, so the rows reach to whichever is taller, the area
// or the picture.
std::optional<RowSpan> SceneRenderer::VideoRows(const Scene& scene) {
  const std::optional<SDL_Rect> area = VideoRect(scene);
  if (!area) return std::nullopt;
  return RowSpan{area->y, area->y + std::max(area->h, scene.video->height)};
}

std::optional<RowSpan> SceneRenderer::SpriteRows(const Scene& scene, const Sprite& sprite) {
  const ScenePicture* entry = scene.FindPicture(sprite.picture);
  if (!entry) return std::nullopt;
  const std::optional<SpriteBlit> blit = PlaceSprite(*entry, sprite);
  if (!blit) return std::nullopt;
  return BlitRows(*blit, sprite, scene.offsetY);
}

// Unturned, the rows are the target's. Turned, they are the circle about the centre through the
// furthest corner, plus 2, and each end then gets one more row and offsetY. Example: target y 100,
// 10x40, centre (5,20): reach ≈ 22.6, so 97.4..142.6 gives rows 96..144.
RowSpan SceneRenderer::BlitRows(const SpriteBlit& blit, const Sprite& sprite, int offsetY) {
  const SDL_FRect& t = blit.target;
  double top = t.y;
  double bottom = t.y + t.h;
  if (sprite.angle % 1024 != 0) {
    // Turned about its centre: within the circle through its furthest corner.
    const double cx = blit.centre.x;
    const double cy = blit.centre.y;
    const double reach = std::hypot(std::max(cx, t.w - cx), std::max(cy, t.h - cy)) + 2;
    top = t.y + cy - reach;
    bottom = t.y + cy + reach;
  }
  return RowSpan{static_cast<int>(std::floor(top)) - 1 + offsetY,
                 static_cast<int>(std::ceil(bottom)) + 1 + offsetY};
}

// Hidden texts cover no rows. A text with a background and a set height may fill more than its
// written height.
std::optional<RowSpan> SceneRenderer::TextRows(const SceneText& text, int dy) {
  if (!text.visible) return std::nullopt;
  int height = texts_.Height(text);
  if (text.background != 0 && text.height > 0) height = std::max(height, text.height);
  return RowSpan{text.y + dy, text.y + dy + height};
}

// A change that can move or restyle the whole view, or a different count of sprites or texts,
// gives nullopt. Otherwise each changed sprite or text, compared by index, adds its old and its
// new rows: the old place must be painted over and the new one drawn. An empty list means nothing
// to redraw.
std::optional<RowSpans> SceneRenderer::ChangedRows(const Scene& before, const Scene& after) {
  if (before.background != after.background || before.pictures != after.pictures ||
      before.offsetX != after.offsetX || before.offsetY != after.offsetY ||
      before.videoX != after.videoX || before.videoY != after.videoY ||
      before.videoAreaWidth != after.videoAreaWidth ||
      before.videoAreaHeight != after.videoAreaHeight ||
      before.sprites.size() != after.sprites.size() || before.texts.size() != after.texts.size()) {
    return std::nullopt;
  }
  RowSpans rows;
  auto add = [&rows](const std::optional<RowSpan>& span) {
    if (span && span->bottom > span->top) rows.push_back(*span);
  };
  // Texts on the video are cut at its edges: they change its rows only.
  if (before.video != after.video || before.videoVersion != after.videoVersion ||
      before.videoTexts != after.videoTexts || before.videoTopTexts != after.videoTopTexts) {
    add(VideoRows(before));
    add(VideoRows(after));
  }
  for (size_t i = 0; i < after.sprites.size(); ++i) {
    if (before.sprites[i] == after.sprites[i]) continue;
    add(SpriteRows(before, before.sprites[i]));
    add(SpriteRows(after, after.sprites[i]));
  }
  for (size_t i = 0; i < after.texts.size(); ++i) {
    if (before.texts[i] == after.texts[i]) continue;
    add(TextRows(before.texts[i], before.offsetY));
    add(TextRows(after.texts[i], after.offsetY));
  }
  JoinRows(rows);
  return rows;
}

// The next Draw uploads each picture again, and remakes the video texture because video_ is empty.
void SceneRenderer::DropTextures() {
  pictures_.clear();
  turned_.clear();
  video_.reset();
  videoPicture_ = nullptr;
  texts_.DropTextures();
}

}  // namespace varnok
