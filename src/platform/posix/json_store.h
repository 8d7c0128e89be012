// The per-user store as one JSON file: an object per key path, JSON numbers for
// integers and JSON strings for strings. Several copies of the program may
// share it (a window drive and headless runs): every write takes an advisory
// lock on store.json.lock beside it, reads the file again and changes only
// the values it was asked to, so no copy erases what another one saved; reads
// see the file anew whenever another copy replaced it. Every write goes to
// disk at once and atomically, through a symbolic link to wherever it leads.
// A corrupt or unreadable file reads as empty (or, when it turns corrupt
// later, as it last read) and is kept aside (store.json.corrupt, .corrupt.1,
// ...) before the next write; when it cannot be (a directory in its place),
// the program runs on defaults and says so once. A store that cannot be
// written (a read-only or full file system) is said once too, and the program
// runs on. Temporary files a killed write left behind are removed when the
// store is opened.
#pragma once

#include <sys/types.h>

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
  // Which file was read last: a replaced file is a new inode or a new time.
  struct Stamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = -1;
    long modifiedSec = 0, modifiedNsec = 0, changedSec = 0, changedNsec = 0;
    bool operator==(const Stamp&) const = default;
  };
  enum class Reading { Absent, Read, Corrupt };

  const nlohmann::json* Find(const std::string& key, const std::string& name);
  void Refresh();
  static std::optional<Stamp> StampOf(const std::string& file);
  static Reading ReadStore(const std::string& file, nlohmann::json& data, Stamp& stamp);
  bool Write(const std::string& key,
             const std::vector<std::pair<std::string, nlohmann::json>>& values);
  bool Persist(const std::string& file, const nlohmann::json& data);
  bool KeepCorruptFileAside(const std::string& file);
  bool CannotWrite();
  void TellOnce(const std::string& message);

  std::string path_;
  std::unique_ptr<nlohmann::json> data_;
  Stamp seen_;  // of the file data_ was read from or written to
  std::function<void(const std::string&)> tell_;
  bool told_ = false;  // the user was told the store cannot be written
};

}  // namespace varnok
