// The automatic driver on the demo lines: the main end-to-end test of the
// whole drive (dynamics, stations, doors, timetable, signals and the train
// ahead, train protection) with a driver that only posts characters. Prints a
// table per line to the test log, with the stops at red signals and, should
// one come, where the first protection brake came and the log before it.
// Run together, they write the README's table of runs in Markdown to
// autodrive_demo_lines.md in the build folder; for the README, on the full
// demo data set:
//   VARNOK_DEMO=<folder> varnok_tests_autodriver --gtest_filter='*AutoDriveLine*'
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "autodrive_harness.h"

namespace varnok {
namespace {

using testing::AutoDrive;
using testing::DriveReport;
using testing::PrintReport;

// The small demo data set, or the one VARNOK_DEMO names (the full set for
// the README's table of runs).
std::string DemoDir() {
  const char* dir = std::getenv("VARNOK_DEMO");
  return dir ? std::string(dir) + "/" : std::string(VARNOK_BINARY_DIR) + "/demo-small/";
}

struct LineCase {
  const char* route;
  const char* train;
  // A train brisk enough to keep the timetable: on time it must find every
  // signal clear of the train ahead and every starting signal clear when due out.
  bool keepsTime = false;
};

// The README's row for a run: arrival error per station (s), the largest
// distance from a stop position and the stops made short and then drawn up.
std::string ReadmeRow(const LineCase& c, const DriveReport& rep) {
  std::string route = c.route, train = c.train;
  route = route.substr(5, route.size() - 9);   // line_X.dat
  train = train.substr(6, train.size() - 10);  // train_X.dat
  std::string arrivals;
  long double worstCm = 0;
  int drawnUp = 0;
  for (size_t k = 0; k < rep.stops.size(); ++k) {
    const testing::StopRecord& s = rep.stops[k];
    if (s.signalPicture != 0 || k == 0) continue;
    const bool again = k + 1 < rep.stops.size() && rep.stops[k + 1].signalPicture == 0 &&
                       rep.stops[k + 1].station == s.station;
    if (again) {
      drawnUp++;
      continue;
    }
    worstCm = std::max(worstCm, std::fabs(s.errorCm));
    if (std::isnan(static_cast<double>(s.arrivalS))) continue;
    char b[64];
    std::snprintf(b, sizeof b, "%+.1f", static_cast<double>(s.arrivalS));
    std::string seconds = b;
    if (seconds[0] == '-') seconds = "−" + seconds.substr(1);
    const auto i = static_cast<size_t>(s.station);
    arrivals += (arrivals.empty() ? "" : ", ") +
                (i < rep.stationNames.size() ? rep.stationNames[i] : std::to_string(i)) + " " +
                seconds;
  }
  char worst[32];
  std::snprintf(worst, sizeof worst, "%.1f m", static_cast<double>(worstCm / 100));
  return "| " + rep.lineName + " (" + route + ") | " + train + " | " + arrivals + " | " + worst +
         " | " + std::to_string(drawnUp) + " |";
}

class AutoDriveLineTest : public ::testing::TestWithParam<LineCase> {
 protected:
  // Run together, the rows make the README's table, written beside the
  // tests (each instantiation rewrites it with every row so far).
  static void TearDownTestSuite() {
    if (rows_.size() < 2) return;
    std::string table =
        "| line | train | arrival error per station (s) | largest stop error | stops drawn up "
        "|\n|---|---|---|---|---|\n";
    for (const std::string& r : rows_) table += r + "\n";
    std::ofstream(VARNOK_BINARY_DIR "/autodrive_demo_lines.md") << table;
  }
  static std::vector<std::string> rows_;
};
std::vector<std::string> AutoDriveLineTest::rows_;

TEST_P(AutoDriveLineTest, DrivesTheLineEndToEndWithinTheLimitsAndOnTime) {
  const LineCase c = GetParam();
  const DriveReport rep = AutoDrive(DemoDir(), c.route, c.train);
  PrintReport(std::string(c.route) + " with " + c.train, rep);
  rows_.push_back(ReadmeRow(c, rep));
  std::printf("%s\n", rows_.back().c_str());
  testing::ExpectDrivenWell(rep);
  // The driver calls out every signal it sees when its turn comes (the cab
  // signal has no call-out).
  EXPECT_GE(rep.aspectCallouts, static_cast<int>(rep.signalsSeen.size()));
  if (c.keepsTime) {
    for (const testing::StopRecord& s : rep.stops) {
      EXPECT_EQ(s.signalPicture, 0) << "stopped at a signal near station " << s.station;
      EXPECT_FALSE(s.held) << "held at station " << s.station;
    }
  }
}

// Each line with the two trains its title offers.
INSTANTIATE_TEST_SUITE_P(
    DemoLines, AutoDriveLineTest,
    ::testing::Values(LineCase{"line_RapidExp1.dat", "train_1000.dat", true},
                      LineCase{"line_RapidExp1.dat", "train_3000.dat", true},
                      LineCase{"line_RapidExp3.dat", "train_1000.dat", true},
                      LineCase{"line_RapidExp3.dat", "train_3000.dat", true},
                      LineCase{"line_RapidExp2.dat", "train_1000.dat", true},
                      LineCase{"line_RapidExp2.dat", "train_3000.dat", true},
                      LineCase{"line_Local1.dat", "train_1000_6Cars.dat", true},
                      LineCase{"line_Local1.dat", "train_3000_6Cars.dat", true},
                      LineCase{"line_Local2.dat", "train_1000_8Cars.dat", true}),
    [](const ::testing::TestParamInfo<LineCase>& info) {
      std::string name = std::string(info.param.route).substr(5) + "_" + info.param.train;
      for (char& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return name;
    });

// The automatic-air-brake train on the one-man line.
INSTANTIATE_TEST_SUITE_P(AirBrake, AutoDriveLineTest,
                         ::testing::Values(LineCase{"line_Local2.dat", "train_3000_8Cars.dat",
                                                    true}));

// The diesel railcar, which the title lets any line choose.
INSTANTIATE_TEST_SUITE_P(Diesel, AutoDriveLineTest,
                         ::testing::Values(LineCase{"line_Local2.dat", "train_kiha20_AT.dat"},
                                           LineCase{"line_Local2.dat", "train_kiha20_MT.dat"},
                                           LineCase{"line_Local1.dat", "train_kiha20_AT.dat"},
                                           LineCase{"line_Local1.dat", "train_kiha20_MT.dat"}));

}  // namespace
}  // namespace varnok
