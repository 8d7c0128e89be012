// A real mix: a demo drive started, run and braked in real time on OpenAL
// Soft's wave-file output, then measured on the file it wrote.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <memory>
#include <numbers>
#include <sstream>

#include <unistd.h>

#include "app/main.h"
#include "drive/drive.h"
#include "platform/headless/headless_window.h"
#include "platform/headless/memory_store.h"
#include "platform/headless/null_video_reader.h"
#include "platform/headless/sound_fixtures.h"
#include "platform/openal/openal_sound_device.h"
#include "platform/posix/posix_clock.h"
#include "platform/ffmpeg/ffmpeg_wav.h"
#include "demo_inputs.h"

namespace varnok {
namespace {

constexpr int kRate = 22050;

struct Mix {
  std::vector<int16_t> samples;

  size_t At(double seconds) const {
    return std::min(samples.size(), static_cast<size_t>(std::max(0.0, seconds) * kRate));
  }
  // Root mean square over [from, to), full scale 1.
  double Rms(double from, double to) const {
    double sum = 0;
    const size_t a = At(from), b = At(to);
    for (size_t i = a; i < b; ++i) sum += static_cast<double>(samples[i]) * samples[i];
    return b > a ? std::sqrt(sum / static_cast<double>(b - a)) / 32768 : 0;
  }
  // RMS below `hz` (two one-pole low-passes): the rumble of the wheels, under
  // the motors, bells, chimes and air.
  double LowRms(double from, double to, double hz) const {
    const double a = 1 - std::exp(-2 * std::numbers::pi * hz / kRate);
    const size_t a0 = At(from), b = At(to), lead = std::min(a0, At(0.1));
    double y1 = 0, y = 0, sum = 0;
    for (size_t i = a0 - lead; i < b; ++i) {
      y1 += a * (samples[i] / 32768.0 - y1);
      y += a * (y1 - y);
      if (i >= a0) sum += y * y;
    }
    return b > a0 ? std::sqrt(sum / static_cast<double>(b - a0)) : 0;
  }
  // Power at one frequency (Goertzel), averaged over the window.
  double Tone(double from, double to, double hz) const {
    const size_t a = At(from), b = At(to);
    const double w = 2 * std::cos(2 * std::numbers::pi * hz / kRate);
    double s1 = 0, s2 = 0;
    for (size_t i = a; i < b; ++i) {
      const double s0 = samples[i] / 32768.0 + w * s1 - s2;
      s2 = s1;
      s1 = s0;
    }
    const double n = static_cast<double>(b - a);
    return n > 0 ? (s1 * s1 + s2 * s2 - w * s1 * s2) / (n * n) : 0;
  }
};

// Which channels sound, with their files and volumes.
std::string Sounding(Drive& d) {
  std::ostringstream out;
  for (int ch = 0; ch < SoundDevice::kChannels; ++ch) {
    if (!d.services.sound.HasBuffer(ch) || d.services.sound.Status(ch) == 0) continue;
    std::string file = d.sound.channelFiles[static_cast<size_t>(ch)];
    file = file.substr(file.find_last_of("\\/") + 1);
    out << " " << ch << ":" << file << "@" << d.services.sound.Volume(ch);
  }
  return out.str();
}

// OpenAL Soft writing its mix to a wave file (mono, 16 bit, kRate). The
// library reads its configuration once per process, so every test of this
// program shares one configuration and one file, rewritten by each device
// that opens.
std::string WaveOutput() {
  static const std::string wav = [] {
    const auto dir = std::filesystem::temp_directory_path();
    const std::string stem = "varnok-mix-" + std::to_string(getpid());
    const std::string conf = (dir / (stem + ".conf")).string();
    const std::string file = (dir / (stem + ".wav")).string();
    std::ofstream(conf) << "[general]\ndrivers = wave\nchannels = mono\nfrequency = " << kRate
                        << "\nsample-type = int16\n[wave]\nfile = " << file << "\n";
    setenv("ALSOFT_CONF", conf.c_str(), 1);
    unsetenv("ALSOFT_DRIVERS");
    std::atexit([] {
      const auto d = std::filesystem::temp_directory_path();
      const std::string st = "varnok-mix-" + std::to_string(getpid());
      std::filesystem::remove(d / (st + ".conf"));
      std::filesystem::remove(d / (st + ".wav"));
    });
    return file;
  }();
  return wav;
}

// A demo drive on the real sound device and the real clock, with the doors
// of the start station taken as closed (their closing belongs to the
// station stops).
struct RealTimeDrive {
  PosixClock clock;
  OpenAlSoundDevice sound;
  const long double opened = clock.NowSeconds();
  HeadlessWindow window;
  NullVideoReader video;
  MemoryStore store;
  std::mt19937 random{1};
  Services services{window, sound, video, store, clock, random, [](const std::string&) {}};
  ProgramWide wide;
  DriveInputs inputs;
  std::unique_ptr<TForm1> form;

  RealTimeDrive(const std::string& route, const std::string& train)
      : inputs(testing::DemoInputs(VARNOK_BINARY_DIR "/demo-small/", route, train)) {
    form = std::make_unique<TForm1>(inputs, wide, services);
    form->FormCreate();
    Drive& d = form->drive();
    d.stations.doorsOpen = 0;
    d.stations.doorsHeldOpen = 0;
  }
  Drive& drive() { return form->drive(); }
  // Seconds since the output opened.
  double Now() { return static_cast<double>(clock.NowSeconds() - opened); }
};

TEST(SoundMix, AStartRunAndBrakeSoundAsTheyShouldAndAPausedDriveIsSilent) {
  const std::string wav = WaveOutput();

  // Moments of the drive, in seconds from the opening of the output.
  double standing = 0, power = 0, at15 = 0, at40 = 0, brake = 0, stopped = 0, paused = 0, end = 0;
  {
    RealTimeDrive run("line_RapidExp1.dat", "train_1000.dat");
    auto now = [&] { return run.Now(); };
    TForm1& form = *run.form;
    Drive& d = run.drive();
    d.postedChars.push_back(U'5');  // brakes released, standing
    standing = now();

    int phase = 0;
    double lastLog = -1;
    auto stop = [&] {
      const double t = now();
      const long double v = d.motion.speedKmh;
      if (t - lastLog >= 0.5) {
        lastLog = t;
        std::cout << std::fixed << std::setprecision(1) << t << " s " << static_cast<double>(v)
                  << " km/h" << Sounding(d) << "\n";
      }
      switch (phase) {
        case 0:
          if (t - standing > 2.5) {
            for (int i = 0; i < 5; ++i) d.postedChars.push_back(U'8');
            power = t;
            phase = 1;
          }
          break;
        case 1:
          if (at15 == 0 && v >= 15) at15 = t;
          if (v >= 40) {
            at40 = t;
            d.postedChars.push_back(U'5');
            for (int i = 0; i < 4; ++i) d.postedChars.push_back(U'2');
            brake = t;
            phase = 2;
          }
          if (t - power > 40) return true;  // never got going
          break;
        case 2:
          if (v <= 0) {
            stopped = t;
            phase = 3;
          }
          if (t - brake > 40) return true;
          break;
        case 3:
          if (t - stopped > 1.5) {
            form.start1Click();
            paused = t;
            phase = 4;
          }
          break;
        case 4:
          if (t - paused > 2.5) {
            end = t;
            return true;
          }
          break;
      }
      return false;
    };
    RunDrive(form, stop);
    form.FormCloseQuery();
  }
  ASSERT_GT(end, 0) << "the drive did not start and stop";

  std::string error;
  const auto written = LoadWav(wav, &error);
  ASSERT_TRUE(written) << error;
  ASSERT_EQ(written->rate, kRate);
  ASSERT_EQ(written->channels, 1);
  Mix mix{written->samples};
  ASSERT_GE(mix.samples.size(), mix.At(end - 0.2));

  const double rmsStanding = mix.Rms(standing + 0.5, power);
  const double rms15 = mix.Rms(at15 - 0.4, at15 + 0.4);
  const double rms40 = mix.Rms(at40 - 0.8, at40);
  const double rumble15 = mix.LowRms(at15 - 0.4, at15 + 0.4, 150);
  const double rumble40 = mix.LowRms(at40 - 0.8, at40, 150);
  const double rmsPaused = mix.Rms(paused + 0.3, end - 0.1);
  const double squealBeforeStop = mix.Tone(stopped - 2.0, stopped, 3200);
  const double squealRunning = mix.Tone(at40 - 2.0, at40, 3200);
  std::cout << std::defaultfloat << std::setprecision(4) << "rms standing " << rmsStanding
            << ", 15 km/h " << rms15 << ", 40 km/h " << rms40 << "; below 150 Hz at 15 km/h "
            << rumble15 << ", 40 km/h " << rumble40 << "; paused " << rmsPaused
            << "; 3200 Hz before the stop " << squealBeforeStop << ", while powering "
            << squealRunning << "\n";
  // Standing at the platform: the standing hum, the station's chime and bell.
  EXPECT_GT(rmsStanding, 0.01);
  EXPECT_GT(rms40, rms15 * 1.1);
  EXPECT_GT(rumble40, rumble15 * 1.1);
  EXPECT_GT(squealBeforeStop, squealRunning * 20);
  EXPECT_LT(rmsPaused, 0.002);
}

// Call-outs on the real output: a driver leaves the platform and presses the
// call-out key as each call-out falls due. Every other channel is held silent
// after each tick, so the file carries the call-out channel alone: each voice
// must sound from the moment it was put on the channel for its own length,
// with silence between, in the order of the drive's list.
TEST(SoundMix, CalloutsAreHeardInTheOrderTheyArePlayed) {
  const std::string wav = WaveOutput();

  const std::string data = VARNOK_BINARY_DIR "/demo-small/";
  struct Heard {
    std::string file;
    double at = 0;
    double seconds = 0;
  };
  std::vector<Heard> played;
  double end = 0;
  {
    RealTimeDrive run("line_Local1.dat", "train_1000.dat");
    auto now = [&] { return run.Now(); };
    TForm1& form = *run.form;
    Drive& d = run.drive();
    OpenAlSoundDevice& sound = run.sound;
    HeadlessWindow& window = run.window;
    d.postedChars.push_back(U'5');
    for (int i = 0; i < 4; ++i) d.postedChars.push_back(U'8');
    const double start = now();
    int lastTick = -1, calledRow = CalloutState::kNone;
    std::array<int, 5> calledFor{-1, -1, -1, -1, -1};
    auto hook = [&] {
      const double t = now();
      for (int ch = 0; ch < SoundDevice::kChannels; ++ch)
        if (ch != d.sound.calloutChannel && sound.HasBuffer(ch)) sound.SetVolume(ch, -10000);
      sound.StopFile();
      while (played.size() < d.callouts.calloutsPlayed.size()) {
        std::string file = d.callouts.calloutsPlayed[played.size()].file;
        std::replace(file.begin(), file.end(), '\\', '/');
        std::string error;
        const auto w = LoadWav(data + file, &error);
        played.push_back({file, t, w ? w->Seconds() : 0});
        std::cout << std::fixed << std::setprecision(2) << t << " s " << file << " ("
                  << played.back().seconds << " s)\n";
      }
      if (d.loop.timerTicks == lastTick) return t - start > 45 || played.size() >= 6;
      lastTick = d.loop.timerTicks;
      // Hold about 45 km/h; call out what falls due, once each.
      const CalloutState& c = d.callouts;
      const std::array<int, 5> due{c.pendingCallout, c.pendingLimitCallout, c.limitApproach,
                                   c.limitRelease, c.crossingList[0]};
      const bool moving = d.motion.speedKmh > 1;
      const bool other = c.pendingCallout != CalloutState::kNone ||
                         (c.limitApproach == 1 && moving) || c.limitRelease == 1 ||
                         (c.crossingList[11] != -1 && c.crossingList[0] != -1 &&
                          !c.crossingWarningShown && moving);
      InputEvent enter;
      enter.key = Key::Enter;
      if ((other && due != calledFor) ||
          (!other && d.signals.signalCalloutRow != CalloutState::kNone &&
           d.signals.signalCalloutRow != calledRow &&
           d.signals.nextSignalAspect != SignalState::kNone)) {
        calledFor = due;
        if (!other) calledRow = d.signals.signalCalloutRow;
        enter.type = InputEvent::Type::KeyDown;
        window.Post(enter);
        enter.type = InputEvent::Type::KeyUp;
        window.Post(enter);
      } else if (d.motion.speedKmh > 45 && d.handles.powerHandle > 0) {
        d.postedChars.push_back(U'5');
      } else if (d.motion.speedKmh < 40 && d.handles.powerHandle == 0) {
        for (int i = 0; i < 4; ++i) d.postedChars.push_back(U'8');
      }
      return false;
    };
    RunDrive(form, [&] {
      const bool done = hook();
      if (done && end == 0) end = now();
      // Let the last voice finish before the output closes.
      return end > 0 && (now() - end > 3 || (played.empty() && now() - end > 0));
    });
    form.FormCloseQuery();
  }
  ASSERT_GE(played.size(), 2u) << "too few call-outs fell due in the drive";

  std::string error;
  const auto written = LoadWav(wav, &error);
  ASSERT_TRUE(written) << error;
  Mix mix{written->samples};
  // Nothing but the call-out channel sounds: quiet before the first voice.
  EXPECT_LT(mix.Rms(std::max(0.0, played[0].at - 1.5), played[0].at - 0.2), 0.002);
  for (size_t i = 0; i < played.size(); ++i) {
    const Heard& h = played[i];
    SCOPED_TRACE(h.file);
    ASSERT_GT(h.seconds, 0.2);
    // A voice starts when the one before it has ended.
    const double from = i == 0 ? h.at : std::max(h.at, played[i - 1].at + played[i - 1].seconds);
    const double voiced = mix.Rms(from + 0.1, from + h.seconds - 0.1);
    const double after = mix.Rms(from + h.seconds + 0.15, from + h.seconds + 0.35);
    std::cout << std::defaultfloat << std::setprecision(3) << h.file << ": rms " << voiced
              << " while it plays, " << after << " after\n";
    EXPECT_GT(voiced, 0.01);
    const bool nextStartsAtOnce = i + 1 < played.size() && played[i + 1].at < from + h.seconds + 0.4;
    if (!nextStartsAtOnce) {
      EXPECT_LT(after, voiced / 10);
    }
  }
}

}  // namespace
}  // namespace varnok
