// A small tmpfs of the test's own, for a file system that is read-only or
// full. Mounting needs root (as ./test and CI run); elsewhere the test skips.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace varnok::testing {

class TmpfsMount {
 public:
  explicit TmpfsMount(size_t bytes) {
    std::string pattern = (std::filesystem::temp_directory_path() / "varnok-fs-XXXXXX").string();
    dir_ = mkdtemp(pattern.data()) ? pattern : "";
    const std::string options = "size=" + std::to_string(bytes);
    mounted_ = !dir_.empty() && ::mount("tmpfs", dir_.c_str(), "tmpfs", 0, options.c_str()) == 0;
    if (!mounted_) why_ = std::strerror(errno);
  }
  ~TmpfsMount() {
    if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }
  bool Mounted() const { return mounted_; }
  const std::string& Why() const { return why_; }
  const std::string& Dir() const { return dir_; }

  bool MakeReadOnly() const {
    return ::mount(nullptr, dir_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  }

  // Writes a file until the file system has no room left.
  void Fill() const {
    std::ofstream out(dir_ + "/filler", std::ios::binary);
    const std::vector<char> block(4096, 'x');
    while (out.write(block.data(), static_cast<std::streamsize>(block.size()))) {
    }
  }

 private:
  std::string dir_;
  std::string why_;
  bool mounted_ = false;
};

}  // namespace varnok::testing

// Skips the test where no tmpfs can be mounted (not root).
#define VARNOK_REQUIRE_MOUNT(fs) \
  if (!(fs).Mounted()) GTEST_SKIP() << "cannot mount a tmpfs: " << (fs).Why()
