// Game controllers as the input layer sees them: the attached devices, each
// known by its GUID and name, and one poll of a device's axes and buttons.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace varnok {

struct JoystickDevice {
  std::string name;
  std::string guid;      // 32 hex digits
  bool gamepad = false;  // the layer knows its layout (sticks, triggers, face buttons)

  // The same controller: a device replugged, or the same model in the same port.
  bool SameAs(const JoystickDevice& other) const {
    return name == other.name && guid == other.guid;
  }
  bool Empty() const { return name.empty() && guid.empty(); }
};

// The named controls of a gamepad, in the layer's order.
enum class PadButton {
  A,
  B,
  X,
  Y,
  Back,
  Guide,
  Start,
  LeftStick,
  RightStick,
  LeftShoulder,
  RightShoulder,
  DpadUp,
  DpadDown,
  DpadLeft,
  DpadRight,
  Count,
};

struct JoystickState {
  static constexpr int kButtons = 16;
  // The first two axes, -32768..32767, 0 at rest.
  int x = 0;
  int y = 0;
  // Buttons 0..15; a button the device lacks is up.
  std::array<bool, kButtons> buttons{};

  // A gamepad's mapped controls: sticks -32768..32767 (up is negative),
  // triggers 0..32767.
  int leftX = 0;
  int leftY = 0;
  int leftTrigger = 0;
  int rightTrigger = 0;
  std::array<bool, static_cast<int>(PadButton::Count)> pad{};

  bool Pressed(PadButton b) const { return pad[static_cast<size_t>(b)]; }
};

class Joysticks {
 public:
  virtual ~Joysticks() = default;
  // The devices attached now, in the layer's order.
  virtual std::vector<JoystickDevice> Devices() = 0;
  // Polls the first attached device that is the same as `device`; false when
  // none is attached.
  virtual bool Poll(const JoystickDevice& device, JoystickState& state) = 0;
};

}  // namespace varnok
