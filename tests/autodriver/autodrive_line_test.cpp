// The automatic driver on the demo lines: the main end-to-end test of the
// whole drive (dynamics, stations, doors, timetable, signals and the train
// ahead, train protection) with a driver that only posts characters. Prints a
// table per line to the test log, with the stops at red signals and, should
// one come, where the first protection brake came and the log before it.
#include <gtest/gtest.h>

#include <cstdlib>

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

class AutoDriveLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(AutoDriveLineTest, DrivesTheLineEndToEndWithinTheLimitsAndOnTime) {
  const LineCase c = GetParam();
  const DriveReport rep = AutoDrive(DemoDir(), c.route, c.train);
  PrintReport(std::string(c.route) + " with " + c.train, rep);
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
                         ::testing::Values(LineCase{"line_Local2.dat", "train_3000_8Cars.dat", true}));

// The diesel railcar, which the title lets any line choose.
INSTANTIATE_TEST_SUITE_P(Diesel, AutoDriveLineTest,
                         ::testing::Values(LineCase{"line_Local2.dat", "train_kiha20_AT.dat"},
                                           LineCase{"line_Local2.dat", "train_kiha20_MT.dat"},
                                           LineCase{"line_Local1.dat", "train_kiha20_AT.dat"},
                                           LineCase{"line_Local1.dat", "train_kiha20_MT.dat"}));

}  // namespace
}  // namespace varnok
