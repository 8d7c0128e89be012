// Serial master controllers: the driving window's port ComPort1. Received
// text is gathered into lines; the first five characters of a line are
// looked up in the codes of mascon.dat, whose position says what each means.
#pragma once

#include <string>
#include <string_view>

namespace varnok {

struct Drive;

// A line never grows past this: a line of noise without carriage returns
// must not eat memory, and only its first characters count.
inline constexpr size_t kMaxSerialLine = 256;

// One receive event: the characters as they arrived.
void RxChar(Drive& d, std::string_view chunk);
// One complete command line.
void HandleSerialLine(Drive& d, std::string_view line);

// The serial step of the 100 ms timer: every chunk the port received since,
// in order. A port that failed (its device unplugged) is closed with a
// message.
void SerialStep(Drive& d);

// Connect1: opens the port with the window's settings, or closes it when it
// is open. A port that cannot be opened is reported in a message box.
void Connect1Click(Drive& d);
// Closes the port if it is open.
void CloseComPort(Drive& d);
// The port's after-open and after-close events: the Connect1 item shows
// whether the port is open.
void COMOpened(Drive& d);
void COMClosed(Drive& d);

// Received bytes as text: each byte one character (Latin-1), so that any
// noise can be shown and printed.
std::string SingleByteText(std::string_view bytes);

}  // namespace varnok
