// Files named by data files. Data sets were written on a case-insensitive file
// system with backslashes; every such path goes through ResolvePath.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace varnok {

// Backslashes become slashes; an exact match wins, otherwise each component is
// matched case-insensitively (ASCII letters) against the directory entries.
// Returns the converted path unchanged when nothing matches.
std::string ResolvePath(const std::string& path);

// True when the resolved path names an existing regular file.
bool FileExists(const std::string& path);

// Whole file through the resolver; nullopt when it cannot be read.
std::optional<std::vector<unsigned char>> ReadFileBytes(const std::string& path);

// Directory of the running executable, with a trailing slash.
std::string ExecutableDir();

}  // namespace varnok
