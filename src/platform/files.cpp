#include "platform/files.h"

#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <tuple>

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

bool HasHighBytes(std::string_view text) {
  return std::ranges::any_of(text, [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

// How well a directory entry stands for `name`, lower is closer: 0 the same
// bytes but for ASCII letter case, 1 cp932 bytes whose text is the name's but
// for ASCII letter case; nullopt when it does not stand for it. Windows also
// folds full-width and non-Latin letters; names in data packs never differ
// only by those, and folding them would need Windows' own tables.
std::optional<int> Likeness(std::string_view entry, std::string_view name) {
  if (SameIgnoringAsciiCase(entry, name)) return 0;
  // Every cp932 character becomes one to three times as many UTF-8 bytes:
  // an entry outside that range is not worth decoding.
  if (!HasHighBytes(name) || !HasHighBytes(entry) || entry.size() > name.size() ||
      name.size() > 3 * entry.size()) {
    return std::nullopt;
  }
  const std::optional<std::string> text = Cp932ToUtf8(entry);
  if (text && SameIgnoringAsciiCase(*text, name)) return 1;
  return std::nullopt;
}

// The entry of `dir` (a prefix ending in '/', or "" for the working directory)
// that `name` stands for: itself when it exists, otherwise the closest by
// Likeness. Among equally close entries the first by byte order wins, so the
// choice never depends on the directory's own order.
std::optional<std::string> MatchEntry(const std::string& dir, std::string_view name) {
  std::string exact = dir + std::string(name);
  if (Exists(exact)) return std::string(name);
  std::error_code ec;
  std::optional<std::pair<int, std::string>> best;
  for (fs::directory_iterator it(dir.empty() ? "." : dir, ec), end; !ec && it != end;
       it.increment(ec)) {
    std::string entry = it->path().filename().string();
    const std::optional<int> rank = Likeness(entry, name);
    if (rank && (!best || std::tie(*rank, entry) < std::tie(best->first, best->second))) {
      best.emplace(*rank, std::move(entry));
    }
  }
  if (!best) return std::nullopt;
  return std::move(best->second);
}

// One converter a thread: opening one costs more than decoding a name.
class Cp932Decoder {
 public:
  Cp932Decoder() : cd_(iconv_open("UTF-8", "CP932")) {}
  ~Cp932Decoder() {
    if (Usable()) iconv_close(cd_);
  }
  Cp932Decoder(const Cp932Decoder&) = delete;
  Cp932Decoder& operator=(const Cp932Decoder&) = delete;

  std::optional<std::string> Decode(std::string_view in) {
    if (!Usable()) return std::nullopt;
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    std::string out(3 * in.size(), '\0');
    char* src = const_cast<char*>(in.data());
    size_t left = in.size();
    char* dst = out.data();
    size_t room = out.size();
    if (iconv(cd_, &src, &left, &dst, &room) == static_cast<size_t>(-1)) return std::nullopt;
    out.resize(out.size() - room);
    return out;
  }

 private:
  bool Usable() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t cd_;
};

}  // namespace

std::string ResolvePath(const std::string& path) {
  const std::string wanted = WithSlashes(path);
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

std::string WithSlashes(std::string_view path) {
  std::string slashed(path);
  size_t pos = 0;
  while (pos < slashed.size()) {
    const size_t end = std::min(slashed.find('/', pos), slashed.size());
    const bool cp932 = !IsUtf8(std::string_view(slashed).substr(pos, end - pos));
    for (size_t i = pos; i < end; ++i) {
      const auto byte = static_cast<unsigned char>(slashed[i]);
      if (cp932 && ((byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC))) {
        ++i;
      } else if (byte == '\\') {
        slashed[i] = '/';
      }
    }
    pos = end + 1;
  }
  return slashed;
}

std::string DisplayPath(const std::string& path) {
  std::string shown;
  size_t pos = 0;
  while (pos <= path.size()) {
    const size_t end = std::min(path.find('/', pos), path.size());
    const std::string_view part(path.data() + pos, end - pos);
    std::string text(part);
    if (!IsUtf8(part)) text = Cp932ToUtf8(part).value_or(text);
    // Only now: a cp932 character may hold the byte of a backslash.
    std::ranges::replace(text, '\\', '/');
    shown += text;
    if (end < path.size()) shown += '/';
    pos = end + 1;
  }
  return shown;
}

bool IsUtf8(std::string_view bytes) {
  auto byte = [&bytes](size_t i) { return static_cast<unsigned char>(bytes[i]); };
  size_t i = 0;
  while (i < bytes.size()) {
    const unsigned char lead = byte(i);
    // The range of the second byte excludes overlong forms and surrogates.
    size_t length = 1;
    unsigned char low = 0x80, high = 0xBF;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    if (i + length > bytes.size() || byte(i + 1) < low || byte(i + 1) > high) return false;
    for (size_t k = 2; k < length; ++k) {
      if ((byte(i + k) & 0xC0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

std::optional<std::string> Cp932ToUtf8(std::string_view bytes) {
  thread_local Cp932Decoder decoder;
  return decoder.Decode(bytes);
}

bool FileExists(const std::string& path) {
  std::error_code ec;
  return fs::is_regular_file(ResolvePath(path), ec);
}

namespace {

constexpr const char* kNotRegular = "通常のファイルではありません";
constexpr const char* kUnreadable = "読み取れません";

std::string TooLarge(uintmax_t maxBytes) {
  return std::to_string(maxBytes >> 20) + " MB より大きいファイルです";
}

// The problem of an open file or of its path's status, "" for none.
std::string StatusProblem(const struct stat& status, uintmax_t maxBytes) {
  if (!S_ISREG(status.st_mode)) return kNotRegular;
  if (static_cast<uintmax_t>(status.st_size) > maxBytes) return TooLarge(maxBytes);
  return {};
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int Get() const { return fd_; }

 private:
  int fd_;
};

// Reads up to `count` bytes; nullopt on a read error.
std::optional<std::vector<unsigned char>> ReadUpTo(int fd, size_t count) {
  std::vector<unsigned char> bytes(count);
  size_t got = 0;
  while (got < count) {
    const ssize_t n = ::read(fd, bytes.data() + got, count - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;  // a file that shrank gives what it still holds
    got += static_cast<size_t>(n);
  }
  bytes.resize(got);
  return bytes;
}

}  // namespace

std::string FileProblem(const std::string& path, uintmax_t maxBytes) {
  struct stat status {};
  if (::stat(ResolvePath(path).c_str(), &status) != 0) {
    return errno == ENOENT || errno == ENOTDIR ? kFileMissing : kUnreadable;
  }
  return StatusProblem(status, maxBytes);
}

int OpenRegularFile(const std::string& resolved, std::string* problem) {
  auto fail = [problem](std::string why) {
    if (problem) *problem = std::move(why);
    return -1;
  };
  // The path's status first, so that a device is never opened at all; the
  // open file's own status then, in case the path was swapped in between.
  struct stat status {};
  if (::stat(resolved.c_str(), &status) != 0) {
    return fail(errno == ENOENT || errno == ENOTDIR ? kFileMissing : kUnreadable);
  }
  if (std::string why = StatusProblem(status, UINTMAX_MAX); !why.empty()) return fail(why);
  const int fd = ::open(resolved.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return fail(kUnreadable);
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(fd);
    return fail(kNotRegular);
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

std::optional<std::vector<unsigned char>> ReadFileBytes(const std::string& path,
                                                       uintmax_t maxBytes, std::string* problem) {
  std::string why;
  const Descriptor file(OpenRegularFile(ResolvePath(path), &why));
  struct stat status {};
  if (file.Get() >= 0 && ::fstat(file.Get(), &status) != 0) why = kUnreadable;
  // The size is checked before a byte is read: a hostile pack must not get
  // a 2 GB file read whole.
  if (file.Get() >= 0 && why.empty()) why = StatusProblem(status, maxBytes);
  if (why.empty()) {
    // One read of the whole file: a cab panel names dozens of pictures, and
    // copying them a character at a time is what a drive's set-up waited on.
    auto bytes = ReadUpTo(file.Get(), static_cast<size_t>(status.st_size));
    if (bytes) return bytes;
    why = kUnreadable;
  }
  if (problem) *problem = why;
  return std::nullopt;
}

std::optional<std::vector<unsigned char>> ReadFileHead(const std::string& path, size_t count) {
  const Descriptor file(OpenRegularFile(ResolvePath(path)));
  if (file.Get() < 0) return std::nullopt;
  return ReadUpTo(file.Get(), count);
}

std::string ExecutableDir() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return "./";
  std::string dir = exe.parent_path().string();
  return dir.ends_with('/') ? dir : dir + "/";
}

}  // namespace varnok
