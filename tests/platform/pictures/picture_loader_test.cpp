/*
 * Checks that LoadPicture turns BMP files in eight stored layouts, 16-bit and 1-bit BMPs, PNG and
 * JPEG into pixels packed as 0xAARRGGBB. It picks the format from the bytes and throws
 * PictureError on damaged input. ApplyColourKey is checked last. BMP files are built byte by byte
 * in memory by Bmp, and JPEGs are made with libjpeg. The PictureFiles fixture gives each test its
 * own temporary folder, writes the bytes there and removes the folder afterwards, so LoadPicture
 * always reads real files.
 */
#include "platform/pictures/picture_loader.h"

#include <gtest/gtest.h>
#include <jpeglib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace varnok {
namespace {

namespace fs = std::filesystem;

using Bytes = std::vector<unsigned char>;

// Colours as 0xAARRGGBB, all opaque; the loader's output is compared against these exact values.
constexpr uint32_t kRed = 0xFFFF0000u;
constexpr uint32_t kGreen = 0xFF00FF00u;
constexpr uint32_t kBlue = 0xFF0000FFu;
constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr uint32_t kBlack = 0xFF000000u;
constexpr uint32_t kDusk = 0xFF0A141Eu;

// Low byte first, as BMP stores its fields; only the low 16 bits of v are written.
void Put16(Bytes& b, uint32_t v) {
  b.push_back(v & 0xFF);
  b.push_back(v >> 8 & 0xFF);
}
// Four little-endian bytes: 0x11223344 becomes 44 33 22 11.
void Put32(Bytes& b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}

// A Windows BMP with a 40-byte header; `rows` are the stored rows, already
// padded, in file order.
Bytes Bmp(int width, int height, int bits, uint32_t compression,
          const std::vector<uint32_t>& palette, const Bytes& data,
          const std::vector<uint32_t>& masks = {}) {
  // Pixel data starts after the 14-byte file header, the 40-byte info header and four bytes for
  // each mask and palette entry: six palette colours give 14 + 40 + 24 = 78.
  const uint32_t offset = 14 + 40 + 4 * static_cast<uint32_t>(masks.size() + palette.size());
  Bytes b{'B', 'M'};
  // File size, then a reserved zero and the pixel data offset.
  Put32(b, offset + static_cast<uint32_t>(data.size()));
  Put32(b, 0);
  Put32(b, offset);
  Put32(b, 40);
  // A negative height is cast through unchanged, so -2 is stored as 0xFFFFFFFE, which marks a
  // top-down file.
  Put32(b, static_cast<uint32_t>(width));
  Put32(b, static_cast<uint32_t>(height));
  Put16(b, 1);
  Put16(b, static_cast<uint32_t>(bits));
  // Compression code: 0 plain, 1 RLE8, 2 RLE4, 3 bit fields.
  Put32(b, compression);
  Put32(b, static_cast<uint32_t>(data.size()));
  // Resolution across and down, then the palette colour count and zero important colours.
  Put32(b, 2835);
  Put32(b, 2835);
  Put32(b, static_cast<uint32_t>(palette.size()));
  Put32(b, 0);
  // Bit-field masks sit straight after the 40-byte header and before the palette, which is why
  // offset counts them.
  for (uint32_t m : masks) Put32(b, m);
  // Palette entries are stored blue, green, red, reserved; masking off the alpha byte makes the
  // reserved byte zero, so kRed is written as 00 00 FF 00.
  for (uint32_t c : palette) Put32(b, c & 0xFFFFFF);
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

// The 3x2 picture every BMP case encodes: red green blue / white black dusk.
Picture Expected() {
  // Pixels are row-major with row 0 at the top, so At(0, 1), the bottom-left pixel, is white.
  Picture p;
  p.Resize(3, 2);
  p.pixels = {kRed, kGreen, kBlue, kWhite, kBlack, kDusk};
  return p;
}

// Index i is the i-th pixel of Expected in reading order, so the index data below spells out the
// picture directly.
const std::vector<uint32_t> kPalette = {kRed, kGreen, kBlue, kWhite, kBlack, kDusk};

// 24-bit rows: a bottom-up file stores picture row 1 first, a top-down file stores row 0 first.
Bytes Rows24(bool topDown) {
  const Picture p = Expected();
  Bytes data;
  for (int r = 0; r < 2; ++r) {
    const int y = topDown ? r : 1 - r;
    for (int x = 0; x < 3; ++x) {
      const uint32_t c = p.At(x, y);
      // Each cast keeps the low byte, so a pixel is written blue, green, red.
      data.insert(data.end(), {static_cast<unsigned char>(c), static_cast<unsigned char>(c >> 8),
                               static_cast<unsigned char>(c >> 16)});
    }
    data.insert(data.end(), 3, 0);  // pad 9 bytes to 12
  }
  return data;
}

struct BmpCase {
  const char* name;
  Bytes file;
};

std::vector<BmpCase> BmpCases() {
  // Indices 0..5 into kPalette, bottom row first.
  const Bytes rows8 = {3, 4, 5, 0, 0, 1, 2, 0};
  // Two pixels per byte, high nibble first: 0x34, 0x50 are 3, 4, 5 and a padding nibble, then two
  // zero bytes pad the row to four.
  const Bytes rows4 = {0x34, 0x50, 0, 0, 0x01, 0x20, 0, 0};
  // Runs on the bottom row, a literal run on the top one.
  const Bytes rle8 = {1, 3, 1, 4, 1, 5, 0, 0, 0, 3, 0, 1, 2, 0, 0, 1};
  // Both RLE streams use count, value pairs: 0, 0 ends a line, 0, 1 ends the bitmap, and 0, n
  // starts n literal pixels kept to an even byte count. In rle4, 2, 0x34 gives the two pixels 3
  // and 4, 1, 0x50 gives 5, and 0, 3 takes the literals 0x01, 0x20 for 0, 1, 2. In rle8 the
  // literals 0, 1, 2 are followed by a pad byte.
  const Bytes rle4 = {2, 0x34, 1, 0x50, 0, 0, 0, 3, 0x01, 0x20, 0, 1};
  // 32-bit rows, bottom row first, with the alpha byte zeroed in the file; twelve bytes per row
  // need no padding, and the picture is still expected to come out opaque.
  Bytes rows32;
  const Picture p = Expected();
  for (int y = 1; y >= 0; --y) {
    for (int x = 0; x < 3; ++x) {
      const uint32_t c = p.At(x, y);
      Put32(rows32, c & 0xFFFFFF);
    }
  }
  // The bit-field masks take red, green and blue from the same byte positions as the plain 32-bit
  // case, so both must decode alike.
  return {
      {"24-bit bottom-up", Bmp(3, 2, 24, 0, {}, Rows24(false))},
      {"24-bit top-down", Bmp(3, -2, 24, 0, {}, Rows24(true))},
      {"32-bit", Bmp(3, 2, 32, 0, {}, rows32)},
      {"32-bit bit fields", Bmp(3, 2, 32, 3, {}, rows32, {0xFF0000, 0xFF00, 0xFF})},
      {"8-bit palette", Bmp(3, 2, 8, 0, kPalette, rows8)},
      {"4-bit palette", Bmp(3, 2, 4, 0, kPalette, rows4)},
      {"8-bit RLE", Bmp(3, 2, 8, 1, kPalette, rle8)},
      {"4-bit RLE", Bmp(3, 2, 4, 2, kPalette, rle4)},
  };
}

// The folder name joins the process id and the test name, so separate tests and separate runs
// never share files.
class PictureFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("varnok_pictures_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Parent folders are made first so nested names like Image/Title/... work; the temporary stream
  // closes at the end of the statement, so the file is complete before it is read.
  std::string Write(const std::string& name, const Bytes& bytes) {
    const fs::path path = dir_ / name;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path.string();
  }
  Bytes Read(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  }
  // A 16x8 JPEG: left half red, right half blue.
  std::string WriteJpeg(const std::string& name) {
    const std::string path = (dir_ / name).string();
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    // With jpeg_std_error's default handler, a libjpeg error ends the process instead of
    // returning.
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    FILE* out = std::fopen(path.c_str(), "wb");
    jpeg_stdio_dest(&info, out);
    info.image_width = 16;
    info.image_height = 8;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 95, TRUE);
    jpeg_start_compress(&info, TRUE);
    // One scanline serves all eight rows: red for x below 8, blue from 8 on.
    unsigned char row[16 * 3];
    for (int x = 0; x < 16; ++x) {
      row[x * 3] = x < 8 ? 255 : 0;
      row[x * 3 + 1] = 0;
      row[x * 3 + 2] = x < 8 ? 0 : 255;
    }
    // jpeg_write_scanlines advances next_scanline, so this writes exactly image_height rows.
    while (info.next_scanline < info.image_height) {
      JSAMPROW rows[1] = {row};
      jpeg_write_scanlines(&info, rows, 1);
    }
    // Finishing writes the rest of the file through out, so fclose must come after it.
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::fclose(out);
    return path;
  }

  fs::path dir_;
};

TEST_F(PictureFiles, DecodesEveryBmpLayoutToTheSamePixels) {
  const Picture expected = Expected();
  for (const BmpCase& c : BmpCases()) {
    SCOPED_TRACE(c.name);
    const Picture picture = LoadPicture(Write("p.bmp", c.file));
    ASSERT_EQ(picture.width, 3);
    ASSERT_EQ(picture.height, 2);
    EXPECT_EQ(picture.pixels, expected.pixels);
  }
}

// With no compression, a 16-bit pixel holds five bits per channel, red in bits 10 to 14: 0x7C00 is
// red 31 and 0x0010 is blue 16. Channels scale by 255 / 31 with integer division, so blue 16
// becomes 4080 / 31 = 131.
TEST_F(PictureFiles, SixteenBitBmpScalesFiveBitChannels) {
  Bytes rows;
  Put16(rows, 0x7C00);  // pure red
  Put16(rows, 0x0010);  // blue at half
  const Picture picture = LoadPicture(Write("p.bmp", Bmp(2, 1, 16, 0, {}, rows)));
  EXPECT_EQ(picture.At(0, 0), 0xFFFF0000u);
  EXPECT_EQ(picture.At(1, 0), 0xFF000000u | (16 * 255 / 31));
}

TEST_F(PictureFiles, OneBitBmpUsesItsTwoColours) {
  // 10 pixels wide: the row spans two bytes and pads to four.
  const Bytes rows = {0b10110000, 0b01000000, 0, 0};
  const Picture picture = LoadPicture(Write("p.bmp", Bmp(10, 1, 1, 0, {kBlack, kWhite}, rows)));
  // The top bit is the leftmost pixel, and a set bit picks palette entry 1, white: 1011 0000 then
  // 01 give the ten pixels below, and the remaining bits are padding.
  const std::vector<uint32_t> expected = {kWhite, kBlack, kWhite, kWhite, kBlack,
                                          kBlack, kBlack, kBlack, kBlack, kWhite};
  EXPECT_EQ(picture.pixels, expected);
}

// Alpha steps by 20 per pixel, from 0 up to 220, while the colour is 0x123456 times the index;
// even at index 11 that stays below 0x1000000, so it never spills into alpha. The exact round trip
// through SavePng shows both alpha and colour are kept.
TEST_F(PictureFiles, PngKeepsItsAlpha) {
  Picture original;
  original.Resize(4, 3);
  for (int i = 0; i < 12; ++i)
    original.pixels[i] = static_cast<uint32_t>(i * 20) << 24 | 0x123456u * i;
  const std::string path = (dir_ / "alpha.png").string();
  ASSERT_TRUE(SavePng(original, path));
  const Picture loaded = LoadPicture(path);
  EXPECT_EQ(loaded.width, 4);
  EXPECT_EQ(loaded.height, 3);
  EXPECT_EQ(loaded.pixels, original.pixels);
}

TEST_F(PictureFiles, JpegDecodesOpaqueRgb) {
  const Picture picture = LoadPicture(WriteJpeg("title.jpg"));
  ASSERT_EQ(picture.width, 16);
  ASSERT_EQ(picture.height, 8);
  // JPEG is lossy, so each of blue, green and red may stray by up to 24, but alpha must be exactly
  // 0xFF.
  auto near = [](uint32_t actual, uint32_t expected) {
    for (int shift : {0, 8, 16}) {
      if (std::abs(static_cast<int>(actual >> shift & 0xFF) -
                   static_cast<int>(expected >> shift & 0xFF)) > 24) {
        return false;
      }
    }
    return actual >> 24 == 0xFF;
  };
  EXPECT_TRUE(near(picture.At(2, 4), kRed)) << std::hex << picture.At(2, 4);
  EXPECT_TRUE(near(picture.At(13, 4), kBlue)) << std::hex << picture.At(13, 4);
}

TEST_F(PictureFiles, FormatComesFromTheContentNotTheName) {
  const std::string jpeg = WriteJpeg("real.jpg");
  // The JPEG's bytes are saved under a .bmp name, and below, a BMP is saved under a .jpg name.
  const std::string disguisedJpeg = Write("looks_like.bmp", Read(jpeg));
  EXPECT_EQ(LoadPicture(disguisedJpeg).width, 16);

  const std::string disguisedBmp = Write("looks_like.jpg", BmpCases()[0].file);
  EXPECT_EQ(LoadPicture(disguisedBmp).pixels, Expected().pixels);
}

TEST_F(PictureFiles, PathsAreResolvedLikeDataFilePaths) {
  Write("Image/Title/Line01.BMP", BmpCases()[0].file);
  // The file is written with mixed case and forward slashes and asked for in lower case with
  // backslashes, so the loader has to map the separators and match each name regardless of case.
  const std::string asWritten = (dir_ / "image\\title\\line01.bmp").string();
  EXPECT_EQ(LoadPicture(asWritten).pixels, Expected().pixels);
}

TEST_F(PictureFiles, BrokenFilesRaisePictureError) {
  const Bytes bmp = BmpCases()[0].file;
  const std::string png = (dir_ / "ok.png").string();
  ASSERT_TRUE(SavePng(Expected(), png));
  const Bytes pngBytes = Read(png);
  const Bytes jpegBytes = Read(WriteJpeg("ok.jpg"));
  // The width field is bytes 18 to 21; with bytes 19 and 20 still zero, this sets it to
  // 0x7F0000FF.
  Bytes hugeBmp = Bmp(3, 2, 24, 0, {}, Rows24(false));
  hugeBmp[18] = 0xFF;  // width far beyond any picture
  hugeBmp[21] = 0x7F;
  // Headers claiming 8000 x 8000 over a few bytes of data: refused before
  // the picture is made, by its data size or by what any window can show.
  auto claim8000 = [](Bytes b) {
    // 40 1F 00 00 in the width and height fields reads as 0x1F40, which is 8000.
    for (size_t at : {18u, 22u}) b[at] = 0x40, b[at + 1] = 0x1F, b[at + 2] = 0, b[at + 3] = 0;
    return b;
  };
  const Bytes bigHeaderOnly = claim8000(Bmp(3, 2, 24, 0, {}, Rows24(false)));
  // The RLE data is only two runs of three pixels, with their line and bitmap ends.
  const Bytes bigRle = claim8000(Bmp(3, 2, 8, 1, kPalette, {3, 1, 0, 0, 3, 2, 0, 1}));

  // A header cut at 20 bytes stops inside the width field, 7 bits is not a BMP depth, and the last
  // JPEG case keeps only its first four bytes.
  const std::vector<std::pair<const char*, Bytes>> broken = {
      {"empty", {}},
      {"garbage", {'G', 'I', 'F', '8', '9', 'a', 1, 2, 3, 4}},
      {"bmp cut in its pixels", Bytes(bmp.begin(), bmp.end() - 8)},
      {"bmp cut in its header", Bytes(bmp.begin(), bmp.begin() + 20)},
      {"bmp too large", hugeBmp},
      {"bmp claiming 8000 x 8000 without its pixels", bigHeaderOnly},
      {"rle bmp claiming 8000 x 8000", bigRle},
      {"bmp unknown depth", Bmp(3, 2, 7, 0, {}, Rows24(false))},
      {"png cut", Bytes(pngBytes.begin(), pngBytes.begin() + pngBytes.size() / 2)},
      {"jpeg cut in its headers",
       Bytes(jpegBytes.begin(), jpegBytes.begin() + jpegBytes.size() / 2)},
      {"jpeg cut in its scan data", Bytes(jpegBytes.begin(), jpegBytes.end() - 6)},
      {"jpeg header only", Bytes(jpegBytes.begin(), jpegBytes.begin() + 4)},
  };
  for (const auto& [name, bytes] : broken) {
    SCOPED_TRACE(name);
    EXPECT_THROW(LoadPicture(Write("broken.bin", bytes)), PictureError);
  }
  // A file that does not exist is reported the same way.
  EXPECT_THROW(LoadPicture((dir_ / "missing.bmp").string()), PictureError);
}

TEST(ColourKey, BottomLeftColourBecomesTransparentEverywhere) {
  Picture picture = Expected();  // bottom-left is white
  // A second white pixel away from the corner shows that every pixel of the key colour is cleared,
  // not just the corner.
  picture.At(2, 0) = kWhite;
  ApplyColourKey(picture);
  // Keyed pixels are checked only for zero alpha; unkeyed ones must come through unchanged.
  EXPECT_EQ(picture.At(0, 1) >> 24, 0u);
  EXPECT_EQ(picture.At(2, 0) >> 24, 0u);
  EXPECT_EQ(picture.At(0, 0), kRed);
  EXPECT_EQ(picture.At(1, 1), kBlack);
}

TEST(ColourKey, BlackCornerMakesEveryBlackPixelTransparent) {
  Picture picture;
  // All black except one dusk pixel, so the corner colour is black.
  picture.Resize(2, 2, kBlack);
  picture.At(1, 0) = kDusk;
  ApplyColourKey(picture);
  EXPECT_EQ(picture.At(0, 0) >> 24, 0u);
  EXPECT_EQ(picture.At(1, 1) >> 24, 0u);
  EXPECT_EQ(picture.At(0, 1) >> 24, 0u);
  EXPECT_EQ(picture.At(1, 0), kDusk);
}

}  // namespace
}  // namespace varnok
