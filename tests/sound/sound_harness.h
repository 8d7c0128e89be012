// A drive on the headless sound device whose sound lists are filled in the
// test, with one WAV file per name in a temporary folder.
#pragma once

#include <string>
#include <vector>

#include "drive_harness.h"
#include "platform/headless/sound_fixtures.h"
#include "sound/sound_load.h"

namespace varnok::testing {

struct SoundHarness : DriveHarness {
  TempDir dir;
  std::vector<std::string> progress;

  explicit SoundHarness(const TrainSpec& train = BasicTrain()) : DriveHarness(train) {
    inputs.exeDir = dir.File("");
    inputs.trainDir = dir.File("");
    drive = std::make_unique<Drive>(inputs, wide, services);
    drive->train = train;
    ApplyBrakeDefaults(drive->train);
    InitHandles(*drive);
    drive->loop.frameMs = 16.667L;
    services.progress = [this](const std::string& text) { progress.push_back(text); };
  }

  // A file of `seconds` of tone, named as the data files name it.
  std::string Wav(const std::string& name, double seconds = 1.0) {
    WriteBytes(dir.File(name), ToneWav(22050, 1, seconds));
    return name;
  }
  // `count` train sounds t0.wav, t1.wav ... (running bands first).
  void TrainSounds(int count) {
    for (int k = 0; k < count; ++k) d().train.driveSound.Add(Wav("t" + std::to_string(k) + ".wav"));
  }
  void RouteSounds(int count) {
    for (int k = 0; k < count; ++k) d().route.soundData.Add(Wav("r" + std::to_string(k) + ".wav"));
  }
  void Load() { LoadSounds(d()); }

  HeadlessSoundDevice& Sound() { return sound; }
  int Volume(int ch) { return sound.Volume(ch); }
  int Status(int ch) { return sound.Status(ch); }
  bool Loops(int ch) { return sound.Status(ch) == (SoundDevice::kPlaying | SoundDevice::kLooping); }
};

}  // namespace varnok::testing
