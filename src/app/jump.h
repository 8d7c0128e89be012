// The train settings dialog "列車設定" (Tjumpdlg), shown modally: ATS on or
// off, and the engine started, running or stopped. Key presses in it reach
// the drive's key handling; typed characters do not.
#pragma once

#include <string>

#include "platform/aux_windows.h"

namespace varnok {
struct Drive;
}

namespace varnok::jump {

// How long an engine start takes before the engine runs.
inline constexpr long double kEngineStartSeconds = 0.7L;

// P1 "列車設定(&P)": shows the dialog with "ATS" as the drive has it.
void P1Click(Drive& d);
// "ATS": 0 "入", 1 "切".
void RadioGroup2Click(Drive& d, int item);
// "機関始動": 0 "始動" (the start sound, then after the wait the engine runs
// and "運転" is selected), 1 "運転" (nothing), 2 "切" (the stop sound).
void RadioGroup4Click(Drive& d, int item);
// "OK".
void Button1Click(Drive& d);
// The engine start's wait has run out.
void Timer1Timer(Drive& d);

TrainSettingsView View(const Drive& d);
// The item of a radio group ("RadioGroup2", "RadioGroup4") by caption or
// index; -1 when the group has no such item.
int ItemOf(const std::string& group, const std::string& item);
// The captions of that group's selected item, for the state print.
std::string SelectedCaption(const Drive& d, const std::string& group);
// The drive ends: the dialog closes and a pending engine start is dropped.
void Close(Drive& d);

}  // namespace varnok::jump
