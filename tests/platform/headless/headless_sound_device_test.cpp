/*
 * Tests a sound device that plays nothing but keeps each channel's state against a clock the test
 * sets by hand, so when a sound ends follows from the buffer's length, the frequency ratio and
 * clock time. SetUp writes two 16-bit 8000 Hz tone files into a temporary folder: one second mono
 * and half a second stereo. Loaded makes a buffer of the one-second file and binds it to a
 * channel. Each test then moves clock.now and reads Status, Volume, Frequency or the event log.
 */
#include "platform/headless/headless_sound_device.h"

#include <gtest/gtest.h>

#include "platform/ffmpeg/ffmpeg_wav.h"
#include "platform/ffmpeg/wav_writer.h"
#include "platform/headless/sound_fixtures.h"

namespace varnok {
namespace {

class HeadlessSound : public ::testing::Test {
 protected:
  void SetUp() override {
    // 8000 frames at 8000 Hz make exactly 1.0 s, the length every timing check below counts on.
    WriteBytes(dir.File("one.wav"), ToneWav(8000, 1, 1.0));
    WriteBytes(dir.File("stereo.wav"), ToneWav(8000, 2, 0.5));
  }

  SoundDevice::BufferId Loaded(int channel) {
    const auto buffer = device.CreateBuffer(dir.File("one.wav"));
    device.SetBuffer(channel, buffer);
    return buffer;
  }

  TempDir dir;
  SteppedClock clock;
  // Declared after clock because members are built in declaration order, and the device is handed
  // the clock when it is constructed.
  HeadlessSoundDevice device{clock};
};

TEST_F(HeadlessSound, OneShotRunsOutAtItsLength) {
  Loaded(3);
  clock.now = 10;
  device.Play(3);
  // Played at 10 with a 1 s buffer, the sound is still playing just before 11 and silent from 11
  // itself on.
  clock.now = 10.999L;
  EXPECT_EQ(device.Status(3), SoundDevice::kPlaying);
  clock.now = 11;
  EXPECT_EQ(device.Status(3), SoundDevice::kSilent);
  device.Play(3);  // rewinds
  // The second Play started at 11, so at 11.5 the channel is half way through again.
  clock.now = 11.5L;
  EXPECT_EQ(device.Status(3), SoundDevice::kPlaying);
}

TEST_F(HeadlessSound, FrequencyRatioScalesTheRemainingTime) {
  Loaded(0);
  // A ratio of 2 reports 8000 x 2 = 16000 Hz and halves the one-second length to 0.5 s.
  device.SetFrequencyRate(0, 2.0);
  EXPECT_EQ(device.Frequency(0), 16000);
  device.Play(0);
  clock.now = 0.499L;
  EXPECT_EQ(device.Status(0), SoundDevice::kPlaying);
  clock.now = 0.5L;
  EXPECT_EQ(device.Status(0), SoundDevice::kSilent);

  // Half the sound at the own rate, then the other half twice as fast.
  device.SetFrequencyRate(0, 1.0);
  // Played at 0.5 with ratio 1, 0.5 s of sound is left at 1.0; ratio 2 then plays that half in
  // 0.25 s, so it ends at 1.25.
  device.Play(0);
  clock.now = 1.0L;
  device.SetFrequencyRate(0, 2.0);
  clock.now = 1.249L;
  EXPECT_EQ(device.Status(0), SoundDevice::kPlaying);
  clock.now = 1.25L;
  EXPECT_EQ(device.Status(0), SoundDevice::kSilent);
}

TEST_F(HeadlessSound, LoopNeverRunsOutAndStopSilencesIt) {
  Loaded(7);
  device.LoopPlay(7);
  clock.now = 1000.25L;
  // Started at 0 and looping, the channel still reports both flags a thousand seconds later.
  EXPECT_EQ(device.Status(7), SoundDevice::kPlaying | SoundDevice::kLooping);
  device.Stop(7);
  clock.now = 2000;
  EXPECT_EQ(device.Status(7), SoundDevice::kSilent);
  device.Play(7);
  // Play after a stopped loop reports playing without the looping flag.
  EXPECT_EQ(device.Status(7), SoundDevice::kPlaying);
}

TEST_F(HeadlessSound, ChannelsKeepVolumeAndFrequencyAsRequested) {
  const auto buffer = Loaded(1);
  // Values such as -12345 and 250 come back exactly as set.
  for (int volume : {-500, 0, -10000, -12345, 250}) {
    device.SetVolume(1, volume);
    EXPECT_EQ(device.Volume(1), volume);
  }
  device.SetFrequencyRate(1, 1.33333);
  EXPECT_EQ(device.Frequency(1), 10666);  // 8000 x 1.33333 = 10666.64
  // Binding a buffer again resets the frequency to the buffer's own 8000 Hz but keeps the volume.
  device.SetBuffer(1, buffer);
  EXPECT_EQ(device.Frequency(1), 8000);
  EXPECT_EQ(device.Volume(1), 250);
}

TEST_F(HeadlessSound, EmptyChannelsDoNothingAndChannelNumbersAreChecked) {
  // Channel 5 has no buffer, so none of these calls changes its state or adds to the log; valid
  // numbers run from 0 to kChannels - 1.
  device.Play(5);
  device.LoopPlay(5);
  device.SetVolume(5, -300);
  device.SetFrequencyRate(5, 2);
  EXPECT_EQ(device.Status(5), SoundDevice::kSilent);
  EXPECT_EQ(device.Volume(5), 0);
  EXPECT_FALSE(device.HasBuffer(5));
  EXPECT_TRUE(device.Events().empty());
  EXPECT_NO_THROW(device.Status(SoundDevice::kChannels - 1));
  EXPECT_THROW(device.Play(SoundDevice::kChannels), SoundError);
  EXPECT_THROW(device.Status(-1), SoundError);
}

TEST_F(HeadlessSound, LogsWhatWasDone) {
  // The clock is set before any call, so every logged event carries time 2.
  clock.now = 2;
  const auto buffer = Loaded(4);
  device.SetVolume(4, -700);
  device.SetFrequencyRate(4, 0.5);
  device.LoopPlay(4);
  device.Play(9);  // no buffer: not done, not logged
  device.Stop(4);
  device.FreeBuffer(buffer);
  // Channel -1 marks buffer operations tied to no channel; the value column holds a buffer id, a
  // volume, a ratio or 0.
  const std::vector<std::tuple<int, SoundOp, double>> expected = {
      {-1, SoundOp::kCreateBuffer, buffer}, {4, SoundOp::kSetBuffer, buffer},
      {4, SoundOp::kSetVolume, -700},       {4, SoundOp::kSetFrequencyRate, 0.5},
      {4, SoundOp::kLoopPlay, 0},           {4, SoundOp::kStop, 0},
      {-1, SoundOp::kFreeBuffer, buffer},
  };
  std::vector<std::tuple<int, SoundOp, double>> logged;
  for (const SoundEvent& e : device.Events()) {
    logged.emplace_back(e.channel, e.op, e.value);
    EXPECT_EQ(e.time, 2);
  }
  EXPECT_EQ(logged, expected);
  // The create event also records the path the buffer came from.
  EXPECT_EQ(device.Events()[0].text, dir.File("one.wav"));
  EXPECT_STREQ(SoundOpName(SoundOp::kLoopPlay), "loop-play");
  device.ClearEvents();
  EXPECT_TRUE(device.Events().empty());
}

TEST_F(HeadlessSound, WithoutALogTheChannelsStillAnswer) {
  // With logging off, the channel state still follows every call: the last loop leaves volume -999
  // and 8000 x 0.5 = 4000 Hz.
  device.KeepLog(false);
  Loaded(4);
  for (int tick = 0; tick < 1000; ++tick) {
    device.SetVolume(4, -tick);
    device.SetFrequencyRate(4, 0.5);
    device.LoopPlay(4);
  }
  EXPECT_TRUE(device.Events().empty());
  EXPECT_EQ(device.Volume(4), -999);
  EXPECT_EQ(device.Frequency(4), 4000);
  EXPECT_EQ(device.Status(4), SoundDevice::kPlaying | SoundDevice::kLooping);
}

TEST_F(HeadlessSound, FreedBufferStaysWithTheChannelsThatHoldIt) {
  const auto buffer = Loaded(2);
  device.LoopPlay(2);
  // Freeing removes the id from the buffer table but leaves channel 2 playing it; only FreeAll
  // empties the channels.
  device.FreeBuffer(buffer);
  EXPECT_EQ(device.Status(2), SoundDevice::kPlaying | SoundDevice::kLooping);
  device.SetBuffer(3, buffer);  // gone from the table
  EXPECT_FALSE(device.HasBuffer(3));
  device.FreeAll();
  EXPECT_FALSE(device.HasBuffer(2));
  EXPECT_EQ(device.Status(2), SoundDevice::kSilent);
}

TEST_F(HeadlessSound, BadWavFailsWithTheParsersText) {
  WriteBytes(dir.File("bad.wav"), {'R', 'I', 'F', 'F'});
  for (const std::string& path : {dir.File("bad.wav"), dir.File("missing.wav")}) {
    std::string parserError;
    // Called only to learn the error text the parser gives for this path.
    LoadWav(path, &parserError);
    try {
      device.CreateBuffer(path);
      ADD_FAILURE() << path;
    } catch (const SoundError& e) {
      EXPECT_EQ(e.what(), parserError);
    }
    // PlayFile fails on the same files as CreateBuffer.
    EXPECT_THROW(device.PlayFile(path), SoundError);
  }
}

TEST_F(HeadlessSound, AnAdpcmSoundPlaysForItsDecodedLength) {
  test::WriteWav(dir.File("ima.wav"), {"adpcm_ima_wav", 22050, 2}, test::Tone(22050, 2, 1.0));
  const auto buffer = device.CreateBuffer(dir.File("ima.wav"));
  const double seconds = device.BufferSeconds(buffer);
  // IMA ADPCM pads its last block with silence, so the decoded length is at least the 1.0 s
  // encoded and stays under 1.1 s.
  EXPECT_GE(seconds, 1.0);
  EXPECT_LT(seconds, 1.1);  // the last block filled with silence
  EXPECT_DOUBLE_EQ(device.BufferSeconds(Loaded(1)), 1.0);
  // An id that was never made reports 0 seconds.
  EXPECT_EQ(device.BufferSeconds(buffer + 100), 0);
  device.SetBuffer(5, buffer);
  device.Play(5);
  // The clock starts at 0 in this test, so the sound ends at its decoded length.
  clock.now = seconds - 0.001;
  EXPECT_EQ(device.Status(5), SoundDevice::kPlaying);
  clock.now = seconds + 0.001;
  EXPECT_EQ(device.Status(5), SoundDevice::kSilent);
}

TEST_F(HeadlessSound, BackgroundPlaysOutsideTheChannelsInClockTime) {
  // The background file has its own timing: stereo.wav lasts 0.5 s from time 0.
  device.PlayFile(dir.File("stereo.wav"));
  clock.now = 0.499L;
  EXPECT_TRUE(device.FilePlaying());
  clock.now = 0.5L;
  EXPECT_FALSE(device.FilePlaying());

  const std::vector<short> pcm(2 * 4000);  // 2 s of stereo at 2000 Hz
  // 4000 frames at 2000 Hz last 2 s; started at 0.5, the track runs to 2.5, and freeing its buffer
  // does not stop it.
  const auto track = device.CreateBufferPcm16(pcm.data(), 4000, 2, 2000);
  device.PlayBackground(track);
  device.FreeBuffer(track);
  clock.now = 2.4L;
  EXPECT_TRUE(device.FilePlaying());
  device.StopFile();
  EXPECT_FALSE(device.FilePlaying());
  // Background playback never takes a channel.
  for (int channel = 0; channel < SoundDevice::kChannels; ++channel) {
    ASSERT_FALSE(device.HasBuffer(channel));
  }
}

}  // namespace
}  // namespace varnok
