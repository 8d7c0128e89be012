// The drive's live variables by name, for --print-state and the trace
// recorder. Each subsystem adds the variables it owns.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace varnok {

struct Drive;

struct StateVar {
  const char* name;
  std::function<nlohmann::json(const Drive&)> value;
};

const std::vector<StateVar>& DriveStateVars();
// nullptr when no variable has this name.
const StateVar* FindStateVar(const std::string& name);

// Every variable, the visible sprites and the given message boxes.
nlohmann::json DriveStateJson(const Drive& d, const std::vector<std::string>& messages);

}  // namespace varnok
