// The value display window (TForm3): raw values of the drive for inspection,
// the first 100 sound channels, the protection messages and three test
// buttons. Shown and hidden with F3; the platform draws it.
#pragma once

#include <string>

#include "platform/value_window.h"

namespace varnok {

struct Drive;
struct InputEvent;

// What the window shows now.
ValueWindowView BuildValueView(Drive& d);
// Each tick: follows F3's visibility, and refreshes the contents while shown.
void UpdateValueDisplay(Drive& d);

// The window's controls.
void StringGrid1Click(Drive& d, int cell);              // stops that channel
void Button1Click(Drive& d);                            // re-reads the route's [SpeedUnit] rows
void Button2Click(Drive& d, const std::string& edit1);  // jumps to the typed frame
void Button3Click(Drive& d);                            // toggles physicsFrozen
// Dispatches a ValueWindow event to the control it names.
void ValueWindowEvent(Drive& d, const InputEvent& event);

}  // namespace varnok
