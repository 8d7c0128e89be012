// Drive recordings: the whole file checked as a replay checks it first.
#include <stdexcept>

#include "app/recording.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace varnok;
  const std::string path = fuzz::DataDir() + "drive.jsonl";
  fuzz::WriteInput(path, data, size);
  try {
    const RecordingHeader header = CheckRecording(path);
    HeaderProblem(header, fuzz::DataDir());
  } catch (const std::runtime_error&) {
  }
  return 0;
}
