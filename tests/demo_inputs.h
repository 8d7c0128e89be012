// What the title window hands a drive: a line and a train of a data set, with
// every station offered.
#pragma once

#include <string>

#include "drive/drive.h"

namespace varnok::testing {

inline DriveInputs DemoInputs(const std::string& dir, const std::string& route,
                              const std::string& train) {
  DriveInputs inputs;
  inputs.exeDir = dir;
  inputs.routeFileName = route;
  inputs.trainDir = dir;
  inputs.trainFileName = train;
  inputs.menuStationLimit = 999;
  return inputs;
}

}  // namespace varnok::testing
