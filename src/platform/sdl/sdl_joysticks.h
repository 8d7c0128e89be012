// Game controllers through SDL2's joystick and game controller API, and the
// virtual controllers that scripted runs and tests plug in.
#pragma once

#include <SDL.h>

#include "platform/joystick.h"

namespace varnok {

class SdlJoysticks final : public Joysticks {
 public:
  // `virtualOnly`: only virtual controllers count, so that a pad on the
  // desk cannot join a scripted run. SDL's joystick layer starts with the
  // first question asked.
  explicit SdlJoysticks(bool virtualOnly = false) : virtualOnly_(virtualOnly) {}
  ~SdlJoysticks() override;
  SdlJoysticks(const SdlJoysticks&) = delete;
  SdlJoysticks& operator=(const SdlJoysticks&) = delete;

  std::vector<JoystickDevice> Devices() override;
  bool Poll(const JoystickDevice& device, JoystickState& state) override;

 private:
  bool Start();
  bool Counts(int index) const;
  JoystickDevice DeviceAt(int index) const;
  void CloseDevice();

  bool virtualOnly_;
  bool tried_ = false;
  bool started_ = false;
  SDL_Joystick* joystick_ = nullptr;
  SDL_GameController* pad_ = nullptr;
  JoystickDevice open_;
};

// A virtual controller of one of the Controller menu's kinds: 1 to 3 the
// train controllers (two axes, sixteen buttons), 4 a gamepad (its axes and
// buttons in SDL's game controller order). It stays plugged in while the
// object lives.
class VirtualJoystick {
 public:
  // Raises std::runtime_error when SDL cannot make one.
  explicit VirtualJoystick(int kind);
  ~VirtualJoystick();
  VirtualJoystick(const VirtualJoystick&) = delete;
  VirtualJoystick& operator=(const VirtualJoystick&) = delete;

  // False for an axis or button the device lacks.
  bool SetAxis(int axis, int value);
  bool SetButton(int button, bool down);
  const JoystickDevice& Device() const { return device_; }

 private:
  SDL_Joystick* joystick_ = nullptr;
  JoystickDevice device_;
};

}  // namespace varnok
