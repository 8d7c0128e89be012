/*
 * Acts on the driver's characters and special keys. AsciiDown takes one character at a time,
 * whether typed or queued by controllers through PostChar. It moves the reverser and the power and
 * brake handles by the train's handle type, then horns, doors, ATS reset and confirmation,
 * constant speed, and gear or suppression notches. It then refreshes the mode text and the handle
 * sounds, comparing the handles with powerNotch and brakeStep. keydowns and keyups handle the
 * special keys, including test keys that shift the clock, video frame and speed. ResetDeadMan and
 * DeadManSupervision run the dead-man device through ebDeviceTicks and ebLatchB, and handle
 * changes are flagged and followed by masconupdate.
 */
#include "controls/keyboard.h"

#include <cmath>
#include <cstdlib>
#include <string>

#include "data/CommonUtil.h"
#include "drive/drive.h"
#include "presentation/cab_view.h"
#include "dynamics/NotchCalc.h"
#include "presentation/video.h"
#include "route/callouts.h"
#include "route/stations.h"
#include "sound/channels.h"

namespace varnok {

namespace {

// Group of notch n (1-based); notches without a row count as group 0.
int NotchGroupOf(const TrainSpec& t, int notch) {
  // Out-of-range notches, 0 among them, report group 0.
  if (notch < 1 || notch > t.notch.count) return 0;
  return t.notch[notch - 1].group;
}

void PowerUp(Drive& d) {
  HandleState& h = d.handles;
  // Steps up only within the current notch group: for example, if notch 4 belongs to another
  // group, the handle stays at 3.
  if (h.powerHandle < d.train.power && NotchGroupOf(d.train, h.powerHandle + 1) == h.notchGroup) {
    h.powerHandle++;
  }
}

void PowerDown(Drive& d, bool firstBranch = true) {
  HandleState& h = d.handles;
  // With firstBranch false a handle above 1 stays put, while notch 1 still drops to 0. A handle
  // whose next lower notch is in another group also stays.
  if (h.powerHandle > 1 && NotchGroupOf(d.train, h.powerHandle - 1) == h.notchGroup) {
    if (firstBranch) h.powerHandle--;
  } else if (h.powerHandle == 1) {
    h.powerHandle = 0;
  }
}

void TowardPower(Drive& d) {
  HandleState& h = d.handles;
  // Power is taken only once the brake is released and the hold detent is off. The hold test runs
  // before the hold is cleared, so on a hold train the press that leaves the detent takes no
  // power. For example, from -1 one press gives 0 with hold on, the next clears hold, and the
  // third gives power 1.
  if (h.brakeHandle == 0 && !h.holdBrakeOn) PowerUp(d);
  h.holdBrakeOn = false;
  if (h.powerHandle == 0 && h.brakeHandle < 0) {
    h.brakeHandle++;
    if (d.train.hold == 1 && h.brakeHandle == 0) h.holdBrakeOn = true;
  }
  // Taking power ends a suppression notch, as EndSuppressionByPower does for controllers.
  if (h.suppressNotch > 0 && h.powerHandle > 0) {
    h.suppressNotch = 0;
    masconupdate(d);
  }
  MarkAllChanged(d);
}

// Step 1 of TOWARD-BRAKE: leaving the hold detent goes to step 1.
void LeaveHold(Drive& d) {
  HandleState& h = d.handles;
  if (h.holdBrakeOn) {
    h.holdBrakeOn = false;
    h.brakeHandle = -1;
    // holdStepSkip keeps DeepenBrake from taking a further step on this same press, so leaving
    // hold lands on exactly step 1.
    h.holdStepSkip = true;
  }
}

// Step 2 of TOWARD-BRAKE; BRAKE-APPLY runs it without its first conditions.
void DeepenBrake(Drive& d, bool needPowerOffAndNoHold) {
  HandleState& h = d.handles;
  const int hold = d.train.hold;
  // Stops one step short of EB: with brake 8 the handle goes no deeper than -7. EB itself comes
  // only from q, / or 0.
  if (h.brakeHandle <= 1 - d.train.brake) return;
  if (needPowerOffAndNoHold && (h.powerHandle != 0 || h.holdBrakeOn)) return;
  // On a hold train, a press from 0 enters the hold detent without moving the brake. For example:
  // 0, then hold, then -1 (via LeaveHold, with the skip), then -2.
  if (hold == 1 && h.brakeHandle == 0) {
    h.holdBrakeOn = true;
  } else if (hold == 1 && h.brakeHandle < 0 && !h.holdStepSkip) {
    h.brakeHandle--;
  } else if (hold != 1) {
    h.brakeHandle--;
  }
  // The skip lasts only for one press.
  if (hold == 1 && h.holdStepSkip) h.holdStepSkip = false;
}

void TowardBrake(Drive& d, char32_t key) {
  HandleState& h = d.handles;
  LeaveHold(d);
  DeepenBrake(d, true);
  if (key == U'a') {
    PowerDown(d);
  } else {
    // Key 2 steps power down only when the brake stands at 0 after deepening; key a always does.
    PowerDown(d, h.brakeHandle == 0);
  }
  MarkAllChanged(d);
}

void MarkBrakeChanged(Drive& d) { d.handles.brakeChanged = {true, true, true}; }

void Reverser(Drive& d, char32_t ch) {
  HandleState& h = d.handles;
  const TrainSpec& t = d.train;
  // The reverser moves only at or below 1 km/h.
  if (std::fabs(static_cast<double>(d.motion.speedKmh)) > 1) return;
  // Only the two known interlock settings let the reverser move at all.
  const bool unlocked = t.interLock == 0 || (t.interLock == 1 && h.brakeHandle != -t.brake);
  if (!unlocked) return;
  // Any other character here, meaning n, gives neutral.
  int value = ch == U'f' ? 1 : ch == U'b' ? -1 : 0;
  if (value != h.reverser) {
    h.reverser = value;
    // Sound row 0 is forward, 1 is back and 2 is neutral, played only on an actual change.
    PlayChannel(d, t.soundRev[value == 1 ? 0 : value == -1 ? 1 : 2]);
  }
  masconupdate(d);
}

void CombinedHandleKeys(Drive& d, char32_t ch) {
  HandleState& h = d.handles;
  if (ch == U'z') {
    TowardPower(d);
  } else if (ch == U'a') {
    TowardBrake(d, U'a');
  } else if (ch == U'q') {
    h.holdBrakeOn = false;
    h.powerHandle = 0;
    // EB is -brake, one step beyond where DeepenBrake stops.
    h.brakeHandle = -d.train.brake;
    MarkAllChanged(d);
  }
}

void SeparateHandleKeys(Drive& d, char32_t ch) {
  HandleState& h = d.handles;
  switch (ch) {
    case U'z':
      PowerUp(d);
      h.powerChanged = true;
      // With separate handles, power ends suppression directly, since TowardPower is not used
      // here.
      if (h.suppressNotch > 0) {
        h.suppressNotch = 0;
        masconupdate(d);
      }
      break;
    case U'a':
      PowerDown(d);
      h.powerChanged = true;
      break;
    case U',':
      h.holdBrakeOn = false;
      if (h.brakeHandle < 0) {
        h.brakeHandle++;
        // As in TowardPower, releasing to 0 on a hold train enters the hold detent.
        if (d.train.hold == 1 && h.brakeHandle == 0) h.holdBrakeOn = true;
      }
      MarkBrakeChanged(d);
      break;
    case U'.':
      LeaveHold(d);
      // DeepenBrake is called with its power-off and no-hold conditions waived, so the brake can
      // deepen with power taken.
      DeepenBrake(d, false);
      MarkBrakeChanged(d);
      break;
    case U'/':
      h.holdBrakeOn = false;
      h.brakeHandle = -d.train.brake;
      MarkBrakeChanged(d);
      break;
    case U'q':
      // The emergency key drivers rely on: power off and EB on every train.
      h.holdBrakeOn = false;
      h.powerHandle = 0;
      h.brakeHandle = -d.train.brake;
      MarkAllChanged(d);
      break;
    default:
      break;
  }
}

void CommonHandleKeys(Drive& d, char32_t ch) {
  HandleState& h = d.handles;
  // Keys 8 and 2 act like z and a of the combined handle whichever handle type the train has.
  if (ch == U'8') {
    TowardPower(d);
  } else if (ch == U'2') {
    TowardBrake(d, U'2');
  } else if (ch == U'5') {
    h.holdBrakeOn = false;
    h.brakeHandle = 0;
    h.powerHandle = 0;
    MarkAllChanged(d);
  } else if (ch == U'0') {
    h.holdBrakeOn = false;
    h.brakeHandle = -d.train.brake;
    h.powerHandle = 0;
    MarkAllChanged(d);
  }
}

void Horns(Drive& d, char32_t ch) {
  const TrainSpec& t = d.train;
  if (ch == U'3') {
    // When the start of that sound is 0, the key restarts the plain horn; otherwise it only sets a
    // request flag for the sound code.
    if (t.soundHorn4.start == 0) {
      RestartChannel(d, t.soundHorn);
    } else {
      d.sound.hornRequest1 = true;
    }
  } else if (ch == U'6') {
    if (t.soundHorn2.start == 0) {
      RestartChannel(d, t.soundHorn);
    } else {
      d.sound.hornRequest2 = true;
    }
  } else if (ch == U'9') {
    // Key 9 toggles the looped horn; it is stopped before looping so the loop starts afresh.
    if (ChannelPlaying(d, t.soundHorn3)) {
      StopChannel(d, t.soundHorn3);
    } else {
      StopChannel(d, t.soundHorn3);
      LoopChannel(d, t.soundHorn3);
    }
  }
}

void AtsReset(Drive& d) {
  HandleState& h = d.handles;
  ProtectionState& p = d.protection;
  const TrainSpec& t = d.train;
  // The pattern system's brake is released the same way once the train has
  // stopped; nothing else would ever release a stop brake short of a signal.
  const bool patternBrake = h.ebLatchC && p.atsPState >= 2;
  // Resets only with latch A or the pattern brake, the brake handle at EB, and the train below 0.1
  // km/h.
  if (!((h.ebLatchA || patternBrake) && h.brakeHandle == -t.brake &&
        std::fabs(static_cast<double>(d.motion.speedKmh)) < 0.1)) {
    return;
  }
  h.ebLatchA = false;
  h.ebLatchC = false;
  p.atsPState = 0;
  StopChannel(d, t.soundAts1);
  p.atsAcknowledged = 1;
  p.atsAlarm = 0;
  p.atsAlarmTicks = 0;
  p.atsCheckSpeed = 999;
  p.alarmCause.clear();
  p.emergencyCause.clear();
  p.serviceCause.clear();
  PlayChannel(d, t.soundAts3);
  // The lamps are left with lamp 1 on and lamps 2 and 3 off.
  ShowCabSprite(d.cabView, d.cabSprites.lampAts1, true);
  ShowCabSprite(d.cabView, d.cabSprites.lampAts2, false);
  ShowCabSprite(d.cabView, d.cabSprites.lampAts3, false);
}

// Returns false when the confirmation was refused and the character ends here.
bool AtsConfirm(Drive& d) {
  HandleState& h = d.handles;
  ProtectionState& p = d.protection;
  const TrainSpec& t = d.train;
  // The space confirmation applies only to atsType 0; other types pass straight on.
  if (t.atsType != 0) return true;
  if (ChannelPlaying(d, t.soundAts2) &&
      (p.atsCheckSpeed != 998 || RoundHalfEven(d.motion.speedKmh) == 0)) {
    StopChannel(d, t.soundAts2);
    PlayChannel(d, t.soundAts3);
    ShowCabSprite(d.cabView, d.cabSprites.lampAts3, false);
  }
  if (p.atsAcknowledged == 1) {
    p.atsAcknowledged = 0;
    p.atsAlarm = 0;
    p.alarmCause.clear();
  }
  if (p.atsAlarm == 1 && h.brakeHandle < 0 && !h.ebLatchA) {
    // A brakeType 0 train at brake step 1 is refused: AsciiDown returns before the announcement,
    // constant-speed, gear and sound steps.
    if (t.brakeType == 0 && h.brakeHandle == -1) return false;
    p.atsAlarm = 0;
    p.atsAcknowledged = 1;
    p.atsAlarmTicks = 0;
    p.atsCheckSpeed = 999;
    p.alarmCause.clear();
  }
  return true;
}

void ConstSpeedKey(Drive& d) {
  HandleState& h = d.handles;
  const TrainSpec& t = d.train;
  // Constant speed engages only at full power, at or above constMinSpeed, when not already on and
  // when constNotch is 1.
  if (h.powerHandle == t.power && d.motion.speedKmh >= t.constMinSpeed && h.constSpeedOn == 0 &&
      t.constNotch == 1) {
    h.constSpeedOn = 1;
    d.texts.powerText = d.settings.constText;
  }
}

void GearOrSuppressionKeys(Drive& d, char32_t ch) {
  HandleState& h = d.handles;
  const TrainSpec& t = d.train;
  if (t.engineType == 0 && t.gearType == 1) {
    if (ch == U'w' || ch == U's' || ch == U'x') {
      // Keys w, s and x set the gear lever to 2, 0 and 1.
      h.gearLever = ch == U'w' ? 2 : ch == U's' ? 0 : 1;
      masconupdate(d);
    }
  } else if (t.engineType == 1 && !t.suppress.Empty()) {
    if (ch == U's' && h.suppressNotch > 0) {
      h.suppressNotch--;
    } else if (ch == U'x' && h.suppressNotch < t.suppress.count) {
      h.suppressNotch++;
      if (h.powerHandle > 0) {
        h.powerHandle = 0;
        h.powerChanged = true;
        masconupdate(d);
      }
    }
  }
}

void HandleModeText(Drive& d) {
  const HandleState& h = d.handles;
  const TrainSpec& t = d.train;
  const ProgramSettings& s = d.settings;
  if (t.engineType == 0) {
    if (h.gearLever == 0) {
      d.texts.handleModeText = s.gearsTexts[0];
    } else if (h.gearLever == 1) {
      d.texts.handleModeText = s.gearsTexts[1];
    } else if (h.gearLever == 2 && t.engine.count == 3) {
      d.texts.handleModeText = s.gearsTexts[2];
    } else if (h.gearLever >= 2 && h.gearLever <= 5) {
      d.texts.handleModeText = s.gearsTexts[2] + std::to_string(h.gearLever - 1);
    }
  } else if (t.suppress.Empty()) {
    d.texts.handleModeText =
        h.notchGroup >= 0 && h.notchGroup < t.powerMode.count ? t.powerMode[h.notchGroup].mode : "";
  } else {
    d.texts.handleModeText = h.suppressNotch != 0 ? "抑速" + std::to_string(h.suppressNotch) : "";
  }
}

// Channel k of a handle sound row, rows counted from 1.
int PairChannel(const FixedTable<SoundPair, TrainSpec::kMaxHandleSounds>& table, int row,
                bool second) {
  // Rows outside 1 to count give channel -1.
  if (row < 1 || row > table.count) return -1;
  return second ? table[row - 1].second : table[row - 1].first;
}

int NotchChannel(const FixedTable<int, TrainSpec::kMaxHandleSounds>& table, int row) {
  if (row < 1 || row > table.count) return -1;
  return table[row - 1];
}

void RestartUnlessPlaying(Drive& d, int channel) {
  if (!ChannelPlaying(d, channel)) RestartChannel(d, channel);
}

void HandleSounds(Drive& d) {
  const HandleState& h = d.handles;
  const TrainSpec& t = d.train;
  const int eb = -t.brake;
  // A brake eased off compared with brakeStep stops the second channel of every brake sound row.
  if (h.brakeStep > h.brakeHandle) {
    for (int k = 1; k <= t.brake; ++k) {
      StopChannel(d, PairChannel(t.soundBK, k, true));
      StopChannel(d, PairChannel(t.soundBR, k, true));
      StopChannel(d, PairChannel(t.soundBA, k, true));
    }
  }
  if (t.brakeType == 0) {
    if (h.brakeHandle == 0 && h.brakeStep < 0) {
      RestartUnlessPlaying(d, PairChannel(t.soundBK, -h.brakeStep, true));
    } else if (h.brakeHandle > h.brakeStep) {
      RestartUnlessPlaying(d, PairChannel(t.soundBR, -h.brakeStep, true));
    } else if (eb < h.brakeHandle && h.brakeHandle < h.brakeStep) {
      // For example, with brakeStep -2 and handle -3, row 3 of the apply sounds plays.
      RestartUnlessPlaying(d, PairChannel(t.soundBA, 1 - h.brakeStep, true));
    }
  } else {
    bool applying = eb <= h.brakeHandle && h.brakeHandle < h.brakeStep;
    // At EB above 15 km/h the second apply channel is skipped, but the first still restarts.
    if (applying && !(h.brakeHandle == eb && d.motion.speedKmh > 15)) {
      RestartUnlessPlaying(d, PairChannel(t.soundBA, -h.brakeHandle, true));
    }
    if (applying) RestartChannel(d, PairChannel(t.soundBA, -h.brakeHandle, false));
    if (h.brakeStep < h.brakeHandle && h.brakeHandle <= 0) {
      RestartChannel(d, PairChannel(t.soundBR, 1 - h.brakeHandle, false));
    }
    // The release sound is not played while any EB latch is set.
    if (h.brakeHandle == 0 && h.brakeStep < 0 && !h.ebLatchA && !h.ebLatchB && !h.ebLatchC) {
      RestartChannel(d, PairChannel(t.soundBK, -h.brakeStep, false));
    }
  }
  // Power sounds compare the handle with powerNotch. Dropping to 0 plays the old notch's row, a
  // raise plays the next row and a lowering plays the current row: for example, from powerNotch 2
  // to handle 3, row 3 of PA plays.
  if (h.powerHandle == 0 && h.powerNotch > 0) {
    RestartChannel(d, NotchChannel(t.soundPK, h.powerNotch));
  } else if (h.powerHandle > h.powerNotch) {
    RestartChannel(d, NotchChannel(t.soundPA, h.powerNotch + 1));
  } else if (h.powerHandle < h.powerNotch) {
    RestartChannel(d, NotchChannel(t.soundPR, h.powerNotch));
  }
}

void HideDeadManLamp(Drive& d) { ShowCabSprite(d.cabView, d.cabSprites.lampEB, false); }

// Test key: puts the train just before the next signal.
void JumpToNextSignal(Drive& d) {
  const auto& signals = d.route.signals;
  // Finds the signal interval holding the current frame; past the last signal nothing moves.
  for (int i = 0; i + 1 < signals.count; ++i) {
    if (signals[i].viewStart <= d.video.videoFrame &&
        d.video.videoFrame < signals[i + 1].viewStart) {
      d.signals.nextSignalAspect = SignalState::kNone;
      d.signals.lastSignalAspect = SignalState::kNone;
      d.signals.nextSignalId = SignalState::kNone;
      // Lands 10 frames before the next signal comes into view, with the aspects cleared so they
      // are read afresh.
      d.video.videoFrame = signals[i + 1].viewStart - 10;
      return;
    }
  }
}

}  // namespace

void AsciiDown(Drive& d, char32_t ch) {
  HandleState& h = d.handles;
  // 1. Any key but carriage return tells the dead-man device the driver is there.
  if (ch != U'\r') ResetDeadMan(d);
  // 2. Keypads with the brake on top.
  if (h.keypadSwap) {
    // Swapping 2 and 8 here means controllers' posted 2 and 8 swap too.
    if (ch == U'2') {
      ch = U'8';
    } else if (ch == U'8') {
      ch = U'2';
    }
  }
  // 3.
  if (d.loop.awaitingStart) return;

  // The reverser runs before the handles, and CommonHandleKeys runs for both handle types.
  if (ch == U'f' || ch == U'b' || ch == U'n') Reverser(d, ch);
  if (d.train.handle == 0) CombinedHandleKeys(d, ch);
  if (d.train.handle == 1) SeparateHandleKeys(d, ch);
  CommonHandleKeys(d, ch);
  // Runs after the handle keys so the notches follow them before the sounds below.
  masconupdate(d);
  Horns(d, ch);
  if ((ch == U'd' || ch == U'7') && d.route.oneManMode >= 1) Door_operate(d);
  if (ch == U'r') AtsReset(d);
  // A refused confirmation also skips the mode text and handle sounds for this character.
  if (ch == U' ' && !AtsConfirm(d)) return;
  if (ch == U'c' || ch == U'1' || ch == U'-') AnnouncementKey(d, ch);
  if (ch == U't') ConstSpeedKey(d);
  GearOrSuppressionKeys(d, ch);
  // Text and sounds are refreshed after every character, even one that matched no key.
  HandleModeText(d);
  HandleSounds(d);
}

void keydowns(Drive& d, Key key, bool shiftOnly) {
  HandleState& h = d.handles;
  switch (key) {
    case Key::BackSpace:
      TurnBack(d);
      break;
    case Key::ScrollLock:
      h.keypadSwap = !h.keypadSwap;
      break;
    case Key::Up:
      if (shiftOnly && d.cabView.offsetY > -150) d.cabView.offsetY -= 50;
      break;
    case Key::Down:
      if (shiftOnly && d.cabView.offsetY < 0) d.cabView.offsetY += 50;
      break;
    case Key::Enter:
      CalloutKey(d);
      break;
    case Key::F1:
      // Shift+F1 forces fixed speed and F1 alone clears it.
      h.forceFixedSpeed = shiftOnly;
      break;
    case Key::F2:
      // F2 holds the engine switch, 2 with shift and 1 without, until keyups clears it.
      h.engineSwitch = shiftOnly ? 2 : 1;
      break;
    case Key::F3:
      if (shiftOnly) JumpToNextSignal(d);
      // The value display window toggles whatever the shift state.
      d.cab.valueWindowShown = !d.cab.valueWindowShown;
      break;
    case Key::F4:
      h.currentLimitBoost = 50;
      break;
    case Key::PageUp:
    case Key::PageDown:
      if (d.stations.doorsOpen == 0) {
        int side = key == Key::PageUp ? 0 : 1;
        d.stations.doorSideSelection = side;
        if (d.route.doorSideTextSwitch == 1) d.texts.doorStatusText = d.settings.doorsTexts[side];
      }
      break;
    case Key::F5:
      if (shiftOnly) {
        // The time keys move 90 clock ticks with every 100 video frames.
        d.clock.clockTicks -= 90;
        d.video.videoFrame -= 100;
      }
      break;
    case Key::F6:
      if (shiftOnly) {
        d.clock.clockTicks += 90;
        d.video.videoFrame += 100;
      }
      break;
    case Key::F7:
      if (shiftOnly) {
        d.clock.clockTicks -= 900;
        d.video.videoFrame -= 1000;
      }
      break;
    case Key::F8:
      if (shiftOnly) {
        d.clock.clockTicks += 900;
        d.video.videoFrame += 1000;
      }
      break;
    case Key::F9:
      if (shiftOnly) d.clock.clockTicks -= 900;
      break;
    case Key::F10:
      if (shiftOnly) d.clock.clockTicks += 900;
      break;
    case Key::F11:
      // Speed changes only in steps of 10 between 10 and 1000 km/h.
      if (shiftOnly && d.motion.speedKmh > 10) d.motion.speedKmh -= 10;
      break;
    case Key::F12:
      if (shiftOnly && d.motion.speedKmh < 1000) d.motion.speedKmh += 10;
      break;
    default:
      break;
  }
}

void keyups(Drive& d, Key key, bool shiftOnly) {
  (void)shiftOnly;
  // Releasing F2 or F4 ends what its press held.
  if (key == Key::F2) d.handles.engineSwitch = 0;
  if (key == Key::F4) d.handles.currentLimitBoost = 0;
}

void WheelD(Drive& d) { PostChar(d, U'8'); }

// One step above EB, where key 2 can go no deeper, the wheel posts 0 to give EB.
void WheelU(Drive& d) { PostChar(d, d.handles.brakeHandle == 1 - d.train.brake ? U'0' : U'2'); }

void PostChar(Drive& d, char32_t ch) { d.postedChars.push_back(ch); }

void ResetDeadMan(Drive& d) {
  HandleState& h = d.handles;
  // Does nothing while the dead-man brake is latched; only putting the brake to EB clears that
  // latch.
  if (h.ebLatchB) return;
  h.ebDeviceTicks = 0;
  StopChannel(d, d.train.soundEBring);
  HideDeadManLamp(d);
}

void DeadManSupervision(Drive& d) {
  HandleState& h = d.handles;
  const TrainSpec& t = d.train;
  // Forced fixed speed or frozen physics sets ebDeviceEnabled to 0, and nothing in this function
  // sets it back to 1.
  if (h.forceFixedSpeed || h.physicsFrozen) h.ebDeviceEnabled = 0;
  // The count rises only above 1 km/h, and only while ebDeviceEnabled is 1.
  if (d.motion.speedKmh > 1 && h.ebDeviceEnabled == 1) h.ebDeviceTicks++;
  // After 600 ticks the warning rings and the lamp shows; 50 ticks later the brake latches.
  if (h.ebDeviceTicks > 600) {
    if (!ChannelPlaying(d, t.soundEBring)) LoopChannel(d, t.soundEBring);
    ShowCabSprite(d.cabView, d.cabSprites.lampEB, true);
  }
  if (h.ebDeviceTicks > 650) {
    h.ebDeviceTicks = 0;
    h.ebLatchB = true;
    // Lets masconupdate apply the latched brake with every handle marked changed.
    masconupdate(d);
    MarkAllChanged(d);
  }
  // The latch clears only when the driver moves the brake handle to EB.
  if (h.ebLatchB && h.brakeHandle == -t.brake) {
    h.ebLatchB = false;
    StopChannel(d, t.soundEBring);
    HideDeadManLamp(d);
  }
}

}  // namespace varnok
