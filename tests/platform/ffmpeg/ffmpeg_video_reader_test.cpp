#include "platform/ffmpeg/ffmpeg_video_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>

#include <sys/stat.h>

#include "platform/ffmpeg/avi_fixture.h"
#include "platform/headless/unwatched_video_reader.h"
#include "platform/headless/sound_fixtures.h"

namespace varnok {
namespace {

// The AVI files every test reads, written once.
class Videos : public ::testing::Environment {
 public:
  void SetUp() override {
    WriteAvi(Path("mpeg4.avi"), {});
    WriteAvi(Path("bframes.avi"), {.video = AviVideo::kMpeg4BFrames});
    WriteAvi(Path("mjpeg.avi"), {.video = AviVideo::kMjpeg});
    WriteAvi(Path("sound_only.avi"), {.video = AviVideo::kNone, .soundChannels = 1});
  }
  static std::string Path(const std::string& name) { return dir->File(name); }
  static inline std::unique_ptr<TempDir> dir = std::make_unique<TempDir>();
};
const auto* const kVideos = ::testing::AddGlobalTestEnvironment(new Videos);

constexpr int kFrames = 40;  // AviSpec's default
constexpr uint32_t kUntouched = 0xFF123456u;

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

Picture Untouched() {
  Picture picture;
  picture.Resize(2, 2, kUntouched);
  return picture;
}

// Frame by frame from the start, each into a fresh picture.
std::vector<Picture> DecodeInOrder(const std::string& path) {
  FfmpegVideoReader reader;
  EXPECT_EQ(reader.OpenVideo(path), VideoReader::kOk);
  std::vector<Picture> frames(reader.FrameCount());
  for (int i = 0; i < reader.FrameCount(); ++i) reader.LoadFrame(i, frames[i]);
  EXPECT_EQ(reader.Seeks(), 0);
  return frames;
}

// Jumps around the video into one picture and expects each step to give what
// the walk from the start gave, or nothing when the walk found nothing. A
// damaged frame (one that does not show its own index) depends on what was
// decoded before it, so only `damaged` files may differ there.
void ExpectJumpsMatchTheWalk(const std::string& path, const std::vector<Picture>& walked,
                             bool damaged = false) {
  FfmpegVideoReader reader;
  ASSERT_EQ(reader.OpenVideo(path), VideoReader::kOk);
  std::vector<int> order(walked.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
  std::shuffle(order.begin(), order.end(), std::mt19937(7));
  for (int index : {39, 0, 38, 1, 13, 12, 11, 24, 23, 36, 35, 2}) {  // around key frames
    if (index < std::ssize(walked)) order.push_back(index);
  }
  Picture picture = Untouched();
  for (int index : order) {
    const Picture before = picture;
    reader.LoadFrame(index, picture);
    if (damaged && !walked[index].Empty() && ReadFrameMark(walked[index]) != index) continue;
    const Picture& expected = walked[index].Empty() ? before : walked[index];
    ASSERT_EQ(picture.pixels, expected.pixels) << "frame " << index;
  }
  EXPECT_FALSE(reader.Busy());
}

class EveryCodec : public ::testing::TestWithParam<const char*> {};

TEST_P(EveryCodec, AnyOrderGivesThePicturesOfTheWalkFromTheStart) {
  const std::string path = Videos::Path(GetParam());
  const std::vector<Picture> walked = DecodeInOrder(path);
  ASSERT_EQ(walked.size(), kFrames);
  for (int i = 0; i < kFrames; ++i) {
    ASSERT_EQ(walked[i].width, 64);
    ASSERT_EQ(walked[i].height, 48);
    ASSERT_EQ(ReadFrameMark(walked[i]), i);
    ASSERT_EQ(walked[i].At(0, 0) >> 24, 0xFFu);
  }
  ExpectJumpsMatchTheWalk(path, walked);
}

INSTANTIATE_TEST_SUITE_P(Avi, EveryCodec,
                         ::testing::Values("mpeg4.avi", "bframes.avi", "mjpeg.avi"));

TEST(FfmpegVideoReader, DecodesForwardAndSeeksOnlyToTheKeyFrameBefore) {
  FfmpegVideoReader reader;
  ASSERT_EQ(reader.OpenVideo(Videos::Path("mpeg4.avi")), VideoReader::kOk);
  EXPECT_EQ(reader.FrameCount(), kFrames);
  EXPECT_DOUBLE_EQ(reader.FrameRate(), 25.0);
  Picture picture;
  // Key frames every 12 frames: 0, 12, 24, 36. Opening decodes frame 0.
  EXPECT_EQ(reader.DecodedFrames(), 1);
  const struct {
    int index;
    long decoded;  // frames decoded by this call
    long seeks;
  } steps[] = {
      {0, 0, 0},  {1, 1, 0}, {5, 4, 0},  // forward, decoding on
      {5, 0, 0},                         // the same frame again
      {11, 6, 0},                        // no key frame in between: decode on
      {30, 7, 1},                        // skips to key frame 24, decodes 24..30
      {26, 3, 1},                        // back to 24, decodes 24..26
      {12, 1, 1},                        // back onto a key frame
  };
  for (const auto& step : steps) {
    const long decoded = reader.DecodedFrames();
    const long seeks = reader.Seeks();
    reader.LoadFrame(step.index, picture);
    EXPECT_EQ(ReadFrameMark(picture), step.index);
    EXPECT_EQ(reader.DecodedFrames() - decoded, step.decoded) << "frame " << step.index;
    EXPECT_EQ(reader.Seeks() - seeks, step.seeks) << "frame " << step.index;
  }
}

TEST(FfmpegVideoReader, IndexOutsideTheStreamLeavesThePictureUnchanged) {
  FfmpegVideoReader reader;
  Picture picture = Untouched();
  reader.LoadFrame(0, picture);  // nothing open
  ASSERT_EQ(reader.OpenVideo(Videos::Path("mjpeg.avi")), VideoReader::kOk);
  for (int index : {kFrames, kFrames + 1000, -1}) reader.LoadFrame(index, picture);
  EXPECT_EQ(picture.pixels, Untouched().pixels);
  reader.LoadFrame(kFrames - 1, picture);
  EXPECT_EQ(ReadFrameMark(picture), kFrames - 1);
}

TEST(FfmpegVideoReader, OpeningReplacesAndClosingForgets) {
  FfmpegVideoReader reader;
  ASSERT_EQ(reader.OpenVideo(Videos::Path("mpeg4.avi")), VideoReader::kOk);
  Picture picture;
  reader.LoadFrame(20, picture);
  ASSERT_EQ(reader.OpenVideo(Videos::Path("mjpeg.avi")), VideoReader::kOk);
  reader.LoadFrame(3, picture);
  EXPECT_EQ(ReadFrameMark(picture), 3);
  // A colon in a file name is not a protocol prefix.
  TempDir dir;
  const std::string colon = dir.File("line:1.avi");
  std::filesystem::copy_file(Videos::Path("mpeg4.avi"), colon);
  ASSERT_EQ(reader.OpenVideo(colon), VideoReader::kOk);
  reader.LoadFrame(4, picture);
  EXPECT_EQ(ReadFrameMark(picture), 4);
  EXPECT_EQ(reader.OpenVideo(Videos::Path("missing.avi")), VideoReader::kCannotOpen);
  EXPECT_FALSE(reader.IsOpen());
  EXPECT_EQ(reader.FrameCount(), 0);
  reader.LoadFrame(3, picture);
  EXPECT_EQ(ReadFrameMark(picture), 4);
}

TEST(FfmpegVideoReader, OpenFailuresGiveTheirCodes) {
  TempDir dir;
  WriteBytes(dir.File("text.avi"), std::vector<uint8_t>(2000, 'a'));
  WriteBytes(dir.File("empty.avi"), {});
  // A FourCC no decoder knows, in the stream header and the bitmap header.
  std::vector<uint8_t> unknown = ReadAll(Videos::Path("mpeg4.avi"));
  for (const char* tag : {"FMP4", "fmp4"}) {
    auto at = unknown.begin();
    while ((at = std::search(at, unknown.end(), tag, tag + 4)) != unknown.end()) {
      std::copy_n("QQQQ", 4, at);
    }
  }
  WriteBytes(dir.File("unknown.avi"), unknown);
  const struct {
    std::string path;
    int code;
  } cases[] = {
      {dir.File("missing.avi"), VideoReader::kCannotOpen},
      {dir.File(""), VideoReader::kCannotOpen},  // a folder
      {dir.File("text.avi"), VideoReader::kUnknownFormat},
      {dir.File("empty.avi"), VideoReader::kUnknownFormat},
      {Videos::Path("sound_only.avi"), VideoReader::kNoVideoStream},
      {dir.File("unknown.avi"), VideoReader::kNoDecoder},
  };
  FfmpegVideoReader reader;
  for (const auto& c : cases) {
    EXPECT_EQ(reader.OpenVideo(c.path), c.code) << c.path;
    EXPECT_FALSE(reader.IsOpen()) << c.path;
  }
}

// A header that claims 2^31 - 1 frames (in the main header and the stream's):
// the video ends at its last frame that decodes, found through the index or,
// with the index gone too, by decoding the end.
TEST(FfmpegVideoReader, AHeaderClaimingMoreFramesEndsAtTheLastThatDecodes) {
  TempDir dir;
  std::vector<uint8_t> bytes = ReadAll(Videos::Path("mpeg4.avi"));
  auto patch = [&bytes](const char* chunk, size_t offset) {
    const auto at = std::search(bytes.begin(), bytes.end(), chunk, chunk + 4);
    ASSERT_NE(at, bytes.end()) << chunk;
    std::copy_n("\xFF\xFF\xFF\x7F", 4, at + 8 + static_cast<ptrdiff_t>(offset));
  };
  patch("avih", 16);  // dwTotalFrames
  patch("strh", 32);  // dwLength
  WriteBytes(dir.File("claims.avi"), bytes);
  const auto idx1 = std::search(bytes.begin(), bytes.end(), "idx1", "idx1" + 4);
  ASSERT_NE(idx1, bytes.end());
  std::copy_n("JUNK", 4, idx1);
  WriteBytes(dir.File("claims_no_index.avi"), bytes);
  for (const char* name : {"claims.avi", "claims_no_index.avi"}) {
    SCOPED_TRACE(name);
    FfmpegVideoReader reader;
    ASSERT_EQ(reader.OpenVideo(dir.File(name)), VideoReader::kOk);
    EXPECT_EQ(reader.FrameCount(), kFrames);
    Picture picture = Untouched();
    reader.LoadFrame(kFrames - 1, picture);
    EXPECT_EQ(ReadFrameMark(picture), kFrames - 1);
    reader.LoadFrame(0, picture);
    EXPECT_EQ(ReadFrameMark(picture), 0);
  }
}

// Special files are refused before FFmpeg opens them: a FIFO would block for
// ever, a device never end.
TEST(FfmpegVideoReader, OnlyARegularFileIsOpened) {
  TempDir dir;
  const std::string fifo = dir.File("fifo.avi");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  FfmpegVideoReader reader;
  for (const std::string& path : {fifo, std::string("/dev/zero"), dir.File("")}) {
    EXPECT_EQ(reader.OpenVideo(path), VideoReader::kCannotOpen) << path;
    EXPECT_FALSE(reader.IsOpen());
  }
}

// A cut file decodes the frames it still holds, numbered as in the whole file;
// a frame lost in the cut shows an earlier one or leaves the picture alone.
TEST(FfmpegVideoReader, TruncatedFileDecodesWhatItHolds) {
  TempDir dir;
  const std::vector<uint8_t> whole = ReadAll(Videos::Path("bframes.avi"));
  const char movi[] = "movi";
  const size_t frames = std::search(whole.begin(), whole.end(), movi, movi + 4) - whole.begin();
  const size_t rest = whole.size() - frames;
  for (size_t keep : {frames + rest * 6 / 10, frames + rest / 4, frames / 2, size_t{100}}) {
    SCOPED_TRACE(keep);
    const std::string path = dir.File("cut" + std::to_string(keep) + ".avi");
    WriteBytes(path, std::vector<uint8_t>(whole.begin(), whole.begin() + keep));
    FfmpegVideoReader reader;
    const int code = reader.OpenVideo(path);
    if (keep < frames) {
      EXPECT_EQ(code, VideoReader::kUnknownFormat);
      continue;
    }
    ASSERT_EQ(code, VideoReader::kOk);
    const std::vector<Picture> walked = DecodeInOrder(path);
    int intact = 0;
    while (intact < kFrames && ReadFrameMark(walked[intact]) == intact) ++intact;
    EXPECT_GE(intact, 5);
    ExpectJumpsMatchTheWalk(path, walked, true);
  }
}

// A headless run nobody watches: the picture is decoded until one exists (so
// that what the drive does with it stays the same), and never again.
TEST(UnwatchedVideoReader, DecodesOnlyUntilThereIsAPicture) {
  FfmpegVideoReader real;
  UnwatchedVideoReader reader(real);
  EXPECT_FALSE(reader.DecodesPictures());
  ASSERT_EQ(reader.OpenVideo(Videos::Path("mpeg4.avi")), VideoReader::kOk);
  EXPECT_TRUE(reader.IsOpen());
  EXPECT_EQ(reader.FrameCount(), kFrames);
  Picture picture;
  reader.LoadFrame(kFrames + 5, picture);
  EXPECT_TRUE(picture.Empty());
  reader.LoadFrame(3, picture);
  EXPECT_EQ(ReadFrameMark(picture), 3);
  const long decoded = real.DecodedFrames();
  for (int index = 4; index < kFrames; ++index) reader.LoadFrame(index, picture);
  EXPECT_EQ(real.DecodedFrames(), decoded);
  EXPECT_EQ(ReadFrameMark(picture), 3);
  reader.Close();
  EXPECT_FALSE(real.IsOpen());
}

// A screenshot at the end of such a run: the picture gets the frame the drive
// asked for last (not one outside the file, which would have left it as it
// was), from the file it was asked of even when a clip was opened since, and
// nothing else is decoded.
TEST(UnwatchedVideoReader, DecodesTheFrameLastAskedForOnlyWhenTheScreenshotWantsIt) {
  FfmpegVideoReader real;
  UnwatchedVideoReader reader(real);
  ASSERT_EQ(reader.OpenVideo(Videos::Path("mpeg4.avi")), VideoReader::kOk);
  Picture picture;
  reader.LoadFrame(3, picture);
  for (int index = 4; index <= 17; ++index) reader.LoadFrame(index, picture);
  reader.LoadFrame(kFrames + 5, picture);
  EXPECT_EQ(ReadFrameMark(picture), 3);
  const long walked = real.DecodedFrames();
  reader.DecodeLastAsked();
  EXPECT_EQ(ReadFrameMark(picture), 17);
  EXPECT_LE(real.DecodedFrames() - walked, 17 - 3);
  const long once = real.DecodedFrames();
  reader.DecodeLastAsked();
  EXPECT_EQ(real.DecodedFrames(), once);

  reader.LoadFrame(25, picture);
  ASSERT_EQ(reader.OpenVideo(Videos::Path("mjpeg.avi")), VideoReader::kOk);
  reader.DecodeLastAsked();
  EXPECT_EQ(ReadFrameMark(picture), 25);
  reader.LoadFrame(6, picture);
  reader.DecodeLastAsked();
  EXPECT_EQ(ReadFrameMark(picture), 6);

  // A new drive forgets what the last one asked for, with its picture.
  reader.LoadFrame(30, picture);
  reader.ForgetAsked();
  reader.DecodeLastAsked();
  EXPECT_EQ(ReadFrameMark(picture), 6);
}

}  // namespace
}  // namespace varnok
