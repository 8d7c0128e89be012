/*
 * Checks a path is an ordinary file before FFmpeg opens it, opens a decoder for a stream, and
 * turns decoded frames into 32-bit RGB pictures. The Scaler keeps one swscale context and rebuilds
 * it only when the frame's size or pixel format or the picture size changes, so Convert costs
 * little once a frame.
 */
#include "platform/ffmpeg/ffmpeg_handles.h"

#include <cerrno>

#include "platform/files.h"

namespace varnok {
namespace {

// The deprecated "J" formats are the plain ones at full range; naming them
// directly keeps swscale from guessing the range.
AVPixelFormat WithoutFullRangeAlias(AVPixelFormat format, bool* fullRange) {
  *fullRange = true;
  // A full-range format such as AV_PIX_FMT_YUVJ420P comes back as AV_PIX_FMT_YUV420P with the flag
  // set; any other format comes back unchanged with the flag cleared.
  switch (format) {
    case AV_PIX_FMT_YUVJ420P:
      return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P:
      return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P:
      return AV_PIX_FMT_YUV444P;
    case AV_PIX_FMT_YUVJ440P:
      return AV_PIX_FMT_YUV440P;
    case AV_PIX_FMT_YUVJ411P:
      return AV_PIX_FMT_YUV411P;
    default:
      *fullRange = false;
      return format;
  }
}

}  // namespace

int OpenInputFile(const std::string& path, FormatHandle& format) {
  // FFmpeg would wait for ever on a FIFO and read a device without end.
  const std::string problem = FileProblem(path);
  // A missing file becomes ENOENT and any other problem ENODEV, both negative AVERROR codes like
  // those avformat_open_input returns.
  if (problem == kFileMissing) return AVERROR(ENOENT);
  if (!problem.empty()) return AVERROR(ENODEV);
  AVFormatContext* opened = nullptr;
  const int result = avformat_open_input(&opened, ("file:" + path).c_str(), nullptr, nullptr);
  format.reset(opened);
  return result;
}

int OpenDecoder(const AVStream& stream, CodecHandle& codec) {
  const AVCodec* decoder = avcodec_find_decoder(stream.codecpar->codec_id);
  if (!decoder) return AVERROR_DECODER_NOT_FOUND;
  codec.reset(avcodec_alloc_context3(decoder));
  if (!codec) return AVERROR(ENOMEM);
  const int copied = avcodec_parameters_to_context(codec.get(), stream.codecpar);
  if (copied < 0) return copied;
  // Lets the decoder read packet timestamps in the stream's own time base.
  codec->pkt_timebase = stream.time_base;
  return avcodec_open2(codec.get(), decoder, nullptr);
}

Scaler::~Scaler() { sws_freeContext(context_); }

bool Scaler::Prepare(const AVFrame& frame, int pictureWidth, int pictureHeight) {
  if (context_ && frame.width == width_ && frame.height == height_ && frame.format == format_ &&
      pictureWidth == pictureWidth_ && pictureHeight == pictureHeight_) {
    return true;
  }
  sws_freeContext(context_);
  width_ = frame.width;
  height_ = frame.height;
  format_ = frame.format;
  pictureWidth_ = pictureWidth;
  pictureHeight_ = pictureHeight;
  // Full range if either the frame's colour-range tag or a J format says so.
  bool fullRange = frame.color_range == AVCOL_RANGE_JPEG;
  bool aliasFullRange = false;
  const AVPixelFormat source =
      WithoutFullRangeAlias(static_cast<AVPixelFormat>(frame.format), &aliasFullRange);
  fullRange = fullRange || aliasFullRange;
  context_ = sws_getContext(width_, height_, source, pictureWidth_, pictureHeight_,
                            AV_PIX_FMT_RGB32, SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (!context_) return false;
  const int* coefficients = sws_getCoefficients(frame.colorspace);
  // Both ends use the frame's colour-space coefficients; the output is full-range RGB, with
  // brightness 0 and contrast and saturation at 1 << 16, which is 1.0 in 16.16 fixed point.
  sws_setColorspaceDetails(context_, coefficients, fullRange ? 1 : 0, coefficients, 1, 0, 1 << 16,
                           1 << 16);
  return true;
}

void Scaler::Convert(const AVFrame& frame, Picture& picture, int pictureWidth, int pictureHeight) {
  if (frame.width <= 0 || frame.height <= 0) return;
  // A zero or negative size in either dimension falls back to the frame's own; 0 x 480 on a 1920 x
  // 1080 frame gives 1920 x 1080.
  if (pictureWidth <= 0 || pictureHeight <= 0) {
    pictureWidth = frame.width;
    pictureHeight = frame.height;
  }
  if (!Prepare(frame, pictureWidth, pictureHeight)) return;
  // Resized only on a mismatch, so a reused picture keeps its storage.
  if (picture.width != pictureWidth || picture.height != pictureHeight ||
      picture.pixels.size() != static_cast<size_t>(pictureWidth) * pictureHeight) {
    picture.Resize(pictureWidth, pictureHeight);
  }
  uint8_t* rows[4] = {reinterpret_cast<uint8_t*>(picture.pixels.data()), nullptr, nullptr, nullptr};
  const int strides[4] = {pictureWidth * 4, 0, 0, 0};
  sws_scale(context_, frame.data, frame.linesize, 0, frame.height, rows, strides);
}

}  // namespace varnok
