/*
 * Builds the Controller menu from the drive's state and handles its clicks by item name.
 * ControllerMenu lays out the type, device, serial and debug items and sets each check mark.
 * ControllerMenuClick acts on a name, then RefreshControllerMenu rebuilds the menu in place.
 * Device items index d.controls.menuDevices, the list cached when devices were last listed, so a
 * click picks from what the menu showed.
 */
#include "app/controller_menu.h"

#include <array>

#include "controls/gamepad.h"
#include "controls/serial.h"
#include "drive/drive.h"
#include "platform/joystick.h"
#include "platform/serial_port.h"

namespace varnok {

namespace {

// The controller types in menu order, controllerType 0 to 4.
constexpr std::array<const char*, 5> kTypeItems{"COM11", "COM21", "COM31", "COM41", "COM51"};
// The devices item's name begins with kDevicePrefix, so the click handler must exclude it before
// reading a device number.
constexpr const char* kDevicesItem = "JoyDevices";
constexpr const char* kDevicePrefix = "JoyDevice";

MenuItem Item(std::string name, std::string caption) {
  MenuItem item;
  item.name = std::move(name);
  item.caption = std::move(caption);
  return item;
}

// A device's own name, its ampersands shown as they are.
std::string Shown(const std::string& name) {
  std::string shown;
  for (char c : name) {
    shown += c;
    if (c == '&') shown += '&';
  }
  return shown;
}

// The controllers to choose from: those attached, and the one in use even
// while it is unplugged.
void FillDevices(MenuItem& devices, const Drive& d) {
  const ControllerState& c = d.program.controller;
  devices.caption = c.bound.Empty() ? "使用するコントローラ(&B)"
                                    : "使用するコントローラ(&B): " + Shown(c.bound.name);
  devices.items.clear();
  bool boundListed = false;
  for (size_t i = 0; i < d.controls.menuDevices.size(); ++i) {
    const JoystickDevice& device = d.controls.menuDevices[i];
    // Items are numbered from 1, so JoyDevice1 is menuDevices[0]; ControllerMenuClick subtracts
    // the 1 back.
    MenuItem item = Item(kDevicePrefix + std::to_string(i + 1), Shown(device.name));
    item.checked = device.SameAs(c.bound);
    boundListed |= item.checked;
    devices.items.push_back(item);
  }
  // A bound controller missing from the list still shows, checked and disabled, so the choice in
  // use stays visible.
  if (!c.bound.Empty() && !boundListed) {
    MenuItem item = Item("JoyBound", Shown(c.bound.name) + "（未接続）");
    item.checked = true;
    item.enabled = false;
    devices.items.push_back(item);
  }
  if (devices.items.empty()) {
    MenuItem none = Item("JoyNone", "（コントローラが接続されていません）");
    none.enabled = false;
    devices.items.push_back(none);
  }
}

void SetType(Drive& d, int type) {
  d.program.controllerType = type;
  if (type == kNoController) return;
  Joysticks* joysticks = d.services.joysticks;
  if (!joysticks) return;
  // A type that cannot use the bound controller takes the first that it can.
  const ControllerState& c = d.program.controller;
  // The binding stays unless the new type is kGamepad and the bound device is no gamepad;
  // otherwise, or with nothing bound, the first usable device is bound, and none found leaves the
  // binding unchanged.
  if (!c.bound.Empty() && (type != kGamepad || c.bound.gamepad)) return;
  if (std::optional<JoystickDevice> first = FirstUsable(joysticks->Devices(), type)) {
    BindController(d.program, *first);
  }
}

void Setup1Click(Drive& d) {
  // The dialog edits a copy, so a cancelled dialog leaves comSettings untouched.
  SerialSettings settings = d.controls.comSettings;
  const std::vector<std::string> ports =
      d.services.serial ? d.services.serial->Ports() : std::vector<std::string>{};
  if (!d.services.window.SerialSetupDialog(settings, ports)) return;
  d.controls.comSettings = settings;
  // An open port takes the new settings at once.
  if (d.controls.comOpened) {
    CloseComPort(d);
    Connect1Click(d);
  }
}

void debug1Click(Drive& d) {
  d.controls.debugCaption = !d.controls.debugCaption;
  if (!d.controls.debugCaption) d.services.window.SetTitle(d.route.lineName);
}

}  // namespace

MenuItem ControllerMenu(const Drive& d, const std::string& caption) {
  MenuItem menu = Item("Controller1", caption);
  const char* typeCaptions[] = {"標準/TSマスコン(&N)", "Windows用電車運転コントローラ(&U)",
                                "PS用電車運転コントローラ(&M)", "三鶯重工 OHC-PC01(&S)",
                                "ゲームコントローラ(&G)"};
  for (size_t i = 0; i < kTypeItems.size(); ++i) {
    menu.items.push_back(Item(kTypeItems[i], typeCaptions[i]));
  }
  menu.items.push_back(Item("ControllerSep1", "-"));
  menu.items.push_back(Item(kDevicesItem, ""));
  menu.items.push_back(Item("ControllerSep2", "-"));
  menu.items.push_back(Item("Setup1", "TSマスコン（設定）(&P)"));
  menu.items.push_back(Item("Connect1", "TSマスコン（接続）(&C)"));
  menu.items.push_back(Item("ControllerSep3", "-"));
  menu.items.push_back(Item("debug1", "デバッグオプション(&D)"));
  // Check marks are set by item name after the layout, so each rebuild follows the drive's current
  // state.
  for (MenuItem& item : menu.items) {
    for (size_t type = 0; type < kTypeItems.size(); ++type) {
      if (item.name == kTypeItems[type]) {
        item.checked = d.program.controllerType == static_cast<int>(type);
      }
    }
    if (item.name == kDevicesItem) FillDevices(item, d);
    if (item.name == "Connect1") item.checked = d.controls.comOpened;
    if (item.name == "debug1") item.checked = d.controls.debugCaption;
  }
  return menu;
}

void RefreshControllerMenu(Drive& d, bool listDevices) {
  MenuItem* menu = d.menu.Find("Controller1");
  if (!menu) return;
  if (listDevices) {
    d.controls.menuDevices =
        d.services.joysticks ? d.services.joysticks->Devices() : std::vector<JoystickDevice>{};
  }
  *menu = ControllerMenu(d, menu->caption);
}

bool ControllerMenuClick(Drive& d, const std::string& name) {
  bool listDevices = false;
  // Reads the number digit by digit and stops once it already exceeds the list, so long inputs
  // cannot overflow: with 3 devices "JoyDevice12" fails below, "JoyDevice123" at its third digit,
  // and "JoyDevice0" gives 0.
  if (name.rfind(kDevicePrefix, 0) == 0 && name != kDevicesItem) {
    size_t index = 0;
    for (char c : name.substr(std::string(kDevicePrefix).size())) {
      if (c < '0' || c > '9' || index > d.controls.menuDevices.size()) return false;
      index = index * 10 + static_cast<size_t>(c - '0');
    }
    if (index < 1 || index > d.controls.menuDevices.size()) return false;
    BindController(d.program, d.controls.menuDevices[index - 1]);
  } else if (name == "Setup1") {
    Setup1Click(d);
  } else if (name == "Connect1") {
    Connect1Click(d);
  } else if (name == "debug1") {
    debug1Click(d);
  } else {
    size_t type = 0;
    while (type < kTypeItems.size() && name != kTypeItems[type]) ++type;
    // An unknown name returns false without touching the menu.
    if (type == kTypeItems.size()) return false;
    SetType(d, static_cast<int>(type));
    listDevices = true;
  }
  // Devices are re-listed only after a type change to a real controller; other clicks rebuild from
  // the cached list, keeping device numbers matched.
  RefreshControllerMenu(d, listDevices && d.program.controllerType != kNoController);
  return true;
}

}  // namespace varnok
