// Numbers a data file may hold but no field can mean: each is an error of the
// file with the loader's message (or, where any number means something, a
// drive that runs on: the automatic driver takes the train through its first
// station), never an overflow in the drive (this
// program runs under UBSan in the test build, where an overflow aborts).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "demo_drives/headless_run.h"
#include "run_program.h"

namespace varnok {
namespace {

namespace fs = std::filesystem;

struct Substitution {
  const char* file;
  const char* tag;  // the section
  int row;          // value line after the tag, from 1
  int field;        // comma field, from 1
  const char* value;
  const char* message;  // the start of what stderr says; null: the drive runs on
};

// The data set with one field changed: the data files copied, the rest linked.
class ChangedDemo {
 public:
  explicit ChangedDemo(const Substitution& s) {
    dir_ = fs::temp_directory_path() / ("varnok-range-" + std::to_string(::getpid()));
    CopyDemoData(dir_);
    Change(dir_ / s.file, s);
  }
  ~ChangedDemo() { fs::remove_all(dir_); }
  std::string Dir() const { return dir_.string(); }

 private:
  static void Change(const fs::path& file, const Substitution& s) {
    std::ifstream in(file, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    size_t at = 0;
    while (at < lines.size() && lines[at].rfind(s.tag, 0) != 0) ++at;
    ASSERT_LT(at + s.row, lines.size()) << s.tag;
    std::string& line = lines[at + s.row];
    size_t start = 0;
    for (int k = 1; k < s.field; ++k) start = line.find(',', start) + 1;
    size_t end = std::min(line.find(',', start), line.find('\r', start));
    line.replace(start, end - start, s.value);
    std::ofstream out(file, std::ios::binary);
    for (const std::string& l : lines) out << l << '\n';
  }

  fs::path dir_;
};

const Substitution kCases[] = {
    {"tessaron.dat", "[Disp]", 3, 1, "-2147483648", "stringファイルに誤りがあります"},
    {"line_RapidExp1.dat", "[Friction]", 1, 1, "-2147483648",
     "路線ファイルに誤りがあります。その他:-2147483648"},
    {"line_RapidExp1.dat", "[MovieStop]", 1, 1, "-2147483648",
     "路線ファイルに誤りがあります。[MovieStop]:-2147483648"},
    {"line_RapidExp1.dat", "[Station]", 1, 8, "2147483647",
     "路線ファイルに誤りがあります。[Station]:"},
    {"line_RapidExp1.dat", "[Station]", 2, 8, "-2147483647",
     "路線ファイルに誤りがあります。[Station]:"},
    {"line_RapidExp1.dat", "[Station]", 1, 9, "2147483647",
     "路線ファイルに誤りがあります。[Station]:"},
    {"line_RapidExp1.dat", "[Signal]", 1, 7, "-2147483648",
     "路線ファイルに誤りがあります。[Signal]:"},
    {"line_RapidExp1.dat", "[Signal]", 1, 13, "2147483647",
     "路線ファイルに誤りがあります。[Signal]:"},
    {"line_RapidExp1.dat", "[TrafficSignal]", 1, 3, "-2147483648",
     "路線ファイルに誤りがあります。[TrafficSignal]:"},
    {"line_RapidExp1.dat", "[TrafficSignal]", 1, 5, "-2147483648",
     "路線ファイルに誤りがあります。[TrafficSignal]:"},
    {"line_RapidExp1.dat", "[MovieSwitch]", 1, 2, "-2147483648",
     "路線ファイルに誤りがあります。[MovieSwitch]:"},
    {"line_RapidExp1.dat", "[SpeedLimit]", 1, 5, "2147483647",
     "路線ファイルに誤りがあります。[SpeedLimit]:"},
    {"line_RapidExp1.dat", "[SignImageList]", 2, 2, "-2147483648",
     "路線ファイルに誤りがあります。[SignImageList]:"},
    {"line_RapidExp1.dat", "[SignalImageList]", 1, 1, "2147483647",
     "路線ファイルに誤りがあります。[SignalImageList]:"},
    {"line_RapidExp1.dat", "[Pre_Train]", 2, 2, "-2147483648",
     "路線ファイルに誤りがあります。[Pre_Train]:2,-2147483648,"},
    {"line_RapidExp1.dat", "[Sound]", 2, 2, "-2147483648",
     "路線ファイルに誤りがあります。[Sound]:30,-2147483648,"},
    // A sound number past the channels names no sound.
    {"line_RapidExp1.dat", "[Sound]", 2, 1, "2147483647", nullptr},
    {"line_RapidExp1.dat", "[SpeedUnit]", 1, 1, "-2147483648",
     "路線ファイルに誤りがあります。[SpeedUnit]:-2147483648,"},
    {"train_1000.dat", "[EBrakeDown]", 1, 1, "-2147483648",
     "車両ファイルに誤りがあります- 列車の基本設定"},
    {"train_1000.dat", "[BrakeDown]", 1, 1, "-2147483648",
     "車両ファイルに誤りがあります- 列車の基本設定"},
    {"train_1000.dat", "[Needle_BC_L]", 3, 1, "-2147483648",
     "車両ファイルに誤りがあります- BC圧力計（リニア）"},
    // A needle's angle at zero and its scale may be anything.
    {"train_1000.dat", "[Needle_BC]", 6, 1, "-2147483648", nullptr},
    {"train_1000.dat", "[Needle_BC]", 7, 1, "2147483647", nullptr},
    {"train_1000.dat", "[Notch]", 1, 1, "2147483647", "車両ファイルに誤りがあります[Notch]"},
    {"train_1000.dat", "[Notch]", 2, 1, "1e30", "車両ファイルに誤りがあります[Notch]"},
    {"train_1000.dat", "[Lamp_Door]", 3, 1, "2147483647",
     "車両ファイルに誤りがあります- 運転台パネル2"},
    {"train_1000.dat", "[Needle_Speed]", 3, 1, "-2147483647",
     "車両ファイルに誤りがあります- 速度計"},
    // What only a moving train computes with.
    {"line_RapidExp1.dat", "[SpeedUnit]", 2, 4, "100000000",
     "路線ファイルに誤りがあります。[SpeedUnit]:400,639,40.00,100000000"},
    {"train_1000.dat", "[BrakeRate]", 1, 1, "-1", "車両ファイルに誤りがあります- 列車の基本設定"},
    {"train_1000.dat", "[BrakeRate]", 1, 1, "-2147483648",
     "車両ファイルに誤りがあります- 列車の基本設定"},
    {"train_1000.dat", "[AmMeter]", 2, 1, "2147483647",
     "車両ファイルに誤りがあります- 列車の基本設定"},
    {"train_1000.dat", "[AmMeter]", 2, 1, "-2147483648",
     "車両ファイルに誤りがあります- 列車の基本設定"},
    {"train_1000.dat", "[EBrakeCurr]", 2, 1, "1e30", "車両ファイルに誤りがあります- 列車の基本設定"},
    {"train_1000.dat", "[EBrakeCurr]", 2, 1, "-1e30",
     "車両ファイルに誤りがあります- 列車の基本設定"},
    {"line_RapidExp1.dat", "[SpeedLimit]", 2, 1, "2147483647",
     "路線ファイルに誤りがあります。[SpeedLimit]:2147483647,"},
    {"line_RapidExp1.dat", "[Sign]", 1, 1, "2147483647",
     "路線ファイルに誤りがあります。[Sign]:2147483647,"},
    // A linear meter's scale may be anything: the needle leaves the panel.
    {"train_1000.dat", "[Needle_Ip_L]", 4, 1, "1e30", nullptr},
    {"train_1000.dat", "[Needle_Ib_L]", 4, 1, "-1e30", nullptr},
    // A brake pipe reduction the brake never reaches: the brake stays off.
    {"train_1000.dat", "[ELBR]", 1, 1, "2147483647", nullptr},
};

// Drives each changed data set moving: a case with a message must end with
// it (status 1), one without must drive cleanly.
void ExpectEachCase(std::span<const Substitution> cases, const std::string& route,
                    const std::string& train) {
  for (const Substitution& s : cases) {
    SCOPED_TRACE(std::string(s.tag) + " = " + s.value);
    ChangedDemo data(s);
    const testing::ProgramRun run =
        testing::RunProgram("--headless --data " + data.Dir() + " --route " + route +
                            " --train " + train + " --autodrive --seconds 120");
    if (!s.message) {
      EXPECT_EQ(run.status, 0) << run.err;
      continue;
    }
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.err.rfind(s.message, 0), 0u) << run.err;
  }
}

TEST(NumberRangeTest, AValueNoFieldCanMeanIsAnErrorOfTheFile) {
  ExpectEachCase(kCases, "line_RapidExp1.dat", "train_1000.dat");
}

// The railcar's engine curve: speeds and forces only a moving diesel train
// computes with.
TEST(NumberRangeTest, AnEngineCurveBeyondReasonIsAnErrorOfTheFile) {
  const Substitution cases[] = {
      {"train_kiha20_MT.dat", "[Engine]", 7, 1, "-2147483648",
       "車両ファイルに誤りがあります"},
      {"train_kiha20_MT.dat", "[Engine]", 10, 1, "1e30", "車両ファイルに誤りがあります"},
      {"train_kiha20_MT.dat", "[Engine]", 13, 1, "-2147483648",
       "車両ファイルに誤りがあります"},
  };
  ExpectEachCase(cases, "line_Local2.dat", "train_kiha20_MT.dat");
}

}  // namespace
}  // namespace varnok
