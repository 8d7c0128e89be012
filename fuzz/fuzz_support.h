// What every fuzz target shares: a private copy of the test data set to load
// the fuzzed file beside, and writing the input there.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace varnok::fuzz {

// A copy of the small test data set (settings, trains, cab pictures, sounds,
// video) in memory-backed temporary space when there is some, made once per
// process. Ends with a slash, as the loaders expect.
inline const std::string& DataDir() {
  static const std::string dir = [] {
    namespace fs = std::filesystem;
    const fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    const fs::path copy = base / ("varnok-fuzz-" + std::to_string(::getpid()));
    fs::remove_all(copy);
    fs::copy(VARNOK_FUZZ_DATA, copy, fs::copy_options::recursive);
    return copy.string() + "/";
  }();
  return dir;
}

inline void WriteInput(const std::string& path, const uint8_t* data, size_t size) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

}  // namespace varnok::fuzz
