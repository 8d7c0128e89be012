// Which data folder the program opens, entering one, and what the data-folder
// dialog lists.
#pragma once

#include <string>

#include "platform/data_folder_dialog.h"

namespace varnok {

class Store;
class Window;

// What the dialog at start says when no folder holds a data set.
inline constexpr const char* kNoDataFolderExplanation =
    "実行ファイルが正しい場所に配置されていません\n"
    "データフォルダ (tessaron.dat のあるフォルダ) を選んでください";

// Whether `folder` holds a data set: its settings file tessaron.dat.
bool HoldsDataSet(const std::string& folder);

// The absolute folder of an exeDir, without its trailing slash, as the list
// of folders keeps it.
std::string FolderOf(const std::string& exeDir);

// Where a data folder can come from at start.
struct StartFolders {
  std::string commandLine;       // --data, or the folder a replay was recorded in
  std::string defaultData;       // --default-data
  std::string besideExecutable;  // the executable's own folder
  std::string workingDirectory;
  // The store that remembers the last folder; none for a headless run, which
  // must not depend on it.
  Store* store = nullptr;
};

enum class FolderSource {
  kCommandLine,
  kRemembered,
  kDefault,
  kBesideExecutable,
  kWorkingDirectory,
  kNone
};

struct StartFolder {
  std::string folder;  // empty with kNone
  FolderSource source = FolderSource::kNone;
};

// The command line wins, whatever its folder holds (the caller says when it
// holds no data set). Otherwise the first of the remembered last folder, the
// default, the executable's folder and the working directory that holds a
// data set.
StartFolder ChooseStartFolder(const StartFolders& from);

// Makes `folder` the working directory and sets `exeDir` to its absolute path
// with a trailing slash; false with `error` said when it cannot be entered.
bool EnterDataFolder(const std::string& folder, std::string& exeDir, std::string& error);

// The name a folder is listed under: the [LineName] of its first line with
// one, else the folder's own name.
std::string DataFolderLabel(const std::string& folder);

// The dialog's request: the remembered folders with their names, browsing
// from beside the current folder (or the working directory without one).
DataFolderRequest MakeDataFolderRequest(Store& store, const std::string& current,
                                        const std::string& explanation);

// The data folder of a window without --data: the first folder
// ChooseStartFolder finds with the store, else the one the user picks in the
// data-folder dialog (remembered). Entered as EnterDataFolder does; false
// when the user quit instead, or the folder cannot be entered.
bool EnterWindowFolder(StartFolders from, Store& store, Window& window, std::string& exeDir);

}  // namespace varnok
