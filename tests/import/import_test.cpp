// Unpacking data packs: archives written here with libarchive's writer as
// Windows tools write them (and one LZH pack kept in fixtures/, libarchive
// cannot write LZH), and varnok-import itself on a packed data set.
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "pack_import.h"
#include "run_command.h"

namespace varnok {
namespace {

namespace fs = std::filesystem;

// The built tool, which the last test runs as a separate process; the LZH pack in kFixtures is
// read as it is, and every regular file under kDataSet is packed into a zip by that test.
const std::string kImport = std::string(VARNOK_BINARY_DIR) + "/tools/import/varnok-import";
const std::string kFixtures = std::string(VARNOK_TEST_DATA) + "/import/fixtures";
const std::string kDataSet = std::string(VARNOK_TEST_DATA) + "/app/fixture";

// A fresh folder under /tmp for each instance, removed with everything in it when the instance
// goes out of scope.
class TempDir {
 public:
  TempDir() {
    // mkdtemp rewrites the six trailing X characters in place, so the template has to be a
    // writable array, not a string literal.
    char tmpl[] = "/tmp/varnok-import-XXXXXX";
    path_ = mkdtemp(tmpl);
  }
  ~TempDir() { fs::remove_all(path_); }
  // Joins with "/" and returns a plain string, used both for files and for folders that do not
  // exist yet.
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// Reads the whole file in binary mode; a file that cannot be opened gives an empty string.
std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Only the names directly inside `dir`, not recursive; a set makes comparisons independent of
// directory order.
std::set<std::string> Listing(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
  return names;
}

// With only a name and data this is a regular file; the defaulted members let the tests
// brace-initialise entries briefly.
struct Entry {
  std::string name;
  std::string data = {};
  mode_t type = AE_IFREG;
  std::string link = {};  // what a symbolic link points to
  bool hard = false;      // `link` is the target of a hard link instead
};

// `format`: "zip", "7z", "tar" or "tar.gz"; `options` for libarchive's writer.
void WriteArchive(const std::string& path, const std::string& format, const std::string& options,
                  const std::vector<Entry>& entries) {
  // Any format other than "zip" and "7z" falls through to a restricted pax tar, and only "tar.gz"
  // adds the gzip filter.
  archive* a = archive_write_new();
  if (format == "zip") {
    archive_write_set_format_zip(a);
  } else if (format == "7z") {
    archive_write_set_format_7zip(a);
  } else {
    archive_write_set_format_pax_restricted(a);
    if (format == "tar.gz") archive_write_add_filter_gzip(a);
  }
  if (!options.empty()) {
    // ASSERT in a void helper returns from this function only; the calling test goes on and its
    // own checks then fail.
    ASSERT_EQ(archive_write_set_options(a, options.c_str()), ARCHIVE_OK) << archive_error_string(a);
  }
  ASSERT_EQ(archive_write_open_filename(a, path.c_str()), ARCHIVE_OK);
  for (const Entry& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.name.c_str());
    archive_entry_set_filetype(entry, e.type);
    archive_entry_set_perm(entry, e.type == AE_IFDIR ? 0755 : 0644);
    // A fixed modification time keeps the bytes of each written archive the same whichever moment
    // the test runs.
    archive_entry_set_mtime(entry, 1700000000, 0);
    // `hard` takes priority over `link`; with an empty `link` and `hard` false the entry carries
    // no link at all.
    if (e.hard) {
      archive_entry_set_hardlink(entry, e.link.c_str());
    } else if (!e.link.empty()) {
      archive_entry_set_symlink(entry, e.link.c_str());
    }
    archive_entry_set_size(entry, static_cast<la_int64_t>(e.data.size()));
    // ARCHIVE_WARN is below ARCHIVE_OK, so both pass; warnings, such as a name that needs
    // converting, do not fail the write.
    EXPECT_GE(archive_write_header(a, entry), ARCHIVE_WARN) << e.name << archive_error_string(a);
    if (!e.data.empty()) archive_write_data(a, e.data.data(), e.data.size());
    archive_entry_free(entry);
  }
  archive_write_close(a);
  archive_write_free(a);
}

// Each test gets its own temporary folder; `dir_`, the destination, is "pack" inside it and is not
// created beforehand.
class ImportTest : public ::testing::Test {
 protected:
  // The writer converts names from the locale's charset to the one asked for.
  static void SetUpTestSuite() { std::setlocale(LC_CTYPE, "C.UTF-8"); }

  // `lastPercent_` starts at -1, so a later value of 100 shows that the progress callback ran and
  // reached the end.
  UnpackResult Unpack(const std::string& archive, bool force = false) {
    UnpackRequest request{archive, dir_, force,
                          [this](const UnpackProgress& p) { lastPercent_ = p.percent; }};
    return UnpackArchive(request);
  }

  TempDir tmp_;
  std::string dir_ = tmp_ / "pack";
  int lastPercent_ = -1;
};

// The contents of fixtures/pack.lzh.
const std::string kBell = [] {
  // 100 copies of a 10-character piece make 1000 bytes, enough to be compressed as a real file
  // body.
  std::string bell;
  for (int i = 0; i < 100; ++i) bell += "RIFF bell ";
  return bell;
}();

// Two files under one top folder; the separator is a parameter so the cp932 zip case can store
// backslashes the way Windows tools do.
std::vector<Entry> Tree(const std::string& separator) {
  return {{"鉄道" + separator + "sound" + separator + "発車ベル.wav", kBell},
          {"鉄道" + separator + "ソ表.txt", "so"}};
}

// Bytes 6 and 7 of the first local file header hold the zip general-purpose flags, little-endian;
// bit 0x0800 marks names stored as UTF-8.
uint16_t FirstZipFlags(const std::string& bytes) {
  return static_cast<uint16_t>(static_cast<unsigned char>(bytes[6]) |
                               static_cast<unsigned char>(bytes[7]) << 8);
}

TEST_F(ImportTest, EveryFormatGivesUtf8Names) {
  struct Case {
    const char* what;
    const char* format;  // "" for the LZH fixture
    const char* options;
    std::string separator;
  };
  const Case cases[] = {
      // What Windows tools write: cp932 names, no UTF-8 flag, "\" between folders.
      {"zip in cp932", "zip", "hdrcharset=CP932", "\\"},
      {"zip in UTF-8", "zip", "", "/"},
      {"7z", "7z", "", "/"},
      {"tar", "tar", "", "/"},
      {"tar.gz, whose totals are not listed first", "tar.gz", "", "/"},
      {"lzh", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir here;
    // An empty format keeps the LZH fixture; every other case writes a fresh archive into its own
    // temporary folder, and `dir_` is pointed there too.
    std::string archive = kFixtures + "/pack.lzh";
    if (*c.format) {
      archive = here / "pack";
      WriteArchive(archive, c.format, c.options, Tree(c.separator));
    }
    dir_ = here / "out";
    const UnpackResult r = Unpack(archive);
    EXPECT_EQ(r.failure, "");
    EXPECT_TRUE(r.refused.empty()) << r.refused.front();
    EXPECT_EQ(r.files, 2);
    EXPECT_EQ(ReadBytes(dir_ + "/鉄道/sound/発車ベル.wav"), kBell);
    EXPECT_EQ(ReadBytes(dir_ + "/鉄道/ソ表.txt"), "so");
    // The exact listing rules out stray entries, such as a single file whose name still contains a
    // backslash.
    EXPECT_EQ(Listing(dir_ + "/鉄道"), (std::set<std::string>{"sound", "ソ表.txt"}));
    EXPECT_EQ(lastPercent_, 100);

    // These checks confirm that the archive itself holds the encoding the case claims, so a
    // passing unpack really shows conversion: cp932 bytes with backslashes and no UTF-8 flag,
    // UTF-8 names with the flag set, and cp932 bytes in the LZH fixture.
    const std::string bytes = ReadBytes(archive);
    const std::string cp932Bell = "\x94\xad\x8e\xd4\x83\x78\x83\x8b";
    if (std::string(c.options) == "hdrcharset=CP932") {
      EXPECT_NE(bytes.find("\x93\x53\x93\xb9\\sound\\" + cp932Bell), std::string::npos);
      EXPECT_EQ(bytes.find("発車ベル"), std::string::npos);
      EXPECT_EQ(FirstZipFlags(bytes) & 0x0800, 0);
    } else if (std::string(c.format) == "zip") {
      EXPECT_NE(bytes.find("鉄道/sound/発車ベル.wav"), std::string::npos);
      EXPECT_NE(FirstZipFlags(bytes) & 0x0800, 0);
    } else if (!*c.format) {
      EXPECT_NE(bytes.find(cp932Bell + ".wav"), std::string::npos);
    }
  }
}

TEST_F(ImportTest, EntriesThatWouldLandOutsideAreRefusedEachByName) {
  // The scene around the destination: a file and an empty folder beside it, and inside it a
  // symbolic link, "inlink", that already points out to "elsewhere".
  std::ofstream(tmp_ / "outside.txt") << "mine";
  fs::create_directories(tmp_ / "elsewhere");
  fs::create_directories(dir_);
  fs::create_directory_symlink(tmp_ / "elsewhere", dir_ + "/inlink");
  const std::string absolute = tmp_ / "absolute.txt";
  // Ten entries, of which only "ok.txt" is allowed; each of the others tries a different way out,
  // or a file type other than a regular file or folder.
  const std::vector<Entry> entries = {
      {"ok.txt", "fine"},
      {"../evil.txt", "x"},
      {"sub/../../evil.txt", "x"},
      {absolute, "x"},
      {"C:\\evil.txt", "x"},
      {"link", "", AE_IFLNK, "../outside.txt"},
      {"hard", "", AE_IFREG, "../outside.txt", true},
      {"fifo", "", AE_IFIFO},
      {"device", "", AE_IFCHR},
      {"inlink/evil.txt", "x"},  // through a link that is there already
  };
  const std::string archive = tmp_ / "evil.tar";
  WriteArchive(archive, "tar", "", entries);

  const UnpackResult r = Unpack(archive);
  EXPECT_EQ(r.failure, "");
  EXPECT_EQ(r.files, 1);
  EXPECT_EQ(ReadBytes(dir_ + "/ok.txt"), "fine");
  // Refusals come in archive order, one per entry; "C:\evil.txt" is reported as "C:/evil.txt", so
  // backslashes become slashes before the path is judged.
  const std::vector<std::string> refused = {
      "../evil.txt: \"..\" in its path leads out of the folder",
      "sub/../../evil.txt: \"..\" in its path leads out of the folder",
      absolute + ": an absolute path",
      "C:/evil.txt: an absolute path",
      "link: a symbolic link",
      "hard: a hard link",
      "fifo: a FIFO",
      "device: a device",
  };
  // One more than the list, for the entry through "inlink", whose reason is checked only by its
  // prefix.
  ASSERT_EQ(r.refused.size(), refused.size() + 1);
  for (size_t i = 0; i < refused.size(); ++i) EXPECT_EQ(r.refused[i], refused[i]);
  EXPECT_TRUE(r.refused.back().starts_with("inlink/evil.txt: ")) << r.refused.back();

  // Nothing was created beside the destination, the folder the link points to stays empty and the
  // outside file keeps its text.
  EXPECT_EQ(Listing(tmp_.Path()),
            (std::set<std::string>{"evil.tar", "outside.txt", "elsewhere", "pack"}));
  EXPECT_TRUE(fs::is_empty(tmp_ / "elsewhere"));
  EXPECT_EQ(ReadBytes(tmp_ / "outside.txt"), "mine");
  EXPECT_EQ(Listing(dir_), (std::set<std::string>{"ok.txt", "inlink"}));
}

TEST_F(ImportTest, FoldersMeetAcrossLetterCaseAndNothingIsWrittenOverUnlessForced) {
  // A lowercase "data" folder exists before the unpack; the archive spells it "Data" and "DATA",
  // and "Sound" and "sound", yet all of it ends up in data/Sound.
  fs::create_directories(dir_ + "/data");
  const std::string archive = tmp_ / "pack.zip";
  WriteArchive(archive, "zip", "hdrcharset=CP932",
               {{"Data\\Sound\\", ""}, {"Data\\Sound\\a.wav", "A"}, {"DATA\\sound\\b.wav", "B"}});

  UnpackResult r = Unpack(archive);
  EXPECT_TRUE(r.refused.empty()) << r.refused.front();
  EXPECT_EQ(Listing(dir_), std::set<std::string>{"data"});
  EXPECT_EQ(Listing(dir_ + "/data"), std::set<std::string>{"Sound"});
  EXPECT_EQ(Listing(dir_ + "/data/Sound"), (std::set<std::string>{"a.wav", "b.wav"}));

  // Only a.wav is changed, but b.wav is refused as well, because any file already there is refused
  // without force, whatever it holds; the reported paths use the spelling on disk.
  std::ofstream(dir_ + "/data/Sound/a.wav") << "mine";
  r = Unpack(archive);
  EXPECT_EQ(r.files, 0);
  EXPECT_EQ(r.refused, (std::vector<std::string>{
                           "data/Sound/a.wav: it is there already (--force writes over it)",
                           "data/Sound/b.wav: it is there already (--force writes over it)"}));
  EXPECT_EQ(ReadBytes(dir_ + "/data/Sound/a.wav"), "mine");

  // With force both files are written again, and a.wav gets back the archive's contents.
  r = Unpack(archive, true);
  EXPECT_TRUE(r.refused.empty()) << r.refused.front();
  EXPECT_EQ(r.files, 2);
  EXPECT_EQ(ReadBytes(dir_ + "/data/Sound/a.wav"), "A");
}

TEST_F(ImportTest, ADamagedArchiveNamesWhatItLeftIncomplete) {
  std::vector<Entry> files;
  for (char c : std::string("123"))
    files.push_back({std::string("p/f") + c + ".bin", std::string(50000, c)});
  const std::string archive = tmp_ / "cut.zip";
  // Stored, not compressed, so the cut point maps straight to file data: each file takes about 50
  // kB, so cutting to 60% of roughly 150 kB leaves about 90 kB, which ends inside f2.bin.
  WriteArchive(archive, "zip", "compression=store", files);
  fs::resize_file(archive, fs::file_size(archive) * 6 / 10);

  UnpackResult r = Unpack(archive);
  EXPECT_TRUE(r.failure.starts_with("the archive is damaged or cut short in p/f2.bin: "))
      << r.failure;
  EXPECT_EQ(r.files, 1);
  EXPECT_EQ(ReadBytes(dir_ + "/p/f1.bin"), files[0].data);
  // The incomplete file stays on disk by its full path, holding only the bytes that were read
  // before the cut.
  EXPECT_EQ(r.partial, std::vector<std::string>{dir_ + "/p/f2.bin"});
  const std::string part = ReadBytes(dir_ + "/p/f2.bin");
  EXPECT_LT(part.size(), 50000u);
  EXPECT_EQ(part, std::string(part.size(), '2'));

  // 4000 bytes of one letter match no archive format, so the failure is reported before any entry
  // is read.
  std::ofstream(tmp_ / "junk.zip") << std::string(4000, 'j');
  r = Unpack(tmp_ / "junk.zip");
  EXPECT_TRUE(r.failure.starts_with("cannot read it as an archive: ")) << r.failure;
  EXPECT_EQ(r.files, 0);
}

TEST(FindDataFolder, TakesTheShallowestFirstByName) {
  TempDir tmp;
  EXPECT_EQ(FindDataFolder(tmp.Path()), std::nullopt);
  // The file name is matched without regard to letter case; "b" and "c" both sit one level down
  // and "a/x" two, so "b" wins by name over "c".
  for (const char* file : {"a/x/tessaron.dat", "c/TESSARON.DAT", "b/Tessaron.dat"}) {
    fs::create_directories(fs::path(tmp / file).parent_path());
    std::ofstream(tmp / file) << "";
  }
  EXPECT_EQ(FindDataFolder(tmp.Path()), tmp / "b");
}

// The program on the test data set, packed as a Windows tool packs it under a
// top folder with a Japanese name; the store is a real one in a fresh home.
TEST(ImportProgram, UnpacksChecksRemembersAndSaysHowToDrive) {
  std::setlocale(LC_CTYPE, "C.UTF-8");
  TempDir tmp;
  std::vector<Entry> entries;
  for (const auto& file : fs::recursive_directory_iterator(kDataSet)) {
    if (!file.is_regular_file()) continue;
    // Every path goes under one Japanese top folder with backslash separators, as in the cp932
    // Windows-style zip above.
    std::string name = "鉄道データ/" + fs::relative(file.path(), kDataSet).string();
    std::ranges::replace(name, '/', '\\');
    entries.push_back({name, ReadBytes(file.path())});
  }
  WriteArchive(tmp / "pack.zip", "zip", "hdrcharset=CP932", entries);
  WriteArchive(tmp / "train.zip", "zip", "hdrcharset=CP932", {{"train_x.dat", "x"}});

  // The command runs in the temporary folder so pack names are relative; XDG_CONFIG_HOME puts the
  // store in a fresh home there; leak detection is turned off for the child process.
  const std::string run = "cd " + tmp.Path() + " && XDG_CONFIG_HOME=" + tmp.Path() +
                          "/config ASAN_OPTIONS=detect_leaks=0 " + kImport + " ";
  testing::CommandResult r = testing::RunCommand(run + "pack.zip 2>&1");
  const std::string folder = tmp / "pack/鉄道データ";
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("(100 %)\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Unpacked " + std::to_string(entries.size()) + " files ("),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("Data folder: " + folder + "\nThe check found no problems.\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("  varnok --data \"" + folder + "\"\n"), std::string::npos) << r.out;
  EXPECT_NE(ReadBytes(tmp / "config/varnok/store.json").find(folder), std::string::npos);

  // The same pack a second time exits with status 2, because its files are already there and force
  // was not given.
  r = testing::RunCommand(run + "pack.zip 2>&1");
  EXPECT_EQ(r.status, 2) << r.out;
  EXPECT_NE(r.out.find("refused: 鉄道データ/tessaron.dat: it is there already"), std::string::npos)
      << r.out;

  // Without mascon.dat the unpack succeeds but the check of the data set fails, giving status 1.
  std::erase_if(entries, [](const Entry& e) { return e.name.ends_with("mascon.dat"); });
  WriteArchive(tmp / "broken.zip", "zip", "hdrcharset=CP932", entries);
  r = testing::RunCommand(run + "broken.zip 2>&1");
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("mascon.dat: error: cannot be read"), std::string::npos) << r.out;

  // An archive with no tessaron.dat in any folder has no data folder to check, which also gives
  // status 1.
  r = testing::RunCommand(run + "train.zip 2>&1");
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("This pack holds no data folder"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace varnok
