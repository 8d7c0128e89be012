// A drive on a line whose sounds were made on Windows: the station chime in
// IMA ADPCM, as sound editors there save it by default.
#include <gtest/gtest.h>

#include <vector>

#include "case_drive.h"
#include "platform/ffmpeg/wav_writer.h"
#include "platform/headless/headless_sound_device.h"
#include "sound/sound_load.h"

namespace varnok {
namespace {

using testing::CaseDrive;
using testing::StationRow;

constexpr int kTenOClock = 10 * 108000;

// The chime's length in whole seconds is what it decodes to (its header's
// bytes 28 and 40 are no PCM sizes): the drive starts that long before the
// departure time, and the departure waits that long after the arrival.
TEST(WindowsSounds, AnImaAdpcmStationChimeTimesTheDeparture) {
  // Station A's arrival and departure sounds are route sound 0, the chime.
  CaseDrive c("[Station]\r\n" + StationRow("A", 0, 10, 300, kTenOClock, 120, 0) +
                  StationRow("Z", 0, 290, 300, 0, 120, 0) +
                  "#\r\n[SoundData]\r\nsound\\chime.wav\r\n#\r\n",
              "");
  test::WriteWav(c.harness().fixture.Dir() + "sound/chime.wav", {"adpcm_ima_wav", 22050, 1},
                 test::Tone(22050, 1, 2.5));
  Drive& d = c.Start();
  const int chime = RouteSoundChannel(d, 0);
  ASSERT_TRUE(c.harness().sound.HasBuffer(chime));
  EXPECT_EQ(d.sound.routeSoundSeconds[0], 2);
  EXPECT_EQ(d.clock.clockTicks, kTenOClock - 2 * 30);

  c.Run(10, [](Drive&) { return false; });
  std::vector<long double> plays;
  for (const SoundEvent& e : c.harness().sound.Events()) {
    if (e.channel == chime && e.op == SoundOp::kPlay) plays.push_back(e.time);
  }
  ASSERT_EQ(plays.size(), 2u) << "arrival and departure";
  EXPECT_NEAR(static_cast<double>(plays[1] - plays[0]), 2.1, 0.01);  // 2 s, then the next tick
  EXPECT_EQ(d.stations.closed[0], 1);
}

}  // namespace
}  // namespace varnok
