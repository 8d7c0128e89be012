// BMP, PNG and JPEG pictures, with the colour key of cab pictures.
#include <vector>

#include "platform/pictures/picture_loader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace varnok;
  try {
    Picture picture = DecodePicture(std::vector<unsigned char>(data, data + size), "fuzz");
    ApplyColourKey(picture);
  } catch (const PictureError&) {
  }
  return 0;
}
