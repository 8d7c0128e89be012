#include "platform/ffmpeg/ffmpeg_video_reader.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <optional>

#include "platform/ffmpeg/ffmpeg_handles.h"

namespace varnok {
namespace {

int OpenInputCode(int error) {
  if (error == AVERROR(ENOMEM)) return VideoReader::kOutOfMemory;
  if (error == AVERROR(EIO)) return VideoReader::kReadError;
  if (error == AVERROR_INVALIDDATA || error == AVERROR_EOF || error == AVERROR_DEMUXER_NOT_FOUND) {
    return VideoReader::kUnknownFormat;
  }
  for (int cannotOpen : {ENOENT, EACCES, EPERM, EISDIR, ENOTDIR, ENAMETOOLONG, ELOOP, ENODEV}) {
    if (error == AVERROR(cannotOpen)) return VideoReader::kCannotOpen;
  }
  return VideoReader::kOk;
}

int FirstVideoStream(const AVFormatContext& format) {
  for (unsigned i = 0; i < format.nb_streams; ++i) {
    const AVStream& stream = *format.streams[i];
    if (stream.codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
        !(stream.disposition & AV_DISPOSITION_ATTACHED_PIC)) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

AVRational FrameRateOf(AVFormatContext& format, AVStream& stream) {
  const AVRational guessed = av_guess_frame_rate(&format, &stream, nullptr);
  if (guessed.num > 0 && guessed.den > 0) return guessed;
  // AVI gives every frame one tick of the stream's time base.
  if (stream.time_base.num > 0 && stream.time_base.den > 0) return av_inv_q(stream.time_base);
  return AVRational{25, 1};
}

// Frame numbers stay far from the limits so that stepping past them is safe.
int ClampToInt(int64_t value) {
  return static_cast<int>(std::clamp<int64_t>(value, INT_MIN / 2, INT_MAX / 2));
}

int FrameCountOf(const AVFormatContext& format, const AVStream& stream, AVRational rate) {
  if (stream.nb_frames > 0) return ClampToInt(stream.nb_frames);
  if (stream.duration != AV_NOPTS_VALUE && stream.duration > 0) {
    return ClampToInt(
        av_rescale_q_rnd(stream.duration, stream.time_base, av_inv_q(rate), AV_ROUND_NEAR_INF));
  }
  if (format.duration != AV_NOPTS_VALUE && format.duration > 0) {
    return ClampToInt(
        av_rescale_q_rnd(format.duration, AV_TIME_BASE_Q, av_inv_q(rate), AV_ROUND_NEAR_INF));
  }
  return 0;
}

}  // namespace

struct FfmpegVideoReader::Stream {
  FormatHandle format;
  CodecHandle codec;
  AVStream* stream = nullptr;
  int streamIndex = -1;
  AVRational rate{25, 1};
  // Seeking works on the demuxer's time stamps, which start at `startTs`.
  // Decoded frames can run late by the decoder's delay: AVI has no
  // presentation times, so B-frames come out stamped one frame later. Frame 0
  // is therefore whatever the first decoded frame's stamp says.
  int64_t startTs = 0;
  int64_t firstFrameTs = AV_NOPTS_VALUE;
  int frameCount = 0;
  PacketHandle packet{av_packet_alloc()};
  // `shown` holds the picture of frame `shownIndex`; `ahead` the next frame
  // the decoder gave, kept because reaching it was the only way to learn that
  // the frames in between were dropped.
  FrameHandle shown{av_frame_alloc()};
  FrameHandle ahead{av_frame_alloc()};
  int shownIndex = -1;
  int aheadIndex = -1;
  bool hasShown = false;
  bool hasAhead = false;
  bool flushed = false;
  // After a seek in a container without an index (MPEG-TS, a stream cut
  // anywhere) the demuxer lands on any packet: the decoder starts at the
  // next key frame instead of making pictures from half a group. A stream
  // that marks no key frames at all is decoded as it comes after a while.
  static constexpr int kMaxSkippedToKey = 600;
  int skippedToKey = kMaxSkippedToKey;
  // Index of the newest decoded frame; -1 right after opening, when the next
  // frame is the first.
  static constexpr int kUnknown = INT_MIN;
  int decodedIndex = -1;
  // The last frame a forward walk found before the stream ran out; frames
  // after it are not worth another walk.
  int knownEnd = INT_MAX;
  Scaler scaler;
  long decodedFrames = 0;
  long seeks = 0;

  int64_t TimestampOf(int index) const {
    return startTs + av_rescale_q(index, av_inv_q(rate), stream->time_base);
  }

  // Empty when the frame has no time stamp and follows no numbered frame.
  std::optional<int> IndexOf(const AVFrame& frame) {
    const int64_t ts = frame.best_effort_timestamp;
    if (ts == AV_NOPTS_VALUE) {
      if (decodedIndex == kUnknown) return std::nullopt;
      return decodedIndex + 1;
    }
    if (firstFrameTs == AV_NOPTS_VALUE) firstFrameTs = ts;
    const int index = ClampToInt(
        av_rescale_q_rnd(ts - firstFrameTs, stream->time_base, av_inv_q(rate), AV_ROUND_NEAR_INF));
    // Broken time stamps must not make the numbering run backwards, or a
    // forward walk could never reach its target.
    return index <= decodedIndex ? decodedIndex + 1 : index;
  }

  bool Covers(int index) const {
    if (!hasShown) return false;
    return index == shownIndex || (hasAhead && shownIndex < index && index < aheadIndex);
  }

  bool ReadPacket() {
    for (;;) {
      av_packet_unref(packet.get());
      // A read error in a damaged file ends the stream like its end does.
      if (av_read_frame(format.get(), packet.get()) < 0) return false;
      if (packet->stream_index == streamIndex) return true;
    }
  }

  // Puts the next frame into `ahead`; false when the stream has no more.
  bool DecodeNext() {
    for (;;) {
      const int received = avcodec_receive_frame(codec.get(), ahead.get());
      if (received == 0) {
        const std::optional<int> index = IndexOf(*ahead);
        if (!index) continue;
        aheadIndex = *index;
        decodedIndex = aheadIndex;
        hasAhead = true;
        ++decodedFrames;
        return true;
      }
      if (received != AVERROR(EAGAIN) || flushed) return false;
      if (ReadPacket()) {
        if (skippedToKey < kMaxSkippedToKey && !(packet->flags & AV_PKT_FLAG_KEY)) {
          ++skippedToKey;
          av_packet_unref(packet.get());
          continue;
        }
        skippedToKey = kMaxSkippedToKey;
        // A packet the decoder rejects is skipped; its frame counts as dropped.
        avcodec_send_packet(codec.get(), packet.get());
        av_packet_unref(packet.get());
      } else {
        // Drains the frames the decoder still holds back (B-frames, delay).
        avcodec_send_packet(codec.get(), nullptr);
        flushed = true;
      }
    }
  }

  void Promote() {
    std::swap(shown, ahead);
    shownIndex = aheadIndex;
    hasShown = true;
    hasAhead = false;
  }

  void Seek(int64_t ts) {
    ++seeks;
    av_seek_frame(format.get(), streamIndex, ts, AVSEEK_FLAG_BACKWARD);
    ForgetDecoded();
  }

  void ForgetDecoded() {
    avcodec_flush_buffers(codec.get());
    hasShown = hasAhead = flushed = false;
    decodedIndex = kUnknown;
    skippedToKey = 0;
  }

  // Seeks so that the next decoded frame is at or before `target`: the key
  // frame before it, or an earlier one when that key frame is shown after
  // the target (B-frames), or the very start when nothing else works.
  void SeekBefore(int target) {
    int64_t ts = TimestampOf(target);
    for (int attempt = 0; attempt < 6; ++attempt) {
      Seek(ts);
      if (DecodeNext() && aheadIndex <= target) return;
      const AVIndexEntry* key =
          avformat_index_get_entry_from_timestamp(stream, ts, AVSEEK_FLAG_BACKWARD);
      if (key && key->timestamp < ts) {
        if (key->timestamp <= startTs) break;
        ts = key->timestamp - 1;
      } else {
        // No index to ask: back by one, two, four ... seconds.
        ts -= av_rescale_q(int64_t{1} << attempt, AVRational{1, 1}, stream->time_base);
        if (ts <= startTs) break;
      }
    }
    Rewind();
    DecodeNext();
  }

  void Rewind() {
    ++seeks;
    if (av_seek_frame(format.get(), streamIndex, startTs, AVSEEK_FLAG_BACKWARD) < 0) {
      avformat_seek_file(format.get(), streamIndex, INT64_MIN, startTs, INT64_MAX, 0);
    }
    ForgetDecoded();
  }

  int KeyFrameBefore(int target) const {
    const AVIndexEntry* entry =
        avformat_index_get_entry_from_timestamp(stream, TimestampOf(target), AVSEEK_FLAG_BACKWARD);
    if (!entry) return -1;
    return IndexOfTimestamp(entry->timestamp);
  }

  bool NeedsSeek(int target) const {
    if (decodedIndex == kUnknown) return true;
    if (hasShown && target < shownIndex) return true;
    if (!hasShown && hasAhead && target < aheadIndex) return true;
    // Skipping to a key frame ahead beats decoding everything up to it.
    return KeyFrameBefore(target) > decodedIndex + 1;
  }

  int IndexOfTimestamp(int64_t ts) const {
    return ClampToInt(
        av_rescale_q_rnd(ts - startTs, stream->time_base, av_inv_q(rate), AV_ROUND_NEAR_INF));
  }

  // A header may claim far more frames than the file holds (a damaged or a
  // hostile one claims 2^31 - 1). Where the index the file brought reaches
  // as far as the header, the two agree; otherwise (a lying header, or an
  // index lost and only begun by the demuxer) the stream's packets, one a
  // frame, are counted once: the video ends at the last frame the file holds.
  void CountRealFrames() {
    if (frameCount <= 0) return;
    const int entries = avformat_index_get_entries_count(stream);
    if (entries > 0) {
      const AVIndexEntry* last = avformat_index_get_entry(stream, entries - 1);
      if (last && IndexOfTimestamp(last->timestamp) + 1 >= frameCount) return;
    }
    // The counts tell what the frames a drive asks for cost, not this walk.
    const long decodedBefore = decodedFrames;
    const long seeksBefore = seeks;
    Rewind();
    int packets = 0;
    while (ReadPacket()) ++packets;
    frameCount = std::min(frameCount, packets);
    Rewind();
    DecodeNext();
    decodedFrames = decodedBefore;
    seeks = seeksBefore;
  }

  void DecodeTo(int target) {
    if (NeedsSeek(target)) SeekBefore(target);
    for (;;) {
      if (!hasAhead && !DecodeNext()) {
        if (hasShown) knownEnd = shownIndex;
        return;
      }
      if (aheadIndex > target) return;
      Promote();
      if (shownIndex == target) return;
    }
  }
};

FfmpegVideoReader::FfmpegVideoReader() = default;
FfmpegVideoReader::~FfmpegVideoReader() = default;

int FfmpegVideoReader::OpenVideo(const std::string& path) {
  Close();
  auto s = std::make_unique<Stream>();
  if (!s->packet || !s->shown || !s->ahead) return kOutOfMemory;
  const int opened = OpenInputFile(path, s->format);
  if (opened < 0) return OpenInputCode(opened);
  AVFormatContext* format = s->format.get();
  const int info = avformat_find_stream_info(format, nullptr);
  if (info < 0) return info == AVERROR(ENOMEM) ? kOutOfMemory : kNoFileInfo;
  s->streamIndex = FirstVideoStream(*format);
  if (s->streamIndex < 0) return kNoVideoStream;
  s->stream = format->streams[s->streamIndex];
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    if (static_cast<int>(i) != s->streamIndex) format->streams[i]->discard = AVDISCARD_ALL;
  }
  const int codecCode = OpenDecoder(*s->stream, s->codec);
  if (codecCode != 0) return codecCode == AVERROR(ENOMEM) ? kOutOfMemory : kNoDecoder;
  s->rate = FrameRateOf(*format, *s->stream);
  s->startTs = s->stream->start_time == AV_NOPTS_VALUE ? 0 : s->stream->start_time;
  s->frameCount = FrameCountOf(*format, *s->stream, s->rate);
  s->DecodeNext();  // learns where frame 0 lies
  s->CountRealFrames();
  stream_ = std::move(s);
  return kOk;
}

void FfmpegVideoReader::Close() { stream_.reset(); }

bool FfmpegVideoReader::IsOpen() const { return stream_ != nullptr; }

int FfmpegVideoReader::FrameCount() const { return stream_ ? stream_->frameCount : 0; }

double FfmpegVideoReader::FrameRate() const { return stream_ ? av_q2d(stream_->rate) : 0.0; }

long FfmpegVideoReader::DecodedFrames() const { return stream_ ? stream_->decodedFrames : 0; }

long FfmpegVideoReader::Seeks() const { return stream_ ? stream_->seeks : 0; }

void FfmpegVideoReader::LoadFrame(int index, Picture& picture) {
  if (!stream_ || index < 0 || index >= stream_->frameCount || index > stream_->knownEnd) return;
  struct BusyWhileAlive {
    bool& busy;
    explicit BusyWhileAlive(bool& flag) : busy(flag) { busy = true; }
    ~BusyWhileAlive() { busy = false; }
  } busy(busy_);
  Stream& s = *stream_;
  if (!s.Covers(index)) s.DecodeTo(index);
  if (s.Covers(index)) s.scaler.Convert(*s.shown, picture, pictureWidth_, pictureHeight_);
}

void FfmpegVideoReader::SetPictureSize(int width, int height) {
  const bool sized = width > 0 && height > 0;
  pictureWidth_ = sized ? width : 0;
  pictureHeight_ = sized ? height : 0;
}

}  // namespace varnok
