#include "pack_import.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <set>

#include "platform/files.h"

namespace varnok {

namespace fs = std::filesystem;

namespace {

struct ReadArchiveFree {
  void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteArchiveFree {
  void operator()(archive* a) const { archive_write_free(a); }
};
using ReadArchive = std::unique_ptr<archive, ReadArchiveFree>;
using DiskWriter = std::unique_ptr<archive, WriteArchiveFree>;

std::string ErrorOf(archive* a) {
  const char* text = archive_error_string(a);
  return text ? text : "unknown error";
}

// libarchive gives the names whose charset it knows (7z, ZIP entries marked
// UTF-8, LZH through its option) in the locale's charset, and the others as
// their bytes: with a UTF-8 locale the first come as UTF-8 and the others
// are ours to decode. Only this thread's locale changes, and only meanwhile.
class Utf8Locale {
 public:
  Utf8Locale() : locale_(newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0))) {
    if (locale_) before_ = uselocale(locale_);
  }
  ~Utf8Locale() {
    if (!locale_) return;
    uselocale(before_);
    freelocale(locale_);
  }
  Utf8Locale(const Utf8Locale&) = delete;
  Utf8Locale& operator=(const Utf8Locale&) = delete;

 private:
  locale_t locale_;
  locale_t before_ = LC_GLOBAL_LOCALE;
};

ReadArchive OpenArchive(const std::string& path, std::string* error) {
  ReadArchive a(archive_read_new());
  archive_read_support_format_all(a.get());
  archive_read_support_filter_all(a.get());
  // LZH packs come from Japanese tools: their names are cp932, and libarchive
  // reads no LZH names at all without being told a charset.
  archive_read_set_options(a.get(), "lha:hdrcharset=CP932");
  if (archive_read_open_filename(a.get(), path.c_str(), 64 * 1024) != ARCHIVE_OK) {
    if (error) *error = ErrorOf(a.get());
    return nullptr;
  }
  return a;
}

// Files and bytes the archive holds, when it can list them without
// unpacking: a compressed stream (.tar.gz, .tar.xz) would be decompressed
// twice for it.
std::optional<std::pair<int, uint64_t>> CountEntries(const std::string& path) {
  ReadArchive a = OpenArchive(path, nullptr);
  if (!a) return std::nullopt;
  int files = 0;
  uint64_t bytes = 0;
  archive_entry* entry = nullptr;
  for (;;) {
    const int r = archive_read_next_header(a.get(), &entry);
    if (r == ARCHIVE_EOF) return std::make_pair(files, bytes);
    if (r < ARCHIVE_WARN || archive_filter_count(a.get()) > 1) return std::nullopt;
    if (archive_entry_filetype(entry) == AE_IFREG && !archive_entry_hardlink(entry)) {
      ++files;
      if (archive_entry_size_is_set(entry))
        bytes += static_cast<uint64_t>(archive_entry_size(entry));
    }
  }
}

// Bytes outside ASCII as \xHH: a name that is neither UTF-8 nor cp932 shown
// without garbling the terminal.
std::string Escaped(std::string_view raw) {
  std::string shown;
  for (char c : raw) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F) {
      shown += c;
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", byte);
      shown += hex;
    }
  }
  return shown;
}

// Where an entry goes, relative to the folder: `path` with "/" between
// components; or, with `why` set, why it goes nowhere (`path` then names it).
struct EntryPath {
  std::string path;
  std::string why;
  bool folder = false;  // the name ends in a separator
};

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

EntryPath RelativePath(std::string_view raw) {
  std::string text;
  if (IsUtf8(raw)) {
    text = raw;
  } else if (auto decoded = Cp932ToUtf8(raw)) {
    text = std::move(*decoded);
  } else {
    return {Escaped(raw), "its name is neither UTF-8 nor cp932", false};
  }
  // Decoded first: a cp932 character may end in the byte of a backslash.
  std::ranges::replace(text, '\\', '/');
  if (text.starts_with('/') || (text.size() >= 2 && IsAsciiLetter(text[0]) && text[1] == ':')) {
    return {text, "an absolute path", false};
  }
  EntryPath where;
  where.folder = text.ends_with('/');
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t end = std::min(text.find('/', pos), text.size());
    const std::string_view name(text.data() + pos, end - pos);
    pos = end + 1;
    if (name.empty() || name == ".") continue;
    if (name == "..") return {text, "\"..\" in its path leads out of the folder", false};
    where.path += (where.path.empty() ? "" : "/") + std::string(name);
  }
  return where;
}

std::string AsciiLower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// Windows sees "Sound\a.wav" and "sound\b.wav" in one folder, and a data
// file may name either spelling: each component takes the spelling of an
// entry already there that differs only in ASCII letter case (its own when it
// is there, else the first by byte order), and a new one is the spelling for
// those after it.
class Placement {
 public:
  explicit Placement(std::string root) : root_(std::move(root)) {}

  std::string Place(const std::string& wanted) {
    std::string placed;
    size_t pos = 0;
    while (pos < wanted.size()) {
      const size_t end = std::min(wanted.find('/', pos), wanted.size());
      const std::string name = wanted.substr(pos, end - pos);
      const std::string spelling = SpellingIn(placed, name);
      placed += (placed.empty() ? "" : "/") + spelling;
      pos = end + 1;
    }
    return placed;
  }

 private:
  using Spellings = std::map<std::string, std::set<std::string>>;  // by lower-case name

  std::string SpellingIn(const std::string& parent, const std::string& name) {
    std::set<std::string>& known = Listing(parent)[AsciiLower(name)];
    if (known.empty()) known.insert(name);
    return known.contains(name) ? name : *known.begin();
  }

  Spellings& Listing(const std::string& parent) {
    auto [listing, added] = folders_.try_emplace(parent);
    if (added) {
      std::error_code ec;
      for (fs::directory_iterator it(root_ + "/" + parent, ec), end; !ec && it != end;
           it.increment(ec)) {
        const std::string name = it->path().filename().string();
        listing->second[AsciiLower(name)].insert(name);
      }
    }
    return listing->second;
  }

  std::string root_;
  std::map<std::string, Spellings> folders_;
};

// The working directory for the life of the unpacking: libarchive's checks
// against absolute paths and ".." work on paths relative to it.
class WorkingDirectory {
 public:
  explicit WorkingDirectory(const std::string& dir) : before_(open(".", O_RDONLY | O_DIRECTORY)) {
    entered_ = before_ >= 0 && chdir(dir.c_str()) == 0;
  }
  ~WorkingDirectory() {
    if (before_ < 0) return;
    if (entered_ && fchdir(before_) != 0)
      std::perror("varnok-import: back to the working directory");
    close(before_);
  }
  WorkingDirectory(const WorkingDirectory&) = delete;
  WorkingDirectory& operator=(const WorkingDirectory&) = delete;
  bool Entered() const { return entered_; }

 private:
  int before_;
  bool entered_ = false;
};

const char* RefusedKind(archive_entry* entry) {
  if (archive_entry_hardlink(entry)) return "a hard link";
  switch (archive_entry_filetype(entry)) {
    case AE_IFREG:
    case AE_IFDIR:
      return nullptr;
    case AE_IFLNK:
      return "a symbolic link";
    case AE_IFCHR:
    case AE_IFBLK:
      return "a device";
    case AE_IFIFO:
      return "a FIFO";
    case AE_IFSOCK:
      return "a socket";
    default:
      return "neither a file nor a folder";
  }
}

class Unpacker {
 public:
  explicit Unpacker(const UnpackRequest& request)
      : request_(request), root_(request.dir), placement_(request.dir) {
    std::error_code ec;
    archiveSize_ = fs::file_size(request.archive, ec);
    if (ec) archiveSize_ = 0;
  }

  UnpackResult Run();

 private:
  void Refuse(const std::string& name, const std::string& why) {
    result_.refused.push_back(name + ": " + why);
  }
  // Why a file or folder at `placed` may not be written; "" when it may.
  std::string Obstacle(const std::string& placed, bool folder) const;
  void Unpack(archive_entry* entry, const EntryPath& where);
  bool CopyData(const std::string& placed);
  void Report();

  const UnpackRequest& request_;
  std::string root_;
  Placement placement_;
  uint64_t archiveSize_ = 0;
  std::optional<std::pair<int, uint64_t>> totals_;
  ReadArchive in_;
  DiskWriter out_;
  UnpackResult result_;
  uint64_t bytesOfEntry_ = 0;
  uint64_t lastReportBytes_ = 0;
};

std::string Unpacker::Obstacle(const std::string& placed, bool folder) const {
  struct stat st;
  if (lstat((root_ + "/" + placed).c_str(), &st) != 0) return "";
  if (S_ISLNK(st.st_mode)) return "a link of that name is there";
  if (folder) return S_ISDIR(st.st_mode) ? "" : "a file of that name is there";
  if (S_ISDIR(st.st_mode)) return "a folder of that name is there";
  if (!S_ISREG(st.st_mode)) return "something that is no file is there";
  return request_.force ? "" : "it is there already (--force writes over it)";
}

bool Unpacker::CopyData(const std::string& placed) {
  const void* block = nullptr;
  size_t size = 0;
  la_int64_t offset = 0;
  for (;;) {
    const int r = archive_read_data_block(in_.get(), &block, &size, &offset);
    if (r == ARCHIVE_EOF) return true;
    if (r < ARCHIVE_WARN) {
      result_.failure =
          "the archive is damaged or cut short in " + placed + ": " + ErrorOf(in_.get());
      return false;
    }
    if (archive_write_data_block(out_.get(), block, size, offset) < ARCHIVE_WARN) {
      result_.failure = "cannot write " + root_ + "/" + placed + ": " + ErrorOf(out_.get());
      return false;
    }
    bytesOfEntry_ += size;
    if (result_.bytes + bytesOfEntry_ - lastReportBytes_ >= (1u << 20)) Report();
  }
}

void Unpacker::Unpack(archive_entry* entry, const EntryPath& where) {
  // A Windows tool may write a folder as a name ending in "\", which
  // libarchive takes for an empty file.
  const bool folder =
      archive_entry_filetype(entry) == AE_IFDIR || (where.folder && archive_entry_size(entry) == 0);
  const std::string placed = placement_.Place(where.path);
  if (const std::string why = Obstacle(placed, folder); !why.empty()) {
    Refuse(placed, why);
    return;
  }
  archive_entry_set_pathname(entry, placed.c_str());
  archive_entry_set_filetype(entry, folder ? AE_IFDIR : AE_IFREG);
  archive_entry_set_perm(entry, folder ? 0755 : 0644);
  if (archive_write_header(out_.get(), entry) < ARCHIVE_WARN) {
    Refuse(placed, ErrorOf(out_.get()));
    return;
  }
  bytesOfEntry_ = 0;
  const bool whole = folder || CopyData(placed);
  const bool closed = archive_write_finish_entry(out_.get()) >= ARCHIVE_WARN;
  if (!whole || !closed) {
    if (result_.failure.empty()) {
      result_.failure = "cannot write " + root_ + "/" + placed + ": " + ErrorOf(out_.get());
    }
    if (!folder) {
      // libarchive makes a file as long as the archive said; what was not
      // read would look like zeros that the pack holds.
      const std::string partial = root_ + "/" + placed;
      if (truncate(partial.c_str(), static_cast<off_t>(bytesOfEntry_)) != 0) {
        result_.failure += " (" + partial + " keeps its full length)";
      }
      result_.partial.push_back(partial);
    }
    return;
  }
  if (!folder) {
    ++result_.files;
    result_.bytes += bytesOfEntry_;
  }
  bytesOfEntry_ = 0;
}

void Unpacker::Report() {
  if (!request_.progress) return;
  UnpackProgress p;
  p.files = result_.files;
  p.bytes = result_.bytes + bytesOfEntry_;
  lastReportBytes_ = p.bytes;
  if (totals_) {
    p.totalsKnown = true;
    p.totalFiles = totals_->first;
    p.totalBytes = totals_->second;
    if (p.totalBytes > 0) {
      p.percent = static_cast<int>(std::min<uint64_t>(100, p.bytes * 100 / p.totalBytes));
    } else if (p.totalFiles > 0) {
      p.percent = std::min(100, p.files * 100 / p.totalFiles);
    }
  } else if (archiveSize_ > 0) {
    const auto read =
        static_cast<uint64_t>(std::max<la_int64_t>(0, archive_filter_bytes(in_.get(), -1)));
    p.percent = static_cast<int>(std::min<uint64_t>(100, read * 100 / archiveSize_));
  }
  request_.progress(p);
}

UnpackResult Unpacker::Run() {
  std::string error;
  in_ = OpenArchive(request_.archive, &error);
  if (!in_) {
    result_.failure = "cannot read it as an archive: " + error;
    return result_;
  }
  totals_ = CountEntries(request_.archive);
  std::error_code ec;
  fs::create_directories(root_, ec);
  WorkingDirectory inside(root_);
  if (!inside.Entered()) {
    result_.failure = "cannot enter " + root_;
    return result_;
  }
  out_.reset(archive_write_disk_new());
  // Second line of defence: every path was checked before it gets here.
  int flags = ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
              ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_NOABSOLUTEPATHS;
  flags |= request_.force ? ARCHIVE_EXTRACT_UNLINK : ARCHIVE_EXTRACT_NO_OVERWRITE;
  archive_write_disk_set_options(out_.get(), flags);

  archive_entry* entry = nullptr;
  int entries = 0;
  for (;;) {
    const int r = archive_read_next_header(in_.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    if (r == ARCHIVE_FATAL) {
      result_.failure = entries == 0
                            ? "cannot read it as an archive: " + ErrorOf(in_.get())
                            : "the archive is damaged or cut short after " +
                                  std::to_string(entries) + " entries: " + ErrorOf(in_.get());
      break;
    }
    ++entries;
    const char* raw = archive_entry_pathname(entry);
    if (!raw) raw = archive_entry_pathname_utf8(entry);
    if (!raw) {
      Refuse("entry " + std::to_string(entries), "its name cannot be read");
      continue;
    }
    if (r == ARCHIVE_FAILED) {
      Refuse(RelativePath(raw).path, ErrorOf(in_.get()));
      continue;
    }
    const EntryPath where = RelativePath(raw);
    if (!where.why.empty()) {
      Refuse(where.path, where.why);
    } else if (const char* kind = RefusedKind(entry)) {
      Refuse(where.path, kind);
    } else if (!where.path.empty()) {
      Unpack(entry, where);
      if (!result_.failure.empty()) break;
    }
    Report();
  }
  if (archive_write_close(out_.get()) < ARCHIVE_WARN && result_.failure.empty()) {
    result_.failure = "cannot finish writing into " + root_ + ": " + ErrorOf(out_.get());
  }
  return result_;
}

}  // namespace

UnpackResult UnpackArchive(const UnpackRequest& request) {
  Utf8Locale utf8;
  return Unpacker(request).Run();
}

std::optional<std::string> FindDataFolder(const std::string& dir) {
  std::vector<std::string> level = {dir};
  while (!level.empty()) {
    std::sort(level.begin(), level.end());
    for (const std::string& folder : level) {
      if (FileExists(folder + "/tessaron.dat")) return folder;
    }
    std::vector<std::string> deeper;
    for (const std::string& folder : level) {
      std::error_code ec;
      for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code kind;
        if (it->is_directory(kind) && !it->is_symlink(kind)) deeper.push_back(it->path().string());
      }
    }
    level = std::move(deeper);
  }
  return std::nullopt;
}

std::string Megabytes(uint64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", static_cast<double>(bytes) / 1e6);
  return text;
}

namespace {

std::string ProgressLine(const UnpackProgress& p) {
  std::string line = "  ";
  if (p.totalsKnown) {
    line += std::to_string(p.files) + "/" + std::to_string(p.totalFiles) + " files, " +
            Megabytes(p.bytes) + "/" + Megabytes(p.totalBytes) + " MB";
  } else {
    line += std::to_string(p.files) + " files, " + Megabytes(p.bytes) + " MB";
  }
  if (p.percent >= 0) line += " (" + std::to_string(p.percent) + " %)";
  return line;
}

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

void ProgressPrinter::Show(const UnpackProgress& p) {
  if (terminal_) {
    // A line rewritten more often than the eye reads it only costs time.
    const int64_t now = NowMs();
    if (now - lastShownMs_ < 100 && p.percent < 100) return;
    lastShownMs_ = now;
    out_ << '\r' << ProgressLine(p) << "\x1b[K" << std::flush;
    shown_ = true;
    return;
  }
  if (p.percent < 0 || p.percent / 10 <= lastTenth_) return;
  lastTenth_ = p.percent / 10;
  out_ << ProgressLine(p) << '\n';
}

void ProgressPrinter::Finish() {
  if (terminal_ && shown_) out_ << "\r\x1b[K" << std::flush;
  shown_ = false;
}

}  // namespace varnok
