// A video reader for runs nobody watches (a headless run): the real reader
// opens and counts every file, but a frame is decoded only while the picture
// it goes into has none yet. Whether a picture exists, and so everything the
// drive does with it, stays as with decoding; the time no longer goes into
// pixels nobody reads. A screenshot at the end asks for the one frame it
// shows: the last one the drive asked for.
#pragma once

#include <optional>
#include <string>

#include "platform/video_reader.h"

namespace varnok {

class UnwatchedVideoReader final : public VideoReader {
 public:
  explicit UnwatchedVideoReader(VideoReader& real) : real_(real) {}

  int OpenVideo(const std::string& path) override {
    open_ = path;
    return real_.OpenVideo(path);
  }
  void Close() override {
    open_.clear();
    real_.Close();
  }
  bool IsOpen() const override { return real_.IsOpen(); }
  int FrameCount() const override { return real_.FrameCount(); }
  void LoadFrame(int index, Picture& picture) override {
    if (picture.Empty()) {
      real_.LoadFrame(index, picture);
      asked_.reset();
      return;
    }
    // A frame outside the file would leave the picture as it is.
    if (!real_.IsOpen() || index < 0 || index >= real_.FrameCount()) return;
    asked_ = Asked{&picture, index, open_};
  }
  bool Busy() const override { return real_.Busy(); }
  bool DecodesPictures() const override { return false; }
  void SetPictureSize(int width, int height) override { real_.SetPictureSize(width, height); }

  // A new drive: what the last one asked for is forgotten with its picture.
  void ForgetAsked() { asked_.reset(); }

  // Decodes into its picture the last frame asked for and left undecoded,
  // from the file it was asked of, so that the picture holds what a reader
  // decoding every frame would have left there. The picture must still exist.
  void DecodeLastAsked() {
    if (!asked_) return;
    const Asked asked = *asked_;
    asked_.reset();
    if (asked.file == open_) {
      real_.LoadFrame(asked.index, *asked.picture);
      return;
    }
    // A clip was opened or closed since: that file for a moment.
    const std::string now = open_;
    if (real_.OpenVideo(asked.file) == kOk && real_.IsOpen()) {
      real_.LoadFrame(asked.index, *asked.picture);
    }
    if (now.empty()) {
      real_.Close();
    } else {
      real_.OpenVideo(now);
    }
  }

 private:
  struct Asked {
    Picture* picture = nullptr;
    int index = 0;
    std::string file;
  };
  VideoReader& real_;
  std::string open_;  // the file last opened, empty after a close
  std::optional<Asked> asked_;
};

}  // namespace varnok
