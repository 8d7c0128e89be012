// The folder listing behind the open-file and data-folder dialogs: folders and
// the files that match the dialog's pattern, and moving between folders.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnok {

struct FileEntry {
  std::string name;
  bool folder = false;
  bool marked = false;  // a folder the browser's mark picked out
};

// "*.dat" or several patterns separated by ';'; '*' and '?' as wildcards,
// ASCII letters matched without regard to case.
bool MatchesPattern(std::string_view name, std::string_view patterns);

class FileBrowser {
 public:
  // `mark`, when given, is asked about every folder listed (by its path).
  FileBrowser(const std::string& folder, std::string pattern,
              std::function<bool(const std::string&)> mark = {});

  // The absolute path of the folder shown.
  const std::string& Folder() const { return folder_; }
  // ".." (unless at the root), folders, then matching files, each sorted by
  // name; hidden entries are left out.
  const std::vector<FileEntry>& Entries() const { return entries_; }
  // Empty, or why the folder could not be read.
  const std::string& Error() const { return error_; }

  // The full path of an entry ("..": the folder above).
  std::string PathOf(size_t index) const;
  // A file: its full path. A folder (or ".."): the browser moves there.
  std::optional<std::string> Activate(size_t index);
  void GoUp();
  // Shows `folder` (relative to the one shown); one that cannot be read
  // leaves the listing as it was, with Error() saying why.
  void Open(const std::string& folder);

 private:
  std::string pattern_;
  std::function<bool(const std::string&)> mark_;
  std::string folder_;
  std::vector<FileEntry> entries_;
  std::string error_;
};

}  // namespace varnok
