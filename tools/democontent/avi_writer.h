// MPEG-4 part 2 video (and optional PCM sound) in an AVI file through
// libavcodec and libavformat, written bit-exactly so the same frames give the
// same bytes.
#pragma once

#include <memory>
#include <string>

#include "canvas.h"
#include "wave.h"

namespace varnok {

class AviWriter {
 public:
  struct Options {
    int width = 640;
    int height = 360;
    int fps = 30;
    int keyInterval = 15;  // frames between key frames
    int quantiser = 5;     // 2 (best) .. 31
    bool withSound = false;
  };
  AviWriter();
  ~AviWriter();
  AviWriter(const AviWriter&) = delete;
  AviWriter& operator=(const AviWriter&) = delete;

  // Throws std::runtime_error on failure.
  void Open(const std::string& path, const Options& opt);
  void AddFrame(const Canvas& frame);
  // The whole sound track, given before Close; it is interleaved with the video.
  void SetSound(const Wave& w);
  void Close();
  int frames() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace varnok
