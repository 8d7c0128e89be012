/*
 * Draws three small windows with Dear ImGui at fixed pixel places: the simple cab, the train
 * settings dialog and the help text. Each Create picks a position, builds the window through Make
 * and returns null when that fails; each constructor gives SdlSmallWindow its close event and font
 * size, hands fixed captions to AddGlyphs and applies the compact style. Each Present does nothing
 * while its window is hidden, otherwise draws one frame, where a click on a button or radio item
 * pushes an AuxWindowEvent named after the component onto the caller's queue.
 */
#include "platform/sdl/aux_windows_sdl.h"

#include <imgui.h>

namespace varnok {

namespace {

// Dialog text is smaller than the driving window's menu.
constexpr float kFontSize = 12.0f;

// Takes 0xRRGGBB, ignores the top byte and is always opaque: 0xFF0000 gives full red.
ImU32 Rgb(uint32_t rgb) { return IM_COL32((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF, 255); }

const ImU32 kEdge = IM_COL32(100, 100, 100, 255);
const ImU32 kText = IM_COL32(0, 0, 0, 255);

// x and y are relative to the window, not the screen.
void TextAt(float x, float y, const char* text) {
  ImGui::SetCursorPos(ImVec2(x, y));
  ImGui::TextUnformatted(text);
}

// A button at a fixed place; its click becomes `name`'s event.
void ButtonAt(float x, float y, float width, float height, const char* caption, const char* name,
              bool enabled, std::deque<InputEvent>& events) {
  ImGui::SetCursorPos(ImVec2(x, y));
  // A disabled button still draws, greyed, but never reports a click, so it adds no event.
  ImGui::BeginDisabled(!enabled);
  if (ImGui::Button(caption, ImVec2(width, height))) events.push_back(AuxWindowEvent(name));
  ImGui::EndDisabled();
}

// A frame with its caption in the top edge, as a radio group draws it.
void GroupFrame(float x, float y, float width, float height, const char* caption) {
  // The draw list works in screen coordinates, so every point adds the window's origin.
  ImDrawList* draw = ImGui::GetWindowDrawList();
  const ImVec2 origin = ImGui::GetWindowPos();
  // The top edge sits half a font height down, so it runs through the middle of the caption.
  const float mid = y + kFontSize / 2;
  draw->AddRect(ImVec2(origin.x + x, origin.y + mid),
                ImVec2(origin.x + x + width, origin.y + y + height), kEdge);
  const ImVec2 size = ImGui::CalcTextSize(caption);
  // A patch in the window colour hides the edge behind the caption, two pixels wider on each side
  // than the text drawn at x + 8.
  draw->AddRectFilled(ImVec2(origin.x + x + 6, origin.y + y),
                      ImVec2(origin.x + x + 10 + size.x, origin.y + y + size.y),
                      ImGui::GetColorU32(ImGuiCol_WindowBg));
  draw->AddText(ImVec2(origin.x + x + 8, origin.y + y), kText, caption);
}

// Items are placed step pixels apart; a click pushes the group's event with the item's index, and
// a selected value outside 0..count-1 marks none.
void RadioItems(const char* group, const char* const* items, int count, int selected, float x,
                float y, float step, std::deque<InputEvent>& events, bool enabled = true) {
  ImGui::BeginDisabled(!enabled);
  for (int i = 0; i < count; ++i) {
    ImGui::SetCursorPos(ImVec2(x, y + step * i));
    // PushID gives each item a distinct ID even when two captions are equal.
    ImGui::PushID(i);
    if (ImGui::RadioButton(items[i], selected == i)) events.push_back(AuxWindowEvent(group, i));
    ImGui::PopID();
  }
  ImGui::EndDisabled();
}

void SmallStyle() {
  ImGuiStyle& style = ImGui::GetStyle();
  style.WindowPadding = ImVec2(0, 0);
  style.FramePadding = ImVec2(4, 2);
  style.ItemInnerSpacing = ImVec2(4, 2);
  style.Colors[ImGuiCol_WindowBg] = ImVec4(0.94f, 0.94f, 0.94f, 1);
}

}  // namespace

// --- かんたん運転台 ---------------------------------------------------------

std::unique_ptr<SdlSimpleCabWindow> SdlSimpleCabWindow::Create() {
  int x = 0;
  int y = 0;
  // BesideDrivingWindow fills in x and y.
  BesideDrivingWindow(kWidth, x, y);
  std::optional<Parts> parts = Make("かんたん運転台", x, y, kWidth, kHeight);
  if (!parts) return nullptr;
  return std::unique_ptr<SdlSimpleCabWindow>(new SdlSimpleCabWindow(std::move(*parts)));
}

SdlSimpleCabWindow::SdlSimpleCabWindow(Parts parts)
    : SdlSmallWindow(std::move(parts), AuxWindowEvent("TForm6.Close"), kFontSize) {
  Gui().AddGlyphs("ブレーキ加速惰行減速開閉案内放送巻戻逆転器閉");
  SmallStyle();
}

void SdlSimpleCabWindow::Present(const SimpleCabView& view, std::deque<InputEvent>& events) {
  if (!Shown()) return;
  // The status text can change between frames, so it goes to AddGlyphs on each Present.
  Gui().AddGlyphs(view.status);
  Frame([&] { Draw(view, events); });
}

void SdlSimpleCabWindow::Draw(const SimpleCabView& view, std::deque<InputEvent>& events) {
  BeginWholeWindow("##kantan");
  ImDrawList* draw = ImGui::GetWindowDrawList();
  const ImVec2 o = ImGui::GetWindowPos();
  auto lamp = [&](float y, uint32_t rgb) {
    draw->AddRectFilled(ImVec2(o.x + 24, o.y + y), ImVec2(o.x + 54, o.y + y + 15), Rgb(rgb));
    draw->AddRect(ImVec2(o.x + 24, o.y + y), ImVec2(o.x + 54, o.y + y + 15), kEdge);
  };
  // KB7 .. KB1 from the top; KB8 (y 40) is never shown.
  for (int n = 7; n >= 1; --n) lamp(56.0f + 16 * (7 - n), view.KB[static_cast<size_t>(n - 1)]);
  lamp(176, view.KN);
  for (int n = 1; n <= 5; ++n) lamp(200.0f + 16 * (n - 1), view.KP[static_cast<size_t>(n - 1)]);

  TextAt(15, 36, "ブレーキ");
  TextAt(62, 80, "↑");
  TextAt(60, 169, "惰行");
  TextAt(60, 183, "（ニュートラル）");
  TextAt(62, 232, "↓");
  TextAt(27, 282, "加速");

  ButtonAt(144, 40, 75, 49, "減速", "TForm6.Button1", true, events);
  ButtonAt(144, 96, 75, 25, "ニュートラル", "TForm6.Button6", true, events);
  ButtonAt(144, 128, 75, 49, "加速", "TForm6.Button2", true, events);
  ButtonAt(144, 232, 75, 25, "ドア開閉", "TForm6.Button3", true, events);
  // This button and 巻戻し are drawn disabled, so they never produce an event.
  ButtonAt(144, 264, 75, 25, "案内放送", "TForm6.Button4", false, events);
  // In line with the buttons above and below it.
  ButtonAt(144, 292, 75, 25, "巻戻し", "TForm6.Button5", false, events);
  ButtonAt(144, 324, 75, 25, "逆転器", "TForm6.Button7", true, events);

  // StatusBar1.
  const float top = kHeight - 19;
  draw->AddRectFilled(ImVec2(o.x, o.y + top), ImVec2(o.x + kWidth, o.y + kHeight),
                      IM_COL32(225, 225, 225, 255));
  draw->AddLine(ImVec2(o.x, o.y + top), ImVec2(o.x + kWidth, o.y + top),
                IM_COL32(160, 160, 160, 255));
  TextAt(4, top + 3, view.status.c_str());
  ImGui::End();
}

// --- 列車設定 ---------------------------------------------------------------

std::unique_ptr<SdlTrainSettingsWindow> SdlTrainSettingsWindow::Create() {
  std::optional<Parts> parts =
      Make("列車設定", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kWidth, kHeight);
  if (!parts) return nullptr;
  return std::unique_ptr<SdlTrainSettingsWindow>(new SdlTrainSettingsWindow(std::move(*parts)));
}

SdlTrainSettingsWindow::SdlTrainSettingsWindow(Parts parts)
    : SdlSmallWindow(std::move(parts), AuxWindowEvent("Tjumpdlg.Close"), kFontSize) {
  Gui().AddGlyphs("入切機関始動運転");
  SmallStyle();
}

void SdlTrainSettingsWindow::Present(const TrainSettingsView& view,
                                     std::deque<InputEvent>& events) {
  if (!Shown()) return;
  Frame([&] { Draw(view, events); });
}

void SdlTrainSettingsWindow::Draw(const TrainSettingsView& view, std::deque<InputEvent>& events) {
  static const char* const kAts[] = {"入", "切"};
  static const char* const kEngine[] = {"始動", "運転", "切"};
  BeginWholeWindow("##jumpdlg");
  GroupFrame(8, 6, 100, 78, "ATS");
  // The item counts match the arrays above; the engine group is disabled as a whole when
  // view.engineGroupEnabled is false.
  RadioItems("Tjumpdlg.RadioGroup2", kAts, 2, view.atsItem, 20, 28, 24, events);
  GroupFrame(116, 6, 105, 78, "機関始動");
  RadioItems("Tjumpdlg.RadioGroup4", kEngine, 3, view.engineItem, 128, 24, 19, events,
             view.engineGroupEnabled);
  ButtonAt(77, 92, 75, 25, "OK", "Tjumpdlg.Button1", true, events);
  ImGui::End();
}

// --- Help -------------------------------------------------------------------

std::unique_ptr<SdlHelpWindow> SdlHelpWindow::Create() {
  int x = 0;
  int y = 0;
  BesideDrivingWindow(kWidth, x, y);
  // Below the simple cab when both are shown.
  if (y != SDL_WINDOWPOS_UNDEFINED) y += SdlSimpleCabWindow::kHeight + 40;
  std::optional<Parts> parts = Make("Help", x, y, kWidth, kHeight);
  if (!parts) return nullptr;
  return std::unique_ptr<SdlHelpWindow>(new SdlHelpWindow(std::move(*parts)));
}

SdlHelpWindow::SdlHelpWindow(Parts parts)
    : SdlSmallWindow(std::move(parts), AuxWindowEvent("TForm4.Close"), kFontSize) {
  SmallStyle();
}

void SdlHelpWindow::Present(const HelpView& view) {
  if (!Shown()) return;
  // The title is set only when the caption changes, not on every frame.
  if (view.caption != caption_) {
    caption_ = view.caption;
    SDL_SetWindowTitle(Window(), caption_.c_str());
  }
  const std::vector<std::string> none;
  // No lines at all show an empty memo.
  const std::vector<std::string>& lines = view.lines ? *view.lines : none;
  // Only lines from index glyphLines_ on go to AddGlyphs, so each index is passed once across
  // calls.
  for (; glyphLines_ < lines.size(); ++glyphLines_) Gui().AddGlyphs(lines[glyphLines_]);
  Frame([&] {
    BeginWholeWindow("##help");
    // Memo1: read-only, white, with its scroll bar.
    ImGui::PushStyleColor(ImGuiCol_ChildBg, IM_COL32(255, 255, 255, 255));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(4, 3));
    // A size of (0, 0) fills the rest of the window; the child has a border and always shows its
    // vertical scroll bar.
    ImGui::BeginChild("##Memo1", ImVec2(0, 0), true, ImGuiWindowFlags_AlwaysVerticalScrollbar);
    // A wrap position of 0 wraps lines at the right edge of the memo's content area.
    ImGui::PushTextWrapPos(0);
    for (const std::string& line : lines) ImGui::TextUnformatted(line.c_str());
    ImGui::PopTextWrapPos();
    ImGui::EndChild();
    // Style pops run in reverse order of the pushes.
    ImGui::PopStyleVar();
    ImGui::PopStyleColor();
    ImGui::End();
  });
}

}  // namespace varnok
