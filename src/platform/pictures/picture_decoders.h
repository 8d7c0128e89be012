// The decoders behind LoadPicture, one per file format. Each raises
// PictureError with `name` and the reason when the bytes cannot be decoded.
#pragma once

#include <string>
#include <vector>

#include "platform/picture.h"

namespace varnok {

Picture DecodeBmp(const std::vector<unsigned char>& bytes, const std::string& name);
Picture DecodePng(const std::vector<unsigned char>& bytes, const std::string& name);
Picture DecodeJpeg(const std::vector<unsigned char>& bytes, const std::string& name);

// Refuses sizes no picture of this program comes near, before anything is
// allocated for them.
void CheckPictureSize(long long width, long long height, const std::string& name);
bool PictureSizeFits(long long width, long long height);

[[noreturn]] void ThrowPictureError(const std::string& name, const std::string& reason);

constexpr uint32_t PackArgb(unsigned r, unsigned g, unsigned b, unsigned a = 255) {
  return (a << 24) | (r << 16) | (g << 8) | b;
}

}  // namespace varnok
