// The start state the route leaves for a drive reaches the drive state, and
// closing the drive clears what it must.
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

#include "app/main.h"
#include "app_harness.h"

namespace varnok {
namespace {

// The demo line's two speed checks lie between its last two stations.
TEST(StartState, ARouteStartAtAStationIsCarriedIntoTheDrive) {
  for (const auto& [station, checksDone] : {std::pair{2, 0}, std::pair{5, 2}}) {
    SCOPED_TRACE(station);
    testing::AppHarness h;
    Services services = h.MakeServices();
    DriveInputs inputs;
    inputs.exeDir = std::string(VARNOK_BINARY_DIR) + "/demo-small/";
    inputs.routeFileName = "line_RapidExp1.dat";
    inputs.trainFileName = "train_1000.dat";
    inputs.trainDir = inputs.exeDir;
    inputs.firstMenuStation = station;
    inputs.menuStationLimit = 999;
    TForm1 form(inputs, h.app.wide, services);
    form.FormCreate();
    Drive& d = form.drive();

    EXPECT_EQ(d.stations.currentStation, station);
    ASSERT_EQ(d.route.speedCheck1.count, 2);
    EXPECT_EQ(std::count(d.protection.speedCheck1Done.begin(),
                         d.protection.speedCheck1Done.end(), true),
              checksDone);
    ASSERT_NE(d.route.preTrainStartFrame, 0);
    EXPECT_EQ(d.signals.precedingTrainFrame, d.route.preTrainStartFrame);
    ASSERT_GT(d.route.trafficSignals.count, 0);
    for (int i = 0; i < d.route.trafficSignals.count; ++i) {
      const TrafficPhaseState& s = d.signals.trafficSignals[static_cast<size_t>(i)];
      EXPECT_EQ(s.phase, 1);
      EXPECT_EQ(s.counters[0], d.route.trafficSignals[i].phases[0].duration);
      EXPECT_GT(s.counters[0], 0);
    }
    EXPECT_EQ(d.signals.nextSignalAspect, 999);

    // Closing the drive clears every emergency demand.
    d.handles.ebLatchA = d.handles.ebLatchB = d.handles.ebLatchC = true;
    form.FormCloseQuery();
    EXPECT_FALSE(d.handles.ebLatchA || d.handles.ebLatchB || d.handles.ebLatchC);
  }
}

}  // namespace
}  // namespace varnok
