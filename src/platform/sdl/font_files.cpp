#include "platform/sdl/font_files.h"

#include <fontconfig/fontconfig.h>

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
  FcPatternAddInteger(pattern.get(), FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
  FcDefaultSubstitute(pattern.get());
  FcResult result = FcResultNoMatch;
  PatternPtr match(FcFontMatch(nullptr, pattern.get(), &result));
  FcChar8* file = nullptr;
  if (!match || FcPatternGetString(match.get(), FC_FILE, 0, &file) != FcResultMatch) {
    return std::nullopt;
  }
  FontFile font{reinterpret_cast<const char*>(file), 0};
  FcPatternGetInteger(match.get(), FC_INDEX, 0, &font.index);
  return font;
}

}  // namespace varnok
