#include "platform/sdl/value_window_sdl.h"

#include <imgui.h>

#include <algorithm>

namespace varnok {

namespace {

InputEvent ControlEvent(const char* name) {
  InputEvent event;
  event.type = InputEvent::Type::ValueWindow;
  event.name = name;
  return event;
}

const ImU32 kAqua = IM_COL32(0, 255, 255, 255);
const char* const kBarNames[] = {"Bar_Press0 (BC M)", "Bar_Press1 (BC T)", "Bar_Press6 (電制)"};

}  // namespace

std::unique_ptr<SdlValueWindow> SdlValueWindow::Create() {
  int x = 0;
  int y = 0;
  BesideDrivingWindow(kWidth, x, y);
  std::optional<Parts> parts = Make("Value Display", x, y, kWidth, kHeight);
  if (!parts) return nullptr;
  return std::unique_ptr<SdlValueWindow>(new SdlValueWindow(std::move(*parts)));
}

SdlValueWindow::SdlValueWindow(Parts parts)
    : SdlSmallWindow(std::move(parts), ControlEvent("Close"), ImGuiLayer::kFontSize) {
  // "×" counts a repeated log line, which changes in place.
  Gui().AddGlyphs("SU再読込抵抗解除電制停車中～×");
}

void SdlValueWindow::Show(bool shown) {
  SdlSmallWindow::Show(shown);
  if (!shown) editing_ = false;
}

void SdlValueWindow::Present(const ValueWindowView& view, std::deque<InputEvent>& events) {
  if (!Shown()) return;
  SDL_SetWindowTitle(Window(), view.caption.c_str());
  for (const auto& [name, text] : view.labels) Gui().AddGlyphs(text);
  for (size_t i = std::min(logLines_, view.log.size()); i < view.log.size(); ++i) {
    Gui().AddGlyphs(view.log[i]);
  }
  if (view.log.size() != logLines_) scrollLog_ = true;
  logLines_ = view.log.size();
  Frame([&] { Draw(view, events); });
}

void SdlValueWindow::Draw(const ValueWindowView& view, std::deque<InputEvent>& events) {
  BeginWholeWindow("##valuedisplay");

  // The values, three name-value pairs to a row.
  constexpr int kPairs = 3;
  constexpr size_t kWideText = 18;
  if (ImGui::BeginTable("##labels", kPairs * 2,
                        ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerV |
                            ImGuiTableFlags_SizingStretchProp)) {
    for (int c = 0; c < kPairs; ++c) {
      ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthFixed, 62);
      ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthStretch);
    }
    for (const auto& [name, text] : view.labels) {
      if (text.size() > kWideText) continue;
      ImGui::TableNextColumn();
      ImGui::TextDisabled("%s", name.c_str());
      ImGui::TableNextColumn();
      ImGui::TextUnformatted(text.c_str());
    }
    ImGui::EndTable();
  }
  // Long values get a line of their own.
  for (const auto& [name, text] : view.labels) {
    if (text.size() <= kWideText) continue;
    ImGui::TextDisabled("%s", name.c_str());
    ImGui::SameLine(70);
    ImGui::TextUnformatted(text.c_str());
  }

  ImGui::Separator();
  for (size_t i = 0; i < view.bars.size(); ++i) {
    const int value = std::clamp(view.bars[i], 0, 500);
    const std::string overlay = std::string(kBarNames[i]) + "  " + std::to_string(view.bars[i]);
    ImGui::ProgressBar(static_cast<float>(value) / 500.0f, ImVec2(-1, 18), overlay.c_str());
  }

  // StringGrid1: channel = row x 10 + column; a click stops the channel.
  ImGui::Separator();
  const float cellWidth = (ImGui::GetContentRegionAvail().x - 9) / ValueWindowView::kGridSide;
  const float cellHeight = 20;
  ImDrawList* draw = ImGui::GetWindowDrawList();
  const ImU32 windowColour = ImGui::GetColorU32(ImGuiCol_WindowBg);
  const ImU32 lineColour = ImGui::GetColorU32(ImGuiCol_Border);
  for (int row = 0; row < ValueWindowView::kGridSide; ++row) {
    for (int column = 0; column < ValueWindowView::kGridSide; ++column) {
      const int channel = row * ValueWindowView::kGridSide + column;
      const ValueWindowView::Cell& cell = view.cells[static_cast<size_t>(channel)];
      if (column > 0) ImGui::SameLine(0, 1);
      ImGui::PushID(channel);
      if (ImGui::InvisibleButton("##cell", ImVec2(cellWidth, cellHeight))) {
        InputEvent event = ControlEvent("StringGrid1");
        event.x = channel;
        events.push_back(event);
      }
      ImGui::PopID();
      const ImVec2 min = ImGui::GetItemRectMin();
      const ImVec2 max = ImGui::GetItemRectMax();
      draw->AddRectFilled(min, max, cell.playing ? kAqua : windowColour);
      draw->AddRect(min, max, lineColour);
      if (cell.playing) {
        draw->AddText(ImVec2(min.x + 3, min.y + 1), IM_COL32(0, 0, 0, 255),
                      std::to_string(cell.volume).c_str());
      }
    }
    ImGui::Dummy(ImVec2(0, 0));
  }

  // The three test buttons.
  ImGui::Separator();
  if (ImGui::Button("SU再読込")) events.push_back(ControlEvent("Button1"));
  ImGui::SameLine();
  ImGui::SetNextItemWidth(90);
  ImGui::InputText("##Edit1", edit1_, sizeof edit1_,
                   ImGuiInputTextFlags_CharsDecimal | ImGuiInputTextFlags_AutoSelectAll);
  editing_ = ImGui::IsItemActive();
  ImGui::SameLine();
  if (ImGui::Button("jump")) {
    InputEvent event = ControlEvent("Button2");
    event.text = edit1_;
    events.push_back(event);
  }
  ImGui::SameLine();
  const char* caption = "抵抗解除";
  const ImVec2 textSize = ImGui::CalcTextSize(caption);
  const ImVec2 padding = ImGui::GetStyle().FramePadding;
  if (ImGui::Button("##Button3", ImVec2(textSize.x + 2 * padding.x + 1, 0))) {
    events.push_back(ControlEvent("Button3"));
  }
  // Bold while physics is frozen: the caption written twice, a pixel apart.
  const ImVec2 at(ImGui::GetItemRectMin().x + padding.x, ImGui::GetItemRectMin().y + padding.y);
  const ImU32 textColour = ImGui::GetColorU32(ImGuiCol_Text);
  draw->AddText(at, textColour, caption);
  if (view.frozen) draw->AddText(ImVec2(at.x + 1, at.y), textColour, caption);

  // Memo1: the protection messages, newest at the bottom.
  ImGui::BeginChild("##Memo1", ImVec2(-1, -1), true, ImGuiWindowFlags_AlwaysVerticalScrollbar);
  for (const std::string& line : view.log) ImGui::TextUnformatted(line.c_str());
  if (scrollLog_) ImGui::SetScrollHereY(1.0f);
  scrollLog_ = false;
  ImGui::EndChild();
  ImGui::End();
}

}  // namespace varnok
