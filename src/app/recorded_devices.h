// The game controllers and the serial port of a recorded drive. While a drive
// is recorded, every answer they give the drive goes into the recording, in
// the order the drive asked; a replay answers the same questions from the
// recording, so that a drive made with a controller replays bit for bit on a
// machine with nothing plugged in.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "platform/joystick.h"
#include "platform/serial_port.h"

namespace varnok {

class DriveRecorder;
class RecordingReader;

// The answers of a recording, taken in order. A question the recording does
// not have next means the replay has left the recorded drive: Take raises
// std::runtime_error saying so.
class DeviceReplay {
 public:
  explicit DeviceReplay(RecordingReader& reader) : reader_(reader) {}
  nlohmann::json Take(const std::string& call);

 private:
  RecordingReader& reader_;
};

// Raises std::runtime_error when a recorded answer does not read as the
// answer of its call.
void CheckDeviceAnswer(const nlohmann::json& answer);

// Either passes every call on to the real controllers, writing what they
// answered while `recorder` is set, or answers every call from a recording.
class RecordedJoysticks final : public Joysticks {
 public:
  explicit RecordedJoysticks(Joysticks& inner) : inner_(&inner) {}
  explicit RecordedJoysticks(DeviceReplay& replay) : replay_(&replay) {}
  std::vector<JoystickDevice> Devices() override;
  bool Poll(const JoystickDevice& device, JoystickState& state) override;
  DriveRecorder* recorder = nullptr;

 private:
  Joysticks* inner_ = nullptr;
  DeviceReplay* replay_ = nullptr;
};

// The same for the serial port. Closing answers nothing: it is not kept,
// and a replay closes nothing.
class RecordedSerialPort final : public SerialPort {
 public:
  explicit RecordedSerialPort(SerialPort& inner) : inner_(&inner) {}
  explicit RecordedSerialPort(DeviceReplay& replay) : replay_(&replay) {}
  std::vector<std::string> Ports() const override;
  std::string Open(const SerialSettings& settings) override;
  void Close() override;
  bool IsOpen() const override;
  bool TakeReceived(std::vector<std::string>& chunks, std::string& error) override;
  size_t ReceivedBytes() const override;
  DriveRecorder* recorder = nullptr;

 private:
  SerialPort* inner_ = nullptr;
  DeviceReplay* replay_ = nullptr;
};

}  // namespace varnok
