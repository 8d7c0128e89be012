/*
 * Keeps the store as a map of keys to maps of names, each holding an int32 or a string. Reads
 * check the stored type, writes create keys as needed, and the unusable flag makes every call
 * fail.
 */
#include "platform/headless/memory_store.h"

namespace varnok {

bool MemoryStore::OpenKey(const std::string& key, bool create) {
  if (unusable_) return false;
  if (keys_.contains(key)) return true;
  if (!create) return false;
  // Creates an empty key by lookup.
  keys_[key];
  return true;
}

template <typename T>
std::optional<T> MemoryStore::Read(const std::string& key, const std::string& name) const {
  if (unusable_) return std::nullopt;
  auto values = keys_.find(key);
  if (values == keys_.end()) return std::nullopt;
  auto value = values->second.find(name);
  if (value == values->second.end()) return std::nullopt;
  // A value of the other type reads as absent: after WriteInteger, ReadString of the same name
  // gives nullopt.
  if (const T* typed = std::get_if<T>(&value->second)) return *typed;
  return std::nullopt;
}

bool MemoryStore::Write(const std::string& key, const std::string& name, Value value) {
  if (unusable_) return false;
  // Creates the key without OpenKey and overwrites any earlier value, even one of the other type.
  keys_[key][name] = std::move(value);
  return true;
}

std::optional<int32_t> MemoryStore::ReadInteger(const std::string& key, const std::string& name) {
  return Read<int32_t>(key, name);
}

std::optional<std::string> MemoryStore::ReadString(const std::string& key,
                                                   const std::string& name) {
  return Read<std::string>(key, name);
}

bool MemoryStore::WriteInteger(const std::string& key, const std::string& name, int32_t value) {
  return Write(key, name, value);
}

bool MemoryStore::WriteString(const std::string& key, const std::string& name,
                              const std::string& value) {
  return Write(key, name, value);
}

}  // namespace varnok
