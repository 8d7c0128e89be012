// The help window (TForm4): the operating instructions of operation.dat, its
// first line as the caption and the rest as read-only scrolled text. Keys
// typed in it drive the train.
#pragma once

#include <string>

#include "platform/aux_windows.h"

namespace varnok {
struct AuxWindowsWide;
struct Drive;
class Window;
}  // namespace varnok

namespace varnok::help {

// Reads `dir` + "operation.dat" once per program run. A file that cannot be
// read is reported once and leaves the window empty.
void FormCreate(AuxWindowsWide& windows, const std::string& dir, Window& window);
// menu_d1 "操作説明(&U)".
void menu_d1Click(Drive& d);
HelpView View(const Drive& d);
// The drive ends: the title window has no use for the help beside it.
void Close(Drive& d);

}  // namespace varnok::help
