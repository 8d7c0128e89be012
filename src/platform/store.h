// The per-user key/value store that stands in for the registry. Keys are paths
// such as "\Software\Tessaron\varnok"; values are integers or strings and keep
// their type.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace varnok {

class Store {
 public:
  virtual ~Store() = default;
  // Opens (and with create, creates) a key; false when the store is unusable.
  virtual bool OpenKey(const std::string& key, bool create) = 0;
  // nullopt when the key or value is missing or of the other type.
  virtual std::optional<int32_t> ReadInteger(const std::string& key, const std::string& name) = 0;
  virtual std::optional<std::string> ReadString(const std::string& key, const std::string& name) = 0;
  // False when the value could not be written.
  virtual bool WriteInteger(const std::string& key, const std::string& name, int32_t value) = 0;
  virtual bool WriteString(const std::string& key, const std::string& name, const std::string& value) = 0;
};

}  // namespace varnok
