/*
 * Renders a first-person cab view of a railway line into a Canvas. Render builds a per-frame View
 * from the camera's position along the line, draws sky, clouds and hills, then draws the track
 * corridor. The corridor is cut into slices along the line and painted from far to near, so nearer
 * geometry covers farther geometry. Every slice and every roadside object is placed in
 * track-relative coordinates and projected through the View. Station name boards are painted once
 * in the constructor and copied onto the screen when a board falls inside a slice. Scenery is
 * chosen by hashing positions, so it stays put from frame to frame.
 */
#include "scene.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace varnok {

namespace {

constexpr double kEyeHeight = 2.7;   // metres above the rail top
constexpr double kOtherTrack = 3.8;  // centre of the second track, right of ours
constexpr double kHalfGauge = 0.5335;
// Slices end this many metres along the line ahead of the camera, and nothing beyond that is
// drawn.
constexpr double kViewDistance = 420.0;
constexpr float kPi = 3.14159265f;

// Colour that View::Fog blends distant surfaces towards.
const Rgb kHaze = MakeRgb(196, 212, 228);
const Rgb kSkyTop = MakeRgb(74, 128, 204);
const Rgb kSkyLow = MakeRgb(186, 210, 236);

// Mixes two integers into a well-spread 32-bit value. The same inputs always give the same output,
// which keeps hashed scenery stable between frames.
uint32_t Hash(uint32_t a, uint32_t b = 0) {
  uint32_t h = a * 0x9E3779B1u ^ (b + 0x7F4A7C15u) * 0x85EBCA77u;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  h *= 0x297A2D39u;
  h ^= h >> 15;
  return h;
}

// m is metres along the line, lat is metres to the right of our track's centre, and ht is metres
// above the rail top.
struct TrackPoint {
  double m, lat, ht;
};

}  // namespace

// Camera for one frame. (ex, ey, ez) is the eye position, heading is cached as sinH/cosH, pitch is
// the grade as a slope, f is the focal length in pixels, cx is the screen's centre column and hy
// is the horizon row before pitch.
struct SceneRenderer::View {
  const Line* line;
  double ex, ey, ez, heading, sinH, cosH, pitch, f, cx, hy;
  int w, h;
  double camM;

  // Track-relative point (metres along, lateral right positive, height above
  // the rail top) to the screen. Returns the depth, <= 0 when behind.
  double Project(const TrackPoint& p, Pt& out) const {
    Line::Pose pose = line->At(p.m);
    // The lateral offset is applied along (cos, -sin) of the track heading, which is the
    // right-hand perpendicular of the forward direction (sin, cos) used for depth below.
    double wx = pose.x + std::cos(pose.heading) * p.lat;
    double wy = pose.y - std::sin(pose.heading) * p.lat;
    double wz = pose.z + p.ht;
    double dx = wx - ex, dy = wy - ey;
    double z = dx * sinH + dy * cosH;
    double x = dx * cosH - dy * sinH;
    // Pitch is applied as a shear proportional to depth rather than as a true rotation, which is
    // close enough for railway grades.
    double y = wz - ez - pitch * z;
    // At 0.05 m or less in front of the eye, out is left untouched, so every caller must test the
    // returned depth before using the point.
    if (z <= 0.05) return z;
    // Example: with an 800 px canvas, f is 656. A point 1 m right of the view axis at depth 10
    // lands 65.6 px right of centre.
    out.x = static_cast<float>(cx + x / z * f);
    out.y = static_cast<float>(hy - y / z * f);
    return z;
  }
  Rgb Fog(Rgb c, double z) const {
    // The haze blend grows linearly with depth and is capped at 0.8. A surface at 110 m gets a 0.1
    // blend, and one at the 420 m view limit gets about 0.38.
    return Mix(c, kHaze, static_cast<float>(std::min(0.8, z / 1100.0)));
  }
};

// Builds one 480×170 board per station, keyed by the station's index in def().stations. That same
// index is used in DrawSlices to find a board.
SceneRenderer::SceneRenderer(const Line& line, TextPainter& text) : line_(line) {
  const auto& st = line.def().stations;
  for (size_t i = 0; i < st.size(); ++i) {
    // A station name board: white with the name, its reading and the
    // neighbouring stations, blue band like the boards of many lines.
    Canvas b(480, 170, MakeRgb(250, 250, 248));
    b.FillRect(0, 0, 480, 6, MakeRgb(60, 60, 64));
    b.FillRect(0, 164, 480, 170, MakeRgb(60, 60, 64));
    b.FillRect(0, 108, 480, 134, MakeRgb(30, 90, 170));
    text.DrawCentred(b, st[i].name, 240, 18, 58, MakeRgb(20, 20, 24), true);
    text.DrawCentred(b, st[i].kana, 240, 84, 20, MakeRgb(40, 40, 44));
    // The previous station is written at the left of the blue band. The first station has no
    // previous station, so its band carries no left-hand name.
    if (i > 0) text.Draw(b, "← " + st[i - 1].name, 10, 110, 18, MakeRgb(255, 255, 255));
    if (i + 1 < st.size()) {
      std::string n = st[i + 1].name + " →";
      // The next station is right-aligned by measuring its text, so it ends 10 px from the right
      // edge.
      text.Draw(b, n, 470 - text.Measure(n, 18), 110, 18, MakeRgb(255, 255, 255));
    }
    text.DrawCentred(b, st[i].roman, 240, 140, 18, MakeRgb(40, 40, 44));
    boards_[static_cast<int>(i)] = b;
  }
}

void SceneRenderer::Render(Canvas& c, double camM, int frame, const SceneExtras& ex) const {
  View v;
  v.line = &line_;
  v.w = c.width();
  v.h = c.height();
  v.camM = camM;
  Line::Pose p = line_.At(camM);
  // The cab faces along the track a few metres ahead, as a real cab does on a curve.
  Line::Pose ahead = line_.At(camM + 8.0);
  // The two headings are averaged so the view turns into a curve before the cab does.
  v.heading = (p.heading + ahead.heading) / 2.0;
  // Looking back is a half-turn of the same view: the eye stays put and only the heading changes.
  if (ex.lookBack) v.heading += kPi;
  v.sinH = std::sin(v.heading);
  v.cosH = std::cos(v.heading);
  v.ex = p.x;
  v.ey = p.y;
  v.ez = p.z + kEyeHeight;
  // A grade of 25 per mille gives a pitch of 0.025.
  v.pitch = line_.GradePermil(camM + 5.0) / 1000.0;
  // A focal length of 0.82 × width gives a horizontal field of about 63 degrees.
  v.f = v.w * 0.82;
  v.cx = v.w / 2.0;
  v.hy = v.h * 0.40;
  // The sky is drawn first so the slices overdraw it.
  DrawSky(c, v);
  DrawSlices(c, v, frame, ex);
}

void SceneRenderer::DrawSky(Canvas& c, const View& v) const {
  // A level point at infinity lands at hy + pitch·f. Climbing therefore moves the horizon down: a
  // pitch of 0.025 with f = 656 moves it about 16 px.
  int horizon = static_cast<int>(std::lround(v.hy + v.pitch * v.f));
  c.VerticalGradient(0, horizon + 1, kSkyTop, kSkyLow);
  c.VerticalGradient(horizon, v.h, MakeRgb(150, 168, 120), MakeRgb(96, 132, 70));
  // Clouds fixed to the compass so they drift past on curves.
  for (int k = 0; k < 7; ++k) {
    double az = k * 0.9 + 0.4;
    // The cloud's azimuth relative to the view is wrapped into −π..π. Clouds more than 1.2 rad to
    // either side are skipped, which leaves a margin beyond the screen edge.
    double rel = std::remainder(az - v.heading, 2.0 * kPi);
    if (std::fabs(rel) > 1.2) continue;
    double x = v.cx + std::tan(rel) * v.f;
    // Each cloud's height above the horizon comes from Hash(k), giving between 0.12 and 0.32 of f.
    // Its radius comes from a second hash of the same k, so it is stable between frames.
    double y = horizon - (0.12 + 0.05 * (Hash(k) % 5)) * v.f;
    float r = static_cast<float>(v.f * (0.035 + 0.01 * (Hash(k, 3) % 4)));
    // Each cloud is five overlapping translucent puffs: the middle puff is largest and the
    // odd-numbered puffs are raised.
    for (int j = 0; j < 5; ++j) {
      c.FillCircle(static_cast<float>(x + (j - 2) * r * 0.9),
                   static_cast<float>(y + ((j % 2) ? -r * 0.3 : 0)), r * (j == 2 ? 1.2f : 0.85f),
                   MakeRgb(248, 250, 252), 0.75f);
    }
  }
  // Two ranges of distant hills.
  for (int x = 0; x < v.w; ++x) {
    // Hill heights are sums of sines in the column's azimuth, so the ridge lines stay fixed to the
    // compass as the view turns.
    double az = v.heading + std::atan((x + 0.5 - v.cx) / v.f);
    // The far range never drops below about 0.01·f above the horizon. The mid range is clamped at
    // the horizon below.
    double far = 0.050 + 0.022 * std::sin(3.0 * az + 1.0) + 0.012 * std::sin(7.0 * az + 2.0) +
                 0.006 * std::sin(19.0 * az);
    double mid = 0.018 + 0.016 * std::sin(5.0 * az + 4.0) + 0.008 * std::sin(13.0 * az + 1.0);
    int yf = static_cast<int>(horizon - far * v.f);
    int ym = static_cast<int>(horizon - std::max(0.0, mid) * v.f);
    // The far range is painted first so the nearer, greener range covers it.
    c.FillRect(x, yf, x + 1, horizon + 1, MakeRgb(128, 150, 170));
    c.FillRect(x, ym, x + 1, horizon + 1, MakeRgb(92, 122, 96));
  }
}

void SceneRenderer::DrawSlices(Canvas& c, const View& v, int frame, const SceneExtras& ex) const {
  const LineDef& d = line_.def();
  // Slices start 1.2 m ahead, which keeps quads clear of the 0.05 m depth cut-off.
  const double near = v.camM + 1.2;
  const double far = v.camM + kViewDistance;
  const bool dbl = d.doubleTrack;

  // Slice boundaries: finer near the camera, plus every feature edge so
  // roads, platforms and portals start exactly where they should.
  std::vector<double> cuts;
  for (double s = near; s < far;) {
    cuts.push_back(s);
    // Each slice is 2.5% of its distance ahead, clamped to 0.5–8 m. At 20 m a slice is 0.5 m long,
    // at 100 m it is 2.5 m, and from 320 m on it is 8 m.
    s += std::clamp((s - v.camM) * 0.025, 0.5, 8.0);
  }
  cuts.push_back(far);
  auto addCut = [&](double m) {
    if (m > near && m < far) cuts.push_back(m);
  };
  for (const Range& r : d.tunnels) addCut(r.a), addCut(r.b);
  for (const Range& r : d.bridges) addCut(r.a), addCut(r.b);
  for (double x : d.crossings) addCut(x - 3.0), addCut(x + 3.0);
  // These cuts bound the same stopM−160 to stopM+15 window that platformAt tests, so platforms
  // begin and end on slice edges.
  for (const StationDef& s : d.stations) addCut(s.stopM - 160.0), addCut(s.stopM + 15.0);
  // Feature cuts can coincide with regular cuts. The resulting zero-length slices are skipped in
  // the drawing loop.
  std::sort(cuts.begin(), cuts.end());

  // The whole quad is dropped if any corner is behind the eye, so near geometry vanishes rather
  // than being clipped. Fog uses the mean depth of the first and third corners.
  auto quad = [&](TrackPoint a, TrackPoint b, TrackPoint e, TrackPoint g, Rgb col,
                  bool fog = true) {
    Pt pa, pb, pe, pg;
    double za = v.Project(a, pa), zb = v.Project(b, pb), ze = v.Project(e, pe),
           zg = v.Project(g, pg);
    if (za <= 0.05 || zb <= 0.05 || ze <= 0.05 || zg <= 0.05) return;
    c.FillPolygon({pa, pb, pe, pg}, fog ? v.Fog(col, (za + ze) / 2) : col);
  };
  // A horizontal band at height ht, spanning lateral l0..l1 and running from sa to sb.
  auto strip = [&](double sa, double sb, double l0, double l1, double ht, Rgb col) {
    quad({sa, l0, ht}, {sa, l1, ht}, {sb, l1, ht}, {sb, l0, ht}, col);
  };
  auto wallAlong = [&](double sa, double sb, double lat, double h0, double h1, Rgb col) {
    quad({sa, lat, h0}, {sa, lat, h1}, {sb, lat, h1}, {sb, lat, h0}, col);
  };
  auto faceAcross = [&](double m, double l0, double l1, double h0, double h1, Rgb col) {
    quad({m, l0, h0}, {m, l0, h1}, {m, l1, h1}, {m, l1, h0}, col);
  };
  // Width is given in metres and converted to pixels at the mean depth of the two ends, with minPx
  // as a floor so distant lines stay visible.
  auto line3 = [&](TrackPoint a, TrackPoint b, double widthM, Rgb col, double minPx = 0.6) {
    Pt pa, pb;
    double za = v.Project(a, pa), zb = v.Project(b, pb);
    if (za <= 0.05 || zb <= 0.05) return;
    float wpx = static_cast<float>(std::max(minPx, widthM * v.f / ((za + zb) / 2)));
    c.ThickLine(pa, pb, wpx, v.Fog(col, (za + zb) / 2));
  };

  // Ranges are half-open, [a, b). The first match is returned.
  auto inRange = [](const std::vector<Range>& rs, double m) {
    for (const Range& r : rs) {
      if (m >= r.a && m < r.b) return &r;
    }
    return static_cast<const Range*>(nullptr);
  };
  auto nearStation = [&](double m, double reach) {
    for (const StationDef& s : d.stations) {
      if (std::fabs(m - s.stopM) < reach) return true;
    }
    return false;
  };
  // Returns the first station whose platform window contains m, or null.
  auto platformAt = [&](double m) -> const StationDef* {
    for (const StationDef& s : d.stations) {
      if (m >= s.stopM - 160.0 && m < s.stopM + 15.0) return &s;
    }
    return nullptr;
  };

  // Tunnel cross-section, (lateral, height) from the left foot round to the right.
  const double tc = dbl ? kOtherTrack / 2 : 0.0, tw = dbl ? 4.7 : 2.9;
  const double sect[][2] = {{-1.0, -0.4}, {-1.05, 3.2}, {-0.75, 5.1}, {0.0, 5.8},
                            {0.75, 5.1},  {1.05, 3.2},  {1.0, -0.4}};
  // Returns false as soon as any contour point is behind the eye. out may already hold some points
  // by then, so callers use it only on true.
  auto tubeContour = [&](double m, std::vector<Pt>& out) {
    for (const auto& s : sect) {
      Pt q;
      if (v.Project({m, tc + s[0] * tw, s[1] * (dbl ? 1.15 : 1.0)}, q) <= 0.05) return false;
      out.push_back(q);
    }
    return true;
  };

  // Things standing beside the line, decided by position so every frame agrees.
  struct Thing {
    int kind;  // 0 tree, 1 building, 2 pole
    double m, lat;
    uint32_t h;
  };
  std::vector<Thing> things;
  // There is one candidate per side per 12 m bucket, offset 0–8 m by the hash. The line id's
  // length is mixed into the hash so different lines get different scenery.
  for (long b = static_cast<long>(near / 12.0); b <= static_cast<long>(far / 12.0); ++b) {
    for (int side = -1; side <= 1; side += 2) {
      uint32_t h =
          Hash(static_cast<uint32_t>(b), static_cast<uint32_t>(side + 7 + d.id.size() * 13));
      double m = b * 12.0 + (h % 9);
      if (inRange(d.tunnels, m) || inRange(d.bridges, m) || m < 0) continue;
      bool crossingNear = false;
      for (double x : d.crossings) crossingNear |= std::fabs(m - x) < 15.0;
      // Besides the exclusions, 30% of candidates are dropped by hash to leave gaps.
      if (crossingNear || h % 100 < 30) continue;
      // A candidate becomes a building only within 450 m of a station, with a probability of
      // townDensity percent. Otherwise it is a tree.
      bool town = nearStation(m, 450.0) && static_cast<int>((h >> 8) % 100) < d.townDensity;
      // On double track the right-hand row is measured from the other track's centre, and rows are
      // set 6 m further back where a platform is.
      double base = (side < 0 ? 9.0 : (dbl ? kOtherTrack + 9.0 : 9.0));
      if (platformAt(m) || platformAt(m + 14.0)) base += 6.0;
      double lat = side * (base + ((h >> 12) % 30));
      if (side > 0 && dbl) lat = base + ((h >> 12) % 30);
      things.push_back({town ? 1 : 0, m, lat, h});
    }
  }
  // Poles stand every 50 m on the left at −3.1 m, except inside tunnels.
  for (long b = static_cast<long>(near / 50.0); b <= static_cast<long>(far / 50.0); ++b) {
    double m = b * 50.0;
    if (m < near || inRange(d.tunnels, m)) continue;
    things.push_back({2, m, -3.1, 0});
  }
  // Farthest first, and at equal m the one farther to the side first, so that drawThing follows
  // the far-to-near order of the slices.
  std::sort(things.begin(), things.end(), [](const Thing& a, const Thing& b) {
    return a.m != b.m ? a.m > b.m : std::fabs(a.lat) > std::fabs(b.lat);
  });
  size_t nextThing = 0;

  // These flags make each tunnel's two hillside faces draw once per frame, at the first slice that
  // reaches them.
  std::vector<bool> portalDone(d.tunnels.size(), false), mountainDone(d.tunnels.size(), false);
  // The crossing lamps swap every 12 frames.
  const bool blinkOn = (frame / 12) % 2 == 0;

  auto drawThing = [&](const Thing& t) {
    if (t.kind == 0) {
      Rgb crown = Mix(MakeRgb(46, 96, 44), MakeRgb(84, 128, 52), (t.h % 100) / 100.0f);
      // Trees are 5–10 m tall. The trunk reaches 40% of that height, the crown is centred at 60%
      // with radius 0.38·height, and a lighter circle to its upper left gives the crown a
      // highlight.
      double hgt = 5.0 + (t.h >> 4) % 6;
      line3({t.m, t.lat, 0.0}, {t.m, t.lat, hgt * 0.4}, 0.35, MakeRgb(90, 70, 50));
      Pt ctr;
      double z = v.Project({t.m, t.lat, hgt * 0.6}, ctr);
      if (z > 0.5) {
        float r = static_cast<float>(hgt * 0.38 * v.f / z);
        Rgb col = v.Fog(crown, z);
        c.FillCircle(ctr.x, ctr.y, r, col);
        c.FillCircle(ctr.x - r * 0.3f, ctr.y - r * 0.35f, r * 0.55f, Shade(col, 1.12f));
      }
    } else if (t.kind == 1) {
      static const Rgb walls[] = {MakeRgb(214, 208, 196), MakeRgb(186, 178, 168),
                                  MakeRgb(226, 222, 214), MakeRgb(170, 150, 130),
                                  MakeRgb(200, 190, 170)};
      Rgb wall = walls[t.h % 5];
      // Buildings are 8–14 m long, 7–11 m deep and 5–16 m tall, all from different bits of the
      // same hash.
      double len = 8.0 + (t.h >> 5) % 7, depth = 7.0 + (t.h >> 9) % 5, hgt = 5.0 + (t.h >> 13) % 12;
      double side = t.lat < 0 ? -1.0 : 1.0;
      double inner = t.lat, outer = t.lat + side * depth;
      // The shaded wall faces the track. The lit face is the end nearest the camera, at t.m.
      wallAlong(t.m, t.m + len, inner, 0.0, hgt, Shade(wall, 0.82f));
      faceAcross(t.m, inner, outer, 0.0, hgt, wall);
      // Window rows on the face towards the camera.
      for (double y = 1.2; y + 1.0 < hgt; y += 3.0) {
        // Windows are offset a hundredth of a metre towards the camera so they paint over the
        // face.
        faceAcross(t.m - 0.01, inner + side * 1.0, outer - side * 1.0, y, y + 1.1,
                   MakeRgb(70, 86, 104));
      }
      faceAcross(t.m - 0.02, inner, outer, hgt - 0.4, hgt, Shade(wall, 0.6f));
    } else {
      // Catenary pole with its arm over the track(s).
      double top = 7.2;
      line3({t.m, t.lat, -0.3}, {t.m, t.lat, top}, 0.3, MakeRgb(150, 150, 146), 1.0);
      // On double track a second pole stands beyond the other track and a span joins the two. A
      // single track gets a short arm reaching out to its centre.
      if (dbl) {
        double right = kOtherTrack + 3.1;
        line3({t.m, right, -0.3}, {t.m, right, top}, 0.3, MakeRgb(150, 150, 146), 1.0);
        line3({t.m, t.lat, 6.9}, {t.m, right, 6.9}, 0.25, MakeRgb(120, 124, 120), 1.0);
      } else {
        line3({t.m, t.lat, 6.2}, {t.m, 0.0, 6.2}, 0.12, MakeRgb(120, 124, 120), 1.0);
      }
    }
  };

  auto drawPortal = [&](double m, bool exitSide) {
    // A hillside face with the tunnel mouth cut into it (even-odd fill).
    std::vector<Pt> face;
    const double profile[][2] = {{-70, -2}, {-70, 2}, {-45, 6}, {-25, 10}, {-10, 12.5}, {0, 13},
                                 {12, 12},  {30, 9},  {55, 5},  {75, 2},   {75, -2}};
    // The far mouth is drawn as a large mountain behind the line, and the near mouth as a smaller
    // cutting face.
    const double scale = exitSide ? 2.2 : 0.75;
    for (const auto& p : profile) {
      Pt q;
      if (v.Project({m, tc + p[0] * scale, p[1] * scale}, q) <= 0.05) return;
      face.push_back(q);
    }
    std::vector<Pt> hole;
    if (!tubeContour(m, hole)) return;
    Pt probe;
    // The track-centre depth at the mouth drives the fog and the thickness of the frame.
    double z = v.Project({m, 0, 0}, probe);
    std::vector<Pt> both = face;
    both.push_back(face[0]);
    // The face outline is closed, then the hole is appended reversed and closed, so an even-odd
    // fill leaves the mouth open.
    both.insert(both.end(), hole.rbegin(), hole.rend());
    both.push_back(hole.back());
    c.FillPolygon(both, v.Fog(exitSide ? MakeRgb(70, 106, 62) : MakeRgb(84, 118, 70), z));
    if (!exitSide) {
      // A retaining wall of dressed stone around the mouth.
      std::vector<Pt> wall;
      const double wallShape[][2] = {{-9, -0.4}, {-9, 7.5}, {9, 7.5}, {9, -0.4}};
      bool ok = true;
      for (const auto& p : wallShape) {
        Pt q;
        // Corners are pushed even after a projection fails, but the wall is filled only when all
        // four projected.
        ok = ok && v.Project({m - 0.05, tc + p[0], p[1]}, q) > 0.05;
        wall.push_back(q);
      }
      if (ok) {
        std::vector<Pt> ring = wall;
        ring.push_back(wall[0]);
        ring.insert(ring.end(), hole.rbegin(), hole.rend());
        ring.push_back(hole.back());
        c.FillPolygon(ring, v.Fog(MakeRgb(132, 128, 120), z));
      }
      // Concrete portal frame around the mouth.
      for (size_t i = 0; i + 1 < hole.size(); ++i) {
        c.ThickLine(hole[i], hole[i + 1], static_cast<float>(std::max(1.0, 0.6 * v.f / z)),
                    v.Fog(MakeRgb(150, 146, 138), z));
      }
    }
  };

  // Far to near.
  for (size_t i = cuts.size() - 1; i > 0; --i) {
    double sa = cuts[i - 1], sb = cuts[i];
    if (sb - sa < 1e-6) continue;
    double mid = (sa + sb) / 2;
    // Stand the things of this stretch up before its ground is covered by nearer slices.
    while (nextThing < things.size() && things[nextThing].m >= sb) drawThing(things[nextThing++]);

    for (size_t t = 0; t < d.tunnels.size(); ++t) {
      const Range& r = d.tunnels[t];
      // The far mouth is marked done when the slices reach the tunnel's end. It is only drawn if
      // the camera has not yet entered the tunnel; from inside, the lining hides it.
      if (!mountainDone[t] && sb <= r.b + 1e-6 && v.camM < r.b) {
        mountainDone[t] = true;
        if (v.camM < r.a) drawPortal(r.b, true);
      }
      // The near mouth is drawn only while the camera is still before the tunnel.
      if (!portalDone[t] && sb <= r.a + 1e-6 && v.camM < r.a) {
        portalDone[t] = true;
        drawPortal(r.a, false);
      }
    }

    const Range* tun = inRange(d.tunnels, mid);
    const bool bridge = inRange(d.bridges, mid) != nullptr;
    // Ground colours alternate every 6 m to give a sense of speed.
    const long band = static_cast<long>(std::floor(mid / 6.0));
    const bool alt = band % 2 == 0;

    if (tun) {
      // Tunnel lining, lit by a lamp every 25 m.
      double depthIn = std::min(mid - tun->a, tun->b - mid);
      // Lining brightness falls with distance from the nearer mouth, reaching its floor by 36 m
      // in. For example, 20 m in gives 0.75 and 40 m in gives the floor of 0.55.
      float light = static_cast<float>(std::clamp(1.0 - depthIn / 80.0, 0.55, 1.0));
      for (size_t k = 0; k + 1 < std::size(sect); ++k) {
        Rgb col = Shade(k % 2 ? MakeRgb(112, 108, 100) : MakeRgb(100, 96, 90),
                        light * (alt ? 1.0f : 0.93f));
        quad({sa, tc + sect[k][0] * tw, sect[k][1] * (dbl ? 1.15 : 1.0)},
             {sa, tc + sect[k + 1][0] * tw, sect[k + 1][1] * (dbl ? 1.15 : 1.0)},
             {sb, tc + sect[k + 1][0] * tw, sect[k + 1][1] * (dbl ? 1.15 : 1.0)},
             {sb, tc + sect[k][0] * tw, sect[k][1] * (dbl ? 1.15 : 1.0)}, col, false);
      }
      strip(sa, sb, tc - tw, tc + tw, -0.35, Shade(MakeRgb(96, 90, 84), light));
      // The lamp is at the largest multiple of 25 m below sb, and is drawn only if that falls
      // inside this slice.
      long lamp = static_cast<long>(std::floor(sb / 25.0));
      if (lamp * 25.0 >= sa) {
        double lm = lamp * 25.0;
        quad({lm, tc - tw * 1.02, 3.0}, {lm, tc - tw * 1.02, 3.25},
             {lm + 0.8, tc - tw * 1.02, 3.25}, {lm + 0.8, tc - tw * 1.02, 3.0},
             MakeRgb(255, 236, 170), false);
      }
    } else if (bridge) {
      // Water 7 m below the rails, seen between the two parapet walls.
      strip(sa, sb, -90.0, 90.0, -7.0, alt ? MakeRgb(70, 104, 126) : MakeRgb(76, 112, 134));
      double l0 = -2.3, l1 = dbl ? kOtherTrack + 2.3 : 2.3;
      wallAlong(sa, sb, l0, -2.0, 0.0, MakeRgb(70, 84, 76));
      wallAlong(sa, sb, l1, -2.0, 0.0, MakeRgb(60, 74, 66));
      strip(sa, sb, l0, l1, -0.3, MakeRgb(110, 104, 98));
    } else {
      Rgb fieldL, fieldR;
      // Both sides share the town test and differ only by a slight shade.
      bool townL = nearStation(mid, 300.0), townR = townL;
      Rgb paddy = alt ? MakeRgb(104, 146, 72) : MakeRgb(94, 136, 64);
      Rgb town = alt ? MakeRgb(150, 146, 136) : MakeRgb(142, 138, 128);
      fieldL = townL ? town : paddy;
      fieldR = townR ? Shade(town, 1.03f) : Shade(paddy, 0.97f);
      // On double track the right-hand field starts beyond the other track.
      double right0 = dbl ? kOtherTrack + 2.6 : 2.6;
      strip(sa, sb, -90.0, -2.6, -0.45, fieldL);
      strip(sa, sb, right0, 90.0, -0.45, fieldR);
      // Cess and ballast shoulders.
      strip(sa, sb, -2.6, -1.8, -0.35, MakeRgb(132, 120, 100));
      strip(sa, sb, right0 - 0.8, right0, -0.35, MakeRgb(132, 120, 100));
    }
    // Ballast beds.
    Rgb ballast = alt ? MakeRgb(126, 118, 110) : MakeRgb(118, 110, 102);
    strip(sa, sb, -1.8, 1.8, -0.2, ballast);
    if (dbl) strip(sa, sb, 1.8, kOtherTrack + 1.8, -0.2, Shade(ballast, 0.96f));

    // Level crossing deck and road.
    for (double x : d.crossings) {
      // Matches the crossing cuts at ±3 m, so the road deck fills whole slices.
      if (mid > x - 3.0 && mid < x + 3.0) {
        strip(sa, sb, -60.0, 60.0, -0.05, MakeRgb(96, 96, 98));
        strip(sa, sb, -1.2, dbl ? kOtherTrack + 1.2 : 1.2, 0.0, MakeRgb(60, 60, 62));
      }
    }

    // Sleepers near the camera.
    if (sa - v.camM < 70.0) {
      for (double tpos = std::ceil(sa / 0.6) * 0.6; tpos < sb; tpos += 0.6) {
        strip(tpos - 0.1, tpos + 0.1, -1.0, 1.0, -0.12, MakeRgb(168, 164, 156));
        if (dbl)
          strip(tpos - 0.1, tpos + 0.1, kOtherTrack - 1.0, kOtherTrack + 1.0, -0.12,
                MakeRgb(160, 156, 148));
      }
    }
    // Rails: a rusty web and a bright running surface.
    for (double centre : {0.0, dbl ? kOtherTrack : 0.0}) {
      for (double side : {-1.0, 1.0}) {
        double l = centre + side * kHalfGauge;
        // The darker, wider web is drawn first, and the narrower running surface sits 2 cm above
        // it.
        strip(sa, sb, l - 0.04, l + 0.04, -0.02, MakeRgb(96, 72, 58));
        strip(sa, sb, l - 0.032, l + 0.032, 0.0, MakeRgb(206, 206, 212));
      }
      // Only our track is drawn on single track.
      if (!dbl) break;
    }

    // Platforms.
    if (const StationDef* st = platformAt(mid)) {
      // side is the sign pointing away from the track. The white edge line and the yellow line are
      // offset from the inner edge in that direction.
      auto platform = [&](double inner, double outer, double side) {
        Rgb top = MakeRgb(176, 174, 170);
        wallAlong(sa, sb, inner, -0.2, 0.95, MakeRgb(120, 118, 114));
        strip(sa, sb, inner, outer, 0.95, top);
        strip(sa, sb, inner + side * 0.05, inner + side * 0.18, 0.96, MakeRgb(250, 250, 250));
        strip(sa, sb, inner + side * 0.75, inner + side * 1.05, 0.96, MakeRgb(236, 200, 40));
        // The canopy covers only the stretch from 110 m to 10 m before the stop point, and a
        // column is drawn where a 10 m multiple falls inside the slice.
        if (mid > st->stopM - 110.0 && mid < st->stopM - 10.0) {
          // Canopy with its columns every 10 m.
          strip(sa, sb, inner + side * 1.6, outer, 3.6, MakeRgb(140, 146, 150));
          wallAlong(sa, sb, inner + side * 1.6, 3.3, 3.6, MakeRgb(200, 204, 208));
          long col = static_cast<long>(std::floor(sb / 10.0));
          if (col * 10.0 >= sa) {
            double lat = inner + side * 3.6;
            line3({col * 10.0, lat, 0.95}, {col * 10.0, lat, 3.5}, 0.25, MakeRgb(90, 96, 104), 1.0);
          }
        }
      };
      if (dbl) {
        platform(-1.65, -7.5, -1.0);
        platform(kOtherTrack + 1.65, kOtherTrack + 7.5, 1.0);
      } else {
        // platformSide is used as a sign, putting the platform on the left or right of our track.
        platform(st->platformSide * 1.65, st->platformSide * 7.5, st->platformSide);
      }
      // Waiting passengers: a few figures, the same on every frame unless the clip moves them.
      long slot = static_cast<long>(std::floor(mid / 4.0));
      uint32_t h = Hash(static_cast<uint32_t>(slot), 99);
      if (h % 5 == 0 && slot * 4.0 >= sa && mid < st->stopM) {
        double sideSign = dbl ? -1.0 : st->platformSide;
        // crowdPhase adds a sideways sway of up to 0.3 m, offset per slot.
        double lat = sideSign * (3.0 + (h >> 8) % 3) + 0.3 * std::sin(ex.crowdPhase * 0.05 + slot);
        static const Rgb coats[] = {MakeRgb(40, 44, 60), MakeRgb(120, 40, 40),
                                    MakeRgb(200, 196, 190), MakeRgb(60, 90, 60),
                                    MakeRgb(30, 30, 34)};
        line3({slot * 4.0, lat, 0.95}, {slot * 4.0, lat, 2.45}, 0.45, coats[h % 5]);
        Pt head;
        double z = v.Project({slot * 4.0, lat, 2.65}, head);
        if (z > 0.5)
          c.FillCircle(head.x, head.y, static_cast<float>(0.13 * v.f / z),
                       v.Fog(MakeRgb(40, 30, 26), z));
      }
      // The name board, hung facing the approaching train.
      double bm = st->stopM - 30.0;
      if (bm >= sa && bm < sb) {
        // The pointer difference gives the station's index, which matches the key used when the
        // boards were built.
        int idx = static_cast<int>(st - d.stations.data());
        const Canvas& board = boards_.at(idx);
        for (double lat : dbl ? std::vector<double>{-4.4, kOtherTrack + 4.4}
                              : std::vector<double>{st->platformSide * 4.4}) {
          Pt a, b;
          // The board spans 2.6 m across and 0.9 m down. Its projected corners give the screen
          // rectangle, whichever way the view faces.
          double za = v.Project({bm, lat - 1.3, 3.05}, a), zb = v.Project({bm, lat + 1.3, 2.15}, b);
          if (za > 0.5 && zb > 0.5) {
            line3({bm, lat, 3.05}, {bm, lat, 3.6}, 0.06, MakeRgb(60, 60, 64), 1.0);
            c.BlitScaled(board, std::min(a.x, b.x), std::min(a.y, b.y), std::fabs(b.x - a.x),
                         std::fabs(b.y - a.y));
          }
        }
      }
    }

    // Level crossing gear: warning posts with flashing lamps and lowered barriers.
    for (double x : d.crossings) {
      for (int s = -1; s <= 1; s += 2) {
        // Each crossing has a post 4 m before and 4 m after it.
        double pm = x + s * 4.0;
        if (pm < sa || pm >= sb) continue;
        double lat = s < 0 ? -4.2 : (dbl ? kOtherTrack + 4.2 : 4.2);
        line3({pm, lat, -0.3}, {pm, lat, 3.2}, 0.16, MakeRgb(30, 30, 30), 1.0);
        for (int k = 0; k < 6; ++k) {
          line3({pm, lat, 0.2 + k * 0.5}, {pm, lat, 0.45 + k * 0.5}, 0.17, MakeRgb(240, 200, 30),
                1.0);
        }
        line3({pm, lat - 0.45, 3.4}, {pm, lat + 0.45, 2.8}, 0.12, MakeRgb(240, 200, 30), 1.0);
        line3({pm, lat - 0.45, 2.8}, {pm, lat + 0.45, 3.4}, 0.12, MakeRgb(240, 200, 30), 1.0);
        for (int lamp = 0; lamp < 2; ++lamp) {
          Pt q;
          double z = v.Project({pm, lat + (lamp ? 0.35 : -0.35), 2.45}, q);
          // The two lamps of a post are always in opposite states.
          bool lit = (lamp == 0) == blinkOn;
          if (z > 0.5) {
            c.FillCircle(q.x, q.y, static_cast<float>(0.17 * v.f / z),
                         lit ? MakeRgb(255, 40, 30) : MakeRgb(80, 20, 20));
          }
        }
        // The barrier arm lies along the line, across the road.
        for (int k = 0; k < 8; ++k) {
          // The barrier extends 6.4 m from the post towards the crossing's centre, in alternating
          // stripes.
          double a0 = pm - s * k * 0.8, a1 = pm - s * (k + 1) * 0.8;
          line3({a0, lat, 1.0}, {a1, lat, 1.0}, 0.1,
                k % 2 ? MakeRgb(240, 200, 30) : MakeRgb(20, 20, 20), 1.0);
        }
      }
    }

    // A train on the other track.
    if (dbl && ex.oncomingFrontM > 0 && ex.oncomingFrontM >= sa && ex.oncomingFrontM < sb) {
      double fm = ex.oncomingFrontM, endM = fm + 20.0 * ex.oncomingCars;
      double l0 = kOtherTrack - 1.45, l1 = kOtherTrack + 1.45;
      wallAlong(fm, endM, l0, 0.9, 3.9, MakeRgb(196, 200, 206));
      wallAlong(fm, endM, l0, 1.9, 2.9, MakeRgb(60, 70, 84));
      wallAlong(fm, endM, l0, 1.35, 1.6, MakeRgb(20, 120, 70));
      faceAcross(fm, l0, l1, 0.9, 3.9, MakeRgb(210, 212, 216));
      faceAcross(fm - 0.01, l0 + 0.2, l1 - 0.2, 2.2, 3.4, MakeRgb(40, 48, 60));
      faceAcross(fm - 0.01, l0, l1, 1.35, 1.6, MakeRgb(20, 120, 70));
      for (double lat : {l0 + 0.4, l1 - 0.4}) {
        Pt q;
        double z = v.Project({fm - 0.02, lat, 1.2}, q);
        if (z > 0.5)
          c.FillCircle(q.x, q.y, static_cast<float>(0.14 * v.f / z), MakeRgb(255, 250, 210));
      }
    }

    // Overhead wires.
    for (double centre : {0.0, dbl ? kOtherTrack : 0.0}) {
      // The contact wire is staggered by ±0.2 m with a 100 m period.
      double zig = 0.2 * std::sin(mid / 50.0 * kPi);
      line3({sa, centre + zig, 5.1}, {sb, centre + zig, 5.1}, 0.015, MakeRgb(40, 40, 40), 0.6);
      // The upper wire is left out in tunnels.
      if (!tun) line3({sa, centre, 6.1}, {sb, centre, 6.1}, 0.015, MakeRgb(50, 50, 50), 0.6);
      if (!dbl) break;
    }
  }
  while (nextThing < things.size()) drawThing(things[nextThing++]);
}

}  // namespace varnok
