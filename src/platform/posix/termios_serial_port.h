// A serial port on POSIX termios. A reader thread waits for bytes and queues
// each read as one chunk; the drive takes them on its own thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/serial_port.h"

namespace varnok {

class TermiosSerialPort final : public SerialPort {
 public:
  // Bytes waiting for the drive beyond which the reader stops reading until
  // they are taken: a stalled drive never piles up a flood.
  static constexpr size_t kMaxPending = 4096;

  TermiosSerialPort() = default;
  ~TermiosSerialPort() override;
  TermiosSerialPort(const TermiosSerialPort&) = delete;
  TermiosSerialPort& operator=(const TermiosSerialPort&) = delete;

  std::vector<std::string> Ports() const override;
  std::string Open(const SerialSettings& settings) override;
  void Close() override;
  bool IsOpen() const override { return fd_ >= 0; }
  bool TakeReceived(std::vector<std::string>& chunks, std::string& error) override;
  size_t ReceivedBytes() const override { return received_.load(); }

 private:
  void ReadLoop();

  int fd_ = -1;
  int wakeRead_ = -1;
  int wakeWrite_ = -1;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable drained_;
  std::vector<std::string> chunks_;
  size_t pendingBytes_ = 0;
  bool stopping_ = false;
  std::string failure_;
  std::atomic<size_t> received_{0};
};

// The serial devices under `devDir` (/dev): ttyS*, ttyUSB*, ttyACM*, in
// natural order (ttyS2 before ttyS10). Fixed UARTs that the kernel found no
// chip behind (/sys/class/tty/ttyS*/type 0) are left out.
std::vector<std::string> ListSerialPorts(const std::string& devDir = "/dev",
                                         const std::string& sysDir = "/sys/class/tty");

}  // namespace varnok
