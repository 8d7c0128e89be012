// A whole short drive on a fuzzed route: the set-up, then two simulated
// seconds of the two loops with the automatic driver at the handles. The
// video reader counts frames but decodes none, and the sound device is the
// headless one, so an input costs the logic alone.
#include "app/main.h"
#include "data/fatal_error.h"
#include "fuzz_support.h"
#include "app/headless_services.h"

namespace varnok {
namespace {

class FramesOnlyReader final : public VideoReader {
 public:
  int OpenVideo(const std::string&) override { return kOk; }
  void Close() override {}
  bool IsOpen() const override { return true; }
  int FrameCount() const override { return 100000; }
  void LoadFrame(int, Picture&) override {}
  bool Busy() const override { return false; }
};

constexpr long double kDriveSeconds = 2;

}  // namespace
}  // namespace varnok

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace varnok;
  const std::string& dir = fuzz::DataDir();
  fuzz::WriteInput(dir + "line_fuzz.dat", data, size);
  HeadlessServices<FramesOnlyReader> headless;
  ProgramWide wide;
  DriveInputs inputs;
  inputs.exeDir = dir;
  inputs.routeFileName = "line_fuzz.dat";
  inputs.trainDir = dir;
  inputs.trainFileName = "train_1000.dat";
  inputs.menuStationLimit = 999;
  TForm1 form(inputs, wide, headless.services);
  try {
    form.FormCreate();
    form.SetAutoDrive(true);
    const long double start = headless.clock.NowSeconds();
    RunDrive(form, [&] { return headless.clock.NowSeconds() - start >= kDriveSeconds; });
  } catch (const FatalError&) {
  }
  return 0;
}
