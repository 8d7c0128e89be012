// The cab instrument sections alone, read as the train file reads them, and
// their sprites.
#include <vector>

#include "data/cab.h"
#include "data/fatal_error.h"
#include "drive/cab_sprites.h"
#include "fuzz_support.h"
#include "platform/screen.h"
#include "presentation/cab_view.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace varnok;
  const std::string& dir = fuzz::DataDir();
  CabLayout cab;
  Scene scene;
  CabSprites sprites;
  try {
    LineReader in(DecodeDataLines(std::vector<unsigned char>(data, data + size)));
    std::string label;
    ScanSections(in, CabSectionTests(dir, cab, scene), &label);
  } catch (const std::exception&) {
    // The train file's own error: the train loader turns any of these into it.
    return 0;
  }
  try {
    CreateCabSprites(dir, cab, scene, sprites);
  } catch (const FatalError&) {
  }
  return 0;
}
