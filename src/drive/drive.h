// One drive: the loaded data, the live state grouped by the subsystem that
// writes it, and the services the drive reaches the outside world through.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "data/cab.h"
#include "data/route.h"
#include "data/settings.h"
#include "data/train.h"
#include "drive/autodriver_state.h"
#include "drive/aux_windows_state.h"
#include "drive/cab_render_state.h"
#include "drive/cab_sprites.h"
#include "drive/callout_kind.h"
#include "drive/controls_state.h"
#include "drive/dynamics_state.h"
#include "drive/frame_blend_state.h"
#include "drive/program_options.h"
#include "drive/report_state.h"
#include "drive/traffic_phase.h"
#include "drive/video_state.h"
#include "platform/screen.h"

namespace varnok {

class Clock;
class Joysticks;
class SerialPort;
class SoundDevice;
class Store;
class VideoReader;

// The six values the title window hands to a drive.
struct DriveInputs {
  std::string exeDir;         // data directory, with trailing separator
  std::string routeFileName;  // opened as exeDir + routeFileName
  std::string trainDir;       // "" for the built-in trains
  std::string trainFileName;
  int firstMenuStation = 0;
  int menuStationLimit = 0;
};

// One line of the protection log. A line written again tick after tick (a
// train standing in a transmitter window) is kept once, with its count.
struct ProtectionLogLine {
  std::string text;
  int count = 1;
  int lastTick = 0;  // the timer tick it was last written in
  // As the value display and --print-state show it: "停止信号まで46m ×236".
  std::string Shown() const { return count > 1 ? text + " ×" + std::to_string(count) : text; }
};

// What outlives one drive within a run of the program.
struct ProgramWide {
  DisplayOptions options;
  ControllerCodes controllerCodes;
  long double lastPatternDecel = 0;
  int controllerType = 0;
  ControllerState controller;
  // The value display window keeps its visibility from one drive to the next,
  // and its message log keeps every line of the run: those of the drives
  // already closed are here.
  bool valueWindowShown = false;
  std::vector<ProtectionLogLine> protectionLog;
  AuxWindowsWide auxWindows;
  // A window shows the cab video: frames are decoded ahead, after each
  // present, and blended at low speed. Headless runs show plain frames.
  bool smoothVideo = false;
  // Frames fall due on a fixed schedule, 16.667 ms apart, that a late frame
  // does not shift, so that their median interval is the frame time. A run
  // on a virtual clock keeps pacing each frame from the one before: its
  // drives, and the recordings made before the schedule, stay as they were.
  bool scheduledFrames = false;
};

// The outside world as one drive sees it.
struct Services {
  Window& window;
  SoundDevice& sound;
  VideoReader& video;
  Store& store;
  Clock& clock;
  std::mt19937& random;
  // Writes a set-up stage's text into the title window's progress strip and
  // shows it at once.
  std::function<void(const std::string&)> progress;
  // Game controllers and the serial port; none when null.
  Joysticks* joysticks = nullptr;
  SerialPort* serial = nullptr;
};

// --- live state, one struct per owner -------------------------------------

// The two loops and the drive's life (owned by the driving window).
struct LoopState {
  long double nowSeconds = 0;
  long double lastFrameSeconds = 0;
  // When the next frame falls due on the fixed schedule (scheduledFrames).
  long double nextFrameDueSeconds = 0;
  long double frameMs = 0;
  int frameRate = 0;
  bool timerRunning = false;   // Timer1
  bool idleInstalled = false;  // AppIdle is the idle handler
  bool physicsRunning = false;
  bool awaitingStart = false;
  int fadeLevel = 0;
  int panelShakeOffset = 0;
  long double displayAccel = 0;  // km/h/s
  bool closed = false;
  int renderedFrames = 0;
  int timerTicks = 0;
  // Channels that sounded when the drive was paused: 1 once, 5 looping.
  std::array<uint8_t, 320> pausedChannels{};
};

// The driver's handles, their delayed effect and the emergency demands.
struct HandleState {
  int reverser = 1;
  int powerHandle = 0;
  int brakeHandle = 0;
  int powerNotch = 0;     // effective notch after [PowerDelay]
  int brakeStep = 0;      // effective air-brake step after [BrakeDelay]
  int sapStep = 0;        // effective straight-air pipe step
  int elecBrakeStep = 0;  // effective electric-brake step
  bool powerChanged = false;
  std::array<bool, 3> brakeChanged{};  // air brake, straight-air pipe, electric brake
  // Pending-change timers, ms: power, air brake, straight-air pipe, electric brake.
  std::array<int, 4> delayMs{};
  int constSpeedOn = 0;
  bool holdBrakeOn = false;
  bool holdStepSkip = false;
  int notchGroup = 0;
  int suppressNotch = 0;
  bool ebLatchA = false;  // train protection and the roll-back guard
  bool ebLatchB = false;  // dead-man device
  bool ebLatchC = false;  // full service demanded by train protection
  int ebDeviceTicks = 0;
  int ebDeviceEnabled = 0;
  int protectionBrakeStep = 0;
  int64_t lineVoltage = 15000000;  // V x 10000
  int gearLever = 1;
  bool keypadSwap = false;
  int engineSwitch = 0;       // 1 start key held, 2 stop key held
  int currentLimitBoost = 0;  // A, while F4 is held
  bool forceFixedSpeed = false;
  bool physicsFrozen = false;
};

// Train protection and speed checks.
struct ProtectionState {
  static constexpr int kNone = 999;
  static constexpr int kStopWarning = 998;
  int atsCheckSpeed = kNone;  // 998: stop-signal warning given
  int atsAlarm = 0;
  int atsAcknowledged = 0;
  int atsAlarmTicks = 0;
  int atsPowerOn = 1;
  int atsWarnFlag = 1;
  // Pattern system.
  int patternTargetSpeed = kNone;
  long double patternTargetCm = 0;
  long double patternDecel = 3.5L;  // km/h/s
  int atsPState = 0;
  int atsPPrevState = 0;
  int patternBeaconKind = 0;            // kind of the transmitter the last walk ended at
  int patternBeaconStation = 0;         // its station, for kind 3
  int patternSpeed = 0;                 // the brake-pattern speed P
  long double patternWarningSpeed = 0;  // W of the last tick
  int lineMaxSpeed = 0;
  int cabSignalLatch = 0;
  int speedCheck2Speed = kNone;
  int speedCheck3Speed = kNone;
  std::array<bool, RouteData::kMaxRows> speedCheck1Done{};
  // Look-ahead of limits and check points.
  int upcomingLimit = kNone;
  int upcomingLimitM = 998;
  int upcomingCheck = kNone;
  int upcomingCheckM = 998;
  int secondLimit = kNone;
  bool limitBoardBlink = false;        // the speed-limit board blinks
  long double secondLimitBrakeCm = 0;  // entry 2's braking distance, kept while not above
  long double secondCheckBrakeCm = 0;
  int nextMovieStopFrame = 999999;
  // Per [Signal] row: the picture it showed when its passing window opened,
  // kNone while the train is outside that window. The next signal's view
  // often begins where this one stands, so the picture in view would be the
  // wrong one to check.
  std::array<int, RouteData::kMaxRows> passPicture = NoPictures();
  // Per [Signal] row: its warning point raised the alarm on this pass.
  std::array<uint8_t, RouteData::kMaxRows> warningGiven{};
  // Why ebLatchA / ebLatchC were raised, while they hold (empty when not by
  // the protection), and what an alarm raised by a speed check will say
  // when its emergency brake follows.
  std::string emergencyCause;
  std::string serviceCause;
  std::string alarmCause;
  // Messages for the value display's log, oldest first.
  std::vector<ProtectionLogLine> protectionLog;

  static constexpr std::array<int, RouteData::kMaxRows> NoPictures() {
    std::array<int, RouteData::kMaxRows> a{};
    for (int& v : a) v = kNone;
    return a;
  }
};

struct ClockState {
  int clockTicks = 0;  // 1/30 s
  std::string clockText;
  int lastClockSecond = -1;  // -1: the text has not been written yet
  // Per [Time] row: the check point is due in this tick.
  std::array<uint8_t, 100> timeRowDue{};
};

// Signals and the train ahead.
struct SignalState {
  static constexpr int kNone = 999;
  int nextSignalAspect = kNone;
  int lastSignalAspect = kNone;
  int nextSignalId = kNone;
  int signalCalloutRow = kNone;
  int precedingTrainFrame = 0;  // 0: no train ahead
  int precedingTrainSpeed = 0;  // km/h
  int precedingRecordedSpeed = 0;
  int precedingAccumulator = 0;
  std::array<uint8_t, 100> eventFlags{};  // set by trackside events, read by crossings
  // Per [Signal] row.
  std::array<int, RouteData::kMaxRows> aspectIndex{};
  std::array<int, RouteData::kMaxRows> signalPattern{};
  std::array<TrafficPhaseState, RouteData::kMaxRows> trafficSignals{};
  int trafficDrawnPhase = kNone;
  int trafficDrawnIndicator = kNone;
  int trafficSignalPicture = 0;     // traffic signal sprite's picture, 0: blank
  int trafficIndicatorPicture = 0;  // second indicator's picture, 0: blank
  std::string trafficSignalText;
  std::string trafficDistanceText;
};

// Station stops and doors.
struct StationState {
  static constexpr int kStations = 100;
  int doorsOpen = 0;
  int doorsHeldOpen = 0;
  int doorSideSelection = 0;
  bool departureEventPending = false;
  int nextAnnouncement = 0;
  int currentStation = 0;
  int nextStopStation = 0;
  int stopMarker = 0;  // 0 none, 1..5 distance boards, 10 + i stop marker of station i
  int doorDraw = 0;
  int doorProbability = 0;
  int arrivalTime = 0;  // clock ticks
  int closeCount = 0;
  int runEnded = 0;
  int moveStation = 0;
  int indicatorArmed = 0;
  int indicatorArmedAt = 0;  // clock ticks
  bool endOfLine = false;    // the train reached the last picture of the cab video
  int moves = 0;             // moves to a station and restores of a slot so far
  // The door-closed lamp, kept here so that a cab without the lamp still
  // finishes its door closings.
  bool doorLampShown = true;
  // Per station: the cycle ahead, in window, arrived, departed, closed.
  std::array<uint8_t, kStations> arrived{};
  std::array<uint8_t, kStations> departed{};
  std::array<uint8_t, kStations> closed{};
  std::array<uint8_t, kStations> oneManEvent{};
  std::array<uint8_t, kStations + 1> inStopWindow{};
  // The train has stood in the station's stop window (its stop made).
  std::array<uint8_t, kStations> stoodInWindow{};
  std::array<uint8_t, kStations + 1> overrunAnnounced{};
  // Station events raised in this drive: event number and the clock.
  std::vector<std::pair<int, int>> stationEvents;
};

// One call-out voice: the buffer made from its file, and the file's name.
struct CalloutSound {
  int buffer = 0;  // 0: the list entry has no sound
  std::string file;
};

// Call-outs due and queued, and the passenger announcements.
struct CalloutState {
  static constexpr int kNone = 999;
  static constexpr int kQueueSlots = 12;
  std::array<CalloutSound, kQueueSlots> calloutQueue{};  // slot 0 plays or plays next
  bool calloutQueuePlaying = false;                      // slot 0 has been put on the channel
  bool calloutBusy = false;
  int pendingCallout = kNone;  // 900: time check point; else an [OtherKanko] index
  int pendingLimitCallout = kNone;
  int limitApproach = 0;
  int limitRelease = 0;
  int lastLimitRow = -1;
  // [Cross] rows waiting for their call-out; slot 11 holds the row last signalled.
  std::array<int, 12> crossingList{-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
  bool crossingWarningShown = false;
  int lastCalloutCode = -1;
  std::vector<int> signRowTicks;             // per [Sign] row: ticks since it became due
  std::array<uint8_t, 99> announcePlayed{};  // per [Announce] row, from 1
  std::array<uint8_t, 99> followUpQueued{};  // its follow-up call-out given by the 4 key
  // Every call-out put on the channel in this drive, with the clock then.
  struct Played {
    std::string file;
    int clockTicks = 0;
  };
  std::vector<Played> calloutsPlayed;
  // What the call-out key gave in this drive: the kind, its call-out index
  // (the [Cross] or [Signal] row for those), and the clock then.
  struct Given {
    CalloutKind kind = CalloutKind::kSign;
    int index = 0;
    int clockTicks = 0;
  };
  std::vector<Given> calloutsGiven;
};

// Sounds: the channel layout fixed at set-up and the running-sound control.
struct SoundState {
  static constexpr int kMaxRows = 100;         // "[EngineSound1]" / "[EngineSound3]" rows
  static constexpr int kPlacedRows = 501;      // "[Sound]" and "[Switch]" rows
  static constexpr int kCalloutEntries = 500;  // "[KankoSound1]" and "[KankoSound2]"
  using Levels = std::array<long double, kMaxRows>;
  static constexpr Levels Ones() {
    Levels l{};
    for (long double& v : l) v = 1;
    return l;
  }

  // A typed or posted "3" / "6" asks for one step of horn sequence 1 / 2; a
  // held key keeps asking (hornKeyHeld), and so does game-controller button 0.
  bool hornRequest1 = false;
  bool hornRequest2 = false;
  std::array<bool, 2> hornKeyHeld{};
  bool key4Held = false;
  bool key4Pressed = false;  // a new press of the 4 key, not yet handled

  // Channel layout: train sounds 0..D-1, route sounds D..D+L-1, motor rows,
  // gear-change rows, then a free channel and the call-out channel.
  int trainSoundCount = 0;  // D
  int routeSoundCount = 0;  // L
  int motorSoundCount = 0;  // M
  int gearSoundCount = 0;   // H
  int calloutChannel = 1;
  // Whole seconds of each route sound; 0 without a file.
  std::array<int, 500> routeSoundSeconds{};
  std::vector<std::string> channelFiles;  // per channel: the file it plays, "" for none
  // Call-out buffers (0: none), put on the call-out channel when played.
  std::array<int, kCalloutEntries> kankoBuffers{};
  std::vector<int> otherKankoBuffers;
  std::vector<int> limitKankoBuffers;

  Levels motorRowLevel = Ones();
  Levels motorRowFade = Ones();
  long double motorMaster = 1;
  Levels gearRowLevel = Ones();
  Levels gearRowFade = Ones();
  long double gearMaster = 1;
  long double attenFactor = 1;
  std::array<uint8_t, kPlacedRows> soundRowPlayed{};
  std::array<uint8_t, kPlacedRows> switchPlayed{};
  int releaseSoundLatch = 0;
  int ebSoundLatch = 0;
  int doorCloseCount = 0;        // ticks the doors have been closing (diesel idle sound)
  int64_t hornAirDip = 0;        // kPa x 10000, shown on the main reservoir needle
  long double hornRecovery = 0;  // kPa per rendered frame
  int hornStartTick = 0;
};

// Texts the cab and the information labels show.
struct TextState {
  std::string reverserText;
  std::string powerText;  // also the constant-speed text
  std::string brakeText;
  std::string handleModeText;
  std::string doorStatusText;
  std::string nextStationText;
  std::string boardingText;
  std::string speedText;
  std::string distanceText;
  std::string maxSpeedText;
  std::string limitText;
  std::string limitText2;
  std::string prevStationName;
  std::string nextStopName;
  std::string kantanStatusText;  // the simple cab's door status
  std::string guidanceCode;
  std::string commentaryText;
  // Width of the guidance's widest line when it was last drawn.
  int guidanceWidth = 0;
  // The guidance as last laid out in lines (text, width) and at what size:
  // measuring it again on every new picture would cost the frame.
  std::string guidanceLaidOut;
  int guidancePoints = 0;
  std::vector<std::pair<std::string, int>> guidanceLines;
  // What the overlay drew last, and for which picture and texts.
  std::vector<SceneText> overlayTexts;
  std::vector<SceneText> overlayTopTexts;
  uint64_t overlayVideoVersion = 0;
  std::string overlayInputs;
};

// The simple cab's lamps and status line, as the last tick left them.
struct SimpleCabIndication {
  uint32_t KN = 0xFFFFFFu;
  std::array<uint32_t, 5> KP{0xFFFFFFu, 0xFFFFFFu, 0xFFFFFFu, 0xFFFFFFu, 0xFFFFFFu};
  std::array<uint32_t, 8> KB{0xFFFFFFu, 0xFFFFFFu, 0xFFFFFFu, 0xFFFFFFu,
                             0xFFFFFFu, 0xFFFFFFu, 0xFFFFFFu, 0xFFFFFFu};
};

struct CabState {
  bool stopLinesHidden = false;   // the stop-line item of the Display menu
  bool infoLabelsShown = false;   // the fifteen driving-information labels
  int infoLabelBase = -1;         // their first entry in the cab view's texts
  bool captionFromLine = false;   // the window caption took the line's name
  bool valueWindowShown = false;  // the value display window (F3)
  SimpleCabIndication kantan;
};

struct DriveState {
  LoopState loop;
  HandleState handles;
  MotionState motion;
  BrakeState brake;
  EngineState engine;
  VideoState video;
  FrameBlendState frameBlend;
  ClockState clock;
  CabState cab;
  CabRenderState cabRender;
  ProtectionState protection;
  SignalState signals;
  StationState stations;
  CalloutState callouts;
  TextState texts;
  SoundState sound;
  AutoDriverState autodriver;
  ReportState report;
  AuxWindowsState auxWindows;
  ControlsState controls;
};

struct Drive : DriveState {
  Drive(const DriveInputs& in, ProgramWide& wide, Services& svc)
      : inputs(in), program(wide), services(svc) {}

  DriveInputs inputs;
  ProgramWide& program;
  Services& services;

  ProgramSettings settings;
  TrainSpec train;
  CabLayout cabLayout;
  RouteData route;

  // The cab view `untendai`: video, sprite table and texts, and which sprite
  // shows each instrument of the train.
  Scene cabView;
  CabSprites cabSprites;
  // The driving window's menu bar.
  MenuBar menu;
  // Character commands posted by buttons, the wheel and controllers; the loop
  // drains them into AsciiDown.
  std::vector<char32_t> postedChars;
};

}  // namespace varnok
