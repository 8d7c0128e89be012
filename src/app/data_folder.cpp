/*
 * Chooses the data folder the program starts in, enters it, and builds the list the data-folder
 * dialog shows. ChooseStartFolder ranks the possible folders, and EnterWindowFolder falls back to
 * the dialog when none of them qualifies. EnterDataFolder then changes the process's working
 * directory and rewrites exeDir, so later relative paths resolve against that folder. The presence
 * of tessaron.dat is the test throughout, and the dialog gets that test too so it can check
 * folders the user browses to. The store's recent list feeds both the start choice and the dialog.
 */
#include "app/data_folder.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <iostream>

#include "app/title.h"
#include "data/CommonUtil.h"
#include "persistence/data_folders.h"
#include "platform/files.h"
#include "platform/screen.h"

namespace varnok {

namespace fs = std::filesystem;

namespace {

std::string WithSlash(const std::string& folder) {
  // An empty string stays empty rather than becoming "/", the root. For example "data" becomes
  // "data/" and "data/" is left as it is.
  return folder.empty() || folder.back() == '/' ? folder : folder + "/";
}

// The [LineName] text of a route file; empty when it has none or cannot be read.
std::string LineNameOf(const std::string& routeFile) {
  // A DataError from opening or reading is swallowed, so an unreadable route file gives the same
  // empty answer as one without the tag.
  try {
    LineReader in = LineReader::Open(routeFile);
    while (!in.Eof()) {
      // The name is the line after the tag line, so the second Next reads it.
      if (TagMatches(in.Next(), "[LineName]")) return in.Next();
    }
  } catch (const DataError&) {
  }
  return "";
}

}  // namespace

bool HoldsDataSet(const std::string& folder) {
  // Without the empty check, WithSlash("") would leave the bare "tessaron.dat", which would test
  // the working directory instead.
  return !folder.empty() && FileExists(WithSlash(folder) + "tessaron.dat");
}

std::string FolderOf(const std::string& exeDir) {
  std::string folder = exeDir;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

StartFolder ChooseStartFolder(const StartFolders& from) {
  // A command-line folder is returned without HoldsDataSet, as the header says.
  if (!from.commandLine.empty()) return {from.commandLine, FolderSource::kCommandLine};
  if (from.store) {
    const std::vector<std::string> recent = RecentDataFolders(*from.store);
    // Only the most recent remembered folder is tried; if it no longer holds a data set, the fixed
    // candidates below are tried next.
    if (!recent.empty() && HoldsDataSet(recent.front())) {
      return {recent.front(), FolderSource::kRemembered};
    }
  }
  // The array order is the priority order when several folders hold a data set.
  const std::pair<const std::string*, FolderSource> candidates[] = {
      {&from.defaultData, FolderSource::kDefault},
      {&from.besideExecutable, FolderSource::kBesideExecutable},
      {&from.workingDirectory, FolderSource::kWorkingDirectory}};
  for (const auto& [folder, source] : candidates) {
    if (HoldsDataSet(*folder)) return {*folder, source};
  }
  // A folder that is empty with kNone tells the caller to ask the user.
  return {};
}

bool EnterDataFolder(const std::string& folder, std::string& exeDir, std::string& error) {
  // chdir is process-wide, so every later relative path resolves against this folder.
  if (chdir(folder.c_str()) != 0) {
    error = "cannot enter the data directory " + folder + ": " + std::strerror(errno);
    return false;
  }
  char cwd[PATH_MAX];
  // getcwd gives the resolved absolute path even when `folder` was relative.
  if (!getcwd(cwd, sizeof cwd)) {
    error = std::string("cannot tell the data directory's path: ") + std::strerror(errno);
    return false;
  }
  exeDir = WithSlash(cwd);
  return true;
}

std::string DataFolderLabel(const std::string& folder) {
  // The first route file in kRouteFiles order with a non-empty [LineName] wins; files that are
  // missing or have no tag are skipped.
  for (const char* route : TForm5::kRouteFiles) {
    const std::string path = WithSlash(folder) + route;
    if (!FileExists(path)) continue;
    const std::string name = LineNameOf(path);
    if (!name.empty()) return name;
  }
  // FolderOf strips the trailing slash so that filename() is not empty: "/x/y/" gives "y". A
  // folder with no name component, such as "/", is listed as itself.
  const std::string name = fs::path(FolderOf(folder)).filename().string();
  return name.empty() ? folder : name;
}

DataFolderRequest MakeDataFolderRequest(Store& store, const std::string& current,
                                        const std::string& explanation) {
  DataFolderRequest request;
  request.explanation = explanation;
  request.current = current;
  for (const std::string& folder : RecentDataFolders(store)) {
    // Labelling each recent folder opens its route files, so the cost grows with the length of the
    // list.
    request.recent.push_back({folder, DataFolderLabel(folder), HoldsDataSet(folder)});
  }
  // Beside the current folder lie the packs a user keeps with it.
  request.browseFrom = current.empty() ? "" : fs::path(current).parent_path().string();
  // The test is passed as a function so the dialog can check any folder the user picks.
  request.holdsData = HoldsDataSet;
  return request;
}

bool EnterWindowFolder(StartFolders from, Store& store, Window& window, std::string& exeDir) {
  from.store = &store;
  StartFolder start = ChooseStartFolder(from);
  // kNone means no command-line folder was given and no candidate held a data set.
  if (start.source == FolderSource::kNone) {
    // The title's own size, so that the dialog has room.
    constexpr int kWidth = 900, kHeight = 600;
    int screenWidth = 0, screenHeight = 0;
    window.ScreenSize(screenWidth, screenHeight);
    window.SetClientSize(kWidth, kHeight);
    // The window is centred on the screen: a 1920×1080 screen places it at (510, 240).
    window.SetPosition((screenWidth - kWidth) / 2, (screenHeight - kHeight) / 2);
    DataFolderRequest request = MakeDataFolderRequest(store, "", kNoDataFolderExplanation);
    request.closeCaption = "終了";
    const std::optional<std::string> chosen = window.DataFolderDialog(request);
    // No value means the user closed the dialog with 終了 instead of picking a folder.
    if (!chosen) return false;
    start.folder = *chosen;
  }
  std::string error;
  if (!EnterDataFolder(start.folder, exeDir, error)) {
    std::cerr << "varnok: " << error << '\n';
    window.MessageBox(error);
    return false;
  }
  // Only a folder picked in the dialog is remembered, in the slash-less absolute form the list
  // keeps.
  if (start.source == FolderSource::kNone) RememberDataFolder(store, FolderOf(exeDir));
  return true;
}

}  // namespace varnok
