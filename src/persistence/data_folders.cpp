#include "persistence/data_folders.h"

#include <algorithm>

#include "platform/files.h"
#include "platform/store.h"

namespace varnok {

namespace {

constexpr const char* kKey = "\\Software\\Tessaron\\varnok";
// One string value: the folders joined by line feeds, which no folder name a
// user picks contains.
constexpr const char* kValue = "DataFolders";

std::string Normalised(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

}  // namespace

std::vector<std::string> RecentDataFolders(Store& store) {
  std::vector<std::string> folders;
  if (!store.OpenKey(kKey, false)) return folders;
  const std::optional<std::string> text = store.ReadString(kKey, kValue);
  if (!text) return folders;
  size_t pos = 0;
  while (pos <= text->size() && folders.size() < kMaxRecentDataFolders) {
    const size_t end = std::min(text->find('\n', pos), text->size());
    std::string folder = Normalised(text->substr(pos, end - pos));
    if (!folder.empty() && std::ranges::find(folders, folder) == folders.end()) {
      folders.push_back(std::move(folder));
    }
    pos = end + 1;
  }
  return folders;
}

bool RememberDataFolder(Store& store, const std::string& folder) {
  const std::string wanted = Normalised(folder);
  // A folder still named in cp932 bytes cannot be kept as text; it is used,
  // not remembered.
  if (wanted.empty() || wanted.find('\n') != std::string::npos || !IsUtf8(wanted)) return false;
  std::vector<std::string> folders = RecentDataFolders(store);
  std::erase(folders, wanted);
  folders.insert(folders.begin(), wanted);
  if (folders.size() > kMaxRecentDataFolders) folders.resize(kMaxRecentDataFolders);
  std::string text;
  for (const std::string& f : folders) text += (text.empty() ? "" : "\n") + f;
  if (!store.OpenKey(kKey, true)) return false;
  return store.WriteString(kKey, kValue, text);
}

}  // namespace varnok
