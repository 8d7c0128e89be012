// Program entry: finds the data directory, then runs the title window, or the
// headless runner with --headless.
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <stdexcept>
#include <string>

#include "app/data_folder.h"
#include "app/frame_stats.h"
#include "app/headless.h"
#include "app/help.h"
#include "app/main.h"
#include "app/recorded_devices.h"
#include "app/recording.h"
#include "app/run_report_files.h"
#include "app/title.h"
#include "app/window_placement.h"
#include "data/CommonUtil.h"
#include "data/fatal_error.h"
#include "persistence/data_folders.h"
#include "platform/ffmpeg/decoding_worker.h"
#include "platform/ffmpeg/ffmpeg_movie_player.h"
#include "platform/ffmpeg/ffmpeg_video_reader.h"
#include "platform/files.h"
#include "platform/openal/openal_sound_device.h"
#include "platform/posix/json_store.h"
#include "platform/posix/posix_clock.h"
#include "platform/posix/termios_serial_port.h"
#include "platform/sdl/sdl_joysticks.h"
#include "platform/sdl/sdl_window.h"

namespace {

constexpr const char* kUsage =
    "usage: varnok [--data DIR] [--default-data DIR] [--frame-stats FILE]\n"
    "              [--route FILE --train FILE [--start-station N] [--autodrive] [--seconds S]]\n"
    "       varnok --headless --data DIR --route FILE --train FILE [--start-station N]\n"
    "              [--script FILE] [--seconds S] [--print-state]\n"
    "              [--trace FILE --trace-vars a,b,c] [--screenshot FILE.png] [--store FILE]\n"
    "              [--record FILE] [--autodrive] [--report DIR|-] [--repeat N]\n"
    "       varnok --headless --replay FILE [--data DIR] [--print-state] [...]\n"
    "       varnok --record FILE   (records every window drive, the last one kept)\n"
    "\n"
    "The data folder (the one holding tessaron.dat): --data DIR; else, in the window, the\n"
    "folder opened last (the title's \"データフォルダ…\" button chooses another); else\n"
    "--default-data DIR; else the executable's folder; else the working directory. When\n"
    "none holds tessaron.dat the window asks for one. A headless run never looks at the\n"
    "folder opened last.\n";

std::vector<std::string> SplitCommas(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    if (comma > start) parts.push_back(text.substr(start, comma - start));
    start = comma + 1;
  }
  return parts;
}

// A whole option value: "12x" and "" are not numbers.
int WholeNumber(const std::string& text) {
  size_t used = 0;
  int value = std::stoi(text, &used);
  if (used != text.size()) throw std::invalid_argument(text);
  return value;
}

long double Decimal(const std::string& text) {
  size_t used = 0;
  long double value = std::stold(text, &used);
  if (used != text.size()) throw std::invalid_argument(text);
  return value;
}

// The folder a file is to be written into exists and takes files.
bool CanWriteInto(const std::string& file) {
  const size_t slash = file.rfind('/');
  const std::string dir = slash == std::string::npos ? "."
                          : slash == 0               ? "/"
                                                     : file.substr(0, slash);
  return access(dir.c_str(), W_OK | X_OK) == 0;
}

// The data directory becomes the working directory too, since the title
// window opens its files relative to it.
bool EnterDataDir(const std::string& dir, std::string& exeDir) {
  std::string error;
  if (varnok::EnterDataFolder(dir, exeDir, error)) return true;
  std::cerr << "varnok: " << error << '\n';
  return false;
}

// A message box for a program that cannot get as far as its title window.
void ShowStartError(const std::string& message) {
  if (std::unique_ptr<varnok::Window> window = varnok::CreateSdlWindow("鉄道運転シミュレータ")) {
    window->MessageBox(message);
  }
}

// What the windowed program was asked for besides the title window.
struct WindowedOptions {
  std::string recordFile;
  std::string frameStatsFile;
  // With a line and a train the drive starts at once, without the title's
  // choice, and the program ends with it (after `seconds`, when given).
  const varnok::HeadlessOptions* drive = nullptr;
  bool timed = false;
};

// `exeDir` empty: no --data, the folder is chosen here.
int RunWindowed(std::string exeDir, const varnok::StartFolders& from,
                const WindowedOptions& options) {
  using namespace varnok;
  const std::string& recordFile = options.recordFile;
  std::unique_ptr<FrameStats> frameStats;
  if (!options.frameStatsFile.empty()) {
    try {
      frameStats = std::make_unique<FrameStats>(options.frameStatsFile);
    } catch (const std::exception& e) {
      std::cerr << "varnok: " << e.what() << '\n';
      return 2;
    }
  }
  PosixClock clock;
  std::string soundMessage;
  std::unique_ptr<SoundDevice> sound = CreateSoundDevice(clock, &soundMessage);
  if (!soundMessage.empty()) std::cerr << "varnok: " << soundMessage << '\n';
  std::unique_ptr<Window> window = CreateSdlWindow("鉄道運転シミュレータ");
  if (!window) return 1;
  SetUnattended(*window, options.timed);
  // The cab video is decoded and scaled on a thread of its own, ahead of
  // the frame that shows it.
  DecodingWorker video;
  FfmpegMoviePlayer movie(*sound, clock);
  // A timed run is watched by a program, not a person: its messages go to
  // stderr alone, as every box of its window does.
  auto tell = [&window, &options](const std::string& message) {
    std::cerr << "varnok: " << message << '\n';
    if (!options.timed) window->MessageBox(message);
  };
  JsonStore store(JsonStore::DefaultStorePath(), tell);
  if (exeDir.empty() && !EnterWindowFolder(from, store, *window, exeDir)) return 1;
  AppState app{*window,
               *sound,
               video,
               movie,
               store,
               clock,
               std::mt19937(static_cast<unsigned>(clock.NowSeconds() * 1000)),
               {},
               {}};
  app.inputs.exeDir = exeDir;
  SdlJoysticks joysticks;
  TermiosSerialPort serial;
  // A recorded drive keeps what the controllers and the serial port answered.
  RecordedJoysticks recordedJoysticks(joysticks);
  RecordedSerialPort recordedSerial(serial);
  app.joysticks = &recordedJoysticks;
  app.serial = &recordedSerial;
  // A window shows the video: decoded ahead and smoothed at low speed.
  app.wide.smoothVideo = true;
  app.wide.scheduledFrames = true;
  TForm5 title(app);
  title.remembersDriveFolders = true;
  title.driveFinished = [](std::unique_ptr<TForm1>& form) {
    if (form && form->Closed() && !form->attract) FinishRunReport(form->drive());
  };
  std::unique_ptr<DriveRecorder> recorder;
  bool anyRecordingFailed = false;
  uint32_t seed = 0;
  if (!recordFile.empty()) {
    title.beforeDrive = [&] {
      // Each recorded drive starts its random draws from a seed of its own,
      // so a replay can start from the same one.
      seed = static_cast<uint32_t>(clock.NowSeconds() * 1000);
      app.random.seed(seed);
      RecordingHeader h;
      h.version = kProgramVersion;
      h.seed = seed;
      h.source = "window";
      h.scheduledFrames = app.wide.scheduledFrames;
      h.clock = clock.NowSeconds();
      h.dataDir = app.inputs.exeDir;
      h.inputs = app.inputs;
      try {
        h.files = DataSetFiles(app.inputs);
        recorder = std::make_unique<DriveRecorder>(recordFile, std::move(h));
      } catch (const std::exception& e) {
        recorder.reset();
        tell(std::string("この運転は記録されません: ") + e.what());
      }
      recordedJoysticks.recorder = recorder.get();
      recordedSerial.recorder = recorder.get();
    };
  }
  const HeadlessOptions* direct = options.drive;
  // A recording cut short (a full disk) is said once; the drive goes on.
  bool recordingFailed = false;
  auto checkRecording = [&] {
    if (!recorder || !recorder->Failed() || recordingFailed) return;
    recordingFailed = true;
    tell("運転の記録を書き込めません。この運転の記録はここで途切れます: " + recorder->Error());
  };
  title.runDrive = [&](TForm1& form) {
    if (recorder) recorder->Attach(form);
    recordingFailed = false;
    form.frameStats = frameStats.get();
    if (direct && direct->autodrive) form.SetAutoDrive(true);
    const long double end = clock.NowSeconds() + (direct ? direct->seconds : 0);
    RunDrive(form, [&] {
      checkRecording();
      return options.timed && clock.NowSeconds() >= end;
    });
    if (!form.Closed()) form.FormCloseQuery();
    if (recorder) {
      recorder->Finish(clock.NowSeconds());
      checkRecording();
      anyRecordingFailed |= recordingFailed;
    }
  };
  RestoreWindowPlacement(store, *window);
  try {
    title.FormCreate();
    help::FormCreate(app.wide.auxWindows, app.inputs.exeDir, *window);
    if (direct) {
      app.inputs.routeFileName = direct->route;
      app.inputs.trainDir = SplitPath(direct->train, 0);
      app.inputs.trainFileName = SplitPath(direct->train, 1);
      app.inputs.firstMenuStation = direct->startStation;
      app.inputs.menuStationLimit = 999;
      title.StartChosenDrive();
    } else {
      title.Run();
    }
    SaveWindowPlacement(store, *window);
  } catch (const FatalError& e) {
    // Also for a user who started the program from a terminal.
    std::cerr << FatalText(e) << '\n';
    if (!options.timed) window->MessageBox(FatalText(e));
    return 1;
  }
  return anyRecordingFailed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  varnok::HeadlessOptions headless;
  bool isHeadless = false;
  std::string dataDir;
  std::string defaultData;
  WindowedOptions windowed;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::cerr << "varnok: " << arg << " needs a value\n" << kUsage;
        std::exit(2);
      }
      return argv[++i];
    };
    try {
      if (arg == "--headless") {
        isHeadless = true;
      } else if (arg == "--data") {
        dataDir = value();
      } else if (arg == "--default-data") {
        defaultData = value();
      } else if (arg == "--route") {
        headless.route = value();
      } else if (arg == "--train") {
        headless.train = value();
      } else if (arg == "--start-station") {
        headless.startStation = WholeNumber(value());
        if (headless.startStation < 0) throw std::invalid_argument(arg);
      } else if (arg == "--script") {
        headless.scriptFile = value();
      } else if (arg == "--frame-stats") {
        windowed.frameStatsFile = value();
      } else if (arg == "--seconds") {
        windowed.timed = true;
        // A run that never ends (nan, inf) or has no length is no run.
        headless.seconds = Decimal(value());
        if (!std::isfinite(headless.seconds) || headless.seconds < 0) {
          throw std::invalid_argument(arg);
        }
      } else if (arg == "--print-state") {
        headless.printState = true;
      } else if (arg == "--trace") {
        headless.traceFile = value();
      } else if (arg == "--trace-vars") {
        headless.traceVars = SplitCommas(value());
      } else if (arg == "--screenshot") {
        headless.screenshot = value();
      } else if (arg == "--store") {
        headless.storeFile = value();
      } else if (arg == "--record") {
        headless.recordFile = value();
      } else if (arg == "--replay") {
        headless.replayFile = value();
      } else if (arg == "--autodrive") {
        headless.autodrive = true;
      } else if (arg == "--report") {
        headless.reportDir = value();
      } else if (arg == "--repeat") {
        headless.repeat = WholeNumber(value());
        if (headless.repeat < 1) throw std::invalid_argument(arg);
      } else if (arg == "--help" || arg == "-h") {
        std::cout << kUsage;
        return 0;
      } else {
        std::cerr << "varnok: unknown option " << arg << '\n' << kUsage;
        return 2;
      }
    } catch (const std::exception&) {
      std::cerr << "varnok: bad value for " << arg << '\n' << kUsage;
      return 2;
    }
  }

  // Files named on the command line stay relative to where the user stood.
  auto absolute = [](std::string& path) {
    if (path.empty() || path[0] == '/') return;
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd)) path = std::string(cwd) + "/" + path;
  };
  absolute(headless.scriptFile);
  absolute(headless.traceFile);
  absolute(headless.screenshot);
  absolute(headless.storeFile);
  if (headless.reportDir != "-") absolute(headless.reportDir);
  for (const std::string* out : {&headless.screenshot, &headless.traceFile}) {
    if (!out->empty() && !CanWriteInto(*out)) {
      std::cerr << "varnok: cannot write " << *out << ": " << std::strerror(errno) << '\n';
      return 2;
    }
  }
  absolute(headless.recordFile);
  absolute(windowed.frameStatsFile);
  absolute(headless.replayFile);
  if (!headless.replayFile.empty() && dataDir.empty()) {
    // A replay runs on the data it was recorded with, unless told otherwise.
    try {
      dataDir = varnok::LoadRecordingHeader(headless.replayFile).dataDir;
    } catch (const std::exception& e) {
      std::cerr << "varnok: " << e.what() << '\n';
      return 2;
    }
  }

  const varnok::StartFolders from{dataDir, defaultData, varnok::ExecutableDir(), ".", nullptr};
  std::string exeDir;
  if (isHeadless || !dataDir.empty()) {
    const varnok::StartFolder start = varnok::ChooseStartFolder(from);
    // With none found the working directory, whose missing settings file the
    // title then reports.
    if (!EnterDataDir(start.folder.empty() ? "." : start.folder, exeDir)) return 2;
  }
  if (!dataDir.empty() && !varnok::FileExists("tessaron.dat")) {
    // Any other file the title looked for first would be the wrong thing to report.
    const std::string message = dataDir + " is not a varnok data folder (tessaron.dat is missing)";
    std::cerr << "varnok: " << message << '\n';
    if (!isHeadless) ShowStartError(message);
    return 2;
  }
  if (isHeadless) {
    if (!windowed.frameStatsFile.empty()) {
      std::cerr << "varnok: --frame-stats measures the window, not a headless run\n";
      return 2;
    }
    if (headless.replayFile.empty() && (headless.route.empty() || headless.train.empty())) {
      std::cerr << "varnok: --headless needs --route and --train\n" << kUsage;
      return 2;
    }
    if (headless.repeat > 0 && !headless.replayFile.empty()) {
      // A replay starts from its recorded clock and seed, once.
      std::cerr << "varnok: --repeat cannot be combined with --replay\n";
      return 2;
    }
    headless.dataDir = exeDir;
    return varnok::RunHeadless(headless);
  }
  windowed.recordFile = headless.recordFile;
  if (!headless.route.empty() || !headless.train.empty()) {
    if (headless.route.empty() || headless.train.empty()) {
      std::cerr << "varnok: --route and --train go together\n" << kUsage;
      return 2;
    }
    windowed.drive = &headless;
  }
  return RunWindowed(exeDir, from, windowed);
}
