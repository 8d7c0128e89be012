// The opening movie on FFmpeg: the sound track is decoded whole into a buffer
// of the sound device and played in its background slot; pictures follow the
// Clock from the moment Play is called.
#pragma once

#include <string>

#include "platform/clock.h"
#include "platform/ffmpeg/ffmpeg_video_reader.h"
#include "platform/sound_device.h"
#include "platform/video_reader.h"

namespace varnok {

class FfmpegMoviePlayer final : public MoviePlayer {
 public:
  FfmpegMoviePlayer(SoundDevice& sound, Clock& clock) : sound_(sound), clock_(clock) {}
  ~FfmpegMoviePlayer() override;
  FfmpegMoviePlayer(const FfmpegMoviePlayer&) = delete;
  FfmpegMoviePlayer& operator=(const FfmpegMoviePlayer&) = delete;

  // A movie without a sound track, or with one that cannot be decoded, plays
  // silently; one whose first picture cannot be decoded is unplayable.
  bool Open(const std::string& path) override;
  bool Loaded() const override;
  void Play() override;
  // Also stops the device's background slot once the movie has been played,
  // since that is where its sound went.
  void Close() override;
  // True until the longer of picture and sound has run out.
  bool Playing() override;
  // After the last frame the last picture stays.
  bool CurrentFrame(Picture& picture) override;

  double DurationSeconds() const { return duration_; }
  bool HasSound() const { return track_ != 0; }

 private:
  void LoadSoundTrack(const std::string& path);

  SoundDevice& sound_;
  Clock& clock_;
  FfmpegVideoReader video_;
  SoundDevice::BufferId track_ = 0;
  double duration_ = 0;
  bool started_ = false;
  long double startSeconds_ = 0;
  int shownFrame_ = -1;
};

}  // namespace varnok
