// Videos in the containers a camera or an editor writes: the same frame
// count, key frames found once and read back from beside the video, and
// every frame the scrubber asks for is the frame a plain decode from the
// start reaches.
#include <gtest/gtest.h>

#include <filesystem>

#include "data/temp_files.h"
#include "platform/ffmpeg/ffmpeg_video_reader.h"
#include "synthetic_drive.h"
#include "video_index.h"
#include "workshop.h"

namespace varnok::workshop {
namespace {

using varnok::test::TempDir;

TEST(VideoIndexTest, EveryContainerScrubsToTheExactFrame) {
  constexpr int kFrames = 240;
  TempDir dir;
  for (const char* name : {"clip.avi", "clip.mp4", "clip.mkv", "clip.mov", "clip.ts"}) {
    SCOPED_TRACE(name);
    const std::string path = dir / name;
    varnok::testing::WriteTestVideo(path, kFrames, 30, 160, 96, 25);

    VideoIndexer first(path);
    EXPECT_FALSE(first.FromCache());
    while (!first.Step(50)) EXPECT_LE(first.Progress(), 1.0);
    ASSERT_EQ(first.Error(), "");
    EXPECT_EQ(first.Index().frames, kFrames);
    EXPECT_NEAR(first.Index().fps, 30, 0.01);
    ASSERT_GE(first.Index().keyFrames.size(), 9u);
    EXPECT_EQ(first.Index().keyFrames[0], 0);
    EXPECT_EQ(first.Index().keyFrames[1], 25);
    const VideoIndexer again(path);
    EXPECT_TRUE(again.FromCache());
    EXPECT_EQ(again.Index().keyFrames, first.Index().keyFrames);

    // The drive counts the frames as the container says; Matroska's
    // duration leaves out the last one. The scrubber offers what both know.
    int frames = 0;
    double fps = 0;
    ProbeVideo(path, frames, fps);
    EXPECT_GE(frames, kFrames - 1);
    const int last = std::min(frames, first.Index().frames) - 1;

    // The pictures of a decode from the start, frame by frame.
    std::vector<Picture> plain(kFrames);
    FfmpegVideoReader walk;
    ASSERT_EQ(walk.OpenVideo(path), VideoReader::kOk);
    for (int f = 0; f < kFrames; ++f) walk.LoadFrame(f, plain[static_cast<size_t>(f)]);
    FfmpegVideoReader scrub;
    ASSERT_EQ(scrub.OpenVideo(path), VideoReader::kOk);
    // A jump, steps either way across key frames, the ends.
    for (int f : {200, 201, 199, 174, 175, 176, 0, last, 26, 24, 120}) {
      Picture p;
      scrub.LoadFrame(f, p);
      ASSERT_FALSE(p.Empty()) << "frame " << f;
      EXPECT_EQ(p.pixels, plain[static_cast<size_t>(f)].pixels) << "frame " << f;
    }
  }
}

// A cache left by another file of the same name is not taken.
TEST(VideoIndexTest, AStaleCacheIsBuiltAgain) {
  TempDir dir;
  const std::string path = dir / "clip.avi";
  varnok::testing::WriteTestVideo(path, 60);
  EXPECT_EQ(IndexVideo(path).frames, 60);
  varnok::testing::WriteTestVideo(path, 90);
  const VideoIndexer indexer(path);
  EXPECT_FALSE(indexer.FromCache());
  EXPECT_EQ(IndexVideo(path).frames, 90);
  varnok::testing::WriteText(IndexCachePath(path), "varnok-keyframes 1\nnonsense\n");
  EXPECT_EQ(IndexVideo(path).frames, 90);
}

}  // namespace
}  // namespace varnok::workshop
