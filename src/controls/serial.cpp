#include "controls/serial.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "controls/gamepad.h"
#include "controls/keyboard.h"
#include "drive/drive.h"
#include "dynamics/NotchCalc.h"
#include "platform/serial_port.h"

namespace varnok {

namespace {

// mascon.dat lines by meaning.
constexpr int kFirstPower = 0;  // 0..5: power 1..6
constexpr int kNeutral = 6;
constexpr int kFirstBrake = 7;      // 7..15: brake 1..9
constexpr int kFirstReverser = 16;  // forward, neutral, reverse
constexpr int kFirstButton = 19;
constexpr char32_t kButtonChars[] = {U' ', U'3', U'7', U'1'};
constexpr int kReverserValues[] = {1, 0, -1};

// Only the code's first characters are compared.
constexpr size_t kCodeLength = 5;

// The value display's caption: what a person can read of the line.
std::string Caption(std::string_view line) {
  std::string shown;
  for (char c : line) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7F) shown += SingleByteText(std::string_view(&c, 1));
  }
  return shown;
}

}  // namespace

std::string SingleByteText(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      text += c;
    } else {
      text += static_cast<char>(0xC0 | (byte >> 6));
      text += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return text;
}

void HandleSerialLine(Drive& d, std::string_view line) {
  HandleState& h = d.handles;
  // 1. A command is a sign of life for the dead-man device.
  ResetDeadMan(d);
  // 2.
  d.controls.valueCaption = Caption(line);
  // 3. Every code is compared on its own, in the order of the file.
  const std::string_view key = line.substr(0, kCodeLength);
  const std::vector<std::string>& codes = d.settings.masconCodes;
  auto matches = [&](int code) {
    return code < static_cast<int>(codes.size()) && codes[static_cast<size_t>(code)] == key;
  };
  for (int code = kFirstPower; code < kFirstReverser; ++code) {
    if (!matches(code)) continue;
    if (code < kNeutral) {
      h.powerHandle = ControllerPosition(d, code - kFirstPower + 1);
      h.brakeHandle = 0;
    } else if (code == kNeutral) {
      h.powerHandle = 0;
      h.brakeHandle = 0;
    } else {
      h.powerHandle = 0;
      h.brakeHandle = ControllerPosition(d, -(code - kFirstBrake + 1));
    }
    MarkAllChanged(d);
    masconupdate(d);
  }
  EndSuppressionByPower(d);
  // The reverser moves only at a standstill; a controller has no interlock.
  for (int i = 0; i < 3; ++i) {
    if (matches(kFirstReverser + i) && std::fabs(static_cast<double>(d.motion.speedKmh)) <= 1) {
      h.reverser = kReverserValues[i];
      masconupdate(d);
    }
  }
  for (int i = 0; i < 4; ++i) {
    if (matches(kFirstButton + i)) PostChar(d, kButtonChars[i]);
  }
}

void RxChar(Drive& d, std::string_view chunk) {
  std::string& rx = d.controls.rxResult;
  const size_t room = kMaxSerialLine - std::min(rx.size(), kMaxSerialLine);
  const size_t end = chunk.find('\r');
  if (end == std::string_view::npos) {
    rx.append(chunk.substr(0, room));
    return;
  }
  // The line ends at its carriage return, so a code shorter than five
  // characters can match; whatever follows in the same chunk goes with it.
  std::string line;
  line.swap(rx);
  line.append(chunk.substr(0, std::min(end, room)));
  // The line feed of a controller that ends its lines with CR LF arrives
  // first in the next line.
  const size_t start = std::min(line.find_first_not_of('\n'), line.size());
  HandleSerialLine(d, std::string_view(line).substr(start));
}

void SerialStep(Drive& d) {
  SerialPort* port = d.services.serial;
  if (!port || !d.controls.comOpened) return;
  std::vector<std::string> chunks;
  std::string error;
  const bool ok = port->TakeReceived(chunks, error);
  for (const std::string& chunk : chunks) RxChar(d, chunk);
  if (ok) return;
  d.controls.comOpened = false;
  COMClosed(d);
  d.services.window.MessageBox("TSマスコンのポート " + d.controls.comSettings.port +
                               " との接続が切れました。\n" + error);
}

void Connect1Click(Drive& d) {
  if (d.controls.comOpened) {
    CloseComPort(d);
    return;
  }
  SerialPort* port = d.services.serial;
  if (!port) {
    d.services.window.MessageBox("シリアルポートを使えません。");
    return;
  }
  const std::string error = port->Open(d.controls.comSettings);
  if (!error.empty()) {
    d.services.window.MessageBox(error);
    return;
  }
  d.controls.comOpened = true;
  COMOpened(d);
}

void CloseComPort(Drive& d) {
  if (!d.controls.comOpened) return;
  if (d.services.serial) d.services.serial->Close();
  d.controls.comOpened = false;
  COMClosed(d);
}

void COMOpened(Drive& d) {
  if (MenuItem* item = d.menu.Find("Connect1")) item->checked = true;
}

void COMClosed(Drive& d) {
  if (MenuItem* item = d.menu.Find("Connect1")) item->checked = false;
}

}  // namespace varnok
