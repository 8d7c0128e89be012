// What the three small windows beside the driving window show: the simple
// cab (notch lamps, buttons, door status), the train settings dialog (its two
// radio groups) and the help window (the operating instructions).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace varnok {

enum class AuxWindow { SimpleCab, TrainSettings, Help };

// "かんたん運転台". Colours are 0xRRGGBB.
struct SimpleCabView {
  uint32_t KN = 0xFFFFFFu;
  std::array<uint32_t, 5> KP{};  // KP1 .. KP5
  std::array<uint32_t, 8> KB{};  // KB1 .. KB8 (KB8 is never shown)
  std::string status;            // StatusBar1
};

// "列車設定": the selected item of each radio group.
struct TrainSettingsView {
  int atsItem = 0;     // RadioGroup2: 0 "入", 1 "切"
  int engineItem = 1;  // RadioGroup4: 0 "始動", 1 "運転", 2 "切"
  // An electric train has no engine to start or stop: the group is greyed.
  bool engineGroupEnabled = true;
};

// The help window: its caption and Memo1's lines.
struct HelpView {
  std::string caption;
  const std::vector<std::string>* lines = nullptr;
};

}  // namespace varnok
