// The contents of the serial port's setup dialog, drawn with Dear ImGui
// inside a modal popup: the port (picked from the list or typed in), speed,
// data bits, stop bits, parity and flow control.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "platform/serial_port.h"

namespace varnok {

class SerialSetupForm {
 public:
  enum class Answer { None, Ok, Cancel };

  // Every caption the form shows, for the font.
  static constexpr const char* kTitle = "シリアルポートの設定";
  static const std::string& Captions();

  SerialSetupForm(const SerialSettings& settings, std::vector<std::string> ports);

  // One frame of the form inside the open popup; an answer once a button
  // gave one.
  Answer Draw();
  // The settings as the form holds them.
  SerialSettings Settings() const;

 private:
  Answer DrawFields();

  SerialSettings settings_;
  std::vector<std::string> ports_;
  std::array<char, 256> path_{};
};

}  // namespace varnok
