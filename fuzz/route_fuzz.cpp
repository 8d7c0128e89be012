// A route file with its presentation, sound and call-out tables, and the
// route's set-up: distances, transmitters, the start state, the Move menu.
#include "data/fatal_error.h"
#include "data/route.h"
#include "data/settings.h"
#include "fuzz_support.h"
#include "platform/screen.h"
#include "route/route_setup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace varnok;
  const std::string& dir = fuzz::DataDir();
  static const ProgramSettings settings = [&dir] {
    ProgramSettings s;
    LoadSettingsFile(dir, s);
    return s;
  }();
  fuzz::WriteInput(dir + "line_fuzz.dat", data, size);
  RouteData route;
  Scene scene;
  try {
    LoadRouteFile(dir, "line_fuzz.dat", "train_1000.dat", settings, route, scene);
  } catch (const FatalError&) {
    return 0;
  }
  SetUpRoute(route, settings.videoFrameRate);
  for (int station : {0, 1, route.stations.count - 1}) {
    RouteStartStateFor(route, station);
    MoveMenuItems(route, station, 999);
  }
  return 0;
}
