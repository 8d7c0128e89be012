// Files named by data files. Data sets were written on a case-insensitive file
// system with backslashes; every such path goes through ResolvePath.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnok {

// Backslashes become slashes; an exact match wins, otherwise each component is
// matched against the directory entries: an entry whose name is the same
// UTF-8, or whose bytes are cp932 that decode to the same text (a pack
// unpacked by a tool that kept its Windows names), ASCII letter case ignored
// in both. Returns the converted path unchanged when nothing matches.
std::string ResolvePath(const std::string& path);

// Backslashes become slashes. In a component left in cp932 bytes (a folder
// unpacked from a Windows pack) a backslash byte that ends a two-byte
// character is part of that character and stays.
std::string WithSlashes(std::string_view path);

// A path as a message shows it: backslashes become slashes, and a component
// left in cp932 bytes shows its text. Only for showing: files are opened by
// ResolvePath, and stored names stay as they are.
std::string DisplayPath(const std::string& path);

// True when `bytes` are well-formed UTF-8.
bool IsUtf8(std::string_view bytes);

// The UTF-8 text of a name in cp932 bytes; nullopt when the bytes are not
// cp932.
std::optional<std::string> Cp932ToUtf8(std::string_view bytes);

// True when the resolved path names an existing regular file.
bool FileExists(const std::string& path);

// Whole file through the resolver; nullopt when it cannot be read.
std::optional<std::vector<unsigned char>> ReadFileBytes(const std::string& path);

// Directory of the running executable, with a trailing slash.
std::string ExecutableDir();

}  // namespace varnok
