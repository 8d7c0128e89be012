// varnok-workshop: the route workshop window, or with --calibrate the
// [SpeedUnit] and [Slope] sections of a video from a GPS track, for scripts.
#include <cmath>
#include <cstring>
#include <iostream>
#include <string>

#include "calibration.h"
#include "data/settings.h"
#include "data/fatal_error.h"
#include "workshop.h"
#include "workshop_window.h"

namespace {

// Printed to stdout with exit code 0 for --help, and to stderr with exit code 2 for any argument
// error.
constexpr const char* kUsage =
    "usage: varnok-workshop [--data DIR] [--route FILE | --video FILE --new FILE]\n"
    "       varnok-workshop --calibrate TRACK --sync FRAME=TIME [--frame-rate N | --data DIR] VIDEO\n"
    "\n"
    "The window opens a route of the data folder DIR (or makes the new route file FILE\n"
    "on a video), places stations, signals, limits, gradients, signs and crossings at\n"
    "frames, saves and drives it.\n"
    "--calibrate prints the [SpeedUnit] and [Slope] sections of VIDEO from TRACK (GPX or\n"
    "NMEA), frame FRAME being filmed at TIME (\"2026-05-01T09:30:12Z\", or \"09:30:12\" on\n"
    "the track's first day). The speeds are for the settings' frame rate: --frame-rate N,\n"
    "or DIR's tessaron.dat, or else the video's own.\n";

// Returns 2 for a --sync value without '=', 1 when reading or computing throws, and 0 after
// printing. The sections go to stdout so a script can capture them, while the summary goes to
// stderr.
int Calibrate(const std::string& trackPath, const std::string& sync, int settingsFps,
              const std::string& dataDir, const std::string& video) {
  using namespace varnok::workshop;
  const size_t eq = sync.find('=');
  if (eq == std::string::npos) {
    std::cerr << "varnok-workshop: --sync takes FRAME=TIME\n";
    return 2;
  }
  try {
    const Track track = ReadTrack(trackPath);
    const int syncFrame = std::stoi(sync.substr(0, eq));
    double syncTime = ParseTime(sync.substr(eq + 1));
    // A time of day alone is on the track's first day.
    if (syncTime < 2 * 86400.0) syncTime += std::floor(track.points.front().time / 86400) * 86400;
    int frames = 0;
    double fps = 0;
    ProbeVideo(video, frames, fps);
    // The frame rate comes from --frame-rate when it is positive, else from the settings in DIR
    // (passed with a '/' appended if it lacks one), else from the video's own rate rounded, so
    // 29.97 becomes 30.
    if (settingsFps <= 0 && !dataDir.empty()) {
      varnok::ProgramSettings settings;
      varnok::LoadSettingsFile(dataDir.back() == '/' ? dataDir : dataDir + "/", settings);
      settingsFps = settings.videoFrameRate;
    }
    if (settingsFps <= 0) settingsFps = static_cast<int>(std::lround(fps));
    // Frames are placed in time using the video's real rate, while SpeedRows expresses the speeds
    // for the settings' rate.
    const FrameProfile profile = ProfileFromTrack(track, syncFrame, syncTime, fps, frames);
    const SpeedRowsResult speeds = SpeedRows(profile, settingsFps);
    const std::vector<SlopeRow> slopes = SlopeRows(profile);
    for (const std::string& line : SpeedUnitSection(speeds.rows)) std::cout << line << '\n';
    // Slopes are printed only when every track point carried an elevation.
    if (track.hasElevation) {
      for (const std::string& line : SlopeSection(slopes)) std::cout << line << '\n';
    }
    std::cerr << frames << " frames at " << fps << " fps, " << speeds.rows.size()
              << " [SpeedUnit] rows (speed within " << speeds.tolerance * 100 << " %), "
              << (track.hasElevation ? std::to_string(slopes.size()) + " [Slope] rows"
                                     : std::string("no elevations: no [Slope] rows"))
              << '\n';
    return 0;
  } catch (const varnok::FatalError& e) {
    std::cerr << "varnok-workshop: " << e.what() << '\n';
  } catch (const std::exception& e) {
    std::cerr << "varnok-workshop: " << e.what() << '\n';
  }
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::string track;
  std::string sync;
  std::string data;
  std::string route;
  std::string video;
  std::string newRoute;
  std::string positional;
  int frameRate = 0;
  // Each flag takes the next argument, and a flag given twice keeps its last value. A flag at the
  // end with nothing after it fails. Only one argument not starting with '-' is accepted; a second
  // one is an error.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&](std::string& into) {
      if (i + 1 >= argc) return false;
      into = argv[++i];
      return true;
    };
    bool ok = true;
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      return 0;
    } else if (arg == "--calibrate") {
      ok = value(track);
    } else if (arg == "--sync") {
      ok = value(sync);
    } else if (arg == "--data") {
      ok = value(data);
    } else if (arg == "--route") {
      ok = value(route);
    } else if (arg == "--video") {
      ok = value(video);
    } else if (arg == "--new") {
      ok = value(newRoute);
    } else if (arg == "--frame-rate") {
      std::string n;
      ok = value(n);
      // atoi gives 0 for text that is not a number, which leaves the rate to be found as if the
      // flag were absent.
      frameRate = ok ? std::atoi(n.c_str()) : 0;
    } else if (!arg.starts_with("-") && positional.empty()) {
      positional = arg;
    } else {
      ok = false;
    }
    if (!ok) {
      std::cerr << kUsage;
      return 2;
    }
  }
  // --calibrate selects calibration mode, which requires --sync and the VIDEO argument; --route,
  // --video and --new are then ignored.
  if (!track.empty()) {
    if (sync.empty() || positional.empty()) {
      std::cerr << kUsage;
      return 2;
    }
    return Calibrate(track, sync, frameRate, data, positional);
  }
  // Without --calibrate, the options are handed to the window, and its return value becomes the
  // exit code.
  varnok::workshop::WindowOptions options;
  options.dataDir = data;
  options.routeFile = route;
  options.videoPath = video;
  options.newRouteFile = newRoute;
  return varnok::workshop::RunWorkshopWindow(options);
}
