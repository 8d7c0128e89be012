// The automatic driver where the line gets hard: small lines beside this
// test (hard_lines/), each built for one hardship (stops on 35 per mille up
// and down, a climb and a descent that end before the stop, stop windows of
// ±50 cm on a descent, a long run with minutes in hand, timed passing
// points, a late train ahead holding a starting signal, a limit ending at
// the platform), each driven by five kinds of train: a
// weak electric (about 1.8 km/h/s at full service, air only), a strong one
// (a combined handle and the pattern system), the eight-car automatic air
// brake set and railcars with a manual and an automatic gearbox. Every run
// must end at the terminus with each stop made in one go inside its window
// and never past it, the doors never open while the train moves, no
// departure against a stop signal, no emergency brake of the driver's own
// above 10 km/h, no speed over a limit, and each arrival within 15 s of its
// time wherever the timetable can be kept.
//
// Each case prints its row; run together (e.g. the whole program with
// --gtest_filter='*HardLines*') they also write the table to
// autodrive_hard_lines.md in the build folder. The whole table, every line
// with every train: VARNOK_HARD_LINES=all.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "autodrive_harness.h"

namespace varnok {
namespace {

namespace fs = std::filesystem;

const std::string kDemo = std::string(VARNOK_BINARY_DIR) + "/demo-small/";
const std::string kLines = std::string(VARNOK_TEST_DATA) + "/autodriver/hard_lines/";

// Replaces the values on the lines after `tag` in a train file.
void SetValues(std::string& text, const std::string& tag, const std::vector<std::string>& values) {
  size_t at = text.find("\n" + tag);
  ASSERT_NE(at, std::string::npos) << tag;
  at = text.find('\n', at + 1) + 1;
  for (const std::string& v : values) {
    const size_t end = text.find_first_of("\r\n", at);
    text.replace(at, end - at, v);
    at = text.find('\n', at) + 1;
  }
}

struct TrainDef {
  const char* file;
  const char* base;
  const char* kind;
  bool automaticAir;
  std::function<void(std::string&)> change;
};

// The railcars pull hard enough at their two starting notches to start up
// 35 per mille (the demo's do not: 8.3 kN against 12.3 kN of gradient).
const TrainDef kTrains[] = {
    {"train_weak.dat", "train_3000.dat", "weak electric", false,
     [](std::string& t) {
       // 1.8 km/h/s at full service, air only (the electric brake adds its own force).
       SetValues(t, "[BrakeRate]", {"2.0"});
       SetValues(t, "[BrakeType2]", {"0"});
     }},
    {"train_strong.dat", "train_1000.dat", "strong electric", false,
     [](std::string& t) { SetValues(t, "[BrakeRate]", {"5.6"}); }},
    {"train_air.dat", "train_3000_8Cars.dat", "automatic air brake", true, [](std::string&) {}},
    {"train_mt.dat", "train_kiha20_MT.dat", "railcar, manual gearbox", true,
     [](std::string& t) {
       SetValues(t, "[Engine]",
                 {"0", "1", "2", "0", "0", "0", "0", "25", "50", "3060", "2070", "1008", "40", "65",
                  "95", "1368", "1044", "594"});
     }},
    {"train_at.dat", "train_kiha20_AT.dat", "railcar, automatic gearbox", true,
     [](std::string& t) {
       SetValues(t, "[Engine]",
                 {"0", "1", "2", "0", "0", "0", "0", "25", "50", "6120", "4140", "2016", "40", "65",
                  "95", "2736", "2088", "1188"});
     }},
};

const char* const kLineFiles[] = {"line_grade35.dat", "line_gradeend.dat", "line_window50.dat",
                                  "line_coast.dat",   "line_passing.dat",  "line_redstart.dat",
                                  "line_limit.dat"};

// The demo data with the lines and trains of the table beside it.
class HardLinesData {
 public:
  HardLinesData() {
    char tmpl[] = "/tmp/varnok-hard-XXXXXX";
    dir_ = mkdtemp(tmpl);
    for (const auto& e : fs::directory_iterator(kDemo)) {
      const std::string name = e.path().filename().string();
      if (name.rfind("line_", 0) != 0 && name.rfind("train_", 0) != 0) {
        fs::create_symlink(e.path(), dir_ / name);
      }
    }
    for (const char* line : kLineFiles) fs::copy_file(kLines + line, dir_ / line);
    for (const TrainDef& t : kTrains) {
      std::ifstream in(kDemo + t.base, std::ios::binary);
      std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      t.change(text);
      std::ofstream(dir_ / t.file, std::ios::binary) << text;
    }
  }
  ~HardLinesData() { fs::remove_all(dir_); }
  std::string Dir() const { return dir_.string() + "/"; }

 private:
  fs::path dir_;
};

std::string Fixed(long double x, int decimals, bool sign = false) {
  char b[32];
  std::snprintf(b, sizeof b, sign ? "%+.*f" : "%.*f", decimals, static_cast<double>(x));
  return b;
}

// One row of the table: per station stop error and furthest past the mark
// (cm), arrival error (s); the departures against a stop signal, the doors
// open while moving and the driver's emergency brakes over the whole run.
std::string TableRow(const std::string& line, const TrainDef& train,
                     const testing::DriveReport& rep) {
  std::ostringstream stops, arrivals, emergencies;
  int againstRed = 0;
  long double doorsCm = 0, doorsKmh = 0;
  for (const testing::StopRecord& s : rep.stops) {
    againstRed += s.leftAgainstRed ? 1 : 0;
    doorsCm += s.doorsMovingCm;
    doorsKmh = std::max(doorsKmh, s.doorsMovingKmh);
    for (long double kmh : s.emergenciesKmh) {
      emergencies << (emergencies.tellp() > 0 ? ", " : "") << Fixed(kmh, 0) << " km/h";
    }
    if (s.signalPicture != 0) {
      stops << (stops.tellp() > 0 ? "; " : "") << "signal stop";
      continue;
    }
    if (&s == &rep.stops.front()) continue;
    stops << (stops.tellp() > 0 ? "; " : "") << Fixed(s.errorCm, 0, true) << " / "
          << Fixed(s.worstPastCm, 0) << (s.inWindow ? "" : " (outside)");
    if (!std::isnan(static_cast<double>(s.arrivalS))) {
      arrivals << (arrivals.tellp() > 0 ? ", " : "") << Fixed(s.arrivalS, 1, true);
    }
  }
  std::ostringstream row;
  row << "| " << line << " | " << train.kind << " | " << (rep.reachedEnd ? "" : "NOT ENDED; ")
      << stops.str() << " | " << arrivals.str() << " | " << againstRed << " | "
      << (doorsCm > 0 ? Fixed(doorsCm, 1) + " cm, " + Fixed(doorsKmh, 2) + " km/h" : "0") << " | "
      << (emergencies.tellp() > 0 ? emergencies.str() : "none") << " |";
  return row.str();
}

struct HardCase {
  const char* line;
  const TrainDef* train;
};

class HardLines : public ::testing::TestWithParam<HardCase> {
 protected:
  static void SetUpTestSuite() { data_ = new HardLinesData; }
  static void TearDownTestSuite() {
    delete data_;
    data_ = nullptr;
    if (rows_.size() < 2) return;
    std::string table =
        "| line | train | per stop: error / furthest past the mark (cm) | arrival error (s) | "
        "departures against a stop signal | doors open while moving | driver's emergency "
        "brakes |\n|---|---|---|---|---|---|---|\n";
    for (const std::string& r : rows_) table += r + "\n";
    std::ofstream(VARNOK_BINARY_DIR "/autodrive_hard_lines.md") << table;
  }
  static HardLinesData* data_;
  static std::vector<std::string> rows_;
};
HardLinesData* HardLines::data_ = nullptr;
std::vector<std::string> HardLines::rows_;

TEST_P(HardLines, EndsWithEveryStopInOneGoInsideItsWindowOnTimeAndNeverUnsafe) {
  const HardCase c = GetParam();
  const testing::DriveReport rep = testing::AutoDrive(data_->Dir(), c.line, c.train->file, 1500);
  testing::PrintReport(std::string(c.line) + " with " + c.train->file, rep);
  const std::string row = TableRow(c.line, *c.train, rep);
  std::printf("%s\n", row.c_str());
  rows_.push_back(row);

  EXPECT_TRUE(rep.reachedEnd);
  EXPECT_FALSE(rep.protectionBrake) << rep.protectionWhy;
  EXPECT_LE(rep.worstOverspeed, 0) << "at " << rep.overspeedAtCm / 100 << " m";
  for (const testing::StopRecord& s : rep.stops) {
    SCOPED_TRACE("station " + std::to_string(s.station));
    EXPECT_FALSE(s.leftAgainstRed);
    EXPECT_EQ(s.doorsMovingCm, 0) << "at up to " << s.doorsMovingKmh << " km/h";
    for (long double kmh : s.emergenciesKmh) EXPECT_LE(kmh, 10);
    if (s.signalPicture != 0) continue;
    // One stand per station, in the window: no draw-up, no set-back.
    EXPECT_TRUE(s.inWindow) << "stood " << s.errorCm << " cm from the mark";
    EXPECT_LE(s.worstPastCm, s.windowCm);
    // The automatic air brake cannot be eased once set: it is set to stand
    // the train a little beyond the aim, so a stand well short of the mark
    // means it was set too hard (the stop then ends at walking pace, or
    // short and drawn up).
    if (c.train->automaticAir) {
      EXPECT_GE(s.errorCm, -s.windowCm / 2) << "stood short";
    }
    if (!s.signalStopBefore && s.plannedInHandS >= 0 &&
        !std::isnan(static_cast<double>(s.arrivalS))) {
      EXPECT_LE(std::fabs(s.arrivalS), 15) << "arrival";
    }
    if (s.departed && !std::isnan(static_cast<double>(s.departureS))) {
      const long double late =
          std::isnan(static_cast<double>(s.arrivalS)) ? 0 : std::max<long double>(0, s.arrivalS);
      EXPECT_GE(s.departureS, 0) << "departure";
      EXPECT_LE(s.departureS, 15 + late) << "departure";
    }
    // A drive begins with the brake at emergency: it is eased while the
    // doors are open, so that the train leaves within a second or two of
    // their closing (about 4 s after the time), whatever its brake.
    if (&s == &rep.stops.front() && !std::isnan(static_cast<double>(s.departureS))) {
      EXPECT_LE(s.departureS, 7) << "departure from the start";
    }
  }
}

const TrainDef* Train(const char* file) {
  for (const TrainDef& t : kTrains) {
    if (std::string(t.file) == file) return &t;
  }
  return nullptr;
}

// Every line with every train when VARNOK_HARD_LINES is "all" (the table in
// the closing note of a change to the driver, about a minute and a half
// under the sanitizers); otherwise a row for each line, each with the train
// it is hardest on, so that every kind of train is driven.
std::vector<HardCase> Cases() {
  std::vector<HardCase> cases;
  const char* which = std::getenv("VARNOK_HARD_LINES");
  if (which != nullptr && std::string(which) == "all") {
    for (const char* line : kLineFiles) {
      for (const TrainDef& t : kTrains) cases.push_back({line, &t});
    }
    return cases;
  }
  return {{"line_grade35.dat", Train("train_air.dat")},
          {"line_grade35.dat", Train("train_mt.dat")},
          {"line_gradeend.dat", Train("train_mt.dat")},
          {"line_gradeend.dat", Train("train_air.dat")},
          {"line_window50.dat", Train("train_at.dat")},
          {"line_coast.dat", Train("train_weak.dat")},
          {"line_passing.dat", Train("train_air.dat")},
          {"line_redstart.dat", Train("train_strong.dat")},
          {"line_limit.dat", Train("train_air.dat")}};
}

INSTANTIATE_TEST_SUITE_P(Table, HardLines, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<HardCase>& info) {
                           std::string name = std::string(info.param.line).substr(5) + "_" +
                                              std::string(info.param.train->file).substr(6);
                           for (char& ch : name) {
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace varnok
