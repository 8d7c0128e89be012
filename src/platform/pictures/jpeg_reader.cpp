#include <csetjmp>
#include <cstdio>

// jpeglib.h needs FILE and size_t declared before it.
#include <jerror.h>
#include <jpeglib.h>

#include "platform/pictures/picture_decoders.h"

namespace varnok {

namespace {

// libjpeg reports fatal errors through a callback that must not return; the
// jump leaves the decoder, which owns no C++ object, before its clean-up.
struct JpegErrors {
  jpeg_error_mgr base;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
  bool truncated;
};

void OnJpegError(j_common_ptr info) {
  auto* errors = reinterpret_cast<JpegErrors*>(info->err);
  errors->base.format_message(info, errors->message);
  std::longjmp(errors->jump, 1);
}

// Warnings stay quiet, but a file that ends early would otherwise be padded
// with grey and pass for a picture.
void OnJpegMessage(j_common_ptr info, int level) {
  auto* errors = reinterpret_cast<JpegErrors*>(info->err);
  if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF) errors->truncated = true;
}

struct JpegResult {
  Picture picture;
  const char* failure = nullptr;  // set when too large or truncated
};

// Only trivially destructible locals live here, so the error jump is sound.
bool Decompress(const std::vector<unsigned char>& bytes, JpegResult& result, JpegErrors& errors) {
  jpeg_decompress_struct info;
  info.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = OnJpegError;
  errors.base.emit_message = OnJpegMessage;
  errors.truncated = false;
  if (setjmp(errors.jump)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&info, TRUE);
  // The header's size, before the decoder allocates anything for it (a
  // progressive picture's buffers come with jpeg_start_decompress).
  if (!PictureSizeFits(info.image_width, info.image_height)) {
    result.failure = "picture too large";
    jpeg_destroy_decompress(&info);
    return false;
  }
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  const long long width = info.output_width;
  const long long height = info.output_height;
  result.picture.Resize(static_cast<int>(width), static_cast<int>(height));
  JSAMPARRAY row = info.mem->alloc_sarray(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                          info.output_width * 3, 1);
  while (info.output_scanline < info.output_height) {
    const int y = static_cast<int>(info.output_scanline);
    jpeg_read_scanlines(&info, row, 1);
    for (int x = 0; x < static_cast<int>(width); ++x) {
      const JSAMPLE* p = row[0] + x * 3;
      result.picture.At(x, y) = PackArgb(p[0], p[1], p[2]);
    }
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  if (errors.truncated) result.failure = "truncated JPEG data";
  return result.failure == nullptr;
}

}  // namespace

Picture DecodeJpeg(const std::vector<unsigned char>& bytes, const std::string& name) {
  JpegResult result;
  JpegErrors errors{};
  if (!Decompress(bytes, result, errors)) {
    ThrowPictureError(name, result.failure ? result.failure : errors.message);
  }
  return std::move(result.picture);
}

}  // namespace varnok
