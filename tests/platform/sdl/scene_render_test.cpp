// The drawing of a scene, read back through the offscreen renderer, which
// shares its drawing code with the window.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "platform/pictures/picture_loader.h"
#include "platform/sdl/scene_renderer.h"
#include "platform/sdl/sdl_window.h"

namespace varnok {
namespace {

// Colours as 0xAARRGGBB, the format frames are read back in.
constexpr uint32_t kBlack = 0xFF000000u;
constexpr uint32_t kRed = 0xFFFF0000u;
constexpr uint32_t kGreen = 0xFF00FF00u;
constexpr uint32_t kBlue = 0xFF0000FFu;
constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr uint32_t kYellow = 0xFFFFFF00u;
constexpr uint32_t kGrey = 0xFF808080u;
constexpr uint32_t kMagenta = 0xFFFF00FFu;

// An opaque picture in a single colour.
std::shared_ptr<Picture> Solid(int width, int height, uint32_t colour) {
  auto picture = std::make_shared<Picture>();
  picture->Resize(width, height, colour);
  return picture;
}

Sprite SpriteOf(const std::string& picture, int x, int y, int z = 0) {
  Sprite sprite;
  sprite.picture = picture;
  sprite.x = x;
  sprite.y = y;
  sprite.z = z;
  return sprite;
}

TEST(SceneRendering, SpritesStackByZThenCreationOrder) {
  Scene scene;
  scene.AddPicture("a", Solid(10, 10, kRed));
  scene.AddPicture("b", Solid(10, 10, kGreen));
  scene.AddPicture("c", Solid(20, 10, kBlue));
  scene.AddPicture("hidden", Solid(30, 10, kYellow));
  scene.AddSprite(SpriteOf("a", 0, 0, 5));
  scene.AddSprite(SpriteOf("b", 5, 0, 5));  // same Z, made later: on top of a
  scene.AddSprite(SpriteOf("c", 2, 0, 1));  // made last but lower: under both
  Sprite hidden = SpriteOf("hidden", 0, 0, 9);
  hidden.visible = false;
  scene.AddSprite(hidden);
  Sprite freed = SpriteOf("hidden", 0, 0, 9);
  freed.enabled = false;
  scene.AddSprite(freed);
  scene.AddSprite(SpriteOf("no such picture", 0, 0, 10));

  // a covers x 0 to 9, b covers 5 to 14 over it, and c covers 2 to 21 under both; the hidden,
  // disabled and unknown-picture sprites leave the rest black, the frame's colour where nothing is
  // drawn.
  const Picture frame = RenderSceneOffscreen(scene, 40, 10);
  ASSERT_EQ(frame.width, 40);
  EXPECT_EQ(frame.At(1, 5), kRed);
  EXPECT_EQ(frame.At(3, 5), kRed);
  EXPECT_EQ(frame.At(7, 5), kGreen);
  EXPECT_EQ(frame.At(18, 5), kBlue);
  EXPECT_EQ(frame.At(25, 5), kBlack);
}

TEST(SceneRendering, PatternsComeFromTheStripInReadingOrder) {
  // 2 x 2 patterns: red green / blue white.
  auto strip = Solid(20, 20, kRed);
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 20; ++x) {
      strip->At(x, y) = y < 10 ? (x < 10 ? kRed : kGreen) : (x < 10 ? kBlue : kWhite);
    }
  }
  Scene scene;
  scene.AddPicture("img_lamp_p", strip, 10, 10);
  // Pattern n comes from strip column n % 2 and row n / 2 in 10 x 10 cells, so patterns 0 to 3 are
  // red, green, blue, white and 4 falls outside the strip.
  for (int pattern = 0; pattern < 5; ++pattern) {
    Sprite sprite = SpriteOf("img_lamp_p", pattern * 10, 0);
    sprite.pattern = pattern;
    scene.AddSprite(sprite);
  }
  const Picture frame = RenderSceneOffscreen(scene, 50, 10);
  EXPECT_EQ(frame.At(5, 5), kRed);
  EXPECT_EQ(frame.At(15, 5), kGreen);
  EXPECT_EQ(frame.At(25, 5), kBlue);
  EXPECT_EQ(frame.At(35, 5), kWhite);
  EXPECT_EQ(frame.At(45, 5), kBlack);  // beyond the strip: nothing
}

TEST(SceneRendering, DrawnSizeStretchesThePattern) {
  auto picture = Solid(10, 10, kRed);
  for (int y = 0; y < 10; ++y) {
    for (int x = 5; x < 10; ++x) picture->At(x, y) = kGreen;
  }
  Scene scene;
  scene.AddPicture("img_unten_limit", picture);
  Sprite sprite = SpriteOf("img_unten_limit", 10, 10);
  sprite.width = 40;
  sprite.height = 20;
  scene.AddSprite(sprite);
  // The 10 x 10 picture at 10, 10 is drawn 40 x 20, covering x 10 to 49 and y 10 to 29; each
  // source column becomes four, so the red/green edge at source x 5 lands at 30.
  const Picture frame = RenderSceneOffscreen(scene, 60, 40);
  EXPECT_EQ(frame.At(12, 12), kRed);
  EXPECT_EQ(frame.At(28, 12), kRed);
  EXPECT_EQ(frame.At(32, 12), kGreen);
  EXPECT_EQ(frame.At(49, 29), kGreen);
  EXPECT_EQ(frame.At(51, 29), kBlack);
  EXPECT_EQ(frame.At(49, 31), kBlack);
}

TEST(SceneRendering, QuarterTurnRotatesClockwiseAboutTheCentre) {
  // A needle pointing up from the centre of a 21 x 21 picture; magenta is
  // its colour key.
  auto needle = Solid(21, 21, kMagenta);
  for (int y = 1; y <= 10; ++y) {
    for (int x = 9; x <= 11; ++x) needle->At(x, y) = kWhite;
  }
  ApplyColourKey(*needle);
  Scene scene;
  scene.AddPicture("img_Needle_speed", needle);
  Sprite upright = SpriteOf("img_Needle_speed", 0, 0, 64);
  Sprite turned = SpriteOf("img_Needle_speed", 30, 0, 64);
  // Angles are in 1024ths of a turn, so 256 is a quarter turn.
  turned.angle = 256;
  scene.AddSprite(upright);
  scene.AddSprite(turned);

  // The needle runs from y 1 to 10 above the centre (10, 10); a clockwise quarter turn lays it
  // from the centre to the right along y 9 to 11. Magenta is cleared by the corner key and shows
  // black.
  const Picture frame = RenderSceneOffscreen(scene, 60, 21);
  EXPECT_EQ(frame.At(10, 3), kWhite);        // upright: above the centre
  EXPECT_EQ(frame.At(17, 10), kBlack);       // keyed away
  EXPECT_EQ(frame.At(30 + 17, 10), kWhite);  // turned: right of the centre
  EXPECT_EQ(frame.At(30 + 10, 3), kBlack);
  EXPECT_EQ(frame.At(30 + 3, 10), kBlack);
}

// A turned needle is turned once and kept while it stands still; what is
// drawn is the very picture of turning it in place, frame after frame, and
// another angle is turned anew.
TEST(SceneRendering, AKeptTurnedNeedleDrawsAsTurningItInPlace) {
  // A red tip makes the needle's direction visible, so a turn in the wrong direction would not
  // match.
  auto needle = Solid(31, 31, kMagenta);
  for (int y = 2; y <= 15; ++y) {
    for (int x = 14; x <= 16; ++x) needle->At(x, y) = y < 6 ? kRed : kWhite;
  }
  ApplyColourKey(*needle);
  constexpr int kW = 64;
  constexpr int kH = 48;
  // An ARGB surface of kW x kH for a software renderer to draw on.
  auto canvas = [] {
    return SdlPtr<SDL_Surface>(
        SDL_CreateRGBSurfaceWithFormat(0, kW, kH, 32, SDL_PIXELFORMAT_ARGB8888));
  };
  auto read = [](SDL_Renderer* renderer) {
    Picture frame;
    frame.Resize(kW, kH);
    SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, frame.pixels.data(), kW * 4);
    return frame.pixels;
  };
  // Turned in place by SDL itself, on black.
  auto turnedInPlace = [&](int angle) {
    SdlPtr<SDL_Surface> surface = canvas();
    SdlPtr<SDL_Renderer> renderer(SDL_CreateSoftwareRenderer(surface.get()));
    SdlPtr<SDL_Texture> texture(SDL_CreateTexture(renderer.get(), SDL_PIXELFORMAT_ARGB8888,
                                                  SDL_TEXTUREACCESS_STATIC, 31, 31));
    SDL_UpdateTexture(texture.get(), nullptr, needle->pixels.data(), 31 * 4);
    SDL_SetTextureBlendMode(texture.get(), SDL_BLENDMODE_BLEND);
    SDL_SetRenderDrawColor(renderer.get(), 0, 0, 0, 255);
    SDL_RenderClear(renderer.get());
    // The same place as the sprite at 17, 9; 15.5 is the middle of 31 pixels.
    const SDL_FRect target{17, 9, 31, 31};
    const SDL_FPoint centre{15.5f, 15.5f};
    // Converts 1024ths of a turn to degrees: 256 becomes 90.
    SDL_RenderCopyExF(renderer.get(), texture.get(), nullptr, &target, angle * 360.0 / 1024,
                      &centre, SDL_FLIP_NONE);
    return read(renderer.get());
  };
  Scene scene;
  scene.AddPicture("img_Needle_speed", needle);
  scene.AddSprite(SpriteOf("img_Needle_speed", 17, 9));
  SdlPtr<SDL_Surface> surface = canvas();
  SdlPtr<SDL_Renderer> renderer(SDL_CreateSoftwareRenderer(surface.get()));
  SceneRenderer drawer(renderer.get());
  // The repeated 100s draw the kept turned picture, 333 needs a new turn, and the last 100 is
  // turned again; each frame must equal SDL's own rotation bit for bit.
  for (int angle : {100, 100, 100, 333, 100}) {
    scene.sprites[0].angle = angle;
    drawer.Draw(scene);
    EXPECT_EQ(read(renderer.get()), turnedInPlace(angle)) << "angle " << angle;
  }
}

TEST(SceneRendering, ColourKeyShowsTheVideoThrough) {
  auto board = Solid(20, 20, kBlack);  // black corner: every black pixel is clear
  for (int y = 5; y < 15; ++y) {
    for (int x = 5; x < 15; ++x) board->At(x, y) = kWhite;
  }
  // The black corner clears the black border and keeps the white centre from 5 to 14.
  ApplyColourKey(*board);
  Scene scene;
  scene.background = kBlue;
  scene.video = Solid(40, 30, kGrey);
  scene.videoX = 10;
  scene.videoY = 5;
  scene.AddPicture("img_unten_remain", board);
  scene.AddSprite(SpriteOf("img_unten_remain", 10, 5, 100));

  // The video spans x 10 to 49 and y 5 to 34 over the blue background, and the board sits on top
  // of it at the same corner.
  const Picture frame = RenderSceneOffscreen(scene, 60, 40);
  EXPECT_EQ(frame.At(2, 2), kBlue);     // background around the video
  EXPECT_EQ(frame.At(12, 7), kGrey);    // keyed pixel: video shows
  EXPECT_EQ(frame.At(20, 15), kWhite);  // the board itself
  EXPECT_EQ(frame.At(45, 30), kGrey);
}

TEST(SceneRendering, OffsetMovesTheWholeScene) {
  Scene scene;
  scene.video = Solid(10, 10, kGrey);
  scene.AddPicture("p", Solid(10, 10, kRed));
  scene.AddSprite(SpriteOf("p", 20, 20));
  // Everything shifts up by 15: the video ends above the frame, and the sprite at y 20 now covers
  // y 5 to 14.
  scene.offsetY = -15;
  const Picture frame = RenderSceneOffscreen(scene, 40, 40);
  EXPECT_EQ(frame.At(5, 5), kBlack);  // the video moved up out of the frame
  EXPECT_EQ(frame.At(25, 10), kRed);
  EXPECT_EQ(frame.At(25, 20), kBlack);
}

// Pixels that differ from the background inside the frame.
std::set<std::pair<int, int>> Ink(const Picture& frame) {
  std::set<std::pair<int, int>> ink;
  for (int y = 0; y < frame.height; ++y) {
    for (int x = 0; x < frame.width; ++x) {
      if (frame.At(x, y) != kBlack) ink.insert({x, y});
    }
  }
  return ink;
}

Picture RenderText(const std::string& text, bool bold = false) {
  Scene scene;
  SceneText label;
  label.text = text;
  label.size = 24;
  label.bold = bold;
  scene.texts.push_back(label);
  return RenderSceneOffscreen(scene, 120, 40);
}

TEST(SceneRendering, JapaneseTextRendersRealGlyphs) {
  const auto day = Ink(RenderText("日"));
  const auto book = Ink(RenderText("本"));
  ASSERT_GT(day.size(), 30u);
  ASSERT_GT(book.size(), 30u);
  // Missing glyphs would all be the same box.
  EXPECT_NE(day, book);
  // Bold must put down more ink than regular.
  EXPECT_GT(Ink(RenderText("日", true)).size(), day.size());

  const auto line = Ink(RenderText("運転再開"));
  int right = 0;
  for (const auto& [x, y] : line) right = std::max(right, x);
  EXPECT_GT(right, 80);  // four full-width glyphs of 24 pixels
}

TEST(SceneRendering, TextBackgroundFillsItsBox) {
  Scene scene;
  SceneText label;
  label.text = "P1";
  label.x = 10;
  label.y = 10;
  label.size = 12;
  label.colour = kWhite;
  label.background = kBlue;
  label.width = 30;
  label.height = 16;
  scene.texts.push_back(label);
  SceneText hidden = label;
  hidden.x = 50;
  hidden.visible = false;
  scene.texts.push_back(hidden);
  // The box fills x 10 to 39 and y 10 to 25; the hidden copy at x 50 draws nothing.
  const Picture frame = RenderSceneOffscreen(scene, 100, 40);
  EXPECT_EQ(frame.At(38, 24), kBlue);
  EXPECT_EQ(frame.At(41, 24), kBlack);
  EXPECT_EQ(frame.At(55, 15), kBlack);
}

TEST(SceneRendering, TextsOnTheVideoLieUnderTheSprites) {
  Scene scene;
  scene.video = Solid(80, 10, kGrey);
  scene.AddPicture("lamp", Solid(10, 10, kRed));
  scene.AddSprite(SpriteOf("lamp", 0, 0, 0));
  scene.AddSprite(SpriteOf("lamp", 40, 0, 0));
  SceneText box;
  box.text = " ";
  box.background = kBlue;
  box.width = 30;
  box.height = 10;
  scene.videoTexts.push_back(box);  // under the first lamp
  box.x = 35;
  scene.texts.push_back(box);  // over the second
  // videoTexts are drawn under sprites and texts over them: the box from 0 to 29 stays under the
  // lamp at 0 to 9, and the box from 35 to 64 covers the lamp at 40 to 49.
  const Picture frame = RenderSceneOffscreen(scene, 80, 10);
  EXPECT_EQ(frame.At(5, 5), kRed);
  EXPECT_EQ(frame.At(20, 5), kBlue);
  EXPECT_EQ(frame.At(45, 5), kBlue);
}

// A frame drawn over the one before in only the rows that changed shows what
// drawing it whole shows, whatever changed; a small change draws few rows.
TEST(SceneRendering, DrawingOnlyTheChangedRowsGivesTheWholeFrame) {
  constexpr int kW = 120;
  constexpr int kH = 100;
  auto needle = Solid(21, 21, kMagenta);
  for (int y = 2; y <= 10; ++y) needle->At(10, y) = kWhite;
  ApplyColourKey(*needle);
  auto strip = Solid(20, 10, kRed);
  for (int y = 0; y < 10; ++y) {
    for (int x = 10; x < 20; ++x) strip->At(x, y) = kYellow;
  }
  Scene scene;
  scene.background = kBlue;
  scene.video = Solid(120, 40, kGrey);
  scene.videoAreaWidth = 120;
  scene.videoAreaHeight = 40;
  scene.AddPicture("needle", needle);
  scene.AddPicture("lamp", strip, 10, 10);
  scene.AddPicture("board", Solid(16, 16, kWhite));
  scene.AddSprite(SpriteOf("needle", 10, 60, 2));
  scene.AddSprite(SpriteOf("lamp", 60, 70, 1));
  Sprite trackside = SpriteOf("board", 100, 30, 3);
  trackside.clipToVideo = true;  // half of it below the video, cut away
  scene.AddSprite(trackside);
  scene.texts.push_back(SceneText{.text = "10:00:00", .x = 40, .y = 45, .size = 12});
  scene.videoTexts.push_back(SceneText{.text = "次は 港町", .x = 2, .y = 2, .size = 12});

  SdlPtr<SDL_Surface> surface(
      SDL_CreateRGBSurfaceWithFormat(0, kW, kH, 32, SDL_PIXELFORMAT_ARGB8888));
  SdlPtr<SDL_Renderer> renderer(SDL_CreateSoftwareRenderer(surface.get()));
  // The drawer draws onto the same surface every time, so each partial draw builds on the frame
  // before it.
  SceneRenderer drawer(renderer.get());
  auto shown = [&] {
    Picture frame;
    frame.Resize(kW, kH);
    SDL_RenderReadPixels(renderer.get(), nullptr, SDL_PIXELFORMAT_ARGB8888, frame.pixels.data(),
                         kW * 4);
    // Alpha is forced opaque so that only colour is compared.
    for (uint32_t& pixel : frame.pixels) pixel |= 0xFF000000u;
    return frame.pixels;
  };
  // A first whole draw gives the later partial draws a frame to build on.
  drawer.Draw(scene);
  struct Change {
    const char* what;
    std::function<void()> make;
    int mostRows;  // -1: the scene is drawn whole
  };
  // Changes pile up in order, each applied to the scene the last one left; mostRows bounds the
  // rows drawn for each. Adding a sprite and changing the background must make ChangedRows ask for
  // a whole draw.
  const std::vector<Change> changes = {
      {"a needle turned", [&] { scene.sprites[0].angle = 200; }, 40},
      {"a needle turned further", [&] { scene.sprites[0].angle = 300; }, 40},
      {"a lamp lit", [&] { scene.sprites[1].pattern = 1; }, 14},
      {"a lamp moved down", [&] { scene.sprites[1].y = 85; }, 40},
      {"a lamp hidden", [&] { scene.sprites[1].visible = false; }, 14},
      {"a trackside board moved", [&] { scene.sprites[2].y = 10; }, 40},
      {"a needle raised over the lamp",
       [&] {
         scene.sprites[1].visible = true;
         scene.sprites[0].z = 0;
       },
       50},
      {"a text", [&] { scene.texts[0].text = "10:00:01\n遅れ"; }, 40},
      {"a text boxed",
       [&] {
         scene.texts[0].background = kGreen;
         scene.texts[0].height = 30;
       },
       40},
      {"a text on the video", [&] { scene.videoTexts[0].text = "次は 城山"; }, 40},
      {"a new video picture",
       [&] {
         scene.video = Solid(120, 40, kRed);
         scene.videoVersion++;
       },
       40},
      {"the video in place",
       [&] {
         // A new copy with a white bottom row but the same videoVersion, so the changed picture
         // itself must still be noticed.
         auto video = std::make_shared<Picture>(*scene.video);
         for (int x = 0; x < 120; ++x) video->At(x, 39) = kWhite;
         scene.video = video;
       },
       40},
      {"a sprite added", [&] { scene.AddSprite(SpriteOf("board", 0, 80, 5)); }, -1},
      {"the background", [&] { scene.background = kBlack; }, -1},
  };
  for (const Change& change : changes) {
    // A copy of the scene before the change, for ChangedRows to compare against.
    const Scene before = scene;
    change.make();
    const std::optional<RowSpans> rows = drawer.ChangedRows(before, scene);
    if (change.mostRows < 0) {
      EXPECT_FALSE(rows) << change.what;
    } else if (rows) {
      int drawn = 0;
      // Spans are half-open, from top to bottom - 1.
      for (const RowSpan& span : *rows) drawn += span.bottom - span.top;
      EXPECT_GT(drawn, 0) << change.what;
      EXPECT_LE(drawn, change.mostRows) << change.what;
    } else {
      ADD_FAILURE() << change.what << ": drawn whole";
    }
    // Only the listed rows are redrawn, or the whole frame when ChangedRows gave none.
    drawer.Draw(scene, rows ? &*rows : nullptr);
    const std::vector<uint32_t> now = shown();
    // The result must match a fresh whole render pixel for pixel.
    const std::vector<uint32_t> whole = RenderSceneOffscreen(scene, kW, kH).pixels;
    ASSERT_EQ(now.size(), whole.size());
    int differing = 0;
    for (size_t i = 0; i < now.size(); ++i) differing += now[i] != whole[i];
    EXPECT_EQ(differing, 0) << change.what;
  }
}

TEST(SceneRendering, EmptySizeGivesNoPicture) {
  // A zero width gives an empty picture rather than a frame.
  EXPECT_TRUE(RenderSceneOffscreen(Scene{}, 0, 10).Empty());
}

}  // namespace
}  // namespace varnok
