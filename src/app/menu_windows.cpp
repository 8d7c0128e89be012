/*
 * Routes the driving window's menu items, events and loop passes to three small windows (simple
 * cab, train settings dialog and help) and to the save slots. Event names that start with a form
 * prefix are split into prefix and control name, and the control name goes to that window's
 * handlers. While the train settings dialog shows, MenuWindowsEvent swallows every event except
 * keys, quit, activation and the dialog's own controls. Each loop pass fires the dialog's timer
 * once it is due, then redraws the shown windows, paced by drawnSeconds in the drive's
 * AuxWindowsState.
 */
#include "app/menu_windows.h"

#include <stdexcept>

#include "app/help.h"
#include "app/jump.h"
#include "app/kantan.h"
#include "app/main.h"
#include "persistence/save_slots.h"
#include "platform/clock.h"

namespace varnok {

namespace {

// Least gap between two redraws of the small windows, so they are drawn at most ten times a
// second.
constexpr long double kDrawSeconds = 0.1L;

// Name prefixes of events meant for a small window; what follows the prefix is the control's name.
const std::string kKantan = "TForm6.";
const std::string kJump = "Tjumpdlg.";
const std::string kHelp = "TForm4.";

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// `item` is the index carried in the event's x; controls not listed here are ignored.
void JumpEvent(Drive& d, const std::string& control, int item) {
  if (control == "RadioGroup2") {
    jump::RadioGroup2Click(d, item);
  } else if (control == "RadioGroup4") {
    jump::RadioGroup4Click(d, item);
  } else if (control == "Button1" || control == "Close") {
    jump::Button1Click(d);
  } else if (control == "Timer1") {
    jump::Timer1Timer(d);
  }
}

void DispatchAuxEvent(Drive& d, const InputEvent& e) {
  if (StartsWith(e.name, kJump)) {
    JumpEvent(d, e.name.substr(kJump.size()), e.x);
  } else if (e.name == kKantan + "Close") {
    d.auxWindows.simpleCabShown = false;
  } else if (StartsWith(e.name, kKantan)) {
    kantan::ButtonClick(d, e.name.substr(kKantan.size()));
  } else if (e.name == kHelp + "Close") {
    d.auxWindows.helpShown = false;
  }
}

// What a modal dialog lets through to the drive: key presses (as keys, not
// characters), the window's own life, and the dialog's controls.
bool ModalLetsThrough(const InputEvent& e) {
  switch (e.type) {
    case InputEvent::Type::KeyDown:
    case InputEvent::Type::KeyUp:
    case InputEvent::Type::Quit:
    case InputEvent::Type::Activate:
      return true;
    case InputEvent::Type::AuxWindow:
      return StartsWith(e.name, kJump);
    default:
      return false;
  }
}

}  // namespace

bool MenuWindowsClick(Drive& d, const std::string& name) {
  if (name == "N3") {
    kantan::N3Click(d);
  } else if (name == "P1") {
    jump::P1Click(d);
  } else if (name == "menu_d1") {
    help::menu_d1Click(d);
  } else if (name == "SaveS1") {
    Saveloadclick(d);
  } else if (int slot = SlotOfItem(name, "Save"); slot > 0) {
    S2Click(d, slot);
  } else if (int slot = SlotOfItem(name, "Load"); slot > 0) {
    L1Click(d, slot);
  } else {
    return false;
  }
  return true;
}

bool MenuWindowsEvent(Drive& d, const InputEvent& e) {
  // A blocked event counts as taken, so the driving window never acts on it while the dialog is
  // modal.
  if (d.auxWindows.trainSettingsShown && !ModalLetsThrough(e)) return true;
  switch (e.type) {
    case InputEvent::Type::MenuOpen:
      // The event is still returned as not taken, so the window's own menu handling goes on after
      // this.
      if (e.name == "SaveS1") Saveloadclick(d);
      return false;
    case InputEvent::Type::AuxWindow:
      DispatchAuxEvent(d, e);
      return true;
    case InputEvent::Type::KeyDown:
      // The train settings item is hidden in the menu; F5 reaches it.
      if (e.key != Key::F5 || (e.shift && !e.ctrl && !e.alt)) return false;
      jump::P1Click(d);
      return true;
    default:
      return false;
  }
}

void MenuWindowsPass(TForm1& form) {
  Drive& d = form.drive();
  AuxWindowsState& a = d.auxWindows;
  Clock& clock = d.services.clock;
  // A negative engineStartDue means no timer is pending.
  if (a.engineStartDue >= 0 && clock.NowSeconds() >= a.engineStartDue) {
    // Delivered as the window's event, so that a recording replays it.
    const InputEvent timer = AuxWindowEvent(kJump + "Timer1");
    if (form.journal) form.journal->Event(timer, clock.NowSeconds());
    form.HandleEvent(timer);
  }
  if (!a.simpleCabShown && !a.trainSettingsShown && !a.helpShown) return;
  const long double now = clock.NowSeconds();
  // A negative drawnSeconds draws at once; after a draw at 5.00 s, a pass at 5.06 s draws nothing
  // and one at 5.10 s draws again.
  if (a.drawnSeconds >= 0 && now - a.drawnSeconds < kDrawSeconds) return;
  a.drawnSeconds = now;
  Window& window = d.services.window;
  if (a.simpleCabShown) window.PresentSimpleCab(kantan::View(d));
  if (a.trainSettingsShown) window.PresentTrainSettings(jump::View(d));
  if (a.helpShown) window.PresentHelp(help::View(d));
}

void CloseMenuWindows(Drive& d) {
  kantan::Close(d);
  jump::Close(d);
  help::Close(d);
}

nlohmann::json AuxWindowsJson(const Drive& d) {
  return {{"simpleCab", d.auxWindows.simpleCabShown},
          {"trainSettings", d.auxWindows.trainSettingsShown},
          {"help", d.auxWindows.helpShown},
          {"RadioGroup2", jump::SelectedCaption(d, "RadioGroup2")},
          {"RadioGroup4", jump::SelectedCaption(d, "RadioGroup4")},
          {"helpCaption", d.program.auxWindows.help.caption}};
}

nlohmann::json SlotsJson(const Drive& d) {
  nlohmann::json slots = nlohmann::json::array();
  // A store with no slots yields an empty array.
  if (auto stored = ReadSlots(d.services.store)) {
    for (const StoredSlot& slot : *stored) {
      slots.push_back({{"record", slot.record}, {"title", slot.title}});
    }
  }
  return slots;
}

InputEvent DialogCommand(const std::string& control, const std::string& item) {
  const auto bad = [&](const std::string& why) { return std::invalid_argument(why); };
  if (StartsWith(control, kJump)) {
    const std::string name = control.substr(kJump.size());
    // Button1 carries no item index, so no item is looked up for it.
    if (name == "Button1") return AuxWindowEvent(control);
    const int index = jump::ItemOf(name, item);
    if (index < 0) throw bad("no item '" + item + "' in " + control);
    return AuxWindowEvent(control, index);
  }
  if (StartsWith(control, kKantan)) {
    const std::string name = control.substr(kKantan.size());
    // Only Button1 through Button7 are accepted; "Button8" or "Button10" fall through and throw.
    if (name.size() == 7 && StartsWith(name, "Button") && name[6] >= '1' && name[6] <= '7') {
      return AuxWindowEvent(control);
    }
  }
  throw bad("no control " + control);
}

}  // namespace varnok
