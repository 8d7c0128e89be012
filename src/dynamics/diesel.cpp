/*
 * Runs the diesel railcar's engine key, gearbox and engine speed, and gives the tractive effort of
 * the engaged gear. EngineSupervision, once per tick, steps the key through engineState (0
 * stopped, -1 starting, 1 running, -2 stopping) on engineSwitchTicks. It then lets the automatic
 * gearbox move the lever and times a shift through shiftState and shiftTicks before the gear
 * follows the lever. DieselTraction and UpdateEngineSpeed read that gear and shiftState each
 * dynamics step, so power is cut while a shift is under way.
 */
#include "dynamics/diesel.h"

#include <algorithm>
#include <cmath>

#include "data/CommonUtil.h"
#include "drive/drive.h"
#include "presentation/cab_view.h"
#include "dynamics/NotchCalc.h"
#include "dynamics/brake.h"
#include "sound/channels.h"

namespace varnok {

namespace {

constexpr int kStartTicks = 50;  // the key is held 5 s to start or stop
// The stop sound starts at tick 40 of a stop hold, 1 s before the engine reaches stopped at tick
// 50.
constexpr int kStopSoundTick = 40;
// A gear change takes 10 ticks of shiftTicks, that is 1 s.
constexpr int kShiftTicks = 10;
// Idle engine speed, where a running engine settles without power; kNeutralLimit caps the engine
// racing in neutral with gearType 1.
constexpr long double kIdle = 30;
constexpr long double kNeutralLimit = 95;

// Entries 2 and 3 of engineSound2 are the channels played for start and stop.
int EngineStartSound(const Drive& d) { return d.train.engineSound2[2]; }
int EngineStopSound(const Drive& d) { return d.train.engineSound2[3]; }

// engineSwitchTicks counts the ticks the switch has been held at 1 (start) or 2 (stop) and keeps
// its value on the tick it returns to 0. That lets a release before tick 50 abort: a start falls
// back to stopped with the stop sound, and a stop goes back to running.
void EngineKey(Drive& d) {
  EngineState& e = d.engine;
  HandleState& h = d.handles;
  const int highest = d.train.engine.count - 1;
  if (h.engineSwitch != 0) ++e.engineSwitchTicks;
  const int ticks = e.engineSwitchTicks;

  // The stall needs all of these: engine running, reverser set, gear and lever both at the top
  // row, power on, and less than 0.5 km/h in either direction.
  if (e.engineState == 1 && h.reverser != 0 && e.gear == highest && h.gearLever == highest &&
      h.powerNotch > 0 && std::fabs(d.motion.speedKmh) < 0.5L) {
    // Powering away in the top gear stalls the engine.
    e.engineState = 0;
    h.powerNotch = 0;
    PlayChannel(d, EngineStopSound(d));
  }

  // Only tick 1 of a hold starts the sequence, so the start sound plays once; a hold kept to tick
  // 50 finishes it, e.g. tick 1 sets -1 and tick 50 sets 1.
  if (e.engineState == 0 && h.engineSwitch == 1 && ticks == 1) {
    PlayChannel(d, EngineStartSound(d));
    e.engineState = -1;
  } else if (e.engineState == -1 && h.engineSwitch == 1 && ticks == kStartTicks) {
    e.engineState = 1;
  } else if (e.engineState == -1 && h.engineSwitch == 0 && ticks >= 1 && ticks < kStartTicks) {
    PlayChannel(d, EngineStopSound(d));
    e.engineState = 0;
    e.engineSwitchTicks = 0;
  }

  // A stop is accepted only on the first tick and only with the power handle at 0, so a hold begun
  // under power never turns into a stop later.
  if (e.engineState == 1 && h.engineSwitch == 2 && ticks == 1 && h.powerHandle == 0) {
    e.engineState = -2;
  } else if (e.engineState == -2 && h.engineSwitch == 2) {
    if (ticks == kStopSoundTick) PlayChannel(d, EngineStopSound(d));
    if (ticks == kStartTicks) {
      e.engineState = 0;
      e.engineSwitchTicks = 0;
    }
  } else if (e.engineState == -2 && h.engineSwitch == 0 && ticks >= 1 && ticks < kStartTicks) {
    e.engineState = 1;
    e.engineSwitchTicks = 0;
  }

  // Clearing the count here, after the checks above have read it, makes the next hold begin again
  // at tick 1.
  if (h.engineSwitch == 0) e.engineSwitchTicks = 0;
}

// Moves the lever up when the speed passes the row's s3 and down below its s1. The loop reads the
// lever it has just changed, so one call can carry it up through several rows. The upward move is
// checked against the engaged gear, which does not change inside the loop.
void AutomaticGearSelection(Drive& d) {
  EngineState& e = d.engine;
  int& lever = d.handles.gearLever;
  const TrainSpec& t = d.train;
  const int n = t.engine.count;
  const long double v = std::fabs(d.motion.speedKmh);
  for (int j = 0; j < n; ++j) {
    if (lever == j && e.gear < n - 1 && v > t.engine[j].s3) lever = j + 1;
    if (lever == j && j > 0 && v < t.engine[j].s1) lever = j - 1;
  }
  // Uses the signed speed, so any reverse running also counts as below 10 km/h; the engaged gear
  // falls back to 1 and a shift in progress is dropped.
  if (e.gear >= 1 && d.motion.speedKmh < 10) e.gear = 1;
  if (d.motion.speedKmh < 10) e.shiftState = 0;
}

// The gear text is refreshed from the lever before masconupdate runs.
void RefreshHandles(Drive& d) {
  d.engine.gearText = GearText(d);
  masconupdate(d);
}

// The engaged gear number picks the pattern of the cab's gear sprite.
void ShowGear(Drive& d) { SetCabPattern(d.cabView, d.cabSprites.gearImageList, d.engine.gear); }

// Starts a shift (state 1) when the engine runs with power on and the lever differs from the gear,
// or a drop to neutral (state 2) when power is off while in gear. After kShiftTicks calls, the
// gear takes the lever or 0, the sprite is redrawn and the state is cleared.
void GearChange(Drive& d) {
  EngineState& e = d.engine;
  const HandleState& h = d.handles;
  const bool emergency = EmergencyDemand(d);
  // A shift is timed only while shiftState is set (the automatic gearbox
  // clears it below 10 km/h, so the timer then carries on where it was).
  if (e.shiftState == 0 && e.engineState == 1 && h.powerNotch > 0 && e.gear != h.gearLever &&
      !emergency) {
    e.shiftState = 1;
    RefreshHandles(d);
  } else if (e.shiftState == 0 && e.gear != 0 && h.powerNotch == 0) {
    e.gear = 0;
    e.shiftState = 2;
    RefreshHandles(d);
  }
  if (e.shiftState == 0) return;
  // Example: with shiftTicks at 0 the tenth call reaches 10, resets the counter and completes the
  // shift.
  if (++e.shiftTicks < kShiftTicks) return;
  e.shiftTicks = 0;
  // Rechecked at the end: an emergency raised during the shift, or a lever at neutral, leaves the
  // old gear engaged.
  if (e.shiftState == 1 && DoorInterlockAllowsTraction(d) && !EmergencyDemand(d) &&
      h.gearLever > 0) {
    e.gear = h.gearLever;
  }
  if (e.shiftState == 2) e.gear = 0;
  ShowGear(d);
  e.shiftState = 0;
  RefreshHandles(d);
}

// Steps toward the target without clamping; callers use it only while the gap exceeds the step, so
// it cannot overshoot past the target's far side by more than one step.
void Toward(long double& value, long double target, long double step) {
  value += value < target ? step : -step;
}

}  // namespace

// engineType 0 is the diesel; any other type returns at once. Automatic selection (gearType 0)
// runs only between shifts, and gear changing only while the doors allow traction.
void EngineSupervision(Drive& d) {
  if (d.train.engineType != 0) return;
  EngineKey(d);
  if (d.train.gearType == 0 && d.engine.shiftState == 0) AutomaticGearSelection(d);
  if (DoorInterlockAllowsTraction(d)) GearChange(d);
}

// Interpolates the gear row's force curve from (s1,f1) to (s2,f2) below s2 and from (s2,f2) to
// (s3,f3) below s3; from s3 up there is no force. The kgf is turned into newtons, divided by
// t.power and multiplied by the notch. Example: 1000 kgf with power 5 gives 9800 N at notch 5 and
// 3920 N at notch 2.
int64_t DieselTraction(const Drive& d) {
  const TrainSpec& t = d.train;
  const EngineState& e = d.engine;
  const int notch = d.handles.powerNotch;
  // Keeps the row index inside the table and t.power away from a zero divisor.
  if (e.shiftState != 0 || notch <= 0 || e.gear < 1 || e.gear >= t.engine.count || t.power == 0) {
    return 0;
  }
  const EngineData& row = t.engine[e.gear];
  const long double v = std::fabs(d.motion.speedKmh);
  long double kgf = 0;
  int n = notch;
  if (v < row.s2) {
    // Pulling away gently: the higher notches wait for [PowerJerk].
    if (d.motion.speedKmh < t.powerJerk) n = std::min(notch, 2);
    // Equal s1 and s2 give a flat f1. Below s1 the distance is absolute, so the line is mirrored
    // about s1 rather than extended.
    const long double slope = row.s2 != row.s1 ? (row.f2 - row.f1) / (row.s2 - row.s1) : 0;
    kgf = row.f1 + slope * std::fabs(v - row.s1);
  } else if (v < row.s3) {
    const long double slope = (row.f3 - row.f2) / (row.s3 - row.s2);
    kgf = row.f2 + slope * std::fabs(v - row.s2);
  } else {
    return 0;
  }
  return RoundHalfEven(kgf * 9.8L / t.power * n * 10000);
}

// In gear, the target is road speed times the gear's rate plus its base. Under power the engine
// closes on it by 0.6 per step while more than 5 away and by 0.03 while more than 1 away; without
// power it falls 1 per step to idle. Whatever the gear, a stopped engine runs down 3 per step to
// 0, and in any other state one below idle climbs 3 per step to idle.
void UpdateEngineSpeed(Drive& d) {
  const TrainSpec& t = d.train;
  EngineState& e = d.engine;
  const int n = t.engine.count;
  const bool powered = d.handles.powerNotch > 0 && e.shiftState == 0;
  long double& speed = e.engineSpeed;
  if (e.gear > 0) {
    // A gear with no engineRate row keeps the previous target.
    if (e.gear < t.engineRate.count) {
      const EngineRateData& r = t.engineRate[e.gear];
      e.engineSpeedTarget = std::fabs(d.motion.speedKmh) * r.rate + r.base;
    }
    if (powered) {
      const long double gap = std::fabs(speed - e.engineSpeedTarget);
      if (e.gear == n) {
        speed = e.engineSpeedTarget;
      } else if (gap > 5) {
        // Example: target 60 and speed 50 give 50.6 after this step.
        Toward(speed, e.engineSpeedTarget, 0.6L);
      } else if (gap > 1) {
        Toward(speed, e.engineSpeedTarget, 0.03L);
      }
    } else if (speed > kIdle) {
      speed = std::max(speed - 1, kIdle);
    }
  } else if (t.gearType == 1) {
    // gearType 1 in neutral: power races the engine by 0.5 per step up to 95.
    e.engineSpeedTarget = 100;
    if (powered) {
      speed = std::min(speed + 0.5L, kNeutralLimit);
    } else if (d.handles.powerNotch <= 0 && speed > kIdle) {
      speed = std::max(speed - 1, kIdle);
    }
  }
  if (e.engineState == 0) {
    speed = std::max<long double>(speed - 3, 0);
  } else if (speed < kIdle) {
    speed = std::min(speed + 3, kIdle);
  }
  speed = std::max<long double>(speed, 0);
}

// Levers 0 and 1 use texts 0 and 1. Lever 2 on a three-row engine uses text 2 alone; levers 2 to 5
// otherwise add lever minus 1 to text 2, so lever 3 gives text 2 followed by "2". Any other lever
// keeps the text last stored.
std::string GearText(const Drive& d) {
  const auto& texts = d.settings.gearsTexts;
  const int lever = d.handles.gearLever;
  if (lever == 0) return texts[0];
  if (lever == 1) return texts[1];
  if (lever == 2 && d.train.engine.count == 3) return texts[2];
  if (lever >= 2 && lever <= 5) return texts[2] + std::to_string(lever - 1);
  return d.engine.gearText;
}

}  // namespace varnok
