/*
 * Tests the movie player against generated AVI files, using a stepped clock and a headless sound
 * device that records each call as an event. Opening loads a file, Play starts the pictures on the
 * clock and hands any sound track to the device in the background, and CurrentFrame reports the
 * frame due at the clock's time. Close stops the sound and frees its buffer. One test repeats the
 * sound path on an OpenAL device.
 */
#include "platform/ffmpeg/ffmpeg_movie_player.h"

#include <gtest/gtest.h>

#include "platform/ffmpeg/avi_fixture.h"
#include "platform/headless/headless_sound_device.h"
#include "platform/headless/sound_fixtures.h"
#include "platform/openal/openal_sound_device.h"

namespace varnok {
namespace {

class MoviePlayerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The files are written once for the whole suite into a directory freed in TearDownTestSuite.
    dir = new TempDir;
    // 2 s of pictures at 25 frames per second with stereo sound.
    WriteAvi(dir->File("movie.avi"), {.frames = 50, .soundChannels = 2, .soundRate = 11025});
    WriteAvi(dir->File("silent.avi"), {.video = AviVideo::kMjpeg, .frames = 10});
    WriteAvi(dir->File("sound_only.avi"), {.video = AviVideo::kNone, .soundChannels = 1});
    // 500 bytes of 'x', which is no AVI at all.
    WriteBytes(dir->File("text.avi"), std::vector<uint8_t>(500, 'x'));
  }
  static void TearDownTestSuite() { delete dir; }
  static std::string Path(const char* name) { return dir->File(name); }

  std::vector<SoundEvent> EventsOf(SoundOp op) const {
    std::vector<SoundEvent> found;
    for (const SoundEvent& e : sound.Events()) {
      if (e.op == op) found.push_back(e);
    }
    return found;
  }

  static inline TempDir* dir = nullptr;
  // Member order matters: the clock and the sound device are built before the player that takes
  // them, and destroyed after it.
  SteppedClock clock;
  HeadlessSoundDevice sound{clock};
  FfmpegMoviePlayer player{sound, clock};
};

TEST_F(MoviePlayerTest, PlaysPicturesOnTheClockWithTheSoundTrackInTheBackground) {
  ASSERT_TRUE(player.Open(Path("movie.avi")));
  EXPECT_TRUE(player.Loaded());
  EXPECT_TRUE(player.HasSound());
  EXPECT_NEAR(player.DurationSeconds(), 2.0, 0.01);
  Picture picture;
  EXPECT_FALSE(player.CurrentFrame(picture));  // not started
  // The clock is set before Play, so frame times count from 100.
  clock.now = 100;
  player.Play();
  const auto played = EventsOf(SoundOp::kPlayBackground);
  ASSERT_EQ(played.size(), 1u);
  // The background play uses the buffer created for the sound track.
  EXPECT_EQ(played[0].value, EventsOf(SoundOp::kCreateBuffer).at(0).value);
  EXPECT_TRUE(sound.FilePlaying());

  const struct {
    long double at;
    bool fresh;
    int frame;
  } steps[] = {{100, true, 0},     {100.02L, false, 0}, {100.5L, true, 12},
               {101.0L, true, 25}, {101.99L, true, 49}, {105, false, 49}};
  for (const auto& step : steps) {
    clock.now = step.at;
    EXPECT_EQ(player.CurrentFrame(picture), step.fresh) << static_cast<double>(step.at);
    EXPECT_EQ(ReadFrameMark(picture), step.frame) << static_cast<double>(step.at);
  }
  // Once past the end, both the pictures and the sound have stopped.
  EXPECT_FALSE(player.Playing());
  EXPECT_FALSE(sound.FilePlaying());
}

TEST_F(MoviePlayerTest, SoundGoesOnUntilClosed) {
  ASSERT_TRUE(player.Open(Path("movie.avi")));
  player.Play();
  clock.now = 1;
  EXPECT_TRUE(player.Playing());
  player.Close();
  EXPECT_FALSE(player.Loaded());
  EXPECT_FALSE(player.Playing());
  EXPECT_FALSE(sound.FilePlaying());
  // Close frees exactly one buffer, the sound track's.
  EXPECT_EQ(EventsOf(SoundOp::kFreeBuffer).size(), 1u);
}

TEST_F(MoviePlayerTest, MovieWithoutSoundPlaysSilently) {
  ASSERT_TRUE(player.Open(Path("silent.avi")));
  EXPECT_FALSE(player.HasSound());
  player.Play();
  EXPECT_TRUE(EventsOf(SoundOp::kPlayBackground).empty());
  Picture picture;
  // Without sound, the first frame is still shown at once after Play.
  EXPECT_TRUE(player.CurrentFrame(picture));
  EXPECT_EQ(ReadFrameMark(picture), 0);
  EXPECT_TRUE(player.Playing());
}

TEST_F(MoviePlayerTest, UnplayableFilesDoNotOpen) {
  // A missing file, a non-AVI file and an AVI with no video all fail, and none of them leaves any
  // sound event.
  for (const char* name : {"missing.avi", "text.avi", "sound_only.avi"}) {
    EXPECT_FALSE(player.Open(Path(name))) << name;
    EXPECT_FALSE(player.Loaded()) << name;
  }
  EXPECT_TRUE(sound.Events().empty());
}

TEST_F(MoviePlayerTest, SoundTrackReachesARealDevice) {
  // Runs the same Open, Play and Close steps on a real OpenAL device with null output preferred.
  PreferOpenAlNullOutput();
  OpenAlSoundDevice device;
  FfmpegMoviePlayer onDevice(device, clock);
  ASSERT_TRUE(onDevice.Open(Path("movie.avi")));
  onDevice.Play();
  EXPECT_TRUE(device.FilePlaying());
  onDevice.Close();
  EXPECT_FALSE(device.FilePlaying());
}

}  // namespace
}  // namespace varnok
