/*
 * Checks how LoadSounds lays out sound channels, shares decoded files, works out route sound
 * lengths and fails on bad input. Each test builds a SoundHarness, writes tone WAV files into its
 * temporary folder, fills the train and route sound lists, then loads and inspects the drive's
 * sound state and the headless device. The layout runs: train sounds, route sounds, motor rows,
 * gear rows, one more channel, then the call-out channel. Missing or unreadable files end the load
 * with a FatalError.
 */
#include "sound/sound_load.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "data/CommonUtil.h"
#include "data/fatal_error.h"
#include "platform/ffmpeg/wav_writer.h"
#include "sound_harness.h"

namespace varnok {
namespace {

using testing::SoundHarness;

// Only the file and kagen are set; the curve fields keep their defaults, which is enough for
// layout checks.
MotorSoundData MotorRow(const std::string& file, int kagen) {
  MotorSoundData row;
  row.index = file;
  row.kagen = kagen;
  return row;
}

// kagen is fixed at 1 so only the gear number varies between rows.
HensokuSoundData GearRow(const std::string& file, int gear) {
  HensokuSoundData row;
  row.index = file;
  row.kagen = 1;
  row.gear = gear;
  return row;
}

// Counts buffer creations on the headless device, so a file used by two channels can be shown to
// be decoded once.
int CreatedBuffers(const HeadlessSoundDevice& sound) {
  int n = 0;
  for (const SoundEvent& e : sound.Events()) n += e.op == SoundOp::kCreateBuffer;
  return n;
}

TEST(LoadSounds, StagesLayoutLengthsAndEveryChannelStopped) {
  SoundHarness h;
  Drive& d = h.d();
  h.TrainSounds(3);
  d.route.soundData.Add(h.Wav("long.wav", 2.6));
  // An empty name still takes a slot: channel 4 gets no buffer, and short.wav stays at channel 5.
  d.route.soundData.Add("");  // keeps its number
  d.route.soundData.Add(h.Wav("short.wav", 0.4));
  d.train.engineSound1.Add(MotorRow(h.Wav("m0.wav"), 0));
  d.train.engineSound1.Add(MotorRow("t1.wav", 1));  // a train sound file again: shared
  d.train.engineSound3.Add(GearRow(h.Wav("g0.wav"), 1));
  bool clockSet = false;
  // The callback runs after route sound lengths are known; they are whole seconds rounded down, so
  // 2.6 s gives 2 and 0.4 s gives 0.
  LoadSounds(d, [&] {
    clockSet = true;
    EXPECT_EQ(d.sound.routeSoundSeconds[0], 2);
    EXPECT_EQ(d.sound.routeSoundSeconds[1], 0);
    EXPECT_EQ(d.sound.routeSoundSeconds[2], 0);
  });
  EXPECT_TRUE(clockSet);
  EXPECT_EQ(h.progress, (std::vector<std::string>{"DirectSoundオブジェクトを作成しています(走行音)",
                                                  "DirectSoundオブジェクトを作成しています(環境音)",
                                                  "DirectSoundオブジェクトを作成しています(喚呼)",
                                                  "サウンドを読み込んでいます"}));
  const SoundState& s = d.sound;
  EXPECT_EQ(s.trainSoundCount, 3);
  EXPECT_EQ(s.routeSoundCount, 3);
  EXPECT_EQ(s.motorSoundCount, 2);
  EXPECT_EQ(s.gearSoundCount, 1);
  // 3 train + 3 route + 2 motor + 1 gear + 1 gives channel 10.
  EXPECT_EQ(s.calloutChannel, 3 + 3 + 2 + 1 + 1);
  const struct {
    int channel;
    const char* file;
  } layout[] = {{0, "t0.wav"}, {2, "t2.wav"}, {3, "long.wav"}, {4, ""}, {5, "short.wav"},
                {6, "m0.wav"}, {7, "t1.wav"}, {8, "g0.wav"},   {9, ""}, {10, ""}};
  for (const auto& c : layout) {
    EXPECT_EQ(s.channelFiles[c.channel], c.file) << c.channel;
    // A buffer exists exactly where the slot has a file name.
    EXPECT_EQ(h.sound.HasBuffer(c.channel), *c.file != 0) << c.channel;
    EXPECT_EQ(h.Status(c.channel), 0);
  }
  // t1.wav is decoded once for both its channels.
  EXPECT_EQ(CreatedBuffers(h.sound), 7);
  // Motor row levels and both masters start at 1.0 after loading.
  for (int i = 0; i < 2; ++i) EXPECT_EQ(s.motorRowLevel[i], 1.0L);
  EXPECT_EQ(s.motorMaster, 1.0L);
  EXPECT_EQ(s.gearMaster, 1.0L);
}

TEST(LoadSounds, LayoutEdgeCases) {
  {  // No [DriveSound]: route sound k is channel k; no motor rows: call-outs at D + L + 1.
    SoundHarness h;
    h.RouteSounds(2);
    h.Load();
    EXPECT_EQ(h.d().sound.channelFiles[0], "r0.wav");
    EXPECT_EQ(h.d().sound.channelFiles[1], "r1.wav");
    EXPECT_EQ(RouteSoundChannel(h.d(), 1), 1);
    // With no train sounds and 2 route sounds: 0 + 2 + 1 = 3.
    EXPECT_EQ(h.d().sound.calloutChannel, 3);
  }
  {  // An empty line inside [DriveSound] keeps the numbers after it.
    SoundHarness h;
    h.d().train.driveSound.Add(h.Wav("a.wav"));
    h.d().train.driveSound.Add("");
    h.d().train.driveSound.Add(h.Wav("c.wav"));
    h.RouteSounds(1);
    h.Load();
    EXPECT_FALSE(h.sound.HasBuffer(1));
    EXPECT_EQ(h.d().sound.channelFiles[2], "c.wav");
    EXPECT_EQ(h.d().sound.channelFiles[3], "r0.wav");
    // Playing a channel with no buffer leaves its status at 0.
    h.sound.Play(1);  // does nothing
    EXPECT_EQ(h.Status(1), 0);
  }
  {  // [KankoSound2] line n is call-out entry 22 + n, whatever its text.
    SoundHarness h;
    RouteData& r = h.d().route;
    r.kankoSound1[21] = h.Wav("k21.wav");
    r.kankoSound2.Add({0, h.Wav("23.wav")});
    r.kankoSound2.Add({1, h.Wav("k0.wav")});
    h.Load();
    const auto& k = h.d().sound.kankoBuffers;
    EXPECT_NE(k[21], 0);
    EXPECT_NE(k[22], 0);
    EXPECT_NE(k[23], 0);
    EXPECT_EQ(k[24], 0);
    EXPECT_EQ(k[0], 0);
    EXPECT_NE(k[22], k[23]);
  }
}

// A canonical PCM header keeps the byte rule exactly, even where it says more
// than the file holds; any other header has other things at its offsets, so
// the sound lasts what it decodes to.
TEST(LoadSounds, RouteSoundLengthsByTheHeaderTheFileHas) {
  SoundHarness h;
  const struct {
    const char* name;
    test::WavEncoding encoding;
    double seconds;
    int length;
  } cases[] = {
      {"pcm.wav", {"pcm_s16le", 22050, 2}, 3.2, 3},
      {"cut.wav", {"pcm_s16le", 8000, 1}, 3.0, 3},  // cut to 1 s below
      {"ima.wav", {"adpcm_ima_wav", 22050, 1}, 2.5, 2},
      {"ms.wav", {"adpcm_ms", 11025, 2}, 3.9, 3},
      {"mulaw.wav", {"pcm_mulaw", 8000, 1}, 1.9, 1},
      {"alaw.wav", {"pcm_alaw", 8000, 1}, 2.2, 2},
      {"float.wav", {"pcm_f32le", 22050, 1}, 1.5, 1},
      {"titled.wav", {"pcm_s16le", 22050, 1, "Chime"}, 2.5, 2},
  };
  for (const auto& c : cases) {
    test::WriteWav(h.dir.File(c.name), c.encoding,
                   test::Tone(c.encoding.rate, c.encoding.channels, c.seconds));
    h.d().route.soundData.Add(c.name);
  }
  // A 44-byte header plus 8000 × 2 bytes keeps one second of 8 kHz mono samples, while the header
  // still claims 3 s, and 3 is the expected length.
  std::filesystem::resize_file(h.dir.File("cut.wav"), 44 + 8000 * 2);
  h.Load();
  for (size_t k = 0; k < std::size(cases); ++k) {
    SCOPED_TRACE(cases[k].name);
    EXPECT_TRUE(h.sound.HasBuffer(static_cast<int>(k)));
    EXPECT_EQ(h.d().sound.routeSoundSeconds[k], cases[k].length);
    // For a non-canonical header, the byte rule must give a different answer from the expected
    // length, so the case would catch the wrong rule being used.
    if (!IsCanonicalPcmWav(h.dir.File(cases[k].name))) {
      EXPECT_NE(WavSeconds(h.dir.File(cases[k].name)), cases[k].length)
          << "the file does not tell the two rules apart";
    }
  }
  EXPECT_TRUE(IsCanonicalPcmWav(h.dir.File("pcm.wav")));
  EXPECT_TRUE(IsCanonicalPcmWav(h.dir.File("cut.wav")));
}

TEST(LoadSounds, AMissingOrUnusableFileEndsTheDrive) {
  {
    SoundHarness h;
    // The backslash path is turned into a path under the train folder, which the message then
    // reports.
    h.d().train.driveSound.Add("sound\\nothere.wav");
    try {
      h.Load();
      FAIL();
    } catch (const FatalError& e) {
      EXPECT_EQ(std::string(e.what()), h.dir.File("") + "sound/nothere.wav" + "が見つかりません");
    }
  }
  {
    SoundHarness h;
    // A file that starts like RIFF but holds only six bytes cannot be loaded.
    WriteBytes(h.dir.File("bad.wav"), {'R', 'I', 'F', 'F', 0, 0});
    h.d().route.soundData.Add("bad.wav");
    EXPECT_THROW(h.Load(), FatalError);
  }
  {  // Names are matched without regard to case, as on the system they were written on.
    SoundHarness h;
    std::filesystem::create_directory(h.dir.File("Sound"));
    // Written with different case in both folder and file name from the name used in the list.
    h.Wav("Sound/Run.WAV");
    h.d().train.driveSound.Add("sound\\run.wav");
    h.Load();
    EXPECT_TRUE(h.sound.HasBuffer(0));
  }
}

}  // namespace
}  // namespace varnok
