// Bad input through the real program: each case ends with its own message and
// exit status, and never with a crash or a sanitizer report.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "app_harness.h"
#include "run_program.h"

namespace varnok {
namespace {

using Outcome = testing::ProgramRun;
using testing::RunProgram;

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// `bytes` with the value line after `tag` replaced (the tag must be there).
std::string WithValue(std::string bytes, const std::string& tag, const std::string& value) {
  const size_t at = bytes.find(tag + "\r\n");
  EXPECT_NE(at, std::string::npos) << tag;
  if (at == std::string::npos) return bytes;
  const size_t start = at + tag.size() + 2;
  const size_t end = bytes.find("\r\n", start);
  return bytes.replace(start, end - start, value);
}

struct Case {
  const char* what;
  const char* file;   // fixture file to change ("" for none)
  const char* tag;    // its section; "" takes the file away
  const char* value;  // the new value line
  const char* extra;  // further options
  int status;
  const char* message;  // the exact stderr, or its first line when it ends in "..."
};

const std::string kTrainError = "車両ファイルに誤りがあります- 列車の基本設定";

TEST(BadInput, EachEndsWithItsMessageAndNoCrash) {
  // The train file's message, and under it where the fault lies.
  const std::string power = kTrainError + "\ntrain_1000.dat:9 (count outside the tables)\n";
  const std::string brake = kTrainError + "\ntrain_1000.dat:7 (count outside the tables)\n";
  const std::string cars = kTrainError + "\ntrain_1000.dat:23 (count outside the tables)\n";
  const Case cases[] = {
      {"power notches far below zero", "train_1000.dat", "[Power]", "-2147483648", "", 1,
       power.c_str()},
      {"more power notches than the tables", "train_1000.dat", "[Power]", "12", "", 1,
       power.c_str()},
      {"brake positions overflowing a loop", "train_1000.dat", "[Brake]", "2147483647", "", 1,
       brake.c_str()},
      {"brake positions stalling each key", "train_1000.dat", "[Brake]", "1000000000", "", 1,
       brake.c_str()},
      {"brake positions far below zero", "train_1000.dat", "[Brake]", "-2147483648", "", 1,
       brake.c_str()},
      {"a start frame far past the video", "line_RapidExp1.dat", "[StartPos]", "2147483000", "", 1,
       "路線ファイルに誤りがあります。[StartPos]:2147483000\n"},
      {"a start frame before the video", "line_RapidExp1.dat", "[StartPos]", "-1", "", 1,
       "路線ファイルに誤りがあります。[StartPos]:-1\n"},
      {"a frame length factor overflowing the length", "tessaron.dat", "[Disp]", "30,2000000", "",
       1, "stringファイルに誤りがあります\n..."},
      {"cars far below zero", "train_1000.dat", "[Cars]", "-2147483648", "", 1, cars.c_str()},
      {"a calibration row from the far past", "line_RapidExp1.dat", "[SpeedUnit]",
       "-2147483648,150,0,60", "", 1,
       "路線ファイルに誤りがあります。[SpeedUnit]:-2147483648,150,0,60\n"},
      {"endless run", "", "", "", "--seconds nan", 2, "varnok: bad value for --seconds\n..."},
      {"infinite run", "", "", "", "--seconds inf", 2, "varnok: bad value for --seconds\n..."},
      {"negative run", "", "", "", "--seconds -5", 2, "varnok: bad value for --seconds\n..."},
      {"station number with junk", "", "", "", "--start-station 2x", 2,
       "varnok: bad value for --start-station\n..."},
      {"station past the route", "", "", "", "--start-station 99", 2,
       "varnok: --start-station 99 is not a station of line_RapidExp1.dat (it has 0)\n"},
      {"a directory as the store", "", "", "", "--store .", 0,
       "...can be neither read nor set aside; running on defaults, nothing is saved\n"},
      {"screenshot into a missing folder", "", "", "", "--screenshot nowhere/shot.png", 2,
       "...nowhere/shot.png: No such file or directory\n"},
      {"a folder that is no data set", "tessaron.dat", "", "", "", 2,
       "...is not a varnok data folder (tessaron.dat is missing)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::FixtureCopy data;
    if (*c.file && !*c.tag) {
      data.Remove(c.file);
    } else if (*c.file) {
      data.Write(c.file, WithValue(ReadBytes(data.Dir() + c.file), c.tag, c.value));
    }
    Outcome r =
        RunProgram("--headless --data " + data.Dir() +
                   " --route line_RapidExp1.dat --train train_1000.dat --seconds 2 " + c.extra);
    EXPECT_EQ(r.status, c.status) << r.err;
    const std::string message = c.message;
    if (message.ends_with("...")) {
      EXPECT_TRUE(r.err.starts_with(message.substr(0, message.size() - 3))) << r.err;
    } else if (message.starts_with("...")) {
      EXPECT_TRUE(r.err.ends_with(message.substr(3))) << r.err;
    } else {
      EXPECT_EQ(r.err, message);
    }
    EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << r.err;
  }
}

// Fonts are looked up for the texts of the picture: what fontconfig keeps for
// the program is released at exit, so the leak checker of a sanitizer build
// has nothing to report.
TEST(BadInput, ARunThatDrawsLeavesNothingBehind) {
  testing::FixtureCopy data;
  Outcome r = RunProgram("--headless --data " + data.Dir() +
                             " --route line_RapidExp1.dat --train train_1000.dat --seconds 1"
                             " --screenshot shot.png",
                         "ASAN_OPTIONS=detect_leaks=1");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(std::filesystem::exists(data.Dir() + "shot.png"));
}

}  // namespace
}  // namespace varnok
