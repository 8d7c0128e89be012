#include "platform/ffmpeg/decoding_worker.h"

#include <algorithm>
#include <utility>

#include "platform/ffmpeg/ffmpeg_video_reader.h"

namespace varnok {

namespace {

// The frame the loop shows next and, while blending, the two after it.
constexpr size_t kMaxWanted = 3;
// Those two and the one before, should the train stand on the boundary.
constexpr size_t kMaxFinished = 3;
constexpr size_t kMaxSpares = 2;

}  // namespace

DecodingWorker::DecodingWorker() : DecodingWorker(std::make_unique<FfmpegVideoReader>()) {}

DecodingWorker::DecodingWorker(std::unique_ptr<VideoReader> decoder)
    : decoder_(std::move(decoder)), thread_([this] { Run(); }) {}

DecodingWorker::~DecodingWorker() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

Picture DecodingWorker::SparePicture() {
  if (spares_.empty()) return Picture{};
  Picture spare = std::move(spares_.back());
  spares_.pop_back();
  return spare;
}

void DecodingWorker::Forget(std::unique_lock<std::mutex>& lock) {
  wanted_.clear();
  for (Finished& f : finished_) {
    if (spares_.size() < kMaxSpares) spares_.push_back(std::move(f.picture));
  }
  finished_.clear();
  failed_ = -1;
  handedOver_[0] = handedOver_[1] = -1;
  ++generation_;
  changed_.wait(lock, [this] { return working_ < 0; });
}

int DecodingWorker::OpenVideo(const std::string& path) {
  std::unique_lock<std::mutex> lock(mutex_);
  Forget(lock);
  const int code = decoder_->OpenVideo(path);
  open_ = decoder_->IsOpen();
  frameCount_ = decoder_->FrameCount();
  return code;
}

void DecodingWorker::Close() {
  std::unique_lock<std::mutex> lock(mutex_);
  Forget(lock);
  decoder_->Close();
  open_ = false;
  frameCount_ = 0;
}

void DecodingWorker::SetPictureSize(int width, int height) {
  std::unique_lock<std::mutex> lock(mutex_);
  Forget(lock);
  decoder_->SetPictureSize(width, height);
}

void DecodingWorker::LoadFrame(int index, Picture& picture) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    auto it = std::find_if(finished_.begin(), finished_.end(),
                           [index](const Finished& f) { return f.index == index; });
    if (it != finished_.end()) {
      std::swap(picture, it->picture);
      if (spares_.size() < kMaxSpares) spares_.push_back(std::move(it->picture));
      finished_.erase(it);
      ++prefetched_;
      HandedOver(index);
      return;
    }
    // Asked for and not yet finished: the worker is at it, or soon will be.
    const bool working = working_ >= 0 && working_ == index;
    if (!working && std::find(wanted_.begin(), wanted_.end(), index) == wanted_.end()) {
      break;
    }
    changed_.wait(lock);
  }
  // What was asked for ahead is not what came: the worker stands aside.
  wanted_.clear();
  changed_.wait(lock, [this] { return working_ < 0; });
  decoder_->LoadFrame(index, picture);
  ++decodedOnCaller_;
  HandedOver(index);
}

void DecodingWorker::HandedOver(int index) {
  // The loop runs on in one direction: a wish on the far side of the frame
  // it has just taken is one it has passed, and decoding it would cost a
  // seek back to its key frame and every frame from there.
  const int direction = (index > handedOver_[0]) - (index < handedOver_[0]);
  if (handedOver_[0] >= 0 && direction != 0) {
    std::erase_if(wanted_, [&](int wish) { return (wish - index) * direction < 0; });
  }
  if (index != handedOver_[0]) {
    handedOver_[1] = handedOver_[0];
    handedOver_[0] = index;
  }
}

void DecodingWorker::Prefetch(int index) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!open_ || index < 0 || index >= frameCount_ || index == working_) return;
    // The loop holds those already.
    if (index == handedOver_[0] || index == handedOver_[1]) return;
    if (std::find(wanted_.begin(), wanted_.end(), index) != wanted_.end()) return;
    if (std::any_of(finished_.begin(), finished_.end(),
                    [index](const Finished& f) { return f.index == index; })) {
      return;
    }
    wanted_.push_back(index);
    // The oldest wish is the one the train has passed.
    while (wanted_.size() > kMaxWanted) wanted_.pop_front();
  }
  changed_.notify_all();
}

bool DecodingWorker::Ready(int index) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!open_ || index < 0 || index >= frameCount_ || index == failed_) return true;
    if (std::any_of(finished_.begin(), finished_.end(),
                    [index](const Finished& f) { return f.index == index; })) {
      return true;
    }
    if (index == working_) return false;
    if (std::erase(wanted_, index) == 0) ++askedLate_;
    wanted_.push_front(index);
    while (wanted_.size() > kMaxWanted) wanted_.pop_back();
  }
  changed_.notify_all();
  return false;
}

long DecodingWorker::Prefetched() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return prefetched_;
}

long DecodingWorker::AskedLate() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return askedLate_;
}

long DecodingWorker::DecodedOnCaller() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return decodedOnCaller_;
}

void DecodingWorker::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stop_ || !wanted_.empty(); });
    if (stop_) return;
    const int index = wanted_.front();
    wanted_.pop_front();
    working_ = index;
    const unsigned generation = generation_;
    Picture picture = SparePicture();
    // An empty size says the decoder delivered nothing; the buffer stays.
    picture.width = picture.height = 0;
    lock.unlock();
    decoder_->LoadFrame(index, picture);
    lock.lock();
    working_ = -1;
    if (generation == generation_ && picture.Empty()) failed_ = index;
    if (generation == generation_ && !picture.Empty()) {
      if (finished_.size() >= kMaxFinished) {
        if (spares_.size() < kMaxSpares) spares_.push_back(std::move(finished_.front().picture));
        finished_.erase(finished_.begin());
      }
      finished_.push_back(Finished{index, std::move(picture)});
    } else if (spares_.size() < kMaxSpares) {
      spares_.push_back(std::move(picture));
    }
    changed_.notify_all();
  }
}

}  // namespace varnok
