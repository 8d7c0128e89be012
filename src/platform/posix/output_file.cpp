/*
 * Buffers text for a file opened at construction and writes it to the descriptor in 64 KiB
 * batches. Fail keeps the first error message and drops the buffer, and once it is set Write,
 * Flush and Close all refuse.
 */
#include "platform/posix/output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace varnok {

namespace {

constexpr size_t kBufferBytes = 64 * 1024;

}  // namespace

OutputFile::OutputFile(std::string path, const std::string& what)
    : path_(std::move(path)), named_(what.empty() ? path_ : what + " " + path_) {
  fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd_ < 0) throw std::runtime_error("cannot write " + named_ + ": " + std::strerror(errno));
  buffer_.reserve(kBufferBytes);
}

OutputFile::~OutputFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool OutputFile::Fail(int error) {
  if (error_.empty()) error_ = "cannot write " + named_ + ": " + std::strerror(error);
  buffer_.clear();
  return false;
}

bool OutputFile::Write(std::string_view text) {
  if (Failed() || fd_ < 0) return false;
  buffer_.append(text);
  // Text reaches the system only once the buffer holds kBufferBytes or more, or on Flush or Close.
  return buffer_.size() < kBufferBytes || Flush();
}

bool OutputFile::Flush() {
  if (Failed() || fd_ < 0) return false;
  std::string_view rest = buffer_;
  while (!rest.empty()) {
    const ssize_t written = ::write(fd_, rest.data(), rest.size());
    if (written < 0 && errno == EINTR) continue;
    // A write that takes nothing and says no error would loop for ever.
    if (written <= 0) return Fail(written < 0 ? errno : EIO);
    rest.remove_prefix(static_cast<size_t>(written));
  }
  buffer_.clear();
  return true;
}

bool OutputFile::Close() {
  if (fd_ < 0) return !Failed();
  Flush();
  const int fd = fd_;
  // fd_ is cleared before closing, so neither the destructor nor a second Close closes the
  // descriptor again.
  fd_ = -1;
  if (::close(fd) != 0 && !Failed()) Fail(errno);
  return !Failed();
}

}  // namespace varnok
