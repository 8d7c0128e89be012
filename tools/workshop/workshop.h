// One route being made: the data folder it belongs to, its video, its
// document, and the commands of the workshop on them. Plain functions with
// no window, so scripts and tests use the same steps as the window.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "calibration.h"
#include "data/settings.h"
#include "route_document.h"

namespace varnok::workshop {

struct WorkshopError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct Session {
  std::string dataDir;  // ends with '/'
  ProgramSettings settings;
  std::string routeFile;  // "line_NAME.dat", in dataDir
  std::string videoPath;  // the video being authored on
  int frameCount = 0;
  double fps = 30;
  RouteDocument doc;
};

// The frame count and frame rate of a video FFmpeg reads; WorkshopError when
// it cannot be opened.
void ProbeVideo(const std::string& path, int& frameCount, double& fps);

// An existing route of a data folder, with its video.
Session OpenRoute(const std::string& dataDir, const std::string& routeFile);
// A new route file `routeFile` in `dataDir` on `videoPath` (any container
// and codec FFmpeg reads), lending pictures and sounds from the folder's
// first route file. The line ends at a movie stop on the video's last frame.
Session NewRoute(const std::string& dataDir, const std::string& videoPath,
                 const std::string& routeFile);

// The kinds of thing placed at a frame.
enum class Kind { Station, Signal, Limit, Slope, Sign, Cross, Start };
const char* KindName(Kind kind);

// One placed thing as the side table lists it.
struct Placed {
  Kind kind;
  int index = 0;  // row of its table (0 for the start)
  int frame = 0;  // where it sits
  std::string label;
};
// Everything placed, sorted by frame (then by kind).
std::vector<Placed> PlacedItems(const RouteTables& t);

// Places a thing at `frame` with the defaults a new line wants and returns its
// row; stations keep frame order (their indices are the line's order).
int PlaceStation(RouteTables& t, int frame, const std::string& name);
int PlaceSignal(RouteTables& t, int frame, int viewFrames, int aspects);
int PlaceLimit(RouteTables& t, int frame, int kmh, int lengthFrames);
int PlaceSlope(RouteTables& t, int frame, double perMille, int lastFrame);
int PlaceSign(RouteTables& t, int frame, int pattern, int lengthFrames);
int PlaceCross(RouteTables& t, int frame, int warnFrames);
void Remove(RouteTables& t, Kind kind, int index);

// Clock ticks of a departure "HH:MM:SS" (or "HH:MM"); -1 when not a time.
int TicksOf(const std::string& hhmmss);
std::string TimeText(int ticks);

// The calibration into the tables: rows as written (speeds to 0.01 km/h,
// gradients to 0.01 per mille).
void ApplyCalibration(RouteTables& t, const SpeedRowsResult& speeds,
                      const std::vector<SlopeRow>& slopes);

// Where the drive finds the video: the settings' video folder + name + ".avi".
std::string DriveVideoPath(const Session& s);

struct SaveResult {
  bool saved = false;
  std::string path;
  std::string backup;  // where the old file went; empty when there was none
  std::vector<std::string> errors;
  std::vector<std::string> warnings;
};
// Checks the file with the program's loaders and the data checker before
// writing; an error keeps the old file untouched. The old file is kept as
// line_NAME.dat.bak (or .bak2, .bak3 ...). The video is linked into the
// settings' video folder under the route's video name when it is not there.
SaveResult Save(Session& s);

// The command line that drives the saved route from station `station`.
std::vector<std::string> DriveCommand(const Session& s, const std::string& program,
                                      const std::string& trainFile, int station);
// The station whose stop lies at or before `frame` (the first when none).
int StationAt(const RouteTables& t, int frame);
// Train files of the data folder, by name.
std::vector<std::string> TrainFiles(const std::string& dataDir);

}  // namespace varnok::workshop
