/*
 * Checks MatchesPattern's wildcard matching and FileBrowser's listing and navigation on a
 * temporary folder tree. Activate is the single move: on a folder entry it changes Folder() and
 * returns nothing, and on a file it returns the file's path. A folder that cannot be read keeps an
 * entry for going up and reports the problem through Error().
 */
#include "platform/sdl/file_browser.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace varnok {
namespace {

namespace fs = std::filesystem;

// Matching ignores case and covers the whole name: * takes any run, ? exactly one character, and ;
// separates alternatives.
TEST(FilePattern, MatchesLikeTheDesktopDialog) {
  const struct {
    const char* name;
    const char* pattern;
    bool matches;
  } cases[] = {
      {"train_1000.dat", "*.dat", true},  {"TRAIN.DAT", "*.dat", true},
      {"train.dat.bak", "*.dat", false},  {"train.da", "*.dat", false},
      {"a.txt", "*.dat;*.txt", true},     {"line01.bmp", "line??.bmp", true},
      {"line1.bmp", "line??.bmp", false}, {"anything", "*", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MatchesPattern(c.name, c.pattern), c.matches) << c.name << " " << c.pattern;
  }
}

TEST(FileBrowser, ListsFoldersFirstThenMatchingFilesAndMovesBetweenThem) {
  const fs::path root = fs::weakly_canonical(fs::temp_directory_path() /
                                             ("varnok_browser_" + std::to_string(getpid())));
  fs::create_directories(root / "b_folder" / "inner");
  fs::create_directories(root / "A_folder");
  fs::create_directories(root / ".hidden");
  for (const char* name : {"z.dat", "B.DAT", "notes.txt", ".secret.dat"}) {
    std::ofstream(root / name) << "x";
  }

  FileBrowser browser(root.string(), "*.dat");
  EXPECT_EQ(browser.Folder(), root.string());
  std::vector<std::string> names;
  for (const FileEntry& entry : browser.Entries()) names.push_back(entry.name);
  // .. comes first, then folders, then files matching the pattern, each group sorted without
  // regard to case; notes.txt fails the pattern, and dotted names are not listed.
  EXPECT_EQ(names, (std::vector<std::string>{"..", "A_folder", "b_folder", "B.DAT", "z.dat"}));

  EXPECT_EQ(browser.Activate(2), std::nullopt);  // into b_folder
  EXPECT_EQ(browser.Folder(), (root / "b_folder").string());
  ASSERT_EQ(browser.Entries().size(), 2u);  // "..", "inner"
  EXPECT_EQ(browser.Activate(0), std::nullopt);
  EXPECT_EQ(browser.Folder(), root.string());
  EXPECT_EQ(browser.Activate(4), (root / "z.dat").string());
  // An index past the end returns nothing.
  EXPECT_EQ(browser.Activate(99), std::nullopt);

  fs::remove_all(root);
  // A folder that cannot be read still offers the way out.
  FileBrowser gone(root.string(), "*.dat");
  EXPECT_FALSE(gone.Error().empty());
  // Only .. is left; activating it moves to the parent and clears the error.
  ASSERT_EQ(gone.Entries().size(), 1u);
  EXPECT_EQ(gone.Activate(0), std::nullopt);
  EXPECT_EQ(gone.Folder(), root.parent_path().string());
  EXPECT_TRUE(gone.Error().empty());
}

}  // namespace
}  // namespace varnok
