// Five minutes of the automatic driver on a demo line, recorded and replayed:
// the replay's state is the recording's, byte for byte.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

namespace varnok {
namespace {

std::string Varnok(const std::string& args, int& status) {
  std::string cmd = std::string(VARNOK_BINARY_DIR) + "/src/varnok " + args + " 2>/dev/null";
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  std::array<char, 4096> buf;
  while (size_t n = fread(buf.data(), 1, buf.size(), p)) out.append(buf.data(), n);
  int s = pclose(p);
  status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
  return out;
}

TEST(AutoDriveReplayTest, FiveMinutesOfAutomaticDrivingReplayBitForBit) {
  const std::string demo = std::string(VARNOK_BINARY_DIR) + "/demo-small";
  char tmpl[] = "/tmp/varnok-replay-XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  const std::string rec = dir + "/auto.jsonl";
  int status = -1;
  const std::string recorded =
      Varnok("--headless --data " + demo +
                 " --route line_Local1.dat --train train_1000_6Cars.dat --seconds 300 --autodrive"
                 " --record " + rec + " --print-state",
             status);
  ASSERT_EQ(status, 0);
  auto state = nlohmann::json::parse(recorded);
  EXPECT_EQ(state["autodriver"]["enabled"], true);
  EXPECT_GT(state["odometerCm"].get<double>(), 50000);  // on to the next station at least

  const std::string replayed = Varnok("--headless --replay " + rec + " --print-state", status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(replayed, recorded);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace varnok
