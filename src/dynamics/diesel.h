// The diesel railcar ([Engine_Type] 0): engine start, stop and stall, the
// engine speed, gear selection and changing, and the tractive effort per gear.
#pragma once

#include <cstdint>
#include <string>

namespace varnok {

struct Drive;

// The engine key, automatic gear selection and gear changing; once per
// 100 ms tick. Does nothing for an electric train.
void EngineSupervision(Drive& d);

// Tractive effort of the engaged gear at the current speed, N x 10000; 0
// during a shift, in neutral or without power.
int64_t DieselTraction(const Drive& d);

// Engine speed; once per dynamics step.
void UpdateEngineSpeed(Drive& d);

// The gear text for the lever position ([Gears] texts).
std::string GearText(const Drive& d);

}  // namespace varnok
