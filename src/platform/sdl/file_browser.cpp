/*
 * Lists one folder at a time for the dialogs. Open resolves the asked folder against the one
 * shown, reads it, keeps subfolders and the files that match the pattern, sorts them and asks the
 * mark about each folder. PathOf, Activate and GoUp all work from folder_ and entries_, which Open
 * replaces together.
 */
#include "platform/sdl/file_browser.h"

#include <algorithm>
#include <filesystem>

namespace varnok {

namespace fs = std::filesystem;

namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// A recursive match: '*' tries every split, from no characters to the whole rest, and '?' takes
// any one character. Example: "a.DAT" against "*.dat": skipping one character leaves ".DAT" and
// ".dat", equal without case.
bool Glob(std::string_view name, std::string_view pattern) {
  if (pattern.empty()) return name.empty();
  if (pattern[0] == '*') {
    for (size_t skip = 0; skip <= name.size(); ++skip) {
      if (Glob(name.substr(skip), pattern.substr(1))) return true;
    }
    return false;
  }
  if (name.empty()) return false;
  if (pattern[0] != '?' && Lower(pattern[0]) != Lower(name[0])) return false;
  return Glob(name.substr(1), pattern.substr(1));
}

bool NameBefore(const FileEntry& a, const FileEntry& b) {
  // Folders sort before files; within each group names compare character by character, ignoring
  // ASCII case.
  if (a.folder != b.folder) return a.folder;
  return std::lexicographical_compare(a.name.begin(), a.name.end(), b.name.begin(), b.name.end(),
                                      [](char x, char y) { return Lower(x) < Lower(y); });
}

}  // namespace

bool MatchesPattern(std::string_view name, std::string_view patterns) {
  while (true) {
    // An empty pattern matches only an empty name, so a browser with pattern "" lists folders
    // alone.
    const size_t end = patterns.find(';');
    if (Glob(name, patterns.substr(0, end))) return true;
    if (end == std::string_view::npos) return false;
    patterns.remove_prefix(end + 1);
  }
}

FileBrowser::FileBrowser(const std::string& folder, std::string pattern,
                         std::function<bool(const std::string&)> mark)
    : pattern_(std::move(pattern)), mark_(std::move(mark)) {
  Open(folder);
}

void FileBrowser::Open(const std::string& folder) {
  std::error_code ec;
  // On the first Open folder_ is empty and the folder is made absolute from the working folder;
  // later it is joined to folder_, and an absolute argument replaces that.
  const fs::path asked = folder_.empty() ? fs::absolute(folder, ec) : fs::path(folder_) / folder;
  fs::path path = fs::weakly_canonical(asked, ec);
  std::vector<FileEntry> entries;
  for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (name.starts_with('.')) continue;
    std::error_code typeError;
    // An entry whose type cannot be read counts as a file.
    const bool folderEntry = it->is_directory(typeError);
    if (folderEntry || MatchesPattern(name, pattern_))
      entries.push_back({std::move(name), folderEntry});
  }
  if (ec) {
    error_ = ec.message();
    if (!folder_.empty()) return;  // stay where we were
  } else {
    error_.clear();
  }
  std::sort(entries.begin(), entries.end(), NameBefore);
  if (mark_) {
    for (FileEntry& entry : entries)
      entry.marked = entry.folder && mark_((path / entry.name).string());
  }
  // Added after sorting and marking, so ".." stays first and is never marked; only the root has no
  // relative path and gets no "..".
  if (path.has_relative_path()) entries.insert(entries.begin(), FileEntry{"..", true});
  folder_ = path.string();
  entries_ = std::move(entries);
}

std::string FileBrowser::PathOf(size_t index) const {
  if (index >= entries_.size()) return folder_;
  if (entries_[index].name == "..") return fs::path(folder_).parent_path().string();
  return (fs::path(folder_) / entries_[index].name).string();
}

std::optional<std::string> FileBrowser::Activate(size_t index) {
  if (index >= entries_.size()) return std::nullopt;
  // Copied, because Open and GoUp replace entries_.
  const FileEntry entry = entries_[index];
  if (entry.name == "..") {
    GoUp();
  } else if (entry.folder) {
    Open((fs::path(folder_) / entry.name).string());
  } else {
    return (fs::path(folder_) / entry.name).string();
  }
  return std::nullopt;
}

void FileBrowser::GoUp() { Open(fs::path(folder_).parent_path().string()); }

}  // namespace varnok
