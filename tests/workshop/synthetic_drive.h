// A drive of known shape: its speed profile (accelerate, cruise, brake,
// stand, go on), a cab video with one frame for each 1/30 s of it, encoded
// the way the demo content is (MPEG-4 in AVI through FFmpeg), and the GPS
// track a receiver would have logged, with a gradient in its elevations.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cmath>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace varnok::testing {

struct SyntheticDrive {
  static constexpr double kFps = 30;
  // Phases: seconds, acceleration in m/s^2.
  struct Phase {
    double seconds;
    double accel;
  };
  std::vector<Phase> phases = {{30, 2 / 3.6}, {60, 0}, {20, -3 / 3.6}, {10, 0}, {20, 2 / 3.6}, {30, 0}};
  // The gradient: 10 per mille from 500 m to 1100 m, level elsewhere.
  static constexpr double kGradeFrom = 500;
  static constexpr double kGradeTo = 1100;
  static constexpr double kGrade = 10;

  double Seconds() const {
    double total = 0;
    for (const Phase& p : phases) total += p.seconds;
    return total;
  }
  int Frames() const { return static_cast<int>(Seconds() * kFps); }

  // Distance in metres and speed in m/s at `t` seconds from the first frame
  // (the train stands before it).
  void At(double t, double& metres, double& speed) const {
    metres = 0;
    speed = 0;
    if (t <= 0) return;
    for (const Phase& p : phases) {
      const double dt = std::min(t, p.seconds);
      metres += speed * dt + p.accel * dt * dt / 2;
      speed += p.accel * dt;
      t -= dt;
      if (t <= 0) break;
    }
    if (t > 0) metres += speed * t;
  }
  double Metres(double t) const {
    double m = 0;
    double v = 0;
    At(t, m, v);
    return m;
  }
  static double Elevation(double metres) {
    const double climbed = std::clamp(metres, kGradeFrom, kGradeTo) - kGradeFrom;
    return 100 + climbed * kGrade / 1000;
  }

  // GPX points every second from `lead` seconds before the first frame to
  // after the last, filmed from 09:00:10Z (the track starts at 09:00:00Z
  // with lead 10): heading north from 35 N 135 E.
  std::string Gpx(double lead = 10) const {
    constexpr double kMetresPerDegree = 6371008.8 * 3.14159265358979323846 / 180;
    std::string gpx =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gpx version=\"1.1\" creator=\"test\">\n"
        "<trk><name>drive</name><trkseg>\n";
    for (int s = 0; s <= static_cast<int>(lead + Seconds() + 5); ++s) {
      const double t = s - lead;
      const double m = Metres(t);
      char line[256];
      std::snprintf(line, sizeof line,
                    "<trkpt lat=\"%.9f\" lon=\"135.000000000\"><ele>%.3f</ele>"
                    "<time>2026-05-01T09:%02d:%02dZ</time></trkpt>\n",
                    35 + m / kMetresPerDegree, Elevation(m), s / 60, s % 60);
      gpx += line;
    }
    return gpx + "</trkseg></trk>\n</gpx>\n";
  }
};

inline void CheckAv(int rc, const char* what) {
  if (rc < 0) throw std::runtime_error(what);
}

// `frames` frames of a small MPEG-4 video in the container its extension
// names (.avi, .mp4, .mkv, .ts ...); each frame's shade follows its number,
// so frames can be told apart.
inline void WriteTestVideo(const std::string& path, int frames, int fps = 30, int width = 160,
                           int height = 96, int keyInterval = 30) {
  AVFormatContext* fmt = nullptr;
  CheckAv(avformat_alloc_output_context2(&fmt, nullptr, nullptr, path.c_str()), "muxer");
  fmt->flags |= AVFMT_FLAG_BITEXACT;
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
  AVStream* stream = avformat_new_stream(fmt, nullptr);
  AVCodecContext* enc = avcodec_alloc_context3(codec);
  enc->width = width;
  enc->height = height;
  enc->time_base = AVRational{1, fps};
  enc->framerate = AVRational{fps, 1};
  enc->pix_fmt = AV_PIX_FMT_YUV420P;
  enc->gop_size = keyInterval;
  enc->max_b_frames = 0;
  enc->thread_count = 1;
  enc->flags |= AV_CODEC_FLAG_QSCALE | AV_CODEC_FLAG_BITEXACT;
  enc->global_quality = FF_QP2LAMBDA * 10;
  if (fmt->oformat->flags & AVFMT_GLOBALHEADER) enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  CheckAv(avcodec_open2(enc, codec, nullptr), "encoder");
  CheckAv(avcodec_parameters_from_context(stream->codecpar, enc), "parameters");
  stream->time_base = enc->time_base;
  CheckAv(avio_open(&fmt->pb, path.c_str(), AVIO_FLAG_WRITE), "open");
  CheckAv(avformat_write_header(fmt, nullptr), "header");
  AVFrame* frame = av_frame_alloc();
  frame->format = AV_PIX_FMT_YUV420P;
  frame->width = width;
  frame->height = height;
  CheckAv(av_frame_get_buffer(frame, 0), "frame");
  AVPacket* pkt = av_packet_alloc();
  auto drain = [&](AVFrame* f) {
    CheckAv(avcodec_send_frame(enc, f), "send");
    while (avcodec_receive_packet(enc, pkt) == 0) {
      av_packet_rescale_ts(pkt, enc->time_base, stream->time_base);
      pkt->stream_index = stream->index;
      CheckAv(av_interleaved_write_frame(fmt, pkt), "write");
    }
  };
  for (int i = 0; i < frames; ++i) {
    CheckAv(av_frame_make_writable(frame), "writable");
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        frame->data[0][y * frame->linesize[0] + x] =
            static_cast<uint8_t>(x < (i % width) ? 40 + (i * 7) % 180 : 200);
      }
    }
    for (int p = 1; p < 3; ++p) {
      for (int y = 0; y < height / 2; ++y) {
        for (int x = 0; x < width / 2; ++x) frame->data[p][y * frame->linesize[p] + x] = 128;
      }
    }
    frame->pts = i;
    frame->quality = enc->global_quality;
    drain(frame);
  }
  drain(nullptr);
  CheckAv(av_write_trailer(fmt), "trailer");
  av_packet_free(&pkt);
  av_frame_free(&frame);
  avcodec_free_context(&enc);
  avio_closep(&fmt->pb);
  avformat_free_context(fmt);
}

inline void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

}  // namespace varnok::testing
