// The simple cab, train settings and help windows: what outlives a drive (the
// windows are made once and reused, the help text is read once) and what
// belongs to one drive.
#pragma once

#include <string>
#include <vector>

namespace varnok {

// operation.dat: its first line is the caption, the rest is the text.
struct HelpText {
  bool read = false;
  std::string caption = "Help";
  std::vector<std::string> lines;
};

struct AuxWindowsWide {
  HelpText help;
  int atsItem = 0;     // the dialog's "ATS" group: 0 入, 1 切
  int engineItem = 1;  // its "機関始動" group: 0 始動, 1 運転, 2 切
};

struct AuxWindowsState {
  bool simpleCabShown = false;
  bool trainSettingsShown = false;  // modal while shown
  bool helpShown = false;
  // When the engine start's wait ends, in clock seconds; negative: none.
  long double engineStartDue = -1;
  // When the windows were last drawn; negative: at the next chance.
  long double drawnSeconds = -1;
};

}  // namespace varnok
