// What the data-folder dialog offers: the folders used before, most recent
// first, and a folder chooser that marks the folders holding a data set.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace varnok {

// Said in the dialog, followed by the folder, when a folder holding no data
// set is chosen; the dialog then stays open.
inline constexpr const char* kNotADataFolder =
    "このフォルダには tessaron.dat がないため、データフォルダとして開けません";

struct DataFolderEntry {
  std::string folder;   // absolute
  std::string label;    // the line's name, or the folder's own name
  bool present = true;  // false: gone, or no longer a data folder (greyed)
};

struct DataFolderRequest {
  // Why the dialog shows, above everything else; empty for none.
  std::string explanation;
  std::vector<DataFolderEntry> recent;
  // The data folder in use; empty when there is none yet.
  std::string current;
  // Where the chooser starts browsing.
  std::string browseFrom;
  // The button (and Escape) that closes without a folder.
  std::string closeCaption = "キャンセル";
  // Whether a folder holds a data set: marks it in the chooser, and the
  // only folders the dialog hands back.
  std::function<bool(const std::string& folder)> holdsData;
};

}  // namespace varnok
