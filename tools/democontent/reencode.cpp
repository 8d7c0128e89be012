/*
 * Decodes the best video stream of an input file, scales each frame to the requested size and
 * pixel format, and encodes it into an AVI with libx264 or Motion JPEG. ReencodeVideo opens the
 * input first, because the output's time base comes from the input's guessed frame rate. Packets
 * then pass through the decoder, the scaler and Output::Encode, and the decoder and encoder are
 * flushed before the trailer. Input and Output free their FFmpeg contexts in their destructors, so
 * they are released when a step throws.
 */
#include "reencode.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <cstdio>
#include <stdexcept>

namespace varnok {

namespace {

// Negative FFmpeg return codes are errors; the exception message pairs the step with FFmpeg's text
// for the code.
void Check(int rc, const char* what) {
  if (rc >= 0) return;
  char text[128];
  av_strerror(rc, text, sizeof text);
  throw std::runtime_error(std::string(what) + ": " + text);
}

struct Input {
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  int stream = -1;
  ~Input() {
    avcodec_free_context(&codec);
    avformat_close_input(&format);
  }
};

struct Output {
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  AVStream* stream = nullptr;
  // Allocated once and reused for every packet the encoder hands back.
  AVPacket* packet = av_packet_alloc();
  ~Output() {
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    // The file handle exists only if avio_open succeeded, and it is closed separately before the
    // context is freed.
    if (format) {
      if (format->pb) avio_closep(&format->pb);
      avformat_free_context(format);
    }
  }

  // Sends one frame, or null to flush, then drains every packet ready. EAGAIN means more input is
  // needed, EOF that the flush is done. Timestamps move from the codec's time base to the stream's
  // before the muxer interleaves the packet.
  void Encode(const AVFrame* frame) {
    Check(avcodec_send_frame(codec, frame), "encode");
    for (;;) {
      const int rc = avcodec_receive_packet(codec, packet);
      if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return;
      Check(rc, "encode");
      av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
      packet->stream_index = stream->index;
      Check(av_interleaved_write_frame(format, packet), "write video");
    }
  }
};

void OpenInput(const std::string& path, Input& in) {
  Check(avformat_open_input(&in.format, path.c_str(), nullptr, nullptr), "open the video");
  Check(avformat_find_stream_info(in.format, nullptr), "read the video");
  in.stream = av_find_best_stream(in.format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  // av_find_best_stream returns a negative code when there is no video stream, so Check throws
  // here.
  Check(in.stream, "find the picture stream");
  const AVStream* s = in.format->streams[in.stream];
  const AVCodec* decoder = avcodec_find_decoder(s->codecpar->codec_id);
  if (!decoder) throw std::runtime_error("no decoder for the video");
  in.codec = avcodec_alloc_context3(decoder);
  Check(avcodec_parameters_to_context(in.codec, s->codecpar), "decoder parameters");
  Check(avcodec_open2(in.codec, decoder, nullptr), "open the decoder");
}

// All codec settings must be in place before avcodec_open2; the stream parameters are copied after
// it, and the header is written only once the file is open.
void OpenOutput(const ReencodeOptions& o, AVRational rate, Output& out) {
  Check(avformat_alloc_output_context2(&out.format, nullptr, "avi", o.to.c_str()), "avi muxer");
  const bool h264 = o.codec == "h264";
  const AVCodec* encoder =
      h264 ? avcodec_find_encoder_by_name("libx264") : avcodec_find_encoder(AV_CODEC_ID_MJPEG);
  if (!encoder) throw std::runtime_error("no encoder for " + o.codec);
  out.stream = avformat_new_stream(out.format, nullptr);
  out.codec = avcodec_alloc_context3(encoder);
  out.codec->width = o.width;
  out.codec->height = o.height;
  // One tick per frame: at 30/1 the time base is 1/30, so pts counts frames.
  out.codec->time_base = av_inv_q(rate);
  out.codec->framerate = rate;
  if (h264) {
    out.codec->pix_fmt = AV_PIX_FMT_YUV420P;
    // Two key frames a second, as cameras and editors commonly write them.
    out.codec->gop_size = static_cast<int>(av_q2d(rate) * 2);
    out.codec->max_b_frames = 0;
    av_opt_set(out.codec->priv_data, "preset", "veryfast", 0);
    av_opt_set(out.codec->priv_data, "crf", "21", 0);
  } else {
    out.codec->pix_fmt = AV_PIX_FMT_YUVJ420P;
    out.codec->color_range = AVCOL_RANGE_JPEG;
    // A fixed quantiser: global_quality is in lambda units, here quantiser 4.
    out.codec->flags |= AV_CODEC_FLAG_QSCALE;
    out.codec->global_quality = FF_QP2LAMBDA * 4;
  }
  if (out.format->oformat->flags & AVFMT_GLOBALHEADER) {
    out.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  }
  Check(avcodec_open2(out.codec, encoder, nullptr), "open the encoder");
  Check(avcodec_parameters_from_context(out.stream->codecpar, out.codec), "video parameters");
  out.stream->time_base = out.codec->time_base;
  Check(avio_open(&out.format->pb, o.to.c_str(), AVIO_FLAG_WRITE), "open the output");
  Check(avformat_write_header(out.format, nullptr), "avi header");
}

}  // namespace

bool ParseVideoSize(const std::string& text, int& width, int& height) {
  char tail = 0;
  // The trailing %c rejects anything after the height: "1280x720" converts 2 fields, "1280x720p"
  // converts 3. Both sides must be positive, even and at most 8192.
  return std::sscanf(text.c_str(), "%dx%d%c", &width, &height, &tail) == 2 && width > 0 &&
         height > 0 && width % 2 == 0 && height % 2 == 0 && width <= 8192 && height <= 8192;
}

void ReencodeVideo(const ReencodeOptions& o) {
  if (o.codec != "h264" && o.codec != "mjpeg") {
    throw std::runtime_error("codec must be h264 or mjpeg, not " + o.codec);
  }
  Input in;
  OpenInput(o.from, in);
  AVRational rate = av_guess_frame_rate(in.format, in.format->streams[in.stream], nullptr);
  // An unknown or invalid guessed rate falls back to 30 fps.
  if (rate.num <= 0 || rate.den <= 0) rate = AVRational{30, 1};
  Output out;
  OpenOutput(o, rate, out);

  AVFrame* decoded = av_frame_alloc();
  AVFrame* scaled = av_frame_alloc();
  AVPacket* packet = av_packet_alloc();
  // One output frame of the target size and format, reused for every decoded frame.
  scaled->format = out.codec->pix_fmt;
  scaled->width = o.width;
  scaled->height = o.height;
  Check(av_frame_get_buffer(scaled, 0), "frame buffer");
  SwsContext* sws = nullptr;
  int64_t written = 0;
  auto take = [&]() {
    while (avcodec_receive_frame(in.codec, decoded) == 0) {
      // Past the frame limit, decoded frames are still received, so the decoder is drained, but
      // dropped.
      if (o.maxFrames > 0 && written >= o.maxFrames) continue;
      sws = sws_getCachedContext(sws, decoded->width, decoded->height,
                                 static_cast<AVPixelFormat>(decoded->format), o.width, o.height,
                                 static_cast<AVPixelFormat>(scaled->format), SWS_BICUBIC, nullptr,
                                 nullptr, nullptr);
      if (!sws) throw std::runtime_error("cannot scale the frames");
      // If the encoder still references the previous buffer, this gives the frame a fresh one
      // before sws_scale overwrites it.
      Check(av_frame_make_writable(scaled), "frame writable");
      sws_scale(sws, decoded->data, decoded->linesize, 0, decoded->height, scaled->data,
                scaled->linesize);
      // pts is the output frame index, matching the 1/rate time base; input timestamps are not
      // carried over.
      scaled->pts = written++;
      out.Encode(scaled);
      if (written % 500 == 0)
        std::fprintf(stderr, "%lld frames\n", static_cast<long long>(written));
    }
  };
  // Stops at end of input, on a read error, or once maxFrames are written (0 means no limit).
  while (av_read_frame(in.format, packet) >= 0 && !(o.maxFrames > 0 && written >= o.maxFrames)) {
    if (packet->stream_index == in.stream) {
      Check(avcodec_send_packet(in.codec, packet), "decode");
      take();
    }
    av_packet_unref(packet);
  }
  // A null packet drains the decoder; take() collects the buffered frames, and a null frame then
  // flushes the encoder before the trailer.
  avcodec_send_packet(in.codec, nullptr);
  take();
  out.Encode(nullptr);
  Check(av_write_trailer(out.format), "avi trailer");
  sws_freeContext(sws);
  av_packet_free(&packet);
  av_frame_free(&scaled);
  av_frame_free(&decoded);
  std::fprintf(stderr, "%s: %lld frames, %dx%d %s\n", o.to.c_str(), static_cast<long long>(written),
               o.width, o.height, o.codec.c_str());
}

}  // namespace varnok
