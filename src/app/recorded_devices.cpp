/*
 * Wraps the platform's controller and serial-port interfaces so that each call either goes to the
 * real device or is answered from a recording through DeviceReplay. On the live path, while a
 * recorder is set, each answer is also written as a JSON answer tagged with its call name. Raw
 * bytes such as names, GUIDs, port names, received chunks and error text travel as JSON text with
 * one code point per byte, and TextBytes turns them back. Each answer kind has one reader
 * (DevicesFrom, PollFrom and the rest), shared by the replay path and by CheckDeviceAnswer, so a
 * malformed answer is refused as soon as the recording is read.
 */
#include "app/recorded_devices.h"

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "app/recording.h"

namespace varnok {

namespace {

using nlohmann::json;

// The range of a signed 16-bit axis; triggers are read within 0..kAxisMax.
constexpr int64_t kAxisMin = -32768;
constexpr int64_t kAxisMax = 32767;

// Bytes as JSON text: each byte one code point 0..255, so that whatever a
// device or a serial line gives (garbage included) goes through unchanged.
std::string BytesText(const std::string& bytes) {
  std::string out;
  for (unsigned char b : bytes) {
    if (b < 0x80) {
      out += static_cast<char>(b);
    } else {
      // A byte at or above 0x80 becomes two UTF-8 bytes whose lead is always 0xC2 or 0xC3, since b
      // >> 6 is 2 or 3: 0xE9 becomes 0xC3 0xA9.
      out += static_cast<char>(0xC0 | (b >> 6));
      out += static_cast<char>(0x80 | (b & 0x3F));
    }
  }
  return out;
}

// The inverse of BytesText for member `name` of j. Only ASCII and two-byte sequences led by 0xC2
// or 0xC3 are accepted, so a code point above 0xFF, or a lead byte at the very end, throws
// std::runtime_error naming the member.
std::string TextBytes(const json& j, const char* name) {
  const std::string text = j.at(name).get<std::string>();
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if ((c == 0xC2 || c == 0xC3) && i + 1 < text.size()) {
      // The lead's low two bits are the byte's top two: 0xC3 0xA9 gives (3 << 6) | 0x29 = 0xE9.
      out += static_cast<char>(((c & 0x03) << 6) | (static_cast<unsigned char>(text[++i]) & 0x3F));
    } else {
      throw std::runtime_error(std::string("bad bytes in ") + name);
    }
  }
  return out;
}

// Packs flag i into bit i of the mask; SetBits reverses it, reading only the low N bits.
template <size_t N>
uint32_t Bits(const std::array<bool, N>& bits) {
  uint32_t mask = 0;
  for (size_t i = 0; i < N; ++i) mask |= bits[i] ? 1u << i : 0u;
  return mask;
}

template <size_t N>
void SetBits(std::array<bool, N>& bits, int64_t mask) {
  for (size_t i = 0; i < N; ++i) bits[i] = (mask >> i) & 1;
}

json StateJson(const JoystickState& s) {
  return {{"x", s.x},           {"y", s.y},          {"buttons", Bits(s.buttons)},
          {"leftX", s.leftX},   {"leftY", s.leftY},  {"leftTrigger", s.leftTrigger},
          {"rightTrigger", s.rightTrigger},          {"pad", Bits(s.pad)}};
}

// Each member is range-checked before the cast, so an out-of-range number, a fraction or a missing
// member throws instead of wrapping into an int. Each button mask is capped at one bit per button:
// (1 << kButtons) - 1.
JoystickState StateFromJson(const json& j) {
  JoystickState s;
  s.x = static_cast<int>(RecordedWhole(j, "x", kAxisMin, kAxisMax));
  s.y = static_cast<int>(RecordedWhole(j, "y", kAxisMin, kAxisMax));
  SetBits(s.buttons, RecordedWhole(j, "buttons", 0, (1 << JoystickState::kButtons) - 1));
  s.leftX = static_cast<int>(RecordedWhole(j, "leftX", kAxisMin, kAxisMax));
  s.leftY = static_cast<int>(RecordedWhole(j, "leftY", kAxisMin, kAxisMax));
  s.leftTrigger = static_cast<int>(RecordedWhole(j, "leftTrigger", 0, kAxisMax));
  s.rightTrigger = static_cast<int>(RecordedWhole(j, "rightTrigger", 0, kAxisMax));
  SetBits(s.pad, RecordedWhole(j, "pad", 0, (1 << static_cast<int>(PadButton::Count)) - 1));
  return s;
}

json Texts(const std::vector<std::string>& texts) {
  json list = json::array();
  for (const std::string& t : texts) list.push_back(BytesText(t));
  return list;
}

std::vector<std::string> TextsFromJson(const json& j, const char* name) {
  std::vector<std::string> out;
  const json& list = j.at(name);
  if (!list.is_array()) throw std::runtime_error(std::string("bad list ") + name);
  // Each item is wrapped in a one-member object so that TextBytes can read it by name; an item
  // that is not a string throws from get, and Read prefixes that message with the call.
  for (const json& t : list) out.push_back(TextBytes(json{{"text", t}}, "text"));
  return out;
}

}  // namespace

// Answers must come in exactly the recorded order. A step of another kind, or an answer to another
// call, throws instead of being skipped, since a skipped step would shift every later answer onto
// the wrong call.
json DeviceReplay::Take(const std::string& call) {
  RecordedStep step;
  // Past the end mark the drive is being closed: nothing is plugged in then.
  if (!reader_.Next(step)) return nullptr;
  if (step.kind != RecordedStep::Kind::Device) {
    throw std::runtime_error("the replay left the recorded drive: it asked the devices (" + call +
                             ") where the recording goes on with another step");
  }
  json answer = json::parse(step.device);
  // A missing call member reads as empty, which never equals a call name passed here.
  if (answer.value("call", std::string()) != call) {
    throw std::runtime_error("the replay left the recorded drive: it asked the devices (" + call +
                             ") where the recording has the answer to " +
                             answer.value("call", std::string("?")));
  }
  return answer;
}

namespace {

// The recorded answers, read back. Each raises std::runtime_error on an
// answer that does not read; a null answer (past the end mark) is nothing.
std::vector<JoystickDevice> DevicesFrom(const json& answer) {
  std::vector<JoystickDevice> devices;
  if (answer.is_null()) return devices;
  for (const json& d : answer.at("devices")) {
    devices.push_back({TextBytes(d, "name"), TextBytes(d, "guid"), d.at("gamepad").get<bool>()});
  }
  return devices;
}

bool PollFrom(const json& answer, JoystickState& state) {
  // When not attached, state is left untouched, matching the recorder, which writes no state then.
  if (answer.is_null() || !answer.at("attached").get<bool>()) return false;
  state = StateFromJson(answer.at("state"));
  return true;
}

std::vector<std::string> PortsFrom(const json& answer) {
  return answer.is_null() ? std::vector<std::string>{} : TextsFromJson(answer, "ports");
}

std::string OpenFrom(const json& answer) {
  // Past the end mark, an open reads as failed with this text. Otherwise the recorded text is
  // returned exactly as the real port gave it, an empty one included.
  return answer.is_null() ? std::string("the recording ends here") : TextBytes(answer, "error");
}

bool IsOpenFrom(const json& answer) { return !answer.is_null() && answer.at("open").get<bool>(); }

bool ReceivedFrom(const json& answer, std::vector<std::string>& chunks, std::string& error) {
  // No answer appends nothing and reports success. Otherwise the recorded chunks are appended
  // after whatever chunks already holds, and error is set only when the recorded ok is false.
  if (answer.is_null()) return true;
  for (std::string& chunk : TextsFromJson(answer, "chunks")) chunks.push_back(std::move(chunk));
  const bool ok = answer.at("ok").get<bool>();
  if (!ok) error = TextBytes(answer, "error");
  return ok;
}

size_t BytesFrom(const json& answer) {
  // INT64_MAX as the bound keeps a negative value, or one beyond int64_t, from reaching the cast
  // to size_t.
  return answer.is_null() ? size_t{0}
                          : static_cast<size_t>(RecordedWhole(answer, "bytes", 0, INT64_MAX));
}

// The library's own exceptions (a member missing, a text for a number) say
// which answer they come from.
template <typename F>
auto Read(const json& answer, F read) {
  try {
    return read();
  } catch (const std::exception& e) {
    throw std::runtime_error("bad recorded answer to " + answer.value("call", std::string("?")) +
                             ": " + e.what());
  }
}

}  // namespace

// Runs the reader for the answer's call and drops its result, so the recording reader can refuse a
// malformed answer when it loads the line; state, chunks and error are only scratch targets. Any
// failure, an unknown call included, comes out as "bad recorded answer to <call>".
void CheckDeviceAnswer(const json& answer) {
  const std::string call = answer.value("call", std::string());
  JoystickState state;
  std::vector<std::string> chunks;
  std::string error;
  Read(answer, [&] {
    if (call == "joysticks") {
      DevicesFrom(answer);
    } else if (call == "poll") {
      PollFrom(answer, state);
    } else if (call == "ports") {
      PortsFrom(answer);
    } else if (call == "open") {
      OpenFrom(answer);
    } else if (call == "isOpen") {
      IsOpenFrom(answer);
    } else if (call == "received") {
      ReceivedFrom(answer, chunks, error);
    } else if (call == "receivedBytes") {
      BytesFrom(answer);
    } else {
      throw std::runtime_error("no such device call");
    }
    return 0;
  });
}

std::vector<JoystickDevice> RecordedJoysticks::Devices() {
  if (replay_) {
    const json answer = replay_->Take("joysticks");
    return Read(answer, [&] { return DevicesFrom(answer); });
  }
  // Live path: the real device answers first, and only then is that same answer written, so the
  // recording holds exactly what the drive was given.
  std::vector<JoystickDevice> devices = inner_->Devices();
  if (recorder) {
    json list = json::array();
    for (const JoystickDevice& d : devices) {
      list.push_back(
          {{"name", BytesText(d.name)}, {"guid", BytesText(d.guid)}, {"gamepad", d.gamepad}});
    }
    recorder->Device({{"call", "joysticks"}, {"devices", list}});
  }
  return devices;
}

bool RecordedJoysticks::Poll(const JoystickDevice& device, JoystickState& state) {
  if (replay_) {
    const json answer = replay_->Take("poll");
    return Read(answer, [&] { return PollFrom(answer, state); });
  }
  const bool attached = inner_->Poll(device, state);
  if (recorder) {
    json answer = {{"call", "poll"}, {"attached", attached}};
    if (attached) answer["state"] = StateJson(state);
    recorder->Device(answer);
  }
  return attached;
}

std::vector<std::string> RecordedSerialPort::Ports() const {
  if (replay_) {
    const json answer = replay_->Take("ports");
    return Read(answer, [&] { return PortsFrom(answer); });
  }
  std::vector<std::string> ports = inner_->Ports();
  if (recorder) recorder->Device({{"call", "ports"}, {"ports", Texts(ports)}});
  return ports;
}

std::string RecordedSerialPort::Open(const SerialSettings& settings) {
  if (replay_) {
    const json answer = replay_->Take("open");
    return Read(answer, [&] { return OpenFrom(answer); });
  }
  const std::string error = inner_->Open(settings);
  if (recorder) recorder->Device({{"call", "open"}, {"error", BytesText(error)}});
  return error;
}

void RecordedSerialPort::Close() {
  // Only a live wrapper has inner_. A replay wrapper closes nothing, and neither kind writes
  // anything, so Close takes no step from the recording.
  if (inner_) inner_->Close();
}

bool RecordedSerialPort::IsOpen() const {
  if (replay_) {
    const json answer = replay_->Take("isOpen");
    return Read(answer, [&] { return IsOpenFrom(answer); });
  }
  const bool open = inner_->IsOpen();
  if (recorder) recorder->Device({{"call", "isOpen"}, {"open", open}});
  return open;
}

bool RecordedSerialPort::TakeReceived(std::vector<std::string>& chunks, std::string& error) {
  if (replay_) {
    const json answer = replay_->Take("received");
    return Read(answer, [&] { return ReceivedFrom(answer, chunks, error); });
  }
  // inner_ appends to chunks, which may already hold earlier chunks. Only those appended by this
  // call are recorded, so a replay, which appends them the same way, ends with the same vector.
  const size_t before = chunks.size();
  const bool ok = inner_->TakeReceived(chunks, error);
  if (recorder) {
    const std::vector<std::string> taken(chunks.begin() + static_cast<long>(before), chunks.end());
    json answer = {{"call", "received"}, {"ok", ok}, {"chunks", Texts(taken)}};
    if (!ok) answer["error"] = BytesText(error);
    recorder->Device(answer);
  }
  return ok;
}

size_t RecordedSerialPort::ReceivedBytes() const {
  if (replay_) {
    const json answer = replay_->Take("receivedBytes");
    return Read(answer, [&] { return BytesFrom(answer); });
  }
  const size_t bytes = inner_->ReceivedBytes();
  if (recorder) recorder->Device({{"call", "receivedBytes"}, {"bytes", bytes}});
  return bytes;
}

}  // namespace varnok
