// The data-folder dialog drawn with Dear ImGui inside a modal popup: the
// folders used before, and a folder chooser (up, home, into, a typed path)
// whose folders holding a data set are marked. A folder is handed back only
// when the request's holdsData accepts it; any other choice is refused in
// the dialog, which stays open.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "platform/data_folder_dialog.h"
#include "platform/sdl/file_browser.h"

namespace varnok {

class ImGuiLayer;

class DataFolderForm {
 public:
  static constexpr const char* kTitle = "データフォルダの選択";
  // What the keyboard asked of the dialog in this frame.
  enum class Key { None, Open, Close, Up, Down, Back };

  DataFolderForm(ImGuiLayer& imgui, DataFolderRequest request);

  // One frame inside the open popup; true once the dialog is done, the
  // chosen folder (if any) then in Result().
  bool Draw(Key key);
  const std::optional<std::string>& Result() const { return result_; }

 private:
  enum class List { None, Recent, Folders };

  void DrawRecent(bool& activate);
  void DrawChooser(bool& activate);
  void DrawFolderList(bool& activate);
  // Enter or a double click on the selection.
  void Activate();
  // The 開く button: the selection, else the folder shown.
  void OpenSelection();
  void Choose(const std::string& folder);
  void Browse(const std::string& folder);
  void GoToTypedPath(bool chooseDataFolder);
  void Move(int step);
  void Listed();

  ImGuiLayer& imgui_;
  DataFolderRequest request_;
  FileBrowser browser_;
  List list_ = List::None;
  int selected_ = -1;
  bool scroll_ = false;
  std::array<char, 1024> path_{};
  std::string refusal_;
  std::optional<std::string> result_;
  bool done_ = false;
};

}  // namespace varnok
