/*
 * Decodes BMP bytes into a Picture. ReadLayout reads the pixel offset, the core (12-byte) or info
 * (40+ byte) header, the colour masks and the palette. Then uncompressed data goes row by row
 * through DecodeRows, and RLE8/RLE4 data goes through DecodeRle. Every read goes through Bytes,
 * which checks bounds and throws a picture error naming the file. The picture starts filled with
 * palette colour 0.
 */
#include <array>
#include <bit>
#include <cstdint>

#include "platform/pictures/picture_decoders.h"

namespace varnok {

namespace {

// Compression codes as stored at header offset 30.
constexpr uint32_t kRgb = 0;
constexpr uint32_t kRle8 = 1;
constexpr uint32_t kRle4 = 2;
constexpr uint32_t kBitFields = 3;
constexpr uint32_t kAlphaBitFields = 6;

class Bytes {
 public:
  Bytes(const std::vector<unsigned char>& bytes, const std::string& name)
      : bytes_(bytes), name_(name) {}

  uint32_t U8(size_t at) const {
    Need(at, 1);
    return bytes_[at];
  }
  // Little-endian: bytes 0x34 0x12 read as 0x1234.
  uint32_t U16(size_t at) const { return U8(at) | U8(at + 1) << 8; }
  uint32_t U32(size_t at) const { return U16(at) | U16(at + 2) << 16; }
  void Need(size_t at, size_t count) const {
    // Compares count against the bytes left after `at`, so `at + count` cannot overflow.
    if (at > bytes_.size() || count > bytes_.size() - at) Fail("truncated BMP file");
  }
  size_t Size() const { return bytes_.size(); }
  [[noreturn]] void Fail(const std::string& reason) const { ThrowPictureError(name_, reason); }
  const std::string& Name() const { return name_; }

 private:
  const std::vector<unsigned char>& bytes_;
  const std::string& name_;
};

// One colour channel of a 16- or 32-bit pixel, scaled to 8 bits.
struct Channel {
  uint32_t mask = 0;
  int shift = 0;
  uint32_t max = 0;

  // Mask 0x03E0 gives shift 5 and max 31. A field of 31 scales to 255, and 16 scales to 16 × 255 /
  // 31 = 131.
  explicit Channel(uint32_t m = 0) : mask(m) {
    if (mask == 0) return;
    shift = std::countr_zero(mask);
    max = mask >> shift;
  }
  uint32_t Get(uint32_t pixel) const {
    return max == 0 ? 0 : ((pixel & mask) >> shift) * 255 / max;
  }
};

struct BmpLayout {
  int width = 0;
  int height = 0;
  bool topDown = false;
  int bits = 0;
  uint32_t compression = kRgb;
  size_t dataOffset = 0;
  std::vector<uint32_t> palette;
  std::array<Channel, 3> channels;  // red, green, blue
};

// Only depths up to 8 bits have a palette. A used count of 0, or one above 2^bits, means the full
// 2^bits. Entries are blue, green, red, plus one spare byte except in core headers.
void ReadPalette(const Bytes& in, BmpLayout& bmp, size_t at, size_t entrySize, uint32_t used) {
  if (bmp.bits > 8) return;
  const uint32_t full = 1u << bmp.bits;
  const uint32_t count = used == 0 || used > full ? full : used;
  in.Need(at, count * entrySize);
  for (uint32_t i = 0; i < count; ++i) {
    const size_t e = at + i * entrySize;
    bmp.palette.push_back(PackArgb(in.U8(e + 2), in.U8(e + 1), in.U8(e)));
  }
}

BmpLayout ReadLayout(const Bytes& in) {
  BmpLayout bmp;
  const uint32_t headerSize = in.U32(14);
  long long width = 0;
  long long height = 0;
  uint32_t used = 0;
  // The palette follows the info header, which follows the 14-byte file header.
  size_t paletteAt = 14 + headerSize;
  size_t entrySize = 4;
  if (headerSize == 12) {
    width = in.U16(18);
    // Core headers store signed 16-bit sizes; a negative height marks top-down rows.
    height = static_cast<int16_t>(in.U16(20));
    bmp.bits = static_cast<int>(in.U16(24));
    entrySize = 3;
  } else if (headerSize >= 40) {
    width = static_cast<int32_t>(in.U32(18));
    height = static_cast<int32_t>(in.U32(22));
    bmp.bits = static_cast<int>(in.U16(28));
    bmp.compression = in.U32(30);
    used = in.U32(46);
  } else {
    in.Fail("unknown BMP header");
  }
  bmp.topDown = height < 0;
  height = height < 0 ? -height : height;
  CheckPictureSize(width, height, in.Name());
  bmp.width = static_cast<int>(width);
  bmp.height = static_cast<int>(height);
  bmp.dataOffset = in.U32(10);

  const bool masked = bmp.compression == kBitFields || bmp.compression == kAlphaBitFields;
  if (masked) {
    // The masks sit at 54..65, right after a 40-byte header. In that case they take 12 bytes (16
    // with alpha) before the palette; larger headers hold them inside.
    bmp.channels = {Channel(in.U32(54)), Channel(in.U32(58)), Channel(in.U32(62))};
    if (headerSize == 40) paletteAt += bmp.compression == kBitFields ? 12 : 16;
  } else if (bmp.bits == 16) {
    // Uncompressed 16-bit pixels are 5-5-5.
    bmp.channels = {Channel(0x7C00), Channel(0x03E0), Channel(0x001F)};
  } else {
    bmp.channels = {Channel(0xFF0000), Channel(0x00FF00), Channel(0x0000FF)};
  }

  const bool known =
      (bmp.compression == kRgb && (bmp.bits == 1 || bmp.bits == 4 || bmp.bits == 8 ||
                                   bmp.bits == 16 || bmp.bits == 24 || bmp.bits == 32)) ||
      (bmp.compression == kRle8 && bmp.bits == 8) || (bmp.compression == kRle4 && bmp.bits == 4) ||
      (masked && (bmp.bits == 16 || bmp.bits == 32));
  if (!known) in.Fail("unsupported BMP encoding");
  ReadPalette(in, bmp, paletteAt, entrySize, used);
  return bmp;
}

// An index past the palette, or any index when there is no palette, gives black.
uint32_t PaletteColour(const BmpLayout& bmp, uint32_t index) {
  return index < bmp.palette.size() ? bmp.palette[index] : PackArgb(0, 0, 0);
}

uint32_t DecodePixel(const Bytes& in, const BmpLayout& bmp, size_t row, int x) {
  switch (bmp.bits) {
    case 1:
      // The leftmost pixel is in the high bit. For x = 10: byte 1, shift 5.
      return PaletteColour(bmp, (in.U8(row + x / 8) >> (7 - x % 8)) & 1);
    case 4:
      // The high nibble holds the left pixel.
      return PaletteColour(bmp, (in.U8(row + x / 2) >> (x % 2 == 0 ? 4 : 0)) & 0xF);
    case 8:
      return PaletteColour(bmp, in.U8(row + x));
    case 24: {
      const size_t p = row + static_cast<size_t>(x) * 3;
      return PackArgb(in.U8(p + 2), in.U8(p + 1), in.U8(p));
    }
    default: {
      const uint32_t v = bmp.bits == 16 ? in.U16(row + x * 2u) : in.U32(row + x * 4u);
      return PackArgb(bmp.channels[0].Get(v), bmp.channels[1].Get(v), bmp.channels[2].Get(v));
    }
  }
}

int PictureRow(const BmpLayout& bmp, int stored) {
  // Bottom-up files store the last row first. With height 100, stored row 0 becomes y = 99.
  return bmp.topDown ? stored : bmp.height - 1 - stored;
}

size_t RowStride(const BmpLayout& bmp) {
  // Rows pad to 4 bytes. Width 5 at 24 bits is 15 bytes, so the stride is 16.
  return (static_cast<size_t>(bmp.width) * bmp.bits + 31) / 32 * 4;
}

// The pixel data must be there before the picture is made.
void NeedRows(const Bytes& in, const BmpLayout& bmp) {
  // Width 5 at 24 bits needs 15 bytes in the last row instead of 16.
  const size_t lastRowBytes = (static_cast<size_t>(bmp.width) * bmp.bits + 7) / 8;
  // Some writers drop the padding of the last row.
  in.Need(bmp.dataOffset, RowStride(bmp) * (bmp.height - 1) + lastRowBytes);
}

void DecodeRows(const Bytes& in, const BmpLayout& bmp, Picture& picture) {
  const size_t stride = RowStride(bmp);
  for (int stored = 0; stored < bmp.height; ++stored) {
    const size_t row = bmp.dataOffset + stride * stored;
    const int y = PictureRow(bmp, stored);
    for (int x = 0; x < bmp.width; ++x) picture.At(x, y) = DecodePixel(in, bmp, row, x);
  }
}

// Run-length data: pairs (count, index) and escapes for end of line, end of
// picture, a jump, and literal runs padded to 16 bits. Pixels the data skips
// keep palette colour 0; data that ends early leaves the rest so too.
void DecodeRle(const Bytes& in, const BmpLayout& bmp, Picture& picture) {
  const bool four = bmp.compression == kRle4;
  int x = 0;
  int stored = 0;
  auto put = [&](uint32_t index) {
    // Pixels past the picture are dropped, but x still advances so the run stays aligned.
    if (x < bmp.width && stored < bmp.height) {
      picture.At(x, PictureRow(bmp, stored)) = PaletteColour(bmp, index);
    }
    ++x;
  };
  size_t at = bmp.dataOffset;
  // Each step needs a two-byte pair; missing data stops decoding quietly.
  while (at + 1 < in.Size() && stored < bmp.height) {
    const uint32_t count = in.U8(at);
    const uint32_t value = in.U8(at + 1);
    at += 2;
    if (count > 0) {
      // RLE4 runs alternate the high and low nibble of value.
      for (uint32_t i = 0; i < count; ++i)
        put(four ? (i % 2 == 0 ? value >> 4 : value & 0xF) : value);
    } else if (value == 0) {
      x = 0;
      ++stored;
    } else if (value == 1) {
      break;
    } else if (value == 2) {
      // A delta whose two bytes are missing ends decoding. Otherwise it moves right by the first
      // byte and down by the second.
      if (at + 1 >= in.Size()) break;
      x += static_cast<int>(in.U8(at));
      stored += static_cast<int>(in.U8(at + 1));
      at += 2;
    } else {
      // A literal of `value` pixels takes value/2 rounded up bytes in RLE4. Five pixels take 3
      // bytes.
      const size_t bytes = four ? (value + 1) / 2 : value;
      if (at + bytes > in.Size()) break;
      for (uint32_t i = 0; i < value; ++i) {
        const uint32_t b = in.U8(at + (four ? i / 2 : i));
        put(four ? (i % 2 == 0 ? b >> 4 : b & 0xF) : b);
      }
      // Literals pad to an even length: 3 bytes advance 4.
      at += (bytes + 1) / 2 * 2;
    }
  }
}

}  // namespace

Picture DecodeBmp(const std::vector<unsigned char>& bytes, const std::string& name) {
  const Bytes in(bytes, name);
  const BmpLayout bmp = ReadLayout(in);
  const bool rle = bmp.compression == kRle8 || bmp.compression == kRle4;
  // RLE data is bounds-checked as it is read; raw rows are checked all at once.
  if (!rle) NeedRows(in, bmp);
  Picture picture;
  // The fill colour is the one the RLE comment gives skipped pixels.
  picture.Resize(bmp.width, bmp.height, PaletteColour(bmp, 0));
  if (rle) {
    DecodeRle(in, bmp, picture);
  } else {
    DecodeRows(in, bmp, picture);
  }
  return picture;
}

}  // namespace varnok
