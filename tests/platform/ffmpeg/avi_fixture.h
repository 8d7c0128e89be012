// Writes small real AVI files with FFmpeg's encoders. Every frame carries its
// own index as a pattern of dark and light 16x16 cells (cell c shows bit c % 16),
// so a decoded picture tells which frame it is.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/picture.h"

namespace varnok {

enum class AviVideo { kNone, kMpeg4, kMpeg4BFrames, kMjpeg };

struct AviSpec {
  AviVideo video = AviVideo::kMpeg4;
  int frames = 40;
  int width = 64;
  int height = 48;
  int fps = 25;
  int keyInterval = 12;
  int soundChannels = 0;  // 0: no sound track
  int soundRate = 22050;
};

// Side in pixels of each mark cell; the default 64x48 frame holds 4 x 3 = 12 cells.
constexpr int kMarkCell = 16;

// The index painted into `picture`, or -1 when the picture is too small.
inline int ReadFrameMark(const Picture& picture) {
  // Cells are counted row by row over whole cells only and capped at 16. For example, index 5
  // lights cells 0 and 2.
  const int columns = picture.width / kMarkCell;
  const int cells = std::min(columns * (picture.height / kMarkCell), 16);
  if (cells <= 0) return -1;
  int index = 0;
  for (int c = 0; c < cells; ++c) {
    // The centre pixel of a cell is sampled, away from edges that compression blurs.
    const uint32_t pixel = picture.At((c % columns) * kMarkCell + kMarkCell / 2,
                                      (c / columns) * kMarkCell + kMarkCell / 2);
    // Painted light cells have luma 200 to 215 and dark ones 40 to 55, so 128 splits them with
    // room for coding error.
    if (((pixel >> 8) & 0xFF) > 128) index |= 1 << c;
  }
  return index;
}

namespace avi_fixture {

// FFmpeg calls report failure as a negative value; any failure ends the fixture with an exception.
inline void Check(int result, const char* what) {
  if (result < 0) throw std::runtime_error(std::string("AVI fixture: ") + what + " failed");
}

// The destructor frees only the frame and the codec context; the stream belongs to the format
// context.
struct Track {
  AVCodecContext* codec = nullptr;
  AVStream* stream = nullptr;
  AVFrame* frame = nullptr;
  ~Track() {
    av_frame_free(&frame);
    avcodec_free_context(&codec);
  }
};

inline void PaintMark(AVFrame& frame, int index) {
  const int columns = frame.width / kMarkCell;
  for (int y = 0; y < frame.height; ++y) {
    for (int x = 0; x < frame.width; ++x) {
      const int cell = (y / kMarkCell) * columns + x / kMarkCell;
      // Pixels right of the last whole column stay dark. Cell 16 and later reuse bit cell % 16.
      const bool light = x / kMarkCell < columns && (index >> (cell % 16)) & 1;
      // A little texture that moves with the index keeps the encoders honest.
      const int texture = (x * 3 + y * 5 + index * 2) & 15;
      frame.data[0][y * frame.linesize[0] + x] = static_cast<uint8_t>((light ? 200 : 40) + texture);
    }
  }
  // The chroma planes are half size in both directions for 4:2:0, and 128 makes them colourless.
  for (int plane = 1; plane <= 2; ++plane) {
    for (int y = 0; y < frame.height / 2; ++y) {
      for (int x = 0; x < frame.width / 2; ++x)
        frame.data[plane][y * frame.linesize[plane] + x] = 128;
    }
  }
}

// A null frame flushes the encoder. Each packet is rescaled from the codec's time base to the
// stream's, because writing the header may change the stream's time base.
inline void Drain(AVFormatContext* out, Track& track, AVFrame* frame) {
  Check(avcodec_send_frame(track.codec, frame), "encoding");
  AVPacket* packet = av_packet_alloc();
  while (avcodec_receive_packet(track.codec, packet) == 0) {
    av_packet_rescale_ts(packet, track.codec->time_base, track.stream->time_base);
    packet->stream_index = track.stream->index;
    Check(av_interleaved_write_frame(out, packet), "writing a packet");
  }
  av_packet_free(&packet);
}

inline void OpenTrack(AVFormatContext* out, Track& track) {
  // The global-header flag only takes effect if it is set before avcodec_open2.
  if (out->oformat->flags & AVFMT_GLOBALHEADER) track.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  Check(avcodec_open2(track.codec, track.codec->codec, nullptr), "opening an encoder");
  track.stream = avformat_new_stream(out, nullptr);
  if (!track.stream) Check(-1, "adding a stream");
  Check(avcodec_parameters_from_context(track.stream->codecpar, track.codec), "codec parameters");
  track.stream->time_base = track.codec->time_base;
  track.frame = av_frame_alloc();
}

inline void AddVideo(AVFormatContext* out, const AviSpec& spec, Track& track) {
  const bool mjpeg = spec.video == AviVideo::kMjpeg;
  const AVCodec* encoder = avcodec_find_encoder(mjpeg ? AV_CODEC_ID_MJPEG : AV_CODEC_ID_MPEG4);
  track.codec = avcodec_alloc_context3(encoder);
  track.codec->width = spec.width;
  track.codec->height = spec.height;
  track.codec->time_base = AVRational{1, spec.fps};
  track.codec->framerate = AVRational{spec.fps, 1};
  // MJPEG is given the full-range YUVJ420P format, MPEG-4 the plain one.
  track.codec->pix_fmt = mjpeg ? AV_PIX_FMT_YUVJ420P : AV_PIX_FMT_YUV420P;
  track.codec->gop_size = spec.keyInterval;
  // Two B-frames only for kMpeg4BFrames, so those files store frames out of display order.
  track.codec->max_b_frames = spec.video == AviVideo::kMpeg4BFrames ? 2 : 0;
  // A fixed quantiser of 3 keeps the marks legible at any frame size.
  track.codec->flags |= AV_CODEC_FLAG_QSCALE;
  track.codec->global_quality = FF_QP2LAMBDA * 3;
  OpenTrack(out, track);
  track.frame->format = track.codec->pix_fmt;
  track.frame->width = spec.width;
  track.frame->height = spec.height;
  Check(av_frame_get_buffer(track.frame, 0), "a video frame");
}

inline void AddSound(AVFormatContext* out, const AviSpec& spec, Track& track) {
  track.codec = avcodec_alloc_context3(avcodec_find_encoder(AV_CODEC_ID_PCM_S16LE));
  track.codec->sample_fmt = AV_SAMPLE_FMT_S16;
  track.codec->sample_rate = spec.soundRate;
  // A time base of one sample lets pts count samples, as WriteTone sets them.
  track.codec->time_base = AVRational{1, spec.soundRate};
  av_channel_layout_default(&track.codec->ch_layout, spec.soundChannels);
  OpenTrack(out, track);
}

// One video frame's worth of a 440 Hz tone, starting at sample `first`.
inline void WriteTone(AVFormatContext* out, Track& track, int64_t first, int count) {
  AVFrame* frame = track.frame;
  // The frame is reused; unref drops the last buffer so get_buffer sizes a new one for this count.
  av_frame_unref(frame);
  frame->format = AV_SAMPLE_FMT_S16;
  frame->sample_rate = track.codec->sample_rate;
  frame->nb_samples = count;
  Check(av_channel_layout_copy(&frame->ch_layout, &track.codec->ch_layout), "a layout");
  Check(av_frame_get_buffer(frame, 0), "a sound frame");
  // S16 is packed, so the channels of sample i sit side by side at i * channels + c.
  auto* samples = reinterpret_cast<int16_t*>(frame->data[0]);
  const int channels = track.codec->ch_layout.nb_channels;
  for (int i = 0; i < count; ++i) {
    const double t = static_cast<double>(first + i) / track.codec->sample_rate;
    for (int c = 0; c < channels; ++c) {
      samples[i * channels + c] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 440 * t));
    }
  }
  frame->pts = first;
  Drain(out, track, frame);
}

}  // namespace avi_fixture

inline void WriteAvi(const std::string& path, const AviSpec& spec) {
  using namespace avi_fixture;
  AVFormatContext* out = nullptr;
  Check(avformat_alloc_output_context2(&out, nullptr, "avi", path.c_str()), "an AVI muxer");
  // The deleter runs when an exception leaves early too. avio_closep is given the address of pb,
  // which stays null if the file was never opened.
  std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> owner(out, [](AVFormatContext* f) {
    avio_closep(&f->pb);
    avformat_free_context(f);
  });
  // Tracks are declared after owner, so they are destroyed first, while the format context still
  // exists.
  Track video, sound;
  if (spec.video != AviVideo::kNone) AddVideo(out, spec, video);
  if (spec.soundChannels > 0) AddSound(out, spec, sound);
  // The streams must exist before the header is written, and the header before any packet.
  Check(avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE), "creating the file");
  Check(avformat_write_header(out, nullptr), "the header");
  int64_t soundWritten = 0;
  for (int i = 0; i < spec.frames; ++i) {
    if (video.codec) {
      Check(av_frame_make_writable(video.frame), "a writable frame");
      PaintMark(*video.frame, i);
      video.frame->pts = i;
      Drain(out, video, video.frame);
    }
    if (sound.codec) {
      // The sample count is cumulative, so rounding never drifts. At 22050 Hz and 24 fps, frame 0
      // ends at 918 samples and frame 1 at 1837, so the second chunk has 919.
      const int64_t due = static_cast<int64_t>(i + 1) * spec.soundRate / spec.fps;
      WriteTone(out, sound, soundWritten, static_cast<int>(due - soundWritten));
      soundWritten = due;
    }
  }
  // Both encoders are flushed before the trailer, so held-back frames are written too.
  if (video.codec) Drain(out, video, nullptr);
  if (sound.codec) Drain(out, sound, nullptr);
  Check(av_write_trailer(out), "the trailer");
}

}  // namespace varnok
