/*
 * Reads picture files into pictures, raising PictureError when it cannot, and writes pictures back
 * as PNG. LoadPicture checks the path with FileProblem and reads at most kMaxPictureFileBytes.
 * DecodePicture then picks a decoder from the leading bytes, and DecodePng calls CheckPictureSize
 * before it allocates any pixels. Pixels are 32-bit ARGB words, built with PackArgb in DecodePng
 * and split apart again in SavePng.
 */
#include "platform/pictures/picture_loader.h"

#include <png.h>

#include <algorithm>
#include <array>

#include "platform/files.h"
#include "platform/pictures/picture_decoders.h"

namespace varnok {

namespace {

// The size check comes first, so std::equal never reads past a buffer shorter than the magic.
bool StartsWith(const std::vector<unsigned char>& bytes,
                std::initializer_list<unsigned char> magic) {
  return bytes.size() >= magic.size() && std::equal(magic.begin(), magic.end(), bytes.begin());
}

}  // namespace

// Decode errors carry neither the missing flag nor a file problem, so PictureFailure reports them
// as 生成エラー with no note.
void ThrowPictureError(const std::string& name, const std::string& reason) {
  throw PictureError(name + ": " + reason);
}

std::string PictureFailure(const std::string& name, const PictureError& error) {
  if (error.missing) return DisplayPath(name) + "が見つかりません";
  return DisplayPath(name) + "の生成エラー" + PictureProblemNote(error);
}

std::string PictureProblemNote(const PictureError& error) {
  return error.fileProblem.empty() ? std::string() : " (" + error.fileProblem + ")";
}

bool PictureSizeFits(long long width, long long height) {
  // Far beyond anything the windows can show, yet wide enough for a strip of
  // 200 digit patterns side by side; the pixel limit keeps a damaged or
  // hostile header from making the program allocate hundreds of megabytes.
  constexpr long long kMaxSide = 32768;
  // 2^24 is 16,777,216 pixels, so a 32768 x 512 picture just fits and a 32768 x 513 one does not.
  constexpr long long kMaxPixels = 1LL << 24;
  return width <= kMaxSide && height <= kMaxSide && width * height <= kMaxPixels;
}

void CheckPictureSize(long long width, long long height, const std::string& name) {
  // PictureSizeFits tests only upper bounds, so non-positive sides are refused here first.
  if (width <= 0 || height <= 0) ThrowPictureError(name, "empty picture");
  if (!PictureSizeFits(width, height)) ThrowPictureError(name, "picture too large");
}

Picture DecodePicture(const std::vector<unsigned char>& bytes, const std::string& name) {
  if (StartsWith(bytes, {'B', 'M'})) return DecodeBmp(bytes, name);
  if (StartsWith(bytes, {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'})) {
    return DecodePng(bytes, name);
  }
  if (StartsWith(bytes, {0xFF, 0xD8, 0xFF})) return DecodeJpeg(bytes, name);
  // ThrowPictureError never returns, so nothing is returned after it.
  ThrowPictureError(name, "not a BMP, PNG or JPEG picture");
}

Picture LoadPicture(const std::string& path) {
  if (std::string problem = FileProblem(path); !problem.empty()) {
    // Only a missing file is missing: a folder or a FIFO under the name is there.
    const bool missing = problem == kFileMissing;
    // A missing file gets an empty fileProblem, so PictureFailure says only が見つかりません, with no
    // note.
    throw PictureError(path + ": " + problem, missing, missing ? std::string() : problem);
  }
  std::string problem;
  auto bytes = ReadFileBytes(path, kMaxPictureFileBytes, &problem);
  if (!bytes) throw PictureError(path + ": " + problem, false, problem);
  return DecodePicture(*bytes, path);
}

void ApplyColourKey(Picture& picture) {
  if (picture.Empty()) return;
  // The alpha byte is masked off the key and off each pixel before comparing, so pixels match on
  // RGB alone. A matching pixel becomes the key itself, whose alpha is 0.
  const uint32_t key = picture.At(0, picture.height - 1) & 0x00FFFFFFu;
  for (uint32_t& pixel : picture.pixels) {
    if ((pixel & 0x00FFFFFFu) == key) pixel = key;
  }
}

Picture DecodePng(const std::vector<unsigned char>& bytes, const std::string& name) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
    ThrowPictureError(name, image.message);
  }
  // The format is set after the header is read and before finishing, so libpng converts any colour
  // type to 8-bit RGBA.
  image.format = PNG_FORMAT_RGBA;
  try {
    CheckPictureSize(image.width, image.height, name);
  } catch (...) {
    // The image begun above holds libpng memory, which must be released when the size is refused.
    png_image_free(&image);
    throw;
  }
  // With RGBA and the default stride, this is width x height x 4 bytes, allocated only after the
  // size check.
  std::vector<unsigned char> rgba(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) {
    ThrowPictureError(name, image.message);
  }
  Picture picture;
  picture.Resize(static_cast<int>(image.width), static_cast<int>(image.height));
  for (size_t i = 0; i < picture.pixels.size(); ++i) {
    const unsigned char* p = &rgba[i * 4];
    // For example, R, G, B, A bytes 0x12, 0x34, 0x56, 0x80 become 0x80123456.
    picture.pixels[i] = PackArgb(p[0], p[1], p[2], p[3]);
  }
  return picture;
}

bool SavePng(const Picture& picture, const std::string& path) {
  if (picture.Empty()) return false;
  std::vector<unsigned char> rgba(picture.pixels.size() * 4);
  for (size_t i = 0; i < picture.pixels.size(); ++i) {
    const uint32_t argb = picture.pixels[i];
    rgba[i * 4 + 0] = static_cast<unsigned char>(argb >> 16);
    rgba[i * 4 + 1] = static_cast<unsigned char>(argb >> 8);
    rgba[i * 4 + 2] = static_cast<unsigned char>(argb);
    rgba[i * 4 + 3] = static_cast<unsigned char>(argb >> 24);
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(picture.width);
  image.height = static_cast<png_uint_32>(picture.height);
  image.format = PNG_FORMAT_RGBA;
  return png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), 0, nullptr) != 0;
}

std::shared_ptr<const Picture> LoadKeyedPicture(const std::string& path) {
  Picture picture = LoadPicture(path);
  ApplyColourKey(picture);
  return std::make_shared<const Picture>(std::move(picture));
}

}  // namespace varnok
