// A decoded true-colour picture, shared by the picture loaders, the video
// reader and the drawing backends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace varnok {

// Pixels are 0xAARRGGBB, rows top to bottom. Alpha is 255 for opaque pixels and
// 0 for pixels that match a picture's colour key.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;

  bool Empty() const { return width <= 0 || height <= 0; }
  uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
  uint32_t& At(int x, int y) { return pixels[static_cast<size_t>(y) * width + x]; }
  void Resize(int w, int h, uint32_t fill = 0xFF000000u) {
    width = w;
    height = h;
    pixels.assign(static_cast<size_t>(w) * h, fill);
  }
};

}  // namespace varnok
