// Input events delivered by a window: keys, typed characters, mouse, menus.
#pragma once

#include <string>

namespace varnok {

// Virtual keys the program reacts to; letters and digits arrive as Char events.
// As on a desktop keyboard, Enter, BackSpace and Escape also type a character
// ('\r', '\b', '\x1b') after their KeyDown.
enum class Key {
  None,
  Enter,
  BackSpace,
  ScrollLock,
  PageUp,
  PageDown,
  Up,
  Down,
  Left,
  Right,
  Escape,
  Space,
  F1,
  F2,
  F3,
  F4,
  F5,
  F6,
  F7,
  F8,
  F9,
  F10,
  F11,
  F12,
  Other,
};

// Parses "Enter", "F3", ...; Key::None when unknown.
Key KeyFromName(const std::string& name);
const char* KeyName(Key key);

enum class MouseButton { Left, Right, Middle };

struct InputEvent {
  enum class Type {
    None,
    Quit,  // the window's close button
    KeyDown,
    KeyUp,
    Char,   // a typed character (UTF-8 in `text`, first unit in `ch`)
    Wheel,  // wheel > 0 up, < 0 down
    MouseDown,
    MouseUp,
    MenuClick,  // `name` is the menu item's component name
    MenuOpen,   // a top-level menu was opened; `name` is its component name
    // A control of the value display window: `name` is "StringGrid1" (cell
    // in `x`), "Button1", "Button2" (`text`: the typed frame) or "Button3".
    ValueWindow,
    // The window was activated or uncovered: what it shows is drawn again.
    Activate,
    // A control of the simple cab, train settings or help window: `name` is
    // form and control, "TForm6.Button1" .. "TForm6.Button7",
    // "Tjumpdlg.RadioGroup2" / "Tjumpdlg.RadioGroup4" (item in `x`),
    // "Tjumpdlg.Button1" (OK), or "<form>.Close" for its close button;
    // "Tjumpdlg.Timer1" is the dialog's own timer running out.
    AuxWindow,
  };
  Type type = Type::None;
  Key key = Key::None;  // Key::Other: `ch` holds the key's ASCII code when it has one
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
  char32_t ch = 0;
  std::string text;
  int x = 0;  // client coordinates (below the menu bar)
  int y = 0;
  MouseButton button = MouseButton::Left;
  int wheel = 0;
  std::string name;
};

// An AuxWindow event for the control `name`, with a radio item.
InputEvent AuxWindowEvent(std::string name, int item = 0);

}  // namespace varnok
