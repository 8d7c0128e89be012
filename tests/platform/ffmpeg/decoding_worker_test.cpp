// The window's cab video reader: FFmpeg's reader on a worker thread, with
// pictures made at the size they are shown at. Real AVI files throughout.
#include "platform/ffmpeg/decoding_worker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/ffmpeg/avi_fixture.h"
#include "platform/ffmpeg/ffmpeg_video_reader.h"
#include "platform/headless/sound_fixtures.h"

namespace varnok {
namespace {

class Videos : public ::testing::Environment {
 public:
  void SetUp() override {
    WriteAvi(Path("plain.avi"), {});
    WriteAvi(Path("wide.avi"), {.width = 96});
  }
  static std::string Path(const std::string& name) { return dir->File(name); }
  static inline std::unique_ptr<TempDir> dir = std::make_unique<TempDir>();
};
const auto* const kVideos = ::testing::AddGlobalTestEnvironment(new Videos);

constexpr int kFrames = 40;

// Every second pixel of every second row: a picture made at twice the
// frame's size read back at the frame's own.
Picture Halved(const Picture& picture) {
  Picture half;
  half.Resize(picture.width / 2, picture.height / 2);
  for (int y = 0; y < half.height; ++y) {
    for (int x = 0; x < half.width; ++x) half.At(x, y) = picture.At(2 * x + 1, 2 * y + 1);
  }
  return half;
}

TEST(DecodingWorkerTest, FramesAskedForAheadAreHandedOverAndOthersDecodedOnTheSpot) {
  DecodingWorker worker;
  ASSERT_EQ(worker.OpenVideo(Videos::Path("plain.avi")), VideoReader::kOk);
  EXPECT_TRUE(worker.IsOpen());
  EXPECT_EQ(worker.FrameCount(), kFrames);
  // Forward a frame at a time, a jump ahead past a key frame, a jump back.
  Picture picture;
  long asked = 0;
  for (int index : {0, 1, 2, 3, 30, 31, 5, 6, 39}) {
    worker.Prefetch(index);
    ++asked;
    worker.LoadFrame(index, picture);
    EXPECT_EQ(ReadFrameMark(picture), index);
  }
  EXPECT_EQ(worker.Prefetched(), asked);
  EXPECT_EQ(worker.DecodedOnCaller(), 0);

  // Two asked for ahead, taken in the other order; then one not asked for.
  worker.Prefetch(10);
  worker.Prefetch(11);
  worker.LoadFrame(11, picture);
  EXPECT_EQ(ReadFrameMark(picture), 11);
  worker.LoadFrame(10, picture);
  EXPECT_EQ(ReadFrameMark(picture), 10);
  worker.LoadFrame(20, picture);
  EXPECT_EQ(ReadFrameMark(picture), 20);
  EXPECT_EQ(worker.Prefetched(), asked + 2);
  EXPECT_EQ(worker.DecodedOnCaller(), 1);
}

// FFmpeg's reader, noting every frame the worker has it decode; one frame
// can be held back until the test lets it go.
class NotingReader final : public VideoReader {
 public:
  explicit NotingReader(std::vector<int>& decoded) : decoded_(decoded) {}
  int OpenVideo(const std::string& path) override { return reader_.OpenVideo(path); }
  void Close() override { reader_.Close(); }
  bool IsOpen() const override { return reader_.IsOpen(); }
  int FrameCount() const override { return reader_.FrameCount(); }
  void LoadFrame(int index, Picture& picture) override {
    std::unique_lock<std::mutex> lock(mutex_);
    decoded_.push_back(index);
    if (index == held_) {
      holding_ = true;
      changed_.notify_all();
      changed_.wait(lock, [this] { return held_ < 0; });
      holding_ = false;
    }
    reader_.LoadFrame(index, picture);
  }
  bool Busy() const override { return false; }
  void Hold(int index) {
    std::lock_guard<std::mutex> lock(mutex_);
    held_ = index;
  }
  void WaitUntilHolding() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return holding_; });
  }
  void LetGo() {
    std::lock_guard<std::mutex> lock(mutex_);
    held_ = -1;
    changed_.notify_all();
  }
  std::vector<int> Decoded() {
    std::lock_guard<std::mutex> lock(mutex_);
    return decoded_;
  }

 private:
  FfmpegVideoReader reader_;
  std::vector<int>& decoded_;
  std::mutex mutex_;
  std::condition_variable changed_;
  int held_ = -1;
  bool holding_ = false;
};

// A wish the loop has run past, or one for a frame it already holds, would
// cost a seek back to a key frame and every frame from there: never decoded.
TEST(DecodingWorkerTest, WishesTheLoopHasPassedOrHoldsAreNotDecoded) {
  std::vector<int> decoded;
  auto reader = std::make_unique<NotingReader>(decoded);
  NotingReader& noting = *reader;
  DecodingWorker worker(std::move(reader));
  ASSERT_EQ(worker.OpenVideo(Videos::Path("plain.avi")), VideoReader::kOk);
  Picture picture;
  auto finish = [&](int index) {
    while (!worker.Ready(index)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  auto take = [&](int index) {
    worker.LoadFrame(index, picture);
    EXPECT_EQ(ReadFrameMark(picture), index);
  };
  // Each case: the loop has taken `before`, `taken` is finished; the worker
  // is kept busy on frame `busy` while `wishes` are made and `taken` is
  // handed over; then it is let go.
  struct Case {
    int before, taken;
    std::vector<int> wishes;
    int busy;
  };
  for (const Case& c : {Case{10, 12, {11, 10, 12}, 30},  // forward: 11 passed, 10 and 12 held
                        Case{12, 8, {9, 13, 12}, 35}}) {  // backing: 9 and 13 passed, 12 held
    finish(c.before);
    take(c.before);
    finish(c.taken);
    noting.Hold(c.busy);
    worker.Prefetch(c.busy);
    noting.WaitUntilHolding();
    for (int wish : c.wishes) worker.Prefetch(wish);
    take(c.taken);
    const size_t from = noting.Decoded().size();
    noting.LetGo();
    finish(c.busy + 1);
    const std::vector<int> after = noting.Decoded();
    EXPECT_EQ(std::vector<int>(after.begin() + static_cast<ptrdiff_t>(from), after.end()),
              std::vector<int>{c.busy + 1})
        << "after taking " << c.taken;
    take(c.busy + 1);
  }
  EXPECT_EQ(worker.DecodedOnCaller(), 0);
}

// The frame loop never waits: a frame on its way is not ready, and one not
// asked for ahead is asked for first; once finished it is handed over.
TEST(DecodingWorkerTest, AFrameOnItsWayIsNotReadyAndTheLoopDoesNotWait) {
  DecodingWorker worker;
  EXPECT_TRUE(worker.Ready(3)) << "no video: nothing to wait for";
  ASSERT_EQ(worker.OpenVideo(Videos::Path("plain.avi")), VideoReader::kOk);
  for (int index : {-1, kFrames}) EXPECT_TRUE(worker.Ready(index)) << index;
  Picture picture;
  for (int index : {17, 18, 2}) {
    int polls = 0;
    while (!worker.Ready(index)) {
      ++polls;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_GT(polls, 0) << index << " was never asked for, so cannot be finished at once";
    worker.LoadFrame(index, picture);
    EXPECT_EQ(ReadFrameMark(picture), index);
  }
  EXPECT_EQ(worker.AskedLate(), 3);
  EXPECT_EQ(worker.DecodedOnCaller(), 0);
}

TEST(DecodingWorkerTest, NothingOutsideTheStreamOrWithoutAVideo) {
  DecodingWorker worker;
  Picture picture;
  picture.Resize(2, 2, 0xFF123456u);
  const Picture untouched = picture;
  worker.Prefetch(0);
  worker.LoadFrame(0, picture);
  EXPECT_EQ(picture.pixels, untouched.pixels) << "no video open";
  ASSERT_EQ(worker.OpenVideo(Videos::Path("plain.avi")), VideoReader::kOk);
  for (int index : {-1, kFrames, kFrames + 100}) {
    worker.Prefetch(index);
    worker.LoadFrame(index, picture);
    EXPECT_EQ(picture.width, 2) << index;
    EXPECT_EQ(picture.pixels, untouched.pixels) << index;
  }
  worker.Close();
  EXPECT_FALSE(worker.IsOpen());
  EXPECT_EQ(worker.FrameCount(), 0);
  EXPECT_EQ(worker.OpenVideo(Videos::Path("missing.avi")), VideoReader::kCannotOpen);
  EXPECT_FALSE(worker.IsOpen());
}

// A picture finished for one file or size is never handed over for another.
TEST(DecodingWorkerTest, AnotherFileOrSizeForgetsWhatWasFinished) {
  DecodingWorker worker;
  Picture picture;
  ASSERT_EQ(worker.OpenVideo(Videos::Path("plain.avi")), VideoReader::kOk);
  worker.Prefetch(5);
  ASSERT_EQ(worker.OpenVideo(Videos::Path("wide.avi")), VideoReader::kOk);
  worker.LoadFrame(5, picture);
  EXPECT_EQ(picture.width, 96);
  EXPECT_EQ(ReadFrameMark(picture), 5);

  worker.Prefetch(6);
  worker.SetPictureSize(192, 96);
  worker.LoadFrame(6, picture);
  ASSERT_EQ(picture.width, 192);
  ASSERT_EQ(picture.height, 96);
  EXPECT_EQ(ReadFrameMark(Halved(picture)), 6);
}

// One pass converts and scales: the picture has the size asked for and the
// frame's contents; 0 x 0, or a size that is none, gives the frame's own.
TEST(FfmpegVideoReaderSizeTest, PicturesComeAtTheSizeAskedFor) {
  FfmpegVideoReader reader;
  ASSERT_EQ(reader.OpenVideo(Videos::Path("plain.avi")), VideoReader::kOk);
  Picture picture;
  reader.SetPictureSize(128, 96);
  reader.LoadFrame(7, picture);
  ASSERT_EQ(picture.width, 128);
  ASSERT_EQ(picture.height, 96);
  EXPECT_EQ(picture.pixels.size(), 128u * 96u);
  EXPECT_EQ(ReadFrameMark(Halved(picture)), 7);
  for (auto [width, height] : {std::pair{0, 0}, std::pair{-5, 96}, std::pair{128, 0}}) {
    reader.SetPictureSize(width, height);
    reader.LoadFrame(8, picture);
    EXPECT_EQ(picture.width, 64) << width << "x" << height;
    EXPECT_EQ(picture.height, 48) << width << "x" << height;
    EXPECT_EQ(ReadFrameMark(picture), 8);
  }
}

}  // namespace
}  // namespace varnok
