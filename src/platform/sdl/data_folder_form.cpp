/*
 * Runs the data-folder dialog one frame at a time: Draw lays out the folders used before, then the
 * chooser with its path field and listing, then the buttons, and only afterwards acts on the
 * frame's key and on any click or double click. The selection is list_ and selected_ together,
 * naming one row of either list. Move walks it with the arrow keys, and Activate or OpenSelection
 * turn it into a Choose or a Browse. Choose ends the dialog only when request_.holdsData accepts
 * the folder, or when there is no holdsData. Browse moves the FileBrowser, and Listed adds the new
 * names' glyphs and resets the selection.
 */
#include "platform/sdl/data_folder_form.h"

#include <imgui.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <utility>
#include <vector>

#include "platform/sdl/imgui_layer.h"

namespace varnok {

namespace {

namespace fs = std::filesystem;

// Every fixed caption drawn below is passed to AddGlyphs once, in the constructor, so its
// characters are in the font atlas; a caption added to the drawing code needs its characters here
// too.
constexpr const char* kCaptions =
    "最近使ったデータフォルダ（なし）見つかりません使用中フォルダを選ぶ★ tessaron.dat "
    "のあるフォルダ上へホーム移動開くキャンセル終了場所";
constexpr const char* kMark = "★ ";
constexpr float kListWidth = 620;
constexpr float kRecentHeight = 128;
constexpr float kFolderHeight = 176;
const ImVec2 kButtonSize(104, 0);
const ImVec4 kMarkedColour(0.0f, 0.45f, 0.1f, 1.0f);
const ImVec4 kErrorColour(0.8f, 0.0f, 0.0f, 1.0f);

std::string Home() {
  const char* home = std::getenv("HOME");
  // An unset or empty HOME falls back to the root folder.
  return home && *home ? home : "/";
}

// "~" and "~/..." as a shell would read them.
std::string Expanded(const std::string& typed) {
  if (typed == "~") return Home();
  // Only "~" alone, or "~" followed by a slash, is expanded; "~name" is left as typed. Example:
  // "~/data" with HOME "/home/u" gives "/home/u/data".
  if (typed.starts_with("~/")) return Home() + typed.substr(1);
  return typed;
}

std::string StartFolder(const DataFolderRequest& request) {
  if (!request.browseFrom.empty()) return request.browseFrom;
  std::error_code ec;
  const fs::path here = fs::current_path(ec);
  // The request's browseFrom wins; otherwise the working folder is used, and the home folder when
  // the working folder cannot be read.
  return ec ? Home() : here.string();
}

}  // namespace

// browser_ may read request_ here because request_ is declared before it and so is already moved
// in; holdsData becomes the browser's mark, so the folders it accepts are listed as marked.
DataFolderForm::DataFolderForm(ImGuiLayer& imgui, DataFolderRequest request)
    : imgui_(imgui),
      request_(std::move(request)),
      browser_(StartFolder(request_), "", request_.holdsData) {
  imgui_.AddGlyphs(kTitle);
  imgui_.AddGlyphs(kCaptions);
  imgui_.AddGlyphs(request_.explanation + request_.closeCaption);
  for (const DataFolderEntry& entry : request_.recent) imgui_.AddGlyphs(entry.label + entry.folder);
  // Listed points the keys at the folder list; setting list_ back to None afterwards makes the
  // first Up or Down start among the folders used before (see Move).
  Listed();
  // The first key down starts at the folders used before.
  list_ = List::None;
}

// The browser moved: its names need glyphs, the path field shows where it is.
void DataFolderForm::Listed() {
  imgui_.AddGlyphs(browser_.Folder() + browser_.Error());
  for (const FileEntry& entry : browser_.Entries()) imgui_.AddGlyphs(entry.name);
  // At most size-1 bytes are copied into the zero-filled array, so the last byte stays zero and
  // the field stays terminated; a longer path is cut short.
  std::strncpy(path_.data(), browser_.Folder().c_str(), path_.size() - 1);
  // The keys go on in the new listing, from its top.
  list_ = List::Folders;
  selected_ = -1;
}

void DataFolderForm::Choose(const std::string& folder) {
  // With no holdsData every folder is accepted. A refused folder leaves done_ false, and the
  // refusal, with the folder's path, shows under the chooser until the next click or browse.
  if (request_.holdsData && !request_.holdsData(folder)) {
    refusal_ = std::string(kNotADataFolder) + "\n" + folder;
    imgui_.AddGlyphs(refusal_);
    return;
  }
  result_ = folder;
  done_ = true;
}

void DataFolderForm::Browse(const std::string& folder) {
  // A move clears any refusal, since the refusal named a folder of the old view.
  refusal_.clear();
  browser_.Open(folder);
  Listed();
}

void DataFolderForm::GoToTypedPath(bool chooseDataFolder) {
  // The typed text is joined to the folder shown, so a relative path is read from there and an
  // absolute one replaces it. Only Enter (chooseDataFolder) may choose, and only a folder
  // holdsData accepts; anything else, and the 移動 button always, browses. Browse gets the typed
  // text itself, which FileBrowser::Open joins the same way.
  const std::string typed = Expanded(path_.data());
  // An empty field does nothing.
  if (typed.empty()) return;
  const fs::path target = fs::path(browser_.Folder()) / typed;
  std::error_code ec;
  const std::string folder = fs::weakly_canonical(target, ec).string();
  if (chooseDataFolder && !ec && request_.holdsData && request_.holdsData(folder)) {
    Choose(folder);
    return;
  }
  Browse(typed);
}

void DataFolderForm::Activate() {
  // A recent row is chosen; a marked folder row is chosen; any other folder row, ".." included, is
  // entered; with nothing selected OpenSelection chooses the folder shown.
  if (selected_ >= 0 && list_ == List::Recent) {
    Choose(request_.recent[static_cast<size_t>(selected_)].folder);
  } else if (selected_ >= 0 && list_ == List::Folders) {
    const FileEntry& entry = browser_.Entries()[static_cast<size_t>(selected_)];
    const std::string path = browser_.PathOf(static_cast<size_t>(selected_));
    if (entry.marked) {
      Choose(path);
    } else {
      Browse(path);
    }
  } else {
    OpenSelection();
  }
}

// Unlike Activate, an unmarked folder row is chosen too, leaving holdsData to accept or refuse it;
// a ".." row or no selection chooses the folder shown.
void DataFolderForm::OpenSelection() {
  if (selected_ >= 0 && list_ == List::Recent) {
    Choose(request_.recent[static_cast<size_t>(selected_)].folder);
  } else if (selected_ >= 0 && list_ == List::Folders &&
             browser_.Entries()[static_cast<size_t>(selected_)].name != "..") {
    Choose(browser_.PathOf(static_cast<size_t>(selected_)));
  } else {
    Choose(browser_.Folder());
  }
}

// Up and down walk the folders used before, then on into the chooser's list.
void DataFolderForm::Move(int step) {
  // Rows in keyboard order: the recent entries that are present (missing ones are drawn disabled
  // and skipped), then every listing row.
  std::vector<std::pair<List, int>> order;
  for (int i = 0; i < static_cast<int>(request_.recent.size()); ++i) {
    if (request_.recent[static_cast<size_t>(i)].present) order.emplace_back(List::Recent, i);
  }
  for (int i = 0; i < static_cast<int>(browser_.Entries().size()); ++i) {
    order.emplace_back(List::Folders, i);
  }
  if (order.empty()) return;
  const auto here = std::find(order.begin(), order.end(), std::make_pair(list_, selected_));
  // Example: two present recent rows and three listing rows give order R0, R1, F0, F1, F2. After a
  // browse the selection is (Folders, -1): Down starts at F0's place 2 minus 1 and lands on F0, Up
  // starts at 2 and lands on R1. With list_ None, Down starts at -1 and lands on R0, Up starts at
  // 5 and lands on F2.
  int at = 0;
  if (here != order.end()) {
    at = static_cast<int>(here - order.begin());
  } else if (list_ == List::Folders) {
    // Just before the listing's top.
    const auto top = std::find_if(order.begin(), order.end(),
                                  [](const auto& item) { return item.first == List::Folders; });
    at = static_cast<int>(top - order.begin()) - (step > 0 ? 1 : 0);
  } else {
    at = step > 0 ? -1 : static_cast<int>(order.size());
  }
  // The clamp holds the ends: Up on the first row, or Down on the last, leaves the selection where
  // it is.
  at = std::clamp(at + step, 0, static_cast<int>(order.size()) - 1);
  list_ = order[static_cast<size_t>(at)].first;
  selected_ = order[static_cast<size_t>(at)].second;
  // The lists were already drawn this frame, so the scroll to the row happens on the next one.
  scroll_ = true;
}

void DataFolderForm::DrawRecent(bool& activate) {
  ImGui::TextUnformatted("最近使ったデータフォルダ");
  ImGui::BeginChild("##recent", ImVec2(kListWidth, kRecentHeight), true);
  if (request_.recent.empty()) ImGui::TextDisabled("（なし）");
  // The folder column starts at 36% of the child's width, whatever the labels' lengths.
  const float pathColumn = ImGui::GetContentRegionAvail().x * 0.36f;
  for (int i = 0; i < static_cast<int>(request_.recent.size()); ++i) {
    const DataFolderEntry& entry = request_.recent[static_cast<size_t>(i)];
    const bool chosen = list_ == List::Recent && selected_ == i;
    ImGuiSelectableFlags flags = ImGuiSelectableFlags_AllowDoubleClick;
    if (!entry.present) flags |= ImGuiSelectableFlags_Disabled;
    // The "##recent" suffix with the index keeps each row's ImGui id distinct even when two
    // entries share a label.
    const std::string id = entry.label + "##recent" + std::to_string(i);
    // A click selects and clears the refusal; a double click only sets activate, which Draw acts
    // on after the whole layout.
    if (ImGui::Selectable(id.c_str(), chosen, flags)) {
      list_ = List::Recent;
      selected_ = i;
      refusal_.clear();
      if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) activate = true;
    }
    // True only on the frame after an arrow key, so the wheel scrolls freely otherwise.
    if (scroll_ && chosen) ImGui::SetScrollHereY();
    ImGui::SameLine(pathColumn);
    std::string where = entry.folder;
    if (!entry.present) {
      where += "（見つかりません）";
    } else if (entry.folder == request_.current) {
      where += "（使用中）";
    }
    ImGui::TextDisabled("%s", where.c_str());
  }
  ImGui::EndChild();
}

void DataFolderForm::DrawFolderList(bool& activate) {
  ImGui::BeginChild("##folders", ImVec2(kListWidth, kFolderHeight), true);
  const std::vector<FileEntry>& entries = browser_.Entries();
  for (int i = 0; i < static_cast<int>(entries.size()); ++i) {
    const FileEntry& entry = entries[static_cast<size_t>(i)];
    const bool chosen = list_ == List::Folders && selected_ == i;
    // Marked folders get the ★ prefix and the green text; the "##folder" index keeps each row's id
    // distinct.
    const std::string id =
        (entry.marked ? kMark : "") + ("[" + entry.name + "]##folder" + std::to_string(i));
    if (entry.marked) ImGui::PushStyleColor(ImGuiCol_Text, kMarkedColour);
    const bool clicked =
        ImGui::Selectable(id.c_str(), chosen, ImGuiSelectableFlags_AllowDoubleClick);
    if (entry.marked) ImGui::PopStyleColor();
    if (clicked) {
      list_ = List::Folders;
      selected_ = i;
      refusal_.clear();
      if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) activate = true;
    }
    if (scroll_ && chosen) ImGui::SetScrollHereY();
  }
  ImGui::EndChild();
}

void DataFolderForm::DrawChooser(bool& activate) {
  ImGui::TextUnformatted("フォルダを選ぶ");
  ImGui::SameLine();
  ImGui::TextColored(kMarkedColour, "%s", "★ tessaron.dat のあるフォルダ");
  if (ImGui::Button("上へ")) Browse("..");
  ImGui::SameLine();
  if (ImGui::Button("ホーム")) Browse(Home());
  ImGui::SameLine();
  // The path field takes what is left of the list's width after the 移動 button and one item
  // spacing, so both end at the list's right edge.
  const float moveWidth = ImGui::CalcTextSize("移動").x + 2 * ImGui::GetStyle().FramePadding.x;
  ImGui::SetNextItemWidth(kListWidth - ImGui::GetCursorPosX() + ImGui::GetStyle().WindowPadding.x -
                          moveWidth - ImGui::GetStyle().ItemSpacing.x);
  // Characters typed into the field reach the atlas here each frame; new ones rebuild the font at
  // the next BeginFrame.
  imgui_.AddGlyphs(path_.data());
  if (ImGui::InputText("##path", path_.data(), path_.size(),
                       ImGuiInputTextFlags_EnterReturnsTrue)) {
    GoToTypedPath(true);
  }
  ImGui::SameLine();
  if (ImGui::Button("移動")) GoToTypedPath(false);
  DrawFolderList(activate);
  if (!browser_.Error().empty()) ImGui::TextColored(kErrorColour, "%s", browser_.Error().c_str());
}

bool DataFolderForm::Draw(Key key) {
  // Keys typed into the path field are the field's, all but Escape.
  if (ImGui::GetIO().WantTextInput && key != Key::Close) key = Key::None;
  ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1.0f);
  if (!request_.explanation.empty()) {
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + kListWidth);
    ImGui::TextColored(kErrorColour, "%s", request_.explanation.c_str());
    ImGui::PopTextWrapPos();
    ImGui::Spacing();
  }
  // Enter activates the selection; a double click in either list may set this too.
  bool activate = key == Key::Open;
  DrawRecent(activate);
  ImGui::Spacing();
  DrawChooser(activate);
  if (!refusal_.empty()) {
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + kListWidth);
    ImGui::TextColored(kErrorColour, "%s", refusal_.c_str());
    ImGui::PopTextWrapPos();
  }
  ImGui::Spacing();
  bool open = false;
  if (ImGui::Button("開く", kButtonSize)) open = true;
  ImGui::SameLine();
  // The close button or Escape ends the dialog with no result_, so Result() stays empty.
  if (ImGui::Button(request_.closeCaption.c_str(), kButtonSize) || key == Key::Close) done_ = true;
  ImGui::PopStyleVar();

  // Once done, the rest is skipped, so a closing frame neither moves, browses nor chooses.
  if (done_) return true;
  if (key == Key::Up) Move(-1);
  if (key == Key::Down) Move(1);
  // Back goes up one folder, as Browse joins ".." to the folder shown.
  if (key == Key::Back) Browse("..");
  // Enter or a double click wins over the 開く button in the same frame.
  if (activate) {
    Activate();
  } else if (open) {
    OpenSelection();
  }
  // The scroll_ set by Move survives the key's frame and is cleared at the end of the next, once
  // that frame has brought the row into view.
  if (key != Key::Up && key != Key::Down) scroll_ = false;
  return done_;
}

}  // namespace varnok
