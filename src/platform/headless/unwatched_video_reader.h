// A video reader for runs nobody watches (a headless run without a
// screenshot): the real reader opens and counts every file, but a frame is
// decoded only while the picture it goes into has none yet. Whether a picture
// exists, and so everything the drive does with it, stays as with decoding;
// the time no longer goes into pixels nobody reads.
#pragma once

#include "platform/video_reader.h"

namespace varnok {

class UnwatchedVideoReader final : public VideoReader {
 public:
  explicit UnwatchedVideoReader(VideoReader& real) : real_(real) {}

  int OpenVideo(const std::string& path) override { return real_.OpenVideo(path); }
  void Close() override { real_.Close(); }
  bool IsOpen() const override { return real_.IsOpen(); }
  int FrameCount() const override { return real_.FrameCount(); }
  void LoadFrame(int index, Picture& picture) override {
    if (picture.Empty()) real_.LoadFrame(index, picture);
  }
  bool Busy() const override { return real_.Busy(); }
  bool DecodesPictures() const override { return false; }
  void SetPictureSize(int width, int height) override { real_.SetPictureSize(width, height); }

 private:
  VideoReader& real_;
};

}  // namespace varnok
