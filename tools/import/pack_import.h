// Behind varnok-import: unpacks a data pack made for Windows (ZIP, LZH, 7z,
// tar and whatever else libarchive reads) into a folder, with UTF-8 names,
// refusing every entry that would land outside it; then finds the data
// folder in what it unpacked.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace varnok {

// How far an unpacking is. Totals are known when the archive lists its
// entries cheaply (not a compressed stream such as .tar.gz); then `percent`
// is by bytes, else by how much of the archive file was read, or -1.
struct UnpackProgress {
  int files = 0;
  uint64_t bytes = 0;
  int totalFiles = 0;
  uint64_t totalBytes = 0;
  bool totalsKnown = false;
  int percent = -1;
};

struct UnpackResult {
  int files = 0;       // files written whole
  uint64_t bytes = 0;  // their bytes
  // One line for each entry left out: its name and why.
  std::vector<std::string> refused;
  // Why the archive could not be read to its end; "" when it could.
  std::string failure;
  // Files the failure left incomplete, as they are on disk.
  std::vector<std::string> partial;
};

struct UnpackRequest {
  std::string archive;
  std::string dir;     // the folder to unpack into; made when missing
  bool force = false;  // write over files that are there
  std::function<void(const UnpackProgress&)> progress;
};

// `dir` must be absolute. Names become UTF-8 (from cp932 when they are not
// UTF-8), "\" is a separator, and folders whose names differ only in ASCII
// letter case become one, as on Windows.
UnpackResult UnpackArchive(const UnpackRequest& request);

// The shallowest folder in `dir` (itself included) holding "tessaron.dat" in
// any letter case; the first by name among equally shallow ones. nullopt when
// there is none.
std::optional<std::string> FindDataFolder(const std::string& dir);

// Bytes in millions, one decimal.
std::string Megabytes(uint64_t bytes);

// Writes the progress on `out`: on a terminal one line rewritten in place,
// otherwise a line each time another 10 % is done.
class ProgressPrinter {
 public:
  ProgressPrinter(std::ostream& out, bool terminal) : out_(out), terminal_(terminal) {}
  void Show(const UnpackProgress& p);
  // Ends the terminal's line.
  void Finish();

 private:
  std::ostream& out_;
  bool terminal_;
  int lastTenth_ = 0;
  bool shown_ = false;
  int64_t lastShownMs_ = -1000;
};

}  // namespace varnok
