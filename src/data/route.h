// Every table of the route file (line_*.dat), filled once at set-up and
// read-only after. Positions in the file are frames of the main cab video;
// the route set-up (route/route_setup.h) adds their distances in cm.
// Per-row run-time state (signal aspects, traffic-signal phases, "done" flags)
// belongs to the subsystems that compute it, not to these tables.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "data/fixed_table.h"
#include "data/frame_index.h"
#include "platform/picture.h"

namespace varnok {

class DataDiagnostics;
struct ProgramSettings;
struct Scene;


// "[Station]" row.
struct StationData {
  int trntype =
      0;  // 0 stop with doors, 1 passing point, 2 stop without doors, 3 as 2 with a fixed text
  std::string Name;
  int Start = 0;     // frame of the stop position
  int genkai = 0;    // stop tolerance, cm either side of `position`
  int arrsound = 0;  // route sound numbers
  int depsound = 0;
  int bcksound = 0;            // 0: none
  int deptime = 0;             // clock ticks; 0: none
  long double position = 0;    // cm, FrameToCm(Start)
  long double position_s = 0;  // position - genkai
  long double position_e = 0;  // position + genkai
  int maxspeed = 0;            // km/h up to the next station
  int pattern = 0;             // stop pattern target `pattern` m beyond `position`; 0: none
  int door = 0;                // 1: the second door-side indicator's side
  int prob = 0;
  int time = 0;  // tenths of a second
  int person = 0;
  int doorprob = 0;  // percent
};

// "[Signal]" row: file fields 1 to 25.
struct SignalData {
  int kind = 0;
  int subPattern0 = 0;
  int signalId = 0;
  int headType = 0;
  int viewStart = 0;
  int viewEnd = 0;
  int warnFrame = 0;
  int passFrame = 0;
  int fixedAspect = 0;
  int fixedUntil = 0;  // clock ticks
  int forcedAspect = 0;
  int flagIndex = 0;  // station index
  int mainX = 0;      // 13, 14
  int mainY = 0;
  int sub1Pattern = 0;  // 15
  int sub1X = 0;
  int sub1Y = 0;
  int sub2Pattern = 0;  // 18
  int sub2X = 0;
  int sub2Y = 0;
  int sub0X = 0;  // 21, 22
  int sub0Y = 0;
  int field23 = 0;          // stored only
  int sub1StopPattern = 0;  // 24
  int sub2StopPattern = 0;  // 25
};

// One phase of a traffic signal.
struct TrafficPhase {
  int picture = 0;
  int duration = 0;  // timer ticks (100 ms)
  int stopFlag = 0;  // 1: trains must stop
};

// "[TrafficSignal]" row: file fields 1 to 26.
struct TrafficSignalData {
  int frame = 0;
  int viewStart = 0;
  int viewEnd = 0;
  std::array<TrafficPhase, 6> phases{};  // fields 4 to 21
  int stopFrame = 0;                     // 22; 0: none
  int approachEnd = 0;                   // 23
  int proceedPicture = 0;                // 24, second indicator
  int stopPicture = 0;                   // 25, second indicator
  int distanceMode = 0;                  // 26; 0: report the distance to the stop position
  long double frameCm = 0;               // `frame` in cm
  long double stopCm = 0;                // `stopFrame` in cm
};

// "[SpeedLimit]" row.
struct SpeedLimitData {
  int limit = 0;            // km/h
  int calloutIndex = 0;     // [LimitKanko] sound and limit-board pattern
  int transmitterKind = 0;  // 1: an ATS-P pattern is announced; 0: none
  int startFrame = 0;
  int endFrame = 0;
  int releaseCallout = 0;  // used for 200 frames after endFrame; 0: none
  long double startCm = 0;
};

// "[SpeedCheck1]", "[SpeedCheck2]" or "[SpeedCheck3]" row. Their fields mean
// different things, so they keep their file numbers:
//   [SpeedCheck1]: speed shown as upcoming, check speed, check point frame,
//                  signal index (0 always, n >= 1 while signal n shows stop,
//                  negative never);
//   [SpeedCheck2]/[SpeedCheck3]: check speed, stored, first and last frame
//                  (both exclusive).
struct SpeedCheckData {
  int field1 = 0;
  int field2 = 0;
  int field3 = 0;
  int field4 = 0;
  long double field3Cm = 0;
};

// "[Pre_Train]" row.
struct PreTrainData {
  int station = 0;
  int speed = 0;    // km/h
  int deptime = 0;  // clock ticks
};

// "[Slope]" row.
struct SlopeData {
  int64_t gradient = 0;  // per mille x 10000, positive uphill
  int startFrame = 0;
  int endFrame = 0;
};

// "[SpeedUnit]" row: the speed at which the camera train was filmed.
struct SpeedUnitRow {
  int startFrame = 0;
  int endFrame = 0;
  long double startSpeed = 0;  // km/h
  long double endSpeed = 0;
  long double endCm = 0;  // computed: distance at endFrame
};

// "[MovieSwitch]" row.
struct MovieSwitchData {
  int swtype = 0;  // 0 or 1: section clip; 2: station clip
  int Start = 0;
  int Stop = 0;
  std::string name;  // clip file without extension
  int endf = 0;
  int next = 0;  // station clip: station index; section clip: frame to resume at
  int time = 0;  // clock ticks
  int soundf = 0;
  int sound = 0;
};

// Entry of the pattern transmitter list `beaconList`.
struct PatternBeacon {
  long double position = 0;  // cm
  int targetSpeed = 0;
  int signalIndex = 0;
  int stationIndex = 0;
  int kind = 0;  // 2 signal, 3 station, otherwise the [SpeedLimit] transmitter kind
};

// "[Announce]" row.
struct AnnounceRow {
  int sound = 0;
  int kind = 0;  // 0 after the station, 1 before it
  int station = 0;
  int distanceM = 0;
  int followUp = 0;  // call-out sound queued by the 4 key; 0: none
};

// "[Announce]": a header of two sounds, then rows numbered from 1.
struct AnnounceTable {
  static constexpr int kMaxRows = 98;
  int soundA = 0;  // overrun announcement, first and second part
  int soundB = 0;
  FixedTable<AnnounceRow, kMaxRows> rows;  // rows[j - 1] is row j

  int Count() const { return rows.count; }
  const AnnounceRow& Row(int j) const { return rows[j - 1]; }
};

// "[KankoSound2]" line: call-out entry 22 + id.
struct KankoSound2Entry {
  int id = 0;
  std::string file;
};

// "[Sound]" row: a sound placed along the line.
struct TracksideSoundRow {
  int sound = 0;
  int startFrame = 0;
  int endFrame = 0;
  int refSpeed = 0;  // km/h
  int loop = 0;
  int pitch = 0;
  int volume = 0;
  int trigger = 0;
  int fade = 0;
};

// "[Sound2]" row.
struct StationRangeSoundRow {
  int sound = 0;
  int firstStation = 0;
  int endStation = 0;  // exclusive
};

// "[Doppler]" row.
struct DopplerRow {
  int sound = 0;
  int frame = 0;
  int audibleCm = 0;
  int dopplerSwitch = 0;  // 0: the pitch follows the Doppler rule
  int station = 0;        // 0: always; else the source starts after its departure
  long double positionCm = 0;
};

// "[Tunnel]" row.
struct TunnelRow {
  int startFrame = 0;
  int endFrame = 0;
  int option = 0;
  long double startCm = 0;
  long double endCm = 0;
};

// "[Atten]" row.
struct AttenRow {
  int firstFrame = 0;  // exclusive
  int lastFrame = 0;   // exclusive
  int stored = 0;
  int factor = 0;  // percent
};

// "[Sign]" row.
struct SignRow {
  int pattern = 0;  // call-out index
  int startFrame = 0;
  int endFrame = 0;
  int delay = 0;  // second stage
};

// "[Anim]" row.
struct AnimRow {
  int startFrame = 0;
  int endFrame = 0;
  int interval = 0;  // timer ticks
  int firstPicture = 0;
};

// "[SignalKanko]" row.
struct SignalKankoRow {
  int signalRow = 0;
  int timing = 0;
  int value = 0;
  int skipAtStop = 0;
};

// "[StationKanko]" row.
struct StationKankoRow {
  int station = 0;
  int eventType = 0;
  int value = 0;
};

// "[Cross]" row.
struct CrossRow {
  int pattern = 0;
  int calloutIndex = 0;
  int startFrame = 0;
  int endFrame = 0;
  int eventFlag = 0;
};

// "[Time]" row.
struct TimeRow {
  int startFrame = 0;
  int endFrame = 0;
  int scheduled = 0;  // clock ticks
};

// "[Switch]" row.
struct SwitchRow {
  int frame = 0;
  int soundId = 0;
};

// "[SignImageList]" line.
struct SignImage {
  std::string file;
  int size = 0;  // pattern width and height in pixels
};

// "[SignalImageList]" picture: the main head or one sub-signal.
struct SignalImage {
  int patternWidth = 0;
  int patternHeight = 0;
  std::string file;
};

// "[Monitor]".
struct MonitorData {
  std::string trainName;
  bool shown = false;  // the section names the train being driven
  int x = 0;
  int y = 0;
  int patternWidth = 0;
  int patternHeight = 0;
  std::string file;
};

// Sprites the route file creates in the cab view; -1 when absent.
struct RouteSprites {
  int stopMarker = -1;
  int stopLineS = -1;
  int stopLineM = -1;
  int stopLineE = -1;
  int slope = -1;
  int limit = -1;
  int remain = -1;
  int crossLamp = -1;
  int crossIndicator = -1;
  int sign = -1;
  int signal = -1;
  int signalSub0 = -1;
  int signalSub1 = -1;
  int signalSub2 = -1;
  int monitor = -1;
};

struct RouteData {
  static constexpr int kMaxRows = 501;
  // The per-station flag tables of the route operation hold 100 stations.
  static constexpr int kMaxStations = 100;
  static constexpr int kMaxCallouts = 1000;

  std::string lineName;   // [LineName]
  std::string lineName2;  // [LineName2]
  int startPos = 0;       // [StartPos], frame
  // [Staf]: staff card, cab start picture, further picture; lines 1 and 3
  // are loaded with the route.
  std::array<std::string, 3> staf;
  std::shared_ptr<const Picture> stafCard;
  std::shared_ptr<const Picture> stafExtra;
  int64_t friction = 0;  // [Friction], adhesion x 10000
  FixedTable<int, 10> stafSwitch;
  FixedTable<int, 100> movieStop;  // frames
  FixedTable<MovieSwitchData, 100> movieSwitch;
  FixedTable<int, 11> aspectSpeeds;  // [Speed_Signal], km/h per aspect index
  std::string videoDataName;         // [DataName]
  long double perspectiveDepth = 0;  // [Perspective], m
  int perspectiveHeight = 0;         // pixels
  int preTrainStartFrame = 0;        // [Pre_Train] header
  int preTrainEndFrame = 0;
  FixedTable<PreTrainData, 999> preTrain;
  int oneManMode = 0;                           // [OneMan] line 1
  int doorSideTextSwitch = 0;                   // [OneMan] line 2
  FixedTable<std::string, kMaxRows> soundData;  // route sound k is line k
  MonitorData monitor;
  AnnounceTable announce;
  std::array<std::string, 22> kankoSound1;  // call-out files 0..21
  bool hasKankoSound2 = false;
  FixedTable<KankoSound2Entry, 479> kankoSound2;
  FixedTable<TracksideSoundRow, kMaxRows> sounds;     // [Sound]
  FixedTable<StationRangeSoundRow, kMaxRows> sound2;  // [Sound2]
  FixedTable<DopplerRow, kMaxRows> doppler;
  FixedTable<TunnelRow, kMaxRows> tunnels;
  FixedTable<AttenRow, kMaxRows> atten;
  int tunnelR = 0;  // [TunnelR]
  FixedTable<StationData, kMaxStations> stations;
  FixedTable<int, kMaxRows> stopSound;  // read and not used
  FixedTable<SignalData, kMaxRows> signals;
  FixedTable<TrafficSignalData, kMaxRows> trafficSignals;
  FixedTable<SlopeData, kMaxRows> slopes;
  FixedTable<SignRow, kMaxRows> signs;
  FixedTable<AnimRow, kMaxRows> anims;
  FixedTable<SignalKankoRow, kMaxRows> signalKanko;
  FixedTable<StationKankoRow, kMaxRows> stationKanko;
  FixedTable<SpeedLimitData, kMaxRows> speedLimits;
  int maxSpeedCheck = 0;  // 0 none, 1 brake, 2 emergency brake
  FixedTable<SpeedCheckData, kMaxRows> speedCheck1;
  FixedTable<SpeedCheckData, kMaxRows> speedCheck2;
  FixedTable<SpeedCheckData, kMaxRows> speedCheck3;
  // Stop marker, stop lines S, M, E, gradient post, limit sign, remaining
  // distance board, level-crossing indicator, other sign.
  std::array<SignImage, 9> signImages;
  int signalBaseX = 0;  // [SignalImageList] line 1
  int signalBaseY = 0;
  std::array<SignalImage, 4> signalImages;  // main head, sub-signals 0, 1, 2
  FixedTable<std::string, kMaxCallouts> otherKanko;
  FixedTable<std::string, kMaxCallouts> limitKanko;
  std::vector<std::string> animImages;           // [AnimImageList]
  std::vector<std::string> trafficSignalImages;  // [TrafficSignalImageList]
  BoundedTable<SpeedUnitRow, 30000> speedUnits;
  // Built with the rows' distances by the route set-up: the rows holding a
  // frame at run time (startFrame <= f < endFrame), and in the conversion of
  // frames into distances (startFrame <= f <= endFrame).
  FrameIndex speedUnitIndex;
  FrameIndex speedUnitIndexInclusive;
  int calibrationFrameRate = 0;  // the frame rate the distances were computed with
  FixedTable<CrossRow, kMaxCallouts> crosses;
  FixedTable<TimeRow, 100> times;
  FixedTable<SwitchRow, kMaxRows> switches;

  // Built by the route set-up, sorted by position.
  FixedTable<PatternBeacon, kMaxRows> beaconList;
  RouteSprites sprites;
};

// Reads exeDir + routeFileName into a fresh `route`, creating the pictures
// and sprites the file names in `cabView`. The [Monitor] section applies only
// when it names `trainFileName`. Errors raise FatalError: a reading error
// "路線ファイルに誤りがあります。" + section label + ":" + the current line; a
// missing [Staf] or [Monitor] picture its file name + "が見つかりません"; the
// sign and signal pictures their own "...の生成エラー" messages. With
// `diagnostics` every failing section is noted there instead and the scan goes
// on (the data-file checker).
void LoadRouteFile(const std::string& exeDir, const std::string& routeFileName,
                   const std::string& trainFileName, const ProgramSettings& settings,
                   RouteData& route, Scene& cabView, DataDiagnostics* diagnostics = nullptr);

}  // namespace varnok
