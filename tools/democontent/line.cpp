/*
 * Works out a generated line in two steps, and the order matters. PlanRun simulates the camera
 * train one video frame at a time, accelerating to the speed limit and braking to each station. It
 * merges frames of equal acceleration into speed rows and rebuilds the frame-to-centimetre table
 * from those rows. BuildAlignment then needs lengthM_ from that run to integrate curvature and
 * gradient into a pose every kStep metres. The query methods look up or interpolate in these
 * tables.
 */
#include "line.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace varnok {

namespace {

// Uses the current rounding mode, which by default sends halves to even.
double Round2(double v) { return std::nearbyint(v * 100.0) / 100.0; }

// Accelerations of the camera train in km/h/s: a brisk EMU start that tails
// off with speed, and a firm service brake.
double Acceleration(double kmh) { return kmh < 40.0 ? 3.0 : 2.0; }
// In km/h per second, the same unit as Acceleration.
constexpr double kBrake = 3.0;

}  // namespace

Line::Line(LineDef def, int fps) : def_(std::move(def)), fps_(fps) {
  PlanRun();
  BuildAlignment();
}

void Line::PlanRun() {
  struct Phase {
    int frames;
    double v1;  // speed at the end; the start is the previous end
  };
  std::vector<Phase> phases;
  const double dt = 1.0 / fps_;
  double v = 0.0;  // km/h
  double s = 0.0;  // metres, integrated with the same trapezoid rule as the program
  // A zone's limit applies from the point where braking from cruising speed
  // must begin, so the camera brakes once and then holds the zone speed.
  auto limitAt = [&](double m) {
    double lim = def_.cruiseKmh;
    for (const SpeedZone& z : def_.zones) {
      // The braking distance from cruise to zone speed (v²/(7.2·a) metres for km/h and km/h/s),
      // plus a 20 m margin. For the main line at k=1 this is (95²−65²)/21.6 + 20 ≈ 242 m, so the
      // 65 limit starts near 2748 m.
      double reach = (def_.cruiseKmh * def_.cruiseKmh - z.kmh * z.kmh) / (7.2 * kBrake) + 20.0;
      if (m >= z.a - reach && m <= z.b + 5.0) lim = std::min(lim, z.kmh);
    }
    return lim;
  };
  auto addFrame = [&](double a) {
    double v1 = std::max(0.0, v + a * dt);
    // Trapezoid distance in metres: the mean speed in km/h divided by 3.6 gives m/s, then times
    // dt.
    s += (v + v1) / 7.2 * dt;
    phases.push_back({1, v1});
    v = v1;
  };
  auto& st = def_.stations;
  if (st.size() < 2) throw std::runtime_error("a line needs two stations");
  st[0].stopFrame = 0;
  std::vector<double> slopes;  // acceleration of each one-frame phase, for merging
  int frame = 0;
  for (size_t i = 1; i < st.size(); ++i) {
    double target = st[i].plannedM;
    for (;;) {
      double remaining = target - s;
      double stopDist = v * v / (7.2 * kBrake);
      // The v > 1 test keeps a standing start from braking at once.
      if (v > 1.0 && stopDist >= remaining - 0.5) {
        // Brake to the stop point with the deceleration that ends exactly there.
        double decel = v * v / (7.2 * std::max(remaining, 1.0));
        // Chooses a whole number of frames (at least one), then recomputes the acceleration so
        // that exactly n frames end at zero speed.
        int n = std::max(1, static_cast<int>(std::lround(v / decel * fps_)));
        double a = -v / (static_cast<double>(n) / fps_);
        for (int k = 0; k < n; ++k) {
          addFrame(a);
          slopes.push_back(a);
        }
        // Forces exactly zero against floating-point residue, so the stop closes a row.
        v = 0.0;
        phases.back().v1 = 0.0;
        frame += n;
        break;
      }
      double lim = limitAt(s);
      double a;
      if (v > lim + 0.01) {
        // Capped at the rate that reaches lim in one frame, so the speed settles on the limit
        // instead of oscillating around it.
        a = -std::min(kBrake, (v - lim) * fps_);
      } else if (v < lim - 0.01) {
        a = std::min(Acceleration(v), (lim - v) * fps_);
      } else {
        a = 0.0;
      }
      addFrame(a);
      slopes.push_back(a);
      ++frame;
      if (frame > 200000) throw std::runtime_error("camera run does not reach the next station");
    }
    st[i].stopFrame = frame;
  }
  // The camera stands at the terminus for a moment; the video ends there.
  const int standFrames = 45;
  for (int k = 0; k < standFrames; ++k) {
    phases.push_back({1, 0.0});
    slopes.push_back(0.0);
  }
  // The phases are intervals between frames, so the frame count is one more than their number.
  const int total = static_cast<int>(phases.size()) + 1;

  // Merge frames of equal slope into calibration rows; row boundaries are
  // rounded to two decimals, which is what the route file carries.
  rows_.clear();
  int rowStart = 0;
  double rowV0 = 0.0;
  for (size_t k = 0; k < phases.size(); ++k) {
    bool last = k + 1 == phases.size();
    bool split = last || std::fabs(slopes[k + 1] - slopes[k]) > 1e-9;
    // A stop always closes a row so that stations fall on row boundaries.
    if (!split && phases[k].v1 == 0.0 && slopes[k] != 0.0) split = true;
    if (split) {
      int rowEnd = static_cast<int>(k) + 1;
      double v1 = Round2(phases[k].v1);
      rows_.push_back({rowStart, rowEnd, rowV0, v1});
      rowStart = rowEnd;
      rowV0 = v1;
    }
  }
  rows_.back().endFrame = total;

  // Frame to distance exactly as the program converts it.
  cm_.assign(static_cast<size_t>(total), 0);
  long long c = 0;
  for (const SpeedUnitRow& r : rows_) {
    // Each frame in the row gets the row's starting distance plus the trapezoid distance covered
    // within the row, rounded to centimetres. A boundary frame is written again by the next row.
    for (int f = r.startFrame; f <= r.endFrame && f < total; ++f) {
      double vf = r.startSpeed +
                  (r.endSpeed - r.startSpeed) / (r.endFrame - r.startFrame) * (f - r.startFrame);
      cm_[f] = c + static_cast<long long>(std::nearbyint((vf + r.startSpeed) / 7.2 *
                                                         (f - r.startFrame) / fps_ * 100.0));
    }
    // The row total is rounded on its own and accumulated, so the next row starts from the same
    // rounded sum.
    c += static_cast<long long>(
        std::nearbyint((r.startSpeed + r.endSpeed) * (r.endFrame - r.startFrame) / (fps_ * 0.072)));
  }
  for (StationDef& d : st) d.stopM = FrameM(d.stopFrame);
  // The movie stops 10 frames after the terminus stop.
  movieStop_ = st.back().stopFrame + 10;
  lengthM_ = FrameM(total - 1);
}

double Line::FrameKmh(int frame) const {
  for (const SpeedUnitRow& r : rows_) {
    if (frame >= r.startFrame && frame <= r.endFrame) {
      return r.startSpeed +
             (r.endSpeed - r.startSpeed) / (r.endFrame - r.startFrame) * (frame - r.startFrame);
    }
  }
  return 0.0;
}

int Line::FrameAtM(double m) const {
  // Needs cm_ to be non-decreasing, which speeds of zero or more ensure. The ceil makes "reached"
  // mean at or past m, so 12.341 m looks for 1235 cm. A distance past the end gives the last
  // frame.
  auto it = std::lower_bound(cm_.begin(), cm_.end(), static_cast<long long>(std::ceil(m * 100.0)));
  if (it == cm_.end()) return frameCount() - 1;
  return static_cast<int>(it - cm_.begin());
}

double Line::CurvatureAt(double m) const {
  double k = 0.0;
  for (const CurveDef& c : def_.curves) {
    // The transition is 60 m long, or half the curve body if that is shorter. Curvature ramps
    // linearly over it on each side, so for the curve from 400 to 800 m at 370 m it is half the
    // full value. Overlapping curves add.
    double t = std::min(60.0, (c.b - c.a) / 2.0);
    if (m >= c.a - t && m < c.a) {
      k += c.curvature * (m - (c.a - t)) / t;
    } else if (m >= c.a && m <= c.b) {
      k += c.curvature;
    } else if (m > c.b && m <= c.b + t) {
      k += c.curvature * (c.b + t - m) / t;
    }
  }
  return k;
}

double Line::GradePermil(double m) const {
  // Vertical curves: the gradient changes linearly over 40 m around each change.
  auto raw = [&](double x) {
    double g = 0.0;
    for (const GradeDef& d : def_.grades) {
      // Relies on grades being in ascending order of a; the last entry starting at or before x
      // wins.
      if (x >= d.a) g = d.permil;
    }
    return g;
  };
  double sum = 0.0;
  // Nine samples 5 m apart span ±20 m, which turns each step in gradient into a 40 m ramp.
  for (int i = -4; i <= 4; ++i) sum += raw(m + i * 5.0);
  return sum / 9.0;
}

void Line::BuildAlignment() {
  // The table runs 800 m past the line's end, with +2 entries so At can always read index i+1.
  size_t n = static_cast<size_t>((lengthM_ + 800.0) / kStep) + 2;
  poses_.resize(n);
  Pose p{0, 0, 0, 0.3};
  for (size_t i = 0; i < n; ++i) {
    poses_[i] = p;
    double m = i * kStep;
    double k = CurvatureAt(m);
    // Integrates with the heading at the middle of the step. Heading 0 points north (+y), and
    // positive curvature turns toward +x, which is to the right.
    double mid = p.heading + k * kStep / 2.0;
    p.x += std::sin(mid) * kStep;
    p.y += std::cos(mid) * kStep;
    p.heading += k * kStep;
    // 12‰ over a 0.5 m step rises 6 mm.
    p.z += GradePermil(m) / 1000.0 * kStep;
  }
}

Line::Pose Line::At(double m) const {
  // Clamped to size−2 so that poses_[i + 1] stays in range.
  double idx = std::clamp(m / kStep, 0.0, static_cast<double>(poses_.size() - 2));
  size_t i = static_cast<size_t>(idx);
  double t = idx - i;
  const Pose& a = poses_[i];
  const Pose& b = poses_[i + 1];
  Pose r{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t,
         a.heading + (b.heading - a.heading) * t};
  // A negative m clamps idx to 0, so the offset is added here along the first heading.
  if (m < 0.0) {
    // Before the origin the line runs straight back.
    r.x -= std::sin(a.heading) * -m;
    r.y -= std::cos(a.heading) * -m;
  }
  return r;
}

bool Line::InTunnel(double m) const {
  for (const Range& r : def_.tunnels) {
    if (m >= r.a && m <= r.b) return true;
  }
  return false;
}

bool Line::OnBridge(double m) const {
  for (const Range& r : def_.bridges) {
    if (m >= r.a && m <= r.b) return true;
  }
  return false;
}

LineDef MainLineDef(double k) {
  LineDef d;
  d.id = "main";
  d.name = "湖東線";
  d.kana = "ことうせん";
  d.videoName = "koto_line";
  d.doubleTrack = true;
  // The small profile also lowers the cruise speed, as well as scaling every distance by k.
  d.cruiseKmh = k < 1.0 ? 70.0 : 95.0;
  d.townDensity = 70;
  d.stations = {{"港町", "みなとまち", "Minatomachi", 0, -1},
                {"青葉台", "あおばだい", "Aobadai", 1300 * k, -1},
                {"北浜", "きたはま", "Kitahama", 2500 * k, -1},
                {"桜川", "さくらがわ", "Sakuragawa", 3900 * k, -1},
                {"緑ヶ丘", "みどりがおか", "Midorigaoka", 5100 * k, -1},
                {"城山", "しろやま", "Shiroyama", 6400 * k, -1}};
  d.curves = {{400 * k, 800 * k, 1.0 / 800},
              {1500 * k, 1700 * k, -1.0 / 1200},
              {3000 * k, 3300 * k, 1.0 / 400},
              {4250 * k, 4500 * k, -1.0 / 600},
              {5500 * k, 5800 * k, 1.0 / 700}};
  d.grades = {{0, 0},         {900 * k, 8},   {1400 * k, 0}, {2000 * k, -6}, {2400 * k, 0},
              {4000 * k, 12}, {4600 * k, -5}, {4950 * k, 0}, {5900 * k, 4},  {6200 * k, 0}};
  d.tunnels = {{4300 * k, 4720 * k}};
  d.bridges = {{1800 * k, 1890 * k}};
  d.crossings = {700 * k, 3520 * k, 5650 * k};
  d.switches = {2380 * k, 6250 * k};
  // The zone covers the 1/400 curve from 3000 to 3300 m.
  d.zones = {{2990 * k, 3320 * k, 65.0}};
  return d;
}

LineDef BranchLineDef(double k) {
  LineDef d;
  d.id = "branch";
  d.name = "山吹線";
  d.kana = "やまぶきせん";
  d.videoName = "yamabuki_line";
  d.doubleTrack = false;
  d.cruiseKmh = k < 1.0 ? 55.0 : 75.0;
  d.townDensity = 25;
  d.stations = {{"城山", "しろやま", "Shiroyama", 0, -1},
                {"山吹", "やまぶき", "Yamabuki", 1100 * k, 1},
                {"滝ノ沢", "たきのさわ", "Takinosawa", 2250 * k, -1},
                {"峠口", "とうげぐち", "Togeguchi", 3400 * k, 1}};
  d.curves = {{300 * k, 500 * k, -1.0 / 500},
              {1500 * k, 1700 * k, 1.0 / 300},
              {1800 * k, 2000 * k, -1.0 / 350},
              {2600 * k, 2800 * k, 1.0 / 600}};
  d.grades = {{0, 0},        {200 * k, 15},  {1000 * k, 0}, {1250 * k, 22},
              {2150 * k, 0}, {2400 * k, 25}, {3250 * k, 0}};
  d.tunnels = {{2480 * k, 2950 * k}};
  d.bridges = {{1420 * k, 1500 * k}};
  d.crossings = {520 * k, 1950 * k};
  d.switches = {60 * k, 1050 * k};
  // The zone covers both reverse curves between 1500 and 2000 m.
  d.zones = {{1490 * k, 2010 * k, 55.0}};
  return d;
}

}  // namespace varnok
