/*
 * Turns what is known of a video's run into per-frame distance, speed and elevation, then into
 * route-file rows. ProfileFromTrack (a monotone cubic through the GPS track) or ProfileFromMarks
 * (linear between marked frames) builds a FrameProfile whose cm is 0 at frame 0. SetConstantSpeed
 * may then overwrite a stretch of it. SpeedRows and SlopeRows cut the profile into as few rows as
 * their tolerances allow, loosening the tolerance by half again until the rows fit maxRows.
 * SpeedUnitSection and SlopeSection format the rows through DecimalText.
 */
#include "calibration.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace varnok::workshop {

namespace {

// 1 cm/s is 0.01 m/s, which is 0.036 km/h; so 1000 cm per second comes out as 36 km/h.
constexpr double kKmhPerCmPerSecond = 0.036;
// Below this a relative error says nothing: the train stands or creeps.
constexpr double kStandKmh = 0.05;

// Piecewise cubic through (t, d) whose slopes keep it from going back
// (Fritsch and Carlson): distance never decreases, speeds stay smooth, and a
// steady acceleration between points comes out exact.
class MonotoneCurve {
 public:
  // Needs at least two points, which ProfileFromTrack checks, since delta[0] and delta[n - 2] are
  // read unguarded.
  MonotoneCurve(std::vector<double> t, std::vector<double> d) : t_(std::move(t)), d_(std::move(d)) {
    const size_t n = t_.size();
    m_.assign(n, 0.0);
    std::vector<double> delta(n - 1);
    for (size_t k = 0; k + 1 < n; ++k) delta[k] = (d_[k + 1] - d_[k]) / (t_[k + 1] - t_[k]);
    m_[0] = delta[0];
    m_[n - 1] = delta[n - 2];
    // Inner slopes are the centred difference, except that next to a flat segment they are 0, so a
    // standing train stays exactly still.
    for (size_t k = 1; k + 1 < n; ++k) {
      m_[k] = (delta[k - 1] == 0 || delta[k] == 0) ? 0 : (d_[k + 1] - d_[k - 1]) / (t_[k + 1] - t_[k - 1]);
    }
    // Where (a, b) falls outside the circle of radius 3, both slopes are scaled onto it so the
    // cubic cannot overshoot. Example: delta 1 with slopes 3 and 3 gives r = 18 and tau ≈ 0.707,
    // so both slopes become ≈ 2.12. Segment k may shrink m_[k + 1] before segment k + 1 is
    // checked; shrinking only keeps segment k within bounds.
    for (size_t k = 0; k + 1 < n; ++k) {
      if (delta[k] == 0) {
        m_[k] = m_[k + 1] = 0;
        continue;
      }
      const double a = m_[k] / delta[k];
      const double b = m_[k + 1] / delta[k];
      const double r = a * a + b * b;
      if (r > 9) {
        const double tau = 3 / std::sqrt(r);
        m_[k] = tau * a * delta[k];
        m_[k + 1] = tau * b * delta[k];
      }
    }
  }

  // Distance and its rate at `t`, held at the ends beyond them.
  void At(double t, double& d, double& rate) const {
    // Outside the track the train is held still, so the rate there is 0 rather than the end slope.
    if (t <= t_.front()) {
      d = d_.front();
      rate = 0;
      return;
    }
    if (t >= t_.back()) {
      d = d_.back();
      rate = 0;
      return;
    }
    // t lies strictly inside the range here, so k is the last point at or before t and runs from 0
    // to n - 2.
    const size_t k = static_cast<size_t>(std::upper_bound(t_.begin(), t_.end(), t) - t_.begin()) - 1;
    const double h = t_[k + 1] - t_[k];
    const double s = (t - t_[k]) / h;
    const double s2 = s * s;
    const double s3 = s2 * s;
    // Cubic Hermite basis in s, which runs from 0 at t_[k] to 1 at t_[k + 1].
    d = (2 * s3 - 3 * s2 + 1) * d_[k] + (s3 - 2 * s2 + s) * h * m_[k] + (-2 * s3 + 3 * s2) * d_[k + 1] +
        (s3 - s2) * h * m_[k + 1];
    // Derivative of the same basis with respect to s, divided by h to give metres per second.
    rate = ((6 * s2 - 6 * s) * d_[k] + (3 * s2 - 4 * s + 1) * h * m_[k] +
            (-6 * s2 + 6 * s) * d_[k + 1] + (3 * s2 - 2 * s) * h * m_[k + 1]) /
           h;
  }

 private:
  std::vector<double> t_;
  std::vector<double> d_;
  std::vector<double> m_;
};

// Clamped linear interpolation. A zero-width span returns the left value instead of dividing by
// zero.
double Linear(const std::vector<double>& xs, const std::vector<double>& ys, double x) {
  if (x <= xs.front()) return ys.front();
  if (x >= xs.back()) return ys.back();
  const size_t k = static_cast<size_t>(std::upper_bound(xs.begin(), xs.end(), x) - xs.begin()) - 1;
  const double span = xs[k + 1] - xs[k];
  return span == 0 ? ys[k] : ys[k] + (ys[k + 1] - ys[k]) * (x - xs[k]) / span;
}

void CheckVideo(double fps, int frameCount) {
  // Written as !(fps > 0) so that a NaN frame rate is refused as well.
  if (!(fps > 0) || frameCount < 2) throw TrackError("the video has no frames to calibrate");
}

}  // namespace

FrameProfile ProfileFromTrack(const Track& track, int syncFrame, double syncTime, double fps,
                              int frameCount) {
  CheckVideo(fps, frameCount);
  const auto& pts = track.points;
  if (pts.size() < 2) throw TrackError("the track holds fewer than two timed points");
  std::vector<double> t(pts.size());
  std::vector<double> d(pts.size());
  std::vector<double> ele(pts.size());
  for (size_t i = 0; i < pts.size(); ++i) {
    t[i] = pts[i].time;
    // Distance is cumulative along the track, so it never decreases.
    d[i] = i == 0 ? 0 : d[i - 1] + DistanceMetres(pts[i - 1], pts[i]);
    ele[i] = pts[i].ele;
  }
  // Maps a frame to track time. Example: with syncFrame 100, syncTime 50 and fps 25, frame 0 falls
  // at 46 s.
  auto timeOf = [&](int frame) { return syncTime + (frame - syncFrame) / fps; };
  // Only a video lying wholly before or after the track is refused; a partial overlap is held at
  // the track's ends.
  if (timeOf(frameCount - 1) < t.front() || timeOf(0) > t.back()) {
    throw TrackError("the synchronised track does not cover any frame of the video");
  }
  const MonotoneCurve curve(t, d);
  FrameProfile p;
  p.fps = fps;
  p.cm.resize(static_cast<size_t>(frameCount));
  p.kmh.resize(static_cast<size_t>(frameCount));
  if (track.hasElevation) p.ele.resize(static_cast<size_t>(frameCount));
  double origin = 0;
  for (int f = 0; f < frameCount; ++f) {
    double metres = 0;
    double rate = 0;
    curve.At(timeOf(f), metres, rate);
    // Frame 0 may fall inside the track, so its distance becomes the origin.
    if (f == 0) origin = metres;
    p.cm[static_cast<size_t>(f)] = (metres - origin) * 100;
    // rate is in metres per second; times 3.6 gives km/h.
    p.kmh[static_cast<size_t>(f)] = rate * 3.6;
    // Elevation is linear in time and is not smoothed here; SlopeRows smooths it by distance.
    if (track.hasElevation) p.ele[static_cast<size_t>(f)] = Linear(t, ele, timeOf(f));
  }
  return p;
}

FrameProfile ProfileFromMarks(std::vector<DistanceMark> marks, double fps, int frameCount) {
  CheckVideo(fps, frameCount);
  if (marks.size() < 2) throw TrackError("two marked frames with their distances are needed");
  std::sort(marks.begin(), marks.end(),
            [](const DistanceMark& a, const DistanceMark& b) { return a.frame < b.frame; });
  for (size_t i = 1; i < marks.size(); ++i) {
    if (marks[i].frame == marks[i - 1].frame) {
      throw TrackError("two marks on frame " + std::to_string(marks[i].frame));
    }
    if (marks[i].metres < marks[i - 1].metres) {
      throw TrackError("the distance goes back at frame " + std::to_string(marks[i].frame));
    }
  }
  FrameProfile p;
  p.fps = fps;
  p.cm.resize(static_cast<size_t>(frameCount));
  p.kmh.resize(static_cast<size_t>(frameCount));
  size_t k = 0;
  for (int f = 0; f < frameCount; ++f) {
    while (k + 2 < marks.size() && f >= marks[k + 1].frame) ++k;
    const DistanceMark& a = marks[k];
    const DistanceMark& b = marks[k + 1];
    const double cmPerFrame = (b.metres - a.metres) * 100 / (b.frame - a.frame);
    p.cm[static_cast<size_t>(f)] = a.metres * 100 + cmPerFrame * (f - a.frame);
    p.kmh[static_cast<size_t>(f)] = cmPerFrame * fps * kKmhPerCmPerSecond;
  }
  // Shifting afterwards makes frame 0 the origin even when the first mark is not on frame 0.
  const double origin = p.cm[0];
  for (double& cm : p.cm) cm -= origin;
  return p;
}

void SetConstantSpeed(FrameProfile& p, int first, int last, double kmh) {
  const int n = p.Frames();
  first = std::clamp(first, 0, n - 1);
  last = std::clamp(last, first, n - 1);
  // Example: 36 km/h / 0.036 = 1000 cm/s; at 25 fps that is 40 cm per frame.
  const double cmPerFrame = kmh / kKmhPerCmPerSecond / p.fps;
  // The old step to the next frame is kept before the stretch is rewritten, so it can be restored
  // after.
  const double after = last + 1 < n ? p.cm[static_cast<size_t>(last + 1)] - p.cm[static_cast<size_t>(last)] : 0;
  for (int f = first; f <= last; ++f) {
    p.kmh[static_cast<size_t>(f)] = kmh;
    // The first frame keeps its distance, and each later frame adds one constant step.
    if (f > first) p.cm[static_cast<size_t>(f)] = p.cm[static_cast<size_t>(f - 1)] + cmPerFrame;
  }
  if (last + 1 < n) {
    // Moves every later frame by the same amount, so the step from last to last + 1 is unchanged.
    // The speeds after the stretch are left as they were.
    const double shift = p.cm[static_cast<size_t>(last)] + after - p.cm[static_cast<size_t>(last + 1)];
    for (int f = last + 1; f < n; ++f) p.cm[static_cast<size_t>(f)] += shift;
  }
}

SpeedRowsResult SpeedRows(const FrameProfile& profile, int settingsFps, double tolerance,
                          int maxRows) {
  const int n = profile.Frames();
  // Example: a 60 fps video with 30 fps settings gives a scale of 0.5, so every speed is halved.
  const double scale = settingsFps / profile.fps;
  std::vector<double> v(static_cast<size_t>(n));
  for (int f = 0; f < n; ++f) v[static_cast<size_t>(f)] = profile.kmh[static_cast<size_t>(f)] * scale;
  const double floor = kStandKmh * scale;
  for (;;) {
    auto fits = [&](int s, int e) {
      const double vs = v[static_cast<size_t>(s)];
      const double ve = v[static_cast<size_t>(e)];
      // Errors of one sign over many rows would add up: each row's own
      // distance stays within a fifth of the tolerance.
      const double want = profile.cm[static_cast<size_t>(e)] - profile.cm[static_cast<size_t>(s)];
      // The mean speed in km/h over 3.6 gives m/s; times (e - s) frames over settingsFps gives
      // seconds; times 100 gives cm. Because v is scaled, this equals the real distance at the
      // video's own rate.
      const double rowCm = (vs + ve) / 7.2 * (e - s) / settingsFps * 100;
      // The allowance is a fifth of the tolerance plus 2 cm, so very short rows are not refused
      // for rounding.
      if (std::abs(rowCm - want) > tolerance / 5 * want + 2) return false;
      for (int f = s + 1; f < e; ++f) {
        const double line = vs + (ve - vs) * (f - s) / (e - s);
        const double want = v[static_cast<size_t>(f)];
        // Each in-between frame may differ from the straight line by the tolerance share, but
        // never need be closer than the floor near a stand.
        if (std::abs(line - want) > std::max(tolerance * std::abs(want), floor)) return false;
      }
      return true;
    };
    SpeedRowsResult result;
    result.tolerance = tolerance;
    int s = 0;
    // Stops building once there are more rows than maxRows; the outer loop then retries with a
    // looser tolerance.
    while (s < n - 1 && static_cast<int>(result.rows.size()) <= maxRows) {
      // Gallop to a row end that no longer fits, then halve back to the last that does.
      int good = s + 1;
      int step = 1;
      int bad = n;
      // The step doubles on each pass (1, 2, 4, ...), so a long row costs about log2 of its length
      // tests.
      while (good + step < n) {
        if (!fits(s, good + step)) {
          bad = good + step;
          break;
        }
        good += step;
        step *= 2;
      }
      // The gallop ended without a failure, so the last frame is tried directly.
      if (bad == n && good < n - 1) {
        if (fits(s, n - 1)) {
          good = n - 1;
        } else {
          bad = n - 1;
        }
      }
      // Halves between the last end that fits and the first that does not.
      while (bad - good > 1) {
        const int mid = good + (bad - good) / 2;
        if (fits(s, mid)) {
          good = mid;
        } else {
          bad = mid;
        }
      }
      // A row of one frame is taken even when it does not fit. Each row starts on the frame the
      // previous one ended on.
      result.rows.push_back(SpeedRow{s, good, v[static_cast<size_t>(s)], v[static_cast<size_t>(good)]});
      s = good;
    }
    if (static_cast<int>(result.rows.size()) <= maxRows) return result;
    tolerance *= 1.5;
  }
}

std::vector<SlopeRow> SlopeRows(const FrameProfile& profile, double smoothMetres, double minMetres,
                                int maxRows) {
  const int n = profile.Frames();
  // Without one elevation per frame there is no gradient, so no rows.
  if (profile.ele.size() != static_cast<size_t>(n) || n < 2) return {};
  const double total = profile.cm.back() / 100;
  constexpr double kStep = 5;  // metres between samples
  // One sample every 5 m from frame 0. Example: 23 m gives 5 samples, at 0, 5, 10, 15 and 20 m.
  const int samples = static_cast<int>(total / kStep) + 1;
  // Under 10 m of run there is too little for a gradient: one flat row covers the whole video.
  if (samples < 3) return {SlopeRow{0, 0, n - 1}};

  // The first frame at or past each distance, and the elevation there.
  std::vector<double> metres(profile.cm.size());
  for (size_t f = 0; f < metres.size(); ++f) metres[f] = profile.cm[f] / 100;
  // lower_bound needs metres to be non-decreasing.
  auto frameAt = [&](double x) {
    return static_cast<int>(std::lower_bound(metres.begin(), metres.end(), x) - metres.begin());
  };
  std::vector<double> ele(static_cast<size_t>(samples));
  for (int i = 0; i < samples; ++i) {
    const double x = i * kStep;
    const int f = std::min(frameAt(x), n - 1);
    // On frame 0, or on a frame at the same distance as the one before, the elevation is taken as
    // it stands; otherwise it is interpolated by distance between the two frames.
    if (f == 0 || metres[static_cast<size_t>(f)] == metres[static_cast<size_t>(f - 1)]) {
      ele[static_cast<size_t>(i)] = profile.ele[static_cast<size_t>(f)];
    } else {
      const double share = (x - metres[static_cast<size_t>(f - 1)]) /
                           (metres[static_cast<size_t>(f)] - metres[static_cast<size_t>(f - 1)]);
      ele[static_cast<size_t>(i)] = profile.ele[static_cast<size_t>(f - 1)] +
                                    share * (profile.ele[static_cast<size_t>(f)] -
                                             profile.ele[static_cast<size_t>(f - 1)]);
    }
  }
  // A centred mean over the smoothing length, narrower at the ends so that
  // a steady gradient stays steady there too.
  const int half = std::max(1, static_cast<int>(smoothMetres / kStep / 2));
  std::vector<double> prefix(static_cast<size_t>(samples) + 1, 0.0);
  for (int i = 0; i < samples; ++i) prefix[static_cast<size_t>(i) + 1] = prefix[static_cast<size_t>(i)] + ele[static_cast<size_t>(i)];
  std::vector<double> smooth(static_cast<size_t>(samples));
  for (int i = 0; i < samples; ++i) {
    // The window stays symmetric and shrinks near both ends.
    const int w = std::min({half, i, samples - 1 - i});
    smooth[static_cast<size_t>(i)] =
        (prefix[static_cast<size_t>(i + w) + 1] - prefix[static_cast<size_t>(i - w)]) / (2 * w + 1);
  }
  std::vector<double> grade(static_cast<size_t>(samples - 1));
  for (int i = 0; i + 1 < samples; ++i) {
    // The rise in metres over 5 m, times 1000, gives per mille.
    grade[static_cast<size_t>(i)] = (smooth[static_cast<size_t>(i + 1)] - smooth[static_cast<size_t>(i)]) / kStep * 1000;
  }
  // Example: 50 m gives spans of at least 10 steps.
  const int minSteps = std::max(1, static_cast<int>(minMetres / kStep));
  // Each retry widens both the relative and the absolute allowance by half again, until the spans
  // fit maxRows.
  for (double share = 0.01, least = 0.5;; share *= 1.5, least *= 1.5) {
    std::vector<std::pair<int, int>> spans;  // sample ranges
    int i = 0;
    const int steps = samples - 1;
    while (i < steps) {
      double lo = grade[static_cast<size_t>(i)];
      double hi = lo;
      double sum = lo;
      int j = i + 1;
      while (j < steps) {
        const double g = grade[static_cast<size_t>(j)];
        const double nlo = std::min(lo, g);
        const double nhi = std::max(hi, g);
        const double mean = (sum + g) / (j - i + 1);
        // A span grows until the spread of its grades exceeds twice the allowance around its mean,
        // but it is never cut before minSteps.
        if (j - i >= minSteps && nhi - nlo > 2 * std::max(share * std::abs(mean), least)) break;
        lo = nlo;
        hi = nhi;
        sum += g;
        ++j;
      }
      // A short stretch left at the end joins the one before.
      if (steps - j < minSteps && j < steps) j = steps;
      spans.emplace_back(i, j);
      i = j;
    }
    if (static_cast<int>(spans.size()) > maxRows) continue;
    std::vector<SlopeRow> rows;
    for (const auto& [a, b] : spans) {
      // A row's gradient comes from the smoothed elevations at the span's two ends, not from the
      // mean of its grades.
      const double g = (smooth[static_cast<size_t>(b)] - smooth[static_cast<size_t>(a)]) / ((b - a) * kStep) * 1000;
      const int first = rows.empty() ? 0 : rows.back().endFrame;
      // The final span ends on the last frame. Any other span ends on the first frame at its end
      // distance, never before the previous row's end.
      const int last = b == samples - 1 ? n - 1 : std::clamp(frameAt(b * kStep), first, n - 1);
      // A span that maps onto no new frame is dropped, and its gradient with it; the first row is
      // always kept.
      if (!rows.empty() && last == first) continue;
      rows.push_back(SlopeRow{g, first, last});
    }
    return rows;
  }
}

// Example: 55.930 gives "55.93", 60.00 gives "60", and -0.001 at two decimals gives "-0.00", which
// becomes "0".
std::string DecimalText(double value, int decimals) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  std::string text = buffer;
  if (text.find('.') != std::string::npos) {
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
  }
  if (text == "-0") text = "0";
  return text;
}

// Each row is written as start frame, end frame, start speed, end speed, comma-separated, and "#"
// closes the section.
std::vector<std::string> SpeedUnitSection(const std::vector<SpeedRow>& rows) {
  std::vector<std::string> lines{"[SpeedUnit] 始めのフレーム, 終わりのフレーム, 始めの速度, 終わりの速度"};
  for (const SpeedRow& r : rows) {
    lines.push_back(std::to_string(r.startFrame) + "," + std::to_string(r.endFrame) + "," +
                    DecimalText(r.startKmh, 2) + "," + DecimalText(r.endKmh, 2));
  }
  lines.push_back("#");
  return lines;
}

// Each row is written as the gradient first, then the start and end frames.
std::vector<std::string> SlopeSection(const std::vector<SlopeRow>& rows) {
  std::vector<std::string> lines{"[Slope] 勾配(‰), 始め, 終わり"};
  for (const SlopeRow& r : rows) {
    lines.push_back(DecimalText(r.perMille, 2) + "," + std::to_string(r.startFrame) + "," +
                    std::to_string(r.endFrame));
  }
  lines.push_back("#");
  return lines;
}

}  // namespace varnok::workshop
