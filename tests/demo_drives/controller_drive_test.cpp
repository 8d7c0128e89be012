// Whole drives with a controller instead of the keyboard: a scripted virtual
// Windows train controller and a scripted serial master controller each take
// a train of RapidExp1 from station 3 to the terminus.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "demo_drives/headless_run.h"

namespace varnok {
namespace {

// Handle positions over time, as a careful driver gives them (a script runs
// in file order: the times only grow).
struct Step {
  double time;
  int power, brake;
};
const Step kDrive[] = {{4, 0, -1},    {9, 0, 0},     {9.2, 4, 0},   {17.2, 0, 0},  {18, 0, -4},
                       {19.4, 0, -6}, {20.4, 0, -4}, {20.6, 0, 0},  {21.2, 4, 0},  {36, 0, 0},
                       {36.5, 0, -4}, {37.8, 0, -3}, {46.8, 0, -2}, {51.3, 0, 0},  {51.5, 4, 0},
                       {56.6, 0, 0},  {68.6, 0, -4}, {69.8, 0, -5}, {70.3, 0, -4}, {70.8, 0, -3},
                       {74.4, 0, -2}, {87.5, 0, -3}, {88.2, 0, -2}, {88.8, 0, -1}, {89.2, 0, -6}};

// The train's arrival at the terminus, in its stop window.
void ExpectArrived(const DriveRun& r) {
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.state["runEnded"], 1);
  EXPECT_EQ(r.state["inStopWindow"].back(), 1);
  EXPECT_EQ(r.state["currentStation"], 5);
  EXPECT_TRUE(Standing(r.state));
  EXPECT_EQ(r.state["ebLatchA"], false);
  EXPECT_EQ(r.state["ebLatchB"], false);
}

TEST_F(DemoDrive, AVirtualTrainControllerDrivesToTheNextStation) {
  // The Windows controller's lever: power bands on -Y, brake bands on X.
  const std::map<int, int> powerY = {{0, 0}, {4, -25000}};
  const std::map<int, int> brakeX = {{0, 0},     {-1, 500},  {-2, 2000}, {-3, 5000},
                                     {-4, 7000}, {-5, 9000}, {-6, 10000}};
  std::string script = "0 joy 1\n0 menu COM21\n";
  for (const Step& s : kDrive) {
    const std::string t = std::to_string(s.time);
    script += t + " joy axis 1 " + std::to_string(powerY.at(s.power)) + "\n";
    script += t + " joy axis 0 " + std::to_string(brakeX.at(s.brake)) + "\n";
    // Unplugged while notching up, plugged back with the lever where it was.
    if (s.time == 21.2) script += "30 joy detach\n31 joy 1\n31 joy axis 1 -25000\n";
  }
  const DriveRun r = RunHeadless("line_RapidExp1.dat", "train_1000.dat", 3, script, 110,
                                 "powerHandle,brakeHandle");
  ExpectArrived(r);
  EXPECT_EQ(r.state["controllerType"], 1);
  EXPECT_EQ(r.state["controllerName"], "varnok virtual Windows train controller");
  EXPECT_EQ(r.state["controllerGuid"].get<std::string>().size(), 32u);
  EXPECT_EQ(r.state["lastControllerBrake"], -6);
  EXPECT_TRUE(r.state["menu"]["COM21"]["checked"]);
  EXPECT_TRUE(Logged(r, "コントローラが外れました: varnok virtual Windows train controller"));
  EXPECT_EQ(Max(r, "powerHandle"), 4);
}

TEST_F(DemoDrive, ASerialMasterControllerDrivesToTheNextStation) {
  // The demo data's mascon.dat codes.
  const std::map<std::pair<int, int>, std::string> codes = {
      {{4, 0}, "TSA85"},  {{0, 0}, "TSA50"},  {{0, -1}, "TSA45"}, {{0, -2}, "TSA35"},
      {{0, -3}, "TSA25"}, {{0, -4}, "TSA15"}, {{0, -5}, "TSE99"}, {{0, -6}, "TSB40"}};
  std::string script;
  for (const Step& s : kDrive) {
    script += std::to_string(s.time) + " serial " + codes.at({s.power, s.brake}) + "\\r\n";
    // Brake 2 again, split over two receive events.
    if (s.time == 46.8) script += "50 serial TSA\n50.05 serial 35\\r\n";
  }
  const DriveRun r = RunHeadless("line_RapidExp1.dat", "train_1000.dat", 3, script, 110,
                                 "powerHandle,brakeHandle,comOpened");
  ExpectArrived(r);
  EXPECT_EQ(Max(r, "comOpened"), 1);
  // The drive ended at the terminus and closed the port with it.
  EXPECT_EQ(r.state["comOpened"], false);
  EXPECT_FALSE(r.state["menu"]["Connect1"]["checked"]);
  EXPECT_EQ(r.state["rxResult"], "");
  EXPECT_EQ(r.state["controllerType"], 0);
}

TEST_F(DemoDrive, ScriptErrorsOfTheDeviceVerbsNameTheLine) {
  const DriveRun r = RunHeadless("line_RapidExp1.dat", "train_1000.dat", 3,
                                 "0 joy 1\n1 joy detach\n2 joy axis 0 100\n", 5, "powerHandle");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("script line 3: joy axis without a joystick"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace varnok
