// The per-user key/value store that stands in for the registry. Keys are paths
// such as "\Software\Tessaron\varnok"; values are integers or strings and keep
// their type.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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
  // Several strings of one key at once: a store that can fail half-way
  // writes them in one step, so that either all of them are kept or none.
  virtual bool WriteStrings(const std::string& key,
                            const std::vector<std::pair<std::string, std::string>>& values) {
    for (const auto& [name, value] : values) {
      if (!WriteString(key, name, value)) return false;
    }
    return true;
  }
};

}  // namespace varnok
