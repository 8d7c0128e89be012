/*
 * Converts between Key values and their names through one table, searched front to back in both
 * directions, and builds AuxWindow events. Names must match exactly, case included. Key::None and
 * Key::Other are not in the table, so KeyFromName never returns Other.
 */
#include "platform/input.h"

#include <array>
#include <utility>

namespace varnok {

namespace {

// The count 23 must equal the entries. More fail to compile. Fewer leave value-initialised pairs
// (Key::None, null name) at the end.
constexpr std::array<std::pair<Key, const char*>, 23> kKeyNames{{
    {Key::Enter, "Enter"},
    {Key::BackSpace, "BackSpace"},
    {Key::ScrollLock, "ScrollLock"},
    {Key::PageUp, "PageUp"},
    {Key::PageDown, "PageDown"},
    {Key::Up, "Up"},
    {Key::Down, "Down"},
    {Key::Left, "Left"},
    {Key::Right, "Right"},
    {Key::Escape, "Escape"},
    {Key::Space, "Space"},
    {Key::F1, "F1"},
    {Key::F2, "F2"},
    {Key::F3, "F3"},
    {Key::F4, "F4"},
    {Key::F5, "F5"},
    {Key::F6, "F6"},
    {Key::F7, "F7"},
    {Key::F8, "F8"},
    {Key::F9, "F9"},
    {Key::F10, "F10"},
    {Key::F11, "F11"},
    {Key::F12, "F12"},
}};

}  // namespace

Key KeyFromName(const std::string& name) {
  for (const auto& [key, keyName] : kKeyNames) {
    if (name == keyName) return key;
  }
  return Key::None;
}

const char* KeyName(Key key) {
  for (const auto& [k, keyName] : kKeyNames) {
    if (k == key) return keyName;
  }
  // Every other key is in the table, so only None and Other get here.
  return key == Key::Other ? "Other" : "None";
}

InputEvent AuxWindowEvent(std::string name, int item) {
  InputEvent event;
  event.type = InputEvent::Type::AuxWindow;
  event.name = std::move(name);
  // The radio item travels in `x`, which holds a coordinate for mouse events.
  event.x = item;
  return event;
}

}  // namespace varnok
