/*
 * Turns what a joystick device reports into handle positions and posted key characters. USBScan
 * binds a device, polls it and logs each attach or detach. For a gamepad it hands the poll to
 * GamepadStep; for the other types it packs the buttons into a ControllerReading and passes any
 * reading that changed to ProcessReading. ProcessReading dispatches on controllerType to the
 * Windows, PlayStation or OHC-PC01 decoder. Each decoder sets powerHandle and brakeHandle through
 * ControllerPosition and queues button characters with PostChar for the keyboard path.
 * ControllerState keeps the last reading and the last handle values set, so only changes act and
 * masconupdate runs only when a handle moved.
 */
#include "controls/gamepad.h"

#include <array>
#include <span>

#include "controls/keyboard.h"
#include "drive/drive.h"
#include "dynamics/NotchCalc.h"
#include "platform/joystick.h"
#include "route/protection.h"

namespace varnok {

namespace {

// Boundaries of the Windows controller's lever bands, from rest outwards:
// power on -Y, brake on X.
constexpr std::array<int, 5> kPowerBounds{0, 5000, 12000, 20000, 30000};
// The nine bounds give brake positions 1 to 9 for any positive X: for example, 5000 exceeds 0,
// 1000 and 4000 and lands at position 3.
constexpr std::array<int, 9> kBrakeBounds{0, 1000, 4000, 6000, 8000, 9500, 11000, 12000, 13000};

// A train controller button and the character it posts.
struct ButtonCommand {
  // Button index as Down reads it: 0 to 3 are bits of the button word, 4 to 7 bits of the brake
  // word, and 8 upwards bits 4 upwards of the button word.
  int button;
  char32_t ch;
};

// A carriage return is the Enter key: the call-out.
constexpr ButtonCommand kWindowsButtons[] = {{0, U'9'}, {1, U'1'},  {2, U'3'},
                                             {3, U'7'}, {4, U'\r'}, {5, U's'}};
// Button 9 is bit 5 of the button word, as ReadingOf packs it.
constexpr ButtonCommand kPlayStationButtons[] = {
    {9, U'1'}, {1, U'3'}, {2, U'7'}, {3, U'9'}, {8, U'r'}};

// OHC-PC01: the lever's positions as fixed combinations of the brake-button
// word and the button word.
struct Combination {
  // Power positions are 0 and up; brake positions are negative and go to ControllerPosition
  // unchanged.
  int brakeWord, buttonWord, position;
};
constexpr Combination kOhcPower[] = {{4, 16, 0},  {4, 48, 1},  {12, 0, 2},
                                     {12, 32, 3}, {12, 16, 4}, {12, 48, 5}};
// The rest combination {4, 16} is in both tables, so it sets both power and brake to position 0.
constexpr Combination kOhcBrake[] = {{4, 16, 0},  {4, 32, -1}, {4, 0, -2}, {8, 48, -3},
                                     {8, 16, -4}, {8, 32, -5}, {8, 0, -6}, {0, 48, -7},
                                     {0, 16, -8}, {0, 32, -9}};

struct PadCommand {
  PadButton button;
  char32_t ch;
};
// Each button posts once per press, found by comparing with padButtons from the previous poll, and
// sends the same characters the keyboard does: B the space of the ATS confirmation, the D-pad's
// up, left and down the reverser's f, n and b.
constexpr PadCommand kPadCommands[] = {{PadButton::A, U'\r'},
                                       {PadButton::B, U' '},
                                       {PadButton::X, U'3'},
                                       {PadButton::Y, U'7'},
                                       {PadButton::LeftShoulder, U'0'},
                                       {PadButton::RightShoulder, U'r'},
                                       {PadButton::DpadUp, U'f'},
                                       {PadButton::DpadLeft, U'n'},
                                       {PadButton::DpadDown, U'b'},
                                       {PadButton::DpadRight, U'c'}};
// Half the travel of a stick or a trigger moves the handle; held, it moves
// on every third poll.
constexpr int kStickThreshold = 16384;
constexpr int kTriggerThreshold = 16384;
// A held stick posts on the poll where it first moves, then again each time padHeldTicks reaches a
// multiple of three.
constexpr int kRepeatPolls = 3;

// The band a lever value lies in, counted from rest; none exactly on a
// boundary.
std::optional<int> LeverPosition(int value, std::span<const int> bounds) {
  // Zero and any negative value count as rest, so the 0 bound itself is never hit as an exact
  // match.
  if (value <= 0) return 0;
  int position = 0;
  for (int bound : bounds) {
    // On an exact boundary the caller leaves the handle where it was.
    if (value == bound) return std::nullopt;
    // Counts every bound the value exceeds: for example, -Y = 12500 exceeds 0, 5000 and 12000,
    // giving power position 3.
    if (value > bound) ++position;
  }
  return position;
}

// Unpacks the same layout ReadingOf packs: button 9 is bit 5 of buttonWord.
bool Down(const ControllerReading& r, int button) {
  if (button < 4) return (r.buttonWord >> button) & 1;
  if (button < 8) return (r.brakeWord >> (button - 4)) & 1;
  return (r.buttonWord >> (button - 4)) & 1;
}

// Posts for every button that is down in each processed reading. A held button therefore posts
// again whenever anything else in the reading changes.
void PostButtons(Drive& d, const ControllerReading& r, std::span<const ButtonCommand> commands) {
  for (const ButtonCommand& c : commands) {
    if (Down(r, c.button)) PostChar(d, c.ch);
  }
}

void WindowsController(Drive& d, const ControllerReading& r) {
  HandleState& h = d.handles;
  // Y is negated because the power lever reads on -Y.
  if (std::optional<int> p = LeverPosition(-r.y, kPowerBounds)) {
    h.powerHandle = ControllerPosition(d, *p);
  }
  // Called after power is read and before brake, so a lever that takes power ends the suppression
  // brake in the same reading.
  EndSuppressionByPower(d);
  if (std::optional<int> b = LeverPosition(r.x, kBrakeBounds)) {
    h.brakeHandle = ControllerPosition(d, -*b);
  }
  PostButtons(d, r, kWindowsButtons);
}

void PlayStationController(Drive& d, const ControllerReading& r) {
  HandleState& h = d.handles;
  // P0..P5, B0..B8, EB.
  const auto& codes = d.program.controllerCodes.codes;
  // The power code is the sum of buttonWord, x and y. The first of P0 to P5 that equals it wins;
  // with no match the power handle stays.
  const int powerKey = r.buttonWord + r.x + r.y;
  for (int n = 0; n <= 5; ++n) {
    if (codes[static_cast<size_t>(n)] == powerKey) {
      h.powerHandle = ControllerPosition(d, n);
      break;
    }
  }
  EndSuppressionByPower(d);
  for (int n = 0; n <= 9; ++n) {
    // Brake codes sit at indices 6 to 15. Index 15, the EB entry, becomes position -9.
    if (codes[static_cast<size_t>(6 + n)] == r.brakeWord) {
      h.brakeHandle = ControllerPosition(d, -n);
      break;
    }
  }
  PostButtons(d, r, kPlayStationButtons);
}

// Needs both words to match exactly; nullptr leaves the handle alone.
const Combination* Match(std::span<const Combination> table, const ControllerReading& r) {
  for (const Combination& c : table) {
    if (c.brakeWord == r.brakeWord && c.buttonWord == r.buttonWord) return &c;
  }
  return nullptr;
}

void OhcPc01(Drive& d, const ControllerReading& r) {
  HandleState& h = d.handles;
  if (const Combination* c = Match(kOhcPower, r)) {
    h.powerHandle = ControllerPosition(d, c->position);
  }
  // Taking power forces the brake to 0; a brake position then forces power back to 0.
  if (h.powerHandle > 0) h.brakeHandle = 0;
  EndSuppressionByPower(d);
  if (const Combination* c = Match(kOhcBrake, r)) {
    h.brakeHandle = ControllerPosition(d, c->position);
  }
  if (h.brakeHandle < 0) h.powerHandle = 0;
  // The horn is held only while button 0 is down in the latest processed reading.
  d.program.controller.controllerHornHeld = Down(r, 0) ? 1 : 0;
  if (Down(r, 1)) PostChar(d, U'4');
  if (Down(r, 2)) PostChar(d, U'7');
  // Posts the reverser from the sign of Y on every processed reading; Reverser refuses it above 1
  // km/h.
  PostChar(d, r.y < 0 ? U'f' : r.y == 0 ? U'n' : U'b');
}

void DebugCaption(Drive& d, int x, int y) {
  // Writes the window title only when debugCaption is set.
  if (!d.controls.debugCaption) return;
  d.services.window.SetTitle("X:" + std::to_string(x) + " Y:" + std::to_string(y));
}

// The gamepad has no lever: its stick and triggers move the handle a step at
// a time, like the keys 8 and 2; its buttons act once per press.
void GamepadStep(Drive& d, const JoystickState& s) {
  ControllerState& c = d.program.controller;
  // When stick or triggers ask for brake and power at once, brake wins.
  const bool brake = s.leftY > kStickThreshold || s.leftTrigger > kTriggerThreshold;
  const bool power = s.leftY < -kStickThreshold || s.rightTrigger > kTriggerThreshold;
  const int direction = brake ? -1 : power ? 1 : 0;
  // A new direction resets the held count and posts one step at once; returning to 0 posts
  // nothing.
  if (direction != c.padDirection) {
    c.padDirection = direction;
    c.padHeldTicks = 0;
    if (direction != 0) PostChar(d, direction > 0 ? U'8' : U'2');
  } else if (direction != 0 && ++c.padHeldTicks % kRepeatPolls == 0) {
    PostChar(d, direction > 0 ? U'8' : U'2');
  }
  int word = 0;
  // Packs pad button i into bit i, so the reading below changes on any button change.
  for (size_t i = 0; i < s.pad.size(); ++i) word |= s.pad[i] ? 1 << i : 0;
  for (const PadCommand& p : kPadCommands) {
    if (s.Pressed(p.button) && !c.padButtons[static_cast<size_t>(p.button)]) PostChar(d, p.ch);
  }
  // Stored after the edge test, so the next poll sees these buttons as already held.
  c.padButtons = s.pad;
  c.controllerHornHeld = s.Pressed(PadButton::X) ? 1 : 0;
  // Only deliberate changes count as a sign of life, not a stick's jitter.
  const ControllerReading reading{0, direction, word, 0};
  // Compared against the same lastReading field the train-controller path uses.
  if (reading == c.lastReading) return;
  d.handles.ebDeviceTicks = 0;
  DebugCaption(d, s.leftX, s.leftY);
  c.lastReading = reading;
  c.controllerSignature = reading.Signature();
}

}  // namespace

int ControllerPosition(const Drive& d, int position) {
  return NotchForPosition(d.train, position, d.train.power, d.train.brake, d.handles.notchGroup);
}

void EndSuppressionByPower(Drive& d) {
  HandleState& h = d.handles;
  // Acts only while a suppression notch is on and power is taken, then lets masconupdate recompute
  // from the cleared notch.
  if (h.suppressNotch > 0 && h.powerHandle > 0) {
    h.suppressNotch = 0;
    masconupdate(d);
  }
}

ControllerReading ReadingOf(const JoystickState& s) {
  ControllerReading r;
  r.x = s.x;
  r.y = s.y;
  for (int i = 0; i < JoystickState::kButtons; ++i) {
    if (!s.buttons[static_cast<size_t>(i)]) continue;
    if (i < 4) {
      // For example, button 5 sets bit 1 of brakeWord, and button 10 sets bit 6 of buttonWord.
      r.buttonWord |= 1 << i;
    } else if (i < 8) {
      r.brakeWord |= 1 << (i - 4);
    } else {
      r.buttonWord |= 1 << (i - 4);
    }
  }
  return r;
}

void ProcessReading(Drive& d, const ControllerReading& r) {
  ControllerState& c = d.program.controller;
  HandleState& h = d.handles;
  // Every processed reading restarts the dead-man count that DeadManSupervision raises.
  h.ebDeviceTicks = 0;
  // Snapshots taken before the decoder runs, compared below to see whether this reading moved a
  // handle.
  const int powerBefore = h.powerHandle;
  const int brakeBefore = h.brakeHandle;
  switch (d.program.controllerType) {
    case kWindowsController:
      WindowsController(d, r);
      break;
    case kPlayStationController:
      PlayStationController(d, r);
      break;
    case kOhcPc01:
      OhcPc01(d, r);
      break;
    default:
      break;
  }
  DebugCaption(d, r.x, r.y);
  c.controllerSignature = r.Signature();
  c.lastReading = r;
  // A handle the keyboard moved since the last reading is a change too, or
  // the notch would never follow the lever back.
  if (h.powerHandle != c.lastControllerPower || h.powerHandle != powerBefore) {
    h.powerChanged = true;
    masconupdate(d);
  }
  if (h.brakeHandle != c.lastControllerBrake || h.brakeHandle != brakeBefore) {
    // Sets all three brake-changed flags, as MarkBrakeChanged does for the keys.
    h.brakeChanged = {true, true, true};
    masconupdate(d);
  }
  // Kept for the next reading's comparison with a handle the keyboard may move meanwhile.
  c.lastControllerPower = h.powerHandle;
  c.lastControllerBrake = h.brakeHandle;
}

void BindController(ProgramWide& wide, const JoystickDevice& device) {
  ControllerState& c = wide.controller;
  c.bound = device;
  // The first poll that finds it says so in the log.
  c.attached = false;
}

std::optional<JoystickDevice> FirstUsable(const std::vector<JoystickDevice>& devices, int type) {
  for (const JoystickDevice& device : devices) {
    // Train controller types take the first device; the gamepad type skips devices without a
    // gamepad layout; an empty list gives nullopt.
    if (type != kGamepad || device.gamepad) return device;
  }
  return std::nullopt;
}

void USBScan(Drive& d) {
  Joysticks* joysticks = d.services.joysticks;
  // With no joystick service the controller step does nothing.
  if (!joysticks) return;
  ControllerState& c = d.program.controller;
  const int type = d.program.controllerType;
  // Binds only once; BindController clears attached, so the poll below logs the connection.
  if (c.bound.Empty()) {
    std::optional<JoystickDevice> first = FirstUsable(joysticks->Devices(), type);
    if (!first) return;
    BindController(d.program, *first);
  }
  JoystickState state;
  const bool attached = joysticks->Poll(c.bound, state);
  if (attached != c.attached) {
    c.attached = attached;
    ProtectionMessage(d,
                      (attached ? "コントローラがつながりました: " : "コントローラが外れました: ") +
                          c.bound.name);
  }
  if (!attached) {
    // The handles stay where they are; nothing the controller held goes on.
    c.controllerHornHeld = 0;
    c.padDirection = 0;
    c.padButtons = {};
    return;
  }
  if (type == kGamepad) {
    GamepadStep(d, state);
    return;
  }
  const ControllerReading reading = ReadingOf(state);
  // An identical reading is skipped, so held buttons do not repeat.
  if (reading == c.lastReading) return;
  ProcessReading(d, reading);
}

}  // namespace varnok
