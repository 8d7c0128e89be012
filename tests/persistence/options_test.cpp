/*
 * Tests reading and writing the five display options and the controller codes through a Store. Any
 * failed option read resets all five to the defaults {0, 1, 0, 0, 0}. StoredOptions records what
 * was read, so a write with it touches only the options that changed, or all five after a failed
 * read. A store that cannot be used leaves the values untouched. Controller codes are read in a
 * fixed order that stops at the first failure.
 */
#include "persistence/options.h"

#include <nlohmann/json.hpp>

#include "persistence/store_home.h"
#include "platform/headless/memory_store.h"
#include "platform/posix/json_store.h"

namespace varnok {
namespace {

using OptionsTest = test::StoreHome;
using Values = std::array<int32_t, 5>;

// Lists the options in the order the expected Values arrays use.
Values Of(const DisplayOptions& o) {
  return {o.optKanko, o.optInformation, o.optAts, o.optTunnel, o.optMoji};
}

// A new JsonStore each time, so the values come from the file and not from an earlier object.
DisplayOptions ReadFresh(const std::string& path) {
  JsonStore store(path);
  DisplayOptions options;
  StoredOptions stored;
  ReadDisplayOptions(store, options, stored);
  return options;
}

TEST_F(OptionsTest, FirstRunGivesTheDefaults) {
  DisplayOptions options = ReadFresh(JsonStore::DefaultStorePath());
  EXPECT_EQ(Of(options), (Values{0, 1, 0, 0, 0}));
  // In these tests only 1 gives a checked box, as the CheckedFromOption test below spells out.
  EXPECT_TRUE(CheckedFromOption(options.optInformation));
  EXPECT_FALSE(CheckedFromOption(options.optKanko));
  // The key was created on the way.
  EXPECT_TRUE(nlohmann::json::parse(ReadFile(StorePath())).contains(kProgramKey));
}

// One failed read resets all five options, including the ones that read fine.
TEST_F(OptionsTest, OneFailingReadResetsAllFive) {
  const char* files[] = {
      // "Information" missing
      R"({"\\Software\\Tessaron\\varnok": {"Kanko": 1, "ATS": 1, "Tunnel": 1, "Moji": 1}})",
      // "Moji", the last one read, stored as a string
      R"({"\\Software\\Tessaron\\varnok":
           {"Kanko": 1, "Information": 0, "ATS": 1, "Tunnel": 1, "Moji": "1"}})",
  };
  for (const char* file : files) {
    WriteStoreFile(file);
    EXPECT_EQ(Of(ReadFresh(StorePath())), (Values{0, 1, 0, 0, 0})) << file;
  }
}

TEST_F(OptionsTest, ValuesSurviveUnchangedIncludingUnknownOnes) {
  {
    JsonStore store(StorePath());
    // Moji 2 is not a box state, yet it reads back as 2 and is written back unchanged.
    WriteDisplayOptions(store, DisplayOptions{1, 0, 1, 0, 2});
  }
  DisplayOptions options = ReadFresh(StorePath());
  EXPECT_EQ(Of(options), (Values{1, 0, 1, 0, 2}));
  EXPECT_FALSE(CheckedFromOption(options.optMoji));
  {
    JsonStore store(StorePath());
    WriteDisplayOptions(store, options);
  }
  EXPECT_EQ(nlohmann::json::parse(ReadFile(StorePath()))[kProgramKey]["Moji"], 2);
}

// Two copies of the program drive at once: each writes back only the options
// it changed (or could not read), so the other's change stays.
TEST_F(OptionsTest, ADriveWritesBackOnlyWhatItChanged) {
  WriteStoreFile(R"({"\\Software\\Tessaron\\varnok":
                      {"Kanko": 0, "Information": 1, "ATS": 0, "Tunnel": 0, "Moji": 0}})");
  JsonStore first(StorePath()), second(StorePath());
  DisplayOptions a, b;
  StoredOptions storedA, storedB;
  // Each reader records the values it read. So `second` writes only Moji and `first` writes only
  // Kanko, and the result is {1, 1, 0, 0, 1}.
  ReadDisplayOptions(first, a, storedA);
  ReadDisplayOptions(second, b, storedB);
  a.optKanko = 1;
  b.optMoji = 1;
  WriteDisplayOptions(second, b, storedB);
  WriteDisplayOptions(first, a, storedA);
  EXPECT_EQ(Of(ReadFresh(StorePath())), (Values{1, 1, 0, 0, 1}));

  // A store whose options could not be read gets all five back.
  WriteStoreFile(R"({"\\Software\\Tessaron\\varnok": {"Kanko": 1, "Moji": 1}})");
  JsonStore fallen(StorePath());
  DisplayOptions c;
  StoredOptions storedC;
  ReadDisplayOptions(fallen, c, storedC);
  WriteDisplayOptions(fallen, c, storedC);
  EXPECT_EQ(Of(ReadFresh(StorePath())), (Values{0, 1, 0, 0, 0}));
}

TEST(CheckedFromOption, OnlyOneChecks) {
  for (auto [value, checked] : {std::pair{0, false}, {1, true}, {2, false}, {-1, false}}) {
    EXPECT_EQ(CheckedFromOption(value), checked) << value;
  }
}

TEST_F(OptionsTest, UnusableStoreLeavesValuesAsTheyWere) {
  const DisplayOptions before{1, 0, 1, 0, 1};
  MemoryStore memory;
  memory.SetUnusable(true);
  // A real store whose directory cannot be made.
  std::ofstream(home_ + "/blocked") << "x";
  JsonStore blocked(home_ + "/blocked/store.json");
  // Both an unusable memory store and a blocked file store must leave the options as they were and
  // report nothing as stored.
  for (Store* store : {static_cast<Store*>(&memory), static_cast<Store*>(&blocked)}) {
    DisplayOptions options = before;
    StoredOptions stored;
    ReadDisplayOptions(*store, options, stored);
    EXPECT_EQ(Of(options), Of(before));
    EXPECT_EQ(stored, StoredOptions{});
    WriteDisplayOptions(*store, options);
  }
  // The key is still absent once the memory store is usable again, so the write made while it was
  // unusable created nothing.
  memory.SetUnusable(false);
  EXPECT_FALSE(memory.OpenKey(kProgramKey, false));
}

TEST_F(OptionsTest, ControllerCodesStopAtTheFirstFailingRead) {
  {
    JsonStore store(StorePath());
    // P0 to P5 are stored as 0 to 5, B0 to B3 as 10 to 13, and B5 as 15, with B4 missing. Slots 0
    // to 9 read 0 to 5 and 10 to 13, while slot 10 onward keeps -1 even though B5 exists.
    for (const char* name : {"P0", "P1", "P2", "P3", "P4", "P5", "B0", "B1", "B2", "B3", "B5"}) {
      store.WriteInteger(kControllerKey, name, name[1] - '0' + (name[0] == 'B' ? 10 : 0));
    }
  }
  JsonStore store(StorePath());
  ControllerCodes codes;
  codes.codes.fill(-1);
  ReadControllerCodes(store, codes);
  std::array<int32_t, 16> expected;
  expected.fill(-1);  // "B4" is missing: it and everything after keep their values
  for (int i = 0; i < 10; ++i) expected[i] = i < 6 ? i : i + 4;
  EXPECT_EQ(codes.codes, expected);

  // Reading from an empty store leaves the codes as the all-zero array and creates the controller
  // key.
  MemoryStore memory;
  ControllerCodes none;
  ReadControllerCodes(memory, none);
  EXPECT_EQ(none.codes, (std::array<int32_t, 16>{}));
  EXPECT_TRUE(memory.OpenKey(kControllerKey, false));  // created on the way
}

}  // namespace
}  // namespace varnok
