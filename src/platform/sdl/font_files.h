// Font files found through fontconfig.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace varnok {

struct FontFile {
  std::string path;
  int index = 0;  // face inside a collection (.ttc)
};

// The Japanese sans-serif face (Noto Sans CJK JP where installed, else what
// fontconfig offers for Japanese); nullopt when there is no font at all.
std::optional<FontFile> FindJapaneseFont(bool bold);

// A font file mapped read-only. A CJK face is some 20 MB, of which a window's
// glyphs read a few hundred KB: mapped, only those pages are ever loaded, and
// they are the page cache's, shared with every other reader of the file.
class MappedFontFile {
 public:
  // Windows open at the same time share one mapping; nullptr when the file
  // cannot be read.
  static std::shared_ptr<const MappedFontFile> Open(const std::string& path);
  ~MappedFontFile();
  MappedFontFile(const MappedFontFile&) = delete;
  MappedFontFile& operator=(const MappedFontFile&) = delete;

  const unsigned char* Data() const { return data_; }
  size_t Size() const { return size_; }

 private:
  MappedFontFile(const unsigned char* data, size_t size) : data_(data), size_(size) {}

  const unsigned char* data_;
  size_t size_;
};

}  // namespace varnok
