/*
 * Turns the driver's handle positions into the effective power notch and brake steps that the
 * dynamics use, and keeps the cab texts and lamps in step with them. A change flagged in
 * powerChanged or brakeChanged (MarkAllChanged sets all of them) takes effect only after
 * UpdatePowerNotch or UpdateBrakeSteps has summed enough frame milliseconds in delayMs. Brake
 * changes then copy TargetBrakeStep, which folds in the emergency latches and the protection step.
 * masconupdate reads the handles and the effective steps together to settle constant speed and the
 * hold detent before it writes texts and lamps.
 */
#include "dynamics/NotchCalc.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "data/CommonUtil.h"
#include "drive/drive.h"
#include "presentation/cab_view.h"
#include "route/callouts.h"

namespace varnok {

namespace {

// Indices into HandleState::delayMs: one timer each for the power notch, the air brake, the sap
// brake and the electric brake.
constexpr int kPowerTimer = 0;
constexpr int kAirTimer = 1;
constexpr int kSapTimer = 2;
constexpr int kElecTimer = 3;

int PatternCount(const Drive& d, const CabSprite& cs) { return CabPatternCount(d.cabView, cs); }

void SetPattern(Drive& d, const CabSprite& cs, int pattern) {
  SetCabPattern(d.cabView, cs, pattern);
}

void SetVisible(Drive& d, const CabSprite& cs, bool visible) {
  ShowCabSprite(d.cabView, cs, visible);
}

bool AnyEmergency(const HandleState& h) { return h.ebLatchA || h.ebLatchB || h.ebLatchC; }

// The brake lamp frame for a brake depth, shifted by one with a hold detent
// at release.
int BrakeLampFrame(const Drive& d, int depth) {
  if (d.handles.holdBrakeOn) return 1;
  // With hold 1, frame 1 is the hold detent, so every applied depth moves up one: depth 0 stays
  // frame 0, and depth 3 shows frame 4.
  if (d.train.hold == 1) return depth == 0 ? 0 : depth + 1;
  return depth;
}

// Constant speed drops as soon as either handle differs from its effective step, and powerNotch
// goes back to the handle. It engages at or above constMinSpeed only when the handle sits at
// constNotch while the effective notch is still constNotch + 1. An emergency latch cancels it in
// the same call.
void UpdateConstSpeed(Drive& d) {
  HandleState& h = d.handles;
  const TrainSpec& t = d.train;
  if (h.constSpeedOn && (h.brakeHandle != h.brakeStep || h.powerHandle != h.powerNotch)) {
    h.constSpeedOn = 0;
    h.powerNotch = h.powerHandle;
  }
  if (d.motion.speedKmh >= t.constMinSpeed && !h.constSpeedOn && t.constNotch >= 2 &&
      h.powerHandle == t.constNotch && h.powerNotch == t.constNotch + 1) {
    h.constSpeedOn = 1;
    d.texts.powerText = d.settings.constText;
  }
  if (AnyEmergency(h) && h.constSpeedOn) {
    h.constSpeedOn = 0;
    h.powerNotch = h.powerHandle;
  }
}

void UpdateTexts(Drive& d) {
  HandleState& h = d.handles;
  const TrainSpec& t = d.train;
  const ProgramSettings& s = d.settings;
  TextState& tx = d.texts;

  // Later assignments override earlier ones, and a brake position that no rule matches keeps its
  // previous text.
  if (h.brakeHandle == -t.brake) tx.brakeText = s.ebText;
  if (h.brakeHandle == 0) tx.brakeText = s.neutText;

  if (h.constSpeedOn) {
    tx.powerText = s.constText;
  } else if (h.powerHandle == 0) {
    tx.powerText = s.neut2Text;
  } else if (h.powerHandle > 0 && h.powerHandle <= t.power) {
    std::string prefix;
    int firstRow = 0;
    if (h.notchGroup >= 0 && h.notchGroup < t.powerMode.count) {
      prefix = t.powerMode[h.notchGroup].prefix;
    }
    if (h.notchGroup >= 0 && h.notchGroup < static_cast<int>(t.notchGroupFirstRow.size())) {
      firstRow = t.notchGroupFirstRow[static_cast<size_t>(h.notchGroup)];
    }
    // Notches are counted from the group's first row: with firstRow 4 and powerHandle 6 the text
    // is prefix + "2". A group out of range gives no prefix and counts from 0.
    tx.powerText = prefix + std::to_string(h.powerHandle - firstRow);
  }

  if (t.brakeType >= 1 && h.brakeHandle > -t.brake && h.brakeHandle < 0 && !h.holdBrakeOn) {
    tx.brakeText = "B" + std::to_string(-h.brakeHandle);
  }
  if (h.holdBrakeOn) tx.brakeText = s.hold2Text;
  if (t.brakeType == 0) {
    switch (h.brakeHandle) {
      case -3:
        tx.brakeText = s.applyText;
        break;
      case -2:
        tx.brakeText = s.holdText;
        break;
      case -1:
        tx.brakeText = s.maintainText;
        break;
      case -5:
        tx.brakeText = s.removeText;
        break;
      default:
        break;
    }
  }

  tx.reverserText = h.reverser == 1    ? s.forwardText
                    : h.reverser == -1 ? s.reverseText
                                       : s.neutralText;

  if (t.engineType == 1) {
    if (t.suppress.Empty()) {
      tx.handleModeText = h.notchGroup >= 0 && h.notchGroup < t.powerMode.count
                              ? t.powerMode[h.notchGroup].mode
                              : std::string();
    } else {
      tx.handleModeText.clear();
    }
  } else {
    tx.handleModeText = d.engine.gearText;
  }

  // The flag is cleared before StationEvent, so event 4 fires once per pending departure, on the
  // first call with the doors closed and power applied.
  if (d.stations.doorsOpen == 0 && h.powerHandle > 0 && d.stations.departureEventPending) {
    d.stations.departureEventPending = false;
    StationEvent(d, 4);
  }
}

void UpdateLamps(Drive& d) {
  const HandleState& h = d.handles;
  const TrainSpec& t = d.train;
  const CabSprites& cs = d.cabSprites;

  SetVisible(d, cs.lampFwd, h.reverser == 1);
  SetVisible(d, cs.lampBack, h.reverser == -1);
  SetPattern(d, cs.gearImageList2, h.gearLever);
  SetPattern(d, cs.notchImageP, h.powerHandle);
  if (t.handle == 0) SetVisible(d, cs.notchImageP, h.brakeHandle >= 0);

  int depth = std::abs(h.brakeHandle);
  int frame = BrakeLampFrame(d, depth);
  if (frame < PatternCount(d, cs.notchImageB)) SetPattern(d, cs.notchImageB, frame);

  // The second images show what acts on the train. Under a latch they hide power and show the last
  // brake frame for latch A or B, or the frame before it for latch C alone.
  if (!AnyEmergency(h)) {
    SetPattern(d, cs.notchImageP2, h.powerHandle);
    SetVisible(d, cs.notchImageP2, true);
    int deepest = std::max(depth, h.protectionBrakeStep);
    int frame2 = BrakeLampFrame(d, deepest);
    if (frame2 < PatternCount(d, cs.notchImageB2)) SetPattern(d, cs.notchImageB2, frame2);
  } else {
    int frames = PatternCount(d, cs.notchImageB2);
    if (frames > 0) {
      SetPattern(d, cs.notchImageB2,
                 (h.ebLatchA || h.ebLatchB) ? frames - 1 : std::max(0, frames - 2));
    }
    SetPattern(d, cs.notchImageP2, 0);
    SetVisible(d, cs.notchImageP2, false);
  }
}

// Adds this frame's time to a pending change's timer.
int FrameMsRounded(const Drive& d) { return static_cast<int>(RoundHalfEven(d.loop.frameMs)); }

}  // namespace

void InitHandles(Drive& d) {
  HandleState& h = d.handles;
  h = HandleState{};
  h.brakeHandle = -d.train.brake;
  h.brakeStep = -d.train.brake;
  h.sapStep = -d.train.brake;
  h.reverser = 1;
  h.gearLever = 1;
  h.ebDeviceEnabled = d.train.eb;
}

void MarkAllChanged(Drive& d) {
  d.handles.powerChanged = true;
  d.handles.brakeChanged = {true, true, true};
}

void masconupdate(Drive& d) {
  // Constant speed is settled first because UpdateTexts reads constSpeedOn.
  UpdateConstSpeed(d);
  HandleState& h = d.handles;
  // The detent engages when the handle is one step shallower than the hold position while the
  // effective step is still at it: with hold 3, that is handle -2 and brakeStep -3.
  if (d.train.hold >= 2 && h.brakeHandle == 1 - d.train.hold && h.brakeStep == -d.train.hold) {
    h.holdBrakeOn = true;
  }
  UpdateTexts(d);
  UpdateLamps(d);
}

int TargetBrakeStep(const Drive& d) {
  const HandleState& h = d.handles;
  // Steps are negative, so min picks the deeper one. With brake 8, latch C alone gives -7; handle
  // -2 with protection step 5 gives -5.
  int eb = -d.train.brake;
  if (h.ebLatchA || h.ebLatchB) return eb;
  if (h.ebLatchC && h.brakeHandle != eb) return 1 - d.train.brake;
  if (h.protectionBrakeStep == 0) return h.brakeHandle;
  return std::min(h.brakeHandle, -h.protectionBrakeStep);
}

void UpdatePowerNotch(Drive& d) {
  HandleState& h = d.handles;
  if (h.lineVoltage <= 0 || !h.powerChanged) return;
  h.delayMs[kPowerTimer] += FrameMsRounded(d);
  if (h.delayMs[kPowerTimer] < d.train.powerDelay) return;
  h.delayMs[kPowerTimer] = 0;
  h.powerChanged = false;
  // The flag and timer are already cleared, so a change that matures in video modes other than 0
  // and 2 is dropped, not retried.
  if (d.video.videoMode != 0 && d.video.videoMode != 2) return;
  // Lowering to a non-zero notch below notchBack leaves powerNotch where it was.
  if (h.powerHandle >= h.powerNotch || h.powerHandle >= d.train.notchBack || h.powerHandle == 0) {
    h.powerNotch = h.powerHandle;
  }
}

void UpdateBrakeSteps(Drive& d) {
  HandleState& h = d.handles;
  const TrainSpec& t = d.train;
  int target = TargetBrakeStep(d);
  int frameMs = FrameMsRounded(d);

  if (h.brakeChanged[0]) {
    h.delayMs[kAirTimer] += frameMs;
    // The full brakeDelay applies only while the trailer cylinder is empty; otherwise 70 % is
    // enough, so 500 ms becomes 350 ms.
    long double needed = d.brake.bcPressureT == 0 ? t.brakeDelay : 0.7L * t.brakeDelay;
    if (h.delayMs[kAirTimer] >= needed) {
      h.delayMs[kAirTimer] = 0;
      h.brakeChanged[0] = false;
      h.brakeStep = target;
    }
  }
  if (h.brakeChanged[1]) {
    h.delayMs[kSapTimer] += frameMs;
    if (h.delayMs[kSapTimer] >= t.sapDelay) {
      h.delayMs[kSapTimer] = 0;
      h.brakeChanged[1] = false;
      h.sapStep = target;
    }
  }
  if (h.brakeChanged[2]) {
    // With no electric brake engaged and the speed below loseElec[0], the change is dropped and
    // elecBrakeStep stays 0.
    if (h.elecBrakeStep == 0 && d.motion.speedKmh < t.loseElec[0]) {
      h.brakeChanged[2] = false;
    } else {
      // An engaged electric brake follows at once.
      if (h.elecBrakeStep != 0) {
        h.delayMs[kElecTimer] = t.eBrakeDelay;
      } else {
        h.delayMs[kElecTimer] += frameMs;
      }
      if (h.delayMs[kElecTimer] >= t.eBrakeDelay) {
        h.delayMs[kElecTimer] = 0;
        h.brakeChanged[2] = false;
        h.elecBrakeStep = target;
      }
    }
  }
}

int NotchForPosition(const TrainSpec& train, int position, int powerSteps, int brakeSteps,
                     int group) {
  // Positive positions count through the group's rows within min(powerSteps, notch.count) and
  // return 1-based row numbers, capped at the group's last row. With group rows 3 to 5, position 2
  // returns 5 and position 7 returns 6.
  if (position == 0) return 0;
  if (position < 0) return std::max(position, -brakeSteps);
  int rows = std::min(powerSteps, train.notch.count);
  int first = -1, last = -1;
  for (int r = 0; r < rows; ++r) {
    if (train.notch[r].group != group) continue;
    if (first < 0) first = r;
    last = r;
  }
  // Without notch curves the positions are the notches themselves.
  if (first < 0) return std::min(position, powerSteps);
  int n = last - first + 1;
  if (position <= n && train.notch[first + position - 1].group == group) return first + position;
  return first + n;
}

}  // namespace varnok
