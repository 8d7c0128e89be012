// Faults a drive runs on with are said once: on stderr, and for the driver in
// the protection log or a message box.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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

namespace varnok {
namespace {

// Every output of a headless run that cannot be written (a full disk; /dev/full
// fails every write as one does) is said once with its name, and the run
// ends non-zero instead of leaving a cut file behind a status of 0.
TEST(FaultReportTest, AnOutputThatCannotBeWrittenIsSaidOnceAndTheRunFails) {
  testing::TmpfsMount small(48 * 1024);
  const std::string fullDisk = small.Mounted() ? small.Dir() + "/drive.jsonl" : "";
  const struct {
    const char* name;
    std::string options;
    std::string message;
  } cases[] = {
      {"recording", " --record /dev/full",
       "varnok: cannot write the recording /dev/full: No space left on device\n"},
      {"recording filling its disk", " --record " + fullDisk,
       "varnok: cannot write the recording " + fullDisk + ": No space left on device\n"},
      {"trace", " --trace /dev/full --trace-vars speedKmh,videoFrame",
       "varnok: cannot write the trace file /dev/full: No space left on device\n"},
      {"state", " --print-state >/dev/full",
       "varnok: cannot write the state to the standard output: No space left on device\n"},
      {"report", " --report - >/dev/full",
       "varnok: cannot write the report to the standard output: No space left on device\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.options.ends_with(" ")) continue;  // no tmpfs to fill here
    testing::FixtureCopy data;
    const testing::ProgramRun run = testing::RunProgram(
        "--headless --data " + data.Dir() +
        " --route line_RapidExp1.dat --train train_1000.dat --seconds 30" + c.options);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(Count(run.err, c.message), 1u) << run.err;
  }
}

// A timed window run is watched by a program: a store that cannot be written
// and a recording that cannot be written are said on stderr, no box holds the
// run, and the drive goes on to its end.
TEST(FaultReportTest, ATimedWindowRunIsHeldByNoMessage) {
  testing::TmpfsMount config(64 * 1024);
  VARNOK_REQUIRE_MOUNT(config);
  ASSERT_TRUE(config.MakeReadOnly());
  testing::FixtureCopy data;
  const std::string stats = data.Dir() + "frames.csv";
  const testing::ProgramRun run = testing::RunProgram(
      "--data " + data.Dir() +
          " --route line_RapidExp1.dat --train train_1000.dat --seconds 4 --record /dev/full"
          " --frame-stats " +
          stats,
      "XDG_CONFIG_HOME=" + config.Dir() + " ALSOFT_DRIVERS=null timeout 120");
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(Count(run.err, "に書き込めません (Read-only file system)"), 1u) << run.err;
  EXPECT_EQ(Count(run.err, "cannot write the recording /dev/full: No space left on device"), 1u)
      << run.err;
  // Frames went on being drawn for the whole drive, past the recording's
  // failure at its first second.
  std::ifstream in(stats);
  double drawnMs = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || !std::isdigit(static_cast<unsigned char>(line[0]))) continue;
    drawnMs += std::stod(line.substr(line.find(',') + 1));
  }
  EXPECT_GT(drawnMs, 3000) << "the drive stopped early";
}

}  // namespace
}  // namespace varnok
