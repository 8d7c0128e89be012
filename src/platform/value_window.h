// What the value display window shows: raw values by label, the first 100
// sound channels, the protection log and the state of its test buttons.
#pragma once

#include <array>
#include <string>
#include <utility>
#include <vector>

namespace varnok {

struct ValueWindowView {
  static constexpr int kGridSide = 10;  // StringGrid1: channel = row x 10 + column

  struct Cell {
    bool playing = false;  // holds a sound and plays it
    int volume = 0;        // hundredths of a decibel
  };

  std::string caption = "Value Display";
  // Label name and text, in the order the window lists them.
  std::vector<std::pair<std::string, std::string>> labels;
  // Bar_Press0, Bar_Press1, Bar_Press6: 0 .. 500.
  std::array<int, 3> bars{};
  std::array<Cell, kGridSide * kGridSide> cells{};
  // Memo1: every protection message of the run, oldest first.
  std::vector<std::string> log;
  bool frozen = false;  // Button3's caption is bold while physics is frozen
};

}  // namespace varnok
