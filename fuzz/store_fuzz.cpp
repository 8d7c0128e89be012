// The per-user store file, read as a drive reads its options and codes.
#include "drive/drive.h"
#include "fuzz_support.h"
#include "persistence/options.h"
#include "platform/posix/json_store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace varnok;
  const std::string path = fuzz::DataDir() + "store.json";
  // Each input starts from its own file, not from what the last one left.
  std::filesystem::remove(path + ".corrupt");
  fuzz::WriteInput(path, data, size);
  JsonStore store(path, [](const std::string&) {});
  DisplayOptions options;
  StoredOptions stored;
  ControllerCodes codes;
  ReadDisplayOptions(store, options, stored);
  ReadControllerCodes(store, codes);
  store.ReadString("\\Software\\Tessaron\\varnok", "Save1");
  return 0;
}
