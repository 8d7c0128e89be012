// Files named by data files. Data sets were written on a case-insensitive file
// system with backslashes; every such path goes through ResolvePath.
#pragma once

#include <cstdint>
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

// The most a file of a data set may hold: far beyond any made by hand, and
// small enough that reading and decoding it cannot take the machine's memory.
inline constexpr uintmax_t kMaxDataFileBytes = uintmax_t{16} << 20;     // settings, route, train
inline constexpr uintmax_t kMaxPictureFileBytes = uintmax_t{64} << 20;  // BMP, PNG, JPEG

// The problem of a file that is not there.
inline constexpr const char* kFileMissing = "ファイルがありません";

// Why the file (through the resolver) is not one to read, in words for a
// message: "ファイルがありません", "通常のファイルではありません" (a FIFO, a
// device or a folder, which would block or never end), or "16 MB より大きい
// ファイルです" past `maxBytes`; "" when it can be read.
std::string FileProblem(const std::string& path, uintmax_t maxBytes = UINTMAX_MAX);

// Opens an already resolved path for reading only when it is a regular file,
// without ever blocking on a FIFO or waking a device; the descriptor, or -1
// with the reason in `problem` (when given).
int OpenRegularFile(const std::string& resolved, std::string* problem = nullptr);

// Whole file through the resolver, only a regular file of at most `maxBytes`;
// nullopt, with the reason in `problem` (when given), when it cannot be read.
std::optional<std::vector<unsigned char>> ReadFileBytes(const std::string& path,
                                                       uintmax_t maxBytes = UINTMAX_MAX,
                                                       std::string* problem = nullptr);

// The first `count` bytes (fewer when the file is shorter) of a regular file.
std::optional<std::vector<unsigned char>> ReadFileHead(const std::string& path, size_t count);

// Directory of the running executable, with a trailing slash.
std::string ExecutableDir();

}  // namespace varnok
