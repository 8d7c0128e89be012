// A train file with its cab sections, and the cab sprites made from it.
#include "data/fatal_error.h"
#include "data/train.h"
#include "drive/cab_sprites.h"
#include "fuzz_support.h"
#include "platform/screen.h"
#include "presentation/cab_view.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace varnok;
  const std::string& dir = fuzz::DataDir();
  fuzz::WriteInput(dir + "train_fuzz.dat", data, size);
  TrainSpec train;
  CabLayout cab;
  Scene scene;
  CabSprites sprites;
  try {
    LoadTrainFile(dir, "train_fuzz.dat", train, cab, scene);
    ApplyBrakeDefaults(train);
    ValidateTrain(train);
    CreateCabSprites(dir, cab, scene, sprites);
  } catch (const FatalError&) {
  }
  return 0;
}
