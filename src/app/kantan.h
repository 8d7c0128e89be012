// The simple cab "かんたん運転台" (TForm6): notch lamps, buttons that post
// driving commands exactly as typed keys do, and the door status line. Keys
// typed in it drive the train.
#pragma once

#include <string>

#include "platform/aux_windows.h"

namespace varnok {
struct Drive;
}

namespace varnok::kantan {

// N3 "かんたん運転台(&E)".
void N3Click(Drive& d);
// Button1 .. Button7: the command character of that button ("逆転器" posts
// "b" or "f", nothing in neutral); the disabled buttons do nothing.
void ButtonClick(Drive& d, const std::string& button);
// The lamps and status line the last timer tick left.
SimpleCabView View(const Drive& d);
// The drive ends: the window closes.
void Close(Drive& d);

}  // namespace varnok::kantan
