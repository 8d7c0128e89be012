/*
 * Opens a POSIX serial device, sets it to raw termios with the chosen speed, framing and flow
 * control, claims it exclusively, and starts a reader thread that polls the device and a wake pipe
 * and queues each read as one chunk under the mutex. TakeReceived, on the drive's thread, moves
 * the chunks out, resets the pending count and wakes the reader, which pauses while kMaxPending
 * bytes wait. A read failure is stored, reported by the next TakeReceived, and closes the port.
 * Close reaches the reader through both the condition variable and the pipe, then joins it before
 * closing descriptors.
 */
#include "platform/posix/termios_serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>

namespace varnok {

namespace {

// Only these eight rates map to a termios constant; any other baud gives nullopt, which Open
// reports before touching the device.
std::optional<speed_t> Speed(int baud) {
  switch (baud) {
    case 1200:
      return B1200;
    case 2400:
      return B2400;
    case 4800:
      return B4800;
    case 9600:
      return B9600;
    case 19200:
      return B19200;
    case 38400:
      return B38400;
    case 57600:
      return B57600;
    case 115200:
      return B115200;
    default:
      return std::nullopt;
  }
}

// Any value but 5, 6 or 7, including an out-of-range one, becomes eight bits.
tcflag_t CharacterSize(int dataBits) {
  switch (dataBits) {
    case 5:
      return CS5;
    case 6:
      return CS6;
    case 7:
      return CS7;
    default:
      return CS8;
  }
}

// Why a port did not open, in the user's words, with the system's own.
std::string OpenFailure(const std::string& port, int error) {
  std::string why;
  switch (error) {
    case ENOENT:
    case ENXIO:
    case ENODEV:
      why = "ポートが見つかりません";
      break;
    case EACCES:
    case EPERM:
      why = "このポートを使う権限がありません（ユーザーを dialout グループに加えてください）";
      break;
    case EBUSY:
      why = "ほかのプログラムがこのポートを使っています";
      break;
    default:
      why = "ポートを設定できません";
      break;
  }
  // The message joins the port, the reason and the system's strerror text in parentheses.
  return "シリアルポート " + port + " を開けませんでした。\n" + why + " (" + std::strerror(error) +
         ")";
}

bool Configure(int fd, const SerialSettings& s, speed_t speed) {
  termios tio{};
  if (tcgetattr(fd, &tio) != 0) return false;
  // cfmakeraw turns off line editing, echo and byte translation, so bytes arrive exactly as sent.
  cfmakeraw(&tio);
  // Every framing and flow bit is cleared first, so nothing set on the device earlier survives the
  // new settings.
  tio.c_cflag &= ~(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR | CRTSCTS);
  // CLOCAL makes the port ignore modem status lines, and CREAD turns the receiver on.
  tio.c_cflag |= CLOCAL | CREAD | CharacterSize(s.dataBits);
  if (s.stopBits == StopBits::Two) tio.c_cflag |= CSTOPB;
  switch (s.parity) {
    case Parity::None:
      break;
    case Parity::Odd:
      tio.c_cflag |= PARENB | PARODD;
      break;
    case Parity::Even:
      tio.c_cflag |= PARENB;
      break;
    case Parity::Mark:
      // With CMSPAR the parity bit is fixed rather than computed: with PARODD it is always 1
      // (mark), without it always 0 (space).
      tio.c_cflag |= PARENB | CMSPAR | PARODD;
      break;
    case Parity::Space:
      tio.c_cflag |= PARENB | CMSPAR;
      break;
  }
  // Software flow bits are cleared before one case sets them again, so a port that had XON/XOFF
  // before loses it unless Software is chosen.
  tio.c_iflag &= ~(IXON | IXOFF | IXANY);
  if (s.flowControl == FlowControl::Hardware) tio.c_cflag |= CRTSCTS;
  if (s.flowControl == FlowControl::Software) tio.c_iflag |= IXON | IXOFF;
  tio.c_cc[VMIN] = 1;
  tio.c_cc[VTIME] = 0;
  // Both directions get the same speed; a failure here leaves errno for Open to report.
  if (cfsetispeed(&tio, speed) != 0 || cfsetospeed(&tio, speed) != 0) return false;
  return tcsetattr(fd, TCSANOW, &tio) == 0;
}

// ttyUSB10 after ttyUSB9: the name's letters, then its number.
bool NaturalLess(const std::string& a, const std::string& b) {
  // The name splits at its first digit into letters and a number, and the pairs compare letters
  // first, then numbers: "ttyUSB9" is ("ttyUSB", 9) and "ttyUSB10" is ("ttyUSB", 10), so 9 sorts
  // first; a name without digits gets 0.
  auto split = [](const std::string& name) {
    size_t digits = name.find_first_of("0123456789");
    if (digits == std::string::npos) digits = name.size();
    return std::make_pair(name.substr(0, digits),
                          digits < name.size() ? std::stoul(name.substr(digits)) : 0UL);
  };
  return split(a) < split(b);
}

}  // namespace

std::vector<std::string> ListSerialPorts(const std::string& devDir, const std::string& sysDir) {
  namespace fs = std::filesystem;
  std::vector<std::string> names;
  std::error_code ec;
  // The error_code form ends the loop instead of throwing, so a missing or unreadable devDir gives
  // an empty list.
  for (const fs::directory_entry& entry : fs::directory_iterator(devDir, ec)) {
    const std::string name = entry.path().filename().string();
    bool serial = false;
    for (const char* prefix : {"ttyS", "ttyUSB", "ttyACM"}) {
      const size_t n = std::strlen(prefix);
      // A name counts only if the prefix is followed by at least one character and all of them are
      // digits: "ttyS" alone or "ttyUSB0a" is rejected.
      serial |= name.size() > n && name.compare(0, n, prefix) == 0 &&
                std::all_of(name.begin() + static_cast<long>(n), name.end(),
                            [](char c) { return c >= '0' && c <= '9'; });
    }
    if (!serial) continue;
    if (name.compare(0, 4, "ttyS") == 0) {
      std::ifstream type(sysDir + "/" + name + "/type");
      int uart = -1;
      // Only a type that reads as 0 drops the port; a missing or unreadable type file leaves the
      // read failed and the port listed.
      if (type >> uart && uart == 0) continue;
    }
    names.push_back(name);
  }
  // Sorting runs on the bare names, before devDir is put in front of them.
  std::sort(names.begin(), names.end(), NaturalLess);
  std::vector<std::string> ports;
  for (const std::string& name : names) ports.push_back(devDir + "/" + name);
  return ports;
}

TermiosSerialPort::~TermiosSerialPort() { Close(); }

std::vector<std::string> TermiosSerialPort::Ports() const { return ListSerialPorts(); }

std::string TermiosSerialPort::Open(const SerialSettings& settings) {
  // Reopening first stops any running reader and closes the old descriptors.
  Close();
  const std::optional<speed_t> speed = Speed(settings.baud);
  if (!speed) {
    return "シリアルポート " + settings.port + " を開けませんでした。\n通信速度 " +
           std::to_string(settings.baud) + " は使えません";
  }
  // O_NOCTTY keeps the device from becoming the controlling terminal, and O_NONBLOCK stops open
  // from waiting on modem lines and keeps the reader's read from ever blocking.
  const int fd = ::open(settings.port.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return OpenFailure(settings.port, errno);
  if (!isatty(fd)) {
    ::close(fd);
    return "シリアルポート " + settings.port +
           " を開けませんでした。\nシリアルポートではありません";
  }
  // Two programs reading one controller would each see half of its lines.
  if (ioctl(fd, TIOCEXCL) != 0 || !Configure(fd, settings, *speed)) {
    // errno is saved before close can overwrite it.
    const int error = errno;
    ::close(fd);
    return OpenFailure(settings.port, error);
  }
  // DTR and RTS stay inactive; a port without modem lines (a pseudo-terminal)
  // has nothing to hold.
  int lines = TIOCM_DTR | TIOCM_RTS;
  // The result is ignored, as the comment above allows.
  ioctl(fd, TIOCMBIC, &lines);
  // Bytes that arrived before the settings took effect are discarded.
  tcflush(fd, TCIFLUSH);
  int wake[2];
  // The wake pipe is non-blocking so Close's one-byte write can never hang.
  if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    const int error = errno;
    ::close(fd);
    return OpenFailure(settings.port, error);
  }
  // State is stored only once every step has succeeded; stopping_, failure_ and received_ are
  // reset before the reader starts, so it never sees a previous session's values.
  fd_ = fd;
  wakeRead_ = wake[0];
  wakeWrite_ = wake[1];
  stopping_ = false;
  failure_.clear();
  received_ = 0;
  reader_ = std::thread([this] { ReadLoop(); });
  return {};
}

void TermiosSerialPort::Close() {
  if (fd_ < 0) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // stopping_ is set under the mutex so the reader's wait predicate cannot miss it.
    stopping_ = true;
  }
  // The reader may be in either of two waits: the notify frees it from the full-queue wait, the
  // pipe byte from poll.
  drained_.notify_all();
  const char stop = 0;
  [[maybe_unused]] ssize_t written = ::write(wakeWrite_, &stop, 1);
  // Joining before the descriptors close means the reader never polls or reads a closed
  // descriptor.
  reader_.join();
  ::close(fd_);
  ::close(wakeRead_);
  ::close(wakeWrite_);
  fd_ = wakeRead_ = wakeWrite_ = -1;
  // Untaken chunks are dropped; received_ is kept, so ReceivedBytes still counts them after Close.
  chunks_.clear();
  pendingBytes_ = 0;
}

void TermiosSerialPort::ReadLoop() {
  char buffer[1024];
  auto fail = [this](std::string why) {
    std::lock_guard<std::mutex> lock(mutex_);
    failure_ = std::move(why);
  };
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      // The check runs before each read, so the queue can overshoot by up to one buffer: at 4000
      // pending a 1024-byte read leaves 5024.
      drained_.wait(lock, [this] { return stopping_ || pendingBytes_ < kMaxPending; });
      if (stopping_) return;
    }
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
    // No timeout: only device data, the wake pipe or a signal ends the wait, and a signal just
    // retries.
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      fail(std::strerror(errno));
      return;
    }
    // Any event on the pipe ends the loop; the byte is left unread, since Close closes the pipe
    // right after.
    if (fds[1].revents != 0) return;
    if (fds[0].revents == 0) continue;
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n > 0) {
      std::lock_guard<std::mutex> lock(mutex_);
      chunks_.emplace_back(buffer, static_cast<size_t>(n));
      pendingBytes_ += static_cast<size_t>(n);
      received_ += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    // An unplugged adapter reads as an error or as the end of the file.
    fail(n < 0 ? std::strerror(errno) : "デバイスがなくなりました");
    return;
  }
}

// A closed port reports success with nothing added.
bool TermiosSerialPort::TakeReceived(std::vector<std::string>& chunks, std::string& error) {
  if (fd_ < 0) return true;
  std::string failure;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Chunks are appended to the caller's vector, which is not cleared first.
    for (std::string& chunk : chunks_) chunks.push_back(std::move(chunk));
    chunks_.clear();
    pendingBytes_ = 0;
    failure = failure_;
  }
  // Notifying after the lock is released lets the reader resume reading at once.
  drained_.notify_all();
  if (failure.empty()) return true;
  error = failure;
  // Chunks read before the failure are still delivered in this call; Close joins a reader that has
  // already returned.
  Close();
  return false;
}

}  // namespace varnok
