// The cab video between its frames, on a real AVI through FFmpeg: at low
// speed the two frames around the position are mixed by how far it has moved
// between them; at speed, with the visual effects off, or without a window
// asking for it, the plain frame shows. Frames asked for ahead are the frames
// the next display frames show.
#include "presentation/frame_blend.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <thread>

#include "platform/ffmpeg/decoding_worker.h"
#include "presentation/video_harness.h"

namespace varnok::testing {
namespace {

// The test line from frame `startPos`, its video filmed at 36 km/h, with the
// blend between frames asked for.
template <typename Reader>
void OpenBlendingLine(VideoDriveOn<Reader>& v, int startPos) {
  Drive& d = v.d();
  d.route.startPos = startPos;
  d.route.speedUnits.Add({0, 500, 36, 36});
  SetUpRoute(d.route, d.settings.videoFrameRate);
  ASSERT_EQ(OpenCabVideo(d), VideoReader::kOk);
  d.program.smoothVideo = true;
  d.video.recordedSpeedKmh = 36;
}

class FrameBlendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(OpenBlendingLine(v, 100));
    reference.OpenVideo(LineVideos::Get().Folder() + "main.avi");
  }
  // The frame at 100 shown, with the position `eighths` / 8 of the way to 101.
  void StandBetween(int eighths, long double speedKmh) {
    Drive& d = v.d();
    d.video.videoFrame = 100;
    d.video.frameAccumulator = 36 * eighths / 8;
    d.motion.speedKmh = speedKmh;
    ShowVideoFrame(d, &v.surface);
    BlendVideoFrames(d, &v.surface);
  }
  Picture Decoded(int index) {
    Picture p;
    reference.LoadFrame(index, p);
    return p;
  }
  // Largest difference of any channel of any pixel.
  static int Distance(const Picture& a, const Picture& b) {
    int worst = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i) {
      for (int shift : {0, 8, 16}) {
        const int ca = static_cast<int>((a.pixels[i] >> shift) & 0xFF);
        const int cb = static_cast<int>((b.pixels[i] >> shift) & 0xFF);
        worst = std::max(worst, std::abs(ca - cb));
      }
    }
    return worst;
  }

  VideoDrive v;
  FfmpegVideoReader reference;
};

TEST_F(FrameBlendTest, HalfWayBetweenTwoFramesAtWalkingPaceShowsTheirAverage) {
  const Picture a = Decoded(100);
  const Picture b = Decoded(101);
  ASSERT_GT(Distance(a, b), 100) << "the two frames must look different";
  Picture average = a;
  for (size_t i = 0; i < a.pixels.size(); ++i) {
    uint32_t mixed = 0xFF000000u;
    for (int shift : {0, 8, 16}) {
      const uint32_t sum = ((a.pixels[i] >> shift) & 0xFF) + ((b.pixels[i] >> shift) & 0xFF);
      mixed |= (sum / 2) << shift;
    }
    average.pixels[i] = mixed;
  }

  StandBetween(4, 5);
  EXPECT_LE(Distance(v.surface, average), 1);
  // A quarter of the way: nearer the first frame.
  StandBetween(2, 5);
  EXPECT_LT(Distance(v.surface, a), Distance(v.surface, b));
  EXPECT_GT(Distance(v.surface, a), 0);
}

TEST_F(FrameBlendTest, PlainFramesWithTheEffectsOffAtSpeedOrWithoutAWindow) {
  const Picture plain = Decoded(100);
  Drive& d = v.d();
  StandBetween(4, 5);
  ASSERT_GT(Distance(v.surface, plain), 0);

  d.program.options.optTunnel = 1;  // "視覚効果OFF"
  StandBetween(4, 5);
  EXPECT_EQ(Distance(v.surface, plain), 0);
  d.program.options.optTunnel = 0;

  // 60 km/h on a video filmed at 36: a new frame nearly every display frame.
  StandBetween(4, 60);
  EXPECT_EQ(Distance(v.surface, plain), 0);

  d.program.smoothVideo = false;  // a headless run
  StandBetween(4, 5);
  EXPECT_EQ(Distance(v.surface, plain), 0);
}

// With the window's reader, whose worker decodes what is asked for ahead:
// the frame loop itself decodes nothing once the train runs, whether the
// video steps on at speed or glides between frames at walking pace.
TEST(DecodeAheadTest, TheFrameLoopTakesEveryFrameFinishedFromTheWorker) {
  for (const long double speed : {100.0L, 5.0L, -5.0L}) {
    VideoDriveOn<DecodingWorker> v;
    ASSERT_NO_FATAL_FAILURE(OpenBlendingLine(v, 250));
    Drive& d = v.d();
    d.motion.speedKmh = speed;
    auto frame = [&] {
      d.loop.frameMs = VideoDrive::kFrameMs;
      AdvanceVideoFrame(d);
      TakeNeighbourFrame(d);
      // The display interval: the worker has until then to finish what was
      // asked for ahead.
      while (d.video.videoFrame != d.video.shownFrame && !v.video.Ready(d.video.videoFrame)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      ShowVideoFrame(d, &v.surface);
      BlendVideoFrames(d, &v.surface);
      EXPECT_EQ(v.ShownMark(), d.video.videoFrame) << "speed " << static_cast<double>(speed);
      DecodeAhead(d, VideoDrive::kFrameMs);
    };
    frame();
    const long onCaller = v.video.DecodedOnCaller();
    const long askedLate = v.video.AskedLate();
    const int start = d.video.videoFrame;
    for (int i = 0; i < 240; ++i) frame();
    EXPECT_GT(std::abs(d.video.videoFrame - start), 10) << "speed " << static_cast<double>(speed);
    EXPECT_EQ(v.video.DecodedOnCaller(), onCaller) << "speed " << static_cast<double>(speed);
    EXPECT_EQ(v.video.AskedLate(), askedLate) << "speed " << static_cast<double>(speed);
    EXPECT_GT(v.video.Prefetched(), 10) << "speed " << static_cast<double>(speed);
  }
}

// Every channel of every pixel, the last ones past a whole step included, is
// a's times (256 - weight) plus b's times weight, over 256, rounded down.
TEST(BlendPicturesTest, MixesEachChannelByTheWeight) {
  std::mt19937 random(7);
  for (int count : {1, 3, 4, 7, 800 * 450 + 3}) {
    Picture a, b, out;
    a.Resize(count, 1);
    b.Resize(count, 1);
    out.Resize(count, 1);
    for (int i = 0; i < count; ++i) {
      a.pixels[i] = static_cast<uint32_t>(random());
      b.pixels[i] = static_cast<uint32_t>(random());
    }
    for (int weight : {0, 1, 100, 255, 256}) {
      BlendPictures(a, b, weight, out);
      int wrong = 0;
      for (int i = 0; i < count; ++i) {
        for (int shift = 0; shift < 32; shift += 8) {
          const uint32_t x = a.pixels[i] >> shift & 0xFF;
          const uint32_t y = b.pixels[i] >> shift & 0xFF;
          wrong += (out.pixels[i] >> shift & 0xFF) != (x * (256 - weight) + y * weight) >> 8;
        }
      }
      EXPECT_EQ(wrong, 0) << count << " pixels, weight " << weight;
    }
  }
}

}  // namespace
}  // namespace varnok::testing
