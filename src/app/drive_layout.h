// Where things sit in the driving window: the cab view at the top left, the
// pane of information labels right of it while the text display mode shows
// them, and the small 戻る button. Without the labels the window is only as
// wide as the cab view, so no empty pane sits beside it.
#pragma once

#include "drive/drive.h"

namespace varnok {

struct ClientRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool Contains(int px, int py) const {
    return px >= x && py >= y && px < x + width && py < y + height;
  }
};

// Width of the client area with or without the label pane.
int DriveClientWidth(bool labelsShown);
// The 戻る button: bottom right of the pane, or of the cab view without it.
ClientRect BackButtonRect(bool labelsShown);

// Adds the 戻る button to the cab view (at set-up).
void AddBackButton(Drive& d);
// Sizes the window for the display mode and moves 戻る with it.
void ApplyDriveLayout(Drive& d);

// The title's demonstration drive says what it is, over the top of the cab
// view, and how to leave it.
constexpr const char* kDemoLabel = "デモ走行中 — 何かキーを押すと戻ります";
void AddDemoLabel(Drive& d);

}  // namespace varnok
