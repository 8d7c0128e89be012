// The automatic driver's table: trains whose brakes are weak (about 1.5 km/h/s
// at full service), strong (4.5), the automatic air brake, and slow to
// answer (long handle delays), each on three small lines of 2.4 km with
// three stations: level, a 25 per mille descent all the way, and a one-man
// line whose starting signals stay red until the train is due out (so the
// warning chime rings at every stop). Every drive must end at the terminus
// with every stop inside its 2 m window, never running past a stop, on time
// to 15 s, never leaving early, and with the chime silenced at every stand.
// The trains are the demo's 3000 series and its automatic-air-brake set with
// their figures changed; the lines are written here.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "autodrive_harness.h"

namespace varnok {
namespace {

namespace fs = std::filesystem;

const std::string kDemo = std::string(VARNOK_BINARY_DIR) + "/demo-small/";

// 60 km/h filmed at 30 frames a second: 1.8 frames a metre.
int Frame(double metres) { return static_cast<int>(metres * 1.8); }

// One line: stations at 0, 1200 and 2400 m; departures from 10:00:30 with
// `runS` seconds from one departure to the next.
std::string LineFile(const std::string& name, bool oneMan, int gradient, int lineKmh, int runS) {
  const int first = 10 * 108000 + 30 * 30;
  std::string f = "\xEF\xBB\xBF; " + name + "\r\n[LineName]\r\n" + name +
                  "\r\n[DataName]\r\nkoto_line\r\n[StartPos]\r\n0\r\n[Friction]\r\n0.28\r\n";
  f += "[MovieStop]\r\n" + std::to_string(Frame(2700)) + "\r\n#\r\n";
  f += "[Speed_Signal]\r\n0\r\n25\r\n45\r\n75\r\n110\r\n#\r\n";
  f += "[OneMan]\r\n" + std::string(oneMan ? "1\r\n1\r\n" : "0\r\n0\r\n");
  f += "[SoundData]\r\nsound\\route\\arrival_chime.wav\r\nsound\\route\\melody1.wav\r\n#\r\n";
  f += "[Station]\r\n";
  const char* names[] = {"東", "中", "西"};
  for (int i = 0; i < 3; ++i) {
    f += std::string(names[i]) + ",0," + std::to_string(Frame(1200.0 * i)) + ",200,0,1,0," +
         std::to_string(first + i * runS * 30) + "," + std::to_string(lineKmh) +
         ",0,0,0,0,0,100\r\n";
  }
  f += "#\r\n";
  if (gradient != 0) {
    f += "[Slope]\r\n" + std::to_string(gradient) + ",0," + std::to_string(Frame(3000)) +
         "\r\n#\r\n";
  }
  if (oneMan) {
    // Starting signals held at stop until the station's departure, with
    // their warning points 300 m before the platform.
    f += "[Signal]\r\n";
    for (int i = 1; i < 3; ++i) {
      const double at = 1200.0 * i + 40;
      f += "3,0," + std::to_string(i) + ",2," + std::to_string(Frame(at - 400)) + "," +
           std::to_string(Frame(at)) + "," + std::to_string(Frame(at - 340)) + "," +
           std::to_string(Frame(at)) + ",0,0,0," + std::to_string(i) +
           ",0,0,0,0,0,0,0,0,0,0,0,0,0\r\n";
    }
    f += "#\r\n";
  }
  f += "[SpeedUnit]\r\n0,100000,60,60\r\n#\r\n";
  return f;
}

// Replaces the values on the lines after `tag` in a train file.
void SetValues(std::string& text, const std::string& tag, const std::vector<std::string>& values) {
  size_t at = text.find("\n" + tag);
  ASSERT_NE(at, std::string::npos) << tag;
  at = text.find('\n', at + 1) + 1;
  for (const std::string& v : values) {
    const size_t end = text.find('\r', at);
    text.replace(at, end - at, v);
    at = text.find('\n', at) + 1;
  }
}

struct TrainDef {
  const char* file;
  const char* base;
  std::function<void(std::string&)> change;
};

const TrainDef kTrains[] = {
    {"train_weak.dat", "train_3000.dat",
     [](std::string& t) {
       // Air only: the electric brake would add its own force.
       SetValues(t, "[BrakeRate]", {"1.87"});
       SetValues(t, "[BrakeType2]", {"0"});
     }},
    {"train_strong.dat", "train_3000.dat",
     [](std::string& t) { SetValues(t, "[BrakeRate]", {"5.6"}); }},
    {"train_air.dat", "train_3000_8Cars.dat", [](std::string&) {}},
    {"train_slow.dat", "train_3000.dat",
     [](std::string& t) {
       SetValues(t, "[PowerDelay]", {"1200"});
       SetValues(t, "[BrakeDelay]", {"1500"});
     }},
};

// The demo data with the test lines and trains beside it.
class TableData {
 public:
  TableData() {
    char tmpl[] = "/tmp/varnok-table-XXXXXX";
    dir_ = mkdtemp(tmpl);
    for (const auto& e : fs::directory_iterator(kDemo)) {
      const std::string name = e.path().filename().string();
      if (name.rfind("line_", 0) != 0 && name.rfind("train_", 0) != 0) {
        fs::create_symlink(e.path(), dir_ / name);
      }
    }
    std::ofstream(dir_ / "line_level.dat", std::ios::binary)
        << LineFile("水平線", false, 0, 80, 150);
    std::ofstream(dir_ / "line_descent.dat", std::ios::binary)
        << LineFile("下り勾配線", false, -25, 80, 190);
    std::ofstream(dir_ / "line_oneman.dat", std::ios::binary)
        << LineFile("ワンマン線", true, 0, 80, 160);
    for (const TrainDef& t : kTrains) {
      std::ifstream in(kDemo + t.base, std::ios::binary);
      std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      t.change(text);
      std::ofstream(dir_ / t.file, std::ios::binary) << text;
    }
  }
  ~TableData() { fs::remove_all(dir_); }
  std::string Dir() const { return dir_.string() + "/"; }

 private:
  fs::path dir_;
};

class AutoDriveTable : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { data_ = new TableData; }
  static void TearDownTestSuite() {
    delete data_;
    data_ = nullptr;
  }
  static TableData* data_;
};
TableData* AutoDriveTable::data_ = nullptr;

TEST_F(AutoDriveTable, EveryTrainOnEveryLineStopsInTheWindowsOnTime) {
  for (const char* line : {"line_level.dat", "line_descent.dat", "line_oneman.dat"}) {
    for (const TrainDef& t : kTrains) {
      SCOPED_TRACE(std::string(line) + " with " + t.file);
      const testing::DriveReport rep = testing::AutoDrive(data_->Dir(), line, t.file);
      testing::PrintReport(std::string(line) + " with " + t.file, rep);
      testing::ExpectDrivenWell(rep);
      // On time everywhere: these timetables allow it.
      for (const testing::StopRecord& s : rep.stops) {
        if (!std::isnan(static_cast<double>(s.arrivalS))) {
          EXPECT_LE(std::fabs(s.arrivalS), 15);
        }
      }
    }
  }
}

}  // namespace
}  // namespace varnok
