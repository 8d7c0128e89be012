// The per-user store kept in memory, for headless runs and tests.
#pragma once

#include <map>
#include <variant>

#include "platform/store.h"

namespace varnok {

class MemoryStore final : public Store {
 public:
  // An unusable store fails every call, as a store that cannot be opened does.
  void SetUnusable(bool unusable) { unusable_ = unusable; }

  bool OpenKey(const std::string& key, bool create) override;
  std::optional<int32_t> ReadInteger(const std::string& key, const std::string& name) override;
  std::optional<std::string> ReadString(const std::string& key, const std::string& name) override;
  bool WriteInteger(const std::string& key, const std::string& name, int32_t value) override;
  bool WriteString(const std::string& key, const std::string& name,
                   const std::string& value) override;

 private:
  using Value = std::variant<int32_t, std::string>;
  template <typename T>
  std::optional<T> Read(const std::string& key, const std::string& name) const;
  bool Write(const std::string& key, const std::string& name, Value value);

  std::map<std::string, std::map<std::string, Value>> keys_;
  bool unusable_ = false;
};

}  // namespace varnok
