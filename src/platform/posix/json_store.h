// The per-user store as one JSON file: an object per key path, JSON numbers for
// integers and JSON strings for strings. Loaded once; every write goes to disk
// at once and atomically. A corrupt or unreadable file reads as empty and is
// kept aside (store.json.corrupt, .corrupt.1, ...) before the first write;
// when it cannot be (a directory in its place), the program runs on defaults
// and says so once. A store that cannot be written (a read-only or full file
// system) is said once too, and the program runs on. Temporary files a killed
// write left behind are removed when the store is opened.
#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>

#include "platform/store.h"

namespace varnok {

class JsonStore final : public Store {
 public:
  // `tell` gets the one message about a store that cannot be written; by
  // default it goes to stderr.
  explicit JsonStore(std::string path, std::function<void(const std::string&)> tell = {});
  ~JsonStore() override;

  // $XDG_CONFIG_HOME/varnok/store.json, XDG_CONFIG_HOME defaulting to
  // $HOME/.config.
  static std::string DefaultStorePath();

  bool OpenKey(const std::string& key, bool create) override;
  std::optional<int32_t> ReadInteger(const std::string& key, const std::string& name) override;
  std::optional<std::string> ReadString(const std::string& key, const std::string& name) override;
  bool WriteInteger(const std::string& key, const std::string& name, int32_t value) override;
  bool WriteString(const std::string& key, const std::string& name,
                   const std::string& value) override;
  bool WriteStrings(const std::string& key,
                    const std::vector<std::pair<std::string, std::string>>& values) override;

 private:
  const nlohmann::json* Find(const std::string& key, const std::string& name) const;
  bool Write(const std::string& key,
             const std::vector<std::pair<std::string, nlohmann::json>>& values);
  bool Persist();
  bool KeepCorruptFileAside();
  void TellOnce(const std::string& message);

  std::string path_;
  std::unique_ptr<nlohmann::json> data_;
  bool corrupt_ = false;
  std::function<void(const std::string&)> tell_;
  bool told_ = false;  // the user was told the store cannot be written
};

}  // namespace varnok
