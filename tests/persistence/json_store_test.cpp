/*
 * Tests JsonStore, a JSON file holding one object per backslashed key path with 32-bit integer or
 * string values. It covers where the file lives, type checks on reads, and how unreadable files
 * are moved to numbered .corrupt backups on the first write. It also checks that write failures
 * are reported once, stale temporaries are cleaned at open, and a shared lock file lets several
 * store objects or processes merge their writes. Each test runs under the StoreHome fixture, which
 * supplies home_, StorePath and file helpers.
 */
#include "platform/posix/json_store.h"

#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "persistence/store_home.h"
#include "tmpfs_mount.h"

namespace varnok {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using JsonStoreTest = test::StoreHome;

const std::string kKey = "\\Software\\Tessaron\\varnok";

// Sorted so the listing compares with a fixed vector whatever order the directory gives.
std::vector<std::string> FilesIn(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(JsonStoreTest, DefaultPathFollowsXdgConfigHome) {
  EXPECT_EQ(JsonStore::DefaultStorePath(), StorePath());
  // A relative XDG_CONFIG_HOME is ignored and the path falls back to the fixture's default.
  setenv("XDG_CONFIG_HOME", "relative/config", 1);  // not absolute: ignored
  EXPECT_EQ(JsonStore::DefaultStorePath(), StorePath());
  setenv("XDG_CONFIG_HOME", (home_ + "/xdg").c_str(), 1);
  EXPECT_EQ(JsonStore::DefaultStorePath(), home_ + "/xdg/varnok/store.json");
}

TEST_F(JsonStoreTest, KeepsIntegersAndStringsApartAcrossRuns) {
  {
    JsonStore store(JsonStore::DefaultStorePath());
    // Opening without create fails on an absent store and leaves no file behind. Opening with
    // create makes the file.
    EXPECT_FALSE(store.OpenKey(kKey, false));
    EXPECT_FALSE(fs::exists(StorePath()));
    EXPECT_TRUE(store.OpenKey(kKey, true));
    EXPECT_TRUE(store.WriteInteger(kKey, "Kanko", -5));
    EXPECT_TRUE(store.WriteString(kKey, "Save1Title", "東京 12:00"));
    // "1" stays a string: it reads back as no integer and is kept as a JSON string in the file.
    EXPECT_TRUE(store.WriteString(kKey, "Number", "1"));
    EXPECT_TRUE(store.WriteStrings(kKey, {{"Save2", "a,1"}, {"Save2Title", "b"}}));
  }
  JsonStore store(StorePath());
  EXPECT_TRUE(store.OpenKey(kKey, false));
  EXPECT_EQ(store.ReadInteger(kKey, "Kanko"), -5);
  EXPECT_EQ(store.ReadString(kKey, "Save1Title"), "東京 12:00");
  EXPECT_EQ(store.ReadString(kKey, "Save2"), "a,1");
  EXPECT_EQ(store.ReadString(kKey, "Save2Title"), "b");
  EXPECT_EQ(store.ReadString(kKey, "Kanko"), std::nullopt);
  EXPECT_EQ(store.ReadInteger(kKey, "Number"), std::nullopt);
  EXPECT_EQ(store.ReadInteger("\\Software\\Tessaron\\other", "Kanko"), std::nullopt);

  json file = json::parse(ReadFile(StorePath()));
  EXPECT_EQ(file[kKey]["Kanko"], json(-5));
  EXPECT_EQ(file[kKey]["Number"], json("1"));
  // Atomic replacement leaves no temporary file behind, only the lock file
  // that copies of the program share.
  EXPECT_EQ(FilesIn(fs::path(StorePath()).parent_path()),
            (std::vector<std::string>{"store.json", "store.json.lock"}));
}

TEST_F(JsonStoreTest, OnlyInt32NumbersReadAsIntegers) {
  // Of these values, only d and e are integers that fit int32; the others must read as neither
  // integer nor string.
  WriteStoreFile(R"({"\\Software\\Tessaron\\varnok": {"a": 1.5, "b": 3000000000, "c": true,
                     "d": -2147483648, "e": 2147483647, "f": null, "g": [1]}})");
  JsonStore store(StorePath());
  EXPECT_EQ(store.ReadInteger(kKey, "d"), INT32_MIN);
  EXPECT_EQ(store.ReadInteger(kKey, "e"), INT32_MAX);
  for (const char* name : {"a", "b", "c", "f", "g"}) {
    EXPECT_EQ(store.ReadInteger(kKey, name), std::nullopt) << name;
    EXPECT_EQ(store.ReadString(kKey, name), std::nullopt) << name;
  }
}

TEST_F(JsonStoreTest, CorruptFileReadsAsAbsentAndIsKeptAsideOnWrite) {
  // The four inputs are a truncated object, an array at the top, a key whose value is not an
  // object, and bytes that are not UTF-8. Each pass clears the directory so the .corrupt name is
  // free.
  for (std::string corrupt : {"{\"\\\\Software\": ", "[1, 2]", "{\"key\": 5}", "\xff\xfe"}) {
    fs::remove_all(fs::path(StorePath()).parent_path());
    WriteStoreFile(corrupt);
    JsonStore store(StorePath());
    EXPECT_FALSE(store.OpenKey(kKey, false)) << corrupt;
    EXPECT_EQ(store.ReadInteger(kKey, "Kanko"), std::nullopt);
    EXPECT_EQ(ReadFile(StorePath()), corrupt);  // reading alone changes nothing

    // The first write moves the unreadable file to .corrupt and writes a fresh store holding only
    // the new value.
    EXPECT_TRUE(store.WriteInteger(kKey, "Kanko", 1));
    EXPECT_EQ(ReadFile(StorePath() + ".corrupt"), corrupt);
    EXPECT_EQ(json::parse(ReadFile(StorePath()))[kKey]["Kanko"], json(1));
  }
  // A later corruption never overwrites an earlier backup.
  WriteStoreFile("second");
  JsonStore store(StorePath());
  EXPECT_TRUE(store.OpenKey(kKey, true));
  EXPECT_EQ(ReadFile(StorePath() + ".corrupt"), "\xff\xfe");
  EXPECT_EQ(ReadFile(StorePath() + ".corrupt.1"), "second");
}

TEST_F(JsonStoreTest, EmptyFileIsAbsentWithoutBackup) {
  // An empty file counts as an absent store, so writing to it makes no backup.
  WriteStoreFile("");
  JsonStore store(StorePath());
  EXPECT_TRUE(store.WriteInteger(kKey, "ATS", 1));
  EXPECT_FALSE(fs::exists(StorePath() + ".corrupt"));
}

TEST_F(JsonStoreTest, FailedWritesChangeNothing) {
  // The store's directory cannot be made: a file stands in its place.
  std::ofstream(home_ + "/blocked") << "x";
  JsonStore store(home_ + "/blocked/store.json");
  EXPECT_FALSE(store.OpenKey(kKey, true));
  EXPECT_FALSE(store.OpenKey(kKey, false));
  EXPECT_FALSE(store.WriteInteger(kKey, "Kanko", 1));
  EXPECT_EQ(store.ReadInteger(kKey, "Kanko"), std::nullopt);
  EXPECT_FALSE(store.WriteStrings(kKey, {{"Save1", "x"}, {"Save1Title", "y"}}));
  EXPECT_EQ(store.ReadString(kKey, "Save1"), std::nullopt);
  EXPECT_EQ(store.ReadString(kKey, "Save1Title"), std::nullopt);
}

}  // namespace
}  // namespace varnok

namespace varnok {
namespace {

// A store whose text cannot be a store: reading gives defaults, the first
// write sets it aside and writes a small store in its place.
TEST_F(JsonStoreTest, NestingDeeperThanTheStoreIsCorrupt) {
  // The three texts are 200000 unclosed brackets, 10000 nested objects, and a value that is itself
  // an array of arrays. Each must be set aside, and the new store that replaces it stays under 100
  // bytes.
  std::string arrays(200000, '[');
  std::string objects;
  for (int i = 0; i < 10000; ++i) objects += "{\"a\":";
  objects += "1" + std::string(10000, '}');
  for (const std::string& text : {arrays, objects, std::string("{\"k\": {\"v\": [[1]]}}")}) {
    fs::remove_all(fs::path(StorePath()).parent_path());
    WriteStoreFile(text);
    JsonStore store(StorePath());
    EXPECT_FALSE(store.OpenKey(kKey, false));
    EXPECT_TRUE(store.WriteInteger(kKey, "Kanko", 1));
    EXPECT_EQ(ReadFile(StorePath() + ".corrupt"), text);
    EXPECT_LT(fs::file_size(StorePath()), 100u);
  }
}

TEST_F(JsonStoreTest, ADirectoryInPlaceOfTheStoreRunsOnDefaultsAndSaysSoOnce) {
  // A directory at the store path cannot be read or renamed aside. Its contents must survive, and
  // two failed writes must produce one message.
  fs::create_directories(StorePath());
  std::ofstream(StorePath() + "/mine.txt") << "the user's";
  ::testing::internal::CaptureStderr();
  JsonStore store(StorePath());
  EXPECT_EQ(store.ReadInteger(kKey, "Kanko"), std::nullopt);
  EXPECT_FALSE(store.WriteInteger(kKey, "Kanko", 1));
  EXPECT_FALSE(store.WriteString(kKey, "Name", "x"));
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "varnok: the settings store " + StorePath() +
                     " can be neither read nor set aside; running on defaults, nothing is saved\n");
  EXPECT_EQ(ReadFile(StorePath() + "/mine.txt"), "the user's");
  EXPECT_FALSE(fs::exists(StorePath() + ".corrupt"));
}

// A store that cannot be written: the values already there still read, every
// write fails, and the user hears about it once, not once per write.
TEST(JsonStoreFileSystemTest, AReadOnlyOrFullFileSystemIsToldOnceAndTheProgramRunsOn) {
  for (const bool full : {false, true}) {
    SCOPED_TRACE(full ? "full" : "read-only");
    testing::TmpfsMount fs(64 * 1024);
    VARNOK_REQUIRE_MOUNT(fs);
    const std::string path = fs.Dir() + "/store.json";
    {
      JsonStore store(path);
      // A value is written before the file system is broken, so there is something to read
      // afterwards.
      ASSERT_TRUE(store.WriteInteger(kKey, "Kanko", 1));
    }
    if (full) {
      fs.Fill();
    } else {
      ASSERT_TRUE(fs.MakeReadOnly());
    }
    std::vector<std::string> told;
    // The second constructor argument receives the messages that would otherwise go to stderr.
    JsonStore store(path, [&](const std::string& message) { told.push_back(message); });
    EXPECT_EQ(store.ReadInteger(kKey, "Kanko"), 1);
    EXPECT_FALSE(store.WriteInteger(kKey, "Kanko", 0));
    EXPECT_FALSE(store.WriteString(kKey, "Save1", "x"));
    // Creating a new key also counts as a failed write, yet the message list must still hold only
    // one entry naming the path and the system's error text.
    EXPECT_FALSE(store.OpenKey("\\Software\\Tessaron\\dgcontroller", true));
    EXPECT_EQ(store.ReadInteger(kKey, "Kanko"), 1);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].find(path), std::string::npos) << told[0];
    EXPECT_NE(told[0].find(full ? "No space left" : "Read-only file system"), std::string::npos)
        << told[0];
  }
}

TEST_F(JsonStoreTest, TemporariesOfAKilledWriteAreRemovedAtOpen) {
  WriteStoreFile("{}");
  const std::string dir = fs::path(StorePath()).parent_path().string();
  // Only the stale temporary with the store's prefix is removed. A fresh one may belong to a write
  // in progress, and another prefix is not the store's.
  for (const char* name : {"store.json.tmp.AbC123", "store.json.tmp.XyZ789", "notes.tmp.AbC123"})
    std::ofstream(dir + "/" + name) << "{";
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
  fs::last_write_time(dir + "/store.json.tmp.AbC123", old);
  fs::last_write_time(dir + "/notes.tmp.AbC123", old);
  JsonStore store(StorePath());
  EXPECT_FALSE(fs::exists(dir + "/store.json.tmp.AbC123"));
  EXPECT_TRUE(fs::exists(dir + "/store.json.tmp.XyZ789"));  // may be a write in progress
  EXPECT_TRUE(fs::exists(dir + "/notes.tmp.AbC123"));
}

}  // namespace
}  // namespace varnok

namespace varnok {
namespace {

// Two copies of the program on one store: neither erases what the other
// wrote, and each reads what the other wrote since.
TEST_F(JsonStoreTest, TwoCopiesKeepEachOthersValues) {
  WriteStoreFile(R"({"\\Software\\Tessaron\\dgcontroller": {"P0": 7}})");
  // Two store objects on one path in one process stand in for two running copies.
  JsonStore window(StorePath()), headless(StorePath());
  ASSERT_TRUE(headless.WriteStrings(kKey, {{"Save2", "b"}, {"Save2Title", "B"}}));
  // The value another store wrote is seen without reopening, so reads go to the file.
  EXPECT_EQ(window.ReadString(kKey, "Save2"), "b");
  ASSERT_TRUE(window.WriteStrings(kKey, {{"Save1", "a"}, {"Save1Title", "A"}}));
  ASSERT_TRUE(headless.WriteInteger(kKey, "Kanko", 1));
  ASSERT_TRUE(window.WriteInteger(kKey, "Kanko", 0));  // the last writer's value

  const json file = json::parse(ReadFile(StorePath()));
  EXPECT_EQ(file[kKey], json({{"Save1", "a"},
                              {"Save1Title", "A"},
                              {"Save2", "b"},
                              {"Save2Title", "B"},
                              {"Kanko", 0}}));
  EXPECT_EQ(file["\\Software\\Tessaron\\dgcontroller"]["P0"], 7);
  EXPECT_EQ(headless.ReadInteger(kKey, "Kanko"), 0);
}

// Writers in processes of their own at the same moment: the lock makes each
// read-and-replace whole, so no value is lost between them.
TEST_F(JsonStoreTest, ConcurrentWritersLoseNothing) {
  // Four processes each write 40 distinct names, so all 160 must be in the file.
  constexpr int kWriters = 4, kValues = 40;
  std::vector<pid_t> children;
  for (int w = 0; w < kWriters; ++w) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    // The child discards messages and leaves with _exit, which skips exit handlers and static
    // destructors inherited from the parent test process.
    if (pid == 0) {
      JsonStore store(StorePath(), [](const std::string&) {});
      bool ok = true;
      for (int v = 0; v < kValues; ++v) {
        ok &= store.WriteInteger(kKey, "w" + std::to_string(w) + "v" + std::to_string(v), v);
      }
      _exit(ok ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const json file = json::parse(ReadFile(StorePath()));
  EXPECT_EQ(file[kKey].size(), static_cast<size_t>(kWriters * kValues));
  EXPECT_FALSE(fs::exists(StorePath() + ".corrupt"));
}

// A store kept elsewhere and linked into place stays linked: the file the
// link leads to is replaced, the link is not.
TEST_F(JsonStoreTest, ASymlinkedStoreIsWrittenThroughItsLink) {
  const std::string real = home_ + "/dotfiles/varnok.json";
  fs::create_directories(home_ + "/dotfiles");
  std::ofstream(real) << R"({"\\Software\\Tessaron\\varnok": {"Moji": 1}})";
  fs::create_directories(fs::path(StorePath()).parent_path());
  // The link target is relative to the link's own directory.
  fs::create_symlink("../../dotfiles/varnok.json", StorePath());
  {
    JsonStore store(StorePath());
    EXPECT_EQ(store.ReadInteger(kKey, "Moji"), 1);
    EXPECT_TRUE(store.WriteInteger(kKey, "Kanko", 1));
  }
  // After the write the store path is still a link, and the linked file holds the old value plus
  // the new one.
  EXPECT_TRUE(fs::is_symlink(StorePath()));
  EXPECT_EQ(json::parse(ReadFile(real))[kKey], json({{"Moji", 1}, {"Kanko", 1}}));
}

}  // namespace
}  // namespace varnok
