/*
 * Opens a non-blocking pseudo-terminal master and records the slave's path in portPath_ for a
 * SerialPort to open. Write pushes bytes through the master. SendTo then waits up to two seconds,
 * in 100 µs steps, until the port's ReceivedBytes count has grown by that many. HangUp closes the
 * master, and the destructor calls it too.
 */
#include "platform/posix/pseudo_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "platform/serial_port.h"

namespace varnok {

PseudoTerminal::PseudoTerminal() {
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  char name[128];
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0 ||
      ptsname_r(master_, name, sizeof name) != 0) {
    // errno is copied before close can change it.
    const std::string why = std::strerror(errno);
    if (master_ >= 0) ::close(master_);
    throw std::runtime_error("cannot open a pseudo-terminal: " + why);
  }
  portPath_ = name;
}

PseudoTerminal::~PseudoTerminal() { HangUp(); }

bool PseudoTerminal::Write(std::string_view bytes) {
  while (!bytes.empty() && master_ >= 0) {
    const ssize_t n = ::write(master_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return false;
    pollfd out{master_, POLLOUT, 0};
    // When the master is full, this waits up to a second for room; a timeout or a poll error gives
    // up.
    if (poll(&out, 1, 1000) <= 0) return false;
  }
  return bytes.empty();
}

bool PseudoTerminal::SendTo(const SerialPort& port, std::string_view bytes) {
  // The count is taken before writing, so only the bytes of this call are awaited.
  const size_t expected = port.ReceivedBytes() + bytes.size();
  if (!Write(bytes)) return false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (port.IsOpen() && port.ReceivedBytes() < expected) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  return port.IsOpen();
}

void PseudoTerminal::HangUp() {
  if (master_ < 0) return;
  ::close(master_);
  master_ = -1;
}

}  // namespace varnok
