/*
 * Parses the headless script's device verbs into DeviceCommand values and plays them on an SDL
 * virtual controller and a pseudo-terminal. Parsing runs over the whole script before the drive. A
 * joystick-attached flag follows attach and detach in file order, so the parser, not the run,
 * rejects axis or button lines without a controller. ScriptedDevices then carries out each command
 * when its time comes. Its pseudo-terminal exists only when asked for, and ChooseSerialLine points
 * the drive's serial port at it.
 */
#include "app/device_script.h"

#include <sstream>
#include <stdexcept>

#include "drive/drive.h"

namespace varnok {

namespace {

// Accepts only text that stoi consumes whole: "12" gives 12, while "12x" and "" fail. A stoi
// exception (non-numeric or out of range) is folded into the same error by setting used to 0.
int Number(const std::string& text, const char* what) {
  size_t used = 0;
  int value = 0;
  try {
    value = std::stoi(text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (text.empty() || used != text.size()) {
    throw std::runtime_error(std::string("bad ") + what + " " + text);
  }
  return value;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A lone trailing backslash reads as next '\0' and raises. "\x4" with only one hex digit raises
// too.
std::string Unescape(const std::string& text) {
  std::string bytes;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      bytes += text[i];
      continue;
    }
    const char next = i + 1 < text.size() ? text[i + 1] : '\0';
    // i now sits on the escape letter, so the \x digits are at i+1 and i+2.
    ++i;
    if (next == 'r') {
      bytes += '\r';
    } else if (next == 'n') {
      bytes += '\n';
    } else if (next == 't') {
      bytes += '\t';
    } else if (next == '\\') {
      bytes += '\\';
    } else if (next == 'x' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 &&
               HexDigit(text[i + 2]) >= 0) {
      // For example "\x1b" gives 1*16+11 = 27. The i += 2 leaves i on the last digit, and the
      // loop's ++i moves past it.
      bytes += static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
      i += 2;
    } else {
      throw std::runtime_error("unknown escape in serial text " + text);
    }
  }
  return bytes;
}

DeviceCommand ParseJoy(const std::string& rest, bool& attached) {
  std::istringstream fields(rest);
  std::string what, first, second, extra;
  // Fields that are missing stay empty, which Number then rejects with the name of the field.
  fields >> what >> first >> second;
  if (fields >> extra) throw std::runtime_error("too much after joy " + what);
  DeviceCommand c;
  // The attached check comes before the per-kind checks, so a missing joystick is the error
  // reported.
  if (what == "detach" || what == "axis" || what == "button") {
    if (!attached) throw std::runtime_error("joy " + what + " without a joystick");
  }
  if (what == "detach") {
    if (!first.empty()) throw std::runtime_error("joy detach takes nothing more");
    c.kind = DeviceCommand::Kind::JoyDetach;
    // Clearing the flag makes later axis or button lines fail until another attach.
    attached = false;
  } else if (what == "axis") {
    c.kind = DeviceCommand::Kind::JoyAxis;
    c.index = Number(first, "axis");
    c.value = Number(second, "axis value");
  } else if (what == "button") {
    c.kind = DeviceCommand::Kind::JoyButton;
    c.index = Number(first, "button");
    if (second != "down" && second != "up") throw std::runtime_error("joy button takes down or up");
    c.value = second == "down" ? 1 : 0;
  } else {
    c.kind = DeviceCommand::Kind::JoyAttach;
    c.index = Number(what, "controller type");
    if (c.index < 1 || c.index > 4 || !first.empty()) {
      throw std::runtime_error("joy takes a controller type 1..4, axis, button or detach");
    }
    // Attaching while a controller is already attached is accepted; Run replaces the old
    // controller.
    attached = true;
  }
  return c;
}

}  // namespace

bool IsDeviceVerb(const std::string& verb) { return verb == "joy" || verb == "serial"; }

DeviceCommand ParseDeviceCommand(const std::string& verb, const std::string& rest,
                                 bool& joystickAttached) {
  if (verb == "joy") return ParseJoy(rest, joystickAttached);
  DeviceCommand c;
  c.kind = DeviceCommand::Kind::Serial;
  // Only the one separating space left by getline is dropped, so "serial  hi" sends " hi".
  c.bytes = Unescape(rest.empty() || rest[0] != ' ' ? rest : rest.substr(1));
  // Text that is empty after unescaping is rejected.
  if (c.bytes.empty()) throw std::runtime_error("serial needs a text");
  return c;
}

ScriptedDevices::ScriptedDevices(bool serialLine) {
  // Without serial lines no pseudo-terminal is made, and ChooseSerialLine reports false.
  if (serialLine) line_ = std::make_unique<PseudoTerminal>();
}

bool ScriptedDevices::ChooseSerialLine(Drive& d) {
  if (!line_) return false;
  // Only the drive's port setting changes here; the port is opened later by the menu's connect
  // item.
  d.controls.comSettings.port = line_->PortPath();
  return true;
}

void ScriptedDevices::Run(const DeviceCommand& c) {
  switch (c.kind) {
    case DeviceCommand::Kind::JoyAttach:
      // The old controller is destroyed before the new one is made, so two are never attached at
      // once.
      joystick_.reset();
      joystick_ = std::make_unique<VirtualJoystick>(c.index);
      break;
    case DeviceCommand::Kind::JoyAxis:
      // joystick_ is non-null here because the parser rejected axis lines without an attach, and
      // commands run in file order.
      if (!joystick_->SetAxis(c.index, c.value)) {
        throw std::runtime_error("the virtual controller has no axis " + std::to_string(c.index));
      }
      break;
    case DeviceCommand::Kind::JoyButton:
      if (!joystick_->SetButton(c.index, c.value != 0)) {
        throw std::runtime_error("the virtual controller has no button " + std::to_string(c.index));
      }
      break;
    case DeviceCommand::Kind::JoyDetach:
      joystick_.reset();
      break;
    case DeviceCommand::Kind::Serial:
      // Serial bytes are dropped while the port is not open, for example before the connect item
      // has run.
      if (line_ && port_.IsOpen()) line_->SendTo(port_, c.bytes);
      break;
  }
}

}  // namespace varnok
