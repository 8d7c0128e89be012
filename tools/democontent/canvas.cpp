/*
 * A software RGB raster with blending, an antialiased polygon fill, scaled blits, box downsampling
 * and writers for BMP, JPEG and PNG, plus TextPainter, which draws UTF-8 text with SDL_ttf using a
 * font found through fontconfig. Pixels pack red, green and blue at bit shifts 16, 8 and 0.
 * ThickLine, FillCircle and Ring all build polygons and hand them to FillPolygon, which fills
 * spans between edge crossings at pixel-centre rows. TextPainter caches one font per size and
 * weight, and blends the coverage of the rendered glyphs into a Canvas through blend in the
 * caller's colour.
 */
#include "canvas.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_ttf.h>
#include <fontconfig/fontconfig.h>
#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

namespace varnok {

namespace {

// shift 16 gives red, 8 green and 0 blue, matching the byte order WriteBmp writes.
int Chan(Rgb c, int shift) { return static_cast<int>((c >> shift) & 255); }

}  // namespace

// Each channel is interpolated linearly with t clamped to [0, 1]: red 200 towards red 100 at t
// 0.25 gives 200 - 25 = 175.
Rgb Mix(Rgb a, Rgb b, float t) {
  t = std::clamp(t, 0.0f, 1.0f);
  auto m = [&](int s) {
    return static_cast<int>(std::lround(Chan(a, s) + (Chan(b, s) - Chan(a, s)) * t));
  };
  return MakeRgb(m(16), m(8), m(0));
}

// The result is clamped, so a factor above 1 saturates: 200 * 1.5 gives 255, not 300.
Rgb Shade(Rgb c, float f) {
  auto m = [&](int s) { return std::clamp(static_cast<int>(std::lround(Chan(c, s) * f)), 0, 255); };
  return MakeRgb(m(16), m(8), m(0));
}

Canvas::Canvas(int w, int h, Rgb fill) : w_(w), h_(h), px_(static_cast<size_t>(w) * h, fill) {}

// Pixels outside the canvas and alpha of 0 or below are ignored; alpha of 1 or more replaces the
// pixel outright.
void Canvas::blend(int x, int y, Rgb c, float a) {
  if (x < 0 || y < 0 || x >= w_ || y >= h_ || a <= 0.0f) return;
  Rgb& p = px_[static_cast<size_t>(y) * w_ + x];
  p = a >= 1.0f ? c : Mix(p, c, a);
}

void Canvas::Fill(Rgb c) { std::fill(px_.begin(), px_.end(), c); }

// Fills the half-open box [x0, x1) x [y0, y1), clipped to the canvas. The max(0, ...) keeps a
// reversed range empty.
void Canvas::FillRect(int x0, int y0, int x1, int y1, Rgb c) {
  x0 = std::max(x0, 0);
  y0 = std::max(y0, 0);
  x1 = std::min(x1, w_);
  y1 = std::min(y1, h_);
  for (int y = y0; y < y1; ++y)
    std::fill(&px_[y * w_ + x0], &px_[y * w_ + x0] + std::max(0, x1 - x0), c);
}

// The first row is top and row y1 - 1 is bottom: with y0 0 and y1 5, t runs 0, .25, .5, .75, 1.
// Clipped rows keep their place in the ramp, and max(1, ...) avoids dividing by zero on a one-row
// band.
void Canvas::VerticalGradient(int y0, int y1, Rgb top, Rgb bottom) {
  for (int y = std::max(y0, 0); y < std::min(y1, h_); ++y) {
    FillRect(0, y, w_, y + 1,
             Mix(top, bottom, static_cast<float>(y - y0) / std::max(1, y1 - y0 - 1)));
  }
}

// Rows are sampled only at their centres, so the fill has no vertical antialiasing. Crossings are
// paired even-odd, and the half-open edge test counts a vertex lying on a row once and never
// counts horizontal edges.
void Canvas::FillPolygon(const std::vector<Pt>& poly, Rgb c, float alpha) {
  if (poly.size() < 3) return;
  float minY = poly[0].y, maxY = poly[0].y;
  for (const Pt& p : poly) {
    minY = std::min(minY, p.y);
    maxY = std::max(maxY, p.y);
  }
  // Covers the rows whose centres lie inside the y range: minY 2.3 gives ceil(1.8) = 2, whose
  // centre is 2.5.
  int y0 = std::max(0, static_cast<int>(std::ceil(minY - 0.5f)));
  int y1 = std::min(h_ - 1, static_cast<int>(std::floor(maxY - 0.5f)));
  std::vector<float> xs;
  for (int y = y0; y <= y1; ++y) {
    float yc = y + 0.5f;
    xs.clear();
    for (size_t i = 0; i < poly.size(); ++i) {
      const Pt& a = poly[i];
      const Pt& b = poly[(i + 1) % poly.size()];
      if ((a.y <= yc && b.y > yc) || (b.y <= yc && a.y > yc)) {
        xs.push_back(a.x + (yc - a.y) / (b.y - a.y) * (b.x - a.x));
      }
    }
    std::sort(xs.begin(), xs.end());
    for (size_t i = 0; i + 1 < xs.size(); i += 2) {
      float xa = std::max(xs[i], 0.0f), xb = std::min(xs[i + 1], static_cast<float>(w_));
      if (xb <= xa) continue;
      // The end pixels get fractional coverage: a span from 3.25 to 6.5 gives pixel 3 a coverage
      // of 0.75, pixels 4 and 5 full colour, and pixel 6 a coverage of 0.5. A span inside one
      // pixel gets its width as coverage.
      int ia = static_cast<int>(xa), ib = static_cast<int>(xb);
      Rgb* row = &px_[static_cast<size_t>(y) * w_];
      if (ia == ib) {
        blend(ia, y, c, (xb - xa) * alpha);
        continue;
      }
      blend(ia, y, c, (ia + 1 - xa) * alpha);
      if (alpha >= 1.0f) {
        for (int x = ia + 1; x < ib; ++x) row[x] = c;
      } else {
        for (int x = ia + 1; x < ib; ++x) row[x] = Mix(row[x], c, alpha);
      }
      // xb may equal w_, and that pixel lies outside the row.
      if (ib < w_) blend(ib, y, c, (xb - ib) * alpha);
    }
  }
}

// A quad offset by half the width along the normal, with square ends and no caps. Lines shorter
// than 1e-4 draw nothing.
void Canvas::ThickLine(Pt a, Pt b, float width, Rgb c) {
  float dx = b.x - a.x, dy = b.y - a.y;
  float len = std::sqrt(dx * dx + dy * dy);
  if (len < 1e-4f) return;
  float nx = -dy / len * width / 2, ny = dx / len * width / 2;
  FillPolygon(
      {{a.x + nx, a.y + ny}, {b.x + nx, b.y + ny}, {b.x - nx, b.y - ny}, {a.x - nx, a.y - ny}}, c);
}

// Draws a regular polygon with 2r vertices, kept within 12..96: r 10 gives 20 vertices and r 3
// gives 12.
void Canvas::FillCircle(float cx, float cy, float r, Rgb c, float alpha) {
  std::vector<Pt> p;
  int n = std::clamp(static_cast<int>(r * 2), 12, 96);
  for (int i = 0; i < n; ++i) {
    float t = 6.2831853f * i / n;
    p.push_back({cx + r * std::cos(t), cy + r * std::sin(t)});
  }
  FillPolygon(p, c, alpha);
}

// Draws n quads between radii r0 and r1, with n = 2 * r1 kept within 16..128, each filled at full
// alpha.
void Canvas::Ring(float cx, float cy, float r0, float r1, Rgb c) {
  int n = std::clamp(static_cast<int>(r1 * 2), 16, 128);
  for (int i = 0; i < n; ++i) {
    float t0 = 6.2831853f * i / n, t1 = 6.2831853f * (i + 1) / n;
    FillPolygon({{cx + r0 * std::cos(t0), cy + r0 * std::sin(t0)},
                 {cx + r1 * std::cos(t0), cy + r1 * std::sin(t0)},
                 {cx + r1 * std::cos(t1), cy + r1 * std::sin(t1)},
                 {cx + r0 * std::cos(t1), cy + r0 * std::sin(t1)}},
                c);
  }
}

// Nearest-neighbour sampling at destination pixel centres: a dw of twice src's width repeats each
// source column twice. With useKey, source pixels equal to key leave the destination as it was.
void Canvas::BlitScaled(const Canvas& src, float dx, float dy, float dw, float dh, bool useKey,
                        Rgb key) {
  if (dw < 0.5f || dh < 0.5f || src.w_ == 0) return;
  int x0 = std::max(0, static_cast<int>(std::floor(dx))),
      x1 = std::min(w_, static_cast<int>(std::ceil(dx + dw)));
  int y0 = std::max(0, static_cast<int>(std::floor(dy))),
      y1 = std::min(h_, static_cast<int>(std::ceil(dy + dh)));
  for (int y = y0; y < y1; ++y) {
    int sy = static_cast<int>((y + 0.5f - dy) / dh * src.h_);
    if (sy < 0 || sy >= src.h_) continue;
    for (int x = x0; x < x1; ++x) {
      int sx = static_cast<int>((x + 0.5f - dx) / dw * src.w_);
      if (sx < 0 || sx >= src.w_) continue;
      Rgb c = src.at(sx, sy);
      if (useKey && c == key) continue;
      px_[static_cast<size_t>(y) * w_ + x] = c;
    }
  }
}

// Each output pixel is the rounded mean of an f x f block: a 2 x 2 block of reds 10, 10, 10 and 11
// gives (41 + 2) / 4 = 10. Edge rows and columns that do not fill a whole block are dropped.
Canvas Canvas::Downsample(int f) const {
  Canvas out(w_ / f, h_ / f);
  for (int y = 0; y < out.h_; ++y) {
    for (int x = 0; x < out.w_; ++x) {
      int r = 0, g = 0, b = 0;
      for (int j = 0; j < f; ++j) {
        for (int i = 0; i < f; ++i) {
          Rgb c = at(x * f + i, y * f + j);
          r += Chan(c, 16);
          g += Chan(c, 8);
          b += Chan(c, 0);
        }
      }
      int n = f * f;
      out.px_[static_cast<size_t>(y) * out.w_ + x] =
          MakeRgb((r + n / 2) / n, (g + n / 2) / n, (b + n / 2) / n);
    }
  }
  return out;
}

// Only non-key pixels are averaged, and the output pixel stays key unless more than half the block
// is non-key: with f 2 that takes 3 of 4.
Canvas Canvas::ShrinkKeyed(int f, Rgb key) const {
  Canvas out(w_ / f, h_ / f, key);
  for (int y = 0; y < out.h_; ++y) {
    for (int x = 0; x < out.w_; ++x) {
      int r = 0, g = 0, b = 0, n = 0;
      for (int j = 0; j < f; ++j) {
        for (int i = 0; i < f; ++i) {
          Rgb c = at(x * f + i, y * f + j);
          if (c == key) continue;
          r += Chan(c, 16);
          g += Chan(c, 8);
          b += Chan(c, 0);
          ++n;
        }
      }
      if (2 * n > f * f) {
        out.px_[static_cast<size_t>(y) * out.w_ + x] =
            MakeRgb((r + n / 2) / n, (g + n / 2) / n, (b + n / 2) / n);
      }
    }
  }
  return out;
}

// Writes an uncompressed 24-bit BMP. The height is positive, so rows are stored bottom-up, and
// each row is padded to a multiple of 4 bytes: width 5 gives 15 bytes padded to 16. 2835 pixels
// per metre is about 72 dpi.
bool Canvas::WriteBmp(const std::string& path) const {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  int stride = (w_ * 3 + 3) & ~3;
  uint32_t dataSize = static_cast<uint32_t>(stride * h_);
  uint8_t hdr[54] = {'B', 'M'};
  auto put32 = [&](int off, uint32_t v) {
    for (int i = 0; i < 4; ++i) hdr[off + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  put32(2, 54 + dataSize);
  put32(10, 54);
  put32(14, 40);
  put32(18, static_cast<uint32_t>(w_));
  put32(22, static_cast<uint32_t>(h_));
  hdr[26] = 1;
  hdr[28] = 24;
  put32(34, dataSize);
  put32(38, 2835);
  put32(42, 2835);
  std::fwrite(hdr, 1, sizeof hdr, f);
  std::vector<uint8_t> row(static_cast<size_t>(stride), 0);
  for (int y = h_ - 1; y >= 0; --y) {
    for (int x = 0; x < w_; ++x) {
      Rgb c = at(x, y);
      // BMP stores each pixel as blue, green, red.
      row[x * 3] = static_cast<uint8_t>(c);
      row[x * 3 + 1] = static_cast<uint8_t>(c >> 8);
      row[x * 3 + 2] = static_cast<uint8_t>(c >> 16);
    }
    std::fwrite(row.data(), 1, row.size(), f);
  }
  return std::fclose(f) == 0;
}

bool Canvas::WriteJpeg(const std::string& path, int quality) const {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  jpeg_compress_struct cinfo;
  jpeg_error_mgr jerr;
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, f);
  cinfo.image_width = static_cast<JDIMENSION>(w_);
  cinfo.image_height = static_cast<JDIMENSION>(h_);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<uint8_t> row(static_cast<size_t>(w_) * 3);
  // Feeds one RGB scanline at a time, in the order libjpeg asks for them.
  while (cinfo.next_scanline < cinfo.image_height) {
    int y = static_cast<int>(cinfo.next_scanline);
    for (int x = 0; x < w_; ++x) {
      Rgb c = at(x, y);
      row[x * 3] = static_cast<uint8_t>(c >> 16);
      row[x * 3 + 1] = static_cast<uint8_t>(c >> 8);
      row[x * 3 + 2] = static_cast<uint8_t>(c);
    }
    JSAMPROW rp = row.data();
    jpeg_write_scanlines(&cinfo, &rp, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return std::fclose(f) == 0;
}

bool Canvas::WritePng(const std::string& path) const {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports errors by longjmp back to this point; the structs and the file are then
  // released and false is returned.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, static_cast<png_uint_32>(w_), static_cast<png_uint_32>(h_), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<uint8_t> row(static_cast<size_t>(w_) * 3);
  for (int y = 0; y < h_; ++y) {
    for (int x = 0; x < w_; ++x) {
      Rgb c = at(x, y);
      row[x * 3] = static_cast<uint8_t>(c >> 16);
      row[x * 3 + 1] = static_cast<uint8_t>(c >> 8);
      row[x * 3 + 2] = static_cast<uint8_t>(c);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return std::fclose(f) == 0;
}

// ---------------------------------------------------------------------------

struct TextPainter::Impl {
  std::string regular, bold;
  // Keyed by pixel size and boldness. A failed open is cached as null, so it is not retried.
  std::map<std::pair<int, bool>, TTF_Font*> fonts;

  TTF_Font* Get(int px, bool isBold) {
    auto key = std::make_pair(px, isBold);
    auto it = fonts.find(key);
    if (it != fonts.end()) return it->second;
    // Bold falls back to the regular file when no bold file was found.
    const std::string& file = isBold && !bold.empty() ? bold : regular;
    // Face 0 of the Noto Sans CJK collection is the Japanese one.
    TTF_Font* font = TTF_OpenFontIndex(file.c_str(), px, 0);
    fonts[key] = font;
    return font;
  }
};

namespace {

// Returns fontconfig's closest match to the pattern, which need not be the named family, or an
// empty string when parsing fails or the match has no file.
std::string FindFontFile(const char* pattern) {
  std::string result;
  FcPattern* pat = FcNameParse(reinterpret_cast<const FcChar8*>(pattern));
  if (!pat) return result;
  FcConfigSubstitute(nullptr, pat, FcMatchPattern);
  FcDefaultSubstitute(pat);
  FcResult res;
  FcPattern* match = FcFontMatch(nullptr, pat, &res);
  if (match) {
    FcChar8* file = nullptr;
    if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file) {
      result = reinterpret_cast<const char*>(file);
    }
    FcPatternDestroy(match);
  }
  FcPatternDestroy(pat);
  return result;
}

}  // namespace

TextPainter::TextPainter() : impl_(std::make_unique<Impl>()) {
  if (TTF_Init() != 0) return;
  FcInit();
  impl_->regular = FindFontFile("Noto Sans CJK JP:medium");
  impl_->bold = FindFontFile("Noto Sans CJK JP:bold");
  // Text is drawn only when a regular font was found and opens at 16 px; otherwise Measure and
  // Draw return 0.
  ok_ = !impl_->regular.empty() && impl_->Get(16, false) != nullptr;
}

TextPainter::~TextPainter() {
  // The fonts are closed before TTF_Quit.
  for (auto& [key, font] : impl_->fonts) {
    if (font) TTF_CloseFont(font);
  }
  impl_->fonts.clear();
  if (TTF_WasInit()) TTF_Quit();
  // Releases fontconfig's configuration and caches, so leak checkers stay quiet.
  if (ok_) FcFini();
}

// Returns the pixel width of the rendered text, or 0 when no font is available or sizing fails.
int TextPainter::Measure(const std::string& utf8, int px, bool bold) {
  TTF_Font* font = ok_ ? impl_->Get(px, bold) : nullptr;
  int w = 0, h = 0;
  if (!font || TTF_SizeUTF8(font, utf8.c_str(), &w, &h) != 0) return 0;
  return w;
}

int TextPainter::Draw(Canvas& c, const std::string& utf8, int x, int y, int px, Rgb colour,
                      bool bold) {
  TTF_Font* font = ok_ ? impl_->Get(px, bold) : nullptr;
  if (!font || utf8.empty()) return 0;
  SDL_Color white{255, 255, 255, 255};
  // The text is rendered in white and only its alpha byte is used as coverage, so the colour is
  // applied by Canvas::blend.
  SDL_Surface* s = TTF_RenderUTF8_Blended(font, utf8.c_str(), white);
  if (!s) return 0;
  SDL_Surface* conv = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_ARGB8888, 0);
  SDL_FreeSurface(s);
  if (!conv) return 0;
  // The font's line box is taller than the glyphs; lift the text so y is the
  // top of the ink for Japanese text of this size.
  int lift = px / 8;
  for (int j = 0; j < conv->h; ++j) {
    const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(conv->pixels) +
                                                        j * conv->pitch);
    for (int i = 0; i < conv->w; ++i) {
      float a = static_cast<float>(row[i] >> 24) / 255.0f;
      if (a > 0.0f) c.blend(x + i, y + j - lift, colour, a);
    }
  }
  int w = conv->w;
  SDL_FreeSurface(conv);
  return w;
}

// Text 100 px wide centred on x 320 starts at x 270.
void TextPainter::DrawCentred(Canvas& c, const std::string& utf8, int cx, int y, int px, Rgb colour,
                              bool bold) {
  Draw(c, utf8, cx - Measure(utf8, px, bold) / 2, y, px, colour, bold);
}

}  // namespace varnok
