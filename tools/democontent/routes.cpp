// The five route files and the trackside pictures they name.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "datafile.h"
#include "generator.h"
#include "sounds.h"

namespace varnok {

namespace {

const Rgb kKey = MakeRgb(255, 0, 255);
constexpr int kTicksPerSecond = 30;
constexpr int kStartClock = 10 * 108000;  // 10:00:00

// Sizes of the trackside pictures (one pattern) for the full-size video. The
// sign's pattern is wider than its board, which stands in the right part of
// it, clear of the crossing lamp that shares the left edge of the view.
constexpr int kMarker = 64, kLine = 4, kBoard = 56, kCross = 56, kSignW = 40, kSignCell = 100,
              kSignalW = 40, kSignalH = 100, kPlateW = 36, kPlateH = 18, kRouteW = 30, kRouteH = 20,
              kSpeedPlate = 30, kMonitorW = 160, kMonitorH = 60, kRemainW = 24;
// Where the sub-signals stand against the main head: route indicator,
// speed indicator, name plate (below the head).
constexpr int kRouteX = -34, kRouteY = 20, kSpeedX = 44, kSpeedY = 50, kPlateX = 2, kPlateY = 104;
const int kCabSpeeds[8] = {0, 25, 45, 55, 65, 75, 95, 110};
// A video frame no train reaches.
constexpr int kNeverFrame = 9999999;
// The train ahead runs at this speed between its stops.
constexpr double kPreTrainKmh = 55;

void Keyed(Canvas& c) { c.set(0, c.height() - 1, kKey); }

// The trackside pictures are drawn for the full-size video and halved for
// the small one, so that boards and signals keep their share of the view.
int Shrink(const Context& ctx) { return ctx.profile.small ? 2 : 1; }

void SavePicture(const Context& ctx, const Canvas& c, const std::string& rel) {
  Canvas out = Shrink(ctx) > 1 ? c.ShrinkKeyed(Shrink(ctx), kKey) : c;
  Keyed(out);
  out.WriteBmp(ctx.Path(rel));
}

// A disc with a hard edge: on the transparent colour a smoothed edge would
// show as a coloured fringe in the cab view.
void HardDisc(Canvas& c, float cx, float cy, float r, Rgb colour) {
  for (int y = static_cast<int>(cy - r) - 1; y <= static_cast<int>(cy + r) + 1; ++y) {
    for (int x = static_cast<int>(cx - r) - 1; x <= static_cast<int>(cx + r) + 1; ++x) {
      const float dx = x + 0.5f - cx, dy = y + 0.5f - cy;
      if (dx * dx + dy * dy <= r * r) c.set(x, y, colour);
    }
  }
}

Canvas Patterns(int pw, int ph, int n, const std::function<void(Canvas&, int)>& draw) {
  Canvas strip(pw * n, ph, kKey);
  for (int i = 0; i < n; ++i) {
    Canvas p(pw, ph, kKey);
    draw(p, i);
    strip.Blit(p, i * pw, 0);
  }
  Keyed(strip);
  return strip;
}

std::string TimeText(int ticks) {
  int s = ticks / kTicksPerSecond;
  char b[16];
  std::snprintf(b, sizeof b, "%d:%02d:%02d", s / 3600, s / 60 % 60, s % 60);
  return b;
}

// -- pictures shared by all routes ----------------------------------------

void WriteSignPictures(Context& ctx) {
  TextPainter& t = *ctx.text;
  ctx.MakeDirs("image\\sign");
  auto save = [&](const Canvas& c, const std::string& name) {
    SavePicture(ctx, c, "image\\sign\\" + name);
  };
  auto saveAsIs = [&](const Canvas& c, const std::string& name) {
    c.WriteBmp(ctx.Path("image\\sign\\" + name));
  };
  // Stop marker: distance boards 1..5, then a stop-position target per station from 10.
  const char* dist[] = {"", "50", "100", "150", "200", "300"};
  save(Patterns(kMarker, kMarker, 24,
                [&](Canvas& p, int i) {
                  if (i >= 1 && i <= 5) {
                    p.FillRect(6, 6, kMarker - 6, kMarker - 6, MakeRgb(250, 250, 250));
                    p.FillRect(6, 6, kMarker - 6, 12, MakeRgb(30, 30, 30));
                    t.DrawCentred(p, dist[i], kMarker / 2, 20, 18, MakeRgb(20, 20, 20), true);
                  } else if (i >= 10) {
                    p.FillRect(10, 4, kMarker - 10, kMarker - 4, MakeRgb(240, 200, 30));
                    p.FillRect(14, 8, kMarker - 14, kMarker - 8, MakeRgb(30, 30, 30));
                    t.DrawCentred(p, "停", kMarker / 2, 14, 26, MakeRgb(240, 200, 30), true);
                  }
                }),
       "stop_marker.bmp");
  // A stop line: its bottom row carries the key colour, so the line keeps a
  // clean lower edge and nothing else becomes transparent.
  auto solid = [&](Rgb c) {
    Canvas l(kLine, kLine, c);
    l.FillRect(0, kLine - 1, kLine, kLine, MakeRgb(1, 1, 1));
    return l;
  };
  saveAsIs(solid(MakeRgb(255, 210, 40)), "stopline_s.bmp");
  saveAsIs(solid(MakeRgb(255, 60, 40)), "stopline_m.bmp");
  saveAsIs(solid(MakeRgb(255, 210, 40)), "stopline_e.bmp");
  // Remaining distance board: a graduated bar, white before the stop, red past
  // it; narrower on the small video, where it would cover the texts on the right.
  {
    const int w = kRemainW / Shrink(ctx), h = 900, edge = w / 4, tick = w * 7 / 12;
    Canvas c(w * 2, h, kKey);
    for (int k = 0; k < 2; ++k) {
      c.FillRect(k * w + edge, 0, k * w + w - 2, h - 1,
                 k == 0 ? MakeRgb(240, 240, 240) : MakeRgb(230, 60, 50));
      double pxPerM = ctx.profile.videoHeight / 30.0;
      for (int m = 0; m * pxPerM < h; ++m) {
        int y = h - 2 - static_cast<int>(m * pxPerM);
        c.FillRect(k * w + edge, y, k * w + (m % 5 == 0 ? w - 2 : tick), y + 1,
                   MakeRgb(20, 20, 20));
      }
      c.FillRect(k * w + edge - 2, h - 6, k * w + w, h - 1, MakeRgb(20, 20, 20));
    }
    Keyed(c);
    saveAsIs(c, "remain.bmp");
  }
  // Crossing indicator: 1 crossing ahead, 2 crossing obstructed.
  save(Patterns(kCross, kCross, 3,
                [&](Canvas& p, int i) {
                  if (i == 0) return;
                  p.FillRect(4, 4, kCross - 4, kCross - 4, MakeRgb(20, 20, 20));
                  Rgb c = i == 1 ? MakeRgb(250, 250, 250) : MakeRgb(255, 50, 40);
                  p.ThickLine({12, 12}, {kCross - 12.0f, kCross - 12.0f}, 6, c);
                  p.ThickLine({kCross - 12.0f, 12}, {12, kCross - 12.0f}, 6, c);
                }),
       "crossing.bmp");
  // Other signs: 0 time check, 1 whistle, 2 whistle given, 3 station approach,
  // 4 station approach acknowledged, 5 crossing, 6 crossing acknowledged.
  const char* other[] = {"時", "笛", "笛", "停", "停", "踏", "踏"};
  save(Patterns(kSignCell, kSignCell, 7,
                [&](Canvas& p, int i) {
                  bool second = i == 2 || i == 4 || i == 6;
                  const int x0 = kSignCell - kSignW;
                  p.FillRect(x0 + 3, 3, kSignCell - 3, kSignW - 3,
                             second ? MakeRgb(255, 220, 60) : MakeRgb(250, 250, 250));
                  p.FillRect(x0 + 3, 3, kSignCell - 3, 6, MakeRgb(30, 30, 30));
                  t.DrawCentred(p, other[i], x0 + kSignW / 2, 10, 20, MakeRgb(20, 20, 20), true);
                }),
       "other.bmp");
  // Speed limit board: patterns by call-out index.
  const char* limits[] = {"", "45", "55", "65", "75", "解除"};
  save(Patterns(kBoard, kBoard, 6,
                [&](Canvas& p, int i) {
                  if (i == 0) return;
                  p.FillRect(4, 4, kBoard - 4, kBoard - 4, MakeRgb(30, 30, 30));
                  p.FillRect(7, 7, kBoard - 7, kBoard - 7,
                             i == 5 ? MakeRgb(250, 250, 250) : MakeRgb(250, 210, 40));
                  t.DrawCentred(p, limits[i], kBoard / 2, 16, i == 5 ? 16 : 24, MakeRgb(20, 20, 20),
                                true);
                }),
       "limit.bmp");

  // Signal heads, patterns 0..42 as numbered by the signal tables.
  ctx.MakeDirs("image\\signal");
  enum L { R, Y, G };
  auto head = [&](Canvas& p, int lamps, std::vector<int> litRows, std::vector<Rgb> litCols) {
    p.FillRect(kSignalW / 2 - 2, kSignalH - 14, kSignalW / 2 + 2, kSignalH, MakeRgb(60, 60, 60));
    int h = 10 + lamps * 17;
    p.FillRect(4, 2, kSignalW - 4, 2 + h, MakeRgb(24, 24, 26));
    for (int k = 0; k < lamps; ++k) {
      float cy = 2 + 12 + k * 17.0f;
      Rgb c = MakeRgb(50, 50, 50);
      for (size_t j = 0; j < litRows.size(); ++j) {
        if (litRows[j] == k) c = litCols[j];
      }
      p.FillCircle(kSignalW / 2.0f, cy, 6.5f, c);
    }
  };
  const Rgb red = MakeRgb(255, 50, 40), yel = MakeRgb(255, 190, 30), grn = MakeRgb(40, 230, 120);
  Canvas signal = Patterns(kSignalW, kSignalH, 43, [&](Canvas& p, int i) {
    if (i == 0) return;
    if (i <= 3) {
      // Repeater: a disc with a row of white lights, horizontal, slanted or upright.
      HardDisc(p, kSignalW / 2.0f, 30, 17, MakeRgb(24, 24, 26));
      p.FillRect(kSignalW / 2 - 2, 47, kSignalW / 2 + 2, kSignalH, MakeRgb(60, 60, 60));
      float a = i == 1 ? 0.0f : i == 2 ? 0.785f : 1.571f;
      for (int k = -1; k <= 1; ++k)
        p.FillCircle(20 + 10 * k * std::cos(a), 30 - 10 * k * std::sin(a), 3.5f,
                     MakeRgb(250, 250, 240));
      return;
    }
    if (i >= 35) {
      // Cab-signal sections: a small board with the section speed.
      p.FillRect(2, 20, kSignalW - 2, 56, MakeRgb(30, 60, 120));
      std::string v = i == 35 ? "×" : std::to_string(kCabSpeeds[i - 35]);
      t.DrawCentred(p, v, kSignalW / 2, 28, 16, MakeRgb(255, 255, 255), true);
      p.FillRect(kSignalW / 2 - 2, 56, kSignalW / 2 + 2, kSignalH, MakeRgb(60, 60, 60));
      return;
    }
    // Colour-light heads, top to bottom; 3 lamps G,Y,R; 4 lamps Y,G,Y,R; 5 lamps Y,G,Y,R,Y.
    switch (i) {
      case 4:
      case 7:
      case 10:
      case 26:
        head(p, 3, {2}, {red});
        break;
      case 5:
      case 8:
      case 11:
      case 27:
        head(p, 3, {1}, {yel});
        break;
      case 6:
      case 9:
      case 12:
      case 28:
        head(p, 3, {0}, {grn});
        break;
      case 29:
        head(p, 3, {0, 1}, {grn, grn});
        break;
      case 13:
      case 17:
        head(p, 4, {3}, {red});
        break;
      case 14:
      case 19:
        head(p, 4, {2}, {yel});
        break;
      case 15:
        head(p, 4, {0, 1}, {yel, grn});
        break;
      case 16:
      case 20:
        head(p, 4, {1}, {grn});
        break;
      case 18:
        head(p, 4, {0, 2}, {yel, yel});
        break;
      case 21:
      case 30:
        head(p, 5, {3}, {red});
        break;
      case 22:
        head(p, 5, {2, 4}, {yel, yel});
        break;
      case 23:
      case 31:
        head(p, 5, {2}, {yel});
        break;
      case 24:
      case 32:
        head(p, 5, {0, 1}, {yel, grn});
        break;
      case 25:
      case 33:
        head(p, 5, {1}, {grn});
        break;
      case 34:
        head(p, 5, {1, 4}, {grn, grn});
        break;
      default:
        break;
    }
  });
  SavePicture(ctx, signal, "image\\signal\\signal.bmp");
  const char* plates[] = {"", "場内", "出発", "閉1", "閉2", "中継"};
  SavePicture(ctx, Patterns(kPlateW, kPlateH, 6, [&](Canvas& p, int i) {
    if (i == 0) return;
    p.FillRect(1, 1, kPlateW - 1, kPlateH - 1, MakeRgb(250, 250, 250));
    t.DrawCentred(p, plates[i], kPlateW / 2, 1, 12, MakeRgb(20, 20, 20), true);
  }), "image\\signal\\plate.bmp");
  SavePicture(ctx, Patterns(kRouteW, kRouteH, 4, [&](Canvas& p, int i) {
    if (i == 0) return;
    p.FillRect(1, 1, kRouteW - 1, kRouteH - 1, MakeRgb(20, 20, 20));
    if (i < 3) {
      t.DrawCentred(p, i == 1 ? "←" : "→", kRouteW / 2, 2, 14, MakeRgb(250, 250, 240), true);
    }
  }), "image\\signal\\route.bmp");
  SavePicture(ctx, Patterns(kSpeedPlate, kSpeedPlate, 4, [&](Canvas& p, int i) {
    if (i == 0) return;
    HardDisc(p, kSpeedPlate / 2.0f, kSpeedPlate / 2.0f, 13, MakeRgb(20, 20, 20));
    if (i < 3) {
      t.DrawCentred(p, i == 1 ? "45" : "55", kSpeedPlate / 2, 6, 13, MakeRgb(255, 200, 40), true);
    }
  }), "image\\signal\\speed.bmp");

  // Animation: a platform attendant's lamp swinging; traffic signal lights.
  ctx.MakeDirs("image\\anim");
  for (int k = 0; k < 4; ++k) {
    Canvas a(40, 40, kKey);
    float x = 20 + 10 * std::sin(k * 1.5708f);
    a.ThickLine({20, 4}, {x, 26}, 2, MakeRgb(60, 60, 60));
    a.FillCircle(x, 30, 6, MakeRgb(255, 240, 150));
    Keyed(a);
    a.WriteBmp(ctx.Path("image\\anim\\lamp" + std::to_string(k) + ".bmp"));
  }
  const Rgb tl[] = {MakeRgb(40, 40, 40), grn, yel, red};
  for (int k = 0; k < 6; ++k) {
    Canvas a(60, 30, kKey);
    a.FillRect(2, 2, 58, 28, MakeRgb(24, 24, 26));
    if (k < 4) {
      for (int j = 0; j < 3; ++j)
        a.FillCircle(12 + j * 18.0f, 15, 7, k == j + 1 ? tl[k] : MakeRgb(60, 60, 60));
    } else {
      t.DrawCentred(a, k == 4 ? "進" : "止", 30, 5, 16, k == 4 ? MakeRgb(250, 250, 250) : red,
                    true);
    }
    Keyed(a);
    a.WriteBmp(ctx.Path("image\\anim\\traffic" + std::to_string(k) + ".bmp"));
  }
}

// -- one route -------------------------------------------------------------

struct RouteDef {
  std::string file;
  bool branch = false;
  std::string kind;              // 快速急行, 普通 ...
  std::vector<int> stationKind;  // per station of the line
  int oneMan = 0;
  bool clips = false;
  bool cabSignals = false;
  std::string monitorTrain;
  int maxSpeedCheck = 0;
  bool precedingTrain = false;
  int genkai = 100;
  int heldHome = 0;  // station whose home signal is held at stop for the first minutes
};

class RouteWriter {
 public:
  RouteWriter(Context& ctx, const RouteDef& r, const ClipPlan& clips)
      : ctx_(ctx),
        r_(r),
        clips_(clips),
        line_(r.branch ? *ctx.branch : *ctx.main),
        d_(line_.def()) {}

  void Write() {
    Timetable();
    BuildSignals();
    WritePictures();
    DataFile& f = f_;
    f.Line("varnok デモデータ 路線ファイル: " + d_.name + " " + r_.kind);
    f.Tag("[LineName]")
        .Line(d_.name + " " + r_.kind + " " + d_.stations.front().name + "→" +
              d_.stations.back().name);
    f.Tag("[LineName2]").Line(d_.name + r_.kind);
    f.Tag("[StartPos]").Row(StationFrame(0));
    f.Tag("[Staf]").Line(staf_[0]).Line(staf_[1]).Line(staf_[2]);
    f.Tag("[Friction]").Line("0.28");
    f.Tag("[StafSwitch]").Row(0).Row(1).End();
    f.Tag("[MovieStop]").Row(line_.movieStopFrame()).End();
    f.Tag("[MovieSwitch]", "種類, 始め, 終わり, 映像, 終了フレーム, 次, 時刻, 音のフレーム, 音");
    if (r_.clips) {
      // The clip plays main-video frames one for one, so it hands back to
      // the frame after the one the train has reached, whichever frame of
      // the hand-back window the timer tick finds it at: one entry per
      // frame, each naming its own next frame (the first entry whose next
      // lies ahead ends the clip). The later entries cover a frame range
      // no train reaches, so they never start a clip of their own.
      const int handBack = clips_.sectionStart + clips_.sectionEnd;
      for (int k = 0; k < clips_.handBackFrames; ++k) {
        const bool first = k == 0;
        f.Row(0, first ? clips_.sectionStart : kNeverFrame, first ? clips_.sectionStop : kNeverFrame,
              "koto_passing", clips_.sectionEnd, handBack + k + 1, 0, 0, 0);
      }
      // The station clip starts at the train's arrival time.
      f.Row(2, 0, 0, "kitahama_station", clips_.stationClipFrames - 1, clips_.stationClipStation,
            arr_[static_cast<size_t>(clips_.stationClipStation)], 60,
            static_cast<int>(snd::kPassingTrain));
    }
    f.End();
    f.Tag("[Speed_Signal]", "現示ごとの速度: 停止, 警戒, 注意, 減速, 進行 ...");
    if (r_.cabSignals) {
      for (int v : kCabSpeeds) f.Row(v);
    } else {
      for (int v : {0, 25, 45, 75, 110}) f.Row(v);
    }
    f.End();
    f.Tag("[DataName]").Line(d_.videoName);
    f.Tag("[Perspective]");
    double eyeM = 2.7, focal = 0.82 * ctx_.profile.videoWidth,
           drop = 0.6 * ctx_.profile.videoHeight;
    f.Line(Fixed(eyeM * focal / drop, 2)).Row(static_cast<int>(std::lround(drop)));
    WritePreTrain();
    f.Tag("[OneMan]").Row(r_.oneMan).Row(r_.oneMan ? 1 : 0);
    f.Tag("[SoundData]");
    for (const std::string& s : RouteSoundFiles()) f.Line(s);
    f.End();
    if (!r_.monitorTrain.empty()) {
      f.Tag("[Monitor]").Line(r_.monitorTrain);
      // The passenger display hangs above the windscreen, top left of the view,
      // clear of the panel's gauges and of the boards on the right.
      f.Row(Px(10)).Row(Px(10)).Row(Px(kMonitorW)).Row(Px(kMonitorH)).Line(monitor_);
    }
    WriteAnnounce();
    f.Tag("[KankoSound1]");
    for (const std::string& s : KankoSound1Files()) f.Line(s);
    f.Tag("[KankoSound2]", "信号の識別番号 0 から");
    for (const std::string& s : KankoSound2Files()) f.Line(s);
    f.End();
    WriteSounds();
    f.Tag("[TunnelR]").Row(12);
    WriteStations();
    f.Tag("[StopSound]").Row(0).End();
    WriteSignals();
    WriteTrafficSignal();
    f.Tag("[Slope]", "勾配(‰), 始め, 終わり");
    for (const Slope& s : slopes_) f.Row(s.permil, s.from, s.to);
    f.End();
    WriteSigns();
    WriteLimitsAndChecks();
    f.Tag("[SignImageList]", "停目, 停止線S, M, E, 勾配標, 制限標, 残距離, 踏切, その他");
    f.Row("image\\sign\\stop_marker.bmp", Px(kMarker));
    f.Row("image\\sign\\stopline_s.bmp", kLine);
    f.Row("image\\sign\\stopline_m.bmp", kLine);
    f.Row("image\\sign\\stopline_e.bmp", kLine);
    f.Row(slopePicture_, Px(kBoard));
    f.Row("image\\sign\\limit.bmp", Px(kBoard));
    f.Row("image\\sign\\remain.bmp", Px(kRemainW));
    f.Row("image\\sign\\crossing.bmp", Px(kCross));
    f.Row("image\\sign\\other.bmp", Px(kSignCell));
    // The signal stands left of the limit and gradient boards, its name
    // plate below the head clear of the limit board and of the texts under it.
    f.Tag("[SignalImageList]", "主信号: x, y, 幅, 高さ, 画像 / 副信号0～2: 幅, 高さ, 画像");
    const int boardsX = static_cast<int>(std::nearbyint(ctx_.profile.videoWidth * 0.825));
    f.Row(boardsX - Px(kSignalW + 4), Px(40), Px(kSignalW), Px(kSignalH),
          "image\\signal\\signal.bmp");
    f.Row(Px(kPlateW), Px(kPlateH), "image\\signal\\plate.bmp");
    f.Row(Px(kRouteW), Px(kRouteH), "image\\signal\\route.bmp");
    f.Row(Px(kSpeedPlate), Px(kSpeedPlate), "image\\signal\\speed.bmp");
    f.Tag("[OtherKanko]");
    for (const std::string& s : OtherKankoFiles()) f.Line(s);
    f.End();
    f.Tag("[LimitKanko]");
    for (const std::string& s : LimitKankoFiles()) f.Line(s);
    f.End();
    f.Tag("[AnimImageList]");
    for (int k = 0; k < 4; ++k) f.Line("image\\anim\\lamp" + std::to_string(k) + ".bmp");
    f.End();
    f.Tag("[TrafficSignalImageList]");
    for (int k = 0; k < 6; ++k) f.Line("image\\anim\\traffic" + std::to_string(k) + ".bmp");
    f.End();
    f.Tag("[SpeedUnit]", "始めのフレーム, 終わりのフレーム, 始めの速度, 終わりの速度");
    for (const SpeedUnitRow& u : line_.speedUnits()) {
      f.Row(u.startFrame, u.endFrame, Fixed(u.startSpeed, 2), Fixed(u.endSpeed, 2));
    }
    f.End();
    f.Tag("[Cross]", "表示, 喚呼, 始め, 終わり, 事象番号");
    for (size_t i = 0; i < d_.crossings.size(); ++i) {
      double c = d_.crossings[i];
      // Call-out 19 of [KankoSound1]: "ふみきり よし".
      f.Row(i == 1 ? 2 : 1, 19, F(c - 300.0), F(c), 0);
    }
    f.End();
    f.Tag("[Time]", "始め, 終わり, 予定時刻");
    for (size_t i = 1; i < d_.stations.size(); ++i) {
      // Before a passing point, and part of the way from each stop or
      // passing point, with the time the timetable gives there. On the
      // small data set the stations stand close, so the check point comes
      // at a third of the way and ends before the station approach sign (a
      // time call-out still due would hold the sign's first call-out back).
      if (Kind(i) == 1 && i + 1 < d_.stations.size()) {
        const double at = d_.stations[i].stopM - 250.0;
        f.Row(F(at), F(d_.stations[i].stopM - 50.0), ScheduleAt(at));
      }
      const double share = ctx_.profile.scale < 1 ? 0.3 : 0.5;
      const double a = StationM(i - 1), b = StationM(i), at = a + (b - a) * share;
      const double reach = 100.0 * ctx_.profile.scale;
      f.Row(F(at - reach), F(at + reach), ScheduleAt(at - reach));
    }
    f.End();
    f.Tag("[Switch]", "フレーム, 分岐器の種類");
    for (size_t i = 0; i < d_.switches.size(); ++i) f.Row(F(d_.switches[i]), i % 2 ? 2 : 1);
    f.End();
    f.Save(ctx_.Path(r_.file));
  }

 private:
  struct Slope {
    std::string permil;
    int from, to;
  };

  static std::string Fixed(double v, int decimals) {
    char b[32];
    std::snprintf(b, sizeof b, "%.*f", decimals, v);
    return b;
  }
  int F(double m) const { return std::clamp(line_.FrameAtM(m), 0, line_.frameCount() - 1); }
  // A size or offset of the trackside pictures, for this video size.
  int Px(int full) const { return full / Shrink(ctx_); }
  int Kind(size_t i) const { return r_.stationKind[i]; }
  int ClipSeconds() const { return clips_.stationClipFrames / 2; }
  int StationFrame(size_t i) const {
    // At the terminus the camera runs on to the buffer stop; the stop point is short of it.
    if (i + 1 == d_.stations.size()) return F(d_.stations[i].stopM - 8.0);
    return d_.stations[i].stopFrame;
  }
  double StationM(size_t i) const { return line_.FrameM(StationFrame(i)); }

  // Whole seconds of a route sound, as varnok reckons them.
  int SoundSeconds(int sound) const {
    const std::string rel = RouteSoundFiles()[static_cast<size_t>(sound)];
    std::FILE* f = std::fopen(ctx_.Path(rel).c_str(), "rb");
    if (!f) return 0;
    unsigned char h[44] = {};
    const size_t n = std::fread(h, 1, sizeof h, f);
    std::fclose(f);
    if (n < sizeof h) return 0;
    auto u32 = [&](int at) {
      return static_cast<uint32_t>(h[at]) | static_cast<uint32_t>(h[at + 1]) << 8 |
             static_cast<uint32_t>(h[at + 2]) << 16 | static_cast<uint32_t>(h[at + 3]) << 24;
    };
    return u32(28) != 0 ? static_cast<int>(u32(40) / u32(28)) : 0;
  }
  int Melody(size_t i) const { return snd::kMelody0 + static_cast<int>(i % 6); }
  static int RoundUp5(int ticks) {
    const int five = 5 * kTicksPerSecond;
    return (ticks + five - 1) / five * five;
  }

  // The line speed from station i to the next.
  int MaxSpeed(size_t i) const { return r_.branch ? 75 : (i == 3 ? 80 : 95); }
  double TerminusM() const { return StationM(d_.stations.size() - 1); }

  // The speed the timetable's reference train keeps at `m`: a little under
  // the line speed, the zones and the restriction over the terminus
  // points, each held until the whole train has passed.
  double ReferenceLimitAt(double m) const {
    constexpr double kTrainM = 120, kUnder = 3;
    double limit = MaxSpeed(0);
    for (size_t i = 0; i < d_.stations.size(); ++i) {
      if (StationM(i) <= m) limit = MaxSpeed(i);
    }
    for (const SpeedZone& z : d_.zones) {
      if (z.a <= m && m <= z.b + kTrainM) limit = std::min(limit, z.kmh);
    }
    const double term = TerminusM();
    if (term - 350.0 <= m && m <= term - 150.0 + kTrainM) limit = std::min(limit, 75.0);
    return limit - kUnder;
  }

  // Seconds a brisk train takes from station a to the next timed station
  // b: full power up to the speed allowed and the service brake to every
  // lower limit and into a stop at b; a passing point it runs through.
  // `v` is the speed at a on the way in and at b on the way out (km/h).
  double ReferenceSeconds(size_t a, size_t b, double& v) const {
    constexpr double kCellM = 2, kBrake = 2.2;
    auto accel = [](double kmh) { return kmh < 40 ? 2.5 : 100 / kmh; };
    const double from = StationM(a), to = StationM(b);
    const int cells = std::max(1, static_cast<int>((to - from) / kCellM));
    const double dx = (to - from) / cells;
    std::vector<double> envelope(static_cast<size_t>(cells) + 1);
    for (int i = 0; i <= cells; ++i) envelope[static_cast<size_t>(i)] = ReferenceLimitAt(from + i * dx);
    if (Kind(b) != 1) envelope.back() = 0;
    for (int i = cells - 1; i >= 0; --i) {
      const double next = envelope[static_cast<size_t>(i) + 1];
      envelope[static_cast<size_t>(i)] =
          std::min(envelope[static_cast<size_t>(i)], std::sqrt(next * next + 7.2 * kBrake * dx));
    }
    double t = 0;
    v = std::min(v, envelope[0]);
    for (int i = 0; i < cells; ++i) {
      const double next = std::min(std::sqrt(v * v + 7.2 * accel(v) * dx),
                                   envelope[static_cast<size_t>(i) + 1]);
      t += dx / std::max(0.5, (v + next) / 7.2);
      v = next;
    }
    return t;
  }

  void Timetable() {
    // Each run takes a brisk train's time and a twentieth, plus a margin
    // before a stop and a smaller one before a passing point. A stop's
    // departure follows its arrival by the arrival chime and the departure
    // melody (the time varnok allows for them, so that the arrival it
    // reckons is the one here), and at the station clip's station by the
    // clip's play as well. Times are rounded up to 5 s; the last stop's
    // time is its arrival.
    constexpr double kRunFactor = 1.05;
    const double stopMargin = 10 + 20 * ctx_.profile.scale;
    constexpr int kPassMargin = 5, kClipMargin = 5;
    const size_t n = d_.stations.size();
    dep_.assign(n, 0);
    arr_.assign(n, 0);
    dep_[0] = arr_[0] = kStartClock + 90 * kTicksPerSecond;
    double v = 0;
    for (size_t i = 1; i < n; ++i) {
      const double margin = Kind(i) == 1 ? kPassMargin : stopMargin;
      const double run = ReferenceSeconds(i - 1, i, v) * kRunFactor + margin;
      const int at = dep_[i - 1] + static_cast<int>(run * kTicksPerSecond);
      const int sounds = SoundSeconds(snd::kArrivalChime) + SoundSeconds(Melody(i));
      if (Kind(i) == 1 || i + 1 == n) {
        dep_[i] = arr_[i] = RoundUp5(at);
      } else if (r_.clips && static_cast<int>(i) == clips_.stationClipStation) {
        // The clip plays at the platform (one video frame per half second)
        // from the arrival, and the train leaves only after it.
        arr_[i] = RoundUp5(at);
        dep_[i] = RoundUp5(arr_[i] +
                           (ClipSeconds() + kClipMargin + SoundSeconds(Melody(i))) * kTicksPerSecond);
      } else {
        dep_[i] = RoundUp5(at + sounds * kTicksPerSecond);
        arr_[i] = dep_[i] - sounds * kTicksPerSecond;
      }
    }
  }

  // The time an on-time train passes the point `m`: the camera train's
  // progress stretched to the timetable, between the departure from one
  // station and the arrival at the next.
  int ScheduleAt(double m) const {
    const auto& st = d_.stations;
    for (size_t i = 1; i < st.size(); ++i) {
      if (m > st[i].stopM && i + 1 < st.size()) continue;
      const int f0 = st[i - 1].stopFrame, f1 = st[i].stopFrame;
      const double share =
          std::clamp(static_cast<double>(F(m) - f0) / std::max(1, f1 - f0), 0.0, 1.0);
      return dep_[i - 1] + static_cast<int>(std::lround(share * (arr_[i] - dep_[i - 1])));
    }
    return dep_.back();
  }

  void WritePictures() {
    TextPainter& t = *ctx_.text;
    std::string base = r_.file.substr(5, r_.file.size() - 9);
    ctx_.MakeDirs("image\\staf");
    // The staff card: the timetable of this service.
    Canvas card(240, 330, MakeRgb(250, 248, 236));
    card.FillRect(0, 0, 240, 30, MakeRgb(40, 70, 130));
    t.Draw(card, d_.name + " " + r_.kind, 8, 6, 16, MakeRgb(255, 255, 255), true);
    int y = 40;
    for (size_t i = 0; i < d_.stations.size(); ++i) {
      t.Draw(card, d_.stations[i].name, 10, y, 15, MakeRgb(20, 20, 20), Kind(i) != 1);
      std::string tm = Kind(i) == 1
                           ? "レ " + TimeText(dep_[i]).substr(0, TimeText(dep_[i]).size() - 3)
                           : TimeText(dep_[i]);
      if (i + 1 == d_.stations.size()) tm = "着 " + TimeText(dep_[i]);
      t.Draw(card, tm, 130, y, 15, MakeRgb(20, 20, 20));
      card.FillRect(8, y + 22, 232, y + 23, MakeRgb(180, 176, 160));
      y += 30;
    }
    t.Draw(card, r_.oneMan ? "ワンマン" : "車掌乗務", 10, 300, 13, MakeRgb(120, 40, 40), true);
    Keyed(card);
    staf_[0] = "image\\staf\\" + base + "_staf.bmp";
    card.WriteBmp(ctx_.Path(staf_[0]));
    Canvas start(800, 785, MakeRgb(16, 22, 36));
    t.DrawCentred(start, d_.name + " " + r_.kind, 400, 300, 44, MakeRgb(255, 255, 255), true);
    t.DrawCentred(start, d_.stations.front().name + " → " + d_.stations.back().name, 400, 370, 28,
                  MakeRgb(200, 210, 230));
    t.DrawCentred(start, "運転開始を選んでください", 400, 450, 20, MakeRgb(180, 190, 210));
    staf_[1] = "image\\staf\\" + base + "_start.bmp";
    start.WriteBmp(ctx_.Path(staf_[1]));
    Canvas small(120, 40, MakeRgb(250, 248, 236));
    t.DrawCentred(small, r_.kind, 60, 10, 16, MakeRgb(40, 70, 130), true);
    Keyed(small);
    staf_[2] = "image\\staf\\" + base + "_staf2.bmp";
    small.WriteBmp(ctx_.Path(staf_[2]));

    // Gradient boards for this line's slope rows: pattern 0 level, i + 1 for row i.
    const auto& g = d_.grades;
    for (size_t i = 0; i < g.size(); ++i) {
      double a = g[i].a, b = i + 1 < g.size() ? g[i + 1].a : line_.lengthM();
      if (b - a < 1.0) continue;
      char buf[16];
      std::snprintf(buf, sizeof buf, "%g", g[i].permil);
      slopes_.push_back({buf, F(a), F(b)});
    }
    slopePicture_ = std::string("image\\sign\\slope_") + (r_.branch ? "branch" : "main") + ".bmp";
    SavePicture(ctx_, Patterns(kBoard, kBoard, static_cast<int>(slopes_.size()) + 1, [&](Canvas& p, int i) {
      p.FillRect(4, 4, kBoard - 4, kBoard - 4, MakeRgb(250, 250, 250));
      std::string text = i == 0 ? "L" : slopes_[static_cast<size_t>(i - 1)].permil;
      if (text == "0") text = "L";
      bool down = !text.empty() && text[0] == '-';
      p.ThickLine({8, down ? 14.0f : kBoard - 14.0f}, {kBoard - 8.0f, down ? kBoard - 14.0f : 14},
                  3, MakeRgb(30, 30, 30));
      t.DrawCentred(p, down ? text.substr(1) : text, kBoard / 2, kBoard / 2 - 10, 16,
                    MakeRgb(20, 20, 20), true);
    }), slopePicture_);
    monitor_ = std::string("image\\sign\\monitor_") + (r_.branch ? "branch" : "main") + ".bmp";
    SavePicture(ctx_, Patterns(kMonitorW, kMonitorH, static_cast<int>(d_.stations.size()) + 1,
                               [&](Canvas& p, int i) {
      p.Fill(MakeRgb(10, 14, 30));
      // Pattern i is station i's name: the next stop between stations, the
      // station itself while standing in its window. No "next" caption, so
      // it reads right in both.
      if (static_cast<size_t>(i) < d_.stations.size()) {
        t.Draw(p, d_.stations[static_cast<size_t>(i)].kana, 6, 4, 11, MakeRgb(255, 200, 60));
        t.DrawCentred(p, d_.stations[static_cast<size_t>(i)].name, 80, 20, 26,
                      MakeRgb(255, 255, 255), true);
      }
    }), monitor_);
  }

  void WritePreTrain() {
    DataFile& f = f_;
    f.Tag("[Pre_Train]", "先行列車: 始めのフレーム, 終わりのフレーム / 駅, 速度, 発車時刻");
    if (!r_.precedingTrain) {
      f.Row(0, 0).End();
      return;
    }
    // A slower train stopping everywhere ahead of us, timed so that it is
    // just far enough ahead: every signal an on-time train comes to shows
    // proceed when it comes into view, and every starting signal when the
    // train is due out, which takes the train ahead beyond the fourth signal
    // with a head of its own (a signal shows proceed with four blocks clear).
    // A driver who runs early closes up on it and meets restrictive aspects.
    // The last row only ends the table.
    const auto& st = d_.stations;
    const size_t n = st.size();
    const int endFrame = line_.movieStopFrame() - 200;
    const double endM = line_.FrameM(endFrame) + 1.0;
    const double mps = kPreTrainKmh / 3.6;
    std::vector<size_t> heads;
    for (size_t j = 0; j < sigs_.size(); ++j) {
      if (sigs_[j].head != 0 && sigs_[j].head != -1) heads.push_back(j);
    }
    // The latest departure from each station (seconds) that clears them all.
    const double none = 1e12;
    std::vector<double> leave(n, none);
    for (size_t h = 0; h < heads.size(); ++h) {
      const Sig& s = sigs_[heads[h]];
      const double by = s.starterOf >= 0
                            ? dep_[static_cast<size_t>(s.starterOf)] / 30.0 - 10
                            : ScheduleAt(line_.FrameM(s.view)) / 30.0 - 5;
      const double clear = h + 4 < heads.size() ? sigs_[heads[h + 4]].m + 1.0 : endM;
      size_t k = 0;
      while (k + 2 < n && st[k + 1].stopM < clear) ++k;
      leave[k] = std::min(leave[k], by - (clear - st[k].stopM) / mps);
    }
    for (size_t k = n - 1; k-- > 0;) {
      if (leave[k + 1] < none) {
        leave[k] = std::min(leave[k], leave[k + 1] - (st[k + 1].stopM - st[k].stopM) / mps);
      }
    }
    for (size_t k = 1; k < n; ++k) {
      if (leave[k] >= none) leave[k] = leave[k - 1] + (st[k].stopM - st[k - 1].stopM) / mps + 20;
    }
    // Where it is when the drive starts: at least at the first station ahead.
    const double start = (dep_[0] / 30.0) - SoundSeconds(Melody(0));
    size_t k = 1;
    double at = st[1].stopM;
    for (size_t j = 1; j + 1 < n && leave[j] <= start; ++j) {
      k = j;
      at = std::min(st[j].stopM + (start - leave[j]) * mps, st[j + 1].stopM);
    }
    f.Row(F(at), endFrame);
    for (size_t i = k; i < n; ++i) {
      f.Row(static_cast<int>(i), i + 1 < n ? static_cast<int>(kPreTrainKmh) : 0,
            static_cast<int>(std::floor(leave[i] * 30)));
    }
    f.End();
  }

  void WriteAnnounce() {
    DataFile& f = f_;
    f.Tag("[Announce]", "放送: 音, 種類(0 駅の後 1 駅の前), 駅, 距離(m), 続きの喚呼");
    f.Row(static_cast<int>(snd::kDoorChime), static_cast<int>(snd::kWelcome));
    for (size_t i = 0; i + 1 < d_.stations.size(); ++i) {
      size_t next = i + 1;
      while (next + 1 < d_.stations.size() && Kind(next) == 1) ++next;
      if (Kind(i) == 1) continue;
      int slot = AnnounceSlot(r_.branch, static_cast<int>(next));
      f.Row(snd::kAnnounceNext0 + slot, 0, static_cast<int>(i), 120, i == 0 ? 16 : 0);
      f.Row(snd::kAnnounceSoon0 + slot, 1, static_cast<int>(next), 350, 0);
    }
    f.End();
  }

  void WriteSounds() {
    DataFile& f = f_;
    f.Tag("[Sound]", "音, 始め, 終わり, 基準速度, ループ, ピッチ, 音量, 条件, フェード");
    f.Line("; トンネルと鉄橋の音");
    for (const Range& t : d_.tunnels)
      f.Row(static_cast<int>(snd::kTunnelRoar), F(t.a), F(t.b), 60, 1, 1, 1, 0, 1);
    for (const Range& b : d_.bridges)
      f.Row(static_cast<int>(snd::kBridgeRumble), F(b.a), F(b.b), 60, 1, 1, 1, 0, 1);
    double birds = (d_.stations[1].stopM + d_.stations[2].stopM) / 2;
    f.Row(static_cast<int>(snd::kBirds), F(birds), F(birds + 200.0), 50, 0, 0, 0, 0, 0);
    f.Row(static_cast<int>(snd::kPlatformWarning), F(StationM(1) - 300.0), F(StationM(1)), 40, 0, 0,
          0, 1, 0);
    f.End();
    f.Tag("[Sound2]", "駅の範囲で鳴る音");
    f.Row(static_cast<int>(snd::kBirds), 1, 2).End();
    f.Tag("[Doppler]", "音, フレーム, 聞こえる距離(cm), ドップラー, 駅条件");
    for (size_t i = 0; i < d_.crossings.size(); ++i) {
      f.Row(static_cast<int>(snd::kCrossingBell), F(d_.crossings[i]), 30000, 0, i == 1 ? 1 : 0);
    }
    // A train passing on the other track soon after the start.
    f.Row(static_cast<int>(snd::kPassingTrain), F(StationM(0) + 450.0), 25000, 0, 0);
    f.End();
    f.Tag("[Tunnel]", "始め, 終わり, 暗さ");
    for (const Range& t : d_.tunnels) f.Row(F(t.a), F(t.b), 3);
    f.End();
    f.Tag("[Atten]", "始め, 終わり, 予備, 減衰(%)");
    for (const Range& t : d_.tunnels) f.Row(F(t.a) + 30, F(t.b), 0, 40);
    f.End();
  }

  void WriteStations() {
    DataFile& f = f_;
    f.Tag("[Station]",
          "駅名, 種類, フレーム, 許容(cm), 着音, 発音, 停車中の音, 発車時刻, 最高速度, パターン, "
          "ドア, 確率, 時間, 人, ドア音確率");
    for (size_t i = 0; i < d_.stations.size(); ++i) {
      const StationDef& s = d_.stations[i];
      bool last = i + 1 == d_.stations.size();
      int kind = Kind(i);
      int melody = snd::kMelody0 + static_cast<int>(i % 6);
      int pattern = kind == 0 ? (i == 2 ? 61 : last ? 80 : 30) : 0;
      f.Row(s.name, kind, StationFrame(i), r_.genkai, static_cast<int>(snd::kArrivalChime), melody,
            kind == 0 && i % 2 == 0 ? static_cast<int>(snd::kPlatformBell) : 0, dep_[i],
            MaxSpeed(i), pattern, s.platformSide > 0 ? 1 : 0,
            r_.oneMan ? 40 : 0, r_.oneMan ? 80 : 0, s.platformSide > 0 ? 1 : 0,
            r_.oneMan ? 70 : 100);
    }
    f.End();
    // Station call-outs, every event type once somewhere.
    stationKanko_.clear();
    for (size_t i = 0; i < d_.stations.size(); ++i) {
      if (Kind(i) == 1) continue;
      int s = static_cast<int>(i);
      stationKanko_.push_back({s, 4, 20});
      stationKanko_.push_back({s, 0, 17});
      stationKanko_.push_back({s, 1, 999});
      stationKanko_.push_back({s, 2, 13});
      if (i == 2) stationKanko_.push_back({s, 3, 16});
      if (i == 1) stationKanko_.push_back({s, 5, dep_[i] - 10 * kTicksPerSecond});
    }
  }

  // The signals of the line in running order, with where each comes into
  // view and is passed.
  void BuildSignals() {
    sigs_.clear();
    const auto& st = d_.stations;
    for (size_t i = 0; i < st.size(); ++i) {
      double stop = StationM(i);
      if (i > 0) {
        // Home signal, with a repeater ahead of it where the view is short.
        double home = stop - 220.0;
        if (i == 3 || i == 2) sigs_.push_back({home - 320.0, 0, 0, 4, 5, 0, 0, 0, 0, 0});
        int head = r_.cabSignals ? 9 : (i % 2 ? 4 : 6);
        int kind = i + 1 == st.size() ? 1 : 0;
        if (static_cast<int>(i) == r_.heldHome) {
          // Held at stop for a crossing move until shortly before an on-time
          // train sees it: a train running early finds it at stop.
          const int until = ScheduleAt(std::max(home - 350.0, StationM(i - 1))) -
                            20 * kTicksPerSecond;
          sigs_.push_back({home, 1, head, 0, 1, 0, until, 0, 0, 0});
        } else {
          sigs_.push_back(
              {home, kind, head, 0, 1, 2, kStartClock + 30 * 108000 / 60, 0, i == 3 ? 1 : 0, 0});
        }
      }
      if (i + 1 < st.size()) {
        double start = stop + 40.0;
        // The first stop's starting signal is held at stop until the train is
        // due out, except under cab signals: the cab would show stop from the
        // moment the signal came into view, with the train still at speed.
        int kind = (i == 1 && Kind(i) == 0 && !r_.cabSignals) ? 3 : 0;
        int head = r_.cabSignals ? 9 : 2;
        sigs_.push_back({start, kind, head, 1, 2, 0, 0, static_cast<int>(i), 0, i == 0 ? 1 : 0,
                         static_cast<int>(i)});
        // Block signals in the section.
        double next = StationM(i + 1) - 220.0;
        int n = 0;
        for (double b = start + 550.0; b < next - 400.0; b += 550.0, ++n) {
          int head2 = r_.cabSignals ? 9 : (n % 2 ? 5 : 3);
          bool fixed = !r_.branch && i == 4 && n == 0;
          sigs_.push_back(
              {b, fixed ? 2 : 0, head2, 2 + n % 2, 3 + n % 2, fixed ? 3 : 0, 0, 0, 0, 0});
        }
      }
    }
    std::sort(sigs_.begin(), sigs_.end(), [](const Sig& a, const Sig& b) { return a.m < b.m; });
    int passed = -1;
    for (Sig& s : sigs_) {
      s.pass = F(s.m);
      // A signal comes into view only once the one before it has been passed
      // (and its passing checked), so the signal in view is always the next one.
      s.view = std::min(s.pass, std::max(F(s.m - 350.0), passed < 0 ? 0 : passed + 20));
      passed = s.pass;
    }
  }

  void WriteSignals() {
    DataFile& f = f_;
    f.Tag("[Signal]",
          "25項目: 制御, 副0, 識別, 形式, 見え始め, 見え終わり, 警報点, 通過, 固定現示, 時刻, "
          "強制, 駅, 主x, 主y, 副1, x, y, 副2, x, y, 副0x, 副0y, 予備, 副1停止, 副2停止");
    int x = 0, y = 0;
    for (const Sig& s : sigs_) {
      // The warning point stands 600 m before its signal; near the start of
      // the line it moves to half way between the first platform and the
      // signal, so that it is a point the train passes, not the frame it
      // stands on at the start (where the alarm would ring on every tick).
      const double first = StationM(0);
      int warn = F(s.m - 600.0 > first + 10.0 ? s.m - 600.0 : (first + s.m) / 2);
      f.Row(s.kind, s.plate, s.id, s.head, s.view, s.pass, warn, s.pass, s.fixed, s.until, 0,
            s.flag, x, y, s.sub1, Px(kRouteX), Px(kRouteY), s.sub2, Px(kSpeedX), Px(kSpeedY),
            Px(kPlateX), Px(kPlateY), 0, s.sub1 ? 3 : 0, s.sub2 ? 3 : 0);
    }
    f.End();
    signalRows_ = static_cast<int>(sigs_.size());
    // Signal call-outs: a name before the aspect for the first starting signal,
    // a timed one after it for the second signal.
    f.Tag("[SignalKanko]", "信号の行, 時機, 値, 停止なら省く");
    f.Row(0, 0, 14, 1);
    if (signalRows_ > 1) f.Row(1, 2, 15, 0);
    if (signalRows_ > 2) f.Row(2, 1, dep_[1], 0);
    f.End();
    f.Tag("[StationKanko]", "駅, 事象, 値");
    for (const auto& k : stationKanko_) f.Row(k[0], k[1], k[2]);
    f.End();
  }

  void WriteTrafficSignal() {
    DataFile& f = f_;
    f.Tag("[TrafficSignal]",
          "26項目: 位置, 見え始め, 見え終わり, 6相(画像, 時間, 停止), 停止位置, 接近, "
          "進行時の表示, 停止時の表示, 距離の種類");
    double c = d_.crossings.back();
    f.Row(F(c), F(c - 400.0), F(c), 1, 300, 0, 2, 40, 0, 3, 200, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0,
          F(c - 25.0), F(c - 5.0), 4, 5, 0);
    f.End();
  }

  void WriteSigns() {
    DataFile& f = f_;
    f.Tag("[Sign]", "表示, 始め, 終わり, 二段目");
    std::vector<std::array<int, 4>> rows;
    // Sign distances shrink with the line, so that on the small data set a
    // sign stays between its own station and the one before, clear of the
    // limits ahead (a sign still due holds back the limit's call-out).
    const double k = ctx_.profile.scale;
    for (const Range& t : d_.tunnels)
      rows.push_back({1, F(t.a - 450.0 * k), F(t.a - 250.0 * k), 3});
    for (size_t i = 1; i < d_.stations.size(); ++i) {
      if (Kind(i) == 1) continue;
      rows.push_back({3, F(StationM(i) - 650.0 * k), F(StationM(i) - 480.0 * k), 2});
    }
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a[1] < b[1]; });
    for (const auto& r : rows) f.Row(r[0], r[1], r[2], r[3]);
    f.End();
    f.Tag("[Anim]", "始め, 終わり, 間隔, 最初の絵");
    f.Row(F(StationM(2) - 200.0), F(StationM(2) + 10.0), 5, 0).End();
  }

  void WriteLimitsAndChecks() {
    DataFile& f = f_;
    f.Tag("[SpeedLimit]", "制限, 喚呼, 種類, 始め, 終わり, 解除喚呼");
    for (const SpeedZone& z : d_.zones) {
      int idx = z.kmh <= 45 ? 1 : z.kmh <= 55 ? 2 : z.kmh <= 65 ? 3 : 4;
      f.Row(static_cast<int>(z.kmh), idx, 1, F(z.a), F(z.b), 5);
    }
    // A permanent 75 km/h restriction over the terminus points, without a pattern.
    const double term = TerminusM();
    f.Row(75, 4, 0, F(term - 350.0), F(term - 150.0), 0);
    f.End();
    f.Tag("[MaxSpeedCheck]").Row(r_.maxSpeedCheck);
    f.Tag("[SpeedCheck1]", "表示速度, 照査速度, 位置, 信号");
    f.Row(45, 45, F(term - 120.0), 0);
    f.Row(25, 25, F(term - 60.0), signalRows_ > 0 ? signalRows_ - 1 : 0);
    f.End();
    f.Tag("[SpeedCheck2]", "照査速度, 予備, 始め, 終わり");
    for (const SpeedZone& z : d_.zones) f.Row(static_cast<int>(z.kmh) + 5, 0, F(z.a), F(z.b));
    f.End();
    f.Tag("[SpeedCheck3]", "照査速度, 予備, 始め, 終わり");
    for (const Range& t : d_.tunnels) f.Row(r_.branch ? 80 : 100, 0, F(t.a), F(t.b));
    f.End();
  }

  Context& ctx_;
  const RouteDef& r_;
  const ClipPlan& clips_;
  const Line& line_;
  const LineDef& d_;
  DataFile f_;
  // Departure times (passing times at passing points, the arrival at the
  // last stop) and the arrival times varnok reckons, clock ticks.
  std::vector<int> dep_, arr_;
  struct Sig {
    double m;
    int kind, head, id, plate, fixed, until, flag, sub1, sub2;
    int starterOf = -1;  // the station it lets trains out of
    int pass = 0, view = 0;
  };
  std::vector<Sig> sigs_;
  std::string staf_[3];
  std::vector<Slope> slopes_;
  std::string slopePicture_, monitor_;
  std::vector<std::array<int, 3>> stationKanko_;
  int signalRows_ = 0;
};

}  // namespace

void WriteRouteFiles(Context& ctx, const ClipPlan& clips) {
  WriteSignPictures(ctx);
  std::vector<RouteDef> routes(5);
  routes[0] = {"line_RapidExp1.dat",
               false,
               "快速急行",
               {0, 1, 0, 2, 1, 0},
               0,
               false,
               false,
               "",
               1,
               true,
               200};
  routes[1] = {
      "line_RapidExp3.dat", false, "快速", {0, 1, 0, 0, 1, 0}, 0, true, false, "", 1, true, 200, 2};
  routes[2] = {"line_RapidExp2.dat", true, "快速", {0, 3, 1, 0}, 0, false, false, "", 2, true, 200};
  routes[3] = {"line_Local1.dat",
               false,
               "普通",
               {0, 0, 0, 0, 0, 0},
               0,
               true,
               false,
               "train_1000_6Cars.dat",
               0,
               true,
               300};
  routes[4] = {"line_Local2.dat", true, "普通", {0, 0, 0, 0}, 1, false, true, "", 0, true, 300};
  for (const RouteDef& r : routes) RouteWriter(ctx, r, clips).Write();
}

}  // namespace varnok
