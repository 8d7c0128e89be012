// The traps a new user met in the real window in their first hour, each
// walked into again with the mouse: clicks after a menu, texts and boards
// that ran out of the video, a window wider than what it shows, and a window
// the user resized or put in full screen.
#include <algorithm>

#include "app/drive_layout.h"
#include "presentation/cab_render.h"
#include "presentation/info.h"
#include "window_drive.h"

namespace varnok {
namespace {

using testing::Differs;
using testing::PushMouse;

class NewcomerWindowTest : public testing::WindowDriveTest {
 protected:
  Drive& d() { return form_->drive(); }
  int MenuHeight(const Picture& shot) const { return shot.height - TForm1::kClientHeight; }
  // Centre of the 戻る button in client pixels.
  void BackCentre(int& x, int& y) {
    const ClientRect back = BackButtonRect(d().cab.infoLabelsShown);
    x = back.x + back.width / 2;
    y = back.y + back.height / 2;
  }
};

TEST_F(NewcomerWindowTest, AClickRightAfterAMenuItemReachesItsTarget) {
  Run(0.3L);
  const int menu = MenuHeight(Shot("menu_click_before.png"));
  // Pause through the menu strip; the pointer rests on it a while.
  Click(20, menu / 2);
  ASSERT_FALSE(form_->TimerRunning());
  // Then straight to 戻る with a quick hand: the move and the click arrive
  // together, before the window has drawn the pointer anywhere else.
  int x = 0;
  int y = 0;
  BackCentre(x, y);
  PushMouse(SDL_MOUSEMOTION, x, y + menu);
  PushMouse(SDL_MOUSEBUTTONDOWN, x, y + menu);
  PushMouse(SDL_MOUSEBUTTONUP, x, y + menu);
  Run(0.3L);
  EXPECT_GT(d().loop.fadeLevel, 0) << "the click on 戻る after the menu was lost";
}

TEST_F(NewcomerWindowTest, OverlayTextsStayWholeInsideTheVideo) {
  // At the start the brake stands in emergency: the longest brake text; and
  // the train stands at a station, so the remaining-distance board shows
  // along the right edge.
  Run(0.5L);
  Shot("overlay_inside_video.png");
  const Sprite& board = d().cabView.sprites.at(static_cast<size_t>(d().route.sprites.remain));
  ASSERT_TRUE(board.visible);
  std::vector<SceneText> texts = d().cabView.videoTexts;
  ASSERT_FALSE(texts.empty());
  for (const SceneText& text : texts) {
    EXPECT_GE(text.x, 0) << text.text;
    EXPECT_LE(text.x + window_->TextWidth(text), board.x) << text.text;
  }
}

// The longest guidance a protection brake gives: whole, inside the video and
// over the ruler and the signs.
TEST_F(NewcomerWindowTest, TheLongestGuidanceStaysWholeAboveTheSprites) {
  Run(0.3L);
  d().protection.emergencyCause = "0km/h照査によって停止ブレーキ 速度72 パターン72";
  d().handles.ebLatchA = true;
  d().motion.remainingCm = -2500;  // the ruler shows, top right
  Run(0.5L);
  Shot("guidance_longest.png");
  const std::vector<SceneText>& top = d().cabView.videoTopTexts;
  ASSERT_EQ(top.size(), 4u) << "two lines, each with its shadow";
  for (const SceneText& line : top) {
    EXPECT_GE(line.x, 0) << line.text;
    EXPECT_LE(line.x + window_->TextWidth(line), d().settings.videoWidth) << line.text;
  }
  EXPECT_TRUE(top[3].text.ends_with("ください")) << top[3].text;
}

// Standing past the stop window the guidance says how to set back, in both
// display modes and with the commentary off, as a new user has it.
TEST_F(NewcomerWindowTest, AnOverrunSaysHowToSetBack) {
  Run(0.3L);
  ASSERT_TRUE(form_->ClickMenu("start1"));  // paused: nothing moves the train
  Drive& dr = d();
  ASSERT_EQ(dr.program.options.optInformation, 1);
  ASSERT_GE(dr.route.stations.count, 2);
  dr.stations.doorsOpen = 0;
  dr.stations.nextStopStation = 1;  // run past the next stop, not yet arrived
  dr.motion.remainingCm = -102200;
  for (const char* shot : {"overrun_hint_overlay.png", "overrun_hint_text_mode.png"}) {
    UpdateCabView(dr);
    DrawVideoOverlay(dr);
    Run(0.2L);
    Shot(shot);
    std::string said;
    for (size_t i = 1; i < dr.cabView.videoTopTexts.size(); i += 2) {
      said += dr.cabView.videoTopTexts[i].text;
    }
    EXPECT_NE(said.find("逆転器を後 (b)"), std::string::npos) << shot << ": " << said;
    ASSERT_TRUE(form_->ClickMenu("OFFC1"));
  }
}

TEST_F(NewcomerWindowTest, TheRulerPastTheStopStaysInsideTheVideo) {
  Run(0.3L);
  ASSERT_TRUE(form_->ClickMenu("start1"));  // paused: only the board changes
  auto shotWithRemaining = [&](long double cm, const char* name) {
    d().motion.remainingCm = cm;
    UpdateCabView(d());
    Run(0.2L);
    return Shot(name);
  };
  const Picture far = shotWithRemaining(1e6L, "ruler_hidden.png");
  const Picture overrun = shotWithRemaining(-2500, "ruler_overrun_25m.png");
  const Sprite& board = d().cabView.sprites.at(static_cast<size_t>(d().route.sprites.remain));
  ASSERT_TRUE(board.visible);
  const int menu = MenuHeight(far);
  const int videoBottom = menu + d().settings.videoHeight;
  EXPECT_TRUE(Differs(far, overrun, board.x, menu, board.width, d().settings.videoHeight))
      << "the board shows inside the video";
  EXPECT_FALSE(Differs(far, overrun, board.x, videoBottom, board.width,
                       menu + TForm1::kCabHeight - videoBottom))
      << "the board covers the cab panel";
}

TEST_F(NewcomerWindowTest, TheWindowIsAsWideAsTheCabViewUntilTheLabelsShow) {
  ApplyDriveLayout(d());
  Run(0.3L);
  int width = 0;
  int height = 0;
  window_->ClientSize(width, height);
  EXPECT_EQ(width, TForm1::kCabWidth);
  EXPECT_EQ(Shot("layout_overlay_mode.png").width, TForm1::kCabWidth);

  ASSERT_TRUE(form_->ClickMenu("OFFC1"));
  Run(0.3L);
  window_->ClientSize(width, height);
  EXPECT_EQ(width, TForm1::kClientWidth);
  const Picture wide = Shot("layout_label_mode.png");
  EXPECT_EQ(wide.width, TForm1::kClientWidth);
  // 戻る moved with the edge and still answers.
  int x = 0;
  int y = 0;
  BackCentre(x, y);
  EXPECT_GT(x, TForm1::kCabWidth);
  Click(x, y + MenuHeight(wide));
  EXPECT_GT(d().loop.fadeLevel, 0);
}

// At walking pace the video's own frames come a few times a second; the
// window shows the position between them, so the view glides.
TEST_F(NewcomerWindowTest, AtWalkingPaceTheVideoGlidesBetweenItsFrames) {
  wide_.smoothVideo = true;
  Run(0.3L);
  d().handles.physicsFrozen = true;
  // Out of the station first: the video filmed the train starting, and each
  // of its frames holds only as many positions as its filmed speed in km/h.
  d().motion.speedKmh = 30;
  const long double outBy = clock_.NowSeconds() + 10;
  RunDrive(*form_, [&] { return d().video.recordedSpeedKmh >= 12 || clock_.NowSeconds() > outBy; });
  ASSERT_GE(d().video.recordedSpeedKmh, 12) << "the video never left the station";
  // Held slow enough that a busy machine's longer frames still see the
  // video's frames come less often than every second one.
  d().motion.speedKmh = 1.5L;
  int pictures = 0;
  int frames = 0;
  uint64_t version = d().cabView.videoVersion;
  int frame = d().video.videoFrame;
  int rendered = d().loop.renderedFrames;
  bool shot = false;
  const long double end = clock_.NowSeconds() + 2;
  RunDrive(*form_, [&] {
    if (d().loop.renderedFrames == rendered) return clock_.NowSeconds() > end;
    rendered = d().loop.renderedFrames;
    pictures += d().cabView.videoVersion != version;
    frames += d().video.videoFrame != frame;
    version = d().cabView.videoVersion;
    frame = d().video.videoFrame;
    if (!shot && d().frameBlend.surfaceWeight > 100 && d().frameBlend.surfaceWeight < 156) {
      shot = window_->Screenshot(testing::ShotPath("glide_half_way.png"));
    }
    return clock_.NowSeconds() > end;
  });
  ASSERT_GT(frames, 0) << "the video did not move";
  EXPECT_GT(pictures, 3 * frames) << "the picture changed only with the video's own frames";
  EXPECT_TRUE(shot) << "no picture half-way between two frames";
}

// The user drags the window to another size (the desktop resizes the SDL
// window) or presses F11: the whole cab view scales with it, its shape kept
// on bars, and a click lands where the user sees the button.
TEST_F(NewcomerWindowTest, AResizedOrFullScreenWindowMapsAClickOnBack) {
  ApplyDriveLayout(d());
  Run(0.3L);
  SDL_Window* handle = SdlWindowHandle(*window_);
  ASSERT_NE(handle, nullptr);
  int windowW = 0;
  int windowH = 0;
  SDL_GetWindowSize(handle, &windowW, &windowH);
  const int menu = windowH - TForm1::kClientHeight;
  // Shoots the window and clicks where 戻る shows in it.
  auto shootAndClickBack = [&](const std::string& name) {
    const Picture shot = Shot(name);
    SDL_GetWindowSize(handle, &windowW, &windowH);
    EXPECT_EQ(shot.width, windowW);
    const double scale = std::min(static_cast<double>(windowW) / TForm1::kCabWidth,
                                  static_cast<double>(windowH - menu) / TForm1::kClientHeight);
    // In full screen the zoom kept is the one to come back to.
    if (!window_->FullScreen()) {
      EXPECT_NEAR(window_->Scale(), scale, 0.01);
    }
    const int left = (windowW - static_cast<int>(TForm1::kCabWidth * scale)) / 2;
    const int top = menu + (windowH - menu - static_cast<int>(TForm1::kClientHeight * scale)) / 2;
    int x = 0;
    int y = 0;
    BackCentre(x, y);
    d().loop.fadeLevel = 0;
    Click(left + static_cast<int>(x * scale), top + static_cast<int>(y * scale));
    EXPECT_GT(d().loop.fadeLevel, 0) << "the click on the scaled 戻る was lost";
    d().loop.fadeLevel = 0;
    window_->SetOpacity(255);
    return scale;
  };

  SDL_Rect screen{};
  SDL_GetDisplayUsableBounds(0, &screen);
  // No narrower than the menu bar is wide.
  for (auto [name, scale] : {std::pair{"small", 0.7}, {"one", 1.0}, {"double", 2.0}}) {
    const int w = static_cast<int>(TForm1::kCabWidth * scale);
    const int h = static_cast<int>(TForm1::kClientHeight * scale);
    if (w > screen.w || h + menu > screen.h) continue;  // a screen too small for it
    SCOPED_TRACE(name);
    SDL_SetWindowSize(handle, w, h + menu);
    Run(0.3L);
    EXPECT_NEAR(shootAndClickBack(std::string("scaled_") + name + ".png"), scale, 0.01);
  }

  // F11: full screen, the view in the middle of the screen.
  SDL_Event key{};
  key.type = SDL_KEYDOWN;
  key.key.state = SDL_PRESSED;
  key.key.keysym.sym = SDLK_F11;
  key.key.keysym.scancode = SDL_SCANCODE_F11;
  SDL_PushEvent(&key);
  Run(0.5L);
  ASSERT_TRUE(window_->FullScreen());
  shootAndClickBack("scaled_full_screen.png");
  // The driving keys never saw F11 (Shift+F11 is a test key of the drive).
  SDL_PushEvent(&key);
  Run(0.5L);
  EXPECT_FALSE(window_->FullScreen());
}

// Dragged as narrow as the desktop lets it, the window keeps its whole menu
// bar: the last menu's title ends inside the window, and answers a click.
TEST_F(NewcomerWindowTest, AtItsLeastWidthTheMenuBarIsWhole) {
  ApplyDriveLayout(d());
  Run(0.3L);
  const int menu = MenuHeight(Shot("menu_full_width.png"));
  SDL_Window* handle = SdlWindowHandle(*window_);
  ASSERT_NE(handle, nullptr);
  SDL_SetWindowSize(handle, 100, 300);
  Run(0.5L);
  int width = 0;
  int height = 0;
  SDL_GetWindowSize(handle, &width, &height);
  EXPECT_LT(width, TForm1::kCabWidth) << "the window could not be made narrower at all";
  const Picture shot = Shot("menu_least_width.png");
  // The menu titles are dark on the light strip; one cut at the edge runs
  // into the last column.
  int lastInk = -1;
  for (int y = 0; y < menu; ++y) {
    for (int x = 0; x < shot.width; ++x) {
      const uint32_t p = shot.At(x, y);
      if (((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF) < 3 * 100)
        lastInk = std::max(lastInk, x);
    }
  }
  EXPECT_GT(lastInk, 0);
  EXPECT_LT(lastInk, width - 4) << "the last menu runs out of the window";
  testing::MenuWatch watch;
  form_->journal = &watch;
  Click(lastInk - 10, menu / 2);
  form_->journal = nullptr;
  EXPECT_EQ(watch.clicked, "Report1");
}

// Xvfb has no GPU: its OpenGL is Mesa's software rasteriser, which draws the
// same frames as SDL's own software renderer for twice the processor time.
TEST_F(NewcomerWindowTest, WithoutAGpuTheWindowDrawsWithSdlsSoftwareRenderer) {
  if (SDL_GetHint(SDL_HINT_RENDER_DRIVER)) GTEST_SKIP() << "the renderer is the user's choice";
  SDL_RendererInfo info{};
  ASSERT_EQ(SDL_GetRendererInfo(SDL_GetRenderer(SdlWindowHandle(*window_)), &info), 0);
  EXPECT_STREQ(info.name, "software");
  EXPECT_FALSE(window_->PresentWaitsForDisplay()) << "the loop paces the frames itself";
}

}  // namespace
}  // namespace varnok
