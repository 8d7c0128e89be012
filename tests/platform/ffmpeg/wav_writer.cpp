/*
 * Test helpers that make sound files. Tone builds an interleaved 16-bit sine wave, EncodeWav runs
 * it through a named FFmpeg encoder and the WAV muxer into memory, and WriteWav saves that result
 * to a path. EncodeWav must open the encoder before the muxer, because the stream's parameters are
 * copied from the encoder context. It then converts each block of S16 samples to the encoder's own
 * sample format, sends it, and drains the packets to the muxer before flushing and writing the
 * trailer. The Encoder struct owns every FFmpeg object, so a Check that throws partway still frees
 * them.
 */
#include "platform/ffmpeg/wav_writer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>

namespace varnok::test {
namespace {

// The muxer seeks back to write the sizes, so the file grows in memory
// behind a seekable context.
struct MemoryFile {
  std::vector<uint8_t> bytes;
  // at is the write position. A seek can leave it past the end of bytes.
  int64_t at = 0;
};

int WritePacket(void* opaque, uint8_t* data, int size) {
  auto* file = static_cast<MemoryFile*>(opaque);
  const auto end = static_cast<size_t>(file->at) + static_cast<size_t>(size);
  // Grows the vector to cover the write. A write after a seek past the end leaves a zero-filled
  // gap.
  if (file->bytes.size() < end) file->bytes.resize(end);
  std::memcpy(file->bytes.data() + file->at, data, static_cast<size_t>(size));
  file->at += size;
  return size;
}

int64_t SeekFile(void* opaque, int64_t offset, int whence) {
  auto* file = static_cast<MemoryFile*>(opaque);
  // AVSEEK_FORCE is only a hint flag, so it is masked off before whence is compared.
  whence &= ~AVSEEK_FORCE;
  // AVSEEK_SIZE asks for the total size and must not move the position.
  if (whence == AVSEEK_SIZE) return static_cast<int64_t>(file->bytes.size());
  if (whence == SEEK_CUR) offset += file->at;
  if (whence == SEEK_END) offset += static_cast<int64_t>(file->bytes.size());
  file->at = offset;
  return offset;
}

// FFmpeg reports failure as a negative code. Check turns that code into an exception carrying
// av_strerror's text, and lets zero or positive values through.
void Check(int result, const std::string& what) {
  if (result >= 0) return;
  char text[AV_ERROR_MAX_STRING_SIZE];
  av_strerror(result, text, sizeof text);
  throw std::runtime_error(what + ": " + text);
}

struct Encoder {
  AVCodecContext* codec = nullptr;
  AVFormatContext* format = nullptr;
  AVIOContext* io = nullptr;
  SwrContext* resampler = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  AVStream* stream = nullptr;

  // Each free function accepts a null pointer, so an Encoder that was only partly built is freed
  // too. avio_context_free leaves the buffer alone, so the buffer is freed first through
  // io->buffer, which may no longer be the pointer first passed in.
  ~Encoder() {
    av_packet_free(&packet);
    av_frame_free(&frame);
    swr_free(&resampler);
    avformat_free_context(format);
    if (io) av_freep(&io->buffer);
    avio_context_free(&io);
    avcodec_free_context(&codec);
  }

  // Takes packets until the encoder has none ready, which shows as a non-zero return. Timestamps
  // are moved from the codec's 1/rate base to the stream's, because writing the header may have
  // changed the stream's base.
  void Drain() {
    while (avcodec_receive_packet(codec, packet) == 0) {
      av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
      packet->stream_index = 0;
      Check(av_write_frame(format, packet), "writing a packet");
    }
  }
};

}  // namespace

std::vector<int16_t> Tone(int rate, int channels, double seconds, double hz, int amplitude) {
  // Frames are rounded from seconds times rate: 1.5 s at 22050 Hz gives 33075 frames, and every
  // channel gets the same value.
  const auto frames = static_cast<size_t>(std::llround(seconds * rate));
  std::vector<int16_t> samples(frames * static_cast<size_t>(channels));
  for (size_t i = 0; i < frames; ++i) {
    const auto value = static_cast<int16_t>(
        std::lround(amplitude * std::sin(2 * M_PI * hz * static_cast<double>(i) / rate)));
    for (int c = 0; c < channels; ++c)
      samples[i * static_cast<size_t>(channels) + static_cast<size_t>(c)] = value;
  }
  return samples;
}

bool HasEncoder(const std::string& codec) {
  return avcodec_find_encoder_by_name(codec.c_str()) != nullptr;
}

std::vector<uint8_t> EncodeWav(const WavEncoding& encoding, const std::vector<int16_t>& samples) {
  const AVCodec* found = avcodec_find_encoder_by_name(encoding.codec.c_str());
  if (!found) throw std::runtime_error("FFmpeg has no encoder " + encoding.codec);
  Encoder e;
  e.codec = avcodec_alloc_context3(found);
  e.codec->sample_rate = encoding.rate;
  e.codec->time_base = AVRational{1, encoding.rate};
  av_channel_layout_default(&e.codec->ch_layout, encoding.channels);
  // The encoder's first listed sample format is used, or S16 when the encoder lists none.
  e.codec->sample_fmt = found->sample_fmts ? found->sample_fmts[0] : AV_SAMPLE_FMT_S16;
  if (encoding.codec == "libmp3lame") e.codec->bit_rate = 64000;
  Check(avcodec_open2(e.codec, found, nullptr), "opening " + encoding.codec);

  MemoryFile file;
  constexpr int kBufferSize = 4096;
  // The buffer comes from av_malloc and is freed in the destructor. Write flag 1 with no read
  // callback makes this an output-only context.
  e.io = avio_alloc_context(static_cast<uint8_t*>(av_malloc(kBufferSize)), kBufferSize, 1, &file,
                            nullptr, WritePacket, SeekFile);
  Check(avformat_alloc_output_context2(&e.format, nullptr, "wav", nullptr), "the WAV muxer");
  e.format->pb = e.io;
  // Marks pb as the caller's own context, so the format context never closes it.
  e.format->flags |= AVFMT_FLAG_CUSTOM_IO;
  // Without it the muxer signs the file in an INFO list before the data.
  e.format->flags |= AVFMT_FLAG_BITEXACT;
  if (!encoding.title.empty()) av_dict_set(&e.format->metadata, "title", encoding.title.c_str(), 0);
  e.stream = avformat_new_stream(e.format, nullptr);
  Check(avcodec_parameters_from_context(e.stream->codecpar, e.codec), "codec parameters");
  e.stream->time_base = e.codec->time_base;
  Check(avformat_write_header(e.format, nullptr), "the WAV header");

  AVChannelLayout layout{};
  av_channel_layout_default(&layout, encoding.channels);
  // Input and output share the same layout and rate, so only the sample format changes.
  const int made = swr_alloc_set_opts2(&e.resampler, &layout, e.codec->sample_fmt, encoding.rate,
                                       &layout, AV_SAMPLE_FMT_S16, encoding.rate, 0, nullptr);
  av_channel_layout_uninit(&layout);
  Check(made, "the sample converter");
  Check(swr_init(e.resampler), "the sample converter");

  const long total = static_cast<long>(samples.size()) / encoding.channels;
  // Encoders that accept any frame size report 0, and then 1024-frame blocks are used.
  const int blockFrames = e.codec->frame_size > 0 ? e.codec->frame_size : 1024;
  // A fixed-size encoder takes exactly frame_size samples in every frame. For example, with
  // 1024-frame blocks and 2500 frames in total, the last frame holds 452 real frames and 572
  // silent ones.
  const bool fixedBlocks =
      e.codec->frame_size > 0 && !(found->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE);
  e.frame = av_frame_alloc();
  e.packet = av_packet_alloc();
  for (long at = 0; at < total; at += blockFrames) {
    const int count = static_cast<int>(std::min<long>(blockFrames, total - at));
    av_frame_unref(e.frame);
    e.frame->nb_samples = fixedBlocks ? blockFrames : count;
    e.frame->format = e.codec->sample_fmt;
    e.frame->sample_rate = encoding.rate;
    Check(av_channel_layout_copy(&e.frame->ch_layout, &e.codec->ch_layout), "a frame layout");
    Check(av_frame_get_buffer(e.frame, 0), "a frame");
    // Silence is written first, so the padded tail of a short last block is silent instead of left
    // uninitialized.
    Check(av_samples_set_silence(e.frame->extended_data, 0, e.frame->nb_samples, encoding.channels,
                                 e.codec->sample_fmt),
          "silence");
    // The samples are interleaved, so frame at begins at sample at × channels.
    const auto* input = reinterpret_cast<const uint8_t*>(samples.data() + at * encoding.channels);
    Check(swr_convert(e.resampler, e.frame->extended_data, count, &input, count), "converting");
    // pts counts frames, which matches the 1/rate time base.
    e.frame->pts = at;
    Check(avcodec_send_frame(e.codec, e.frame), "encoding");
    e.Drain();
  }
  // A null frame tells the encoder to flush, and Drain then collects the packets it was still
  // holding.
  Check(avcodec_send_frame(e.codec, nullptr), "flushing the encoder");
  e.Drain();
  Check(av_write_trailer(e.format), "the WAV trailer");
  // Pushes the last buffered bytes through WritePacket before file.bytes is returned.
  avio_flush(e.io);
  return file.bytes;
}

void WriteWav(const std::string& path, const WavEncoding& encoding,
              const std::vector<int16_t>& samples) {
  const std::vector<uint8_t> bytes = EncodeWav(encoding, samples);
  const std::filesystem::path target(path);
  // Missing parent folders are created first, so a path into a new folder can be written.
  if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // Checks the stream state after writing, so a failed open or write throws.
  if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace varnok::test
