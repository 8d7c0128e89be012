/*
 * Turns a data folder, a route file and a video into a Session, and runs the workshop's editing
 * commands on the Session's RouteTables. OpenRoute runs the program's own route loader before
 * wrapping the file's raw bytes in a RouteDocument; NewRoute starts from the folder's first other
 * line_*.dat as a template. The Place functions insert a row at a frame with default values and
 * keep each table ordered by its frame field, while Remove, ApplyCalibration and the time helpers
 * change the tables further. Save checks names and row counts, serialises, links the video, runs
 * the data checker on a side file, and only then replaces the route file, keeping a backup.
 */
#include "workshop.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "data/CommonUtil.h"
#include "data/fatal_error.h"
#include "data/route.h"
#include "data_check.h"
#include "platform/ffmpeg/ffmpeg_video_reader.h"
#include "platform/files.h"
#include "platform/screen.h"

namespace varnok::workshop {

namespace fs = std::filesystem;

namespace {

// Departure times count 30 ticks a second, whatever the video's frame rate.
constexpr int kTicksPerSecond = 30;
// 10 * 3600 * 30 = 1080000 ticks.
constexpr int kFirstDeparture = 10 * 3600 * kTicksPerSecond;  // 10:00:00

// An empty folder stays empty, so paths built on it stay relative.
std::string WithSlash(std::string dir) {
  if (!dir.empty() && dir.back() != '/') dir += '/';
  return dir;
}

ProgramSettings ReadSettings(const std::string& dataDir) {
  ProgramSettings settings;
  try {
    // The loader's FatalError is rethrown naming the settings file it came from.
    LoadSettingsFile(dataDir, settings);
  } catch (const FatalError& e) {
    throw WorkshopError(DisplayPath(dataDir + "tessaron.dat") + ": " + e.what());
  }
  // Stops the session here when the settings give a frame rate of zero or less.
  if (settings.videoFrameRate <= 0) {
    throw WorkshopError(DisplayPath(dataDir + "tessaron.dat") + ": no video frame rate in [Disp]");
  }
  return settings;
}

std::string VideoFolder(const Session& s) {
  const std::string folder = WithSlashes(s.settings.videoFolder);
  // A folder that does not start with '/' is taken as lying inside dataDir.
  return folder.starts_with("/") ? folder : s.dataDir + folder;
}

template <typename Row>
int InsertByFrame(std::vector<Row>& rows, Row row, int Row::*frame) {
  auto at = std::upper_bound(rows.begin(), rows.end(), row,
                             [frame](const Row& a, const Row& b) { return a.*frame < b.*frame; });
  const int index = static_cast<int>(at - rows.begin());
  rows.insert(at, std::move(row));
  return index;
}

}  // namespace

void ProbeVideo(const std::string& path, int& frameCount, double& fps) {
  FfmpegVideoReader reader;
  const int code = reader.OpenVideo(path);
  if (code != VideoReader::kOk || !reader.IsOpen()) {
    throw WorkshopError(DisplayPath(path) + ": the video cannot be opened (code " +
                        std::to_string(code) + ")");
  }
  frameCount = reader.FrameCount();
  fps = reader.FrameRate();
  // A count below 2 or a NaN or non-positive rate is refused.
  if (frameCount < 2 || !(fps > 0)) throw WorkshopError(DisplayPath(path) + ": the video has no frames");
}

Session OpenRoute(const std::string& dataDirIn, const std::string& routeFile) {
  Session s;
  s.dataDir = WithSlash(dataDirIn);
  s.settings = ReadSettings(s.dataDir);
  s.routeFile = routeFile;
  RouteData route;
  Scene scene;
  try {
    // The program's loader runs first, so a route it cannot load is never opened; the tables it
    // fills are then passed to FromFile together with the raw bytes.
    LoadRouteFile(s.dataDir, routeFile, "", s.settings, route, scene);
  } catch (const FatalError& e) {
    throw WorkshopError(DisplayPath(s.dataDir + routeFile) + ": " + e.what());
  }
  const auto bytes = ReadFileBytes(ResolvePath(s.dataDir + routeFile));
  if (!bytes) throw WorkshopError(DisplayPath(s.dataDir + routeFile) + ": cannot be read");
  s.doc = RouteDocument::FromFile(*bytes, route);
  // The video is found the same way the drive finds it: through the route's video name in the
  // settings' video folder.
  s.videoPath = ResolvePath(DriveVideoPath(s));
  ProbeVideo(s.videoPath, s.frameCount, s.fps);
  return s;
}

Session NewRoute(const std::string& dataDirIn, const std::string& videoPath,
                 const std::string& routeFile) {
  Session s;
  s.dataDir = WithSlash(dataDirIn);
  s.settings = ReadSettings(s.dataDir);
  s.routeFile = routeFile;
  s.videoPath = videoPath;
  ProbeVideo(videoPath, s.frameCount, s.fps);
  std::optional<std::vector<unsigned char>> templateBytes;
  std::vector<std::string> routes;
  std::error_code ec;
  // The error_code form means an unreadable folder gives no template instead of throwing; the
  // route being created is never its own template.
  for (const auto& e : fs::directory_iterator(s.dataDir, ec)) {
    const std::string name = e.path().filename().string();
    if (name.starts_with("line_") && name.ends_with(".dat") && name != routeFile) routes.push_back(name);
  }
  // Sorting makes the template the alphabetically first route; with none, templateBytes stays
  // empty.
  std::sort(routes.begin(), routes.end());
  if (!routes.empty()) templateBytes = ReadFileBytes(s.dataDir + routes.front());
  s.doc = RouteDocument::NewLine(templateBytes);
  RouteTables& t = s.doc.tables;
  std::string stem = fs::path(routeFile).stem().string();
  // "line_Coast.dat" gives the line name "Coast".
  if (stem.starts_with("line_")) stem.erase(0, 5);
  t.lineName = t.lineName2 = stem;
  t.videoName = fs::path(videoPath).stem().string();
  // A single movie stop on the last frame ends the line there.
  t.movieStops = {s.frameCount - 1};
  return s;
}

const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::Station: return "駅";
    case Kind::Signal: return "信号";
    case Kind::Limit: return "制限";
    case Kind::Slope: return "勾配";
    case Kind::Sign: return "標識";
    case Kind::Cross: return "踏切";
    case Kind::Start: return "開始位置";
  }
  return "";
}

std::vector<Placed> PlacedItems(const RouteTables& t) {
  // Every table row becomes one entry, plus exactly one Start entry; crossings are listed at their
  // endFrame. stable_sort keeps table order among entries with the same frame and kind.
  std::vector<Placed> items;
  for (size_t i = 0; i < t.stations.size(); ++i) {
    items.push_back({Kind::Station, static_cast<int>(i), t.stations[i].Start, t.stations[i].Name});
  }
  for (size_t i = 0; i < t.signals.size(); ++i) {
    const SignalData& s = t.signals[i];
    // Only a signal of kind 1 or more shows its fixed aspect.
    items.push_back({Kind::Signal, static_cast<int>(i), s.passFrame,
                     s.kind <= 0 ? std::string("先行列車で制御") : "現示 " + std::to_string(s.fixedAspect)});
  }
  for (size_t i = 0; i < t.limits.size(); ++i) {
    items.push_back({Kind::Limit, static_cast<int>(i), t.limits[i].startFrame,
                     std::to_string(t.limits[i].limit) + " km/h"});
  }
  for (size_t i = 0; i < t.slopes.size(); ++i) {
    items.push_back({Kind::Slope, static_cast<int>(i), t.slopes[i].startFrame,
                     DecimalText(static_cast<double>(t.slopes[i].gradient) / 10000, 2) + " ‰"});
  }
  for (size_t i = 0; i < t.signs.size(); ++i) {
    items.push_back({Kind::Sign, static_cast<int>(i), t.signs[i].startFrame,
                     "表示 " + std::to_string(t.signs[i].pattern)});
  }
  for (size_t i = 0; i < t.crosses.size(); ++i) {
    items.push_back({Kind::Cross, static_cast<int>(i), t.crosses[i].endFrame, ""});
  }
  // The start position is listed even when it is still 0.
  items.push_back({Kind::Start, 0, t.startPos, ""});
  std::stable_sort(items.begin(), items.end(), [](const Placed& a, const Placed& b) {
    return a.frame != b.frame ? a.frame < b.frame : a.kind < b.kind;
  });
  return items;
}

int PlaceStation(RouteTables& t, int frame, const std::string& name) {
  // New stations get fixed defaults; only deptime and maxspeed depend on the stations already
  // placed.
  StationData s;
  s.Name = name;
  s.trntype = 0;
  s.Start = frame;
  s.genkai = 300;
  s.maxspeed = 80;
  s.pattern = 30;
  s.doorprob = 100;
  // A minute after the station before, or ten o'clock for the first.
  int before = -1;
  // Because stations stay in frame order, this finds the nearest station at or before the frame.
  // Example: stations at 100 (10:00:00) and 900, new one at 500: before = 0 and deptime = 1080000
  // + 1800, which is 10:01:00.
  for (size_t i = 0; i < t.stations.size(); ++i) {
    if (t.stations[i].Start <= frame) before = static_cast<int>(i);
  }
  s.deptime = before < 0 ? kFirstDeparture : t.stations[static_cast<size_t>(before)].deptime + 60 * kTicksPerSecond;
  if (before >= 0) s.maxspeed = t.stations[static_cast<size_t>(before)].maxspeed;
  return InsertByFrame(t.stations, s, &StationData::Start);
}

int PlaceSignal(RouteTables& t, int frame, int viewFrames, int aspects) {
  SignalData s;
  s.kind = 2;  // shows its fixed aspect: a new line has no train ahead
  s.headType = 2;
  // The view window is clamped so that it never starts before frame 0.
  s.viewStart = std::max(0, frame - viewFrames);
  s.viewEnd = frame;
  s.warnFrame = s.viewStart;
  s.passFrame = frame;
  // With 5 aspects the fixed aspect is 4; with 0 or 1 it is 0.
  s.fixedAspect = std::max(0, aspects - 1);
  return InsertByFrame(t.signals, s, &SignalData::passFrame);
}

int PlaceLimit(RouteTables& t, int frame, int kmh, int lengthFrames) {
  SpeedLimitData l;
  l.limit = kmh;
  l.startFrame = frame;
  // The end frame is not clamped to the video's length.
  l.endFrame = frame + lengthFrames;
  return InsertByFrame(t.limits, l, &SpeedLimitData::startFrame);
}

int PlaceSlope(RouteTables& t, int frame, double perMille, int lastFrame) {
  SlopeData s;
  // 2.5 per mille becomes 25000, rounded half to even.
  s.gradient = RoundHalfEven(static_cast<long double>(perMille) * 10000);
  s.startFrame = frame;
  // A lastFrame before the start gives a zero-length slope instead of an inverted one.
  s.endFrame = std::max(frame, lastFrame);
  return InsertByFrame(t.slopes, s, &SlopeData::startFrame);
}

int PlaceSign(RouteTables& t, int frame, int pattern, int lengthFrames) {
  return InsertByFrame(t.signs, SignRow{pattern, frame, frame + lengthFrames, 0}, &SignRow::startFrame);
}

// Crossing rows are ordered by endFrame, the frame of the crossing itself.
int PlaceCross(RouteTables& t, int frame, int warnFrames) {
  // The indicator shows from `warnFrames` before the crossing up to it.
  return InsertByFrame(t.crosses, CrossRow{1, 19, std::max(0, frame - warnFrames), frame, 0},
                       &CrossRow::endFrame);
}

void Remove(RouteTables& t, Kind kind, int index) {
  // An index out of range is ignored. Erasing shifts every later index down by one, so callers
  // drop their selection afterwards.
  auto erase = [index](auto& rows) {
    if (index >= 0 && index < static_cast<int>(rows.size())) rows.erase(rows.begin() + index);
  };
  switch (kind) {
    case Kind::Station: erase(t.stations); break;
    case Kind::Signal: erase(t.signals); break;
    case Kind::Limit: erase(t.limits); break;
    case Kind::Slope: erase(t.slopes); break;
    case Kind::Sign: erase(t.signs); break;
    case Kind::Cross: erase(t.crosses); break;
    // The start is not a table row, so removing it resets it to frame 0.
    case Kind::Start: t.startPos = 0; break;
  }
}

int TicksOf(const std::string& text) {
  int h = 0;
  int m = 0;
  int sec = 0;
  char extra = 0;
  // Three fields accept HH:MM:SS and two accept HH:MM; a fourth match means trailing text, which
  // is refused. "09:30" gives (9 * 60 + 30) * 60 * 30 = 1026000 ticks.
  const int n = std::sscanf(text.c_str(), "%d:%d:%d%c", &h, &m, &sec, &extra);
  // Hours up to 47 allow departures after midnight.
  if (n < 2 || n > 3 || h < 0 || h > 47 || m < 0 || m > 59 || sec < 0 || sec > 59) return -1;
  return ((h * 60 + m) * 60 + sec) * kTicksPerSecond;
}

std::string TimeText(int ticks) {
  // Truncates to whole seconds, and hours do not wrap: 1026000 gives "09:30:00".
  const int s = ticks / kTicksPerSecond;
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", s / 3600, s / 60 % 60, s % 60);
  return buffer;
}

void ApplyCalibration(RouteTables& t, const SpeedRowsResult& speeds,
                      const std::vector<SlopeRow>& slopes) {
  // Rounds through the same text the file will hold, so the tables keep exactly the written value;
  // 45.678 km/h becomes 45.68.
  auto written = [](double v, int decimals) {
    return static_cast<long double>(std::stod(DecimalText(v, decimals)));
  };
  // The speed rows are always replaced, but slopes only when some are given, so an empty list
  // keeps the hand-placed slopes.
  t.speedUnits.clear();
  for (const SpeedRow& r : speeds.rows) {
    SpeedUnitRow row;
    row.startFrame = r.startFrame;
    row.endFrame = r.endFrame;
    row.startSpeed = written(r.startKmh, 2);
    row.endSpeed = written(r.endKmh, 2);
    t.speedUnits.push_back(row);
  }
  if (slopes.empty()) return;
  t.slopes.clear();
  for (const SlopeRow& r : slopes) {
    t.slopes.push_back(SlopeData{RoundHalfEven(written(r.perMille, 2) * 10000), r.startFrame, r.endFrame});
  }
}

std::string DriveVideoPath(const Session& s) {
  return VideoFolder(s) + s.doc.tables.videoName + ".avi";
}

SaveResult Save(Session& s) {
  SaveResult result;
  result.path = s.dataDir + s.routeFile;
  const RouteTables& t = s.doc.tables;
  // Each refusal records one reason and returns at once, with saved still false.
  auto refuse = [&result](const std::string& why) {
    result.errors.push_back(why);
    return result;
  };
  // A station name must be non-empty, contain no comma and not start with '[' or '#'.
  for (const StationData& st : t.stations) {
    if (st.Name.empty() || st.Name.find(',') != std::string::npos || st.Name[0] == '[' ||
        st.Name[0] == '#') {
      return refuse("駅名 \"" + st.Name + "\": 空の名前、\",\"、先頭の \"[\" \"#\" は使えません");
    }
  }
  for (const std::string* text : {&t.lineName, &t.lineName2, &t.videoName}) {
    if (text->empty() || (*text)[0] == '[' || (*text)[0] == '#') {
      return refuse("路線名と映像名には空でない、\"[\" \"#\" で始まらない名前が要ります");
    }
  }
  // Same 30000-row cap that the window applies when it builds distances.
  if (static_cast<int>(t.speedUnits.size()) > 30000) return refuse("[SpeedUnit]: 30000 行を超えています");
  // Each table is checked against the cap RouteData gives for it; one oversized table refuses the
  // save.
  for (const auto& [count, cap, tag] :
       {std::tuple{t.stations.size(), size_t{RouteData::kMaxStations}, "[Station]"},
        std::tuple{t.signals.size(), size_t{RouteData::kMaxRows}, "[Signal]"},
        std::tuple{t.slopes.size(), size_t{RouteData::kMaxRows}, "[Slope]"},
        std::tuple{t.limits.size(), size_t{RouteData::kMaxRows}, "[SpeedLimit]"},
        std::tuple{t.signs.size(), size_t{RouteData::kMaxRows}, "[Sign]"},
        std::tuple{t.crosses.size(), size_t{RouteData::kMaxCallouts}, "[Cross]"}}) {
    if (count > cap) return refuse(std::string(tag) + ": " + std::to_string(cap) + " 行を超えています");
  }
  std::vector<unsigned char> bytes;
  try {
    // Serialising can throw, and its message becomes the refusal reason.
    bytes = s.doc.Bytes();
  } catch (const std::exception& e) {
    return refuse(e.what());
  }

  // The drive opens the video folder's NAME.avi: a video elsewhere is linked
  // there (FFmpeg reads it by its contents, whatever its extension).
  const std::string videoTarget = DriveVideoPath(s);
  const std::string resolved = ResolvePath(videoTarget);
  std::error_code ec;
  // When there is a video and nothing exists at the target, the target is a symlink to its
  // absolute path, or a copy when linking fails.
  if (!s.videoPath.empty() && !fs::exists(resolved, ec)) {
    fs::create_directories(fs::path(videoTarget).parent_path(), ec);
    fs::create_symlink(fs::absolute(s.videoPath, ec), videoTarget, ec);
    if (ec) fs::copy_file(s.videoPath, videoTarget, ec);
    if (ec) return refuse(DisplayPath(videoTarget) + ": " + ec.message());
  } else if (!s.videoPath.empty() && !fs::equivalent(resolved, s.videoPath, ec)) {
    return refuse(DisplayPath(videoTarget) + " は別の映像です: 映像名を変えてください");
  }

  // The new bytes go to "<route>.workshop" first, so the checker sees them while the real route
  // file stays untouched.
  const std::string checkName = s.routeFile + ".workshop";
  const std::string checkPath = s.dataDir + checkName;
  {
    std::ofstream out(checkPath, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) {
      fs::remove(checkPath, ec);
      return refuse(DisplayPath(checkPath) + ": cannot be written");
    }
  }
  for (const DataProblem& p : CheckRouteFile(s.dataDir, checkName)) {
    if (p.file != checkName) continue;  // the folder's own files are not ours to judge here
    const std::string text = s.routeFile + (p.line > 0 ? ":" + std::to_string(p.line) : "") + ": " + p.message;
    (p.error ? result.errors : result.warnings).push_back(text);
  }
  // Any error removes the side file and leaves the old route file as it was.
  if (!result.errors.empty()) {
    fs::remove(checkPath, ec);
    return result;
  }
  if (fs::exists(result.path, ec)) {
    std::string backup = result.path + ".bak";
    // Picks the first free name among .bak, .bak2, .bak3 and so on.
    for (int n = 2; fs::exists(backup, ec); ++n) backup = result.path + ".bak" + std::to_string(n);
    fs::copy_file(result.path, backup, ec);
    if (ec) {
      fs::remove(checkPath, ec);
      return refuse(DisplayPath(backup) + ": the backup cannot be written");
    }
    result.backup = backup;
  }
  // The rename swaps the checked file into place only after the backup exists.
  fs::rename(checkPath, result.path, ec);
  if (ec) {
    fs::remove(checkPath, ec);
    return refuse(DisplayPath(result.path) + ": " + ec.message());
  }
  result.saved = true;
  return result;
}

std::vector<std::string> DriveCommand(const Session& s, const std::string& program,
                                      const std::string& trainFile, int station) {
  return {program, "--data", s.dataDir, "--route", s.routeFile, "--train", trainFile,
          "--start-station", std::to_string(station)};
}

// The last station whose stop lies at or before the frame; 0 when there are no stations or all of
// them lie later.
int StationAt(const RouteTables& t, int frame) {
  int at = 0;
  for (size_t i = 0; i < t.stations.size(); ++i) {
    if (t.stations[i].Start <= frame) at = static_cast<int>(i);
  }
  return at;
}

std::vector<std::string> TrainFiles(const std::string& dataDir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dataDir, ec)) {
    const std::string name = e.path().filename().string();
    if (name.starts_with("train_") && name.ends_with(".dat")) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace varnok::workshop
