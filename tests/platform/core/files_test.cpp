#include "platform/files.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

namespace varnok {
namespace {

namespace fs = std::filesystem;

class ResolvePathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "varnok-files-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern + "/";
    for (const char* file :
         {"Image/Title/Back.PNG", "Image/Title/back.png", "Sound/Horn.wav", "line_Tessaron.dat"}) {
      fs::create_directories(fs::path(root_ + file).parent_path());
      std::ofstream(root_ + file) << file;
    }
  }
  void TearDown() override { fs::remove_all(root_); }

  std::string root_;
};

TEST_F(ResolvePathTest, MatchesComponentsIgnoringCase) {
  struct Case {
    std::string asked, found;
  };
  const Case cases[] = {
      {"image\\title\\BACK.png", "Image/Title/Back.PNG"},  // several match: first by byte order
      {"Image\\Title\\back.png", "Image/Title/back.png"},  // the exact name wins
      {"SOUND\\horn.WAV", "Sound/Horn.wav"},
      {"sound/./HORN.wav", "Sound/./Horn.wav"},
      {"LINE_TESSARON.DAT", "line_Tessaron.dat"},
      {"image\\", "Image/"},
      {"sound\\missing.wav", "sound/missing.wav"},  // no match: the path with slashes
  };
  for (const Case& c : cases) EXPECT_EQ(ResolvePath(root_ + c.asked), root_ + c.found) << c.asked;
  EXPECT_EQ(ResolvePath(""), "");
}

TEST_F(ResolvePathTest, RelativePathsResolveFromTheWorkingDirectory) {
  fs::path before = fs::current_path();
  fs::current_path(root_);
  EXPECT_EQ(ResolvePath("sound\\HORN.WAV"), "Sound/Horn.wav");
  fs::current_path(before);
}

TEST_F(ResolvePathTest, FileExistsAndReadFileBytes) {
  EXPECT_TRUE(FileExists(root_ + "SOUND\\horn.wav"));
  EXPECT_FALSE(FileExists(root_ + "Sound"));  // a directory is no file
  EXPECT_FALSE(FileExists(root_ + "none.wav"));

  auto bytes = ReadFileBytes(root_ + "sound\\horn.WAV");
  ASSERT_TRUE(bytes);
  EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "Sound/Horn.wav");
  EXPECT_FALSE(ReadFileBytes(root_ + "Sound"));
  EXPECT_FALSE(ReadFileBytes(root_ + "none.wav"));
}

TEST(ExecutableDir, IsTheDirectoryOfThisProgram) {
  std::string dir = ExecutableDir();
  ASSERT_TRUE(dir.ends_with('/'));
  EXPECT_TRUE(fs::is_regular_file(fs::read_symlink("/proc/self/exe")));
  EXPECT_EQ(fs::path(dir + fs::read_symlink("/proc/self/exe").filename().string()),
            fs::read_symlink("/proc/self/exe"));
}

}  // namespace
}  // namespace varnok
