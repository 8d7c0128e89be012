// A Windows pack unpacked by a tool that kept its names in cp932 bytes: the
// data files name their files in Japanese, with backslashes and in another
// letter case, and a drive finds them; a missing one is named as the user
// reads it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "app_harness.h"
#include "run_program.h"

namespace varnok {
namespace {

namespace fs = std::filesystem;

// The names in cp932 bytes, as they stand in the data files and on disk.
constexpr const char* kPack = "\x83\x5c\x95\x5c";                  // ソ表
constexpr const char* kCab = "\x89\x5e\x93\x5d\x91\xe4";           // 運転台
constexpr const char* kPanel = "\x8c\x76\x8a\xed\x94\xd5";         // 計器盤
constexpr const char* kMovies = "\x89\x66\x91\x9c";                // 映像
constexpr const char* kVideo = "\x8e\x8e\x8c\xb1";                 // 試験
constexpr const char* kSounds = "\x89\xb9";                        // 音
constexpr const char* kBell = "\x94\xad\x8e\xd4\x83\x78\x83\x8b";  // 発車ベル

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void Replace(std::string& text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  ASSERT_NE(at, std::string::npos) << from;
  text.replace(at, from.size(), to);
}

// The fixture moved into a folder with a cp932 name, its video, cab pictures
// and a route sound renamed to cp932 names in capitals, and its data files
// naming them in lower case.
class Cp932PackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = copy_.Dir() + kPack + "/";
    fs::create_directory(dir_);
    for (const char* name : {"cab", "movie", "sound", "tessaron.dat", "mascon.dat",
                             "line_RapidExp1.dat", "train_1000.dat"}) {
      fs::rename(copy_.Dir() + name, dir_ + name);
    }
    fs::rename(dir_ + "cab", dir_ + kCab);
    fs::rename(dir_ + kCab + "/panel.bmp", dir_ + kCab + "/" + kPanel + ".BMP");
    fs::rename(dir_ + "movie", dir_ + kMovies);
    fs::rename(dir_ + kMovies + "/fixture.avi", dir_ + kMovies + "/" + kVideo + ".AVI");
    fs::create_directory(dir_ + kSounds);
    fs::copy_file(dir_ + "sound/start.wav", dir_ + kSounds + "/" + kBell + ".WAV");

    std::string settings = ReadBytes(dir_ + "tessaron.dat");
    Replace(settings, "movie\\", std::string(kMovies) + "\\");
    std::ofstream(dir_ + "tessaron.dat", std::ios::binary) << settings;
    std::string train = ReadBytes(dir_ + "train_1000.dat");
    Replace(train, "cab\\panel.bmp", std::string(kCab) + "\\" + kPanel + ".bmp");
    Replace(train, "cab\\notch_p.bmp", std::string(kCab) + "\\NOTCH_P.bmp");
    std::ofstream(dir_ + "train_1000.dat", std::ios::binary) << train;
    std::string route = ReadBytes(dir_ + "line_RapidExp1.dat");
    Replace(route, "fixture", kVideo);
    route += std::string("[SoundData]\r\n") + kSounds + "\\" + kBell + ".wav\r\n#\r\n";
    std::ofstream(dir_ + "line_RapidExp1.dat", std::ios::binary) << route;
  }

  testing::ProgramRun Drive() const {
    return testing::RunProgram("--headless --data '" + dir_ +
                               "' --route line_RapidExp1.dat --train train_1000.dat --seconds 1");
  }

  testing::FixtureCopy copy_;
  std::string dir_;
};

TEST_F(Cp932PackTest, ADriveFindsEveryFileByItsJapaneseName) {
  const testing::ProgramRun r = Drive();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");  // a video it could not open would say so here
}

TEST_F(Cp932PackTest, AMissingFileIsNamedWithSlashesAndItsText) {
  struct Case {
    std::string file, message;
  };
  const Case cases[] = {
      {std::string(kSounds) + "/" + kBell + ".WAV",
       copy_.Dir() + "ソ表/音/発車ベル.wavが見つかりません\n"},
      {std::string(kCab) + "/" + kPanel + ".BMP", "運転台/計器盤.bmpの生成エラー\n"},
  };
  for (const Case& c : cases) {
    fs::rename(dir_ + c.file, dir_ + "away");
    const testing::ProgramRun r = Drive();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.message);
    fs::rename(dir_ + "away", dir_ + c.file);
  }
}

}  // namespace
}  // namespace varnok
