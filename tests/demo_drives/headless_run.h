// One headless drive on the small demo data through the program itself, as a
// user would run it: its exit status, final state and per-frame trace.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace varnok {

inline const std::string kDemo = std::string(VARNOK_BINARY_DIR) + "/demo-small/";

struct DriveRun {
  int status = -1;
  nlohmann::json state;
  std::vector<std::map<std::string, double>> trace;
  std::string err;
};

// One headless drive of `seconds` with `script`, tracing `vars` every frame.
inline DriveRun RunHeadless(const std::string& route, const std::string& train, int startStation,
                            const std::string& script, int seconds, const std::string& vars,
                            const std::string& data = kDemo) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() /
      ("varnok_drive_" + std::to_string(::getpid()) + "_" + route + train);
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "script.txt") << script;
  const std::string cmd = std::string(VARNOK_BINARY_DIR) + "/src/varnok --headless --data " +
                          data + " --route " + route + " --train " + train + " --start-station " +
                          std::to_string(startStation) + " --seconds " + std::to_string(seconds) +
                          " --script " + (dir / "script.txt").string() + " --print-state --trace " +
                          (dir / "trace.csv").string() + " --trace-vars " + vars + " 2>" +
                          (dir / "err.txt").string();
  DriveRun r;
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  std::array<char, 4096> buf;
  while (size_t n = fread(buf.data(), 1, buf.size(), p)) out.append(buf.data(), n);
  const int status = pclose(p);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream e(dir / "err.txt");
  r.err.assign(std::istreambuf_iterator<char>(e), {});
  if (r.status == 0) r.state = nlohmann::json::parse(out);
  std::ifstream trace(dir / "trace.csv");
  std::string line, header;
  std::getline(trace, header);
  std::vector<std::string> names;
  std::stringstream hs(header);
  for (std::string n; std::getline(hs, n, ',');) names.push_back(n);
  while (std::getline(trace, line)) {
    std::map<std::string, double> row;
    std::stringstream ls(line);
    std::string cell;
    for (size_t i = 0; i < names.size() && std::getline(ls, cell, ','); ++i) {
      row[names[i]] = cell == "true" ? 1 : cell == "false" ? 0 : std::stod(cell);
    }
    r.trace.push_back(row);
  }
  std::filesystem::remove_all(dir);
  return r;
}

inline double Max(const DriveRun& r, const std::string& var) {
  double m = -1e9;
  for (const auto& row : r.trace) m = std::max(m, row.at(var));
  return m;
}

// Standing: the motion leaves a creep of a few mm/h at rest.
inline bool Standing(const nlohmann::json& state) {
  return std::abs(state["speedKmh"].get<double>()) < 0.01;
}

inline bool Logged(const DriveRun& r, const std::string& prefix) {
  for (const auto& line : r.state["protectionLog"]) {
    if (line.get<std::string>().rfind(prefix, 0) == 0) return true;
  }
  return false;
}

// The small demo in `dir`, made afresh: its data files copied, so that a test
// may change them, and its pictures, sounds and videos linked.
inline void CopyDemoData(const std::filesystem::path& dir) {
  namespace fs = std::filesystem;
  fs::remove_all(dir);
  fs::create_directories(dir);
  for (const auto& entry : fs::directory_iterator(kDemo)) {
    const fs::path copy = dir / entry.path().filename();
    if (entry.path().extension() == ".dat") {
      fs::copy_file(entry.path(), copy);
    } else {
      fs::create_directory_symlink(entry.path(), copy);
    }
  }
}

// The small demo with texts of a route or train file replaced: the data
// files copied, the pictures, sounds and videos linked.
class EditedDemo {
 public:
  using Edits = std::vector<std::pair<std::string, std::string>>;
  EditedDemo(const std::string& file, const Edits& edits)
      : dir_(std::filesystem::temp_directory_path() /
             ("varnok_edited_" + std::to_string(::getpid()))) {
    CopyDemoData(dir_);
    std::ifstream in(dir_ / file, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    for (const auto& [from, to] : edits) {
      const size_t at = text.find(from);
      EXPECT_NE(at, std::string::npos) << from << " is not in " << file;
      if (at != std::string::npos) text.replace(at, from.size(), to);
    }
    std::ofstream(dir_ / file, std::ios::binary) << text;
  }
  ~EditedDemo() { std::filesystem::remove_all(dir_); }
  std::string Dir() const { return dir_.string() + "/"; }

 private:
  std::filesystem::path dir_;
};

class DemoDrive : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(kDemo + "tessaron.dat"))
        << "no demo data in " << kDemo << " (varnok-democontent " << kDemo << " --small)";
  }
};

}  // namespace varnok
