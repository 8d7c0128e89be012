#include "platform/files.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string_view>

namespace varnok {

namespace fs = std::filesystem;

namespace {

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameIgnoringAsciiCase(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, {}, AsciiLower, AsciiLower);
}

bool Exists(const std::string& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

// The entry of `dir` (a prefix ending in '/', or "" for the working directory)
// that `name` stands for: itself when it exists, otherwise the entry equal to
// it but for ASCII case. Several such entries: the first by byte order, so the
// choice never depends on the directory's own order.
std::optional<std::string> MatchEntry(const std::string& dir, std::string_view name) {
  std::string exact = dir + std::string(name);
  if (Exists(exact)) return std::string(name);
  std::error_code ec;
  std::optional<std::string> best;
  for (fs::directory_iterator it(dir.empty() ? "." : dir, ec), end; !ec && it != end;
       it.increment(ec)) {
    std::string entry = it->path().filename().string();
    if (SameIgnoringAsciiCase(entry, name) && (!best || entry < *best)) best = entry;
  }
  return best;
}

}  // namespace

std::string ResolvePath(const std::string& path) {
  std::string wanted = path;
  std::ranges::replace(wanted, '\\', '/');
  if (wanted.empty() || Exists(wanted)) return wanted;

  std::string resolved = wanted.starts_with('/') ? "/" : "";
  size_t pos = resolved.size();
  while (pos <= wanted.size()) {
    size_t end = std::min(wanted.find('/', pos), wanted.size());
    std::string_view name(wanted.data() + pos, end - pos);
    if (!name.empty()) {
      auto entry = MatchEntry(resolved, name);
      if (!entry) return wanted;
      resolved += *entry;
    }
    if (end < wanted.size()) resolved += '/';
    pos = end + 1;
  }
  return resolved;
}

bool FileExists(const std::string& path) {
  std::error_code ec;
  return fs::is_regular_file(ResolvePath(path), ec);
}

std::optional<std::vector<unsigned char>> ReadFileBytes(const std::string& path) {
  std::string resolved = ResolvePath(path);
  std::error_code ec;
  if (!fs::is_regular_file(resolved, ec)) return std::nullopt;
  // One read of the whole file: a cab panel names dozens of pictures, and
  // copying them a character at a time is what a drive's set-up waited on.
  const uintmax_t size = fs::file_size(resolved, ec);
  std::ifstream file(resolved, std::ios::binary);
  if (ec || !file) return std::nullopt;
  std::vector<unsigned char> bytes(size);
  file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
  if (file.bad()) return std::nullopt;
  // A file that shrank since its size was taken gives what it still holds.
  bytes.resize(static_cast<size_t>(file.gcount()));
  return bytes;
}

std::string ExecutableDir() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return "./";
  std::string dir = exe.parent_path().string();
  return dir.ends_with('/') ? dir : dir + "/";
}

}  // namespace varnok
