// The driving window: one drive from set-up to close, with its two loops.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/frame_stats.h"
#include "drive/drive.h"
#include "persistence/options.h"
#include "platform/input.h"

namespace varnok {

// Watches the message loop of one drive: every step it runs, in order, with
// the clock reading of that step (the recorder of a drive).
class LoopJournal {
 public:
  virtual ~LoopJournal() = default;
  virtual void Event(const InputEvent& event, long double now) = 0;
  // Posted characters handed to AsciiDown, whoever posted them.
  virtual void Drained(const std::vector<char32_t>& chars, long double now) = 0;
  virtual void Tick(long double now) = 0;
  // The serial step of a paused drive, on the timer's 100 ms beat.
  virtual void PausedTick(long double /*now*/) {}
  // Every call of the idle handler; `rendered` when its frame pacing let a
  // frame through.
  virtual void Idle(long double now, bool rendered) = 0;
};

class TForm1 {
 public:
  // Client area of the driving window and the cab view inside it.
  static constexpr int kClientWidth = 1202;
  static constexpr int kClientHeight = 786;
  static constexpr int kCabWidth = 800;
  static constexpr int kCabHeight = 785;
  static constexpr long double kFrameMs = 16.667L;
  // How much earlier a frame may come when the display paces the presents.
  static constexpr long double kDisplaySlackMs = 2;

  TForm1(const DriveInputs& inputs, ProgramWide& wide, Services& services);

  // The whole drive set-up; ends by starting the drive. Data errors raise
  // FatalError.
  void FormCreate();
  void FormActivate();
  // The idle loop: paced frame, video, cab drawing, dynamics step.
  void AppIdle();
  // While paused: the frozen cab view and the menu drawn again at the frame
  // pace, so that the menu and the window go on answering. Nothing moves.
  void PausedRedraw();
  // The 100 ms schedule.
  void Timer1Timer();
  // What of it goes on while paused: the serial master controller's lines.
  void PausedTimer();
  void start1Click();
  void BackClick();
  void FormCloseQuery();

  // Events of the driving window (keys, wheel, mouse, menus).
  void HandleEvent(const InputEvent& event);
  void DrainPostedChars();
  // Runs the menu item with this component name, as a click would.
  bool ClickMenu(const std::string& name);
  // Turns the automatic driver on or off, with the menu's check mark.
  void SetAutoDrive(bool on);

  Drive& drive() { return drive_; }
  const Drive& drive() const { return drive_; }
  bool Closed() const { return drive_.loop.closed; }
  bool TimerRunning() const { return drive_.loop.timerRunning; }
  // When the next Timer1 tick is due, in clock seconds.
  long double nextTickSeconds = 0;
  // A demonstration drive of the title's attract mode: any key or click ends it.
  bool attract = false;
  // Makes this drive the demonstration: the automatic driver drives, and a
  // label over the cab view says so.
  void StartDemonstration();
  // Sees every step of RunDrive when set.
  LoopJournal* journal = nullptr;
  // Takes the times of every rendered frame when set (--frame-stats).
  FrameStats* frameStats = nullptr;

 private:
  void BuildMenu();
  void SetInitialState();
  void SetDisplayChecks();
  void ShowInfoLabels(bool shown);
  void DDRinit();
  void DDRfin();
  // Draws the cab view; shown at once, or by the next frame's ShowComposed.
  void RenderFrame(bool composeOnly);
  void StepFade();
  void StartTimer();
  void StopTimer();
  // The 100 ms list of steps, in its order.
  void TimerSchedule();

  void D1Click();
  void SetAutoDriveCheck();
  void OFF1Click();
  void OFF2Click();
  void OFFV1Click();
  void OFFC1Click();

  Drive drive_;
  StoredOptions storedOptions_;  // as the store held them when this drive began
  std::shared_ptr<Picture> videoSurface_;
  // The route's start picture, read the first time it is shown.
  std::shared_ptr<const Picture> startPicture_;
  bool startPictureRead_ = false;
  long double lastPausedDrawSeconds_ = -1;
};

// The message loop of one drive: events, posted characters, the 100 ms timer
// and the idle handler, until the window closes or `stop` returns true.
// `beforeEvents` runs at the top of every pass (the headless script hook).
void RunDrive(TForm1& form, const std::function<bool()>& stop,
              const std::function<void()>& beforeEvents = {});

}  // namespace varnok
