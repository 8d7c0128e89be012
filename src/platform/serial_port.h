// A serial port for master controllers: opened with the usual line settings,
// its received bytes handed over in the chunks they arrived in, without ever
// making the caller wait.
#pragma once

#include <string>
#include <vector>

namespace varnok {

enum class Parity { None, Odd, Even, Mark, Space };
enum class StopBits { One, Two };
enum class FlowControl { None, Hardware, Software };

struct SerialSettings {
  std::string port = "/dev/ttyS0";  // the first serial port, COM1 on a PC
  int baud = 9600;
  int dataBits = 8;
  StopBits stopBits = StopBits::One;
  Parity parity = Parity::None;
  FlowControl flowControl = FlowControl::None;
};

// The rates the setup dialog offers.
inline constexpr int kSerialBauds[] = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};

class SerialPort {
 public:
  virtual ~SerialPort() = default;
  // The serial devices of this machine, sorted by name.
  virtual std::vector<std::string> Ports() const = 0;
  // Empty when the port is open; otherwise why it could not be, in words
  // for the user. DTR and RTS are held inactive.
  virtual std::string Open(const SerialSettings& settings) = 0;
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;
  // Appends the chunks received since the last call, each as it arrived.
  // False when the port failed (a device unplugged): it is closed then and
  // `error` says why.
  virtual bool TakeReceived(std::vector<std::string>& chunks, std::string& error) = 0;
  // Bytes received since the port was opened, taken or not.
  virtual size_t ReceivedBytes() const = 0;
};

}  // namespace varnok
