// The headless runner: the title's train choice and a whole drive on a
// virtual clock, driven by a script of commands.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/device_script.h"
#include "platform/input.h"

namespace varnok {

struct HeadlessOptions {
  std::string dataDir;
  std::string route;
  std::string train;
  int startStation = 0;
  std::string scriptFile;
  long double seconds = 60;
  bool printState = false;
  std::string traceFile;
  std::vector<std::string> traceVars;
  std::string screenshot;
  std::string storeFile;  // a JSON store; in memory when empty
  std::string recordFile;  // writes the drive's recording here
  std::string replayFile;  // replays this recording instead of a script
  bool autodrive = false;  // the automatic driver drives
};

struct ScriptCommand {
  long double time = 0;
  InputEvent event;
  // A joy or serial command plays a device instead of posting the event.
  std::optional<DeviceCommand> device;
};

// One command per line, '#' starts a comment:
//   <seconds> char <c>           (space for a blank)
//   <seconds> key [shift+]<name>
//   <seconds> keyup [shift+]<name>
//   <seconds> wheel up|down
//   <seconds> menu <component name>
//   <seconds> joy ... | serial ...  (app/device_script.h)
// Raises std::runtime_error naming the line on anything else.
std::vector<ScriptCommand> ParseScript(const std::string& text);

// Exit status: 0 after the run, 1 after a fatal data error or a drive that
// could not start (the message is on stderr).
int RunHeadless(const HeadlessOptions& options);

}  // namespace varnok
