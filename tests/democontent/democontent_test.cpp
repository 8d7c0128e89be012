// Checks the small demo data set made by the real generator the
// way the program will read it: every named file exists, every frame lies in
// its video, the calibration covers the video, the channel layout fits.
#include <dirent.h>
#include <gtest/gtest.h>
#include <iconv.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "data/cab.h"
#include "data/route.h"
#include "data/settings.h"
#include "data/train.h"
#include "platform/screen.h"
#include "presentation/cab_view.h"
#include "route/route_setup.h"

extern char** environ;

namespace varnok {
namespace {

const std::string kTool = std::string(VARNOK_BINARY_DIR) + "/tools/democontent/varnok-democontent";

// Reads the whole file in binary: opening at the end makes tellg() the size, then it seeks back
// and reads that many bytes. A file that cannot be opened gives an empty string, so byte
// comparisons and header checks see "" rather than an error.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return {};
  std::string data(static_cast<size_t>(in.tellg()), '\0');
  in.seekg(0);
  in.read(data.data(), static_cast<std::streamsize>(data.size()));
  return data;
}

// True only when stat succeeds and the path is a regular file; stat follows symlinks, so a link to
// a regular file also counts. A missing path or a directory gives false.
bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Runs args[0] by its path (posix_spawn does no PATH search) with the test's environment, and
// waits for it. The args are copied because argv needs non-const char pointers; those pointers
// stay valid while a lives.
int RunTool(const std::vector<std::string>& args) {
  std::vector<std::string> a = args;
  std::vector<char*> argv;
  for (auto& s : a) argv.push_back(s.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // The child's stderr goes to /dev/null, so the generator's messages stay out of the test output.
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", 01, 0);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, a[0].c_str(), &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  // A nonzero rc means no child was started, so there is nothing to wait for and -1 is returned.
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  // A child killed by a signal also gives -1, which no expected exit status matches.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Appends the paths of all files under dir, relative to the top and prefixed with rel, recursing
// into subdirectories. stat follows symlinks, so linked directories are walked too. The result is
// sorted so that two trees can be compared as vectors.
void ListFiles(const std::string& dir, const std::string& rel, std::vector<std::string>& out) {
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    // This skip also drops "." and "..", which would otherwise recurse forever.
    if (n.empty() || n[0] == '.') continue;  // the fixture's stamp is not demo data
    std::string p = dir + "/" + n;
    struct stat st;
    stat(p.c_str(), &st);
    if (S_ISDIR(st.st_mode)) {
      ListFiles(p, rel + n + "/", out);
    } else {
      out.push_back(rel + n);
    }
  }
  closedir(d);
  // Each recursive call sorts the whole vector; the top-level call's sort leaves the final list in
  // order.
  std::sort(out.begin(), out.end());
}

// A data file decoded from Shift_JIS, split at CR LF.
struct TextFile {
  // Lines with the CR LF ending already removed.
  std::vector<std::string> lines;
  bool strict = true;  // every byte converted and every line ended by CR LF

  // Value lines after the first line that starts with tag, up to the terminator.
  std::vector<std::string> List(const std::string& tag) const {
    // Only the first line that starts with tag counts. Rows run up to the first line that begins
    // with '#', or to the end of the file; empty lines are kept as rows. For example "[A]", "1,2",
    // "", "#" gives {"1,2", ""}. A missing tag gives no rows.
    std::vector<std::string> rows;
    for (size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].compare(0, tag.size(), tag) != 0) continue;
      // The empty() test comes first, so an empty line is kept without reading its first byte.
      for (size_t j = i + 1; j < lines.size() && (lines[j].empty() || lines[j][0] != '#'); ++j) {
        rows.push_back(lines[j]);
      }
      break;
    }
    return rows;
  }
  // The n lines after the first line that starts with tag, ignoring any '#' terminator. There are
  // fewer when the file ends sooner, and none when the tag is absent. The tests check the size of
  // the result to prove that the file holds the lines.
  std::vector<std::string> Fixed(const std::string& tag, size_t n) const {
    for (size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].compare(0, tag.size(), tag) == 0) {
        return std::vector<std::string>(
            lines.begin() + static_cast<long>(i) + 1,
            lines.begin() + static_cast<long>(std::min(lines.size(), i + 1 + n)));
      }
    }
    return {};
  }
  // Prefix match, so "[Sound]" does not match "[SoundData]": the two differ at the closing
  // bracket.
  bool Has(const std::string& tag) const {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.compare(0, tag.size(), tag) == 0; });
  }
};

// Decodes CP932 to UTF-8 in one iconv call. Each one- or two-byte CP932 character becomes at most
// three UTF-8 bytes, so raw.size() * 3 leaves room for all of it. On a conversion error strict is
// cleared, and the text up to the bad byte is still split.
TextFile ReadData(const std::string& path) {
  TextFile f;
  std::string raw = ReadFile(path);
  iconv_t cd = iconv_open("UTF-8", "CP932");
  std::string out(raw.size() * 3 + 16, '\0');
  char* in = raw.data();
  size_t inLeft = raw.size(), outLeft = out.size();
  char* o = out.data();
  if (iconv(cd, &in, &inLeft, &o, &outLeft) == static_cast<size_t>(-1)) f.strict = false;
  iconv_close(cd);
  // outLeft is the unused tail of the buffer; dropping it leaves only the converted bytes.
  out.resize(out.size() - outLeft);
  size_t start = 0;
  // An empty file yields no lines and stays strict. A last line without LF is kept but clears
  // strict.
  while (start < out.size()) {
    size_t lf = out.find('\n', start);
    if (lf == std::string::npos) {
      f.strict = false;
      f.lines.push_back(out.substr(start));
      break;
    }
    // lf == start is a bare LF at the start of a segment. The check also keeps out[lf - 1] from
    // reading before the buffer.
    if (lf == start || out[lf - 1] != '\r') f.strict = false;
    // Strips the CR when present: "ab\r\n" becomes "ab".
    f.lines.push_back(out.substr(start, lf - start - (lf > start && out[lf - 1] == '\r' ? 1 : 0)));
    start = lf + 1;
  }
  return f;
}

// Splits at every comma and keeps empty fields: "1,,3" gives {"1", "", "3"}, and "" gives {""}.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> f;
  size_t start = 0;
  for (;;) {
    size_t c = line.find(',', start);
    f.push_back(line.substr(start, c == std::string::npos ? std::string::npos : c - start));
    if (c == std::string::npos) break;
    start = c + 1;
  }
  return f;
}

// n counts from 1. at() throws std::out_of_range when the row is shorter, and atoi makes
// non-numeric text 0.
int Field(const std::string& line, size_t n) { return std::atoi(Fields(line).at(n - 1).c_str()); }

// The data files write folders with backslashes (for example "movie\\"); turning them into slashes
// lets POSIX paths find the files.
std::string Slashes(std::string p) {
  std::replace(p.begin(), p.end(), '\\', '/');
  return p;
}

// Little-endian read. Each byte goes through uint8_t so that a char above 0x7F is not
// sign-extended. The top byte is widened before the shift by 24, because a promoted int would
// overflow there. Bytes 44 AC 00 00 give 0xAC44 = 44100.
uint32_t Le32(const std::string& b, size_t at) {
  return static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8 |
         static_cast<uint8_t>(b[at + 2]) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24;
}

// Frame count from the AVI main header (dwTotalFrames of "avih").
int AviFrames(const std::string& path) {
  // A missing file reads as "". The RIFF check then fails first, and the short-circuit keeps
  // compare(8, ...) from running on too short a string.
  std::string b = ReadFile(path);
  size_t at = b.find("avih");
  if (b.compare(0, 4, "RIFF") != 0 || b.compare(8, 4, "AVI ") != 0 || at == std::string::npos)
    return -1;
  // The first "avih" found is used. Skipping its 4-byte tag and 4-byte size, then four 32-bit
  // header fields (16 bytes), lands on the total frame count.
  return static_cast<int>(Le32(b, at + 8 + 16));
}

// The set the demo_small test fixture makes once per run with this generator.
const std::string kDemoSmall = std::string(VARNOK_BINARY_DIR) + "/demo-small";

// SetUp stops each test unless both the generator and the fixture's ".generator" stamp exist.
// ListFiles skips the stamp because its name starts with '.'.
class DemoContent : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Exists(kTool)) << "build varnok-democontent first";
    ASSERT_TRUE(Exists(dir_ + "/.generator")) << "run through ctest: the demo_small fixture makes "
                                              << dir_;
  }
  // Paths as the data files write them, backslashes included, resolved under the demo directory.
  static std::string Data(const std::string& rel) { return dir_ + "/" + Slashes(rel); }

  // Inline static, so the static Data() can use it.
  static inline const std::string dir_ = kDemoSmall;
};

// The routes and trains that several tests walk in turn; their order does not matter.
const char* const kRoutes[] = {"line_RapidExp1.dat", "line_RapidExp3.dat", "line_RapidExp2.dat",
                               "line_Local1.dat", "line_Local2.dat"};
const char* const kTrains[] = {
    "train_1000.dat",       "train_3000.dat",       "train_1000_6Cars.dat", "train_3000_6Cars.dat",
    "train_1000_8Cars.dat", "train_3000_8Cars.dat", "train_kiha20_AT.dat",  "train_kiha20_MT.dat"};

TEST_F(DemoContent, TitleWindowFilesExist) {
  for (const char* f :
       {"tessaron.dat", "mascon.dat", "operation.dat", "readme.html", "image/title/title01.jpg",
        "image/title/title02.jpg", "image/title/title03.jpg", "image/title/title04.jpg",
        "image/title/title2.jpg", "image/title/line01.bmp", "image/title/line02.bmp",
        "image/title/line03.bmp", "image/title/line04.bmp", "image/title/line05.bmp",
        "image/title/train1.bmp", "image/title/train2.bmp", "move/opening.avi", "sound/47222.wav",
        "sound/start.wav"}) {
    EXPECT_TRUE(Exists(Data(f))) << f;
  }
  for (const char* f : kRoutes) EXPECT_TRUE(Exists(Data(f))) << f;
  for (const char* f : kTrains) EXPECT_TRUE(Exists(Data(f))) << f;
  // More than 60 frames is over two seconds at the 30 frames per second the settings file gives.
  EXPECT_GT(AviFrames(Data("move/opening.avi")), 60);
}

TEST_F(DemoContent, DataFilesAreShiftJisWithCrLf) {
  std::vector<std::string> files = {"tessaron.dat", "mascon.dat", "operation.dat"};
  files.insert(files.end(), std::begin(kRoutes), std::end(kRoutes));
  files.insert(files.end(), std::begin(kTrains), std::end(kTrains));
  for (const std::string& f : files) {
    TextFile t = ReadData(Data(f));
    EXPECT_TRUE(t.strict) << f;
    // A file that decodes to a single line could not hold a tag and its values.
    EXPECT_GT(t.lines.size(), 1u) << f;
  }
}

TEST_F(DemoContent, SettingsCarryEveryTag) {
  TextFile s = ReadData(Data("tessaron.dat"));
  for (const char* tag :
       {"[Disp]",  "[Path]",      "[Forward]", "[Neutral]", "[Reverse]",  "[Stop]",    "[Pass]",
        "[Stop2]", "[Neut]",      "[Neut2]",   "[Apply]",   "[Maintain]", "[Remove]",  "[Hold]",
        "[Hold2]", "[EB]",        "[Const]",   "[Cars]",    "[TC]",       "[Stops]",   "[Doors]",
        "[Gears]", "[InfoLabel]", "[Start]",   "[Move]",    "[Display]",  "[Control]", "[Save]"}) {
    EXPECT_TRUE(s.Has(tag)) << tag;
  }
  // Fixed returns fewer lines when the file is short, so the size check proves that all five lines
  // after the tag are present.
  auto disp = s.Fixed("[Disp]", 5);
  ASSERT_EQ(disp.size(), 5u);
  EXPECT_EQ(disp[0], "30,1");
  EXPECT_EQ(s.Fixed("[Path]", 1).at(0), "movie\\");
  EXPECT_GE(s.List("[InfoLabel]").size(), 24u);
  TextFile m = ReadData(Data("mascon.dat"));
  ASSERT_GE(m.lines.size(), 24u);
  EXPECT_EQ(m.lines[23], "#");
  // The set drops duplicates, so a size of 23 means no two codes are equal.
  std::set<std::string> codes(m.lines.begin(), m.lines.begin() + 23);
  EXPECT_EQ(codes.size(), 23u) << "mascon codes must differ";
  TextFile op = ReadData(Data("operation.dat"));
  EXPECT_EQ(op.lines.at(0), "操作説明");
  // The hidden train settings item's key, as the README gives it.
  EXPECT_NE(std::find(op.lines.begin(), op.lines.end(), "  F5     列車設定（ATS・エンジン）"),
            op.lines.end());
  // The help names the pause item as the menu shows it, the full screen keys
  // and the dead-man device.
  std::string help;
  for (const std::string& line : op.lines) help += line + "\n";
  for (const char* said : {"「一時停止(S)」", "「運転再開(S)」", "F11 / Alt+Enter", "デッドマン装置"}) {
    EXPECT_NE(help.find(said), std::string::npos) << said;
  }
  // The help must not mention that menu.
  EXPECT_EQ(help.find("開始メニュー"), std::string::npos) << "no such menu";
}

// Every field that names a file (pictures, sounds) exists in the data set.
TEST_F(DemoContent, EveryNamedFileExists) {
  std::vector<std::string> files(std::begin(kRoutes), std::end(kRoutes));
  files.insert(files.end(), std::begin(kTrains), std::end(kTrains));
  int named = 0;
  for (const std::string& f : files) {
    for (const std::string& line : ReadData(Data(f)).lines) {
      // Every comma field of every line is scanned, so a picture or sound named in any section is
      // checked.
      for (const std::string& field : Fields(line)) {
        std::string lower = field;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        for (const char* ext : {".bmp", ".wav", ".jpg", ".png"}) {
          // The extension is compared in lower case, so ".BMP" counts as well. A bare ".bmp" field
          // is too short to count.
          if (lower.size() > 4 && lower.compare(lower.size() - 4, 4, ext) == 0) {
            ++named;
            EXPECT_TRUE(Exists(Data(field))) << f << ": " << field;
          }
        }
      }
    }
  }
  // The count guards against a scan that silently found no file names.
  EXPECT_GT(named, 300);
}

// Frames of every route table lie inside the main video, clips inside theirs,
// and the calibration rows cover the video without a gap.
TEST_F(DemoContent, RouteFramesLieInsideTheirVideos) {
  TextFile settings = ReadData(Data("tessaron.dat"));
  std::string folder = settings.Fixed("[Path]", 1).at(0);
  for (const char* route : kRoutes) {
    SCOPED_TRACE(route);
    TextFile r = ReadData(Data(route));
    // The folder from [Path] (for example "movie\\") plus [DataName] and ".avi"; Data() turns the
    // backslash into a slash.
    std::string video = folder + r.Fixed("[DataName]", 1).at(0) + ".avi";
    int frames = AviFrames(Data(video));
    ASSERT_GT(frames, 100) << video;
    // Valid frames run from 0 to frames - 1.
    auto inside = [&](int f, const std::string& what) {
      EXPECT_TRUE(f >= 0 && f < frames) << what << " " << f;
    };
    inside(std::atoi(r.Fixed("[StartPos]", 1).at(0).c_str()), "[StartPos]");
    for (const auto& l : r.List("[MovieStop]")) inside(std::atoi(l.c_str()), "[MovieStop]");
    // Which comma fields, counted from 1, of each section's rows hold frame numbers.
    const std::map<std::string, std::vector<size_t>> frameFields = {
        {"[Station]", {3}},        {"[Signal]", {5, 6, 7, 8}},
        {"[SpeedLimit]", {4, 5}},  {"[SpeedCheck1]", {3}},
        {"[SpeedCheck2]", {3, 4}}, {"[SpeedCheck3]", {3, 4}},
        {"[Slope]", {2, 3}},       {"[Sign]", {2, 3}},
        {"[Anim]", {1, 2}},        {"[Doppler]", {2}},
        {"[Tunnel]", {1, 2}},      {"[Atten]", {1, 2}},
        {"[Cross]", {3, 4}},       {"[Time]", {1, 2}},
        {"[Switch]", {1}},         {"[TrafficSignal]", {1, 2, 3, 22, 23}}};
    int checked = 0;
    for (const auto& [tag, fields] : frameFields) {
      for (const std::string& row : r.List(tag)) {
        // The comma operator checks the field and counts it in one statement.
        for (size_t n : fields) inside(Field(row, n), tag), ++checked;
      }
    }
    for (const std::string& row : r.List("[Sound]")) {
      // Rows that start with ';' are not checked.
      if (row[0] != ';') inside(Field(row, 2), "[Sound]"), inside(Field(row, 3), "[Sound]");
    }
    // More than 40 checks guards against sections that came back empty.
    EXPECT_GT(checked, 40);
    // A section clip and its hand-back entries: one per frame of the
    // hand-back window, each handing back to the frame after it.
    int handBackNext = -1;
    // Only clip rows whose field 1 is at most 1 get the full check below. A section clip (start
    // inside the video) must end before start + length, and it hands back at start + length + 1.
    // The hand-back rows that follow start no clip, and each hands back one frame after the row
    // before: a clip at 1000 of length 50 hands back at 1051, and its hand-back rows at 1052, 1053
    // and so on.
    for (const std::string& row : r.List("[MovieSwitch]")) {
      auto f = Fields(row);
      int clipFrames = AviFrames(Data(folder + f.at(3) + ".avi"));
      EXPECT_GT(clipFrames, Field(row, 5)) << row;
      if (Field(row, 1) > 1) continue;
      inside(Field(row, 6), "clip next");
      // The clip must hold 60 more frames than the length its row gives.
      EXPECT_GT(clipFrames, Field(row, 5) + 60) << "frames up to endf + 60 are decoded";
      if (Field(row, 2) < frames) {
        inside(Field(row, 2), "clip start"), inside(Field(row, 3), "clip stop");
        EXPECT_LT(Field(row, 3), Field(row, 2) + Field(row, 5))
            << "the clip must end after its section";
        EXPECT_EQ(Field(row, 6), Field(row, 2) + Field(row, 5) + 1) << "hands back one frame on";
      } else {
        EXPECT_EQ(Field(row, 2), Field(row, 3)) << "a hand-back entry starts no clip";
        EXPECT_EQ(Field(row, 6), handBackNext + 1) << row;
      }
      handBackNext = Field(row, 6);
    }
    // Calibration: contiguous from frame 0 to the end of the video, speeds not negative.
    auto units = r.List("[SpeedUnit]");
    ASSERT_FALSE(units.empty());
    // Rows chain without a gap: each row's end equals the next row's start (for example 0,400 then
    // 400,639). The first row starts at 0, and the last reaches frames - 1 or beyond.
    EXPECT_EQ(Field(units.front(), 1), 0);
    for (size_t i = 0; i < units.size(); ++i) {
      auto f = Fields(units[i]);
      EXPECT_LT(Field(units[i], 1), Field(units[i], 2));
      EXPECT_GE(std::atof(f.at(2).c_str()), 0.0);
      EXPECT_GE(std::atof(f.at(3).c_str()), 0.0);
      if (i + 1 < units.size()) {
        EXPECT_EQ(Field(units[i], 2), Field(units[i + 1], 1));
      }
    }
    EXPECT_GE(Field(units.back(), 2), frames - 1);
    // The camera stood at each intermediate stop: a calibration row starts there at 0 km/h.
    auto stations = r.List("[Station]");
    // The last station is left out of this check. atof gives exactly 0.0 for "0" or "0.00", so the
    // equality test is exact.
    for (size_t i = 0; i + 1 < stations.size(); ++i) {
      int stop = Field(stations[i], 3);
      bool found = std::any_of(units.begin(), units.end(), [&](const std::string& u) {
        return Field(u, 1) == stop && std::atof(Fields(u).at(2).c_str()) == 0.0;
      });
      EXPECT_TRUE(found) << "station " << i << " at frame " << stop;
    }
  }
}

// Channel layout of the sound component: 320 channels, 100 buffers per list.
TEST_F(DemoContent, SoundChannelsFitTheLayout) {
  for (const char* train : kTrains) {
    TextFile t = ReadData(Data(train));
    // m and h count whole groups of 14 and 9 lines; integer division drops a partial group.
    size_t d = t.List("[DriveSound]").size();
    size_t m = t.List("[EngineSound1]").size() / 14;
    size_t h = t.List("[EngineSound3]").size() / 9;
    EXPECT_GE(d, 13u) << train << ": the 13 running-noise bands";
    for (const char* route : kRoutes) {
      TextFile r = ReadData(Data(route));
      size_t l = r.List("[SoundData]").size();
      EXPECT_LE(d, 100u);
      EXPECT_LE(l, 100u);
      // The running-noise list, the route list, both engine groups and two more channels must fit
      // in 320.
      EXPECT_LE(d + l + m + h + 2, 320u) << train << " on " << route;
      EXPECT_EQ(r.Fixed("[KankoSound1]", 22).size(), 22u);
      // Route sound numbers in the station rows name loaded sounds.
      for (const std::string& row : r.List("[Station]")) {
        // The cast makes a negative sound number huge, so it fails as well.
        for (size_t n : {5, 6, 7}) EXPECT_LT(static_cast<size_t>(Field(row, n)), l) << row;
      }
    }
    // Train sound numbers name lines of [DriveSound].
    for (const char* tag :
         {"[Sound_Ats1]", "[Sound_Ats2]", "[Sound_Horn]", "[CP_Start]", "[CP_Cnt]", "[CP_End]",
          "[Sound_DoorOpen]", "[Sound_DoorClose]", "[Sound_squeak]", "[DepSign]", "[Buzzer]"}) {
      auto v = t.Fixed(tag, 1);
      ASSERT_EQ(v.size(), 1u) << train << " " << tag;
      // atoi reads the first value line; it must index a line of [DriveSound].
      EXPECT_LT(static_cast<size_t>(std::atoi(v[0].c_str())), d) << train << " " << tag;
    }
  }
}

// WAV files carry the canonical header the program reads its lengths from.
TEST_F(DemoContent, WavHeadersAreCanonical) {
  std::vector<std::string> all;
  ListFiles(dir_, "", all);
  int wavs = 0;
  for (const std::string& f : all) {
    // Only names ending in lower-case ".wav" are checked, including files reached through linked
    // directories.
    if (f.size() < 4 || f.compare(f.size() - 4, 4, ".wav") != 0) continue;
    ++wavs;
    std::string b = ReadFile(dir_ + "/" + f);
    ASSERT_GE(b.size(), 44u) << f;
    EXPECT_EQ(b.compare(0, 4, "RIFF"), 0) << f;
    // "data" at byte 36 means the header has no extra chunks, so the sample data starts at byte
    // 44.
    EXPECT_EQ(b.compare(36, 4, "data"), 0) << f;
    // The byte rate at offset 28 must be 44100.
    EXPECT_EQ(Le32(b, 28), 22050u * 2) << f;
    // The data size at offset 40 must match the file exactly: nothing after the samples and
    // nothing cut short.
    EXPECT_EQ(Le32(b, 40), b.size() - 44) << f;
    EXPECT_GT(Le32(b, 40), 0u) << f;
  }
  EXPECT_GT(wavs, 100);
}

// The program's own loaders read every file of the set without an error.
TEST_F(DemoContent, EveryFileLoadsWithTheProgramsLoaders) {
  // The loaders take the data directory with a trailing slash. Both settings loaders fill the same
  // settings object.
  const std::string exe = dir_ + "/";
  ProgramSettings settings;
  ASSERT_NO_THROW(LoadMascon(exe, settings));
  ASSERT_NO_THROW(LoadSettingsFile(exe, settings));
  EXPECT_EQ(settings.masconCodes.size(), 23u);
  EXPECT_EQ(settings.videoFrameRate, 30);
  EXPECT_EQ(settings.frameLengthFactor, 1);
  EXPECT_EQ(settings.videoFolder, "movie\\");
  EXPECT_GE(settings.infoLabels.size(), 24u);
  for (const char* train : kTrains) {
    SCOPED_TRACE(train);
    auto spec = std::make_unique<TrainSpec>();
    auto cab = std::make_unique<CabLayout>();
    Scene scene;
    // An exception is recorded as a failure and the loop goes on, so one bad train does not hide
    // the others. The sprite count is still checked after a failure.
    try {
      LoadTrainFile(exe, train, *spec, *cab, scene);
      ApplyBrakeDefaults(*spec);
      ValidateTrain(*spec);
      CabSprites sprites;
      CreateCabSprites(exe, *cab, scene, sprites);
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
    }
    EXPECT_GT(scene.sprites.size(), 30u);
  }
  for (const char* route : kRoutes) {
    for (const char* train : {"train_1000.dat", "train_1000_6Cars.dat"}) {
      SCOPED_TRACE(std::string(route) + " with " + train);
      auto data = std::make_unique<RouteData>();
      Scene scene;
      try {
        LoadRouteFile(exe, route, train, settings, *data, scene);
        SetUpRoute(*data, settings.videoFrameRate);
      } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
        // A failed route skips its station check, which needs loaded data.
        continue;
      }
      // Stations lie in running order, well apart, as the camera met them.
      ASSERT_GE(data->stations.count, 4);
      // Each station must lie more than 10000 beyond the one before, in the units of position.
      for (int i = 1; i < data->stations.count; ++i) {
        EXPECT_GT(data->stations.rows[static_cast<size_t>(i)].position,
                  data->stations.rows[static_cast<size_t>(i - 1)].position + 10000.0L);
      }
    }
  }
}

// Between them the demo panels carry every instrument the cab view draws,
// and every line has the trackside pictures to show.
TEST_F(DemoContent, PanelsAndLinesShowEveryKindOfInstrumentAndSign) {
  const std::string exe = dir_ + "/";
  // Each flag is set if any train's panel has that instrument. The test needs every flag set, not
  // every train to have all of them.
  bool stretchedSpeedometer = false, linear = false, digits = false, doorSides = false;
  bool clock = false, ammeter = false, voltmeter = false, brakeCommand = false;
  for (const char* train : kTrains) {
    auto spec = std::make_unique<TrainSpec>();
    auto cab = std::make_unique<CabLayout>();
    Scene scene;
    ASSERT_NO_THROW(LoadTrainFile(exe, train, *spec, *cab, scene)) << train;
    EXPECT_FALSE(cab->needleSpeed.name.empty()) << train;
    // A nonzero c on the speedometer needle marks a stretched scale.
    stretchedSpeedometer |= cab->needleSpeed.c != 0;
    linear |= !cab->needleBCL.name.empty() && !cab->needleIpL.name.empty() &&
              !cab->needleIbL.name.empty() && !cab->needleMRL.name.empty();
    digits |= cab->digiSpeed.sprite >= 0;
    doorSides |= cab->others.count >= 2;
    clock |= cab->clock.x != 0 || cab->clock.y != 0;
    ammeter |= !cab->needleI.name.empty();
    voltmeter |= !cab->needleV.name.empty();
    brakeCommand |= !cab->needleBrake.name.empty();
  }
  EXPECT_TRUE(stretchedSpeedometer);
  EXPECT_TRUE(linear);
  EXPECT_TRUE(digits);
  EXPECT_TRUE(doorSides);
  EXPECT_TRUE(clock);
  EXPECT_TRUE(ammeter && voltmeter && brakeCommand);

  ProgramSettings settings;
  ASSERT_NO_THROW(LoadSettingsFile(exe, settings));
  for (const char* route : kRoutes) {
    SCOPED_TRACE(route);
    auto data = std::make_unique<RouteData>();
    Scene scene;
    ASSERT_NO_THROW(LoadRouteFile(exe, route, "train_1000.dat", settings, *data, scene));
    EXPECT_GT(data->tunnels.count, 0);
    EXPECT_GT(data->crosses.count, 0);
    EXPECT_GT(data->signs.count, 0);
    EXPECT_GT(data->speedLimits.count, 0);
    EXPECT_GT(data->slopes.count, 1);
    EXPECT_GT(data->perspectiveDepth, 0);
    // Something to see soon after the first station.
    ASSERT_GE(data->stations.count, 2);
    // The first level crossing must start before station 1.
    EXPECT_LT(data->crosses[0].startFrame, data->stations[1].Start);
  }
}

TEST_F(DemoContent, SameGeneratorWritesTheSameBytes) {
  // mkdtemp replaces the X's and creates a new empty directory. The generator writes a fresh set
  // into a "data" folder inside it.
  char tmpl[] = "/tmp/varnok-democontent-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string second = std::string(tmpl) + "/data";
  ASSERT_EQ(RunTool({kTool, second, "--small"}), 0);
  std::vector<std::string> a, b;
  ListFiles(dir_, "", a);
  ListFiles(second, "", b);
  // Both lists come back sorted, so equal vectors mean the same relative paths. The byte
  // comparison below then covers every file.
  ASSERT_EQ(a, b);
  for (const std::string& f : a)
    EXPECT_TRUE(ReadFile(dir_ + "/" + f) == ReadFile(second + "/" + f)) << f;
  // The template creates no quote character, so the single quotes keep the path one word for the
  // shell.
  std::string rm = "rm -rf '" + std::string(tmpl) + "'";
  EXPECT_EQ(std::system(rm.c_str()), 0);
}

}  // namespace
}  // namespace varnok
