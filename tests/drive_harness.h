// A drive on headless services with a train built in the test, for the
// handle, brake and motion tests.
#pragma once

#include <memory>
#include <random>

#include "drive/drive.h"
#include "data/train.h"
#include "dynamics/NotchCalc.h"
#include "app/headless_services.h"

namespace varnok::testing {

// A separate-handle electric train with eight brake positions and five notches.
inline TrainSpec BasicTrain() {
  TrainSpec t;
  t.handle = 1;
  t.brakeType = 1;
  t.brake = 8;
  t.power = 5;
  t.engineType = 1;
  t.powerType = 1;
  t.powerDelay = 100;
  t.brakeDelay = 200;
  t.sapDelay = 150;
  t.eBrakeDelay = 300;
  t.eb = 1;
  return t;
}

struct DriveHarness : HeadlessServices<> {
  ProgramWide wide;
  DriveInputs inputs;
  std::unique_ptr<Drive> drive;

  explicit DriveHarness(const TrainSpec& train = BasicTrain()) {
    drive = std::make_unique<Drive>(inputs, wide, services);
    drive->train = train;
    ApplyBrakeDefaults(drive->train);
    InitHandles(*drive);
    drive->loop.frameMs = 16.667L;
  }
  Drive& d() { return *drive; }
};

}  // namespace varnok::testing
