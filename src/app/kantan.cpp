/*
 * Drives the simple cab window. It opens and closes the window through the window service, and
 * turns button clicks into command characters posted exactly as typed keys are. It also copies the
 * notch lamps and status text left by the last timer tick into a view.
 */
#include "app/kantan.h"

#include "controls/keyboard.h"
#include "drive/drive.h"

namespace varnok::kantan {

namespace {

struct ButtonCommand {
  const char* name;
  char32_t ch;
};

// "案内放送" (Button4) and "巻戻し" (Button5) are never enabled: those
// commands come from the keyboard only.
constexpr ButtonCommand kButtons[] = {
    {"Button1", U'2'}, {"Button2", U'8'}, {"Button6", U'5'}, {"Button3", U'7'}};

}  // namespace

void N3Click(Drive& d) {
  d.auxWindows.simpleCabShown = true;
  d.auxWindows.drawnSeconds = -1;
  d.services.window.ShowAuxWindow(AuxWindow::SimpleCab, true);
}

void ButtonClick(Drive& d, const std::string& button) {
  // A reverser of 1 posts 'b' and -1 posts 'f'. Any other value, such as 0, posts nothing.
  if (button == "Button7") {
    if (d.handles.reverser == 1) PostChar(d, U'b');
    if (d.handles.reverser == -1) PostChar(d, U'f');
    return;
  }
  // Names not in the table, including Button4 and Button5, post nothing.
  for (const ButtonCommand& b : kButtons) {
    if (button == b.name) PostChar(d, b.ch);
  }
}

SimpleCabView View(const Drive& d) {
  const SimpleCabIndication& k = d.cab.kantan;
  SimpleCabView view;
  view.KN = k.KN;
  view.KP = k.KP;
  view.KB = k.KB;
  view.status = d.texts.kantanStatusText;
  return view;
}

void Close(Drive& d) {
  // Skipped when already hidden, so a closed window is never hidden again.
  if (!d.auxWindows.simpleCabShown) return;
  d.auxWindows.simpleCabShown = false;
  d.services.window.ShowAuxWindow(AuxWindow::SimpleCab, false);
}

}  // namespace varnok::kantan
