// The settings file tessaron.dat.
#include "data/fatal_error.h"
#include "data/settings.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace varnok;
  const std::string& dir = fuzz::DataDir();
  // Each input overwrites tessaron.dat in the process's data copy; LoadSettingsFile reads it
  // there, and only FatalError counts as an expected rejection.
  fuzz::WriteInput(dir + "tessaron.dat", data, size);
  ProgramSettings settings;
  try {
    LoadSettingsFile(dir, settings);
  } catch (const FatalError&) {
  }
  return 0;
}
