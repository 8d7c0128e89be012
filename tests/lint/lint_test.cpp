// The data-file checker on broken copies of a small data set, one fault each,
// and on the demo data, which it must find clean.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>

#include "data_check.h"
#include "run_command.h"

namespace varnok {
namespace {

namespace fs = std::filesystem;

const fs::path kMedia = fs::path(VARNOK_TEST_DATA) / "app" / "fixture";
const fs::path kFixture = fs::path(VARNOK_TEST_DATA) / "lint" / "fixture";
const std::string kLint = std::string(VARNOK_BINARY_DIR) + "/tools/lint/varnok-lint";

// The small data set: the settings and media of the program's test fixture,
// with a train and a line of its own.
class DataSetCopy {
 public:
  DataSetCopy() {
    char tmpl[] = "/tmp/varnok-lint-XXXXXX";
    dir_ = mkdtemp(tmpl);
    // Settings and media come recursively from the program's fixture. The lint fixture's own
    // entries are then copied into the directory under their own names.
    for (const char* name : {"tessaron.dat", "mascon.dat", "cab", "sound", "movie"}) {
      fs::copy(kMedia / name, dir_ / name, fs::copy_options::recursive);
    }
    for (const auto& entry : fs::directory_iterator(kFixture)) fs::copy(entry.path(), dir_);
  }
  ~DataSetCopy() { fs::remove_all(dir_); }
  std::string Dir() const { return dir_.string(); }

  // Replaces the one occurrence of `from` in a file.
  void Replace(const std::string& file, const std::string& from, const std::string& to) const {
    std::ifstream in(dir_ / file, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
    std::ofstream(dir_ / file, std::ios::binary) << text;
  }
  void Remove(const std::string& file) const { fs::remove(dir_ / file); }
  void Write(const std::string& file, const std::string& bytes) const {
    std::ofstream(dir_ / file, std::ios::binary) << bytes;
  }

 private:
  fs::path dir_;
};

// Renders the problems as the plain text report the cases compare with.
std::string Report(const std::vector<DataProblem>& problems) {
  std::ostringstream out;
  PrintProblems(problems, false, out);
  return out.str();
}

// `status` is the expected exit status. In the cases below, 0 means no problems, 1 means warnings
// only and 2 means at least one error.
struct Fault {
  const char* name;
  std::function<void(const DataSetCopy&)> plant;
  std::string expected;  // the whole report, or its start for "prefix" cases
  bool prefix;
  int status;
};

class BrokenCopy : public ::testing::TestWithParam<Fault> {};

// A whole-report case fails on any extra problem. A prefix case checks only the start of the
// report, so it needs a separate count of exactly one problem.
TEST_P(BrokenCopy, IsReportedOnItsLineAlone) {
  const Fault& f = GetParam();
  DataSetCopy data;
  f.plant(data);
  const auto problems = CheckDataSet(data.Dir());
  const std::string report = Report(problems);
  if (f.prefix) {
    EXPECT_EQ(report.substr(0, f.expected.size()), f.expected) << report;
    EXPECT_EQ(problems.size(), 1u) << report;
  } else {
    EXPECT_EQ(report, f.expected);
  }
  EXPECT_EQ(ExitStatus(problems), f.status);
}

// The Clean case expects an empty report and status 0, which shows the fixture itself is clean
// before any fault is planted.
INSTANTIATE_TEST_SUITE_P(
    Faults, BrokenCopy,
    ::testing::Values(
        Fault{"Clean", [](const DataSetCopy&) {}, "", false, 0},
        Fault{"MissingPicture", [](const DataSetCopy& d) { d.Remove("cab/notch_p.bmp"); },
              "train_lint.dat:31: error: picture \"cab/notch_p.bmp\" is missing\n", false, 2},
        // A pack unpacked with its Windows names: ノッチ.BMP in cp932 bytes.
        Fault{"Cp932NameOnDisk",
              [](const DataSetCopy& d) {
                // The file gets CP932 name bytes in capitals while the data file names it in small
                // letters. The checker must still match the two and report nothing.
                fs::rename(d.Dir() + "/cab/notch_p.bmp",
                           d.Dir() + "/cab/\x83\x6d\x83\x62\x83\x60.BMP");
                d.Replace("train_lint.dat", "cab\\notch_p.bmp", "cab\\ノッチ.bmp");
              },
              "", false, 0},
        Fault{"MissingJapanesePicture",
              [](const DataSetCopy& d) {
                // The same name with no matching file on disk is an error. The report shows the
                // path with a slash where the data file has a backslash.
                d.Replace("train_lint.dat", "cab\\notch_p.bmp", "cab\\ノッチ.bmp");
              },
              "train_lint.dat:31: error: picture \"cab/ノッチ.bmp\" is missing\n", false, 2},
        Fault{"UndecodablePicture",
              [](const DataSetCopy& d) { d.Write("cab/panel.bmp", "not a picture"); },
              "train_lint.dat:23: error: picture \"cab/panel.bmp\" cannot be read (not a BMP, "
              "PNG or JPEG picture)\n",
              false, 2},
        Fault{"BadNumber",
              [](const DataSetCopy& d) {
                // The letter O stands in the digit place, so the number "28O" fails to parse.
                d.Replace("line_lint.dat", "終着駅,0,280,", "終着駅,0,28O,");
              },
              "line_lint.dat:13: error: 路線ファイルに誤りがあります。[Station]:"
              "終着駅,0,28O,200,0,0,0,36900,60,0,0,0,0,0,0 (not an integer: \"28O\")\n",
              false, 2},
        Fault{
            "BadNumberInTheTrain",
            [](const DataSetCopy& d) { d.Replace("train_lint.dat", "[Power]\n5", "[Power]\n5x"); },
            "train_lint.dat:9: error: 車両ファイルに誤りがあります- 列車の基本設定 (not an "
            "integer: \"5x\")\n",
            false, 2},
        Fault{"SoundNumberPastTheList",
              [](const DataSetCopy& d) {
                // With 2 sounds in [DriveSound], only numbers below 2 are accepted, so 2 is the
                // first that warns.
                d.Replace("train_lint.dat", "[Sound_Ats1]\n1", "[Sound_Ats1]\n2");
              },
              "train_lint.dat:17: warning: sound number 2 is past the 2 sounds of [DriveSound]\n",
              false, 1},
        Fault{"SoundNumber400",
              [](const DataSetCopy& d) {
                // 400 falls outside the channel range, ending at 319. That is a separate check
                // from the length of the sound list.
                d.Replace("train_lint.dat", "[Sound_Ats1]\n1", "[Sound_Ats1]\n400");
              },
              "train_lint.dat:17: warning: sound number 400 is past channel 319\n", false, 1},
        Fault{"FramesPastTheVideo",
              [](const DataSetCopy& d) {
                // The video has 300 frames, so frame 320 is past its end.
                d.Replace("line_lint.dat", "終着駅,0,280,", "終着駅,0,320,");
              },
              "line_lint.dat:13: warning: frame 320 is past the end of the video (300 frames)\n",
              false, 1},
        Fault{"UnreadableWav",
              [](const DataSetCopy& d) { d.Write("sound/47222.wav", "RIFF....WAVEjunk"); },
              "line_lint.dat:9: error: sound \"sound/47222.wav\" cannot be read (", true, 2},
        Fault{"SpeedUnitGap",
              [](const DataSetCopy& d) {
                // Raising the start from 150 to 160 leaves frames 150..160 uncalibrated.
                d.Replace("line_lint.dat", "150,400,60,60", "160,400,60,60");
              },
              "line_lint.dat:17: warning: [SpeedUnit] gap: frames 150..160 are not calibrated\n",
              false, 1},
        Fault{"MasconCodeTooLong",
              [](const DataSetCopy& d) { d.Replace("mascon.dat", "P1000\r", "P10000\r"); },
              "mascon.dat:2: warning: code 1 (power 2) \"P10000\" is longer than the 5 "
              "characters compared, so it never matches\n",
              false, 1},
        Fault{"MasconCodeEmpty",
              [](const DataSetCopy& d) { d.Replace("mascon.dat", "B2000\r", "\r"); },
              "mascon.dat:9: warning: code 8 (brake 2) is empty: an empty line from the "
              "controller would act as it\n",
              false, 1},
        Fault{"MasconCodeTwice",
              [](const DataSetCopy& d) { d.Replace("mascon.dat", "N0000\r", "P0000\r"); },
              "mascon.dat:7: warning: code 6 (neutral) \"P0000\" is also code 0 (power 1): a "
              "line acts as both\n",
              false, 1}),
    [](const ::testing::TestParamInfo<Fault>& info) { return std::string(info.param.name); });

// The program itself: its exit status and its JSON for tools.
testing::CommandResult RunLint(const std::string& args) {
  return testing::RunCommand(kLint + " " + args);
}

// The demo data set must give exit status 0 and the one-line summary covering all 15 files.
TEST(Lint, FindsNothingWrongInTheDemoData) {
  const std::string demo = std::string(VARNOK_BINARY_DIR) + "/demo-small";
  ASSERT_TRUE(fs::exists(demo + "/tessaron.dat")) << "the demo data set is missing";
  const testing::CommandResult run = RunLint(demo);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "15 data files checked, no problems\n");
}

// One error and one warning give status 2, the worse of the two. The JSON lists the line-17
// warning before the line-31 error, so problems come in line order, not severity order.
TEST(Lint, GivesJsonAndTheWorstStatus) {
  DataSetCopy data;
  data.Remove("cab/notch_p.bmp");
  data.Replace("train_lint.dat", "[Sound_Ats1]\n1", "[Sound_Ats1]\n400");
  const testing::CommandResult run = RunLint("--json " + data.Dir());
  EXPECT_EQ(run.status, 2);
  const nlohmann::json j = nlohmann::json::parse(run.out);
  EXPECT_EQ(j["errors"], 1);
  EXPECT_EQ(j["warnings"], 1);
  ASSERT_EQ(j["problems"].size(), 2u);
  EXPECT_EQ(j["problems"][0]["file"], "train_lint.dat");
  EXPECT_EQ(j["problems"][0]["line"], 17);
  EXPECT_EQ(j["problems"][0]["severity"], "warning");
  EXPECT_EQ(j["problems"][1]["line"], 31);
  const testing::CommandResult text = RunLint(data.Dir());
  EXPECT_TRUE(text.out.ends_with("\n4 data files checked: 1 error, 1 warning\n")) << text.out;
  // A folder that does not exist is reported with the error status.
  EXPECT_EQ(RunLint("/nonexistent").status, 2);
}

}  // namespace
}  // namespace varnok
