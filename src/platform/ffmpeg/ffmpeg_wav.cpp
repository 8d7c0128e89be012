#include "platform/ffmpeg/ffmpeg_wav.h"

extern "C" {
#include <libavutil/log.h>
#include <libswresample/swresample.h>
}

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/ffmpeg/ffmpeg_handles.h"
#include "platform/files.h"

namespace varnok {
namespace {

// --- FFmpeg's log ------------------------------------------------------------
// The user sees our message about a broken sound, not FFmpeg's lines on
// stderr; its first error while a sound decodes on this thread becomes the
// detail of that message. Every other log line goes where it always went.

thread_local bool tQuiet = false;
thread_local std::string tFirstError;

void FilterLog(void* context, int level, const char* format, va_list args) {
  if (!tQuiet) {
    av_log_default_callback(context, level, format, args);
    return;
  }
  // Bits above the low byte of a level only pick a colour.
  if ((level & 0xFF) > AV_LOG_ERROR || !tFirstError.empty()) return;
  char line[256];
  int printPrefix = 0;
  av_log_format_line2(context, level, format, args, line, sizeof line, &printPrefix);
  tFirstError = line;
  while (!tFirstError.empty() && (tFirstError.back() == '\n' || tFirstError.back() == ' ')) {
    tFirstError.pop_back();
  }
}

// FFmpeg keeps the callback in one unguarded pointer; setting it before main
// means no thread of ours (the video decoder's) can be logging meanwhile.
[[maybe_unused]] const bool kLogFilterInstalled = [] {
  av_log_set_callback(FilterLog);
  return true;
}();

class QuietLog {
 public:
  QuietLog() {
    tQuiet = true;
    tFirstError.clear();
  }
  ~QuietLog() {
    tQuiet = false;
    tFirstError.clear();
  }
  QuietLog(const QuietLog&) = delete;
  QuietLog& operator=(const QuietLog&) = delete;

  // `reason`, followed by what FFmpeg said since the last call.
  static std::string Explained(const std::string& reason) {
    std::string detail = std::move(tFirstError);
    tFirstError.clear();
    return detail.empty() ? reason : reason + " (" + detail + ")";
  }
  static void Forget() { tFirstError.clear(); }
};

// --- Where the bytes come from -------------------------------------------------

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Bytes copied, 0 at the end, AVERROR(EIO) when the medium fails.
  virtual int Read(uint8_t* to, int size) = 0;
  // The new position, or a negative AVERROR.
  virtual int64_t Seek(int64_t offset, int whence) = 0;
  virtual int64_t Size() = 0;
  bool Failed() const { return failed_; }

 protected:
  bool failed_ = false;
};

class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  int Read(uint8_t* to, int size) override {
    if (size <= 0 || at_ >= Size()) return 0;
    const int count = static_cast<int>(std::min<int64_t>(size, Size() - at_));
    std::memcpy(to, bytes_.data() + at_, static_cast<size_t>(count));
    at_ += count;
    return count;
  }
  int64_t Seek(int64_t offset, int whence) override {
    int64_t base = 0;
    if (whence == SEEK_CUR) base = at_;
    if (whence == SEEK_END) base = Size();
    int64_t target = 0;
    // The demuxer seeks by offsets read from the file.
    if (__builtin_add_overflow(base, offset, &target) || target < 0) return AVERROR(EINVAL);
    at_ = target;
    return at_;
  }
  int64_t Size() override { return static_cast<int64_t>(bytes_.size()); }

 private:
  std::span<const uint8_t> bytes_;
  int64_t at_ = 0;
};

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

class FileSource final : public ByteSource {
 public:
  // Only a regular file: a FIFO would block the drive's set-up for ever.
  explicit FileSource(const std::string& path) {
    const int fd = OpenRegularFile(ResolvePath(path), &problem_);
    if (fd < 0) return;
    file_.reset(::fdopen(fd, "rb"));
    if (!file_) ::close(fd);
  }
  bool IsOpen() const { return file_ != nullptr; }
  const std::string& Problem() const { return problem_; }

  int Read(uint8_t* to, int size) override {
    if (size <= 0) return 0;
    const size_t count = std::fread(to, 1, static_cast<size_t>(size), file_.get());
    if (count == 0 && std::ferror(file_.get())) {
      failed_ = true;
      return AVERROR(EIO);
    }
    return static_cast<int>(count);
  }
  int64_t Seek(int64_t offset, int whence) override {
    if (fseeko(file_.get(), offset, whence) != 0) return AVERROR(EINVAL);
    return ftello(file_.get());
  }
  int64_t Size() override {
    struct stat status {};
    return fstat(fileno(file_.get()), &status) == 0 ? status.st_size : AVERROR(EIO);
  }

 private:
  std::unique_ptr<std::FILE, FileCloser> file_;
  std::string problem_;
};

// Where the file's metadata chunks start. FFmpeg's WAV demuxer allocates
// whatever an INFO list, a bext chunk or an ID3 tag claims before it reads
// them, so a few hundred hostile bytes ask for gigabytes; we want none of that
// metadata, so those chunks are shown to it as JUNK, which it skips unread.
std::vector<int64_t> MetadataChunks(ByteSource& source) {
  std::vector<int64_t> found;
  constexpr int kMostChunks = 4096;
  const int64_t size = source.Size();
  int64_t at = 12;  // past "RIFF", its size and "WAVE"
  for (int i = 0; i < kMostChunks && at + 8 <= size; ++i) {
    uint8_t head[8];
    if (source.Seek(at, SEEK_SET) != at || source.Read(head, sizeof head) != sizeof head) break;
    const uint32_t length = static_cast<uint32_t>(head[4]) | static_cast<uint32_t>(head[5]) << 8 |
                            static_cast<uint32_t>(head[6]) << 16 |
                            static_cast<uint32_t>(head[7]) << 24;
    for (const char* id : {"LIST", "bext", "id3 ", "ID3 "}) {
      if (std::memcmp(head, id, 4) == 0) found.push_back(at);
    }
    // RF64 keeps the real size of its data elsewhere; nothing we hide follows.
    if (length == 0xFFFFFFFFu) break;
    at += 8 + static_cast<int64_t>(length);
    at += at & 1;  // chunks start on even offsets
  }
  source.Seek(0, SEEK_SET);
  return found;
}

// The demuxer's view of a source, with the metadata chunks renamed.
struct DemuxerView {
  ByteSource& source;
  std::vector<int64_t> hidden;
  int64_t at = 0;
};

int ReadPacket(void* opaque, uint8_t* to, int size) {
  auto* view = static_cast<DemuxerView*>(opaque);
  const int count = view->source.Read(to, size);
  if (count <= 0) return count == 0 ? AVERROR_EOF : count;
  for (const int64_t chunk : view->hidden) {
    for (int64_t i = 0; i < 4; ++i) {
      const int64_t offset = chunk + i - view->at;
      if (offset >= 0 && offset < count) to[offset] = static_cast<uint8_t>("JUNK"[i]);
    }
  }
  view->at += count;
  return count;
}

int64_t SeekPacket(void* opaque, int64_t offset, int whence) {
  auto* view = static_cast<DemuxerView*>(opaque);
  whence &= ~AVSEEK_FORCE;
  if (whence == AVSEEK_SIZE) return view->source.Size();
  const int64_t at = view->source.Seek(offset, whence);
  if (at >= 0) view->at = at;
  return at;
}

struct IoFreer {
  void operator()(AVIOContext* io) const {
    av_freep(&io->buffer);  // FFmpeg may have replaced the one we gave it
    avio_context_free(&io);
  }
};
using IoHandle = std::unique_ptr<AVIOContext, IoFreer>;

struct ResamplerFreer {
  void operator()(SwrContext* resampler) const { swr_free(&resampler); }
};
using ResamplerHandle = std::unique_ptr<SwrContext, ResamplerFreer>;

// --- Decoding ------------------------------------------------------------------

bool IsWaveMagic(const uint8_t* head) {
  const bool riff = std::memcmp(head, "RIFF", 4) == 0 || std::memcmp(head, "RF64", 4) == 0 ||
                    std::memcmp(head, "BW64", 4) == 0;
  return riff && std::memcmp(head + 8, "WAVE", 4) == 0;
}

std::string SoundFormatName(const AVCodecParameters& parameters) {
  if (parameters.codec_id != AV_CODEC_ID_NONE) return avcodec_get_name(parameters.codec_id);
  char tag[16];
  std::snprintf(tag, sizeof tag, "0x%04X", parameters.codec_tag & 0xFFFFu);
  return tag;
}

// Gathers decoded frames as 16-bit interleaved samples in the format of the
// first frame, which is the sound's.
class SampleCollector {
 public:
  explicit SampleCollector(long long expectedSamples) : expected_(expectedSamples) {}

  // False, with the reason, once the sound cannot be kept.
  bool Add(const AVFrame& frame, std::string* reason) {
    if (frame.nb_samples <= 0) return true;
    if (!resampler_) {
      if (!Start(frame)) {
        *reason = QuietLog::Explained("its samples cannot be converted");
        return false;
      }
    } else if (frame.format != format_ || frame.sample_rate != sound_.rate ||
               frame.ch_layout.nb_channels != sound_.channels) {
      return true;  // a frame that does not fit the sound is damage, not sound
    }
    const long long frames = sound_.Frames() + frame.nb_samples;
    if (frames > kMaxWavSeconds * sound_.rate) {
      *reason = "the sound is longer than an hour";
      return false;
    }
    if (frames * sound_.channels > kMaxWavSamples) {
      *reason = "the sound is too large (more samples than an hour of 48 kHz stereo)";
      return false;
    }
    const size_t used = sound_.samples.size();
    sound_.samples.resize(used + static_cast<size_t>(frame.nb_samples) * sound_.channels);
    auto* output = reinterpret_cast<uint8_t*>(sound_.samples.data() + used);
    // The rate does not change, so every input frame gives one output frame.
    const int made =
        swr_convert(resampler_.get(), &output, frame.nb_samples,
                    const_cast<const uint8_t**>(frame.extended_data), frame.nb_samples);
    sound_.samples.resize(used + static_cast<size_t>(std::max(made, 0)) * sound_.channels);
    return true;
  }
  bool Started() const { return resampler_ != nullptr; }
  WavSound Finish() { return std::move(sound_); }

 private:
  bool Start(const AVFrame& frame) {
    const int channels = frame.ch_layout.nb_channels;
    if (channels <= 0 || frame.sample_rate <= 0) return false;
    // Channels are kept as they are, so both sides get the same plain layout
    // whatever the file names its speakers.
    AVChannelLayout layout{};
    av_channel_layout_default(&layout, channels);
    SwrContext* resampler = nullptr;
    const int made = swr_alloc_set_opts2(&resampler, &layout, AV_SAMPLE_FMT_S16, frame.sample_rate,
                                         &layout, static_cast<AVSampleFormat>(frame.format),
                                         frame.sample_rate, 0, nullptr);
    av_channel_layout_uninit(&layout);
    ResamplerHandle handle(resampler);
    if (made < 0 || swr_init(resampler) < 0) return false;
    resampler_ = std::move(handle);
    sound_.samples.reserve(static_cast<size_t>(expected_));
    format_ = frame.format;
    sound_.rate = frame.sample_rate;
    sound_.channels = channels;
    return true;
  }

  long long expected_;
  ResamplerHandle resampler_;
  int format_ = -1;
  WavSound sound_;
};

// Room for the whole sound at once, as far as the header can be believed:
// never more than two samples for every byte of the file, which no codec of a
// WAV file exceeds by much.
long long ExpectedSamples(const AVStream& stream, int64_t fileBytes) {
  if (stream.duration == AV_NOPTS_VALUE || stream.duration <= 0) return 0;
  const double samples = static_cast<double>(stream.duration) * av_q2d(stream.time_base) *
                         stream.codecpar->sample_rate * stream.codecpar->ch_layout.nb_channels;
  const double bound = 2.0 * static_cast<double>(std::max<int64_t>(fileBytes, 0));
  if (!(samples > 0)) return 0;
  return static_cast<long long>(std::min({samples, bound, static_cast<double>(kMaxWavSamples)}));
}

std::optional<WavSound> Decode(ByteSource& source, std::string* error) {
  QuietLog quiet;
  auto fail = [&](const std::string& reason) -> std::optional<WavSound> {
    if (error) *error = reason;
    return std::nullopt;
  };
  DemuxerView view{source, MetadataChunks(source)};
  constexpr int kIoBufferSize = 1 << 16;
  auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferSize));
  if (!buffer) return fail("out of memory");
  IoHandle io(
      avio_alloc_context(buffer, kIoBufferSize, 0, &view, ReadPacket, nullptr, SeekPacket));
  if (!io) {
    av_free(buffer);
    return fail("out of memory");
  }
  uint8_t head[12];
  if (avio_read(io.get(), head, sizeof head) != sizeof head || !IsWaveMagic(head)) {
    return fail(source.Failed() ? "read error" : "not a WAVE file");
  }
  avio_seek(io.get(), 0, SEEK_SET);

  // The header decides the format: these files are WAVE whatever they hold.
  AVFormatContext* opened = avformat_alloc_context();
  if (!opened) return fail("out of memory");
  opened->pb = io.get();
  opened->flags |= AVFMT_FLAG_CUSTOM_IO;
  // The demuxer probes 16-bit PCM for another codec sent as PCM (AC-3, MP3);
  // on real PCM no probe wins, so by default it reran on ever longer buffers
  // and took most of the time of a drive's set-up. The first packet tells.
  opened->max_probe_packets = 1;
  QuietLog::Forget();
  const int openResult =
      avformat_open_input(&opened, nullptr, av_find_input_format("wav"), nullptr);
  FormatHandle format(opened);  // freed by a failed open
  if (openResult == AVERROR(ENOMEM)) return fail("out of memory");
  if (openResult < 0) {
    return fail(source.Failed() ? "read error" : QuietLog::Explained("unusable WAVE file"));
  }
  const int index = av_find_best_stream(format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (index < 0) return fail("WAVE file without sound");
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    if (static_cast<int>(i) != index) format->streams[i]->discard = AVDISCARD_ALL;
  }
  const AVStream& stream = *format->streams[index];
  CodecHandle codec;
  QuietLog::Forget();
  const int decoderResult = OpenDecoder(stream, codec);
  if (decoderResult == AVERROR(ENOMEM)) return fail("out of memory");
  if (decoderResult < 0) {
    return fail(QuietLog::Explained("the sound format " + SoundFormatName(*stream.codecpar) +
                                    " cannot be decoded"));
  }

  PacketHandle packet(av_packet_alloc());
  FrameHandle frame(av_frame_alloc());
  if (!packet || !frame) return fail("out of memory");
  SampleCollector samples(ExpectedSamples(stream, source.Size()));
  std::string reason;
  bool keeping = true;
  bool anyPacket = false;
  auto receive = [&] {
    while (keeping && avcodec_receive_frame(codec.get(), frame.get()) == 0) {
      keeping = samples.Add(*frame, &reason);
      av_frame_unref(frame.get());
    }
  };
  while (keeping && av_read_frame(format.get(), packet.get()) >= 0) {
    if (packet->stream_index == index) {
      anyPacket = true;
      // A damaged block is refused by the decoder, which goes on with the next.
      if (avcodec_send_packet(codec.get(), packet.get()) == AVERROR(EAGAIN)) {
        receive();
        avcodec_send_packet(codec.get(), packet.get());
      }
      receive();
    }
    av_packet_unref(packet.get());
  }
  if (!keeping) return fail(reason);
  if (source.Failed()) return fail("read error");
  avcodec_send_packet(codec.get(), nullptr);
  receive();
  if (!keeping) return fail(reason);
  if (!samples.Started()) {
    if (anyPacket) return fail(QuietLog::Explained("no sound could be decoded from it"));
    // An empty data chunk is a silent sound of no length.
    WavSound empty;
    empty.rate = stream.codecpar->sample_rate;
    empty.channels = stream.codecpar->ch_layout.nb_channels;
    if (empty.rate <= 0 || empty.channels <= 0) return fail("WAVE file without sound");
    return empty;
  }
  return samples.Finish();
}

}  // namespace

std::optional<WavSound> DecodeWav(std::span<const uint8_t> bytes, std::string* error) {
  MemorySource source(bytes);
  return Decode(source, error);
}

std::optional<WavSound> LoadWav(const std::string& path, std::string* error) {
  FileSource source(path);
  if (!source.IsOpen()) {
    if (error) {
      *error = DisplayPath(path) + ": " +
               (source.Problem().empty() ? std::string("cannot open the file") : source.Problem());
    }
    return std::nullopt;
  }
  std::string reason;
  auto sound = Decode(source, &reason);
  if (!sound && error) *error = DisplayPath(path) + ": " + reason;
  return sound;
}

}  // namespace varnok
