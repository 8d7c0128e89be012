// Script verbs of the headless runner that play the devices a driver plugs
// in: an SDL virtual game controller and the far end of a serial line.
//   <seconds> joy TYPE                 plugs in a virtual controller of type 1..4
//   <seconds> joy axis N VALUE         moves its axis N (-32768..32767)
//   <seconds> joy button N down|up
//   <seconds> joy detach               unplugs it
//   <seconds> serial TEXT              the serial controller sends TEXT (\r, \n,
//                                      \t, \\ and \xHH for other bytes)
#pragma once

#include <memory>
#include <string>

#include "platform/posix/pseudo_terminal.h"
#include "platform/posix/termios_serial_port.h"
#include "platform/sdl/sdl_joysticks.h"

namespace varnok {

struct Drive;

struct DeviceCommand {
  enum class Kind { JoyAttach, JoyAxis, JoyButton, JoyDetach, Serial };
  Kind kind = Kind::Serial;
  int index = 0;  // the controller type, axis or button
  int value = 0;  // the axis value; 1 for a button down
  std::string bytes;
};

bool IsDeviceVerb(const std::string& verb);

// Parses what follows a "joy" or "serial" verb. `joystickAttached` follows
// the script in file order, so that a joystick command without a joystick
// is an error of the script. Raises std::runtime_error saying what is wrong.
DeviceCommand ParseDeviceCommand(const std::string& verb, const std::string& rest,
                                 bool& joystickAttached);

// The devices of a scripted run: only SDL's virtual controllers count, and a
// pseudo-terminal is the serial port.
class ScriptedDevices {
 public:
  // Raises std::runtime_error when the serial line cannot be made.
  explicit ScriptedDevices(bool serialLine);

  Joysticks& joysticks() { return joysticks_; }
  SerialPort& serial() { return port_; }
  // The drive's port becomes the pseudo-terminal, for the Controller menu's
  // connect item to open; false when the script has no serial line.
  bool ChooseSerialLine(Drive& d);
  // Raises std::runtime_error when SDL cannot make a virtual controller.
  void Run(const DeviceCommand& command);

 private:
  SdlJoysticks joysticks_{true};
  TermiosSerialPort port_;
  std::unique_ptr<PseudoTerminal> line_;
  std::unique_ptr<VirtualJoystick> joystick_;
};

}  // namespace varnok
