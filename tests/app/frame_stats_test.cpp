// --frame-stats: the file a user measures the window's pacing with.
#include "app/frame_stats.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace varnok {
namespace {

TEST(FrameStats, OneRowPerFrameAndASummaryOfTheIntervals) {
  // The process id in the name keeps test processes that run at once from sharing one CSV, and the
  // file is removed once it has been read.
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("frame_stats_" + std::to_string(getpid()) + ".csv"))
                               .string();
  {
    // The file is read only after this scope ends, and the summary line checked below is expected
    // in it by then, so the reads must stay outside the block.
    FrameStats stats(path);
    // 100 presents: 97 on time, one late at 25 ms, two early at 10 ms.
    long double t = 1;
    stats.Frame(FrameTimes{t, 16.7L, 1, 2, 3, 4});
    for (int i = 1; i < 100; ++i) {
      // With i=50 the interval is 25 ms, with i=60 and i=61 it is 10 ms, and every other step is
      // 16.67 ms.
      const double ms = i == 50 ? 25 : i == 60 || i == 61 ? 10 : 16.67;
      t += ms / 1000.0L;
      stats.Frame(FrameTimes{t, 16.7L, 1, 2, 3, 4});
    }
    const FrameSummary s = stats.Summary();
    EXPECT_EQ(s.frames, 99) << "the first present has no interval";
    EXPECT_NEAR(s.medianMs, 16.67, 0.01);
    EXPECT_NEAR(s.p99Ms, 16.67, 0.01) << "one late frame in 99 is the 1 %";
    // One interval out of 99 is over 20 ms, so the share is 100/99 = 1.01 %.
    EXPECT_NEAR(s.over20Percent, 100.0 / 99, 0.01);
  }
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  std::filesystem::remove(path);
  const std::string csv = text.str();
  EXPECT_EQ(csv.rfind("frame,interval_ms,frame_ms,decode_ms,compose_ms,present_ms,ahead_ms\n", 0),
            0u);
  // Frame 1 has no earlier present, so its interval prints as 0.000. Its other columns are the
  // FrameTimes fields with three decimals.
  EXPECT_NE(csv.find("\n1,0.000,16.700,1.000,2.000,3.000,4.000\n"), std::string::npos);
  // The late interval comes at i=50, which is the 51st frame.
  EXPECT_NE(csv.find("\n51,25.000,"), std::string::npos) << "the late frame's own row";
  EXPECT_NE(csv.find("\n# frames 99, interval median 16.67 ms, p99 16.67 ms, over 20 ms 1.01 %"),
            std::string::npos)
      << csv.substr(csv.size() - 120);
}

TEST(FrameStats, AFileThatCannotBeWrittenIsSaidAtOnce) {
  EXPECT_THROW(FrameStats("/nonexistent-folder/stats.csv"), std::runtime_error);
  // An empty interval list gives a summary of zero frames instead of an error.
  EXPECT_EQ(SummariseIntervals({}).frames, 0);
}

}  // namespace
}  // namespace varnok
