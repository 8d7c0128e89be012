// A data folder of the demo lines to write into: the data files copied, the
// pictures and sounds linked, and the video folder a real folder of links
// (a saved route may link its own video there).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "data/temp_files.h"

namespace varnok::testing {

inline void CopyDemo(const varnok::test::TempDir& dir) {
  namespace fs = std::filesystem;
  const fs::path demo = std::string(VARNOK_BINARY_DIR) + "/demo-small";
  for (const auto& e : fs::directory_iterator(demo)) {
    const fs::path to = fs::path(dir.Dir()) / e.path().filename();
    if (e.is_regular_file()) {
      fs::copy_file(e.path(), to);
    } else if (e.path().filename() == "movie") {
      fs::create_directory(to);
      for (const auto& v : fs::directory_iterator(e.path())) {
        fs::create_symlink(v.path(), to / v.path().filename());
      }
    } else {
      fs::create_directory_symlink(e.path(), to);
    }
  }
}

inline std::vector<unsigned char> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

}  // namespace varnok::testing
