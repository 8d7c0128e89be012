/*
 * Plays a movie: the whole sound track is decoded up front into interleaved 16-bit samples for the
 * sound device, while pictures are decoded when the clock says a new frame is due. Open must
 * succeed before Play; Play records the start time that Playing and CurrentFrame measure against,
 * and Close frees the sound buffer and the reader.
 */
#include "platform/ffmpeg/ffmpeg_movie_player.h"

extern "C" {
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/ffmpeg/ffmpeg_handles.h"

namespace varnok {
namespace {

struct ResamplerFreer {
  void operator()(SwrContext* resampler) const { swr_free(&resampler); }
};
using ResamplerHandle = std::unique_ptr<SwrContext, ResamplerFreer>;

struct PcmTrack {
  std::vector<int16_t> samples;  // interleaved
  int channels = 0;
  int rate = 0;

  // Frames count sample groups across channels: 4800 stereo samples make 2400 frames.
  long Frames() const { return channels > 0 ? static_cast<long>(samples.size()) / channels : 0; }
};

// Collects a sound track as 16-bit samples at its own rate, mono or stereo.
class TrackDecoder {
 public:
  bool Add(const AVFrame& frame) {
    if (!resampler_ && !Start(frame)) return false;
    return Convert(frame.extended_data, frame.nb_samples);
  }
  // Flushes what the resampler still holds.
  PcmTrack Finish() {
    if (resampler_) Convert(nullptr, 0);
    return std::move(track_);
  }

 private:
  bool Start(const AVFrame& frame) {
    AVChannelLayout in{};
    // An unspecified or empty layout is replaced by the default layout for its channel count, at
    // least one.
    if (frame.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || frame.ch_layout.nb_channels <= 0) {
      av_channel_layout_default(&in, std::max(frame.ch_layout.nb_channels, 1));
    } else if (av_channel_layout_copy(&in, &frame.ch_layout) < 0) {
      return false;
    }
    AVChannelLayout out{};
    // Output keeps the input rate and at most two channels, so only the sample format and the
    // channel count change.
    av_channel_layout_default(&out, std::min(in.nb_channels, 2));
    SwrContext* resampler = nullptr;
    const int made = swr_alloc_set_opts2(&resampler, &out, AV_SAMPLE_FMT_S16, frame.sample_rate,
                                         &in, static_cast<AVSampleFormat>(frame.format),
                                         frame.sample_rate, 0, nullptr);
    av_channel_layout_uninit(&in);
    resampler_.reset(resampler);
    // The handle takes the context before the checks, so it is freed even when init fails; a zero
    // sample rate also counts as failure.
    if (made < 0 || frame.sample_rate <= 0 || swr_init(resampler) < 0) return false;
    track_.channels = out.nb_channels;
    track_.rate = frame.sample_rate;
    return true;
  }

  bool Convert(uint8_t** input, int count) {
    // The vector grows by the most the resampler can produce for `count` inputs, then shrinks to
    // what swr_convert made; a null input with a count of 0 flushes its remaining samples.
    const int room = swr_get_out_samples(resampler_.get(), count);
    if (room < 0) return false;
    const size_t used = track_.samples.size();
    track_.samples.resize(used + static_cast<size_t>(room) * track_.channels);
    uint8_t* output = reinterpret_cast<uint8_t*>(track_.samples.data() + used);
    const int made =
        swr_convert(resampler_.get(), &output, room, const_cast<const uint8_t**>(input), count);
    track_.samples.resize(used + static_cast<size_t>(std::max(made, 0)) * track_.channels);
    return made >= 0;
  }

  ResamplerHandle resampler_;
  PcmTrack track_;
};

// Takes every frame the decoder has ready; a frame the track rejects is dropped and the loop goes
// on.
void ReceiveAll(AVCodecContext& codec, AVFrame& frame, TrackDecoder& track) {
  while (avcodec_receive_frame(&codec, &frame) == 0) {
    track.Add(frame);
    av_frame_unref(&frame);
  }
}

std::optional<PcmTrack> DecodeSoundTrack(const std::string& path) {
  FormatHandle format;
  if (OpenInputFile(path, format) < 0) return std::nullopt;
  AVFormatContext* raw = format.get();
  if (avformat_find_stream_info(raw, nullptr) < 0) return std::nullopt;
  const int index = av_find_best_stream(raw, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (index < 0) return std::nullopt;
  for (unsigned i = 0; i < raw->nb_streams; ++i) {
    if (static_cast<int>(i) != index) raw->streams[i]->discard = AVDISCARD_ALL;
  }
  CodecHandle codec;
  if (OpenDecoder(*raw->streams[index], codec) != 0) return std::nullopt;
  PacketHandle packet(av_packet_alloc());
  FrameHandle frame(av_frame_alloc());
  if (!packet || !frame) return std::nullopt;
  TrackDecoder track;
  // A read error in a damaged file ends the track where it stands.
  while (av_read_frame(raw, packet.get()) >= 0) {
    if (packet->stream_index == index) avcodec_send_packet(codec.get(), packet.get());
    av_packet_unref(packet.get());
    ReceiveAll(*codec, *frame, track);
  }
  // A null packet marks the end of the stream and releases the frames the decoder still holds.
  avcodec_send_packet(codec.get(), nullptr);
  ReceiveAll(*codec, *frame, track);
  PcmTrack pcm = track.Finish();
  if (pcm.Frames() <= 0) return std::nullopt;
  return pcm;
}

}  // namespace

FfmpegMoviePlayer::~FfmpegMoviePlayer() { Close(); }

bool FfmpegMoviePlayer::Open(const std::string& path) {
  Close();
  // A video with no frames, or whose first frame decodes empty, is closed and refused.
  if (video_.OpenVideo(path) != VideoReader::kOk || video_.FrameCount() <= 0) {
    video_.Close();
    return false;
  }
  Picture first;
  video_.LoadFrame(0, first);
  if (first.Empty()) {
    video_.Close();
    return false;
  }
  // 300 frames at 30 fps give 10 seconds; a longer sound track then extends this.
  duration_ = video_.FrameCount() / video_.FrameRate();
  LoadSoundTrack(path);
  return true;
}

void FfmpegMoviePlayer::LoadSoundTrack(const std::string& path) {
  const auto pcm = DecodeSoundTrack(path);
  if (!pcm) return;
  try {
    track_ = sound_.CreateBufferPcm16(pcm->samples.data(), pcm->Frames(), pcm->channels, pcm->rate);
    duration_ = std::max(duration_, static_cast<double>(pcm->Frames()) / pcm->rate);
  } catch (const SoundError&) {
    track_ = 0;  // the movie still plays, silently
  }
}

bool FfmpegMoviePlayer::Loaded() const { return video_.IsOpen(); }

void FfmpegMoviePlayer::Play() {
  if (!Loaded()) return;
  if (track_ != 0) sound_.PlayBackground(track_);
  started_ = true;
  startSeconds_ = clock_.NowSeconds();
  // Reset so that the first CurrentFrame after Play always loads a picture.
  shownFrame_ = -1;
}

void FfmpegMoviePlayer::Close() {
  if (started_) sound_.StopFile();
  if (track_ != 0) sound_.FreeBuffer(track_);
  video_.Close();
  track_ = 0;
  duration_ = 0;
  started_ = false;
  shownFrame_ = -1;
}

bool FfmpegMoviePlayer::Playing() {
  return started_ && clock_.NowSeconds() - startSeconds_ < duration_;
}

bool FfmpegMoviePlayer::CurrentFrame(Picture& picture) {
  if (!started_) return false;
  // The frame is floor(elapsed * rate), capped at the last frame: at 30 fps, 2.5 seconds gives
  // frame 75, and past the end the last frame stays.
  const long double elapsed = std::max<long double>(clock_.NowSeconds() - startSeconds_, 0);
  const long double index = std::floor(elapsed * video_.FrameRate());
  const int frame = static_cast<int>(std::min<long double>(index, video_.FrameCount() - 1));
  // While the due frame is the one already shown, `picture` is left untouched.
  if (frame == shownFrame_) return false;
  video_.LoadFrame(frame, picture);
  shownFrame_ = frame;
  return true;
}

}  // namespace varnok
