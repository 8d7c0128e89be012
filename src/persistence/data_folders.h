// The data folders a user has driven from or imported into, kept in the
// per-user store so the title window can offer them again.
#pragma once

#include <string>
#include <vector>

namespace varnok {

class Store;

// Most recent first; the first is the folder to open next time. Folders are
// absolute paths without a trailing slash.
inline constexpr size_t kMaxRecentDataFolders = 10;

// Empty when the store has none or cannot be read.
std::vector<std::string> RecentDataFolders(Store& store);
// Puts `folder` first, dropping an older entry for the same folder and the
// oldest beyond the limit. False when the store could not be written.
bool RememberDataFolder(Store& store, const std::string& folder);

}  // namespace varnok
