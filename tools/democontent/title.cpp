// The title window's pictures, the opening movie and the title sounds.
#include <cmath>
#include <string>
#include <vector>

#include "avi_writer.h"
#include "generator.h"
#include "music.h"

namespace varnok {

namespace {

// A camera place for a title still. ShotM checks nearTunnel first, then nearBridge, and only then
// uses station and offsetM.
struct Shot {
  bool branch;
  int station;      // camera placed relative to this station's stop
  double offsetM;   // metres from the stop (negative: before it)
  bool nearTunnel;  // place before the first tunnel instead
  bool nearBridge;
};

double ShotM(const Context& ctx, const Shot& s) {
  const Line& l = s.branch ? *ctx.branch : *ctx.main;
  // 90 m before the start of the line's first tunnel, or 60 m before its first bridge below.
  // Either flag needs the chosen line to have at least one tunnel or bridge.
  if (s.nearTunnel) return l.def().tunnels[0].a - 90.0;
  if (s.nearBridge) return l.def().bridges[0].a - 60.0;
  // E.g. station 2 with offset -150 puts the camera 150 m before that station's stop.
  return l.def().stations[static_cast<size_t>(s.station)].stopM + s.offsetM;
}

Canvas RenderStill(const Context& ctx, const Shot& s, int w, int h) {
  const Line& l = s.branch ? *ctx.branch : *ctx.main;
  const SceneRenderer& r = s.branch ? *ctx.branchScene : *ctx.mainScene;
  double m = ShotM(ctx, s);
  // Renders at twice the size and halves it, so a 900×600 still is drawn at 1800×1200.
  Canvas big(w * 2, h * 2);
  r.Render(big, m, l.FrameAtM(m));
  return big.Downsample(2);
}

void ShadowText(TextPainter& t, Canvas& c, const std::string& s, int x, int y, int px, Rgb col,
                bool bold) {
  // Dark copies are drawn 1 to max(2, px/16) pixels down-right before the text itself: 4 layers at
  // 64 px, 2 at 14 px.
  for (int d = 1; d <= std::max(2, px / 16); ++d)
    t.Draw(c, s, x + d, y + d, px, MakeRgb(20, 24, 32), bold);
  t.Draw(c, s, x, y, px, col, bold);
}

void DarkenRect(Canvas& c, int x0, int y0, int x1, int y1, Rgb tint, float a) {
  // The rectangle is clipped to the canvas, so callers may pass bounds outside it.
  for (int y = std::max(0, y0); y < std::min(c.height(), y1); ++y) {
    for (int x = std::max(0, x0); x < std::min(c.width(), x1); ++x) c.blend(x, y, tint, a);
  }
}

void TitleLogo(TextPainter& t, Canvas& c, float scale) {
  // At scale 1 the title is 64 px and the subtitle 24 px; the movie's 0.72 gives 46 px and 17 px.
  int px = static_cast<int>(64 * scale);
  int y = static_cast<int>(c.height() * 0.10);
  // The band runs from a third of the title size above it to below the subtitle line.
  DarkenRect(c, 0, y - px / 3, c.width(), y + px + px / 2 + static_cast<int>(34 * scale),
             MakeRgb(10, 20, 40), 0.45f);
  ShadowText(t, c, "鉄道運転シミュレータ",
             (c.width() - t.Measure("鉄道運転シミュレータ", px, true)) / 2, y, px,
             MakeRgb(255, 255, 255), true);
  int sp = static_cast<int>(24 * scale);
  std::string sub = "varnok デモ路線 ― 湖東線・山吹線";
  ShadowText(t, c, sub, (c.width() - t.Measure(sub, sp)) / 2, y + px + px / 4, sp,
             MakeRgb(230, 236, 250), false);
}

struct LineEntry {
  std::string name, kind, from_to, note;
  Rgb colour;
};

// Each entry in order becomes line01..line05.bmp.
const LineEntry kLines[5] = {
    {"湖東線", "快速急行", "港町 → 城山", "北浜のみ停車・ATS-P", MakeRgb(200, 40, 50)},
    {"湖東線", "快速", "港町 → 城山", "青葉台・緑ヶ丘 通過", MakeRgb(230, 120, 20)},
    {"山吹線", "快速", "城山 → 峠口", "滝ノ沢 通過・山岳区間", MakeRgb(40, 140, 70)},
    {"湖東線", "普通", "港町 → 城山", "各駅停車 6両", MakeRgb(40, 90, 180)},
    {"山吹線", "普通", "城山 → 峠口", "ワンマン運転 8両", MakeRgb(120, 70, 160)},
};

Canvas LinePicture(TextPainter& t, const LineEntry& e) {
  Canvas c(730 * 2, 60 * 2);
  for (int x = 0; x < c.width(); ++x) {
    // A left-to-right gradient, filled one column at a time.
    Rgb col = Mix(MakeRgb(24, 34, 54), MakeRgb(46, 62, 92), static_cast<float>(x) / c.width());
    c.FillRect(x, 0, x + 1, c.height(), col);
  }
  c.FillRect(0, 0, 24, c.height(), e.colour);
  c.FillRect(0, c.height() - 4, c.width(), c.height(), e.colour);
  int x = 50;
  // The value Draw returns is added to x, so each field starts after the previous one.
  x += t.Draw(c, e.name, x, 24, 56, MakeRgb(255, 255, 255), true) + 24;
  c.FillRect(x - 6, 26, x + t.Measure(e.kind, 40, true) + 18, 94, e.colour);
  x += t.Draw(c, e.kind, x + 6, 34, 40, MakeRgb(255, 255, 255), true) + 50;
  t.Draw(c, e.from_to, x, 32, 44, MakeRgb(235, 240, 250), false);
  // The note has a fixed x of 1000 on the doubled canvas, 500 in the written picture.
  t.Draw(c, e.note, 1000, 40, 32, MakeRgb(200, 210, 228), false);
  return c.Downsample(2);
}

// A front view of a train, for the train choice.
Canvas TrainPicture(TextPainter& t, Rgb band, Rgb body, const std::string& caption,
                    bool roundFace) {
  Canvas c(140 * 2, 84 * 2, MakeRgb(30, 40, 60));
  c.VerticalGradient(0, c.height(), MakeRgb(36, 50, 76), MakeRgb(20, 28, 44));
  float cx = 100, w = 150, top = 20, bottom = 140;
  // roundFace raises the shoulder corners to 22 px below the top instead of 6, for a rounder cab
  // front.
  std::vector<Pt> face = {{cx - w / 2, bottom},
                          {cx - w / 2, top + (roundFace ? 22.0f : 6.0f)},
                          {cx - w / 2 + 20, top},
                          {cx + w / 2 - 20, top},
                          {cx + w / 2, top + (roundFace ? 22.0f : 6.0f)},
                          {cx + w / 2, bottom}};
  c.FillPolygon(face, body);
  c.FillRect(static_cast<int>(cx - w / 2 + 12), 40, static_cast<int>(cx + w / 2 - 12), 82,
             MakeRgb(40, 52, 70));
  c.FillRect(static_cast<int>(cx - 14), 40, static_cast<int>(cx + 14), 124, Shade(body, 0.85f));
  c.FillRect(static_cast<int>(cx - 12), 44, static_cast<int>(cx + 12), 78, MakeRgb(50, 64, 84));
  c.FillRect(static_cast<int>(cx - w / 2), 94, static_cast<int>(cx + w / 2), 106, band);
  c.FillCircle(cx - w / 2 + 18, 116, 6, MakeRgb(255, 250, 210));
  c.FillCircle(cx + w / 2 - 18, 116, 6, MakeRgb(255, 250, 210));
  c.FillRect(static_cast<int>(cx - w / 2 - 4), 140, static_cast<int>(cx + w / 2 + 4), 148,
             MakeRgb(50, 50, 54));
  c.FillRect(0, 150, c.width(), 168, MakeRgb(90, 84, 78));
  // The caption beside the face, at the largest size that fits the picture.
  const int textX = 184, room = c.width() - textX - 6;
  int px = 30;
  while (px > 12 && t.Measure(caption, px, true) > room) --px;
  t.Draw(c, caption, textX, 50, px, MakeRgb(255, 255, 255), true);
  t.Draw(c, "電車", textX + 4, 92, 24, MakeRgb(210, 220, 236), false);
  return c.Downsample(2);
}

}  // namespace

// Writes the four title stills, the line-choice background, the five line and two train pictures,
// the title music and chime, and then the opening movie, which reuses the title music as its
// soundtrack.
void WriteTitle(Context& ctx) {
  ctx.MakeDirs("image\\title");
  ctx.MakeDirs("move");
  ctx.MakeDirs("sound");
  TextPainter& t = *ctx.text;
  const Shot shots[4] = {{false, 2, -150.0, false, false},
                         {true, 0, 0, true, false},
                         {false, 0, 0, false, true},
                         {true, 1, -120.0, false, false}};
  for (int i = 0; i < 4; ++i) {
    Canvas c = RenderStill(ctx, shots[i], 900, 600);
    TitleLogo(t, c, 1.0f);
    ShadowText(t, c, "© varnok デモデータ（生成画像）", 620, 572, 14, MakeRgb(230, 230, 230),
               false);
    c.WriteJpeg(ctx.Path("image\\title\\title0" + std::to_string(i + 1) + ".jpg"), 90);
  }
  {
    // The line choice: the route pictures sit at x 70, y 175 .. 480, the trains
    // at y 500; the background stays quiet there.
    Canvas c = RenderStill(ctx, {false, 4, -300.0, false, false}, 900, 600);
    // The whole picture is dimmed, then the panel area holding the route and train pictures is
    // dimmed again.
    DarkenRect(c, 0, 0, 900, 600, MakeRgb(12, 20, 36), 0.55f);
    DarkenRect(c, 40, 160, 830, 490, MakeRgb(8, 12, 24), 0.55f);
    ShadowText(t, c, "路線を選んでください", 70, 60, 44, MakeRgb(255, 255, 255), true);
    ShadowText(t, c, "右クリックで好きな列車データを選べます", 72, 120, 18, MakeRgb(210, 220, 240),
               false);
    ShadowText(t, c, "運転する列車", 400, 520, 22, MakeRgb(255, 255, 255), true);
    c.WriteJpeg(ctx.Path("image\\title\\title2.jpg"), 90);
  }
  for (int i = 0; i < 5; ++i) {
    LinePicture(t, kLines[i])
        .WriteBmp(ctx.Path("image\\title\\line0" + std::to_string(i + 1) + ".bmp"));
  }
  TrainPicture(t, MakeRgb(30, 110, 200), MakeRgb(214, 218, 224), "1000系", false)
      .WriteBmp(ctx.Path("image\\title\\train1.bmp"));
  TrainPicture(t, MakeRgb(220, 120, 30), MakeRgb(236, 230, 214), "3000系", true)
      .WriteBmp(ctx.Path("image\\title\\train2.bmp"));

  Wave music = TitleMusic();
  music.WriteWav(ctx.Path("sound\\47222.wav"));
  StartChime().WriteWav(ctx.Path("sound\\start.wav"));

  // The opening movie: a run along the main line with the title fading in.
  AviWriter::Options o;
  o.width = 640;
  o.height = 360;
  o.fps = 30;
  o.keyInterval = 30;
  // The small profile uses quantiser 10 instead of 6 and 90 frames instead of 300, which at 30 fps
  // is 3 s instead of 10 s.
  o.quantiser = ctx.profile.small ? 10 : 6;
  o.withSound = true;
  const int frames = ctx.profile.small ? 90 : 300;
  AviWriter w;
  w.Open(ctx.Path("move\\opening.avi"), o);
  // The track is made 0.1 s longer than the movie, then trimmed to exactly frames × kSampleRate /
  // 30 samples, e.g. 10 s for 300 frames.
  Wave track = Wave::Silence(frames / 30.0 + 0.1);
  track.Mix(music, 0.0, 0.9f);
  track.s.resize(static_cast<size_t>(frames) * kSampleRate / 30);
  track.Fade(0.3, 1.0);
  w.SetSound(track);
  const Line& line = *ctx.main;
  // The run starts 500 frames after the stop at station 1, or at frame 0 if that would run past
  // the line's last frame.
  int start = line.def().stations[1].stopFrame + 500;
  if (start + frames >= line.frameCount()) start = 0;
  for (int k = 0; k < frames; ++k) {
    int f = start + k;
    Canvas big(o.width, o.height);
    ctx.mainScene->Render(big, line.FrameM(f), f);
    // The picture fades in over the first 30 frames and out over the last 30; the darker of the
    // two applies.
    float fadeIn = std::min(1.0f, k / 30.0f), fadeOut = std::min(1.0f, (frames - 1 - k) / 30.0f);
    // The logo appears after the first third and reaches full strength 45 frames later: for 300
    // frames, from frame 101 to frame 145.
    if (k > frames / 3) {
      float a = std::min(1.0f, (k - frames / 3) / 45.0f);
      Canvas logo = big;
      TitleLogo(t, logo, 0.72f);
      for (int y = 0; y < big.height(); ++y) {
        for (int x = 0; x < big.width(); ++x) big.set(x, y, Mix(big.at(x, y), logo.at(x, y), a));
      }
    }
    float light = std::min(fadeIn, fadeOut);
    // Blends toward colour 0 by 1 − light, so frame 0 and the last frame are fully dark.
    if (light < 1.0f) DarkenRect(big, 0, 0, big.width(), big.height(), 0, 1.0f - light);
    w.AddFrame(big);
  }
  w.Close();
}

}  // namespace varnok
