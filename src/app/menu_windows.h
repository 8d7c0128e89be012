// The driving window's small windows and the Save menu, wired to it: the
// Display menu items that open the simple cab, the train settings dialog and
// the help window, F5 for the dialog, the dialog's modality and its timer,
// the windows' drawing, and the three save slots.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "platform/input.h"

namespace varnok {

struct Drive;
class TForm1;

// N3, P1, menu_d1, SaveS1 and its Save1..3, Load1..3; false for other names.
bool MenuWindowsClick(Drive& d, const std::string& name);
// Before the driving window's own handling: opening the Save menu, the small
// windows' controls, F5, and whatever the modal dialog keeps from the drive.
// True when the event was taken here.
bool MenuWindowsEvent(Drive& d, const InputEvent& event);
// Every pass of the message loop: the dialog's timer, and the shown windows
// drawn ten times a second (also while the drive is paused).
void MenuWindowsPass(TForm1& form);
// The drive closes: the small windows with it.
void CloseMenuWindows(Drive& d);

// --print-state: which windows show, and the dialog's selection.
nlohmann::json AuxWindowsJson(const Drive& d);
// --print-state: the three slots' records and titles as stored.
nlohmann::json SlotsJson(const Drive& d);

// The headless script's "dialog <form>.<control> [item]", as the window's
// event for it; raises std::invalid_argument on a control or item that does
// not exist.
InputEvent DialogCommand(const std::string& control, const std::string& item);

}  // namespace varnok
