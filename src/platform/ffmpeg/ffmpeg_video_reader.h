// Frame-accurate AVI reading on FFmpeg. Frames are numbered by their time
// stamps, so dropped frames and decoder delay do not shift the numbering.
#pragma once

#include <memory>
#include <string>

#include "platform/video_reader.h"

namespace varnok {

class FfmpegVideoReader final : public VideoReader {
 public:
  FfmpegVideoReader();
  ~FfmpegVideoReader() override;
  FfmpegVideoReader(const FfmpegVideoReader&) = delete;
  FfmpegVideoReader& operator=(const FfmpegVideoReader&) = delete;

  int OpenVideo(const std::string& path) override;
  void Close() override;
  bool IsOpen() const override;
  int FrameCount() const override;
  // Moving forward decodes on from where the decoder stands, unless a key
  // frame lies between there and the target; anything else seeks to the key
  // frame before the target. A frame number the stream has no picture for (a
  // dropped frame) shows the picture before it; one the stream never reaches
  // (a truncated file) leaves `picture` unchanged.
  void LoadFrame(int index, Picture& picture) override;
  bool Busy() const override { return busy_; }
  void SetPictureSize(int width, int height) override;

  // Frames per second of the open video; 0 when none is open.
  double FrameRate() const;
  // Work done since the video was opened, for tests and benchmarks.
  long DecodedFrames() const;
  long Seeks() const;

 private:
  struct Stream;
  std::unique_ptr<Stream> stream_;
  bool busy_ = false;
  int pictureWidth_ = 0;
  int pictureHeight_ = 0;
};

}  // namespace varnok
