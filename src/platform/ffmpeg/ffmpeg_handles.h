// Owning handles for FFmpeg objects and the pieces the video reader and the
// movie player share.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <memory>
#include <string>

#include "platform/picture.h"

namespace varnok {

struct FormatCloser {
  void operator()(AVFormatContext* format) const { avformat_close_input(&format); }
};
struct CodecFreer {
  void operator()(AVCodecContext* codec) const { avcodec_free_context(&codec); }
};
struct PacketFreer {
  void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct FrameFreer {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};

using FormatHandle = std::unique_ptr<AVFormatContext, FormatCloser>;
using CodecHandle = std::unique_ptr<AVCodecContext, CodecFreer>;
using PacketHandle = std::unique_ptr<AVPacket, PacketFreer>;
using FrameHandle = std::unique_ptr<AVFrame, FrameFreer>;

// avformat_open_input on a file path. Naming the file protocol keeps a colon
// in the path from being read as a protocol name.
int OpenInputFile(const std::string& path, FormatHandle& format);

// Opens a decoder for `stream` into `codec`: 0, AVERROR(ENOMEM), or another
// negative code when no decoder can take the stream.
int OpenDecoder(const AVStream& stream, CodecHandle& codec);

// Converts decoded frames to opaque 0xFFRRGGBB pictures.
class Scaler {
 public:
  Scaler() = default;
  ~Scaler();
  Scaler(const Scaler&) = delete;
  Scaler& operator=(const Scaler&) = delete;

  // Leaves `picture` alone when the frame cannot be converted. A picture
  // size of 0 x 0 keeps the frame's own.
  void Convert(const AVFrame& frame, Picture& picture, int pictureWidth = 0, int pictureHeight = 0);

 private:
  bool Prepare(const AVFrame& frame, int pictureWidth, int pictureHeight);

  SwsContext* context_ = nullptr;
  int width_ = 0;
  int height_ = 0;
  int format_ = -1;
  int pictureWidth_ = 0;
  int pictureHeight_ = 0;
};

}  // namespace varnok
