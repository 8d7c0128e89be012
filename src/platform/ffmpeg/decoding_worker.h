// A video reader whose frames are decoded, converted and scaled on a thread
// of their own, ahead of when the frame loop asks for them: the loop's frame
// then costs no decoding, and a slow frame of the decoder (a key frame, a
// seek) no longer lands in the interval between two presents. The worker
// owns the decoder and a few finished pictures, nothing else; the frame loop
// takes the picture it needs by swapping buffers, so nothing is copied.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/video_reader.h"

namespace varnok {

class DecodingWorker final : public VideoReader {
 public:
  // On FFmpeg's reader.
  DecodingWorker();
  explicit DecodingWorker(std::unique_ptr<VideoReader> decoder);
  ~DecodingWorker() override;
  DecodingWorker(const DecodingWorker&) = delete;
  DecodingWorker& operator=(const DecodingWorker&) = delete;

  int OpenVideo(const std::string& path) override;
  void Close() override;
  bool IsOpen() const override { return open_; }
  int FrameCount() const override { return frameCount_; }
  // Hands over the frame when it is finished, or waits for it when it was
  // asked for; a frame nobody asked for ahead is decoded right here.
  void LoadFrame(int index, Picture& picture) override;
  // The frame loop never finds a decode of its own running.
  bool Busy() const override { return false; }
  void SetPictureSize(int width, int height) override;
  void Prefetch(int index) override;
  // A frame that is neither finished nor found undecodable is asked for
  // first, and the loop shows what it has meanwhile.
  bool Ready(int index) override;

  // Frames handed over finished, and those the caller had to decode itself.
  long Prefetched() const;
  long DecodedOnCaller() const;
  // Frames the loop found neither finished nor asked for ahead.
  long AskedLate() const;

 private:
  struct Finished {
    int index = -1;
    Picture picture;
  };

  void Run();
  // With `lock` held: the frames asked for ahead and those finished are
  // forgotten, and the worker's decode in hand, if any, is over.
  void Forget(std::unique_lock<std::mutex>& lock);
  Picture SparePicture();
  // With `mutex_` held: the frame loop has taken `index`.
  void HandedOver(int index);

  // Used by the worker while `working_` names a frame, otherwise only by the
  // caller, with `mutex_` held.
  std::unique_ptr<VideoReader> decoder_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<int> wanted_;
  std::vector<Finished> finished_;
  std::vector<Picture> spares_;
  int working_ = -1;
  // The last frame the worker found undecodable: the caller then tries it
  // itself, as it would without a worker, instead of asking again.
  int failed_ = -1;
  // The last two frames handed over, the latest first.
  int handedOver_[2] = {-1, -1};
  // Raised by every open, close and size change: a picture decoded before
  // it belongs to another file or size.
  unsigned generation_ = 0;
  bool stop_ = false;
  long prefetched_ = 0;
  long decodedOnCaller_ = 0;
  long askedLate_ = 0;

  // The caller's own view of the open video.
  bool open_ = false;
  int frameCount_ = 0;

  std::thread thread_;
};

}  // namespace varnok
