/*
 * Writes MPEG-4 part 2 video, with optional mono 16-bit PCM sound, into an AVI file through
 * libavformat and libavcodec. Open builds the muxer, the encoder, the raw audio stream, a BGR0 to
 * YUV420P scaler and one reusable frame, all held in Impl. AddFrame converts each Canvas, writes
 * the sound up to the end of that frame, then encodes the frame. Close flushes the encoder, writes
 * the remaining sound and the trailer, then frees everything. Sound given by SetSound after some
 * frames is caught up at the next AddFrame or Close, and it is dropped unless Open was given
 * withSound.
 */
#include "avi_writer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

namespace varnok {

// open is true from the end of a successful Open until Free; the destructor reads it to decide
// whether Close still has work to do.
struct AviWriter::Impl {
  Options opt;
  AVFormatContext* fmt = nullptr;
  AVCodecContext* enc = nullptr;
  AVStream* video = nullptr;
  AVStream* audio = nullptr;
  SwsContext* sws = nullptr;
  AVFrame* yuv = nullptr;
  AVPacket* pkt = nullptr;
  // soundWritten counts the samples already muxed, so it doubles as the pts of the next audio
  // packet in 1/kSampleRate units.
  std::vector<int16_t> sound;
  size_t soundWritten = 0;
  // Also the pts of the next video frame in the encoder's 1/fps time base.
  int frameCount = 0;
  bool open = false;

  void Check(int rc, const char* what) {
    if (rc < 0) {
      char buf[128];
      av_strerror(rc, buf, sizeof buf);
      throw std::runtime_error(std::string(what) + ": " + buf);
    }
  }

  // A null frame flushes the encoder. EAGAIN means it wants more input and EOF means the flush is
  // done. The muxer may replace the stream time base in avformat_write_header, so each packet is
  // rescaled.
  void Drain(AVFrame* frame) {
    Check(avcodec_send_frame(enc, frame), "encode");
    for (;;) {
      int rc = avcodec_receive_packet(enc, pkt);
      if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return;
      Check(rc, "encode");
      av_packet_rescale_ts(pkt, enc->time_base, video->time_base);
      pkt->stream_index = video->index;
      Check(av_interleaved_write_frame(fmt, pkt), "write video");
    }
  }

  // Packets hold at most 2205 samples. Each one is a key packet, because raw PCM has no
  // dependencies between packets.
  void WriteSoundUpTo(size_t sampleEnd) {
    if (!audio) return;
    sampleEnd = std::min(sampleEnd, sound.size());
    while (soundWritten < sampleEnd) {
      size_t n = std::min<size_t>(sampleEnd - soundWritten, 2205);
      AVPacket* ap = av_packet_alloc();
      Check(av_new_packet(ap, static_cast<int>(n * 2)), "audio packet");
      std::copy_n(reinterpret_cast<const uint8_t*>(sound.data() + soundWritten), n * 2, ap->data);
      ap->pts = ap->dts = static_cast<int64_t>(soundWritten);
      ap->duration = static_cast<int64_t>(n);
      av_packet_rescale_ts(ap, AVRational{1, kSampleRate}, audio->time_base);
      ap->stream_index = audio->index;
      ap->flags |= AV_PKT_FLAG_KEY;
      int rc = av_interleaved_write_frame(fmt, ap);
      // The packet is freed before the write result is checked, so a failed write does not leak
      // it.
      av_packet_free(&ap);
      Check(rc, "write sound");
      soundWritten += n;
    }
  }

  // Every handle is reset to null, so calling Free a second time releases nothing twice.
  void Free() {
    if (sws) sws_freeContext(sws);
    sws = nullptr;
    av_frame_free(&yuv);
    av_packet_free(&pkt);
    avcodec_free_context(&enc);
    if (fmt) {
      if (fmt->pb) avio_closep(&fmt->pb);
      avformat_free_context(fmt);
    }
    fmt = nullptr;
    open = false;
  }
};

AviWriter::AviWriter() : impl_(std::make_unique<Impl>()) {}

// If Close throws, Free still releases the handles without a trailer, so the destructor itself
// never throws.
AviWriter::~AviWriter() {
  if (impl_->open) {
    try {
      Close();
    } catch (...) {
      impl_->Free();
    }
  }
}

int AviWriter::frames() const { return impl_->frameCount; }

// The global-header flag must be set before avcodec_open2, and the parameters must be copied
// before the header is written. The audio stream has no encoder, so its parameters are filled in
// by hand.
void AviWriter::Open(const std::string& path, const Options& opt) {
  Impl& m = *impl_;
  m.opt = opt;
  m.Check(avformat_alloc_output_context2(&m.fmt, nullptr, "avi", path.c_str()), "avi muxer");
  m.fmt->flags |= AVFMT_FLAG_BITEXACT;
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
  if (!codec) throw std::runtime_error("no MPEG-4 encoder");
  m.video = avformat_new_stream(m.fmt, nullptr);
  m.enc = avcodec_alloc_context3(codec);
  m.enc->width = opt.width;
  m.enc->height = opt.height;
  m.enc->time_base = AVRational{1, opt.fps};
  m.enc->framerate = AVRational{opt.fps, 1};
  m.enc->pix_fmt = AV_PIX_FMT_YUV420P;
  m.enc->gop_size = opt.keyInterval;
  m.enc->max_b_frames = 0;
  m.enc->thread_count = 1;
  m.enc->flags |= AV_CODEC_FLAG_QSCALE | AV_CODEC_FLAG_BITEXACT;
  // With QSCALE this is a fixed quantiser: the default of 5 gives 5 * FF_QP2LAMBDA.
  m.enc->global_quality = FF_QP2LAMBDA * opt.quantiser;
  if (m.fmt->oformat->flags & AVFMT_GLOBALHEADER) m.enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  m.Check(avcodec_open2(m.enc, codec, nullptr), "open encoder");
  m.Check(avcodec_parameters_from_context(m.video->codecpar, m.enc), "video parameters");
  m.video->time_base = m.enc->time_base;
  if (opt.withSound) {
    m.audio = avformat_new_stream(m.fmt, nullptr);
    AVCodecParameters* p = m.audio->codecpar;
    p->codec_type = AVMEDIA_TYPE_AUDIO;
    p->codec_id = AV_CODEC_ID_PCM_S16LE;
    p->sample_rate = kSampleRate;
    av_channel_layout_default(&p->ch_layout, 1);
    p->bits_per_coded_sample = 16;
    p->block_align = 2;
    p->bit_rate = kSampleRate * 16;
    m.audio->time_base = AVRational{1, kSampleRate};
  }
  m.Check(avio_open(&m.fmt->pb, path.c_str(), AVIO_FLAG_WRITE), "open file");
  m.Check(avformat_write_header(m.fmt, nullptr), "avi header");
  // The scaler reads the Canvas's 4-byte pixels as BGR0 and fills the reusable YUV frame.
  m.sws = sws_getContext(opt.width, opt.height, AV_PIX_FMT_BGR0, opt.width, opt.height,
                         AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
  m.yuv = av_frame_alloc();
  m.yuv->format = AV_PIX_FMT_YUV420P;
  m.yuv->width = opt.width;
  m.yuv->height = opt.height;
  m.Check(av_frame_get_buffer(m.yuv, 0), "frame buffer");
  m.pkt = av_packet_alloc();
  m.open = true;
}

// Each sample is clamped to [-1, 1] and scaled by 32000, so 0.5 gives 16000 and 1.5 gives 32000.
// Calling it again replaces the samples but keeps soundWritten.
void AviWriter::SetSound(const Wave& w) {
  impl_->sound.resize(w.s.size());
  for (size_t i = 0; i < w.s.size(); ++i) {
    impl_->sound[i] = static_cast<int16_t>(std::lround(std::clamp(w.s[i], -1.0f, 1.0f) * 32000.0f));
  }
}

void AviWriter::AddFrame(const Canvas& frame) {
  Impl& m = *impl_;
  if (frame.width() != m.opt.width || frame.height() != m.opt.height) {
    throw std::runtime_error("frame size differs from the video size");
  }
  // The encoder may still reference the previous buffer, so the frame is made writable before it
  // is overwritten.
  m.Check(av_frame_make_writable(m.yuv), "frame writable");
  const uint8_t* src[1] = {reinterpret_cast<const uint8_t*>(frame.pixels().data())};
  int stride[1] = {frame.width() * 4};
  sws_scale(m.sws, src, stride, 0, frame.height(), m.yuv->data, m.yuv->linesize);
  m.yuv->pts = m.frameCount++;
  // The encoder takes the fixed quantiser from each frame, not from the context.
  m.yuv->quality = m.enc->global_quality;
  // frameCount has already been incremented, so at 30 fps the third frame writes sound up to 3 *
  // kSampleRate / 30 samples. The int64 product avoids overflow.
  m.WriteSoundUpTo(
      static_cast<size_t>(static_cast<int64_t>(m.frameCount) * kSampleRate / m.opt.fps));
  m.Drain(m.yuv);
}

// Does nothing when the writer is not open. The encoder is flushed before the last sound is
// written, so the video packets still queued are interleaved first.
void AviWriter::Close() {
  Impl& m = *impl_;
  if (!m.open) return;
  m.Drain(nullptr);
  m.WriteSoundUpTo(m.sound.size());
  m.Check(av_write_trailer(m.fmt), "avi trailer");
  m.Free();
}

}  // namespace varnok
