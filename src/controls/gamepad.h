// Game controllers: the three train controllers of the Controller menu and
// any gamepad. Once per 100 ms tick USBScan reads the controller the driver
// uses; a train controller's lever is the handle position itself, its
// buttons and a gamepad's post character commands.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "drive/controls_state.h"

namespace varnok {

struct Drive;
struct ProgramWide;

// controllerType values.
enum ControllerKind {
  kNoController = 0,
  kWindowsController = 1,
  kPlayStationController = 2,
  kOhcPc01 = 3,
  kGamepad = 4,
};

ControllerReading ReadingOf(const JoystickState& state);

// The handle value of a controller position: power 1.. through the notch
// group, brake -1.. with anything beyond the train's brake at EB.
int ControllerPosition(const Drive& d, int position);
// A controller that takes power ends the suppression brake.
void EndSuppressionByPower(Drive& d);

// The controller step of the 100 ms timer, while controllerType >= 1: binds
// the first usable controller when none is bound yet, notes a controller
// unplugged or plugged back in, and acts on what it reports.
void USBScan(Drive& d);

// Acts on one reading of a train controller (types 1 to 3) that differs
// from the last one processed.
void ProcessReading(Drive& d, const ControllerReading& reading);

// Binds this controller from now on.
void BindController(ProgramWide& wide, const JoystickDevice& device);
// The first of `devices` that a controller type can use: any controller for
// the train controllers, one with a gamepad layout for the gamepad.
std::optional<JoystickDevice> FirstUsable(const std::vector<JoystickDevice>& devices, int type);

}  // namespace varnok
