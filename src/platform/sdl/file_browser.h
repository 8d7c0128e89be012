// The folder listing behind the open-file dialog: folders and the files that
// match the dialog's pattern, and moving between folders.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnok {

struct FileEntry {
  std::string name;
  bool folder = false;
};

// "*.dat" or several patterns separated by ';'; '*' and '?' as wildcards,
// ASCII letters matched without regard to case.
bool MatchesPattern(std::string_view name, std::string_view patterns);

class FileBrowser {
 public:
  FileBrowser(const std::string& folder, std::string pattern);

  // The absolute path of the folder shown.
  const std::string& Folder() const { return folder_; }
  // ".." (unless at the root), folders, then matching files, each sorted by
  // name; hidden entries are left out.
  const std::vector<FileEntry>& Entries() const { return entries_; }
  // Empty, or why the folder could not be read.
  const std::string& Error() const { return error_; }

  // A file: its full path. A folder (or ".."): the browser moves there.
  std::optional<std::string> Activate(size_t index);
  void GoUp();

 private:
  void Open(const std::string& folder);

  std::string pattern_;
  std::string folder_;
  std::vector<FileEntry> entries_;
  std::string error_;
};

}  // namespace varnok
