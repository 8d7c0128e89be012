// The state of the game controllers (kept for the whole run) and of the
// driving window's serial port and controller options (one drive).
#pragma once

#include <array>
#include <string>
#include <vector>

#include "platform/joystick.h"
#include "platform/serial_port.h"

namespace varnok {

// What a train controller reports: the first two axes, the button word
// (buttons 0..3 as 1..8, buttons 8..15 as 16..2048) and the brake-button
// word (buttons 4..7 as 1..8).
struct ControllerReading {
  int x = 0;
  int y = 0;
  int buttonWord = 0;
  int brakeWord = 0;

  int Signature() const { return x + y + buttonWord + brakeWord; }
  bool operator==(const ControllerReading&) const = default;
};

// Program-wide: nothing resets it between drives.
struct ControllerState {
  int controllerSignature = 0;
  int lastControllerPower = 0;
  int lastControllerBrake = 0;
  int controllerHornHeld = 0;
  // The last processed reading, compared whole: two readings whose sums
  // agree are still two different lever positions.
  ControllerReading lastReading;
  // The controller the driver uses, known by GUID and name; empty until one
  // is chosen or the first one is found.
  JoystickDevice bound;
  bool attached = false;
  // The gamepad: the handle direction held (1 power, -1 brake), for how many
  // polls, and its buttons at the last poll.
  int padDirection = 0;
  int padHeldTicks = 0;
  std::array<bool, static_cast<int>(PadButton::Count)> padButtons{};
};

// The driving window's serial port ComPort1 and the Controller menu's state.
struct ControlsState {
  SerialSettings comSettings;
  bool comOpened = false;
  // Characters received since the last complete line.
  std::string rxResult;
  // The value display's caption once a serial line has been shown there.
  std::string valueCaption;
  // デバッグオプション: each processed reading goes into the caption.
  bool debugCaption = false;
  // The controllers the Controller menu lists, as it last listed them.
  std::vector<JoystickDevice> menuDevices;
};

}  // namespace varnok
