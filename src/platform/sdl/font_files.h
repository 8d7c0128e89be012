// Font files found through fontconfig.
#pragma once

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

}  // namespace varnok
