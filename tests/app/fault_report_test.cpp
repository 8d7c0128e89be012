// Faults a drive runs on with are said once: on stderr, and for the driver in
// the protection log or a message box.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "app_harness.h"
#include "run_program.h"
#include "tmpfs_mount.h"

namespace varnok {
namespace {

namespace fs = std::filesystem;

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

std::string Drive(const testing::FixtureCopy& data, const std::string& more) {
  return "--headless --data " + data.Dir() +
         " --route line_RapidExp1.dat --train train_1000.dat --print-state" + more;
}

TEST(FaultReportTest, ATruncatedCabVideoIsOneLineInTheLogAndOnStderr) {
  testing::FixtureCopy data;
  const fs::path avi = data.Dir() + "movie/fixture.avi";
  fs::resize_file(avi, fs::file_size(avi) * 2 / 3);
  const testing::ProgramRun run = testing::RunProgram(Drive(data, " --seconds 20"));
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string line = "映像ファイルが途中で切れています: movie/fixture.avi";
  EXPECT_EQ(Count(run.err, line), 1u) << run.err;
  const auto log = nlohmann::json::parse(run.out)["protectionLog"];
  EXPECT_EQ(std::count(log.begin(), log.end(), line), 1) << log;
}

TEST(FaultReportTest, AStartStationPastTheEndOfTheVideoIsOneLine) {
  testing::FixtureCopy data;
  // The fixture video has 300 frames; the second station lies beyond them.
  data.Write("line_RapidExp1.dat",
             "[DataName]\r\nfixture\r\n[StartPos]\r\n0\r\n[SpeedUnit]\r\n0,299,0,60\r\n#\r\n"
             "[Station]\r\nA,0,10,200,0,0,0,1080000,90,0,0,0,0,0,100\r\n"
             "B,0,5000,200,0,0,0,1081000,90,0,0,0,0,0,100\r\n"
             "C,0,6000,200,0,0,0,1082000,90,0,0,0,0,0,100\r\n#\r\n");
  const testing::ProgramRun run = testing::RunProgram(Drive(data, " --seconds 2 --start-station 1"));
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string line =
      "開始駅 B (フレーム 5000) は映像の終わり (300 フレーム) より先にあります";
  EXPECT_EQ(Count(run.err, line), 1u) << run.err;
  const auto log = nlohmann::json::parse(run.out)["protectionLog"];
  EXPECT_EQ(std::count(log.begin(), log.end(), line), 1) << log;
}

// The options cannot be kept: the drive runs to its end all the same, and the
// user hears of it once although every drive writes its options back.
TEST(FaultReportTest, AReadOnlyStoreIsSaidOnceAndTheDriveRunsOn) {
  testing::TmpfsMount fs(64 * 1024);
  VARNOK_REQUIRE_MOUNT(fs);
  ASSERT_TRUE(fs.MakeReadOnly());
  testing::FixtureCopy data;
  const testing::ProgramRun run =
      testing::RunProgram(Drive(data, " --seconds 2 --store " + fs.Dir() + "/store.json"));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Count(run.err, "に書き込めません (Read-only file system)"), 1u) << run.err;
  EXPECT_NE(run.out.find("\"odometerCm\""), std::string::npos);
}

}  // namespace
}  // namespace varnok
