/*
 * Runs drives with no visible window: it parses a timed input script, can replay or record a
 * drive, and writes a trace, a screenshot, a report and the final state as the options ask.
 * RunHeadless first reads and checks every input, then builds the headless platform (a virtual or
 * replay clock, headless sound, a window and a store) into an AppState and hands it to the title
 * form. The title's beforeDrive and runDrive hooks do the work of each drive: they set up the
 * recording, drive the loop from the script or the recording, and collect the outputs. Failures
 * set flags that choose the exit code.
 */
#include "app/headless.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <memory>
#include <set>
#include <sstream>

#include "app/main.h"
#include "app/menu_windows.h"
#include "app/recorded_devices.h"
#include "app/recording.h"
#include "app/run_report_files.h"
#include "app/state_vars.h"
#include "app/title.h"
#include "data/CommonUtil.h"
#include "data/fatal_error.h"
#include "platform/ffmpeg/ffmpeg_movie_player.h"
#include "platform/ffmpeg/ffmpeg_video_reader.h"
#include "platform/headless/headless_sound_device.h"
#include "platform/headless/headless_window.h"
#include "platform/headless/memory_store.h"
#include "platform/headless/unwatched_video_reader.h"
#include "platform/headless/virtual_clock.h"
#include "platform/pictures/picture_loader.h"
#include "platform/posix/json_store.h"
#include "platform/posix/output_file.h"
#include "platform/sdl/sdl_window.h"
#include "presentation/video.h"
#include "report/report_files.h"

namespace varnok {

namespace {

// The first UTF-8 character of `text` as one code point.
char32_t FirstCodePoint(const std::string& text) {
  // Reading as unsigned bytes lets lead bytes above 0x7F compare as the numbers they are.
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  if (text.empty()) return 0;
  // The lead byte decides how many continuation bytes follow; for example 0xC3 means one.
  int extra = s[0] >= 0xF0 ? 3 : s[0] >= 0xE0 ? 2 : s[0] >= 0xC0 ? 1 : 0;
  // If the sequence is cut short, the raw lead byte is returned.
  if (static_cast<int>(text.size()) < extra + 1) return s[0];
  // The mask keeps the lead byte's payload bits. For bytes C3 A9: 0xC3 & 0x1F = 3, then (3<<6) |
  // 0x29 = 0xE9.
  char32_t cp = extra == 0 ? s[0] : s[0] & (0x3F >> extra);
  for (int i = 1; i <= extra; ++i) cp = (cp << 6) | (s[i] & 0x3F);
  return cp;
}

InputEvent KeyEvent(InputEvent::Type type, std::string name, int lineNo) {
  InputEvent e;
  e.type = type;
  const std::string shiftPrefix = "shift+";
  // "shift+NAME" sets shift and looks up NAME alone.
  if (name.compare(0, shiftPrefix.size(), shiftPrefix) == 0) {
    e.shift = true;
    name = name.substr(shiftPrefix.size());
  }
  e.key = KeyFromName(name);
  if (e.key == Key::None) {
    throw std::runtime_error("script line " + std::to_string(lineNo) + ": unknown key " + name);
  }
  return e;
}

// The cab view as the last frame drew it, with the video picture it showed:
// the drive left its pixels undecoded, so the frame is put on a copy of the
// video surface now, laid on it as the frame loop lays it.
Scene ScreenshotScene(const Drive& d) {
  // The scene and the video surface are copies, so the drive's own surface keeps its pixels.
  Scene scene = d.cabView;
  const Picture& frame = d.video.frameBitmap;
  // With no video or no frame, the scene is used as it is.
  if (!scene.video || scene.video->Empty() || frame.Empty()) return scene;
  auto surface = std::make_shared<Picture>(*scene.video);
  LayFrameOnSurface(frame, *surface);
  scene.video = std::move(surface);
  return scene;
}

}  // namespace

std::vector<ScriptCommand> ParseScript(const std::string& text) {
  std::vector<ScriptCommand> commands;
  std::istringstream in(text);
  std::string line;
  int lineNo = 0;
  bool joystickAttached = false;
  while (std::getline(in, line)) {
    ++lineNo;
    // Only a '#' directly after " char " is kept, as the argument; " char " is 6 characters, so
    // that position is the argument's start. Any other first '#' cuts the line there.
    if (size_t hash = line.find('#'); hash != std::string::npos) {
      // "char #" posts a hash; anywhere else it starts a comment.
      size_t charCmd = line.find(" char ");
      if (charCmd == std::string::npos || hash != charCmd + 6) line.resize(hash);
    }
    std::istringstream fields(line);
    std::string timeText, verb, arg;
    // Blank lines and lines that held only a comment are skipped.
    if (!(fields >> timeText)) continue;
    auto bad = [&](const std::string& why) {
      return std::runtime_error("script line " + std::to_string(lineNo) + ": " + why);
    };
    ScriptCommand c;
    try {
      // ToDecimal raises DataError for a time it cannot read.
      c.time = ToDecimal(timeText);
    } catch (const DataError&) {
      throw bad("bad time " + timeText);
    }
    // Device verbs take the rest of the line, while other verbs need exactly one argument. If no
    // verb could be read, the argument read below fails as well.
    if ((fields >> verb) && IsDeviceVerb(verb)) {
      std::string rest;
      // rest keeps the separating space, which ParseDeviceCommand drops for serial text.
      std::getline(fields, rest);
      try {
        c.device = ParseDeviceCommand(verb, rest, joystickAttached);
      } catch (const std::runtime_error& e) {
        throw bad(e.what());
      }
      commands.push_back(std::move(c));
      continue;
    }
    // Fields after the argument are ignored, except for dialog, which reads one more.
    if (!(fields >> arg)) throw bad("expected '<seconds> <command> <argument>'");
    if (verb == "char") {
      c.event.type = InputEvent::Type::Char;
      // "space" names the space character, which the whitespace-split fields cannot carry.
      c.event.text = arg == "space" ? " " : arg;
      c.event.ch = FirstCodePoint(c.event.text);
    } else if (verb == "key") {
      c.event = KeyEvent(InputEvent::Type::KeyDown, arg, lineNo);
    } else if (verb == "keyup") {
      c.event = KeyEvent(InputEvent::Type::KeyUp, arg, lineNo);
    } else if (verb == "wheel") {
      if (arg != "up" && arg != "down") throw bad("wheel takes up or down");
      c.event.type = InputEvent::Type::Wheel;
      c.event.wheel = arg == "up" ? 1 : -1;
    } else if (verb == "menu") {
      c.event.type = InputEvent::Type::MenuClick;
      c.event.name = arg;
    } else if (verb == "dialog") {
      std::string item;
      // The item is optional and stays empty when absent.
      fields >> item;
      try {
        c.event = DialogCommand(arg, item);
      } catch (const std::invalid_argument& e) {
        throw bad(e.what());
      }
    } else {
      throw bad("unknown command " + verb);
    }
    commands.push_back(std::move(c));
  }
  return commands;
}

namespace {

// Writes one CSV row per rendered frame with the simulated time first.
class TraceRecorder {
 public:
  // Unknown variable names fail here, before any drive runs.
  TraceRecorder(const std::string& path, const std::vector<std::string>& names)
      : out_(path, "the trace file") {
    std::string header = "time";
    for (const std::string& name : names) {
      const StateVar* var = FindStateVar(name);
      if (!var) throw std::runtime_error("unknown trace variable " + name);
      vars_.push_back(var);
      header += ',' + name;
    }
    out_.Write(header + '\n');
  }

  void Row(const Drive& d, long double time) {
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%.4Lf", time);
    std::string row = stamp;
    // Values follow the header's order because vars_ was filled in the order of the names.
    for (const StateVar* var : vars_) row += ',' + var->value(d).dump();
    out_.Write(row + '\n');
  }

  // Empty when every row reached the file.
  std::string Close() { return out_.Close() ? std::string() : out_.Error(); }

 private:
  OutputFile out_;
  std::vector<const StateVar*> vars_;
};

// Writes `text` on the standard output; empty when all of it got there,
// else why it did not.
std::string PrintOut(const std::string& text, const char* what) {
  // errno is cleared so that any value it has afterwards comes from this write.
  errno = 0;
  std::cout << text;
  std::cout.flush();
  int error = errno;  // of the write that failed, before anything else sets it
  // Both the C++ stream and C stdio are checked, since either can hold the error.
  if (std::cout && std::fflush(stdout) == 0 && !std::ferror(stdout)) return {};
  if (error == 0) error = errno;
  // Clearing both lets a later print, such as the state after the report, be tried and reported on
  // its own.
  std::cout.clear();
  std::clearerr(stdout);
  return std::string("cannot write ") + what +
         " to the standard output: " + (error ? std::strerror(error) : "write error");
}

// The process's resident memory now, as the kernel counts it.
double ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0;
  long resident = 0;
  // The second field of statm is the resident page count; an unreadable file leaves it 0.
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE));
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read the script " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

int RunHeadless(const HeadlessOptions& o) {
  std::vector<ScriptCommand> script;
  std::unique_ptr<TraceRecorder> trace;
  const bool replaying = !o.replayFile.empty();
  std::unique_ptr<RecordingReader> replay;
  try {
    if (replaying) {
      // Checked whole before anything runs; then read again step by step as it replays.
      CheckRecording(o.replayFile);
      replay = std::make_unique<RecordingReader>(o.replayFile);
      // A header problem exits with 2; a changed data file exits with 1 below.
      if (const std::string problem = HeaderProblem(replay->header(), o.dataDir);
          !problem.empty()) {
        std::cerr << "varnok: " << o.replayFile << ": " << problem << '\n';
        return 2;
      }
      const std::string changed = FirstChangedFile(replay->header(), o.dataDir);
      if (!changed.empty()) {
        std::cerr << "varnok: the data file " << changed << " is not the one " << o.replayFile
                  << " was recorded with; not replaying\n";
        return 1;
      }
    }
    // Parse errors raise and end the run with 2 in the handler below.
    if (!o.scriptFile.empty()) script = ParseScript(ReadText(o.scriptFile));
    if (!o.traceFile.empty()) trace = std::make_unique<TraceRecorder>(o.traceFile, o.traceVars);
  } catch (const std::exception& e) {
    std::cerr << e.what() << '\n';
    return 2;
  }

  bool serialLine = false;
  for (const ScriptCommand& c : script) {
    // A pseudo-terminal is made only when some script line sends serial text.
    serialLine |= c.device && c.device->kind == DeviceCommand::Kind::Serial;
  }
  std::unique_ptr<ScriptedDevices> devices;
  try {
    devices = std::make_unique<ScriptedDevices>(serialLine);
  } catch (const std::exception& e) {
    std::cerr << "varnok: " << e.what() << '\n';
    return 2;
  }

  VirtualClock virtualClock;
  ReplayClock replayClock;
  // A replay runs on the recorded clock, a script run on a virtual clock.
  Clock& clock = replaying ? static_cast<Clock&>(replayClock) : virtualClock;
  HeadlessSoundDevice sound(clock);
  sound.KeepLog(false);
  FfmpegVideoReader decoding;
  // Nobody looks at the cab video's pictures; a screenshot decodes the one it shows.
  UnwatchedVideoReader video(decoding);
  FfmpegMoviePlayer movie(sound, clock);
  HeadlessWindow window;
  std::unique_ptr<Store> store;
  // Without a store file the memory store keeps nothing after the run.
  if (o.storeFile.empty()) {
    store = std::make_unique<MemoryStore>();
  } else {
    store = std::make_unique<JsonStore>(o.storeFile);
  }
  // The recorded seed makes a replay's random draws repeat those of the drive it recorded.
  const uint32_t seed = replaying ? replay->header().seed : 1;
  AppState app{window, sound, video, movie, *store, clock, std::mt19937(seed), {}, {}};
  app.inputs.exeDir = o.dataDir;
  // A recorded drive keeps what the devices answered; its replay answers
  // from the recording (one made before devices were kept has none).
  std::unique_ptr<DeviceReplay> deviceReplay;
  // Recordings without device answers are replayed against the scripted devices instead.
  if (replaying && replay->header().devices) deviceReplay = std::make_unique<DeviceReplay>(*replay);
  // The Recorded wrappers sit between the app and the devices, so a recorder attached later can
  // log each answer.
  auto recordedJoysticks = deviceReplay ? std::make_unique<RecordedJoysticks>(*deviceReplay)
                                        : std::make_unique<RecordedJoysticks>(devices->joysticks());
  auto recordedSerial = deviceReplay ? std::make_unique<RecordedSerialPort>(*deviceReplay)
                                     : std::make_unique<RecordedSerialPort>(devices->serial());
  app.joysticks = recordedJoysticks.get();
  app.serial = recordedSerial.get();
  // A replay takes every input from the header except exeDir, which comes from this run's data
  // folder.
  if (replaying) {
    DriveInputs recorded = replay->header().inputs;
    recorded.exeDir = o.dataDir;
    app.inputs = recorded;
    replayClock.Set(replay->header().clock);
    app.wide.scheduledFrames = replay->header().scheduledFrames;
  } else {
    app.inputs.routeFileName = o.route;
    app.inputs.trainDir = SplitPath(o.train, 0);
    app.inputs.trainFileName = SplitPath(o.train, 1);
    app.inputs.firstMenuStation = o.startStation;
    app.inputs.menuStationLimit = 999;
  }

  TForm5 title(app);
  std::unique_ptr<DriveRecorder> recorder;
  if (!o.recordFile.empty()) {
    // A fresh header and recorder are made before each drive, taking the clock and inputs at that
    // moment; a repeated drive's recorder replaces the previous one.
    title.beforeDrive = [&] {
      RecordingHeader h;
      h.version = kProgramVersion;
      h.seed = seed;
      h.source = "headless";
      h.clock = clock.NowSeconds();
      h.dataDir = o.dataDir;
      h.inputs = app.inputs;
      h.autodrive = o.autodrive;
      h.files = DataSetFiles(app.inputs);
      recorder = std::make_unique<DriveRecorder>(o.recordFile, std::move(h));
      recordedJoysticks->recorder = recorder.get();
      recordedSerial->recorder = recorder.get();
    };
  }
  bool driven = false;
  bool replayFailed = false;
  bool badStation = false;
  bool screenshotFailed = false;
  bool reportFailed = false;
  bool deviceFailed = false;
  // Each output that could not be written is said once, and the run ends non-zero.
  bool outputFailed = false;
  std::set<std::string> said;  // repeated drives meet the same full disk
  auto outputProblem = [&](const std::string& problem) {
    if (problem.empty()) return;
    // Each distinct problem is printed once, but every occurrence marks the run as failed.
    if (said.insert(problem).second) std::cerr << "varnok: " << problem << '\n';
    outputFailed = true;
  };
  // Only the last of repeated drives leaves a screenshot and a state.
  bool finalDrive = true;
  title.runDrive = [&](TForm1& form) {
    Drive& d = form.drive();
    video.ForgetAsked();
    const int startStation = app.inputs.firstMenuStation;
    // Station 0 is always accepted. Stations count from 0, so with 5 stations, station 5 is
    // rejected.
    if (startStation > 0 && startStation >= d.route.stations.count) {
      std::cerr << "varnok: " << (replaying ? o.replayFile + ": startStation " : "--start-station ")
                << startStation << " is not a station of " << app.inputs.routeFileName
                << " (it has " << d.route.stations.count << ")\n";
      badStation = true;
      // Closing the form here ends this drive without running it; the loop below then stops.
      form.FormCloseQuery();
      return;
    }
    driven = true;
    const long double start = clock.NowSeconds();
    if (recorder) recorder->Attach(form);
    // A replay uses the recorded autodrive setting, whatever the option says.
    if (replaying ? replay->header().autodrive : o.autodrive) form.SetAutoDrive(true);
    if (replaying) {
      try {
        ReplaySteps(form, replayClock, *replay, [&] {
          // A trace row is written at each replayed step, timed from this drive's start.
          if (trace) trace->Row(d, d.loop.lastFrameSeconds - start);
        });
      } catch (const std::runtime_error& e) {
        std::cerr << "varnok: " << o.replayFile << ": " << e.what() << '\n';
        replayFailed = true;
        form.FormCloseQuery();
        return;
      }
    } else {
      // Connected as the menu item would, through the loop, so that a
      // recording has it among its steps.
      if (devices->ChooseSerialLine(d)) {
        InputEvent connect;
        connect.type = InputEvent::Type::MenuClick;
        connect.name = "Connect1";
        window.Post(connect);
      }
      // next indexes the script and persists across calls to due, so each command is posted once.
      size_t next = 0;
      int tracedFrames = 0;
      auto due = [&] {
        long double elapsed = clock.NowSeconds() - start;
        // A row is written only when a new frame was rendered since the last call, stamped with
        // that frame's time.
        if (trace && d.loop.renderedFrames != tracedFrames) {
          tracedFrames = d.loop.renderedFrames;
          trace->Row(d, d.loop.lastFrameSeconds - start);
        }
        // Every command whose time has come is posted in one call. For example, at 2.05 s with
        // next at the 1.0 s command, the 1.0 s and 2.0 s commands go and the 3.0 s one waits.
        while (next < script.size() && script[next].time <= elapsed && !d.loop.closed) {
          const ScriptCommand& c = script[next++];
          if (!c.device) {
            window.Post(c.event);
            continue;
          }
          try {
            devices->Run(*c.device);
          } catch (const std::runtime_error& e) {
            std::cerr << "varnok: " << e.what() << '\n';
            deviceFailed = true;
            // A device failure closes the form and, through deviceFailed, stops the repeats and
            // gives exit 2.
            form.FormCloseQuery();
          }
        }
      };
      // The drive stops once o.seconds of clock time have passed since its start.
      RunDrive(
          form, [&] { return clock.NowSeconds() - start >= o.seconds; }, due);
    }
    if (recorder) {
      recorder->Finish(clock.NowSeconds());
      if (recorder->Failed()) outputProblem(recorder->Error());
    }
    // Earlier repeats skip the screenshot, report and state, so only the last drive leaves them.
    if (!finalDrive) {
      form.FormCloseQuery();
      return;
    }
    // The cab video was left undecoded, so its last asked frame is decoded for the screenshot.
    if (!o.screenshot.empty()) video.DecodeLastAsked();
    if (!o.screenshot.empty() &&
        !SavePng(
            RenderSceneOffscreen(ScreenshotScene(d), TForm1::kClientWidth, TForm1::kClientHeight),
            o.screenshot)) {
      std::cerr << "varnok: cannot write the screenshot " << o.screenshot << '\n';
      screenshotFailed = true;
    }
    if (!o.reportDir.empty()) {
      const RunReport report = BuildRunReport(d);
      std::string error;
      // "-" prints the report on the standard output instead of writing files.
      if (o.reportDir == "-") {
        outputProblem(PrintOut(ReportText(report), "the report"));
      } else if (WriteRunReport(report, o.reportDir, ReportDate(), &error).empty()) {
        std::cerr << "varnok: " << error << '\n';
        reportFailed = true;
      }
    }
    if (o.printState) {
      outputProblem(PrintOut(DriveStateJson(d, window.Messages()).dump(1) + "\n", "the state"));
    }
    form.FormCloseQuery();
  };

  // A repeat of 0 or less runs one drive and prints no timing lines.
  const int drives = std::max(1, o.repeat);
  for (int n = 1; n <= drives; ++n) {
    finalDrive = n == drives;
    driven = false;
    const long double simulatedFrom = clock.NowSeconds();
    const auto wallFrom = std::chrono::steady_clock::now();
    const std::clock_t cpuFrom = std::clock();
    try {
      title.StartChosenDrive();
    } catch (const FatalError& e) {
      // The headless window already echoed nothing for this one: it never got a box.
      std::cerr << FatalText(e) << '\n';
      return 1;
    } catch (const std::exception& e) {
      std::cerr << "varnok: " << e.what() << '\n';
      return 2;
    }
    // Input and replay failures stop the repeats; output failures let them go on.
    if (!driven || replayFailed || badStation || deviceFailed) break;
    if (o.repeat > 0) {
      const long double simulated = clock.NowSeconds() - simulatedFrom;
      const double wall =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - wallFrom).count();
      // On a machine busy with other work the CPU time is the fair figure.
      const double cpu = static_cast<double>(std::clock() - cpuFrom) / CLOCKS_PER_SEC;
      // For example, 600 s simulated in 2 s of wall time prints 300 x real time.
      std::fprintf(stderr,
                   "varnok: drive %d of %d: %.1Lf s simulated in %.3f s wall, %.3f s CPU: "
                   "%.0Lf x real time, %.0Lf x per CPU second; %.1f MB resident\n",
                   n, drives, simulated, wall, cpu, simulated / wall, simulated / cpu,
                   ResidentBytes() / 1e6);
    }
  }
  // The trace is closed once, after all drives, so a write failure in any of its rows is reported
  // here.
  if (trace) outputProblem(trace->Close());
  // Bad input takes precedence over failed outputs when choosing the exit code.
  if (badStation || deviceFailed) return 2;
  if (screenshotFailed || reportFailed || outputFailed) return 1;
  // A run in which no drive started, or a replay failed, ends with 1.
  return driven && !replayFailed ? 0 : 1;
}

}  // namespace varnok
