#include "platform/posix/json_store.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>

namespace varnok {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Only a regular file is read; a directory or a device in its place, or a
// read error, is no text.
std::optional<std::string> ReadWholeFile(const std::string& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return std::nullopt;
  try {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    if (file.bad()) return std::nullopt;
    return text;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// The store is an object of objects of values (a value that is itself a list
// or an object is tolerated and reads as absent): text nested deeper is not a
// store, and is refused before a parser or a printer recurses into it.
bool NestsDeeperThan(std::string_view text, int most) {
  int depth = 0;
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '{' || c == '[') {
      if (++depth > most) return true;
    } else if (c == '}' || c == ']') {
      --depth;
    }
  }
  return false;
}

// Temporary files of a write that never finished (the process was killed
// between creating and renaming one). A file younger than a minute may
// belong to a write in progress in another instance and is left alone.
void RemoveStaleTemporaries(const std::string& path) {
  const fs::path store(path);
  const std::string prefix = store.filename().string() + ".tmp.";
  std::error_code ec;
  const auto now = fs::file_time_type::clock::now();
  for (fs::directory_iterator it(store.parent_path().empty() ? "." : store.parent_path(), ec), end;
       !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) continue;
    std::error_code timeError;
    const auto written = fs::last_write_time(it->path(), timeError);
    if (timeError || now - written < std::chrono::minutes(1)) continue;
    if (!it->is_regular_file(timeError)) continue;
    fs::remove(it->path(), timeError);
  }
}

bool IsStoreShape(const json& data) {
  if (!data.is_object()) return false;
  for (const auto& values : data) {
    if (!values.is_object()) return false;
  }
  return true;
}

bool WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return false;
    text.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

// True only once the text is on the disk.
bool WriteSyncAndClose(int fd, std::string_view text) {
  bool ok = WriteAll(fd, text) && ::fsync(fd) == 0;
  return ::close(fd) == 0 && ok;
}

// Makes a rename or link in `dir` survive a crash.
void SyncDirectory(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

std::string DirectoryOf(const std::string& path) {
  std::string dir = fs::path(path).parent_path().string();
  return dir.empty() ? "." : dir;
}

// Keeps the file `from` also under the name `to`, never replacing an existing
// `to`. Returns 0 or the errno that stopped it.
int KeepAs(const std::string& from, const std::string& to) {
  if (::link(from.c_str(), to.c_str()) == 0) return 0;
  if (errno == EEXIST || errno == ENOENT) return errno;
  // A file system without hard links: copy instead.
  auto text = ReadWholeFile(from);
  if (!text) return EIO;
  int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return errno;
  if (WriteSyncAndClose(fd, *text)) return 0;
  ::unlink(to.c_str());
  return EIO;
}

// The file a store path names, its symbolic links followed: the store is
// written where the link leads, so the link stays a link.
std::string ThroughLinks(std::string path) {
  constexpr int kMostLinks = 40;  // as the kernel's own limit
  for (int i = 0; i < kMostLinks; ++i) {
    std::error_code ec;
    if (!fs::is_symlink(path, ec)) return path;
    const fs::path target = fs::read_symlink(path, ec);
    if (ec) return path;
    path = (target.is_absolute() ? target : fs::path(path).parent_path() / target).string();
  }
  return path;
}

// Holds an exclusive advisory lock on the lock file beside the store while it
// lives. Without one (a read-only file system, no room for the lock file) the
// write goes on unlocked and meets the same error itself.
class StoreLock {
 public:
  explicit StoreLock(const std::string& file) {
    const std::string lock = file + ".lock";
    fd_ = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) fd_ = ::open(lock.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) return;
    while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  ~StoreLock() {
    if (fd_ >= 0) ::close(fd_);  // closing lets the lock go
  }
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;

 private:
  int fd_ = -1;
};

std::string HomeDir() {
  const char* home = std::getenv("HOME");
  if (home && *home) return home;
  const passwd* user = ::getpwuid(::getuid());
  return user && user->pw_dir ? user->pw_dir : ".";
}

}  // namespace

JsonStore::JsonStore(std::string path, std::function<void(const std::string&)> tell)
    : path_(std::move(path)),
      data_(std::make_unique<json>(json::object())),
      tell_(std::move(tell)) {
  if (!tell_)
    tell_ = [](const std::string& message) { std::cerr << "varnok: " << message << '\n'; };
  const std::string file = ThroughLinks(path_);
  RemoveStaleTemporaries(file);
  ReadStore(file, *data_, seen_);
}

JsonStore::~JsonStore() = default;

std::string JsonStore::DefaultStorePath() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // Relative values are invalid and ignored, as the XDG base directory rules say.
  std::string base = config && config[0] == '/' ? config : HomeDir() + "/.config";
  return base + "/varnok/store.json";
}

std::optional<JsonStore::Stamp> JsonStore::StampOf(const std::string& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return std::nullopt;
  return Stamp{st.st_dev,          st.st_ino,         st.st_size,        st.st_mtim.tv_sec,
               st.st_mtim.tv_nsec, st.st_ctim.tv_sec, st.st_ctim.tv_nsec};
}

// Only a store-shaped file fills `data`; an empty or missing one is an empty
// store, anything else (a directory, a device, text that is not a store) is
// corrupt and leaves `data` as it was.
JsonStore::Reading JsonStore::ReadStore(const std::string& file, json& data, Stamp& stamp) {
  const std::optional<Stamp> now = StampOf(file);
  stamp = now.value_or(Stamp{});
  if (!now) {
    if (errno != ENOENT) return Reading::Corrupt;
    data = json::object();
    return Reading::Absent;
  }
  auto text = ReadWholeFile(file);
  if (text && text->empty()) {
    data = json::object();
    return Reading::Absent;
  }
  json parsed = text && !NestsDeeperThan(*text, 3) ? json::parse(*text, nullptr, false)
                                                   : json(json::value_t::discarded);
  if (parsed.is_discarded() || !IsStoreShape(parsed)) return Reading::Corrupt;
  data = std::move(parsed);
  return Reading::Read;
}

// Another copy of the program may have replaced the file since it was read.
// A file that turned corrupt keeps what was read last, to be written back.
void JsonStore::Refresh() {
  const std::string file = ThroughLinks(path_);
  if (StampOf(file).value_or(Stamp{}) == seen_) return;
  ReadStore(file, *data_, seen_);
}

bool JsonStore::OpenKey(const std::string& key, bool create) {
  Refresh();
  if (data_->contains(key)) return true;
  if (!create) return false;
  return Write(key, {});
}

const json* JsonStore::Find(const std::string& key, const std::string& name) {
  Refresh();
  auto values = data_->find(key);
  if (values == data_->end()) return nullptr;
  auto value = values->find(name);
  return value == values->end() ? nullptr : &*value;
}

std::optional<int32_t> JsonStore::ReadInteger(const std::string& key, const std::string& name) {
  const json* value = Find(key, name);
  if (!value || !value->is_number_integer()) return std::nullopt;
  if (value->is_number_unsigned()) {
    auto number = value->get<uint64_t>();
    if (number > INT32_MAX) return std::nullopt;
    return static_cast<int32_t>(number);
  }
  auto number = value->get<int64_t>();
  if (number < INT32_MIN || number > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(number);
}

std::optional<std::string> JsonStore::ReadString(const std::string& key, const std::string& name) {
  const json* value = Find(key, name);
  if (!value || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

bool JsonStore::WriteInteger(const std::string& key, const std::string& name, int32_t value) {
  return Write(key, {{name, json(value)}});
}

bool JsonStore::WriteString(const std::string& key, const std::string& name,
                            const std::string& value) {
  return Write(key, {{name, json(value)}});
}

bool JsonStore::WriteStrings(const std::string& key,
                             const std::vector<std::pair<std::string, std::string>>& values) {
  std::vector<std::pair<std::string, json>> changes;
  for (const auto& [name, value] : values) changes.emplace_back(name, json(value));
  return Write(key, changes);
}

// Under the lock the file is read again, so the values another copy wrote
// since are kept and only these change. Memory then holds what the file
// holds: the new values when they reached the disk, the file's without them
// when they did not. No values at all only makes sure the key exists.
bool JsonStore::Write(const std::string& key,
                      const std::vector<std::pair<std::string, json>>& values) {
  const std::string file = ThroughLinks(path_);
  std::error_code ec;
  fs::create_directories(DirectoryOf(file), ec);
  if (ec) {
    // Said with the folder's own reason (a read-only disk), not the missing file's.
    errno = ec.value();
    return CannotWrite();
  }
  StoreLock lock(file);
  json current = *data_;
  if (ReadStore(file, current, seen_) == Reading::Corrupt) {
    if (!KeepCorruptFileAside(file)) {
      TellOnce("the settings store " + path_ +
               " can be neither read nor set aside; running on defaults, nothing is saved");
      return false;
    }
  }
  *data_ = current;
  if (values.empty() && current.contains(key)) return true;
  json changed = current;
  if (!changed.contains(key)) changed[key] = json::object();
  for (const auto& [name, value] : values) changed[key][name] = value;
  if (!Persist(file, changed)) return false;
  *data_ = std::move(changed);
  seen_ = StampOf(file).value_or(Stamp{});
  return true;
}

bool JsonStore::Persist(const std::string& file, const json& data) {
  const std::string dir = DirectoryOf(file);
  std::string temp = file + ".tmp.XXXXXX";
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return CannotWrite();
  std::string text = data.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
  if (!WriteSyncAndClose(fd, text) || ::rename(temp.c_str(), file.c_str()) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    errno = error;
    return CannotWrite();
  }
  SyncDirectory(dir);
  return true;
}

// Says why, from errno.
bool JsonStore::CannotWrite() {
  TellOnce("設定ファイル " + path_ + " に書き込めません (" + std::strerror(errno) +
           ")。変更した設定は保存されません。");
  return false;
}

void JsonStore::TellOnce(const std::string& message) {
  if (told_) return;
  told_ = true;
  tell_(message);
}

bool JsonStore::KeepCorruptFileAside(const std::string& file) {
  // Something other than a file stands in the store's place (a directory of
  // the user's, a device): it is not ours to move.
  std::error_code ec;
  if (fs::exists(file, ec) && !fs::is_regular_file(file, ec)) return false;
  constexpr int kMaxBackups = 1000;
  for (int i = 0; i < kMaxBackups; ++i) {
    std::string backup = file + ".corrupt" + (i == 0 ? "" : "." + std::to_string(i));
    int error = KeepAs(file, backup);
    // ENOENT: the file is gone, so there is nothing left to lose.
    if (error == 0 || error == ENOENT) return true;
    if (error != EEXIST) return false;
  }
  return false;
}

}  // namespace varnok
