/*
 * Tests the OpenAL device by real playback. SetUp asks OpenAL Soft for its null output before any
 * device opens, so sounds run out in real time without a sound card, and tests poll Status with
 * WaitFor. Both tone files last about 0.1 s (2205 frames at 22050 Hz, 1102 at 11025 Hz). The last
 * two tests send the mix to the wave driver and measure the recorded file, which works only in a
 * process where OpenAL was not set up before.
 */
#include "platform/openal/openal_sound_device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <thread>

#include "platform/ffmpeg/ffmpeg_wav.h"
#include "platform/ffmpeg/wav_writer.h"
#include "platform/headless/sound_fixtures.h"

namespace varnok {
namespace {

using namespace std::chrono_literals;

// Polls until `done` holds; generous, since the machine may be busy.
bool WaitFor(const std::function<bool()>& done) {
  // Polls every 10 ms for up to 5 s and returns false on timeout, leaving it to the caller to
  // assert or ignore the result.
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

class OpenAlSound : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must run before the test builds its device; an output already chosen in the environment is
    // kept.
    PreferOpenAlNullOutput();
    WriteBytes(dir.File("short.wav"), ToneWav(22050, 1, 0.1));
    WriteBytes(dir.File("stereo.wav"), ToneWav(11025, 2, 0.1));
  }

  SoundDevice::BufferId Loaded(SoundDevice& device, int channel,
                               const std::string& name = "short.wav") {
    const auto buffer = device.CreateBuffer(dir.File(name));
    device.SetBuffer(channel, buffer);
    return buffer;
  }

  TempDir dir;
};

TEST_F(OpenAlSound, AllChannelsPlayAndNumbersOutsideRaise) {
  OpenAlSoundDevice device;
  const auto buffer = device.CreateBuffer(dir.File("short.wav"));
  // Every channel holds the same buffer and loops at once.
  for (int channel = 0; channel < SoundDevice::kChannels; ++channel) {
    device.SetBuffer(channel, buffer);
    device.LoopPlay(channel);
  }
  for (int channel = 0; channel < SoundDevice::kChannels; ++channel) {
    ASSERT_EQ(device.Status(channel), SoundDevice::kPlaying | SoundDevice::kLooping) << channel;
  }
  const std::function<void(int)> operations[] = {
      [&](int c) { device.SetBuffer(c, buffer); },
      [&](int c) { device.Play(c); },
      [&](int c) { device.LoopPlay(c); },
      [&](int c) { device.Stop(c); },
      [&](int c) { device.Status(c); },
      [&](int c) { device.SetVolume(c, 0); },
      [&](int c) { device.Volume(c); },
      [&](int c) { device.SetFrequencyRate(c, 1); },
      [&](int c) { device.Frequency(c); },
      [&](int c) { device.HasBuffer(c); },
  };
  // Each channel operation must reject both one past the last channel and -1.
  for (const auto& operation : operations) {
    EXPECT_THROW(operation(SoundDevice::kChannels), SoundError);
    EXPECT_THROW(operation(-1), SoundError);
  }
}

TEST_F(OpenAlSound, OneShotPlaysOutInRealTime) {
  OpenAlSoundDevice device;
  Loaded(device, 0);
  device.Play(0);
  EXPECT_EQ(device.Status(0), SoundDevice::kPlaying);
  // The 0.1 s sound has to run out on its own within the 5 s wait.
  EXPECT_TRUE(WaitFor([&] { return device.Status(0) == SoundDevice::kSilent; }));
  device.Play(0);  // rewinds: plays again from the start
  EXPECT_EQ(device.Status(0), SoundDevice::kPlaying);
}

TEST_F(OpenAlSound, LoopingReportsFiveUntilStopped) {
  OpenAlSoundDevice device;
  Loaded(device, 12, "stereo.wav");
  device.LoopPlay(12);
  // 300 ms is three times the sound's length, so a loop that had not repeated would already be
  // silent.
  std::this_thread::sleep_for(300ms);  // three times the sound's length
  EXPECT_EQ(device.Status(12), SoundDevice::kPlaying | SoundDevice::kLooping);
  device.Stop(12);
  EXPECT_EQ(device.Status(12), SoundDevice::kSilent);
  // Waiting longer than the sound lasts shows Stop did not just pause it.
  std::this_thread::sleep_for(150ms);
  EXPECT_EQ(device.Status(12), SoundDevice::kSilent);
  device.Play(12);
  EXPECT_EQ(device.Status(12), SoundDevice::kPlaying);
}

TEST_F(OpenAlSound, VolumeAndFrequencyAreReportedAsRequested) {
  OpenAlSoundDevice device;
  const auto buffer = Loaded(device, 3);
  EXPECT_EQ(device.Frequency(3), 22050);
  for (int volume : {-500, 0, -10000, -12345, 250}) {
    device.SetVolume(3, volume);
    EXPECT_EQ(device.Volume(3), volume);
  }
  const struct {
    double ratio;
    int frequency;
  } rates[] = {{0.5, 11025}, {1.33333, 29399}, {0.99999, 22049}, {2.0, 44100}, {0.0, 0}};
  for (const auto& rate : rates) {
    device.SetFrequencyRate(3, rate.ratio);
    EXPECT_EQ(device.Frequency(3), rate.frequency) << rate.ratio;
  }
  // Rebinding restores the buffer's own 22050 Hz but keeps volume 250.
  device.SetBuffer(3, buffer);
  EXPECT_EQ(device.Frequency(3), 22050);
  EXPECT_EQ(device.Volume(3), 250);
}

TEST_F(OpenAlSound, EmptyChannelsDoNothing) {
  OpenAlSoundDevice device;
  device.Play(8);
  device.LoopPlay(8);
  device.Stop(8);
  device.SetVolume(8, -300);
  device.SetFrequencyRate(8, 2);
  EXPECT_FALSE(device.HasBuffer(8));
  EXPECT_EQ(device.Status(8), SoundDevice::kSilent);
  EXPECT_EQ(device.Volume(8), 0);
  // Unlike the headless device, an empty channel here also reports frequency 0.
  EXPECT_EQ(device.Frequency(8), 0);
}

TEST_F(OpenAlSound, ChannelsKeepTheirBufferWhenItIsFreed) {
  OpenAlSoundDevice device;
  const auto buffer = Loaded(device, 20);
  device.SetBuffer(21, buffer);
  device.LoopPlay(20);
  // Channels 20 and 21 still play the freed buffer; only binding it to channel 22 is refused, and
  // Reinitialise empties the channels.
  device.FreeBuffer(buffer);
  EXPECT_EQ(device.Status(20), SoundDevice::kPlaying | SoundDevice::kLooping);
  device.Play(21);
  EXPECT_EQ(device.Status(21), SoundDevice::kPlaying);
  device.SetBuffer(22, buffer);
  EXPECT_FALSE(device.HasBuffer(22));
  EXPECT_TRUE(device.Reinitialise());
  EXPECT_FALSE(device.HasBuffer(20));
  EXPECT_EQ(device.Status(20), SoundDevice::kSilent);
}

TEST_F(OpenAlSound, UnusableFilesRaiseWithAClearText) {
  OpenAlSoundDevice device;
  WriteBytes(dir.File("garbage.wav"), {'M', 'Z', 0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
  // A file that is not RIFF and one whose format tag the parser does not take, beside a missing
  // file.
  WriteBytes(dir.File("unknown.wav"),
             RiffWave({{"fmt ", FormatChunk(0x1234, 1, 8000, 4)}, {"data", {0, 0}}}));
  for (const char* name : {"missing.wav", "garbage.wav", "unknown.wav"}) {
    std::string expected;
    LoadWav(dir.File(name), &expected);
    try {
      device.CreateBuffer(dir.File(name));
      ADD_FAILURE() << name;
    } catch (const SoundError& e) {
      // The device's text equals the parser's and so names the file.
      EXPECT_EQ(e.what(), expected);
      EXPECT_NE(expected.find(name), std::string::npos);
    }
  }
  EXPECT_THROW(device.PlayFile(dir.File("garbage.wav")), SoundError);
}

TEST_F(OpenAlSound, AnAdpcmBufferPlaysForItsDecodedLength) {
  OpenAlSoundDevice device;
  // MS ADPCM pads its last block, so 0.2 s of tone decodes to at least 0.2 s and less than 0.3 s.
  test::WriteWav(dir.File("ms.wav"), {"adpcm_ms", 22050, 2}, test::Tone(22050, 2, 0.2));
  const auto buffer = Loaded(device, 7, "ms.wav");
  EXPECT_GE(device.BufferSeconds(buffer), 0.2);
  EXPECT_LT(device.BufferSeconds(buffer), 0.3);  // the last block filled with silence
  EXPECT_EQ(device.BufferSeconds(buffer + 100), 0);
  device.Play(7);
  EXPECT_EQ(device.Status(7), SoundDevice::kPlaying);
  EXPECT_TRUE(WaitFor([&] { return device.Status(7) == SoundDevice::kSilent; }));
}

TEST_F(OpenAlSound, BackgroundPlaysBesideTheChannels) {
  OpenAlSoundDevice device;
  device.PlayFile(dir.File("stereo.wav"));
  EXPECT_TRUE(device.FilePlaying());
  EXPECT_TRUE(WaitFor([&] { return !device.FilePlaying(); }));

  // Freeing the track right after starting it must not stop the 1 s of playback before StopFile
  // does.
  const std::vector<short> pcm(2 * 44100);  // 1 s of stereo silence
  const auto track = device.CreateBufferPcm16(pcm.data(), 44100, 2, 44100);
  device.PlayBackground(track);
  device.FreeBuffer(track);
  EXPECT_TRUE(device.FilePlaying());
  device.StopFile();
  EXPECT_FALSE(device.FilePlaying());
}

TEST_F(OpenAlSound, SilentOutputPlaysOutLikeADevice) {
  // The silent output runs sounds out in time just as a device does.
  OpenAlSoundDevice device(OpenAlSoundDevice::Output::kSilent);
  Loaded(device, 319);
  device.Play(319);
  EXPECT_EQ(device.Status(319), SoundDevice::kPlaying);
  EXPECT_TRUE(WaitFor([&] { return device.Status(319) == SoundDevice::kSilent; }));
}

TEST_F(OpenAlSound, FactoryFallsBackToSilentMixingWithANote) {
  SteppedClock clock;
  // Starts with text so the test sees the factory overwrite it, with an empty string when the
  // default device opens.
  std::string message = "stale";
  const auto device = CreateSoundDevice(clock, &message);
  EXPECT_NE(dynamic_cast<OpenAlSoundDevice*>(device.get()), nullptr);
  // With the null output named the default device opens; without it a
  // machine without a sound card gets the silent mixing.
  const char* drivers = std::getenv("ALSOFT_DRIVERS");
  if (drivers && std::string(drivers) == "null") {
    EXPECT_EQ(message, "");
  } else {
    EXPECT_EQ(message, "no sound output device can be opened; sounds are mixed silently");
  }
}

// Peak sample of the mix OpenAL's wave driver wrote to `output`.
int RecordedPeak(const std::string& output) {
  // Takes the loudest sample over all channels, cast to int before abs so -32768 counts as 32768.
  std::string error;
  const auto mix = LoadWav(output, &error);
  if (!mix) {
    ADD_FAILURE() << error;
    return 0;
  }
  int peak = 0;
  for (int16_t sample : mix->samples) peak = std::max(peak, std::abs(static_cast<int>(sample)));
  return peak;
}

// Sends OpenAL's mix to the file `output`. OpenAL reads its configuration
// once per process, so this only works when the test runs in a process of
// its own (as ctest runs every test).
void RecordMixTo(const TempDir& dir, const std::string& output) {
  // Writes a configuration that names the wave driver and its file, points ALSOFT_CONF at it, and
  // overwrites the null driver SetUp chose.
  std::ofstream(dir.File("alsoft.conf"))
      << "[general]\ndrivers = wave\n[wave]\nfile = " << output << "\n";
  setenv("ALSOFT_CONF", dir.File("alsoft.conf").c_str(), 1);
  setenv("ALSOFT_DRIVERS", "wave", 1);
}

TEST_F(OpenAlSound, WaveDriverRecordsTheMixAtTheRequestedVolume) {
  const std::string output = dir.File("mix.wav");
  RecordMixTo(dir, output);
  auto peakAt = [&](int volume) {
    {
      OpenAlSoundDevice device;
      Loaded(device, 0);
      device.SetVolume(0, volume);
      device.Play(0);
      WaitFor([&] { return device.Status(0) == SoundDevice::kSilent; });
    }
    // -1 means no file was written, because OpenAL was set up earlier in the process with another
    // output.
    return std::filesystem::exists(output) ? RecordedPeak(output) : -1;
  };
  const int full = peakAt(0);
  if (full < 0) GTEST_SKIP() << "OpenAL was set up earlier in this process";
  // -2000 is -20 dB, so the peak should be about 10^(-20/20) = 0.1 of the full one.
  const int quieter = peakAt(-2000);  // -20 dB
  // -10000 must leave every recorded sample at 0.
  const int silent = peakAt(-10000);
  EXPECT_GT(full, 2000);
  EXPECT_NEAR(static_cast<double>(quieter) / full, 0.1, 0.02);
  EXPECT_EQ(silent, 0);
}

// What a listener hears from an IMA ADPCM tone: the tone, at its pitch and
// with a sine's shape, not silence, clicks or noise.
TEST_F(OpenAlSound, WaveDriverPlaysAnAdpcmBufferAsTheToneItHolds) {
  const std::string output = dir.File("mix.wav");
  RecordMixTo(dir, output);
  // Half a second of 440 Hz, IMA ADPCM mono at 22050 Hz.
  test::WriteWav(dir.File("ima.wav"), {"adpcm_ima_wav", 22050, 1}, test::Tone(22050, 1, 0.5));
  {
    OpenAlSoundDevice device;
    Loaded(device, 0, "ima.wav");
    device.Play(0);
    WaitFor([&] { return device.Status(0) == SoundDevice::kSilent; });
  }
  if (!std::filesystem::exists(output)) GTEST_SKIP() << "OpenAL was set up earlier in this process";
  std::string error;
  const auto mix = LoadWav(output, &error);
  ASSERT_TRUE(mix) << error;
  // The first channel, from where the tone starts to where it ends.
  std::vector<double> heard;
  // Samples are interleaved, so frame i of the first channel sits at i x channels.
  for (long i = 0; i < mix->Frames(); ++i) heard.push_back(mix->samples[i * mix->channels]);
  // Samples above 500 mark the tone, trimming the silence around it in the mix.
  auto loud = [](double v) { return std::abs(v) > 500; };
  const auto first = std::find_if(heard.begin(), heard.end(), loud);
  // base() of the reverse iterator points one past the last loud sample, so [first, last) spans
  // the tone.
  const auto last = std::find_if(heard.rbegin(), heard.rend(), loud).base();
  ASSERT_LT(first, last) << "the mix is silent";
  double peak = 0, energy = 0;
  int crossings = 0;
  for (auto it = first; it != last; ++it) {
    peak = std::max(peak, std::abs(*it));
    energy += *it * *it;
    // A sine crosses zero twice a period, so 0.5 s of 440 Hz gives about 440 sign changes and
    // crossings / seconds / 2 about 440.
    if (it != first && (*(it - 1) < 0) != (*it < 0)) ++crossings;
  }
  const double seconds = static_cast<double>(last - first) / mix->rate;
  EXPECT_NEAR(seconds, 0.5, 0.05);
  EXPECT_NEAR(crossings / seconds / 2, 440, 5);
  // For a sine, the root mean square over the peak is 1 / sqrt(2), about 0.707; clicks or noise
  // move this ratio.
  EXPECT_NEAR(std::sqrt(energy / static_cast<double>(last - first)) / peak, 1 / std::sqrt(2.0),
              0.05);
}

}  // namespace
}  // namespace varnok
