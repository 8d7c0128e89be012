// Files of a data set that are no files to read, or not of their kind: each
// run ends or goes on as its kind of fault does, says which file and what is
// wrong with it, and never hangs on a FIFO or reads a huge file whole.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "app_harness.h"
#include "run_program.h"

namespace varnok {
namespace {

namespace fs = std::filesystem;

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void MakeFifo(const std::string& path) {
  // The fixture file is removed first, since mkfifo fails on a path that already exists.
  fs::remove(path);
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0) << path;
}

void MakeFolder(const std::string& path) {
  fs::remove(path);
  fs::create_directory(path);
}

// A file of `size` bytes that takes no room on the disk.
void MakeSparse(const std::string& path, off_t size) {
  fs::remove(path);
  // Only the two bytes "BM" are written. truncate then extends the file to `size` as a hole.
  std::ofstream(path, std::ios::binary) << "BM";
  ASSERT_EQ(truncate(path.c_str(), size), 0) << path;
}

// The fixture's video with its frames taken away and its headers claiming none.
std::string NoFrames(std::string avi) {
  // Each patch skips the chunk's 4-byte id and 4-byte size, then zeroes one 32-bit field in its
  // data. At avih offset 16 that field is the total frame count, and at strh offset 32 it is the
  // stream length.
  auto patch = [&avi](const char* chunk, size_t offset) {
    const size_t at = avi.find(chunk);
    ASSERT_NE(at, std::string::npos) << chunk;
    avi.replace(at + 8 + offset, 4, std::string(4, '\0'));
  };
  patch("avih", 16);
  patch("strh", 32);
  // Cutting right after the "movi" tag leaves the frame list with no chunks.
  return avi.substr(0, avi.find("movi") + 4);
}

struct Case {
  const char* what;
  std::function<void(const testing::FixtureCopy&)> change;
  // The expected exit status: 0 where the run goes on past a video fault, 1 where the fault ends
  // it.
  int status;
  std::vector<std::string> says;  // lines stderr holds
};

TEST(HostileFiles, EachNamesItsFileAndWhatIsWrong) {
  const std::string settings = "stringファイルに誤りがあります";
  const std::string route = "路線ファイルに誤りがあります。";
  const std::string train = "車両ファイルに誤りがあります- 列車の基本設定";
  // 17 << 20 bytes is 17 MB, one over the 16 MB limit in the expected message.
  const std::string bigRoute = std::string(17 << 20, ';');
  const Case cases[] = {
      {"a video that is a FIFO",
       [](const auto& data) { MakeFifo(data.Dir() + "movie/fixture.avi"); }, 0,
       {"映像オープンエラー: movie/fixture.avi (通常のファイルではありません)"}},
      {"a video that is a folder",
       [](const auto& data) { MakeFolder(data.Dir() + "movie/fixture.avi"); }, 0,
       {"映像オープンエラー: movie/fixture.avi (通常のファイルではありません)"}},
      {"a video without frames",
       [](const auto& data) {
         data.Write("movie/fixture.avi", NoFrames(ReadBytes(data.Dir() + "movie/fixture.avi")));
       },
       0, {"映像ファイルにフレームがありません: movie/fixture.avi"}},
      {"a [Disp] without the frame length factor",
       [](const auto& data) {
         std::string text = ReadBytes(data.Dir() + "tessaron.dat");
         // Turning "30,1" into "30" drops the second value on the [Disp] line.
         text.replace(text.find("30,1"), 4, "30");
         data.Write("tessaron.dat", text);
       },
       1, {settings, "tessaron.dat: [Disp] の映像の長さの倍率 (1 行目の 2 つ目) がありません"}},
      {"an empty settings file", [](const auto& data) { data.Write("tessaron.dat", ""); }, 1,
       {settings, "tessaron.dat: [Disp] の映像のフレームレート (1 行目の 1 つ目) がありません"}},
      {"a route of random bytes",
       [](const auto& data) {
         std::string bytes(3000, '\0');
         // i * 7919 % 251 gives a fixed, varied run of bytes from 0 to 250, NULs included, so
         // every run sees the same file.
         for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7919 % 251);
         data.Write("line_RapidExp1.dat", bytes);
       },
       1, {route + "その他:", "line_RapidExp1.dat: テキストファイルではありません"}},
      {"a route in UTF-16",
       [](const auto& data) {
         std::string utf16 = "\xFF\xFE";
         // The FF FE mark, followed by each ASCII byte and a zero byte, spells the text in
         // little-endian UTF-16.
         for (char c : std::string("[DataName]\r\nfixture\r\n")) utf16 += {c, '\0'};
         data.Write("line_RapidExp1.dat", utf16);
       },
       1, {route + "その他:", "line_RapidExp1.dat: UTF-16 のファイルです..."}},
      {"a route without [DataName]",
       [](const auto& data) { data.Write("line_RapidExp1.dat", "[StartPos]\r\n0\r\n"); }, 1,
       {route + "[DataName]:", "line_RapidExp1.dat: [DataName] がありません"}},
      {"a route over 16 MB",
       [&bigRoute](const auto& data) { data.Write("line_RapidExp1.dat", bigRoute); }, 1,
       {route + "その他:", "line_RapidExp1.dat: 16 MB より大きいファイルです"}},
      {"a route that is a FIFO",
       [](const auto& data) { MakeFifo(data.Dir() + "line_RapidExp1.dat"); }, 1,
       {route + "その他:", "line_RapidExp1.dat: 通常のファイルではありません"}},
      {"a train that is a folder",
       [](const auto& data) { MakeFolder(data.Dir() + "train_1000.dat"); }, 1,
       {train, "train_1000.dat: 通常のファイルではありません"}},
      {"a cab picture of 2 GB",
       [](const auto& data) { MakeSparse(data.Dir() + "cab/panel.bmp", off_t{2} << 30); }, 1,
       {"cab/panel.bmpの生成エラー (64 MB より大きいファイルです)"}},
      {"a cab picture that is a FIFO",
       [](const auto& data) { MakeFifo(data.Dir() + "cab/panel.bmp"); }, 1,
       {"cab/panel.bmpの生成エラー (通常のファイルではありません)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case gets a fresh copy, so no change leaks into the next case.
    testing::FixtureCopy data;
    c.change(data);
    const testing::ProgramRun r =
        testing::RunProgram("--headless --data " + data.Dir() +
                            " --route line_RapidExp1.dat --train train_1000.dat --seconds 2");
    EXPECT_EQ(r.status, c.status) << r.err;
    for (const std::string& line : c.says) {
      // A trailing "..." marks a message that continues. Only the part before it is searched for.
      const std::string wanted = line.ends_with("...") ? line.substr(0, line.size() - 3) : line;
      // Paths are shown from the data folder on: the folder itself differs run to run.
      EXPECT_NE(r.err.find(wanted), std::string::npos) << "wanted: " << wanted << "\n" << r.err;
    }
    // No sanitizer report may appear, even on runs that end in an error.
    EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
  }
}

}  // namespace
}  // namespace varnok
