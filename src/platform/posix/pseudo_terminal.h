// A pseudo-terminal pair that plays a serial master controller: its near end
// is opened as the port, its far end writes what the controller would send.
#pragma once

#include <string>
#include <string_view>

namespace varnok {

class SerialPort;

class PseudoTerminal {
 public:
  // Raises std::runtime_error when the system has no pseudo-terminal to give.
  PseudoTerminal();
  ~PseudoTerminal();
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  // The path to open as the serial port.
  const std::string& PortPath() const { return portPath_; }
  // Sends the bytes; false when they could not all go within a second (no
  // one reads the port).
  bool Write(std::string_view bytes);
  // Writes the bytes and waits, up to two seconds, until the open `port` has
  // received them: a simulated clock runs far ahead of the real one.
  bool SendTo(const SerialPort& port, std::string_view bytes);
  // The controller is unplugged: the port sees its device gone.
  void HangUp();

 private:
  int master_ = -1;
  std::string portPath_;
};

}  // namespace varnok
