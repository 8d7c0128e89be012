#include "app/jump.h"

#include <vector>

#include "drive/drive.h"
#include "platform/clock.h"
#include "presentation/cab_view.h"
#include "sound/channels.h"

namespace varnok::jump {

namespace {

const std::vector<std::string> kAtsItems = {"入", "切"};
const std::vector<std::string> kEngineItems = {"始動", "運転", "切"};
constexpr int kStart = 0;
constexpr int kRunning = 1;
constexpr int kOff = 2;

const std::vector<std::string>* ItemsOf(const std::string& group) {
  if (group == "RadioGroup2") return &kAtsItems;
  if (group == "RadioGroup4") return &kEngineItems;
  return nullptr;
}

bool HasEngine(const Drive& d) { return d.train.engineType == 0; }

}  // namespace

void P1Click(Drive& d) {
  if (d.auxWindows.trainSettingsShown) return;
  // The engine group keeps what it showed last; only "ATS" follows the drive.
  d.program.auxWindows.atsItem = d.protection.atsPowerOn == 1 ? 0 : 1;
  d.auxWindows.trainSettingsShown = true;
  d.auxWindows.drawnSeconds = -1;
  d.services.window.ShowAuxWindow(AuxWindow::TrainSettings, true);
}

void RadioGroup2Click(Drive& d, int item) {
  AuxWindowsWide& w = d.program.auxWindows;
  if (item < 0 || item >= static_cast<int>(kAtsItems.size()) || item == w.atsItem) return;
  w.atsItem = item;
  if (item == 0) {
    d.protection.atsPowerOn = 1;
    d.program.options.optAts = 0;
    if (MenuItem* stopLines = d.menu.Find("OFF2")) stopLines->checked = false;
  } else {
    d.protection.atsPowerOn = 0;
  }
  ShowCabSprite(d.cabView, d.cabSprites.lampAts1, d.protection.atsPowerOn == 1);
}

void RadioGroup4Click(Drive& d, int item) {
  AuxWindowsWide& w = d.program.auxWindows;
  if (item < 0 || item >= static_cast<int>(kEngineItems.size()) || item == w.engineItem) return;
  // Only a diesel's engine starts and stops; an electric train would lose its
  // traction to a stalled engine it does not have.
  if (!HasEngine(d)) return;
  w.engineItem = item;
  EngineState& e = d.engine;
  if (item == kStart) {
    if (e.engineState == 0) RestartChannel(d, d.train.engineSound2[2]);
    // The sound first; the engine runs once the wait is over, without
    // holding up the frames meanwhile.
    d.auxWindows.engineStartDue = d.services.clock.NowSeconds() + kEngineStartSeconds;
  } else if (item == kOff) {
    // Stopping after a start still waiting: the later choice stands.
    d.auxWindows.engineStartDue = -1;
    if (e.engineState == 1) {
      RestartChannel(d, d.train.engineSound2[3]);
      e.engineState = 0;
    }
  }
}

void Button1Click(Drive& d) {
  d.auxWindows.trainSettingsShown = false;
  d.services.window.ShowAuxWindow(AuxWindow::TrainSettings, false);
}

void Timer1Timer(Drive& d) {
  if (d.auxWindows.engineStartDue < 0) return;
  d.auxWindows.engineStartDue = -1;
  d.engine.engineState = 1;
  d.program.auxWindows.engineItem = kRunning;
}

TrainSettingsView View(const Drive& d) {
  TrainSettingsView view;
  view.atsItem = d.program.auxWindows.atsItem;
  view.engineItem = d.program.auxWindows.engineItem;
  view.engineGroupEnabled = HasEngine(d);
  return view;
}

int ItemOf(const std::string& group, const std::string& item) {
  const std::vector<std::string>* items = ItemsOf(group);
  if (!items) return -1;
  for (size_t i = 0; i < items->size(); ++i) {
    if (item == (*items)[i] || item == std::to_string(i)) return static_cast<int>(i);
  }
  return -1;
}

std::string SelectedCaption(const Drive& d, const std::string& group) {
  const std::vector<std::string>* items = ItemsOf(group);
  const AuxWindowsWide& w = d.program.auxWindows;
  const int item = group == "RadioGroup2" ? w.atsItem : w.engineItem;
  return items && item >= 0 && item < static_cast<int>(items->size()) ? (*items)[item] : "";
}

void Close(Drive& d) {
  // A start still waiting ends as the wait would have: on "運転".
  if (d.auxWindows.engineStartDue >= 0) d.program.auxWindows.engineItem = kRunning;
  d.auxWindows.engineStartDue = -1;
  if (d.auxWindows.trainSettingsShown) Button1Click(d);
}

}  // namespace varnok::jump
