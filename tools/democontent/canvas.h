// A plain RGB raster with the few drawing operations the demo pictures and the
// cab-view renderer need, and writers for the picture formats the data set uses.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace varnok {

// 0xRRGGBB
using Rgb = uint32_t;

constexpr Rgb MakeRgb(int r, int g, int b) {
  return (static_cast<Rgb>(r & 255) << 16) | (static_cast<Rgb>(g & 255) << 8) |
         static_cast<Rgb>(b & 255);
}
Rgb Mix(Rgb a, Rgb b, float t);  // t = 0 gives a, 1 gives b
Rgb Shade(Rgb c, float f);       // multiplies each channel, clamped

struct Pt {
  float x = 0.0f, y = 0.0f;
};

class Canvas {
 public:
  Canvas() = default;
  Canvas(int w, int h, Rgb fill = 0);

  int width() const { return w_; }
  int height() const { return h_; }
  Rgb at(int x, int y) const { return px_[static_cast<size_t>(y) * w_ + x]; }
  void set(int x, int y, Rgb c) {
    if (x >= 0 && y >= 0 && x < w_ && y < h_) px_[static_cast<size_t>(y) * w_ + x] = c;
  }
  void blend(int x, int y, Rgb c, float a);
  const std::vector<Rgb>& pixels() const { return px_; }

  void Fill(Rgb c);
  void FillRect(int x0, int y0, int x1, int y1, Rgb c);  // half-open [x0,x1) x [y0,y1)
  void VerticalGradient(int y0, int y1, Rgb top, Rgb bottom);
  // Scanline fill (even-odd) with horizontal edge coverage, so near-vertical
  // edges such as rails do not crawl when the camera moves.
  void FillPolygon(const std::vector<Pt>& poly, Rgb c, float alpha = 1.0f);
  void FillQuad(Pt a, Pt b, Pt c, Pt d, Rgb col) { FillPolygon({a, b, c, d}, col); }
  void ThickLine(Pt a, Pt b, float width, Rgb c);
  void FillCircle(float cx, float cy, float r, Rgb c, float alpha = 1.0f);
  void Ring(float cx, float cy, float r0, float r1, Rgb c);
  // Copies src scaled to the destination rectangle; pixels equal to key are skipped.
  void BlitScaled(const Canvas& src, float dx, float dy, float dw, float dh, bool useKey = false,
                  Rgb key = 0);
  void Blit(const Canvas& src, int dx, int dy) { BlitScaled(src, dx, dy, src.w_, src.h_); }
  // Box-filter shrink by an integer factor (pictures drawn at 2x for smooth edges).
  Canvas Downsample(int factor) const;
  // The same for a picture with a transparent colour: a block that is mostly
  // transparent stays so, the others average only their own colours, so no
  // edge takes on the transparent colour.
  Canvas ShrinkKeyed(int factor, Rgb key) const;

  bool WriteBmp(const std::string& path) const;
  bool WriteJpeg(const std::string& path, int quality) const;
  bool WritePng(const std::string& path) const;

 private:
  int w_ = 0, h_ = 0;
  std::vector<Rgb> px_;
};

// Japanese text through SDL2_ttf with the Noto Sans CJK JP face found by fontconfig.
class TextPainter {
 public:
  TextPainter();
  ~TextPainter();
  TextPainter(const TextPainter&) = delete;
  TextPainter& operator=(const TextPainter&) = delete;

  bool ok() const { return ok_; }
  // Draws UTF-8 text with its top-left corner at (x, y); returns the drawn width.
  int Draw(Canvas& c, const std::string& utf8, int x, int y, int px, Rgb colour, bool bold = false);
  int Measure(const std::string& utf8, int px, bool bold = false);
  // Centred on (cx, y).
  void DrawCentred(Canvas& c, const std::string& utf8, int cx, int y, int px, Rgb colour,
                   bool bold = false);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  bool ok_ = false;
};

}  // namespace varnok
