// Drives on the small demo lines through the headless runner, as a user
// would run the program: the protection stops a train that runs for a stop
// signal, and a careful drive never meets more than a pattern warning.
#include <gtest/gtest.h>

#include <cmath>

#include "demo_drives/headless_run.h"

namespace varnok {
namespace {

// The demo's trains ahead are timed to keep out of an on-time driver's way.
// Here the one on RapidExp3 leaves station 2 five and a half minutes late, so
// the home signal of station 2 stays at stop; these trains leave station 1 at
// once at full power and keep the dead-man device quiet.
EditedDemo LateTrainAhead() {
  return EditedDemo("line_RapidExp3.dat", {{"2,55,1082319", "2,55,1092319"}});
}

const char* kFullPowerCombined =
    "1 char 5\n1.1 char z\n1.2 char z\n1.3 char z\n1.4 char z\n1.5 char z\n"
    "30 char space\n60 char space\n";

TEST_F(DemoDrive, PatternSystemStopsATrainRunningForAStopSignal) {
  const EditedDemo data = LateTrainAhead();
  const DriveRun r = RunHeadless("line_RapidExp3.dat", "train_1000.dat", 1, kFullPowerCombined, 60,
                                 "speedKmh,videoFrame,atsPState,patternTargetSpeed,ebLatchC",
                                 data.Dir());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Logged(r, "停止信号まで"));
  EXPECT_EQ(Max(r, "atsPState"), 3);
  EXPECT_TRUE(Standing(r.state));
  EXPECT_EQ(r.state["ebLatchC"], true);
  // The stop brake came in the last window (15 to 20 m before the signal;
  // the green signal just before it erased the pattern in between), so the
  // train stands at the signal, a short overrun at most.
  EXPECT_EQ(r.state["patternTargetSpeed"], 6);
  EXPECT_NEAR(r.state["odometerCm"].get<double>(), r.state["patternTargetCm"].get<double>(), 5000);
}

TEST_F(DemoDrive, WarningPointSystemBrakesATrainThatPassesAStopSignal) {
  // The driver confirms every alarm at once (brake a step, space, release)
  // and keeps the power on: the warning point cannot stop him, the passed
  // stop signal does.
  std::string script = "1 char 5\n1.1 char z\n1.2 char z\n1.3 char z\n1.4 char z\n";
  for (int i = 0; i < 100; ++i) {
    const double t = 2 + i * 0.5;
    script += std::to_string(t) + " char .\n" + std::to_string(t + 0.1) + " char space\n" +
              std::to_string(t + 0.2) + " char ,\n";
  }
  const EditedDemo data = LateTrainAhead();
  const DriveRun r = RunHeadless("line_RapidExp3.dat", "train_3000.dat", 1, script, 60,
                                 "speedKmh,videoFrame,atsCheckSpeed,atsAlarm,ebLatchA", data.Dir());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.state["ebLatchA"], true);
  EXPECT_TRUE(Logged(r, "停止信号通過によって非常ブレーキ"));
  EXPECT_TRUE(Standing(r.state));
  EXPECT_GT(Max(r, "speedKmh"), 20);
}

// Local2 is the one-man cab-signal line: "d" closes the doors. Here the
// train ahead waits past station 1 long after its time; a train that leaves
// at once at full power runs into its stop aspect.
TEST_F(DemoDrive, CabSignallingBrakesAtTheStopAspectOfTheTrainAhead) {
  const EditedDemo data("line_Local2.dat",
                        {{"2694,3156", "1800,3156"}, {"2,55,1082319", "2,55,1092319"}});
  const DriveRun r = RunHeadless("line_Local2.dat", "train_1000_8Cars.dat", 0,
                                 "0.5 char d\n3 char 5\n3.1 char z\n3.2 char z\n3.3 char z\n"
                                 "3.4 char z\n3.5 char z\n30 char space\n60 char space\n",
                                 90, "speedKmh,nextSignalAspect,ebLatchA", data.Dir());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_GT(Max(r, "speedKmh"), 40);
  bool stopAspect = false;
  for (const auto& row : r.trace) {
    if (row.at("nextSignalAspect") == 35) {
      stopAspect = true;
      // The emergency brake comes with the stop aspect, not later.
      EXPECT_EQ(row.at("ebLatchA"), 1);
      break;
    }
  }
  EXPECT_TRUE(stopAspect);
  EXPECT_EQ(r.state["ebLatchA"], true);
  // It stands on a gradient, where the motion leaves a creep of about
  // 0.01 km/h under the emergency brake.
  EXPECT_LT(std::abs(r.state["speedKmh"].get<double>()), 0.05);
}

TEST_F(DemoDrive, ACarefulDriveReachesTheTerminusWithoutAPatternBrake) {
  // From station 3 of RapidExp1: notch 2 to about 33 km/h, coast, brake for
  // the terminus.
  const DriveRun r = RunHeadless("line_RapidExp1.dat", "train_1000.dat", 3,
                                 "1 char 5\n1.1 char z\n1.2 char z\n25 char a\n25.1 char a\n"
                                 "50 char space\n80 char space\n"
                                 "86 char a\n86.1 char a\n86.2 char a\n86.3 char a\n",
                                 110, "speedKmh,videoFrame,atsPState");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_LE(Max(r, "atsPState"), 1);
  EXPECT_TRUE(Standing(r.state));
  EXPECT_EQ(r.state["ebLatchC"], false);
  EXPECT_EQ(r.state["ebLatchA"], false);
  EXPECT_TRUE(Logged(r, "停車駅まで"));
  EXPECT_GT(r.state["videoFrame"].get<int>(), 5600);  // the terminus stop is at 5811
}

}  // namespace
}  // namespace varnok
