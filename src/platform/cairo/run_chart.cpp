/*
 * Renders a RunChart with cairo onto a fixed 1200×560 surface and hands it out as a Picture, a PNG
 * file or an SVG file. ChartPainter works out the plot rectangle and the distance and speed ranges
 * once, in its constructor. Paint then draws the layers in a fixed order: background, grid,
 * stations, line speeds, limits, pattern, speed, marks, signals, axes, then heading and legend, so
 * each layer lies over the ones before it. Layers that call ClipToPlot end with the cairo_restore
 * that undoes its cairo_save. All three entry points report failure only through cairo's surface
 * status.
 */
#include "platform/cairo/run_chart.h"

#include <cairo-svg.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

namespace varnok {

namespace {

constexpr const char* kFont = "Noto Sans CJK JP";

struct Colour {
  double r, g, b;
};
constexpr Colour kInk{0.15, 0.15, 0.18};
constexpr Colour kGrid{0.86, 0.87, 0.89};
constexpr Colour kLineSpeed{0.45, 0.47, 0.52};
constexpr Colour kLimit{0.93, 0.49, 0.05};
constexpr Colour kSpeed{0.12, 0.38, 0.80};
constexpr Colour kOver{0.85, 0.10, 0.10};
constexpr Colour kPattern{0.70, 0.15, 0.65};
constexpr Colour kWindow{0.20, 0.65, 0.30};
constexpr Colour kRed{0.84, 0.15, 0.16};
constexpr Colour kYellow{0.95, 0.70, 0.05};
constexpr Colour kGreen{0.17, 0.63, 0.17};
// The speed of each leg of a drive that was moved or restored; the first leg
// is kSpeed.
constexpr Colour kLegs[] = {kSpeed, {0.05, 0.60, 0.60}, {0.55, 0.35, 0.10}, {0.45, 0.25, 0.75}};

// Colours repeat after four legs: leg 4 gets kSpeed again and leg 5 the teal.
Colour LegColour(int leg) { return kLegs[static_cast<size_t>(leg) % std::size(kLegs)]; }

// Legs count from 1 in labels: leg 0 is "区間1".
std::string LegLabel(int leg) { return "区間" + std::to_string(leg + 1); }

using Cairo = std::unique_ptr<cairo_t, decltype(&cairo_destroy)>;
using Surface = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;

void Set(cairo_t* cr, Colour c, double alpha = 1) {
  cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha);
}

void Font(cairo_t* cr, double size, bool bold = false) {
  cairo_select_font_face(cr, kFont, CAIRO_FONT_SLANT_NORMAL,
                         bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, size);
}

// Measures with whatever font is current, so Font must be called before measuring or drawing the
// same text.
double TextWidth(cairo_t* cr, const std::string& text) {
  cairo_text_extents_t e;
  cairo_text_extents(cr, text.c_str(), &e);
  return e.x_advance;
}

// `align` 0 left, 0.5 centre, 1 right of x; y is the baseline.
void Text(cairo_t* cr, const std::string& text, double x, double y, double align = 0) {
  // Shifts the start left by a share of the advance width: with align 0.5 the text is centred on
  // x.
  cairo_move_to(cr, x - TextWidth(cr, text) * align, y);
  cairo_show_text(cr, text.c_str());
}

// A step of 1, 2 or 5 times a power of ten giving about `count` intervals.
double NiceStep(double span, int count) {
  // Example: a span of 23 km and count 10 give raw 2.3 and power 1; 1 and 2 fall short and 5 is
  // returned. A raw of 7 passes every multiplier and gets 10.
  const double raw = span / count;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  for (double m : {1.0, 2.0, 5.0}) {
    if (m * power >= raw) return m * power;
  }
  return 10 * power;
}

std::string Number(double value, double step) {
  char text[32];
  // The tick at zero comes out of a sum of steps as a tiny negative number.
  if (std::fabs(value) < step / 1000) value = 0;
  // The decimals follow the step: a step of 0.05 prints "%.2f", 0.5 prints "%.1f", 5 prints
  // "%.0f".
  std::snprintf(text, sizeof text, step < 0.1 ? "%.2f" : step < 1 ? "%.1f" : "%.0f", value);
  return text;
}

class ChartPainter {
 public:
  // Keeps a reference to the chart, so the chart must outlive the painter.
  ChartPainter(cairo_t* cr, const RunChart& r, int width, int height)
      : cr_(cr), r_(r), width_(width), height_(height) {
    // Margins leave room for the speed labels on the left, the title and two rows of station names
    // on top, and the signal row, km labels and legend below.
    left_ = 70;
    right_ = width - 24;
    top_ = 84;
    bottom_ = height - 78;
    from_ = r.fromCm;
    to_ = r.toCm;
    // Each end gets 2% of the span but at least 5000 cm. A 10 km stretch (1,000,000 cm) is padded
    // by 20,000 cm at each end.
    const double pad = std::max((to_ - from_) * 0.02, 5000.0);
    from_ -= pad;
    to_ += pad;
    // The speed axis is at least 40 km/h. It is raised by the fastest recorded speed and by any
    // line speed or limit that overlaps the padded view.
    double top = std::max(40.0, r.maxKmh);
    auto inView = [this](double a, double b) { return b >= from_ && a <= to_; };
    for (const ChartStep& s : r.lineSpeeds) {
      if (inView(s.fromCm, s.toCm)) top = std::max(top, static_cast<double>(s.kmh));
    }
    for (const ChartStep& s : r.limits) {
      if (inView(s.fromCm, s.toCm)) top = std::max(top, static_cast<double>(s.kmh));
    }
    // Rounds top + 5 up to a multiple of 20: a top of 120 gives 125/20 = 6.25, ceil 7, so 140; a
    // top of 40 gives 60.
    kmhTop_ = std::ceil((top + 5) / 20) * 20;
  }

  void Paint(const std::string& title) {
    cairo_set_source_rgb(cr_, 1, 1, 1);
    cairo_paint(cr_);
    Grid();
    Stations();
    LineSpeeds();
    Limits();
    Pattern();
    Speed();
    Events();
    Signals();
    Axes();
    Heading(title);
  }

 private:
  // Linear in distance. Y clamps, so negative speeds sit on the bottom edge and speeds above
  // kmhTop_ sit on the top edge.
  double X(double cm) const { return left_ + (cm - from_) / (to_ - from_) * (right_ - left_); }
  double Y(double kmh) const {
    return bottom_ - std::clamp(kmh, 0.0, kmhTop_) / kmhTop_ * (bottom_ - top_);
  }

  // The clip reaches 1 px above and below the plot, so thick lines at 0 and kmhTop_ keep their
  // outer half.
  void ClipToPlot() {
    cairo_save(cr_);
    cairo_rectangle(cr_, left_, top_ - 1, right_ - left_, bottom_ - top_ + 2);
    cairo_clip(cr_);
  }

  void Grid() {
    cairo_set_line_width(cr_, 1);
    Set(cr_, kGrid);
    // Distances are cm, and 100000 cm is 1 km. The first line is the first step multiple at or
    // after from_, and rounding + 0.5 puts each 1 px line on a pixel centre.
    const double kmStep = NiceStep((to_ - from_) / 100000, 10);
    for (double km = std::ceil(from_ / 100000 / kmStep) * kmStep; km * 100000 <= to_;
         km += kmStep) {
      cairo_move_to(cr_, std::round(X(km * 100000)) + 0.5, top_);
      cairo_line_to(cr_, std::round(X(km * 100000)) + 0.5, bottom_);
    }
    // Horizontal lines every 10 km/h, although Axes labels only every 20.
    for (double v = 0; v <= kmhTop_; v += 10) {
      cairo_move_to(cr_, left_, std::round(Y(v)) + 0.5);
      cairo_line_to(cr_, right_, std::round(Y(v)) + 0.5);
    }
    cairo_stroke(cr_);
  }

  void Stations() {
    Font(cr_, 12);
    // Right end of the last label on each of the two name rows.
    double lastLabelEnd[2] = {-1e9, -1e9};
    for (const ChartStation& s : r_.stations) {
      const double x = X(s.positionCm);
      // Stations outside the plot get no line, band or name.
      if (x < left_ || x > right_) continue;
      if (!s.passes) {
        // A window a few metres wide still shows as a band.
        const double x0 = X(s.positionCm - s.windowCm);
        const double x1 = X(s.positionCm + s.windowCm);
        const double w = std::max(3.0, x1 - x0);
        Set(cr_, kWindow, 0.35);
        cairo_rectangle(cr_, (x0 + x1 - w) / 2, top_, w, bottom_ - top_);
        cairo_fill(cr_);
      }
      Set(cr_, kInk, 0.45);
      const double dash[] = {4, 3};
      cairo_set_dash(cr_, dash, 2, 0);
      cairo_set_line_width(cr_, 1);
      cairo_move_to(cr_, std::round(x) + 0.5, top_ - 4);
      cairo_line_to(cr_, std::round(x) + 0.5, bottom_);
      cairo_stroke(cr_);
      // Clears the dash so later strokes are solid.
      cairo_set_dash(cr_, nullptr, 0, 0);
      // Names of close stations take turns on two rows.
      const std::string name = s.passes ? "(" + s.name + ")" : s.name;
      const double w = TextWidth(cr_, name);
      // A name takes row 0 when it starts more than 4 px past row 0's last name. Otherwise it goes
      // to row 1 without any overlap check, 15 px lower.
      const int row = x - w / 2 > lastLabelEnd[0] + 4 ? 0 : 1;
      lastLabelEnd[row] = x + w / 2;
      Set(cr_, s.passes ? kLineSpeed : kInk);
      Text(cr_, name, x, top_ - 26 + 15 * row, 0.5);
    }
  }

  // The line speed as one step line from station to station.
  void LineSpeeds() {
    ClipToPlot();
    Set(cr_, kLineSpeed);
    cairo_set_line_width(cr_, 2.5);
    const ChartStep* last = nullptr;
    for (const ChartStep& s : r_.lineSpeeds) {
      // Steps that meet within 1 cm are joined, which draws the vertical riser. A gap starts a new
      // subpath.
      if (last && std::fabs(last->toCm - s.fromCm) < 1) {
        cairo_line_to(cr_, X(s.fromCm), Y(s.kmh));
      } else {
        cairo_move_to(cr_, X(s.fromCm), Y(s.kmh));
      }
      cairo_line_to(cr_, X(s.toCm), Y(s.kmh));
      last = &s;
    }
    cairo_stroke(cr_);
    cairo_restore(cr_);
  }

  // Half-open ranges, and the first matching step wins. Returns 0 where no step covers the
  // distance.
  int LineKmhAt(double cm) const {
    for (const ChartStep& s : r_.lineSpeeds) {
      if (s.fromCm <= cm && cm < s.toCm) return s.kmh;
    }
    return 0;
  }

  // Each limit as a step down from the line speed and back up.
  void Limits() {
    ClipToPlot();
    Set(cr_, kLimit);
    cairo_set_line_width(cr_, 2.5);
    for (const ChartStep& s : r_.limits) {
      // Reads the line speed 1 cm before the limit begins. The max keeps the riser from going
      // below the limit, and where no line speed is set (0) the riser has no height.
      cairo_move_to(cr_, X(s.fromCm), Y(std::max(LineKmhAt(s.fromCm - 1), s.kmh)));
      cairo_line_to(cr_, X(s.fromCm), Y(s.kmh));
      cairo_line_to(cr_, X(s.toCm), Y(s.kmh));
      cairo_line_to(cr_, X(s.toCm), Y(std::max(LineKmhAt(s.toCm), s.kmh)));
      cairo_stroke(cr_);
    }
    cairo_restore(cr_);
  }

  void Pattern() {
    ClipToPlot();
    Set(cr_, kPattern);
    cairo_set_line_width(cr_, 1.8);
    const double dash[] = {6, 4};
    cairo_set_dash(cr_, dash, 2, 0);
    bool drawing = false;
    for (size_t i = 0; i < r_.trace.size(); ++i) {
      const ChartPoint p = r_.trace[i];
      // At its cap, the line speed + 10, a pattern holds the train to nothing.
      const int line = LineKmhAt(p.cm);
      // A pattern at or above line speed + 10 is left out. Where no line speed is known, line is 0
      // and no pattern counts as capped.
      const bool capped = line > 0 && p.patternKmh >= line + 10;
      const bool set = p.patternKmh >= 0 && !p.jump && !capped;
      if (set && drawing) {
        cairo_line_to(cr_, X(p.cm), Y(p.patternKmh));
      } else if (set) {
        cairo_move_to(cr_, X(p.cm), Y(p.patternKmh));
      }
      // A point left out breaks the dashed line, so the next drawn point starts a new subpath.
      drawing = set;
    }
    cairo_stroke(cr_);
    cairo_restore(cr_);
  }

  // The trace between two places; of one leg only when `leg` is not -1.
  void Trace(double fromCm, double toCm, Colour colour, double width, int leg = -1) {
    Set(cr_, colour);
    cairo_set_line_width(cr_, width);
    cairo_set_line_join(cr_, CAIRO_LINE_JOIN_ROUND);
    bool drawing = false;
    for (size_t i = 0; i < r_.trace.size(); ++i) {
      const ChartPoint p = r_.trace[i];
      // A jump point starts a new subpath, so a move or restore is not drawn as driving. Speeds
      // are drawn as magnitudes, so a negative speed plots above zero.
      const bool in = p.cm >= fromCm && p.cm <= toCm && (leg < 0 || p.leg == leg);
      if (drawing && in && !p.jump) {
        cairo_line_to(cr_, X(p.cm), Y(std::fabs(p.kmh)));
      } else if (in) {
        cairo_move_to(cr_, X(p.cm), Y(std::fabs(p.kmh)));
      }
      drawing = in;
    }
    cairo_stroke(cr_);
  }

  void Speed() {
    ClipToPlot();
    // One full pass over the trace for each leg, each leg in its own colour.
    for (int leg = 0; leg < r_.legs; ++leg) Trace(-1e18, 1e18, LegColour(leg), 2.2, leg);
    if (r_.legs > 1) {
      // Each leg is named where it starts, so legs over the same kilometres
      // can be told apart.
      Font(cr_, 11, true);
      int named = -1;
      for (size_t i = 0; i < r_.trace.size(); ++i) {
        const ChartPoint p = r_.trace[i];
        // Labels the first point of each run of one leg. A leg that comes back after another leg
        // is labelled again.
        if (p.leg == named) continue;
        named = p.leg;
        Set(cr_, LegColour(p.leg));
        Text(cr_, LegLabel(p.leg), X(p.cm) + 4, Y(std::fabs(p.kmh)) - 8);
      }
    }
    // Overspeed stretches are redrawn thicker in red over every leg's trace inside them.
    for (const ChartStretch& e : r_.overspeeds) Trace(e.fromCm, e.toCm, kOver, 3);
    cairo_restore(cr_);
  }

  void Events() {
    Font(cr_, 11, true);
    for (const ChartMark& e : r_.marks) {
      const double x = X(e.cm);
      // The triangle's tip ends 1 px above the speed. Marks are not clipped and can fall outside
      // the plot.
      const double y = Y(std::fabs(e.kmh)) - 6;
      Set(cr_, kOver);
      cairo_move_to(cr_, x, y + 5);
      cairo_line_to(cr_, x - 6, y - 6);
      cairo_line_to(cr_, x + 6, y - 6);
      cairo_close_path(cr_);
      cairo_fill(cr_);
      Text(cr_, e.label, x + 8, y - 6);
    }
  }

  // kProceed, and any value not listed, maps to green.
  static Colour AspectColour(ChartAspect aspect) {
    switch (aspect) {
      case ChartAspect::kStop:
        return kRed;
      case ChartAspect::kCaution:
        return kYellow;
      case ChartAspect::kProceed:
        break;
    }
    return kGreen;
  }

  void Signals() {
    const double y = bottom_ + 14;
    for (const ChartSignal& s : r_.signals) {
      // Each signal is a dark ring of radius 5.5 around a 4 px lamp, in a row 14 px below the
      // plot. Signals outside the plot are skipped.
      const double x = X(s.cm);
      if (x < left_ || x > right_) continue;
      Set(cr_, kInk);
      cairo_arc(cr_, x, y, 5.5, 0, 2 * M_PI);
      cairo_fill(cr_);
      Set(cr_, AspectColour(s.aspect));
      cairo_arc(cr_, x, y, 4, 0, 2 * M_PI);
      cairo_fill(cr_);
    }
  }

  void Axes() {
    Set(cr_, kInk);
    cairo_set_line_width(cr_, 1.2);
    cairo_rectangle(cr_, left_ + 0.5, top_ + 0.5, right_ - left_, bottom_ - top_);
    cairo_stroke(cr_);
    Font(cr_, 12);
    // Same step and start as Grid, so each km label sits under a grid line.
    const double kmStep = NiceStep((to_ - from_) / 100000, 10);
    for (double km = std::ceil(from_ / 100000 / kmStep) * kmStep; km * 100000 <= to_;
         km += kmStep) {
      Text(cr_, Number(km, kmStep), X(km * 100000), bottom_ + 40, 0.5);
    }
    // Right-aligned 8 px left of the plot. The +4 sets the baseline level with the grid line.
    for (double v = 0; v <= kmhTop_; v += 20) Text(cr_, Number(v, 20), left_ - 8, Y(v) + 4, 1);
    Font(cr_, 12, true);
    Text(cr_, "距離 (km)", right_, height_ - 14, 1);
    Text(cr_, "信号", left_ - 8, bottom_ + 18, 1);
    // The translation and rotation are saved and restored, so only the vertical axis title is
    // turned.
    cairo_save(cr_);
    cairo_translate(cr_, 20, (top_ + bottom_) / 2);
    cairo_rotate(cr_, -M_PI / 2);
    Text(cr_, "速度 (km/h)", 0, 0, 0.5);
    cairo_restore(cr_);
  }

  void LegendLine(double& x, double y, Colour c, const char* label, bool dashed) {
    Set(cr_, c);
    cairo_set_line_width(cr_, 2.5);
    const double dash[] = {6, 4};
    if (dashed) cairo_set_dash(cr_, dash, 2, 0);
    cairo_move_to(cr_, x, y - 4);
    cairo_line_to(cr_, x + 22, y - 4);
    cairo_stroke(cr_);
    cairo_set_dash(cr_, nullptr, 0, 0);
    Set(cr_, kInk);
    Text(cr_, label, x + 27, y);
    // Moves x past the swatch, label and gap, so the next legend entry follows on the same line.
    x += 27 + TextWidth(cr_, label) + 16;
  }

  void LegendDot(double& x, double y, Colour c, const char* label) {
    Set(cr_, c);
    cairo_arc(cr_, x + 5, y - 4, 4.5, 0, 2 * M_PI);
    cairo_fill(cr_);
    Set(cr_, kInk);
    Text(cr_, label, x + 13, y);
    x += 13 + TextWidth(cr_, label) + 10;
  }

  void Heading(const std::string& title) {
    Set(cr_, kInk);
    Font(cr_, 17, true);
    Text(cr_, title, left_, 26);
    Font(cr_, 12);
    double x = left_;
    const double y = height_ - 14;
    if (r_.legs > 1) {
      // At most four leg entries, since further legs reuse these colours.
      for (int leg = 0; leg < std::min<int>(r_.legs, std::size(kLegs)); ++leg) {
        LegendLine(x, y, LegColour(leg), ("速度 " + LegLabel(leg)).c_str(), false);
      }
    } else {
      LegendLine(x, y, kSpeed, "速度", false);
    }
    LegendLine(x, y, kLineSpeed, "線区最高速度", false);
    LegendLine(x, y, kLimit, "速度制限", false);
    LegendLine(x, y, kPattern, "ATSパターン", true);
    LegendLine(x, y, kOver, "速度超過", false);
    Set(cr_, kWindow, 0.35);
    cairo_rectangle(cr_, x, y - 11, 12, 12);
    cairo_fill(cr_);
    Set(cr_, kInk);
    Text(cr_, "停止位置", x + 17, y);
    x += 17 + TextWidth(cr_, "停止位置") + 16;
    LegendDot(x, y, kRed, "停止");
    LegendDot(x, y, kYellow, "注意・警戒");
    LegendDot(x, y, kGreen, "進行");
  }

  cairo_t* cr_;
  const RunChart& r_;
  int width_;
  int height_;
  double left_, right_, top_, bottom_;
  double from_, to_;
  double kmhTop_;
};

void Paint(cairo_surface_t* surface, const RunChart& chart, const std::string& title) {
  // The context is destroyed when this returns. The painter always assumes the fixed chart size,
  // whatever the surface is.
  Cairo cr(cairo_create(surface), cairo_destroy);
  ChartPainter(cr.get(), chart, kRunChartWidth, kRunChartHeight).Paint(title);
}

Surface ChartImage(const RunChart& chart, const std::string& title) {
  Surface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kRunChartWidth, kRunChartHeight),
                  cairo_surface_destroy);
  // A failed surface is returned unpainted. Callers check its status.
  if (cairo_surface_status(surface.get()) == CAIRO_STATUS_SUCCESS) {
    Paint(surface.get(), chart, title);
  }
  return surface;
}

}  // namespace

Picture DrawRunChart(const RunChart& chart, const std::string& title) {
  Picture picture;
  Surface surface = ChartImage(chart, title);
  // An empty Picture when the surface could not be made.
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return picture;
  // Flushes pending drawing before the pixel memory is read directly.
  cairo_surface_flush(surface.get());
  picture.Resize(kRunChartWidth, kRunChartHeight);
  const unsigned char* data = cairo_image_surface_get_data(surface.get());
  const int stride = cairo_image_surface_get_stride(surface.get());
  // The background is opaque, so cairo's premultiplied pixels are plain ones.
  for (int y = 0; y < kRunChartHeight; ++y) {
    // Rows are addressed by cairo's stride, which can be wider than the width times 4 bytes.
    const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride);
    std::copy(row, row + kRunChartWidth, &picture.At(0, y));
  }
  return picture;
}

bool WriteRunChartPng(const RunChart& chart, const std::string& title, const std::string& path) {
  Surface surface = ChartImage(chart, title);
  // The PNG is written only when the surface was made.
  return cairo_surface_status(surface.get()) == CAIRO_STATUS_SUCCESS &&
         cairo_surface_write_to_png(surface.get(), path.c_str()) == CAIRO_STATUS_SUCCESS;
}

bool WriteRunChartSvg(const RunChart& chart, const std::string& title, const std::string& path) {
  Surface surface(cairo_svg_surface_create(path.c_str(), kRunChartWidth, kRunChartHeight),
                  cairo_surface_destroy);
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return false;
  Paint(surface.get(), chart, title);
  // Finishing writes out the SVG, and the status afterwards also reflects write errors.
  cairo_surface_finish(surface.get());
  return cairo_surface_status(surface.get()) == CAIRO_STATUS_SUCCESS;
}

}  // namespace varnok
