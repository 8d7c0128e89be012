/*
 * Builds and drives the value display window. Create places and makes a hidden SDL window with a
 * software renderer, and the constructor gives it its own ImGui layer. Feed turns the close button
 * into a hide plus a "Close" event and passes every other event to ImGui. Present does nothing
 * while hidden; otherwise it registers glyphs for new text, runs one ImGui frame through Draw and
 * shows it. Draw reports clicks as ValueWindow events named after the controls, and Screenshot
 * redraws the last ImGui draw data to read it back.
 */
#include "platform/sdl/value_window_sdl.h"

#include <imgui.h>

#include <algorithm>

#include "platform/picture.h"
#include "platform/pictures/picture_loader.h"
#include "platform/sdl/imgui_layer.h"

namespace varnok {

namespace {

// Every event of this window has type ValueWindow and the control's name; callers add x or text as
// needed.
InputEvent ControlEvent(const char* name) {
  InputEvent event;
  event.type = InputEvent::Type::ValueWindow;
  event.name = name;
  return event;
}

// Event types not listed here return 0, meaning they belong to no window.
Uint32 WindowIdOf(const SDL_Event& event) {
  switch (event.type) {
    case SDL_WINDOWEVENT:
      return event.window.windowID;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      return event.key.windowID;
    case SDL_TEXTINPUT:
      return event.text.windowID;
    case SDL_MOUSEMOTION:
      return event.motion.windowID;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      return event.button.windowID;
    case SDL_MOUSEWHEEL:
      return event.wheel.windowID;
    default:
      return 0;
  }
}

const ImU32 kAqua = IM_COL32(0, 255, 255, 255);
// Indexed by bar position, matching the three entries of view.bars.
const char* const kBarNames[] = {"Bar_Press0 (BC M)", "Bar_Press1 (BC T)", "Bar_Press6 (電制)"};

}  // namespace

Uint32 SdlEventWindowId(const SDL_Event& event) { return WindowIdOf(event); }

std::unique_ptr<SdlValueWindow> SdlValueWindow::Create() {
  int x = SDL_WINDOWPOS_UNDEFINED;
  int y = SDL_WINDOWPOS_UNDEFINED;
  // Beside the driving window (placed at 0,0) when the screen has room.
  SDL_Rect usable{};
  if (SDL_GetDisplayUsableBounds(0, &usable) == 0) {
    // x is capped at 1210 from the usable left edge and never goes left of it. With 1920 usable
    // pixels it is 1210; with 1600 it is 980; with 500 it is 0.
    x = usable.x + std::max(0, std::min(1210, usable.w - kWidth));
    y = usable.y + 30;
  }
  SdlPtr<SDL_Window> window(
      SDL_CreateWindow("Value Display", x, y, kWidth, kHeight, SDL_WINDOW_HIDDEN));
  if (!window) {
    SDL_Log("varnok: no value display window: %s", SDL_GetError());
    return nullptr;
  }
  // A small window redrawn ten times a second: SDL's own renderer is ample.
  SdlPtr<SDL_Renderer> renderer(SDL_CreateRenderer(window.get(), -1, SDL_RENDERER_SOFTWARE));
  if (!renderer) {
    SDL_Log("varnok: cannot draw the value display: %s", SDL_GetError());
    return nullptr;
  }
  // Built with new because the constructor is private.
  return std::unique_ptr<SdlValueWindow>(
      new SdlValueWindow(std::move(window), std::move(renderer)));
}

SdlValueWindow::SdlValueWindow(SdlPtr<SDL_Window> window, SdlPtr<SDL_Renderer> renderer)
    : window_(std::move(window)),
      renderer_(std::move(renderer)),
      imgui_(std::make_unique<ImGuiLayer>(window_.get(), renderer_.get())),
      id_(SDL_GetWindowID(window_.get())) {
  // "×" counts a repeated log line, which changes in place.
  imgui_->AddGlyphs("SU再読込抵抗解除電制停車中～×");
}

SdlValueWindow::~SdlValueWindow() = default;

void SdlValueWindow::Show(bool shown) {
  shown_ = shown;
  if (shown) {
    SDL_ShowWindow(window_.get());
  } else {
    SDL_HideWindow(window_.get());
    // Ending the edit on hide keeps WantsKeys from claiming keys for a window no one sees.
    editing_ = false;
  }
}

void SdlValueWindow::Feed(const SDL_Event& event, std::deque<InputEvent>& events) {
  // The close button only hides the window, so the same object can be shown again later.
  if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE) {
    Show(false);
    events.push_back(ControlEvent("Close"));
    return;
  }
  imgui_->Feed(event);
}

void SdlValueWindow::Present(const ValueWindowView& view, std::deque<InputEvent>& events) {
  if (!shown_) return;
  SDL_SetWindowTitle(window_.get(), view.caption.c_str());
  for (const auto& [name, text] : view.labels) imgui_->AddGlyphs(text);
  // Only log lines not seen before get their glyphs added. The min guards against a shrunken log:
  // 5 lines seen, now 3, gives no iterations.
  for (size_t i = std::min(logLines_, view.log.size()); i < view.log.size(); ++i) {
    imgui_->AddGlyphs(view.log[i]);
  }
  // Any change in the log count asks Draw to scroll the memo to the bottom once.
  if (view.log.size() != logLines_) scrollLog_ = true;
  logLines_ = view.log.size();

  imgui_->BeginFrame();
  Draw(view, events);
  imgui_->EndFrame();
  // The same light grey is used in Screenshot so that the capture matches the window.
  SDL_SetRenderDrawColor(renderer_.get(), 240, 240, 240, 255);
  SDL_RenderClear(renderer_.get());
  imgui_->RenderDrawData();
  SDL_RenderPresent(renderer_.get());
}

void SdlValueWindow::Draw(const ValueWindowView& view, std::deque<InputEvent>& events) {
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(display);
  ImGui::Begin("##valuedisplay", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus);

  // The values, three name-value pairs to a row.
  constexpr int kPairs = 3;
  // The limit counts bytes, not characters: seven three-byte Japanese characters (21 bytes)
  // already count as wide.
  constexpr size_t kWideText = 18;
  if (ImGui::BeginTable("##labels", kPairs * 2,
                        ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerV |
                            ImGuiTableFlags_SizingStretchProp)) {
    for (int c = 0; c < kPairs; ++c) {
      ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthFixed, 62);
      ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthStretch);
    }
    for (const auto& [name, text] : view.labels) {
      // Short labels fill the table left to right and wrap after three pairs; wide ones are
      // skipped here and listed below it.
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
    // Values of wide labels start at x 70, just past the 62-pixel name column.
    ImGui::SameLine(70);
    ImGui::TextUnformatted(text.c_str());
  }

  ImGui::Separator();
  for (size_t i = 0; i < view.bars.size(); ++i) {
    // Only the bar fill is clamped; the overlay shows the raw value, so 620 gives a full bar
    // labelled 620.
    const int value = std::clamp(view.bars[i], 0, 500);
    const std::string overlay = std::string(kBarNames[i]) + "  " + std::to_string(view.bars[i]);
    ImGui::ProgressBar(static_cast<float>(value) / 500.0f, ImVec2(-1, 18), overlay.c_str());
  }

  // StringGrid1: channel = row x 10 + column; a click stops the channel.
  ImGui::Separator();
  // The 9 subtracted pixels are the one-pixel gaps between ten cells, e.g. 609 available gives 60
  // per cell.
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
      // The channel number makes the ID of each invisible button unique, although all share one
      // label.
      ImGui::PushID(channel);
      if (ImGui::InvisibleButton("##cell", ImVec2(cellWidth, cellHeight))) {
        InputEvent event = ControlEvent("StringGrid1");
        event.x = channel;
        events.push_back(event);
      }
      ImGui::PopID();
      const ImVec2 min = ImGui::GetItemRectMin();
      const ImVec2 max = ImGui::GetItemRectMax();
      // Painted over the button's rectangle after it is laid out, in aqua while the channel plays.
      draw->AddRectFilled(min, max, cell.playing ? kAqua : windowColour);
      draw->AddRect(min, max, lineColour);
      if (cell.playing) {
        draw->AddText(ImVec2(min.x + 3, min.y + 1), IM_COL32(0, 0, 0, 255),
                      std::to_string(cell.volume).c_str());
      }
    }
    // Ends the row so the next grid row starts on a new line.
    ImGui::Dummy(ImVec2(0, 0));
  }

  // The three test buttons.
  ImGui::Separator();
  if (ImGui::Button("SU再読込")) events.push_back(ControlEvent("Button1"));
  ImGui::SameLine();
  ImGui::SetNextItemWidth(90);
  ImGui::InputText("##Edit1", edit1_, sizeof edit1_,
                   ImGuiInputTextFlags_CharsDecimal | ImGuiInputTextFlags_AutoSelectAll);
  // Refreshed each frame, so WantsKeys follows whether the jump field has focus.
  editing_ = ImGui::IsItemActive();
  ImGui::SameLine();
  if (ImGui::Button("jump")) {
    InputEvent event = ControlEvent("Button2");
    // The field's text goes out as typed; the receiver parses it.
    event.text = edit1_;
    events.push_back(event);
  }
  ImGui::SameLine();
  const char* caption = "抵抗解除";
  const ImVec2 textSize = ImGui::CalcTextSize(caption);
  const ImVec2 padding = ImGui::GetStyle().FramePadding;
  // The label is hidden and the width fits the caption plus one pixel, leaving room for the bold
  // copy drawn by hand below.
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
  // Scrolls only on the frame after the log changed, so the user can scroll up meanwhile.
  if (scrollLog_) ImGui::SetScrollHereY(1.0f);
  scrollLog_ = false;
  ImGui::EndChild();
  ImGui::End();
}

bool SdlValueWindow::Screenshot(const std::string& pngPath) {
  if (!shown_) return false;
  // The presented buffer is gone; the last frame is drawn again unshown.
  SDL_SetRenderDrawColor(renderer_.get(), 240, 240, 240, 255);
  SDL_RenderClear(renderer_.get());
  imgui_->RenderDrawData();
  int width = 0;
  int height = 0;
  SDL_GetRendererOutputSize(renderer_.get(), &width, &height);
  if (width <= 0 || height <= 0) return false;
  Picture frame;
  frame.Resize(width, height);
  // The pitch is width * 4 because ARGB8888 has four bytes a pixel.
  if (SDL_RenderReadPixels(renderer_.get(), nullptr, SDL_PIXELFORMAT_ARGB8888, frame.pixels.data(),
                           width * 4) != 0) {
    return false;
  }
  // Alpha is forced opaque whatever the renderer read back.
  for (uint32_t& pixel : frame.pixels) pixel |= 0xFF000000u;
  return SavePng(frame, pngPath);
}

}  // namespace varnok
