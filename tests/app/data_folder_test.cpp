#include "app/data_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "persistence/data_folders.h"
#include "persistence/store_home.h"
#include "platform/headless/headless_window.h"
#include "platform/posix/json_store.h"

namespace varnok {
namespace {

namespace fs = std::filesystem;

// Folders in a temporary home: "pack", "remembered", "default", "beside" and
// "work" hold a data set, "empty" does not.
class StartFolderTest : public test::StoreHome {
 protected:
  void SetUp() override {
    StoreHome::SetUp();
    for (const char* name : {"pack", "remembered", "default", "beside", "work"}) {
      fs::create_directories(Folder(name));
      std::ofstream(Folder(name) + "/tessaron.dat") << "[Path]\r\nmovie\\\r\n";
    }
    fs::create_directories(Folder("empty"));
    previous_ = fs::current_path();
  }
  void TearDown() override {
    fs::current_path(previous_);
    StoreHome::TearDown();
  }
  std::string Folder(const std::string& name) const {
    return name.empty() ? "" : home_ + "/" + name;
  }

  fs::path previous_;
};

TEST_F(StartFolderTest, CommandLineThenRememberedThenDefaultBesideAndWorkingDirectory) {
  const struct {
    const char* commandLine;
    const char* remembered;  // the last folder opened; "" none
    const char* defaultData;
    const char* beside;
    const char* work;
    bool window;  // a headless run never asks the store
    const char* expected;
    FolderSource source;
  } cases[] = {
      {"pack", "remembered", "default", "beside", "work", true, "pack", FolderSource::kCommandLine},
      // --data names the folder even when it holds nothing: the caller says so.
      {"empty", "remembered", "", "", "", true, "empty", FolderSource::kCommandLine},
      {"", "remembered", "default", "beside", "work", true, "remembered",
       FolderSource::kRemembered},
      {"", "remembered", "default", "beside", "work", false, "default", FolderSource::kDefault},
      // A remembered folder that lost its data set, or none at all.
      {"", "empty", "default", "beside", "work", true, "default", FolderSource::kDefault},
      {"", "", "", "beside", "work", true, "beside", FolderSource::kBesideExecutable},
      {"", "", "empty", "empty", "work", true, "work", FolderSource::kWorkingDirectory},
      {"", "empty", "empty", "empty", "empty", true, "", FolderSource::kNone},
      {"", "", "", "", "", false, "", FolderSource::kNone},
  };
  for (const auto& c : cases) {
    fs::remove(StorePath());
    JsonStore store(JsonStore::DefaultStorePath());
    if (*c.remembered) {
      // An older folder with a data set behind the last one does not count.
      RememberDataFolder(store, Folder("pack"));
      RememberDataFolder(store, Folder(c.remembered));
    }
    StartFolders from{Folder(c.commandLine), Folder(c.defaultData), Folder(c.beside),
                      Folder(c.work), c.window ? &store : nullptr};
    const StartFolder start = ChooseStartFolder(from);
    const std::string label = std::string(c.commandLine) + "|" + c.remembered + "|" +
                              c.defaultData + "|" + c.beside + "|" + c.work;
    EXPECT_EQ(start.folder, Folder(c.expected)) << label;
    EXPECT_EQ(start.source, c.source) << label;
  }
}

// With nothing to open the window asks; the folder picked is entered and
// remembered, and quitting the dialog ends the start.
TEST_F(StartFolderTest, WithNothingToOpenTheWindowAsksForAFolder) {
  JsonStore store(JsonStore::DefaultStorePath());
  RememberDataFolder(store, Folder("empty"));
  const StartFolders nothing{"", "", Folder("empty"), Folder("empty"), nullptr};

  HeadlessWindow window;
  window.QueueDataFolder(Folder("empty"));  // refused in the dialog, which stays
  window.QueueDataFolder(Folder("pack"));
  std::string exeDir;
  ASSERT_TRUE(EnterWindowFolder(nothing, store, window, exeDir));
  EXPECT_EQ(exeDir, Folder("pack") + "/");
  EXPECT_EQ(fs::current_path(), fs::path(Folder("pack")));
  ASSERT_EQ(window.DataFolderDialogs().size(), 1u);
  const DataFolderRequest& asked = window.DataFolderDialogs()[0];
  EXPECT_NE(asked.explanation.find("実行ファイルが正しい場所に配置されていません"),
            std::string::npos);
  EXPECT_EQ(asked.closeCaption, "終了");
  ASSERT_EQ(asked.recent.size(), 1u);
  EXPECT_FALSE(asked.recent[0].present);
  ASSERT_EQ(window.Messages().size(), 1u);
  EXPECT_EQ(window.Messages()[0], std::string(kNotADataFolder) + "\n" + Folder("empty"));
  EXPECT_EQ(RecentDataFolders(store).front(), Folder("pack"));

  // The remembered folder now opens without a question.
  ASSERT_TRUE(EnterWindowFolder(nothing, store, window, exeDir));
  EXPECT_EQ(window.DataFolderDialogs().size(), 1u);

  fs::remove_all(Folder("pack"));
  exeDir.clear();
  EXPECT_FALSE(EnterWindowFolder(nothing, store, window, exeDir)) << "the user quit";
  EXPECT_EQ(window.DataFolderDialogs().size(), 2u);
  EXPECT_TRUE(exeDir.empty());
}

TEST_F(StartFolderTest, AFolderIsListedUnderItsLineNameOrItsOwnName) {
  std::ofstream(Folder("pack") + "/line_RapidExp3.dat", std::ios::binary)
      << "[LineName2]\r\nshort\r\n[LineName]\r\n\x96\xbc\x8c\xc3\x89\xae\x96\x7b\x90\xfc\r\n";
  EXPECT_EQ(DataFolderLabel(Folder("pack")), "名古屋本線");  // Shift_JIS in the file
  EXPECT_EQ(DataFolderLabel(Folder("work") + "/"), "work");
}

}  // namespace
}  // namespace varnok
