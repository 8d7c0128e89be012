/*
 * Tests the list of recent data folders kept in the JSON store. A folder used again moves to the
 * front with no duplicate, and a trailing slash does not make a second entry. Empty values,
 * multi-line values and bytes that are not valid UTF-8 are refused. The list survives a new store
 * object and is capped at the newest ten.
 */
#include "persistence/data_folders.h"

#include "persistence/store_home.h"
#include "platform/posix/json_store.h"

namespace varnok {
namespace {

using DataFoldersTest = test::StoreHome;

TEST_F(DataFoldersTest, MostRecentFirstWithoutRepeatsAndKeptAcrossRuns) {
  {
    JsonStore store(JsonStore::DefaultStorePath());
    EXPECT_TRUE(RecentDataFolders(store).empty());
    EXPECT_TRUE(RememberDataFolder(store, "/packs/a/"));
    EXPECT_TRUE(RememberDataFolder(store, "/packs/b"));
    EXPECT_TRUE(RememberDataFolder(store, "/packs/a"));  // used again: first, once
  }
  JsonStore store(JsonStore::DefaultStorePath());
  EXPECT_EQ(RecentDataFolders(store), (std::vector<std::string>{"/packs/a", "/packs/b"}));
  EXPECT_FALSE(RememberDataFolder(store, ""));
  EXPECT_FALSE(RememberDataFolder(store, "/two\nlines"));
  EXPECT_FALSE(RememberDataFolder(store, "/packs/\x83\x5c"));  // cp932 bytes on disk
  EXPECT_EQ(RecentDataFolders(store).size(), 2u);
}

TEST_F(DataFoldersTest, KeepsOnlyTheNewestTen) {
  JsonStore store(JsonStore::DefaultStorePath());
  // Twelve folders, 0 to 11, are written; 0 and 1 drop off, so the list runs from 11 down to 2.
  for (int i = 0; i < 12; ++i) RememberDataFolder(store, "/packs/" + std::to_string(i));
  const std::vector<std::string> folders = RecentDataFolders(store);
  ASSERT_EQ(folders.size(), kMaxRecentDataFolders);
  EXPECT_EQ(folders.front(), "/packs/11");
  EXPECT_EQ(folders.back(), "/packs/2");
}

}  // namespace
}  // namespace varnok
