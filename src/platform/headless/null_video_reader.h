// A video reader with no video: every open fails softly as "cannot open".
#pragma once

#include "platform/video_reader.h"

namespace varnok {

class NullVideoReader final : public VideoReader {
 public:
  int OpenVideo(const std::string&) override { return kCannotOpen; }
  void Close() override {}
  bool IsOpen() const override { return false; }
  int FrameCount() const override { return 0; }
  void LoadFrame(int, Picture&) override {}
  bool Busy() const override { return false; }
};

}  // namespace varnok
