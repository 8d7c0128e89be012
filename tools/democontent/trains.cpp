// The train files and their cab panels.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "datafile.h"
#include "generator.h"
#include "sounds.h"

namespace varnok {

namespace {

constexpr float kDeg = 3.14159265f / 180.0f;
const Rgb kKey = MakeRgb(255, 0, 255);  // transparent colour: every cab picture has it bottom-left

std::string Fmt(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%.4f", v);
  std::string s = b;
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s;
}

void Keyed(Canvas& c) { c.set(0, c.height() - 1, kKey); }

// A round gauge on the panel: face, ticks, numbers; angle 0 points up and
// positive angles turn clockwise, as the needle values in the train files assume.
struct Dial {
  float cx, cy, r;
  double minV, maxV, major, labelStep;
  double startDeg = -135.0, spanDeg = 270.0;
  std::string title, unit;
  double redFrom = 1e9;
  // A speed dial may spread its first 10 km/h: `lowStretch` times the degrees
  // per km/h of the rest of the dial (the train file's `c`); 0 for none.
  double lowStretch = 0;
  double one() const {
    return spanDeg / (maxV - minV + (lowStretch > 0 ? 10 * (lowStretch - 1) : 0));
  }
  double zero() const { return startDeg - minV * one(); }
  double c() const { return lowStretch > 0 ? lowStretch * one() : 0; }
  double Degrees(double v) const {
    if (lowStretch > 0 && v < 10) return zero() + v * c();
    return zero() + v * one() - (lowStretch > 0 ? (one() - c()) * 10 : 0);
  }
};

void DrawDial(Canvas& c, TextPainter& t, const Dial& d, Rgb face) {
  c.FillCircle(d.cx, d.cy, d.r + 6, MakeRgb(30, 32, 36));
  c.FillCircle(d.cx, d.cy, d.r + 3, MakeRgb(150, 152, 156));
  c.FillCircle(d.cx, d.cy, d.r, face);
  auto at = [&](double v, float rr, float& x, float& y) {
    float a = static_cast<float>(d.Degrees(v) * kDeg);
    x = d.cx + rr * std::sin(a);
    y = d.cy - rr * std::cos(a);
  };
  for (double v = d.minV; v <= d.maxV + 1e-9; v += d.major / 2) {
    bool big = std::fmod(v - d.minV + 1e-9, d.major) < 1e-6;
    float x0, y0, x1, y1;
    at(v, d.r - (big ? 12.0f : 7.0f), x0, y0);
    at(v, d.r - 2.0f, x1, y1);
    c.ThickLine({x0, y0}, {x1, y1}, big ? 2.2f : 1.2f,
                v >= d.redFrom ? MakeRgb(220, 40, 40) : MakeRgb(20, 20, 20));
  }
  int px = std::max(9, static_cast<int>(d.r / 6.5f));
  for (double v = d.minV; v <= d.maxV + 1e-9; v += d.labelStep) {
    float x, y;
    at(v, d.r - 22.0f - px * 0.3f, x, y);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%g", v);
    t.DrawCentred(c, buf, static_cast<int>(x), static_cast<int>(y - px / 2), px,
                  MakeRgb(20, 20, 20));
  }
  // Caption and unit in the gap at the bottom of the scale, below the end
  // numbers, where neither the numbers nor the needle cover them.
  const int titlePx = std::max(8, px - 2), unitPx = std::max(8, px - 4);
  const int titleY = static_cast<int>(d.cy + d.r * 0.56f);
  t.DrawCentred(c, d.title, static_cast<int>(d.cx), titleY, titlePx, MakeRgb(40, 40, 40));
  t.DrawCentred(c, d.unit, static_cast<int>(d.cx), titleY + titlePx + 1, unitPx,
                MakeRgb(70, 70, 70));
}

// The needle picture: a square the size of the dial with the needle pointing
// up from the centre; the sprite turns it about the centre.
Canvas NeedlePicture(float r, Rgb col) {
  int s = static_cast<int>(r) * 2 + 1;
  float m = s;
  std::vector<Pt> needle = {
      {m - 6, m + 22}, {m - 4, m}, {m, m - (r - 6) * 2}, {m + 4, m}, {m + 6, m + 22}};
  // Coverage masks at twice the size, so that every pixel of the picture is
  // either the needle's own colour or exactly the key: a keyed sprite has no
  // alpha, and an edge blended toward the key would show as a magenta fringe.
  const Rgb white = MakeRgb(255, 255, 255);
  Canvas shape(s * 2, s * 2, 0), hub(s * 2, s * 2, 0);
  shape.FillPolygon(needle, white);
  hub.FillCircle(m, m, 9, white);
  auto coverage = [](const Canvas& mask, int x, int y) {
    int sum = 0;
    for (int j = 0; j < 2; ++j)
      for (int i = 0; i < 2; ++i) sum += static_cast<int>(mask.at(x * 2 + i, y * 2 + j) & 255);
    return sum / (4.0f * 255.0f);
  };
  Canvas out(s, s, kKey);
  for (int y = 0; y < s; ++y) {
    for (int x = 0; x < s; ++x) {
      if (coverage(hub, x, y) >= 0.5f) {
        out.set(x, y, MakeRgb(30, 30, 30));
      } else if (coverage(shape, x, y) >= 0.5f) {
        out.set(x, y, col);
      }
    }
  }
  Keyed(out);
  return out;
}

// The largest text size up to 12 px at which a lamp's label fits inside it.
int LampTextPx(TextPainter& t, const std::string& label, int w) {
  int px = 12;
  while (px > 7 && t.Measure(label, px, true) > w - 6) --px;
  return px;
}

Canvas LampPicture(TextPainter& t, int w, int h, const std::string& label, Rgb lit) {
  Canvas c(w, h, MakeRgb(20, 20, 22));
  c.FillRect(2, 2, w - 2, h - 2, lit);
  c.FillRect(3, 3, w - 3, h / 3, Mix(lit, MakeRgb(255, 255, 255), 0.45f));
  int px = LampTextPx(t, label, w);
  t.DrawCentred(c, label, w / 2, (h - px) / 2 - 1, px, MakeRgb(20, 20, 20), true);
  Keyed(c);
  return c;
}

void UnlitLamp(Canvas& panel, TextPainter& t, int x, int y, int w, int h,
               const std::string& label) {
  panel.FillRect(x, y, x + w, y + h, MakeRgb(20, 20, 22));
  panel.FillRect(x + 2, y + 2, x + w - 2, y + h - 2, MakeRgb(64, 62, 58));
  int px = LampTextPx(t, label, w);
  t.DrawCentred(panel, label, x + w / 2, y + (h - px) / 2 - 1, px, MakeRgb(140, 136, 128), true);
}

// A strip of equally sized patterns side by side.
Canvas Strip(int pw, int ph, int n, const std::function<void(Canvas&, int)>& draw) {
  Canvas strip(pw * n, ph, kKey);
  for (int i = 0; i < n; ++i) {
    Canvas p(pw, ph, MakeRgb(16, 16, 18));
    draw(p, i);
    strip.Blit(p, i * pw, 0);
  }
  Keyed(strip);
  return strip;
}

struct Family {
  std::string id;     // "1000", "3000", "kiha20"
  bool vvvf = false;  // panel look: modern with linear bars, or classic dials
  bool diesel = false;
  int power = 4, brake = 8;
  int maxDial = 140;
  std::string dir;  // picture folder name when it differs from the id
};

struct PanelSet {
  std::vector<std::string> lines;  // cab sections, already formatted
};

std::string Dir(const Family& f) { return "image\\cab" + (f.dir.empty() ? f.id : f.dir) + "\\"; }

// Draws the panel of a family, writes every cab picture and returns the cab
// sections of the train file. top: y of the panel in the cab view.
PanelSet WritePanel(Context& ctx, const Family& fam, int top) {
  TextPainter& t = *ctx.text;
  std::string dir = Dir(fam);
  ctx.MakeDirs(dir);
  auto path = [&](const std::string& name) { return ctx.Path(dir + name); };
  PanelSet out;
  auto L = [&](const std::string& s) { out.lines.push_back(s); };
  auto I = [&](long v) { out.lines.push_back(std::to_string(v)); };

  const int W = 800, H = 335;
  Rgb body = fam.diesel ? MakeRgb(92, 104, 96)
             : fam.vvvf ? MakeRgb(58, 62, 70)
                        : MakeRgb(96, 104, 112);
  Canvas panel(W, H, body);
  // The upper edge of the console: a window sill the video shows through above.
  panel.FillRect(0, 0, W, 26, Shade(body, 0.7f));
  panel.FillRect(0, 26, W, 30, Shade(body, 1.25f));
  for (int y = 30; y < H; ++y)
    panel.FillRect(0, y, W, y + 1, Shade(body, 1.0f - (y - 30) * 0.0012f));
  t.Draw(panel, fam.diesel ? "キハ20形" : fam.id + "系", 14, 6, 14, MakeRgb(220, 220, 220), true);

  // Dials.
  Dial speed{150,  172, 118,      0,     static_cast<double>(fam.maxDial), 10, 20,
             -135, 270, "速度計", "km/h"};
  Dial bc{400, 92, 52, 0, 800, 100, 200, -135, 270, "BC", "kPa"};
  Dial mr{400, 214, 52, 0, 1000, 100, 200, -135, 270, "MR", "kPa"};
  Dial bp{520, 92, 52, 0, 1000, 100, 200, -135, 270, "BP / ER", "kPa"};
  Dial sap{520, 214, 52, 0, 800, 100, 200, -135, 270, "SAP", "kPa"};
  Dial volt{640, 92, 52, 0, 2000, 250, 500, -135, 270, "架線電圧", "V"};
  Dial amp{640, 214, 52, -600, 600, 100, 300, -135, 270, "電流", "A"};
  Dial brk{520, 92, 52, 0, 5, 0.5, 1, -135, 270, "指令", ""};
  bc.redFrom = 700;
  // The railcar's speedometer spreads the first 10 km/h for shunting.
  if (fam.diesel) speed.lowStretch = 2;
  Rgb face = fam.vvvf ? MakeRgb(236, 238, 240) : MakeRgb(246, 242, 226);
  std::vector<std::pair<std::string, Dial>> rotating;  // tag, dial
  rotating.push_back({"[Needle_Speed]", speed});
  rotating.push_back({"[Needle_BC]", bc});
  rotating.push_back({"[Needle_MR]", mr});
  if (fam.vvvf) {
    rotating.push_back({"[Needle_Brake]", brk});
  } else {
    rotating.push_back({"[Needle_BP]", bp});
    rotating.push_back({"[Needle_ER]", bp});
  }
  if (fam.id == "3000") rotating.push_back({"[Needle_SAP]", sap});
  if (!fam.diesel) {
    rotating.push_back({"[Needle_V]", volt});
    rotating.push_back({"[Needle_I]", amp});
  }
  for (auto& [tag, d] : rotating) {
    if (tag == "[Needle_ER]") continue;  // shares the brake pipe dial
    DrawDial(panel, t, d, face);
  }

  // Lamps: a row on the right, unlit on the panel, lit pictures as sprites.
  struct LampDef {
    std::string tag, file, label;
    Rgb lit;
  };
  std::vector<LampDef> lamps = {
      {"[Lamp_Door]", "lamp_door.bmp", "戸閉", MakeRgb(255, 170, 40)},
      {"[Lamp_Power]", "lamp_power.bmp", "力行", MakeRgb(255, 220, 60)},
      {"[Lamp_EB]", "lamp_eb.bmp", "EB", MakeRgb(255, 60, 50)},
      {"[Lamp_Gen]", "lamp_gen.bmp", fam.vvvf ? "回生" : "発電", MakeRgb(90, 220, 120)},
      {"[Lamp_Air]", "lamp_air.bmp", "空制", MakeRgb(120, 190, 255)},
      {"[Lamp_Fin]", "lamp_fin.bmp", "進段", MakeRgb(255, 240, 140)},
      {"[Lamp_Ele]", "lamp_ele.bmp", "主回路", MakeRgb(200, 255, 160)},
      {"[Lamp_Ats1]", "lamp_ats1.bmp", "ATS", MakeRgb(255, 255, 255)},
      {"[Lamp_Ats2]", "lamp_ats2.bmp", "動作", MakeRgb(255, 70, 60)},
      {"[Lamp_Ats3]", "lamp_ats3.bmp", "確認", MakeRgb(255, 190, 60)},
      {"[Lamp_TASC1]", "lamp_tasc1.bmp", "TASC", MakeRgb(150, 255, 150)},
      {"[Lamp_TASC2]", "lamp_tasc2.bmp", "TASC", MakeRgb(150, 255, 150)},
      {"[Lamp_TASC3]", "lamp_tasc3.bmp", "TASC", MakeRgb(150, 255, 150)},
      {"[Lamp_ATSP1]", "lamp_atsp1.bmp", "P接近", MakeRgb(255, 190, 60)},
      {"[Lamp_ATSP2]", "lamp_atsp2.bmp", "Pブレーキ", MakeRgb(255, 70, 60)},
      {"[Lamp_Fwd]", "lamp_fwd.bmp", "前", MakeRgb(140, 255, 140)},
      {"[Lamp_Back]", "lamp_back.bmp", "後", MakeRgb(255, 200, 120)},
      {"[Lamp_Stop]", "lamp_stop.bmp", "停車", MakeRgb(255, 120, 200)},
      {"[Lamp_Const]", "lamp_const.bmp", "定速", MakeRgb(160, 220, 255)},
  };
  // Lamps in two rows along the front edge of the desk.
  const int lw = 46, lh = 22;
  for (size_t i = 0; i < lamps.size(); ++i) {
    int x = 300 + static_cast<int>(i % 10) * (lw + 2);
    int y = 283 + static_cast<int>(i / 10) * (lh + 2);
    UnlitLamp(panel, t, x, y, lw, lh, lamps[i].label);
    LampPicture(t, lw, lh, lamps[i].label, lamps[i].lit).WriteBmp(path(lamps[i].file));
    L(lamps[i].tag);
    L(dir + lamps[i].file);
    I(x);
    I(top + y);
  }
  // Read-only aspect lamps of the old cab-signal panels.
  for (const char* tag : {"[Lamp_G]", "[Lamp_YG]", "[Lamp_Y]", "[Lamp_YY]", "[Lamp_R]"}) {
    L(tag);
    L(dir + "lamp_ats1.bmp");
    I(0);
    I(top);
  }

  // Needles.
  for (auto& [tag, d] : rotating) {
    std::string file = "needle_" + tag.substr(8, tag.size() - 9) + ".bmp";
    for (char& ch : file) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    // Dark or coloured needles: every dial face is light. The brake pipe and
    // equalising reservoir share a dial, red and black as on real gauges.
    Rgb col = tag == "[Needle_MR]" || tag == "[Needle_BC]" || tag == "[Needle_BP]"
                  ? MakeRgb(210, 36, 28)
                  : MakeRgb(28, 28, 30);
    if (fam.vvvf && (tag == "[Needle_Speed]" || tag == "[Needle_Brake]"))
      col = MakeRgb(236, 100, 16);
    float r = d.r - 4;
    Canvas n = NeedlePicture(r, col);
    n.WriteBmp(path(file));
    int s = n.width();
    L(tag);
    L(dir + file);
    I(static_cast<long>(d.cx - s / 2));
    I(static_cast<long>(top + d.cy - s / 2));
    I(s);
    I(s);
    L(Fmt(d.zero()));
    L(Fmt(d.one()));
    if (tag == "[Needle_Speed]") L(Fmt(d.c()));
    if (tag == "[Needle_I]") L("0");
  }

  // Linear bar gauges of the modern cab.
  if (fam.vvvf) {
    struct Bar {
      std::string tag;
      int x;
      double maxV;
      std::string label;
      Rgb col;
    };
    const int barTop = 50, barBottom = 250;
    for (const Bar& b : {Bar{"[Needle_BC_L]", 284, 800, "BC", MakeRgb(255, 120, 60)},
                         Bar{"[Needle_MR_L]", 312, 1000, "MR", MakeRgb(120, 200, 255)},
                         Bar{"[Needle_Ip_L]", 730, 600, "力行", MakeRgb(255, 230, 80)},
                         Bar{"[Needle_Ib_L]", 730, 600, "制動", MakeRgb(90, 230, 120)}}) {
      if (b.tag != "[Needle_Ib_L]") {
        panel.FillRect(b.x - 2, barTop - 2, b.x + 22, barBottom + 2, MakeRgb(10, 10, 12));
        for (int k = 0; k <= 4; ++k) {
          int y = barBottom - k * (barBottom - barTop) / 4;
          panel.FillRect(b.x, y, b.x + 6, y + 1, MakeRgb(180, 180, 180));
        }
        t.DrawCentred(panel, b.x == 730 ? "電流" : b.label, b.x + 10, barBottom + 6, 11,
                      MakeRgb(220, 220, 220));
      }
      Canvas marker(20, 5, b.col);
      marker.FillRect(0, 0, 20, 1, Mix(b.col, MakeRgb(255, 255, 255), 0.5f));
      Keyed(marker);
      std::string file = "bar_" +
                         std::string(b.tag == "[Needle_BC_L]"   ? "bc"
                                     : b.tag == "[Needle_MR_L]" ? "mr"
                                     : b.tag == "[Needle_Ip_L]" ? "ip"
                                                                : "ib") +
                         ".bmp";
      marker.WriteBmp(path(file));
      L(b.tag);
      L(dir + file);
      I(b.x + 1);
      I(top + barBottom - 2);
      // The ammeter reads negative while braking: the brake-current bar
      // climbs with the magnitude.
      const double perUnit = (barBottom - barTop) / b.maxV;
      L(Fmt(b.tag == "[Needle_Ib_L]" ? -perUnit : perUnit));
    }
  }

  // Notch and brake indicators.
  auto notchStrip = [&](const std::string& tag, const std::string& file, int x, int y, int n,
                        bool power) {
    const int pw = 44, ph = 22;
    Canvas s = Strip(pw, ph, n, [&](Canvas& p, int i) {
      Rgb col = power        ? MakeRgb(60, 200, 255)
                : i == n - 1 ? MakeRgb(255, 60, 50)
                             : MakeRgb(255, 170, 40);
      if (i == 0) col = MakeRgb(90, 90, 90);
      p.FillRect(2, 2, pw - 2, ph - 2, col);
      char label[16];
      std::snprintf(label, sizeof label, "%s%d", power ? "P" : "B", i);
      std::string text = label;
      if (i == 0) text = power ? "切" : "緩め";
      if (!power && i == n - 1) text = "非常";
      t.DrawCentred(p, text, pw / 2, 4, 13, MakeRgb(10, 10, 10), true);
    });
    s.WriteBmp(path(file));
    L(tag);
    I(x);
    I(top + y);
    I(pw);
    I(ph);
    L(dir + file);
  };
  if (fam.vvvf) {
    notchStrip("[NotchImageP]", "notch_p.bmp", 474, 196, fam.power + 1, true);
    notchStrip("[NotchImageB]", "notch_b.bmp", 522, 196, fam.brake + 1, false);
  } else {
    notchStrip("[NotchImageP]", "notch_p.bmp", 286, 40, fam.power + 1, true);
    notchStrip("[NotchImageB]", "notch_b.bmp", 286, 66, fam.brake + 1, false);
    notchStrip("[NotchImageP2]", "notch_p2.bmp", 286, 98, fam.power + 1, true);
    notchStrip("[NotchImageB2]", "notch_b2.bmp", 286, 124, fam.brake + 1, false);
  }
  if (fam.diesel) {
    const char* gears[] = {"中立", "変速", "直結", "直結2"};
    Canvas g = Strip(50, 22, 4, [&](Canvas& p, int i) {
      p.FillRect(2, 2, 48, 20, i == 0 ? MakeRgb(90, 90, 90) : MakeRgb(120, 230, 120));
      t.DrawCentred(p, gears[i], 25, 4, 12, MakeRgb(10, 10, 10), true);
    });
    g.WriteBmp(path("gear.bmp"));
    L("[GearImageList]");
    I(640);
    I(top + 60);
    I(50);
    I(22);
    L(dir + "gear.bmp");
    Canvas lever = Strip(40, 60, 6, [&](Canvas& p, int i) {
      p.FillRect(18, 4, 22, 56, MakeRgb(60, 60, 60));
      int y = 52 - i * 9;
      p.FillRect(6, y - 4, 34, y + 4, MakeRgb(230, 60, 40));
    });
    lever.WriteBmp(path("gear_lever.bmp"));
    L("[GearImageList2]");
    I(620);
    I(top + 160);
    I(40);
    I(60);
    L(dir + "gear_lever.bmp");
  }
  // Digital speed: one pattern per km/h, 0..199.
  {
    const int pw = 64, ph = 30;
    Canvas s = Strip(pw, ph, 200, [&](Canvas& p, int i) {
      p.Fill(MakeRgb(8, 20, 12));
      std::string v = std::to_string(i);
      t.Draw(p, v, pw - 6 - t.Measure(v, 24, true), 3, 24, MakeRgb(120, 255, 150), true);
    });
    s.WriteBmp(path("digi_speed.bmp"));
    L("[Digi_Speed]");
    if (fam.vvvf) {
      I(488);
      I(top + 226);
    } else {
      I(282);
      I(top + 160);
    }
    I(pw);
    I(ph);
    L(dir + "digi_speed.bmp");
  }
  // Cab signal: patterns for the pictures 35..42 and the speed of each.
  {
    const int speeds[8] = {0, 25, 45, 55, 65, 75, 95, 110};
    const int pw = 60, ph = 36;
    Canvas s = Strip(pw, ph, 8, [&](Canvas& p, int i) {
      p.Fill(MakeRgb(10, 10, 10));
      if (i == 0) {
        p.FillRect(6, 6, pw - 6, ph - 6, MakeRgb(230, 30, 30));
        t.DrawCentred(p, "×", pw / 2, 8, 20, MakeRgb(255, 255, 255), true);
      } else {
        t.DrawCentred(p, std::to_string(speeds[i]), pw / 2, 6, 24,
                      i < 3 ? MakeRgb(255, 200, 40) : MakeRgb(90, 255, 120), true);
      }
    });
    s.WriteBmp(path("cab_signal.bmp"));
    L("[Lamp_signal]");
    I(fam.vvvf ? 490 : 284);
    I(top + (fam.vvvf ? 154 : 204));
    I(pw);
    I(ph);
    L(dir + "cab_signal.bmp");
    for (int v : speeds) I(v);
    L("#");
  }
  L("[Clock]");
  I(700);
  I(top + 20);
  I(20);

  // [Others]: door-side lamps 0 and 1, door-side selection 2, engine 3,
  // delayed cab indicator 4, pattern system 5, nameplates 6 and 7.
  {
    struct Other {
      std::string file, label;
      int x, y, w, h;
      Rgb col;
    };
    std::vector<Other> others = {
        {"other_door_l.bmp", "左戸", 380, 3, 46, 22, MakeRgb(255, 200, 80)},
        {"other_door_r.bmp", "右戸", 428, 3, 46, 22, MakeRgb(255, 200, 80)},
        {"other_door_sel.bmp", "右扱", 476, 3, 46, 22, MakeRgb(160, 220, 255)},
        {"other_engine.bmp", "機関", 524, 3, 46, 22, MakeRgb(140, 255, 140)},
        {"other_notice.bmp", "知らせ", 572, 3, 46, 22, MakeRgb(255, 120, 120)},
        {"other_atsp.bmp", "ATS-P", 620, 3, 46, 22, MakeRgb(255, 255, 255)},
        {"other_plate.bmp", fam.diesel ? "キハ20" : fam.id, 14, 306, 80, 24,
         MakeRgb(200, 200, 190)},
        {"other_maker.bmp", "varnok", 196, 306, 80, 24, MakeRgb(180, 180, 170)},
    };
    L("[Others]");
    for (const Other& o : others) {
      LampPicture(t, o.w, o.h, o.label, o.col).WriteBmp(path(o.file));
      L(dir + o.file);
      I(o.x);
      I(top + o.y);
    }
    L("#");
  }

  // Panel picture and the tunnel overlay (a darker sill and lit dials).
  Keyed(panel);
  panel.WriteBmp(path("panel.bmp"));
  Canvas dark(W, 80, kKey);
  dark.FillRect(0, 0, W, 26, MakeRgb(20, 22, 26));
  dark.FillRect(0, 26, W, 30, MakeRgb(50, 54, 60));
  // The series caption stays readable, dimmed with the sill.
  t.Draw(dark, fam.diesel ? "キハ20形" : fam.id + "系", 14, 6, 14, MakeRgb(130, 130, 130), true);
  Keyed(dark);
  dark.WriteBmp(path("panel_tunnel.bmp"));
  std::vector<std::string> head = {"[Panel]",  dir + "panel.bmp",        "0", std::to_string(top),
                                   "[Panel2]", dir + "panel_tunnel.bmp", "0", std::to_string(top)};
  out.lines.insert(out.lines.begin(), head.begin(), head.end());
  return out;
}

struct TrainSpecDef {
  std::string file;
  Family fam;
  int cars = 6;
  int brakeType = 2, brakeType2 = 1, powerType = 1, brakeModel = 1;
  int atsType = 1, atsAlert = 0;
  int handle = 0;
  bool mt = false;
  std::string key4 = "H";
};

void MotorRow(DataFile& f, const std::string& file, int kagen, const double s[4], const double r[4],
              const double v[4]) {
  f.Line(file);
  f.Line(std::to_string(kagen));
  for (int i = 0; i < 4; ++i) f.Line(Fmt(s[i]));
  for (int i = 0; i < 4; ++i) f.Line(Fmt(r[i]));
  for (int i = 0; i < 4; ++i) f.Line(Fmt(v[i]));
}

void WriteTrainFile(Context& ctx, const TrainSpecDef& d, const PanelSet& panel) {
  const Family& fam = d.fam;
  const bool diesel = fam.diesel;
  const int brake = d.brakeType == 0 ? 4 : fam.brake;
  const int power = fam.power;
  const double motorCar = diesel ? 32.0 : fam.vvvf ? 33.5 : 37.0;
  const double trailer = diesel ? 32.0 : fam.vvvf ? 27.0 : 30.0;
  // A railcar's brake cylinders are charged at the start like a trailer's, so
  // its whole mass brakes as trailer mass; its adhesion uses the total mass.
  const int motors = diesel ? 0 : fam.vvvf ? d.cars / 2 : d.cars * 2 / 3;
  const double mt = motorCar * motors, tt = trailer * (d.cars - motors);
  const double tons = mt + tt + 4.0 * d.cars;  // 4 t of passengers a car
  const bool automatic = d.brakeType == 0;
  // Brakes, from published figures of trains of these kinds: commanded brakes
  // of commuter EMUs give 4.0-4.2 km/h/s at full service and 4.5-5.0 in
  // emergency; an automatic air brake 3.5-4.0 and about 4.5. The first
  // [BrakeRate] value is the rate the braked masses ([Mt] + [Tt]) reach at
  // [EBPress]; the passengers in [Tons] are carried along, not braked.
  // The automatic brake's emergency pressure stays below the 490 kPa the
  // pipe recharges to, or its cylinders could never release.
  const int ebPress = automatic ? 440 : 490;
  const int maxPress = automatic ? 360 : 440;
  const double brakeRate = automatic ? 5.2 : 5.0;
  // The electric brake carries the motor cars' share of full service, which
  // blending takes off their air brake: its force per ampere at full current.
  const int eBrakeCurrent = fam.vvvf ? 400 : 350;
  const double motorShare = brakeRate * maxPress / ebPress * mt / 3.6 * 1000.0 / 9.8;
  const double kgfPerAmp = mt > 0 ? motorShare / eBrakeCurrent : 0.0;
  MotorFiles mf = MotorSoundFiles();
  DataFile f;
  f.Line(std::string("varnok デモデータ 車両ファイル: ") +
         (diesel ? "キハ20形 気動車" : fam.id + "系 " + std::to_string(d.cars) + "両編成"));
  f.Line("数値の単位: 速度 km/h, 圧力 kPa, 時間 ms, 質量 t");
  f.Tag("[Handle]").Row(d.handle);
  f.Tag("[BrakeType]").Row(d.brakeType);
  f.Tag("[BrakeType2]").Row(d.brakeType2);
  f.Tag("[Brake]", "非常位置を含む段数").Row(brake);
  f.Tag("[Power]").Row(power);
  f.Tag("[NotchBack]").Row(fam.id == "3000" ? 2 : 0);
  f.Tag("[Hold]").Row(fam.id == "3000" ? 1 : 0);
  f.Tag("[Pull]").Row(d.brakeType == 0 ? 1 : 0);
  f.Tag("[Const]").Row(fam.vvvf ? 1 : 0).Row(30);
  f.Tag("[Back]").Row(1);
  f.Tag("[InterLock]").Row(1);
  f.Tag("[BrakeRate]", "非常圧でのブレーキ減速度, 電気ブレーキ減速度, 制輪子係数の速度");
  f.Line(Fmt(brakeRate)).Line(diesel ? "0" : "4.0").Line("50");
  f.Tag("[BrakeRate2]").Line("0.012");
  f.Tag("[PowerDelay]").Row(fam.vvvf ? 200 : 400);
  f.Tag("[BrakeDelay]").Row(d.brakeType == 0 ? 900 : 300);
  f.Tag("[EBrakeDelay]").Row(400);
  f.Tag("[PowerJerk]").Row(diesel ? 5 : 0);
  f.Tag("[SAPDelay]").Row(d.brakeType == 1 ? 300 : 0);
  f.Tag("[BrakeUp]").Row(d.brakeType == 0 ? 120 : 200);
  f.Tag("[BrakeDown]").Row(250);
  f.Tag("[SAPUp]").Row(200);
  f.Tag("[SAPDown]").Row(250);
  f.Tag("[AmMeter]").Row(1).Row(100);
  f.Tag("[EBrakeUp]").Row(300);
  f.Tag("[EBrakeDown]").Row(450);
  f.Tag("[EBrakeCurr]", "最大電流 / 1Aあたりの力(kgf)")
      .Row(eBrakeCurrent)
      .Line(Fmt(std::round(kgfPerAmp * 100) / 100));
  // A fast pipe recharge, so the brake releases within a few seconds of a
  // start from the emergency position (about 2 s commanded, 7 s automatic).
  f.Tag("[BPReturn]").Row(automatic ? 200 : 250);
  f.Tag("[MAXPress]").Row(maxPress);
  f.Tag("[EBPress]").Row(ebPress);
  f.Tag("[SAPPress]").Row(440);
  f.Tag("[HighAirPress]").Row(780);
  f.Tag("[LowAirPress]").Row(690);
  f.Tag("[Engine_Type]").Row(diesel ? 0 : 1);
  f.Tag("[DoorLock]").Row(1);
  f.Tag("[Power_Type]").Row(d.powerType);
  f.Tag("[Brake_Type]").Row(d.brakeModel);
  f.Tag("[DoorType]").Row(0);
  f.Tag("[Mt]").Line(Fmt(mt));
  f.Tag("[Tt]").Line(Fmt(tt));
  f.Tag("[Cars]").Row(d.cars);
  f.Tag("[Length]").Row(20);
  f.Tag("[Tons]").Line(Fmt(tons));
  f.Tag("[EB]", "EB装置").Row(diesel ? 0 : 1);
  f.Tag("[MaxSpeed]").Row(diesel ? 95 : fam.vvvf ? 120 : 110);
  f.Tag("[Lose_elec]").Row(8).Row(5);
  f.Tag("[ELBR]").Row(d.brakeType == 0 ? 40 : 60);
  f.Tag("[Mc]").Row(fam.vvvf ? 1 : 0);
  f.Tag("[ATS_Type]").Row(d.atsType);
  f.Tag("[ATS_Alert]").Row(d.atsAlert);
  f.Tag("[ATS_Time]").Row(5);
  f.Tag("[ATS_Cnt]").Row(d.atsType == 0 ? 0 : 1);
  // Handle sounds: a click for the handle and the air for the brake.
  f.Tag("[Sound_BK]");
  for (int i = 0; i < brake; ++i)
    f.Row(static_cast<int>(snd::kBrakeClick), static_cast<int>(snd::kBrakeRelease));
  f.Tag("[Sound_BR]");
  for (int i = 0; i < brake; ++i)
    f.Row(static_cast<int>(snd::kBrakeClick), static_cast<int>(snd::kBrakeRelease));
  f.Tag("[Sound_BA]");
  for (int i = 0; i <= brake; ++i) {
    f.Row(static_cast<int>(i == brake ? snd::kEbClunk : snd::kBrakeClick),
          static_cast<int>(i == brake ? snd::kEmergencyAir : snd::kBrakeApply));
  }
  f.Tag("[Sound_PA]");
  for (int i = 0; i < power; ++i) f.Row(static_cast<int>(snd::kPowerClick));
  f.Tag("[Sound_PR]");
  for (int i = 0; i < power; ++i) f.Row(static_cast<int>(snd::kPowerClick));
  f.Tag("[Sound_PK]");
  for (int i = 0; i < power; ++i) f.Row(static_cast<int>(snd::kPowerClick));
  f.Tag("[Sound_Rev]")
      .Row(static_cast<int>(snd::kReverserClick))
      .Row(static_cast<int>(snd::kReverserClick))
      .Row(static_cast<int>(snd::kReverserClick));
  f.Tag("[Sound_EB]")
      .Row(static_cast<int>(snd::kEmergencyAir))
      .Line(d.brakeType == 2 ? "5" : "; 最低速度なし");
  f.Tag("[Sound_Apply]")
      .Row(static_cast<int>(snd::kApplyLoop))
      .Row(static_cast<int>(snd::kChargeLoop));
  f.Tag("[Sound_Ats1]").Row(static_cast<int>(snd::kAtsBell));
  f.Tag("[Sound_Ats2]").Row(static_cast<int>(snd::kAtsChime));
  f.Tag("[Sound_Ats3]").Row(static_cast<int>(snd::kAtsConfirm));
  f.Tag("[Sound_Atc]").Row(static_cast<int>(snd::kAtcAlarm));
  f.Tag("[Sound_Horn]").Row(static_cast<int>(snd::kHorn));
  f.Tag("[Sound_Horn2]", "電子笛: 始め, 続き1, 続き2, 終わり, 間隔, 空気消費");
  f.Row(static_cast<int>(snd::kWhistleStart))
      .Row(static_cast<int>(snd::kWhistleA))
      .Row(static_cast<int>(snd::kWhistleB));
  // Each part outlasts the interval (1/30 s ticks), so the next one joins it.
  f.Row(static_cast<int>(snd::kWhistleEnd)).Row(12).Row(1);
  f.Tag("[Sound_Horn3]").Row(static_cast<int>(snd::kHornContinuous));
  f.Tag("[Sound_Horn4]", "空気笛");
  f.Row(static_cast<int>(snd::kAirHornStart))
      .Row(static_cast<int>(snd::kAirHornA))
      .Row(static_cast<int>(snd::kAirHornB));
  f.Row(static_cast<int>(snd::kAirHornEnd)).Row(13).Row(3);
  f.Tag("[Sound_DoorOpen]").Row(static_cast<int>(snd::kDoorOpen));
  f.Tag("[Sound_DoorClose]").Row(static_cast<int>(snd::kDoorClose));
  f.Tag("[Sound_Hasten]")
      .Row(static_cast<int>(snd::kHastenLoop))
      .Row(static_cast<int>(snd::kHastenEnd));
  f.Tag("[KEY4]").Line(d.key4);
  f.Tag("[Sound_EBring]").Row(static_cast<int>(snd::kEbRing));
  f.Tag("[Sound_squeak]").Row(static_cast<int>(snd::kSqueak));
  f.Tag("[CP_Start]").Row(static_cast<int>(snd::kCompressorStart));
  f.Tag("[CP_Cnt]").Row(static_cast<int>(snd::kCompressorRun));
  f.Tag("[CP_End]").Row(static_cast<int>(snd::kCompressorStop));
  f.Tag("[Stop]").Row(static_cast<int>(snd::kStationApproach));
  f.Tag("[Buzzer]").Row(static_cast<int>(snd::kBuzzer));
  f.Tag("[DepSign]").Row(static_cast<int>(snd::kDepartureSignal));
  f.Tag("[ATS_Warn]").Row(static_cast<int>(snd::kAtsWarn));
  f.Tag("[SwitchSound]", "音, この速度未満, 分岐器の種類");
  f.Row(static_cast<int>(snd::kPointSlow), 40, 1).Row(static_cast<int>(snd::kPointFast), 300, 1);
  f.Row(static_cast<int>(snd::kPointDiverge), 300, 2).End();
  if (diesel) {
    // Engine speed in the program's units, where idle is 30 and the governor
    // stops near 100: one unit is 20 rpm (DMH17: idle 600, full 2000 rpm).
    // Converter gear from 700 rpm at a standstill to 2000 at 50 km/h; direct
    // gear 2180 rpm at 95 km/h.
    f.Tag("[EngineRate]", "ギアごとの基本回転数, 1km/hあたりの回転数 (1 = 20rpm, アイドル 30)");
    f.Row(30, 0.0).Row(35, 1.3).Row(26, 0.875).End();
    f.Tag("[Gear_Type]").Line(d.mt ? "MT" : "AT");
  }

  if (!diesel && d.powerType == 1) {
    // Inverter drive of a 1990s commuter EMU, half the axles powered: 3.0
    // km/h/s at full notch up to 38 km/h (constant torque), then constant
    // power; 80 km/h after about 40 s on the level.
    f.Tag("[Notch]", "A, B, Vc, Vd, E, グループ");
    const double a[5] = {0.9, 1.7, 2.4, 3.0, 3.3};
    const int vc[5] = {15, 25, 32, 38, 40};
    const int vd[5] = {25, 40, 55, 65, 70};
    for (int n = 0; n < power; ++n) {
      f.Line(Fmt(a[n])).Line(Fmt(a[n])).Row(vc[n]).Row(vd[n]).Line("2.1").Row(0);
    }
    f.End();
  }
  if (!diesel && d.powerType == 0) {
    f.Tag("[CurrentP]",
          "限流値 / その時の加速度 / 弱め界磁の速度 / 段: 最低ノッチ, K, V0, 進段時間, 音");
    // Resistor control with automatic notching at a 350 A current limit,
    // like the 100 km/h commuter EMUs of the 1960s: 2.8 km/h/s at the limit,
    // full field from about 45 km/h. Each row's current K / (v - V0) starts at
    // 375 A and the notching relay steps on 300 ms after it falls below 350 A,
    // so the current swings between about 340 and 375 A up to 46 km/h.
    const double limitA = 350.0, peakA = 375.0, stepMs = 300.0, accel = 2.8;
    const double stepKmh = accel * stepMs / 1000.0;  // run while the relay waits
    const int rows = 11;
    const double span = 46.0 / rows;                           // km/h a row
    const double u0 = (span - stepKmh) / (peakA / limitA - 1.0);  // v - V0 on entry
    f.Row(static_cast<int>(limitA)).Row(accel).Row(45.0);
    f.Row(1, Fmt(180.0 * u0), Fmt(-u0), 400, static_cast<int>(snd::kPowerClick));
    // Every step is written as two equal rows: on the frame a row is taken the
    // relay still sees the last row's current, below the limit, and steps on
    // once more; the twin row makes that second step change nothing.
    for (int j = 1; j <= rows; ++j) {
      int threshold = j <= 4 ? 2 : j <= 8 ? 3 : 4;
      double enter = (j - 1) * span;
      for (int twin = 0; twin < 2; ++twin) {
        f.Row(threshold, Fmt(peakA * u0), Fmt(enter - u0), static_cast<int>(stepMs),
              static_cast<int>(snd::kPowerClick));
      }
    }
    f.End();
  }
  if (!diesel && d.brakeModel == 0) {
    // Row k limits brake step k (row 0 is the released handle, and the
    // emergency step has no row: no electric brake there). Once the current
    // of the active resistor row exceeds the step's limit the brake moves to
    // the last row, so the low steps use the weak row from the start and the
    // high steps keep the strong one: 350 A at 80 km/h, 310 A at 60.
    f.Tag("[BrakeCurr]", "ブレーキ段ごとの電流上限 (0段目は緩め)");
    for (int k = 0; k < brake && k < 10; ++k) f.Row(k == 0 ? 0 : k <= 2 ? 150 : 450);
    f.End();
    f.Tag("[CurrentB]", "K, V0, 予備");
    f.Row(Fmt(180.0 / eBrakeCurrent), -100, 0).Row(Fmt(180.0 / 200.0), -100, 0);
    f.End();
  }
  if (diesel) {
    f.Tag("[Engine]", "ギアごと: 速度1, 速度2, 速度3, 引張力1, 引張力2, 引張力3 (kgf)");
    // One 180 PS engine with a torque converter and a direct gear in every
    // car, about 36 t loaded: 1.6 km/h/s at the start, 80 km/h after about
    // two minutes on the level, 95 km/h at the most.
    const int s[3][3] = {{0, 1, 2}, {0, 25, 50}, {40, 65, 95}};
    const double fkg[3][3] = {{0, 0, 0}, {1700, 1150, 560}, {760, 580, 330}};
    for (int g = 0; g < 3; ++g) {
      for (int k = 0; k < 3; ++k) f.Row(s[g][k]);
      for (int k = 0; k < 3; ++k) f.Line(Fmt(fkg[g][k] * d.cars));
    }
    f.End();
  }
  f.Tag("[PowerMode]").Row("P", fam.vvvf ? "VVVF" : diesel ? "液体式" : "直並列").End();
  if (fam.id == "3000") {
    f.Tag("[Suppress]", "抑速ノッチごとの発電ブレーキ段");
    f.Row(2).Row(4).Row(5).End();
  }
  // Running sounds: motors by speed, gated by powering or braking.
  f.Tag("[EngineSound1]", "ファイル, 加減, 速度1～4, ピッチ1～4, 音量1～4");
  if (fam.vvvf) {
    const double s[4] = {0, 18, 45, 125}, r[4] = {0.55, 1.0, 1.6, 3.0}, v[4] = {60, 95, 85, 55};
    MotorRow(f, mf.vvvfPower, 0, s, r, v);
    MotorRow(f, mf.vvvfBrake, 1, s, r, v);
    const double s2[4] = {0, 30, 80, 130}, r2[4] = {0.3, 0.8, 2.0, 3.2}, v2[4] = {10, 45, 80, 90};
    MotorRow(f, mf.motorWhine, 3, s2, r2, v2);
  } else if (diesel) {
    // Engine speeds in the units of [EngineRate] (20 rpm).
    const double s[4] = {27.5, 45, 75, 105}, r[4] = {0.9, 1.0, 1.6, 2.2},
                 v[4] = {40, 60, 85, 100};
    MotorRow(f, mf.diesel, -1, s, r, v);
    const double s2[4] = {45, 60, 85, 110}, r2[4] = {0.8, 1.0, 1.4, 1.8},
                 v2[4] = {10, 40, 80, 95};
    MotorRow(f, mf.dieselHigh, 2, s2, r2, v2);  // only in direct drive (gear 2)
  } else {
    const double s[4] = {0, 20, 60, 115}, r[4] = {0.4, 0.9, 1.8, 2.8}, v[4] = {50, 90, 90, 70};
    MotorRow(f, mf.resistorMotor, 0, s, r, v);
    MotorRow(f, mf.resistorBrake, 1, s, r, v);
    const double s2[4] = {0, 30, 80, 120}, r2[4] = {0.3, 0.9, 2.2, 3.0}, v2[4] = {10, 50, 85, 90};
    MotorRow(f, mf.gearWhine, 3, s2, r2, v2);
  }
  f.End();
  if (diesel) {
    f.Tag("[EngineSound2]", "アイドル, アイドル(ドア扱い中), 始動, 停止");
    f.Row(static_cast<int>(snd::kDieselIdle)).Row(static_cast<int>(snd::kDieselIdleDoors));
    f.Row(static_cast<int>(snd::kEngineStart)).Row(static_cast<int>(snd::kEngineStop));
    f.Tag("[EngineSound3]", "ファイル, 加減, ギア, 速度, 速度, ピッチ, ピッチ, 音量, 音量");
    auto row = [&](const std::string& file, int kagen, int gear, double s0, double s1, double r0,
                   double r1, double v0, double v1) {
      f.Line(file)
          .Row(kagen)
          .Row(gear)
          .Line(Fmt(s0))
          .Line(Fmt(s1))
          .Line(Fmt(r0))
          .Line(Fmt(r1))
          .Line(Fmt(v0))
          .Line(Fmt(v1));
    };
    row(mf.converter, 1, 1, 0, 55, 0.6, 1.6, 40, 90);
    row(mf.direct, 1, 2, 35, 100, 0.7, 1.9, 40, 90);
    f.End();
  }
  f.Tag("[DriveSound]", "走行音（0～12は速度帯ごと）");
  for (const std::string& s : TrainSoundFiles()) f.Line(s);
  f.End();
  f.Line();
  f.Line("運転台");
  for (const std::string& l : panel.lines) f.Line(l);
  f.Save(ctx.Path(d.file));
}

}  // namespace

void WriteTrains(Context& ctx) {
  const int top = ctx.profile.videoHeight;
  Family f1000{"1000", true, false, 4, 8, 140, ""};
  Family f3000{"3000", false, false, 4, 6, 120, ""};
  Family kiha{"kiha20", false, true, 4, 4, 120, ""};
  PanelSet p1000 = WritePanel(ctx, f1000, top);
  PanelSet p3000 = WritePanel(ctx, f3000, top);
  PanelSet pKiha = WritePanel(ctx, kiha, top);
  Family f3000auto = f3000;
  f3000auto.brake = 4;
  f3000auto.dir = "3000a";
  PanelSet p3000auto = WritePanel(ctx, f3000auto, top);

  std::vector<std::pair<TrainSpecDef, const PanelSet*>> trains = {
      // 1000 series: inverter drive, commanded brake with regenerative blending, one handle.
      {{"train_1000.dat", f1000, 4, 2, 1, 1, 1, 1, 0, 0, false, "B"}, &p1000},
      {{"train_1000_6Cars.dat", f1000, 6, 2, 1, 1, 1, 1, 2, 0, false, "H"}, &p1000},
      {{"train_1000_8Cars.dat", f1000, 8, 2, 2, 1, 1, 2, 0, 0, false, "H"}, &p1000},
      // 3000 series: resistor control with current-controlled notching, two handles.
      {{"train_3000.dat", f3000, 4, 1, 1, 0, 0, 0, 0, 1, false, "B"}, &p3000},
      {{"train_3000_6Cars.dat", f3000, 6, 1, 1, 0, 0, 0, 1, 1, false, "H"}, &p3000},
      {{"train_3000_8Cars.dat", f3000auto, 8, 0, 0, 0, 0, 0, 0, 1, false, "H"}, &p3000auto},
      // Diesel railcars, picked with the "any train" dialog.
      {{"train_kiha20_AT.dat", kiha, 2, 0, 0, 1, 1, 0, 0, 1, false, "H"}, &pKiha},
      {{"train_kiha20_MT.dat", kiha, 1, 0, 0, 1, 1, 0, 1, 1, true, "H"}, &pKiha},
  };
  for (auto& [def, panel] : trains) WriteTrainFile(ctx, def, *panel);
}

}  // namespace varnok
