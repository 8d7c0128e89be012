#include "platform/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Names as an archive tool leaves them from a Windows pack: cp932 bytes,
// written with the POSIX calls so that no library converts them.
class Cp932NamesTest : public ResolvePathTest {
 protected:
  void SetUp() override {
    ResolvePathTest::SetUp();
    MakeDir("\x83\x54\x83\x45\x83\x93\x83\x68");  // サウンド
    const char* const files[] = {
        "\x83\x54\x83\x45\x83\x93\x83\x68/\x94\xad\x8e\xd4\x83\x78\x83\x8b.WAV",  // 発車ベル.WAV
        "\x83\x54\x83\x45\x83\x93\x83\x68/\x94\xad\x8e\xd4\x83\x78\x83\x8b.Wav",  // 発車ベル.Wav
        "\x83\x5c\x95\x5c.png",  // ソ表.png: both characters end in the byte of "\\"
        "\xe9\xa7\x85.wav",      // 駅.wav in UTF-8 ...
        "\x89\x77.WAV",          // ... and 駅.WAV in cp932
        "\xff\xfe.wav",          // neither UTF-8 nor cp932
    };
    for (const char* file : files) MakeFile(file);
  }
  void MakeDir(const std::string& name) { ASSERT_EQ(mkdir((root_ + name).c_str(), 0755), 0); }
  void MakeFile(const std::string& name) {
    const int fd = open((root_ + name).c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << name;
    ASSERT_EQ(write(fd, name.data(), name.size()), static_cast<ssize_t>(name.size()));
    close(fd);
  }
};

TEST_F(Cp932NamesTest, UtfNamesFindCp932EntriesInAnyAsciiCase) {
  struct Case {
    std::string asked, found;
  };
  const Case cases[] = {
      // Two cp932 entries match but for case: the first by byte order.
      {"サウンド\\発車ベル.wav",
       "\x83\x54\x83\x45\x83\x93\x83\x68/\x94\xad\x8e\xd4\x83\x78\x83\x8b.WAV"},
      {"サウンド\\発車ベル.wAV",
       "\x83\x54\x83\x45\x83\x93\x83\x68/\x94\xad\x8e\xd4\x83\x78\x83\x8b.WAV"},
      {"ソ表.PNG", "\x83\x5c\x95\x5c.png"},
      {"\x83\x5c\x95\x5c.PNG", "\x83\x5c\x95\x5c.png"},  // its bytes of "\\" are no separators
      {"駅.wav", "\xe9\xa7\x85.wav"},                    // the exact bytes
      {"駅.WAV", "\xe9\xa7\x85.wav"},                    // the UTF-8 name before the cp932 one
      {"サウンド\\発車.wav", "サウンド/発車.wav"},       // no match
      {"\xff\xfe.WAV", "\xff\xfe.wav"},
  };
  for (const Case& c : cases) EXPECT_EQ(ResolvePath(root_ + c.asked), root_ + c.found) << c.asked;
  EXPECT_TRUE(FileExists(root_ + "サウンド\\発車ベル.wav"));
  auto bytes = ReadFileBytes(root_ + "そ表.png");
  EXPECT_FALSE(bytes);  // hiragana そ is no katakana ソ: only ASCII letters fold
}

// A FIFO, a device or a folder under a data file's name is refused before it
// is opened for reading (a FIFO would block for ever), a file over its kind's
// limit before a byte of it is read, each with the reason for the message.
TEST_F(ResolvePathTest, OnlyRegularFilesWithinTheirLimitAreRead) {
  ASSERT_EQ(mkfifo((root_ + "Sound/fifo.wav").c_str(), 0600), 0);
  const std::string sparse = root_ + "Image/huge.bmp";
  std::ofstream(sparse) << "BM";
  ASSERT_EQ(truncate(sparse.c_str(), off_t{3} << 30), 0);  // takes no room on the disk
  const struct {
    std::string path;
    uintmax_t limit;
    std::string problem;
  } cases[] = {
      {root_ + "sound\\FIFO.wav", UINTMAX_MAX, "通常のファイルではありません"},
      {"/dev/zero", UINTMAX_MAX, "通常のファイルではありません"},
      {root_ + "Image", UINTMAX_MAX, "通常のファイルではありません"},
      {root_ + "image\\huge.bmp", kMaxPictureFileBytes, "64 MB より大きいファイルです"},
      {root_ + "Sound/none.wav", UINTMAX_MAX, kFileMissing},
      {root_ + "sound\\horn.WAV", 14, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(FileProblem(c.path, c.limit), c.problem);
    std::string problem;
    const auto bytes = ReadFileBytes(c.path, c.limit, &problem);
    EXPECT_EQ(problem, c.problem);
    EXPECT_EQ(bytes.has_value(), c.problem.empty());
    EXPECT_EQ(ReadFileHead(c.path, 4).has_value(), c.problem.empty() || c.limit != UINTMAX_MAX);
  }
}

TEST(DisplayPath, ShowsSlashesAndTheTextOfCp932Names) {
  struct Case {
    std::string path, shown;
  };
  const Case cases[] = {
      {"/data/sound\\発車ベル.wav", "/data/sound/発車ベル.wav"},
      {"image\\title\\", "image/title/"},
      {"/packs/\x83\x5c\x95\x5c/sound\\a.wav", "/packs/ソ表/sound/a.wav"},
      {"/packs/\x83\x5c\x95\x5c\\a.wav", "/packs/ソ表/a.wav"},
      {"/bad/\xff\xfe.wav", "/bad/\xff\xfe.wav"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(DisplayPath(c.path), c.shown) << c.path;
}

TEST(NameEncodings, Utf8AndCp932) {
  EXPECT_TRUE(IsUtf8("発車ベル.wav"));
  EXPECT_TRUE(IsUtf8("\xf0\x9f\x9a\x83"));
  for (const char* bad : {"\xc0\xaf", "\xed\xa0\x80", "\xe9\xa7", "\x94\xad", "\xf4\x90\x80\x80"}) {
    EXPECT_FALSE(IsUtf8(bad)) << bad;
  }
  EXPECT_EQ(Cp932ToUtf8("\x94\xad\x8e\xd4\x83\x78\x83\x8b"), "発車ベル");
  EXPECT_EQ(Cp932ToUtf8("\xb1\xdd"), "ｱﾝ");
  EXPECT_EQ(Cp932ToUtf8("\x83"), std::nullopt);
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
