// Sound costs on the demo data on OpenAL Soft (null output): the sound steps
// of one 100 ms tick with every channel of the biggest demo train and line
// loaded, the loading of those sounds, and the whole drive set-up around it
// (goal: under 0.5 s on the full demo); and every WAV file of the demo
// decoded on its own.
//
// The demo folder is VARNOK_DEMO_DIR, else the small demo of the build tree
// (varnok-democontent <build>/demo-small --small).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/main.h"
#include "data/route.h"
#include "data/settings.h"
#include "data/train.h"
#include "platform/ffmpeg/ffmpeg_video_reader.h"
#include "platform/ffmpeg/ffmpeg_wav.h"
#include "app/headless_services.h"
#include "platform/openal/openal_sound_device.h"
#include "sound/sound_control.h"
#include "sound/sound_load.h"

namespace varnok {
namespace {

std::string DemoDir() {
  const char* dir = std::getenv("VARNOK_DEMO_DIR");
  return std::string(dir && *dir ? dir : VARNOK_BINARY_DIR "/demo-small") + "/";
}

// A headless drive whose sounds go to OpenAL Soft's null output.
struct DemoDrive {
  HeadlessServices<FfmpegVideoReader> h;
  std::unique_ptr<OpenAlSoundDevice> sound;
  std::unique_ptr<Services> services;
  ProgramWide wide;
  DriveInputs inputs;

  DemoDrive() {
    setenv("ALSOFT_DRIVERS", "null", 0);
    sound = std::make_unique<OpenAlSoundDevice>();
    services = std::make_unique<Services>(
        Services{h.window, *sound, h.video, h.store, h.clock, h.random, [](const std::string&) {}});
    inputs.exeDir = DemoDir();
    inputs.trainDir = inputs.exeDir;
    inputs.routeFileName = "line_RapidExp1.dat";
    inputs.trainFileName = "train_1000_8Cars.dat";
    inputs.menuStationLimit = 999;
    std::filesystem::current_path(inputs.exeDir);
  }
};

void BM_SoundTick(benchmark::State& state) {
  DemoDrive demo;
  TForm1 form(demo.inputs, demo.wide, *demo.services);
  form.FormCreate();
  Drive& d = form.drive();
  d.motion.speedKmh = 63;
  d.handles.powerNotch = 3;
  d.handles.brakeStep = 0;
  d.brake.bcPressureT = 1500000;
  d.video.videoFrame = d.route.sounds.count > 0 ? d.route.sounds[0].startFrame + 5 : 0;
  for (auto _ : state) {
    BrakeAirSounds(d);
    TracksideSounds(d);
    PassingSounds(d);
    RunningSounds(d);
    BrakeSqueal(d);
  }
  int loaded = 0;
  for (int ch = 0; ch < SoundDevice::kChannels; ++ch) loaded += demo.sound->HasBuffer(ch);
  state.counters["channels"] = loaded;
}
BENCHMARK(BM_SoundTick)->Unit(benchmark::kMicrosecond);

void BM_LoadSounds(benchmark::State& state) {
  DemoDrive demo;
  auto drive = std::make_unique<Drive>(demo.inputs, demo.wide, *demo.services);
  Drive& d = *drive;
  Scene scene;
  LoadMascon(d.inputs.exeDir, d.settings);
  LoadSettingsFile(d.inputs.exeDir, d.settings);
  LoadTrainFile(d.inputs.trainDir, d.inputs.trainFileName, d.train, d.cabLayout, scene);
  LoadRouteFile(d.inputs.exeDir, d.inputs.routeFileName, d.inputs.trainFileName, d.settings,
                d.route, scene);
  for (auto _ : state) {
    LoadSounds(d);
    state.PauseTiming();
    demo.sound->FreeAll();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_LoadSounds)->Unit(benchmark::kMillisecond);

// Every sound of the demo through FFmpeg. Its codec probe of 16-bit PCM,
// left at its default, made this twenty times slower.
void BM_DecodeDemoWavs(benchmark::State& state) {
  std::vector<std::string> files;
  if (std::filesystem::is_directory(DemoDir())) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(DemoDir())) {
      if (entry.path().extension() == ".wav") files.push_back(entry.path().string());
    }
  }
  if (files.empty()) return state.SkipWithError(("no sounds in " + DemoDir()).c_str());
  int64_t bytes = 0;
  for (const std::string& file : files) bytes += std::filesystem::file_size(file);
  for (auto _ : state) {
    for (const std::string& file : files) {
      std::string error;
      if (!LoadWav(file, &error)) return state.SkipWithError(error.c_str());
    }
  }
  state.SetBytesProcessed(state.iterations() * bytes);
  state.counters["files"] = static_cast<double>(files.size());
}
BENCHMARK(BM_DecodeDemoWavs)->Unit(benchmark::kMillisecond);

void BM_DriveSetUp(benchmark::State& state) {
  DemoDrive demo;
  for (auto _ : state) {
    TForm1 form(demo.inputs, demo.wide, *demo.services);
    form.FormCreate();
    state.PauseTiming();
    form.FormCloseQuery();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_DriveSetUp)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace varnok
