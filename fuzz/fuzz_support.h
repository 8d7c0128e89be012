// What every fuzz target shares: a private copy of the test data set to load
// the fuzzed file beside, and writing the input there.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace varnok::fuzz {

inline const std::filesystem::path& CopyBase() {
  static const std::filesystem::path base = std::filesystem::exists("/dev/shm")
                                                ? std::filesystem::path("/dev/shm")
                                                : std::filesystem::temp_directory_path();
  return base;
}

inline std::filesystem::path CopyOf(pid_t pid) {
  return CopyBase() / ("varnok-fuzz-" + std::to_string(pid));
}

// The copies of runs that ended without cleaning up (a crash, a timeout, a
// kill): their process is gone. Memory-backed space is precious.
inline void RemoveOrphanedCopies() {
  namespace fs = std::filesystem;
  const std::string prefix = "varnok-fuzz-";
  std::error_code ec;
  for (fs::directory_iterator it(CopyBase(), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    char* rest = nullptr;
    const long pid = std::strtol(name.c_str() + prefix.size(), &rest, 10);
    if (pid <= 0 || *rest != '\0') continue;
    if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    std::error_code removeError;
    fs::remove_all(it->path(), removeError);
  }
}

// A copy of the small test data set (settings, trains, cab pictures, sounds,
// video) in memory-backed temporary space when there is some, made once per
// process and removed when it exits. Ends with a slash, as the loaders expect.
inline const std::string& DataDir() {
  static const std::string dir = [] {
    namespace fs = std::filesystem;
    RemoveOrphanedCopies();
    const fs::path copy = CopyOf(::getpid());
    fs::remove_all(copy);
    fs::copy(VARNOK_FUZZ_DATA, copy, fs::copy_options::recursive);
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(CopyOf(::getpid()), ec);
    });
    return copy.string() + "/";
  }();
  return dir;
}

inline void WriteInput(const std::string& path, const uint8_t* data, size_t size) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

}  // namespace varnok::fuzz
