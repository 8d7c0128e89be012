#include "app/main.h"

#include <algorithm>
#include <iostream>

#include "app/controller_menu.h"
#include "app/drive_layout.h"
#include "app/menu_windows.h"
#include "app/run_report_files.h"
#include "autodriver/autodriver.h"
#include "controls/gamepad.h"
#include "controls/keyboard.h"
#include "controls/serial.h"
#include "data/CommonUtil.h"
#include "data/fatal_error.h"
#include "data/route.h"
#include "data/train.h"
#include "dynamics/NotchCalc.h"
#include "dynamics/brake.h"
#include "dynamics/diesel.h"
#include "dynamics/motion.h"
#include "persistence/options.h"
#include "platform/clock.h"
#include "platform/pictures/picture_loader.h"
#include "platform/sound_device.h"
#include "platform/store.h"
#include "platform/video_reader.h"
#include "presentation/cab_render.h"
#include "presentation/cab_view.h"
#include "presentation/frame_blend.h"
#include "presentation/info.h"
#include "presentation/trackside.h"
#include "presentation/value_disp.h"
#include "presentation/video.h"
#include "report/run_report.h"
#include "route/callouts.h"
#include "route/moves.h"
#include "route/protection.h"
#include "route/route_setup.h"
#include "route/signals.h"
#include "route/stations.h"
#include "route/timetable.h"
#include "sound/sound_control.h"
#include "sound/sound_load.h"

namespace varnok {

namespace {

constexpr const char* kPauseCaption = "一時停止(&S)";
constexpr const char* kResumeCaption = "運転再開(&S)";

double MsBetween(long double from, long double to) {
  return static_cast<double>((to - from) * 1000);
}

// The next frame falls due one frame after this one did, however late this
// one came. One that came over a frame late starts the schedule again from
// now: the frames after it are not rushed to catch up.
void AdvanceFrameSchedule(LoopState& loop) {
  const long double period = TForm1::kFrameMs / 1000;
  loop.nextFrameDueSeconds += period;
  if (loop.nextFrameDueSeconds < loop.nowSeconds)
    loop.nextFrameDueSeconds = loop.nowSeconds + period;
}

MenuItem Item(const char* name, const char* caption, bool visible = true) {
  MenuItem item;
  item.name = name;
  item.caption = caption;
  item.visible = visible;
  return item;
}

}  // namespace

TForm1::TForm1(const DriveInputs& inputs, ProgramWide& wide, Services& services)
    : drive_(inputs, wide, services) {}

void TForm1::FormCreate() {
  Drive& d = drive_;
  Services& svc = d.services;

  // 1. The 1 ms timer resolution needs no request here.
  svc.window.SetPosition(0, 0);

  // 2. Display options and controller codes.
  ReadDisplayOptions(svc.store, d.program.options, storedOptions_);
  ShowInfoLabels(d.program.options.optMoji != 0);
  d.cab.valueWindowShown = d.program.valueWindowShown;
  ReadControllerCodes(svc.store, d.program.controllerCodes);

  // 3. Work bitmaps come with the cab view surface below.

  // 4. Data files.
  svc.progress("設定ファイルを読み込んでいます");
  LoadMascon(d.inputs.exeDir, d.settings);
  LoadSettingsFile(d.inputs.exeDir, d.settings);
  CheckDriveSettings(d.inputs.exeDir, d.settings);
  BuildMenu();
  LoadTrainFile(d.inputs.trainDir, d.inputs.trainFileName, d.train, d.cabLayout, d.cabView);
  LoadRouteFile(d.inputs.exeDir, d.inputs.routeFileName, d.inputs.trainFileName, d.settings,
                d.route, d.cabView);
  ClipTracksideToVideo(d);

  // 5. The Move menu.
  d.menu.Find("GoTo1")->items =
      MoveMenuItems(d.route, d.inputs.firstMenuStation, d.inputs.menuStationLimit);

  // 6. Cab pictures and sprites.
  svc.progress("運転台を描画しています");
  DDRinit();
  CreateCabSprites(d.inputs.trainDir, d.cabLayout, d.cabView, d.cabSprites);

  // 7. Cab video (its start position is chosen with it: 8).
  OpenCabVideo(d);

  // 9. Sounds, stage by stage.
  LoadSounds(d);

  // 10. Initial state.
  svc.progress("環境をセットアップしています");
  SetUpRoute(d.route, d.settings.videoFrameRate);
  SetInitialState();
  ReportVideoFaults(d);
  svc.sound.SetOutputFormat(22050, 8, false);
  d.loop.idleInstalled = true;
  masconupdate(d);

  // 11.
  ValidateTrain(d.train);

  // 12. Display menu check marks.
  SetDisplayChecks();

  // 13. The drive is live when the window is first shown.
  start1Click();
  // The menu bar joins the window only now: the set-up's progress shows on
  // the title picture.
  svc.window.SetMenu(&d.menu);
}

void TForm1::SetInitialState() {
  Drive& d = drive_;
  const RouteData& route = d.route;
  const int startStation = std::max(0, d.inputs.firstMenuStation);
  const RouteStartState start = RouteStartStateFor(route, d.inputs.firstMenuStation);
  const StationData* station =
      startStation < route.stations.count ? &route.stations[startStation] : nullptr;

  d.stations = StationState{};
  d.stations.doorsOpen = station && station->trntype == 0 ? 1 : 0;
  d.stations.doorsHeldOpen = d.stations.doorsOpen;
  d.stations.closeCount = d.inputs.firstMenuStation;
  d.stations.currentStation = startStation;
  d.stations.nextStopStation = startStation;
  d.clock = ClockState{};
  d.clock.clockTicks = StartClockFor(d, startStation, startStation == 0);
  timecalc(d, d.clock.clockTicks);
  d.signals = SignalState{};
  d.signals.nextSignalAspect = start.nextSignalAspect;
  d.signals.lastSignalAspect = start.lastSignalAspect;
  d.signals.nextSignalId = start.nextSignalId;
  d.signals.precedingTrainFrame = start.precedingTrainFrame;
  d.signals.trafficSignals = start.trafficSignals;
  ApplyBrakeDefaults(d.train);
  InitHandles(d);
  InitDynamics(d);
  d.loop.awaitingStart = true;
  d.protection = ProtectionState{};
  d.protection.atsWarnFlag = d.program.options.optAts == 1 ? 0 : 1;
  d.protection.atsPowerOn = d.program.options.optAts == 1 ? 0 : 1;
  if (d.program.lastPatternDecel > 0) d.protection.patternDecel = d.program.lastPatternDecel;
  d.protection.speedCheck1Done = start.speedCheck1Done;
  d.texts = TextState{};
  d.texts.nextStationText = "ただいま " + (station ? station->Name : std::string());
  d.texts.reverserText = d.settings.forwardText;
  d.texts.boardingText =
      route.oneManMode != 0 ? std::string() : std::to_string(d.train.cars) + d.settings.carsText;
  if (route.oneManMode >= 1 && route.doorSideTextSwitch == 1) {
    d.texts.doorStatusText = d.settings.doorsTexts[0];
  }
  d.motion.odometerCm = start.odometerCm;
  d.motion.stopTargetCm = start.stopTargetCm;
  d.motion.remainingCm = start.stopTargetCm - start.odometerCm;
  ResetTracksideFlags(d);
}

void TForm1::FormActivate() {
  // A running drive draws every frame anyway.
  Drive& d = drive_;
  if (d.loop.timerRunning || d.loop.closed || !videoSurface_) return;
  if (!startPictureRead_) {
    startPictureRead_ = true;
    const std::string& file = d.route.staf[1];
    if (!file.empty()) {
      try {
        startPicture_ = std::make_shared<Picture>(LoadPicture(d.inputs.exeDir + file));
      } catch (const PictureError& e) {
        // Without its picture the paused view stays as it was; a file that
        // is there but broken is worth a word to whoever can mend it.
        if (!e.missing) std::cerr << "varnok: " << PictureFailure(file, e) << '\n';
      }
    }
  }
  // The picture takes the video's place, in its own size, until the drive
  // resumes and the next frame puts the video back.
  if (startPicture_ && d.cabView.video != startPicture_) {
    d.cabView.video = startPicture_;
    d.cabView.videoVersion++;
  }
  if (!d.services.window.Ready()) return;
  d.services.window.Present(d.cabView);
  lastPausedDrawSeconds_ = d.services.clock.NowSeconds();
}

void TForm1::PausedRedraw() {
  Drive& d = drive_;
  if (!d.loop.idleInstalled || d.loop.timerRunning || d.loop.closed) return;
  const long double now = d.services.clock.NowSeconds();
  if (lastPausedDrawSeconds_ >= 0 && (now - lastPausedDrawSeconds_) * 1000 < kFrameMs) return;
  lastPausedDrawSeconds_ = now;
  if (!d.services.window.Ready()) return;
  d.services.window.Present(d.cabView);
}

void TForm1::AppIdle() {
  Drive& d = drive_;
  if (!d.loop.idleInstalled || !d.loop.timerRunning) return;

  Clock& clock = d.services.clock;
  d.loop.nowSeconds = clock.NowSeconds();
  long double frameMs = (d.loop.nowSeconds - d.loop.lastFrameSeconds) * 1000;
  // A frame over a second (window dragged, machine suspended) must not make
  // the train jump.
  if (frameMs > 1000) frameMs = 20;
  if (frameMs == 0) frameMs = 1;
  d.loop.frameMs = frameMs;
  d.loop.frameRate = static_cast<int>(RoundHalfEven(1000 / frameMs));

  // A display that paces the presents itself refreshes at 16.667 ms give or
  // take: a frame is let through a little early, and its present waits.
  const bool displayPaced = d.services.window.PresentWaitsForDisplay();
  const long double dueMs = displayPaced ? kFrameMs - kDisplaySlackMs : kFrameMs;
  const bool scheduled = d.program.scheduledFrames;
  const long double dueSeconds =
      scheduled ? d.loop.nextFrameDueSeconds - (displayPaced ? kDisplaySlackMs / 1000 : 0)
                : d.loop.lastFrameSeconds + dueMs / 1000;
  if (scheduled ? d.loop.nowSeconds < dueSeconds : frameMs < dueMs) {
    // Asleep until the frame or the timer falls due; a clock that only moves
    // when stepped is stepped a millisecond or a yield at a time.
    const long double wake = std::min(dueSeconds, nextTickSeconds);
    const bool wholeMsLeft =
        scheduled ? dueSeconds - d.loop.nowSeconds >= 0.001L : frameMs <= kFrameMs - 1;
    if (!clock.SleepUntil(wake)) clock.SleepMs(wholeMsLeft ? 1 : 0);
    return;
  }
  if (scheduled) AdvanceFrameSchedule(d.loop);
  d.loop.lastFrameSeconds = d.loop.nowSeconds;
  auto stamp = [&] { return frameStats ? clock.NowSeconds() : 0.0L; };
  // On the schedule, the frame drawn last time goes to the screen first
  // thing, whatever this one will cost to draw: one frame later, and evenly
  // spaced. A display-paced present waits for the display itself.
  const bool composeAhead = scheduled && !displayPaced;
  if (composeAhead) d.services.window.ShowComposed();
  const long double shown = stamp();

  d.loop.panelShakeOffset = static_cast<int>(RoundHalfAway(d.motion.cabShake * 25)) - 10;
  // Both forces and the mass are fixed-4, so their scales cancel.
  if (d.train.tons != 0) {
    d.loop.displayAccel = static_cast<long double>(d.motion.tractionForce + d.motion.resistForce) /
                          (static_cast<long double>(d.train.tons) * 1000) * 3.6L;
  }

  AdvanceVideoFrame(d);
  TakeNeighbourFrame(d);
  ShowVideoFrame(d, videoSurface_.get());
  BlendVideoFrames(d, videoSurface_.get());
  const long double decoded = stamp();
  DrawVideoOverlay(d);
  MovieStops(d);
  UpdateCabView(d);

  if (!d.services.window.Ready()) return;
  const long double composed = stamp();
  RenderFrame(composeAhead);
  const long double presented = composeAhead ? shown : stamp();
  d.loop.renderedFrames++;
  // With the visual effects off the panel stands still.
  PanelShake(d, d.program.options.optTunnel == 1 ? 0 : d.loop.panelShakeOffset);
  HornsAndKey4(d);

  if (d.loop.physicsRunning) keisan(d);
  // The next frame's picture is asked for now: the worker has it ready
  // when the next frame needs it.
  const long double ahead = stamp();
  DecodeAhead(d, dueMs);
  if (frameStats) {
    const PresentTiming drawn = d.services.window.LastPresentTiming();
    // The present of the frame before is no part of this frame's decoding.
    const long double began = composeAhead ? shown : d.loop.nowSeconds;
    frameStats->Frame(FrameTimes{presented, frameMs, MsBetween(began, decoded),
                                 MsBetween(decoded, composed) + drawn.composeMs, drawn.presentMs,
                                 MsBetween(ahead, stamp())});
  }
}

void TForm1::RenderFrame(bool composeOnly) {
  Drive& d = drive_;
  if (d.cabView.video != videoSurface_) {
    d.cabView.video = videoSurface_;
    d.cabView.videoVersion++;
  }
  if (composeOnly) {
    d.services.window.Compose(d.cabView);
  } else {
    d.services.window.Present(d.cabView);
  }
  StepFade();
}

void TForm1::StepFade() {
  Drive& d = drive_;
  if (d.loop.fadeLevel <= 0) return;
  if (d.program.options.optTunnel == 1) {
    d.loop.fadeLevel = 256;
  } else {
    d.services.window.SetOpacity(255 - d.loop.fadeLevel);
    d.loop.fadeLevel += 5;
  }
  if (d.loop.fadeLevel > 255) {
    d.loop.fadeLevel = 0;
    FormCloseQuery();
  }
}

void TForm1::Timer1Timer() {
  TimerSchedule();
  // The run report watches what the tick did.
  RecordRun(drive_);
}

void TForm1::TimerSchedule() {
  Drive& d = drive_;
  d.loop.timerTicks++;
  // Every 100 ms, in this order:
  //  ambient loop channel gating, station maximum-speed text, speed and
  //    distance texts
  UpdateLineSpeedText(d);
  UpdateSpeedTexts(d);
  //  brake and air sounds
  BrakeAirSounds(d);
  //  end of door closing
  DoorClosingTick(d);
  //  cab lamps, the dead-man device and the roll-back guard
  CabLampsTick(d);
  DeadManSupervision(d);
  RollBackGuard(d);
  //  clock (timecalc)
  timecalc(d, d.clock.clockTicks);
  TimeCheckPoints(d);
  //  pressure smoothing and compressor
  CompressorTick(d);
  //  ambient, switch and Doppler sounds, arrival chime, announcements
  TracksideSounds(d);
  PassingSounds(d);
  UpdateAnnouncements(d);
  //  gradient under the train
  GradientTick(d);
  //  signals
  UpdateSignals(d);
  UpdateTrafficSignals(d);
  //  train protection and speed checks
  TrainProtection(d);
  UpdateLimitTexts(d);
  //  video stop points
  RecordedSpeedFloor(d);
  //  station arrival and stop judgement, approach warning
  if (!UpdateStations(d)) {
    if (d.stations.runEnded == 1 && d.loop.fadeLevel == 0) BackClick();
    return;
  }
  //  animated signs, signs, level crossings
  GradientBoardTick(d);
  UpdateCallouts(d);
  //  running sounds
  RunningSounds(d);
  //  video switching
  if (!VideoSwitchTick(d)) return;
  //  simple-cab indication
  UpdateSimpleCab(d);
  //  information texts
  UpdateGuidance(d);
  UpdateLabels(d);
  BrakeSqueal(d);
  //  tunnels
  //  value display window
  UpdateValueDisplay(d);
  StationsLateTick(d);
  //  engine supervision and stall check
  EngineSupervision(d);
  //  the automatic driver (a controller of its own)
  AutoDriverTick(d);
  //  game-controller polling (USBScan) and the serial master controller
  if (d.program.controllerType >= kWindowsController) USBScan(d);
  SerialStep(d);
  //  call-out playback
  kanko_queue_play(d);
}

void TForm1::PausedTimer() { SerialStep(drive_); }

void TForm1::StartTimer() {
  drive_.loop.timerRunning = true;
  nextTickSeconds = drive_.services.clock.NowSeconds() + 0.1L;
}

void TForm1::StopTimer() { drive_.loop.timerRunning = false; }

void TForm1::start1Click() {
  Drive& d = drive_;
  SoundDevice& sound = d.services.sound;
  MenuItem* item = d.menu.Find("start1");
  if (!d.loop.timerRunning) {
    d.loop.physicsRunning = true;
    StartTimer();
    d.loop.awaitingStart = false;
    if (item) item->caption = kPauseCaption;
    for (int ch = 0; ch < SoundDevice::kChannels; ++ch) {
      uint8_t was = d.loop.pausedChannels[ch];
      d.loop.pausedChannels[ch] = 0;
      if (was == (SoundDevice::kPlaying | SoundDevice::kLooping)) {
        sound.LoopPlay(ch);
      } else if (was == SoundDevice::kPlaying) {
        sound.Play(ch);
      }
    }
  } else {
    for (int ch = 0; ch < SoundDevice::kChannels; ++ch) {
      if (!sound.HasBuffer(ch)) continue;
      int status = sound.Status(ch);
      d.loop.pausedChannels[ch] =
          (status & SoundDevice::kPlaying)
              ? static_cast<uint8_t>(status & SoundDevice::kLooping
                                         ? SoundDevice::kPlaying | SoundDevice::kLooping
                                         : SoundDevice::kPlaying)
              : 0;
      sound.Stop(ch);
    }
    d.loop.physicsRunning = false;
    StopTimer();
    d.loop.awaitingStart = false;
    if (item) item->caption = kResumeCaption;
  }
  // Decode the picture again on the next frame.
  d.video.shownFrame--;
}

void TForm1::BackClick() { drive_.loop.fadeLevel = 1; }

void TForm1::FormCloseQuery() {
  Drive& d = drive_;
  if (d.loop.closed) return;
  SoundDevice& sound = d.services.sound;

  // 1.
  d.loop.idleInstalled = false;
  d.loop.physicsRunning = false;
  StopTimer();
  CloseComPort(d);
  // 2.
  d.motion.remainingCm = 0;
  d.handles.ebLatchA = d.handles.ebLatchB = d.handles.ebLatchC = false;
  CloseMenuWindows(d);
  d.handles.powerNotch = 0;
  // 3.
  for (int ch = 0; ch < SoundDevice::kChannels; ++ch) sound.Stop(ch);
  sound.FreeAll();
  // 4.
  if (!sound.Reinitialise()) throw FatalError("DirectSoundを初期化できませんでした。");
  // 5. Store errors are ignored.
  WriteDisplayOptions(d.services.store, d.program.options, storedOptions_);
  // The value display's log keeps this drive's lines for the rest of the run.
  std::vector<ProtectionLogLine>& runLog = d.program.protectionLog;
  KeepLogLines(runLog, d.protection.protectionLog.size());
  runLog.insert(runLog.end(), d.protection.protectionLog.begin(), d.protection.protectionLog.end());
  // 6.
  d.loop.fadeLevel = 0;
  DDRfin();
  d.loop.closed = true;
}

void TForm1::DDRinit() {
  drive_.cabView.background = 0xFF202428u;
  AddBackButton(drive_);
  CreateInfoLabels(drive_);
  const ProgramSettings& s = drive_.settings;
  auto surface = std::make_shared<Picture>();
  if (s.videoWidth > 0 && s.videoHeight > 0 && s.videoWidth <= 8192 && s.videoHeight <= 8192) {
    surface->Resize(s.videoWidth, s.videoHeight);
  }
  videoSurface_ = surface;
  // Frames are made at the size they are shown at, whatever the file's own.
  drive_.services.video.SetPictureSize(surface->width, surface->height);
  drive_.cabView.video = surface;
  drive_.cabView.videoVersion++;
}

void TForm1::DDRfin() {
  videoSurface_.reset();
  drive_.cabView.video.reset();
  drive_.cabView.videoVersion++;
}

void TForm1::ShowInfoLabels(bool shown) { varnok::ShowInfoLabels(drive_, shown); }

void TForm1::BuildMenu() {
  const ProgramSettings& s = drive_.settings;
  MenuBar& bar = drive_.menu;
  bar.items.clear();

  bar.items.push_back(Item("start1", s.startCaption.c_str()));
  bar.items.push_back(Item("GoTo1", s.moveCaption.c_str()));

  MenuItem show = Item("Show1", s.displayCaption.c_str());
  show.items = {Item("menu_d1", "操作説明(&U)"),
                Item("D1", "解説なし(&D)"),
                Item("N3", "かんたん運転台(&E)"),
                Item("OFF1", "喚呼なし(&K)"),
                Item("OFF2", "停止位置ラインを表示しない(&S)"),
                Item("P1", "列車設定(&P)", false),
                Item("OFFV1", "視覚効果OFF(&V)", false),
                Item("OFFC1", "文字表示モード切り替え(&C)")};
  bar.items.push_back(show);

  bar.items.push_back(ControllerMenu(drive_, s.controlCaption));

  MenuItem save = Item("SaveS1", s.saveCaption.c_str());
  MenuItem load = Item("L1", "運転状態を復元(&L)");
  load.items = {Item("Load1", "1: No Data"), Item("Load2", "2: No Data"),
                Item("Load3", "3: No Data")};
  MenuItem store = Item("S2", "運転状態を保存(&S)");
  store.items = {Item("Save1", "1: No Data"), Item("Save2", "2: No Data"),
                 Item("Save3", "3: No Data")};
  save.items = {load, store};
  bar.items.push_back(save);
  bar.items.push_back(Item("AutoDrive1", "自動運転"));
  bar.items.push_back(Item("Report1", "運転記録"));
}

void TForm1::SetDisplayChecks() {
  const DisplayOptions& o = drive_.program.options;
  MenuBar& bar = drive_.menu;
  auto set = [&bar](const char* name, int32_t value) {
    if (MenuItem* item = bar.Find(name)) item->checked = CheckedFromOption(value);
  };
  set("OFF1", o.optKanko);
  set("D1", o.optInformation);
  set("OFFV1", o.optTunnel);
  set("OFFC1", o.optMoji);
  // The stop-line item has no stored value of its own; it follows "ATS".
  set("OFF2", o.optAts);
}

namespace {

// Toggles a check mark and returns the new state.
bool Toggle(MenuBar& bar, const char* name) {
  MenuItem* item = bar.Find(name);
  if (!item) return false;
  item->checked = !item->checked;
  return item->checked;
}

}  // namespace

void TForm1::StartDemonstration() {
  attract = true;
  SetAutoDrive(true);
  AddDemoLabel(drive_);
}

void TForm1::SetAutoDrive(bool on) {
  SetAutoDriver(drive_, on);
  SetAutoDriveCheck();
}

void TForm1::SetAutoDriveCheck() {
  if (MenuItem* item = drive_.menu.Find("AutoDrive1")) item->checked = drive_.autodriver.enabled;
}

void TForm1::D1Click() { drive_.program.options.optInformation = Toggle(drive_.menu, "D1"); }
void TForm1::OFF1Click() { drive_.program.options.optKanko = Toggle(drive_.menu, "OFF1"); }
void TForm1::OFF2Click() {
  Drive& d = drive_;
  d.cab.stopLinesHidden = Toggle(d.menu, "OFF2");
  const RouteSprites& rs = d.route.sprites;
  for (int index : {rs.stopLineS, rs.stopLineM, rs.stopLineE}) {
    if (index >= 0) d.cabView.sprites[static_cast<size_t>(index)].visible = !d.cab.stopLinesHidden;
  }
}
void TForm1::OFFV1Click() { drive_.program.options.optTunnel = Toggle(drive_.menu, "OFFV1"); }
void TForm1::OFFC1Click() {
  drive_.program.options.optMoji = Toggle(drive_.menu, "OFFC1");
  ShowInfoLabels(drive_.program.options.optMoji != 0);
  // The labels take their texts at once; the overlay follows on the next frame.
  UpdateLabels(drive_);
  ApplyDriveLayout(drive_);
}

bool TForm1::ClickMenu(const std::string& name) {
  if (name == "start1") {
    start1Click();
  } else if (name == "AutoDrive1") {
    SetAutoDriver(drive_, !drive_.autodriver.enabled);
    SetAutoDriveCheck();
  } else if (name == "Report1") {
    ShowRunReport(drive_, BuildRunReport(drive_), ReportDate());
  } else if (name == "D1") {
    D1Click();
  } else if (name == "OFF1") {
    OFF1Click();
  } else if (name == "OFF2") {
    OFF2Click();
  } else if (name == "OFFV1") {
    OFFV1Click();
  } else if (name == "OFFC1") {
    OFFC1Click();
  } else if (int station = MoveTargetFromName(drive_, name); station >= 0) {
    StationClick(drive_, station);
  } else if (!ControllerMenuClick(drive_, name)) {
    return MenuWindowsClick(drive_, name);
  }
  return true;
}

void TForm1::HandleEvent(const InputEvent& e) {
  Drive& d = drive_;
  if (attract && (e.type == InputEvent::Type::KeyDown || e.type == InputEvent::Type::Char ||
                  e.type == InputEvent::Type::MouseDown || e.type == InputEvent::Type::Wheel)) {
    FormCloseQuery();
    return;
  }
  if (MenuWindowsEvent(d, e)) return;
  bool shiftOnly = e.shift && !e.ctrl && !e.alt;
  switch (e.type) {
    case InputEvent::Type::KeyDown:
      if (e.key == Key::Other) SoundKey(d, e.ch, true);
      keydowns(d, e.key, shiftOnly);
      break;
    case InputEvent::Type::KeyUp:
      if (e.key == Key::Other) SoundKey(d, e.ch, false);
      keyups(d, e.key, shiftOnly);
      break;
    case InputEvent::Type::Char:
      if (AutoDriverTakeOver(d, e.ch)) SetAutoDriveCheck();
      AsciiDown(d, e.ch);
      break;
    case InputEvent::Type::Wheel:
      if (AutoDriverTakeOver(d, U'8')) SetAutoDriveCheck();
      if (e.wheel < 0) WheelD(d);
      if (e.wheel > 0) WheelU(d);
      break;
    case InputEvent::Type::MouseDown:
      if (e.button != MouseButton::Left) break;
      if (BackButtonRect(d.cab.infoLabelsShown).Contains(e.x, e.y)) {
        BackClick();
      } else if (ClientRect{0, 0, kCabWidth, kCabHeight}.Contains(e.x, e.y) &&
                 !d.loop.timerRunning) {
        // A click on the paused cab view starts the drive again.
        start1Click();
      }
      break;
    case InputEvent::Type::MenuClick:
      ClickMenu(e.name);
      break;
    case InputEvent::Type::MenuOpen:
      if (e.name == "Controller1") RefreshControllerMenu(d, true);
      break;
    case InputEvent::Type::ValueWindow:
      ValueWindowEvent(d, e);
      break;
    case InputEvent::Type::Quit:
      FormCloseQuery();
      break;
    case InputEvent::Type::Activate:
      FormActivate();
      break;
    default:
      break;
  }
}

void TForm1::DrainPostedChars() {
  // Commands may post further characters; take the current batch only.
  std::vector<char32_t> chars;
  chars.swap(drive_.postedChars);
  if (journal && !chars.empty()) journal->Drained(chars, drive_.services.clock.NowSeconds());
  for (char32_t ch : chars) {
    // A posted carriage return is the Enter key: the call-out, then the
    // character a typed Enter also gives.
    if (ch == U'\r') keydowns(drive_, Key::Enter, false);
    AsciiDown(drive_, ch);
  }
}

void RunDrive(TForm1& form, const std::function<bool()>& stop,
              const std::function<void()>& beforeEvents) {
  Drive& d = form.drive();
  Clock& clock = d.services.clock;
  Window& window = d.services.window;
  while (!form.Closed() && !(stop && stop())) {
    if (beforeEvents) beforeEvents();
    InputEvent event;
    while (!form.Closed() && window.PollEvent(event)) {
      if (form.journal) form.journal->Event(event, clock.NowSeconds());
      form.HandleEvent(event);
    }
    if (form.Closed()) break;
    form.DrainPostedChars();
    MenuWindowsPass(form);
    if (form.TimerRunning()) {
      long double now = clock.NowSeconds();
      if (now >= form.nextTickSeconds) {
        if (form.journal) form.journal->Tick(now);
        form.Timer1Timer();
        form.nextTickSeconds += 0.1L;
        // A timer that fell behind fires once, not in a burst.
        if (form.nextTickSeconds <= now) form.nextTickSeconds = now + 0.1L;
        continue;
      }
      const long double lastFrame = d.loop.lastFrameSeconds;
      const bool installed = d.loop.idleInstalled;
      form.AppIdle();
      if (form.journal && installed) {
        form.journal->Idle(d.loop.nowSeconds, d.loop.lastFrameSeconds != lastFrame);
      }
    } else {
      // Paused: nothing moves, but the window and its menu go on answering,
      // and a serial master controller's lines act as they come, as keys do.
      if (d.controls.comOpened) {
        const long double now = clock.NowSeconds();
        if (now >= form.nextTickSeconds) {
          if (form.journal) form.journal->PausedTick(now);
          form.PausedTimer();
          form.nextTickSeconds = now + 0.1L;
        }
      }
      form.PausedRedraw();
      clock.SleepMs(5);
    }
  }
}

}  // namespace varnok
