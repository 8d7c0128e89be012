/*
 * Finds the Japanese sans-serif face through fontconfig and maps font files read-only.
 * FindJapaneseFont yields a path and face index; MappedFontFile::Open hands out one shared mapping
 * of the path opened last while any holder keeps it alive, and the last holder to let go unmaps
 * it.
 */
#include "platform/sdl/font_files.h"

#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

namespace varnok {

namespace {

struct PatternDeleter {
  void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
using PatternPtr = std::unique_ptr<FcPattern, PatternDeleter>;

}  // namespace

std::optional<FontFile> FindJapaneseFont(bool bold) {
  // The first query loads fontconfig's default configuration, which lives
  // until FcFini: release it when the program ends, once.
  static const bool finiAtExit = std::atexit(FcFini) == 0;
  (void)finiAtExit;
  PatternPtr pattern(FcNameParse(reinterpret_cast<const FcChar8*>("Noto Sans CJK JP:lang=ja")));
  if (!pattern) return std::nullopt;
  // The weight is set before the substitutions, so fontconfig's defaults fill in only what is
  // still unset.
  FcPatternAddInteger(pattern.get(), FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
  FcDefaultSubstitute(pattern.get());
  FcResult result = FcResultNoMatch;
  PatternPtr match(FcFontMatch(nullptr, pattern.get(), &result));
  FcChar8* file = nullptr;
  if (!match || FcPatternGetString(match.get(), FC_FILE, 0, &file) != FcResultMatch) {
    return std::nullopt;
  }
  // The file name belongs to match, so it is copied into the string before match is destroyed.
  FontFile font{reinterpret_cast<const char*>(file), 0};
  // When the match has no index, font.index keeps 0.
  FcPatternGetInteger(match.get(), FC_INDEX, 0, &font.index);
  return font;
}

std::shared_ptr<const MappedFontFile> MappedFontFile::Open(const std::string& path) {
  static std::weak_ptr<const MappedFontFile> shared;
  static std::string sharedPath;
  // Only the path opened last is remembered; opening another replaces it, while older mappings
  // live on with their holders.
  if (auto mapped = shared.lock(); mapped && sharedPath == path) return mapped;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat info {};
  void* data = MAP_FAILED;
  // A failed fstat or an empty file gives nullptr; the descriptor is closed either way, as the
  // mapping stays valid without it.
  if (::fstat(fd, &info) == 0 && info.st_size > 0) {
    data = ::mmap(nullptr, static_cast<size_t>(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
  }
  ::close(fd);
  if (data == MAP_FAILED) return nullptr;
  std::shared_ptr<const MappedFontFile> mapped(new MappedFontFile(
      static_cast<const unsigned char*>(data), static_cast<size_t>(info.st_size)));
  shared = mapped;
  sharedPath = path;
  return mapped;
}

MappedFontFile::~MappedFontFile() { ::munmap(const_cast<unsigned char*>(data_), size_); }

}  // namespace varnok
