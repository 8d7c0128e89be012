// The serial controller code file mascon.dat.
#include "data/CommonUtil.h"
#include "data/fatal_error.h"
#include "data/settings.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace varnok;
  const std::string& dir = fuzz::DataDir();
  // The fuzzed bytes become mascon.dat in this process's data copy, where LoadMascon reads it.
  fuzz::WriteInput(dir + "mascon.dat", data, size);
  ProgramSettings settings;
  try {
    // Only DataError and FatalError count as expected rejections of bad input.
    LoadMascon(dir, settings);
  } catch (const DataError&) {
  } catch (const FatalError&) {
  }
  return 0;
}
