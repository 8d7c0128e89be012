#include "presentation/video.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "data/CommonUtil.h"
#include "data/fatal_error.h"
#include "drive/drive.h"
#include "platform/files.h"
#include "platform/video_reader.h"
#include "route/protection.h"
#include "route/route_setup.h"
#include "route/stations.h"
#include "sound/channels.h"

namespace varnok {

namespace {

int OpenFile(Drive& d, const std::string& path) {
  return d.services.video.OpenVideo(ResolvePath(path));
}

std::string ClipPath(const Drive& d, const MovieSwitchData& e) {
  return d.settings.videoFolder + e.name + ".avi";
}

// During a drive a failed re-open is silent: the last picture stays.
void ReopenMainVideo(Drive& d) { OpenFile(d, MainVideoPath(d)); }

// The Move menu is closed to the driver while a station clip plays.
void EnableMoveMenu(Drive& d, bool enabled) {
  if (MenuItem* item = d.menu.Find("GoTo1")) item->enabled = enabled;
}

// Leaves a station clip for the main video, the physics held while the file
// is reopened.
void BackToMainVideo(Drive& d) {
  VideoState& v = d.video;
  d.loop.physicsRunning = false;
  ReopenMainVideo(d);
  v.videoMode = 0;
  v.clipFrame = 0;
  d.loop.physicsRunning = true;
  v.shownFrame = -1;
  EnableMoveMenu(d, true);
}

// An AVI file shorter than its RIFF header says: it was cut off while being
// copied or written, and its last frames will never show.
bool CutShort(const std::string& path) {
  const auto head = ReadFileHead(path, 8);
  if (!head || head->size() < 8) return false;
  const unsigned char* header = head->data();
  if (std::memcmp(header, "RIFF", 4) != 0) return false;
  const uint64_t riffSize =
      header[4] | header[5] << 8 | header[6] << 16 | uint64_t{header[7]} << 24;
  std::error_code ec;
  const uintmax_t size = std::filesystem::file_size(path, ec);
  return !ec && size < riffSize + 8;
}

// A fault the drive runs on with: one line for the driver in the protection
// log, and one on stderr for whoever runs the program from a terminal.
void ReportFault(Drive& d, const std::string& text) {
  ProtectionMessage(d, text);
  std::cerr << "varnok: " << text << '\n';
}

void Decode(Drive& d, int index) {
  d.services.video.LoadFrame(index, d.video.frameBitmap);
  d.video.frameVersion++;
}

// Channels of the train sounds, the route sounds and the call-outs.
int SoundChannelsToSilence(const Drive& d) {
  const RouteData& r = d.route;
  const int callouts = r.hasKankoSound2 ? 22 + r.kankoSound2.count : 0;
  return d.train.driveSound.count + r.soundData.count + callouts;
}

void HaltAtMovieStop(Drive& d) {
  d.motion.speedKmh = 0;
  d.video.frameAccumulator = 0;
  d.handles.powerHandle = 0;
  d.handles.powerNotch = 0;
  // Channel 0 keeps sounding.
  const int last = SoundChannelsToSilence(d);
  for (int ch = 1; ch <= last; ++ch) StopChannel(d, ch);
}

const StationData* StationAt(const Drive& d, int index) {
  if (index < 0 || index >= d.route.stations.count) return nullptr;
  return &d.route.stations[index];
}

bool InStopWindow(const Drive& d, const StationData& s) {
  const long double cm = d.motion.odometerCm;
  return s.position_s <= cm && cm <= s.position_e;
}

void CopyToSurface(Drive& d, Picture& surface) {
  VideoState& v = d.video;
  if (v.surfaceVersion == v.frameVersion || v.frameBitmap.Empty() || surface.Empty()) return;
  v.surfaceVersion = v.frameVersion;
  d.cabView.videoVersion++;
  if (!d.services.video.DecodesPictures()) return;
  LayFrameOnSurface(v.frameBitmap, surface);
}

void StationClipSound(Drive& d, const MovieSwitchData& e) {
  const StationData* station = StationAt(d, e.next);
  if (d.video.videoMode != 1 || !station || !InStopWindow(d, *station)) return;
  if (!(e.soundf < d.video.clipFrame && d.video.clipFrame < int64_t{e.soundf} + 10)) return;
  const int channel = RouteSoundChannel(d, e.sound);
  if (ChannelPlaying(d, channel)) return;
  StopChannel(d, channel);
  PlayChannel(d, channel);
}

bool StationClipDue(const Drive& d, const MovieSwitchData& e) {
  const StationData* station = StationAt(d, e.next);
  return RoundHalfEven(d.motion.speedKmh) == 0 && e.swtype == 2 && station &&
         InStopWindow(d, *station) && e.time < d.clock.clockTicks;
}

// False when the rest of the timer tick must be skipped.
bool StationClip(Drive& d, const MovieSwitchData& e, bool& done) {
  VideoState& v = d.video;
  if (v.videoMode == 0 && !done) {
    if (!d.loop.physicsRunning) return false;
    const StationData& station = *StationAt(d, e.next);
    d.loop.physicsRunning = false;
    v.videoMode = 1;
    v.videoFrame = station.Start;
    d.motion.odometerCm = station.position;
    v.clipFrame = 0;
    v.clipOffset = v.videoFrame;
    OpenFile(d, ClipPath(d, e));
    v.clipEndFrame = e.endf;
    d.loop.physicsRunning = true;
    v.shownFrame = -1;
    EnableMoveMenu(d, false);
  }
  if (v.videoMode == 1 && v.clipFrame >= v.clipEndFrame) {
    BackToMainVideo(d);
    done = true;
  }
  return true;
}

bool InSection(const Drive& d, const MovieSwitchData& e) {
  const int f = d.video.videoFrame;
  return e.Start <= f && f <= e.Stop && e.swtype <= 1;
}

bool SectionClip(Drive& d, const MovieSwitchData& e, bool& done) {
  VideoState& v = d.video;
  if (InSection(d, e)) {
    if (v.videoMode != 0 || done) return true;
    if (!d.loop.physicsRunning) {
      // Left in mode 9 the picture would freeze until the next move; staying
      // in mode 0 lets a later tick try again.
      return false;
    }
    v.videoMode = 9;
    v.clipFrame = v.videoFrame - e.Start;
    v.clipOffset = e.Start;
    d.loop.physicsRunning = false;
    OpenFile(d, ClipPath(d, e));
    v.clipEndFrame = e.endf;
    Decode(d, 1);
    d.loop.physicsRunning = true;
    v.shownFrame = -1;
    v.videoMode = 2;
    return true;
  }
  if (v.videoMode == 2 && v.clipEndFrame <= v.clipFrame && v.clipFrame <= v.clipEndFrame + 60 &&
      e.next > v.videoFrame) {
    v.videoMode = 9;
    d.loop.physicsRunning = false;
    ReopenMainVideo(d);
    v.videoFrame = e.next;
    v.clipFrame = 0;
    d.loop.physicsRunning = true;
    v.shownFrame = -1;
    done = true;
    v.videoMode = 0;
  }
  return true;
}

}  // namespace

std::string MainVideoPath(const Drive& d) {
  return d.settings.videoFolder + d.route.videoDataName + ".avi";
}

std::string OpenVideoMessage(int code, const std::string& path) {
  // The code's own text first; the file, and why it could not be opened,
  // after it, so that a message never leaves the user guessing which file.
  const std::string file = ": " + DisplayPath(path);
  switch (code) {
    case VideoReader::kUnknownFormat:
      return "映像ファイルを開けません" + DisplayPath(path);
    case VideoReader::kOutOfMemory:
      return "メモリ不足" + file;
    case VideoReader::kReadError:
      return "読み取りエラー" + file;
    case VideoReader::kCannotOpen: {
      const std::string problem = FileProblem(path);
      return "映像オープンエラー" + file + (problem.empty() ? "" : " (" + problem + ")");
    }
    case VideoReader::kNoFileInfo:
      return "FileInfoエラー" + file;
    case VideoReader::kNoVideoStream:
      return "GetStreamエラー" + file;
    case VideoReader::kNoDecoder:
      return "GetFrameOpenエラー" + file;
    default:
      return {};
  }
}

int OpenCabVideo(Drive& d) {
  VideoReader& reader = d.services.video;
  // Without it the route names no video: a file that is no route at all.
  if (d.route.videoDataName.empty()) {
    throw FatalError("路線ファイルに誤りがあります。[DataName]:\n" +
                     DisplayPath(d.inputs.routeFileName) + ": [DataName] がありません");
  }
  const std::string path = MainVideoPath(d);
  const int code = OpenFile(d, path);
  const std::string message = OpenVideoMessage(code, path);
  if (!message.empty()) d.services.window.MessageBox(message);
  // A video with no frame is one the drive cannot show: like one that does
  // not open, it is said once and the drive runs on the start picture.
  if (reader.IsOpen() && reader.FrameCount() <= 0) {
    d.services.window.MessageBox("映像ファイルにフレームがありません: " + DisplayPath(path));
    reader.Close();
  }

  VideoState& v = d.video;
  const int64_t playable =
      reader.IsOpen() ? int64_t{reader.FrameCount()} * d.settings.frameLengthFactor : 0;
  v.playableFrames = static_cast<int>(std::clamp<int64_t>(playable, 0, INT32_MAX));
  const StationData* start =
      d.inputs.firstMenuStation >= 1 ? StationAt(d, d.inputs.firstMenuStation) : nullptr;
  // A start outside the video would run the frame arithmetic off its range.
  if (!start && reader.IsOpen() && (d.route.startPos < 0 || d.route.startPos >= v.playableFrames)) {
    throw FatalError("路線ファイルに誤りがあります。[StartPos]:" + std::to_string(d.route.startPos));
  }
  v.videoFrame = start ? start->Start : d.route.startPos;
  v.prevVideoFrame = v.videoFrame;
  v.frameAccumulator = 0;
  v.speedUnitRow = -1;
  v.videoMode = 0;
  v.reverseRunning = 0;
  v.clipFrame = 0;
  v.shownFrame = -1;
  v.switchDone.fill(false);
  return code;
}

void ReportVideoFaults(Drive& d) {
  if (!d.services.video.IsOpen()) return;
  const std::string path = MainVideoPath(d);
  if (CutShort(ResolvePath(path))) {
    ReportFault(d, "映像ファイルが途中で切れています: " + DisplayPath(path));
  }
  const StationData* start =
      d.inputs.firstMenuStation >= 1 ? StationAt(d, d.inputs.firstMenuStation) : nullptr;
  if (start && start->Start >= d.video.playableFrames) {
    ReportFault(d, "開始駅 " + start->Name + " (フレーム " + std::to_string(start->Start) +
                       ") は映像の終わり (" + std::to_string(d.video.playableFrames) +
                       " フレーム) より先にあります");
  }
}

void AdvanceVideoFrame(Drive& d) {
  VideoState& v = d.video;
  const long double frameMs = d.loop.frameMs;
  const long double speed = d.motion.speedKmh;
  if (frameMs <= 0) return;
  const int64_t step = RoundHalfAway(d.settings.videoFrameRate / (1000.0L / frameMs) * speed);
  v.frameAccumulator += static_cast<int>(std::llabs(step));
  if (v.frameAccumulator < v.recordedSpeedKmh) return;

  int whole = 0;
  if (v.recordedSpeedKmh == 0) {
    // Stretches filmed standing still pass at double rate.
    whole = 2 * v.frameAccumulator;
    v.frameAccumulator = 0;
  } else if (v.recordedSpeedKmh >= 1) {
    whole = v.frameAccumulator / v.recordedSpeedKmh;
    v.frameAccumulator %= v.recordedSpeedKmh;
  }
  if (speed > 0) v.videoFrame += whole;
  if (speed < 0) v.videoFrame -= whole;
  // The main video ends the line: the train stops on its last picture.
  if (v.videoMode == 0 && v.playableFrames > 0) {
    v.videoFrame = std::min(v.videoFrame, v.playableFrames - 1);
  }
}

void LayFrameOnSurface(const Picture& frame, Picture& surface) {
  if (frame.width == surface.width && frame.height == surface.height) {
    std::copy(frame.pixels.begin(), frame.pixels.end(), surface.pixels.begin());
    return;
  }
  // Unscaled at the top left; what the frame does not cover keeps its picture.
  const int w = std::min(frame.width, surface.width);
  const int h = std::min(frame.height, surface.height);
  for (int y = 0; y < h; ++y) {
    std::copy_n(frame.pixels.begin() + static_cast<ptrdiff_t>(y) * frame.width, w,
                surface.pixels.begin() + static_cast<ptrdiff_t>(y) * surface.width);
  }
}

void ShowVideoFrame(Drive& d, Picture* videoSurface) {
  VideoState& v = d.video;
  if (v.videoMode > 2 || !videoSurface || v.videoFrame < 0) return;
  VideoReader& reader = d.services.video;
  const bool busy = reader.Busy();
  // A frame still on its way is shown on a later frame; meanwhile the
  // picture stays as it is and the frame counts as not yet shown.
  if (v.videoMode == 0) {
    if (v.videoFrame < v.playableFrames && v.videoFrame != v.shownFrame && !busy) {
      if (!reader.Ready(v.videoFrame)) return;
      Decode(d, v.videoFrame);
    }
    v.shownFrame = v.videoFrame;
  } else {
    if (v.videoMode == 2) v.clipFrame = v.videoFrame - v.clipOffset;
    if (v.clipFrame != v.shownFrame && !busy) {
      if (!reader.Ready(v.clipFrame)) return;
      Decode(d, v.clipFrame);
    }
    v.shownFrame = v.clipFrame;
  }
  CopyToSurface(d, *videoSurface);
}

void MovieStops(Drive& d) {
  VideoState& v = d.video;
  for (int s : d.route.movieStop) {
    if (v.videoMode > 0) break;
    const long double speed = d.motion.speedKmh;
    if (v.reverseRunning == 0 && speed > 0 && v.videoFrame >= s && v.prevVideoFrame < s) {
      v.videoFrame = s;
      HaltAtMovieStop(d);
    } else if (v.reverseRunning == 1 && speed < 0 && s >= v.videoFrame && s < v.prevVideoFrame) {
      v.videoFrame = s + 1;
      HaltAtMovieStop(d);
    }
  }
  v.prevVideoFrame = v.videoFrame;
}

void CalibrationLookup(Drive& d) {
  VideoState& v = d.video;
  const RouteData& route = d.route;
  const FrameIndex::Holders held = route.speedUnitIndex.At(v.videoFrame, v.speedUnitRow);
  if (held.last < 0) return;
  // Overlapping rows are each taken in table order, so the last one stays,
  // entered from an earlier one.
  if (held.first != held.last) v.speedUnitRow = held.first;
  const int r = held.last;
  if (r != v.speedUnitRow && v.speedUnitRow != -1) {
    // The odometer integrates on its own; at a row boundary it takes the
    // calibrated distance so the two never drift apart for long.
    if (v.speedUnitRow < r) {
      d.motion.odometerCm = r == 0 ? 0 : route.speedUnits[r - 1].endCm;
    } else {
      d.motion.odometerCm = route.speedUnits[r].endCm;
    }
  }
  v.recordedSpeedKmh =
      static_cast<int>(RoundHalfAway(RecordedSpeed(route.speedUnits[r], v.videoFrame)));
  v.speedUnitRow = r;
}

void AdvanceStationClip(Drive& d) {
  const int rate = d.settings.videoFrameRate;
  if (d.video.videoMode == 1 && rate > 0 && d.clock.clockTicks % rate == 0) d.video.clipFrame++;
}

void RecordedSpeedFloor(Drive& d) {
  if (d.video.recordedSpeedKmh == 0) d.video.recordedSpeedKmh = 1;
}

bool VideoSwitchTick(Drive& d) {
  const auto& switches = d.route.movieSwitch;
  for (int i = 0; i < switches.count && i < VideoState::kMaxSwitches; ++i) {
    const MovieSwitchData& e = switches[i];
    bool& done = d.video.switchDone[static_cast<size_t>(i)];
    StationClipSound(d, e);
    const bool carryOn = StationClipDue(d, e) ? StationClip(d, e, done) : SectionClip(d, e, done);
    if (!carryOn) return false;
  }
  return true;
}

void ReturnToMainVideo(Drive& d) {
  VideoState& v = d.video;
  if (v.videoMode > 0) BackToMainVideo(d);
  v.reverseRunning = 0;
  v.switchDone.fill(false);
}

void TurnBack(Drive& d) {
  if (d.route.movieStop.Empty() || std::abs(d.motion.speedKmh) >= 0.1L) return;
  const int point = d.route.movieStop[0];
  VideoState& v = d.video;
  if (point - 200 < v.videoFrame && v.videoFrame <= point) {
    v.videoFrame = point + 2;
    v.reverseRunning = 1;
  }
}

}  // namespace varnok
