/*
 * Shows a report in a window of its own: the caption as its title, a heading, an optional chart
 * picture, a table of rows under column names, a list of interventions and a note, all drawn with
 * Dear ImGui through SDL's software renderer. Create makes the window hidden, and Show fills and
 * shows it. Show copies the view, turns the chart into a texture, adds every string's glyphs to
 * the font and draws. Feed passes events to ImGui and redraws after each one while shown. Close
 * only hides the window, so a later Show reuses it.
 */
#include "platform/sdl/report_window_sdl.h"

#include <imgui.h>

#include "platform/sdl/desktop_hints.h"
#include "platform/sdl/imgui_layer.h"

namespace varnok {

namespace {

// The renderer's clear colour, the same grey that Draw pushes as the ImGui window background, so
// the two match.
const SDL_Color kBackground{246, 246, 246, 255};

}  // namespace

// Returns nullptr, after logging SDL's error, when either the window or its renderer cannot be
// made.
std::unique_ptr<SdlReportWindow> SdlReportWindow::Create() {
  SdlPtr<SDL_Window> window(SDL_CreateWindow("運転記録", SDL_WINDOWPOS_CENTERED,
                                             SDL_WINDOWPOS_CENTERED, kWidth, kHeight,
                                             SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE));
  if (!window) {
    SDL_Log("varnok: no report window: %s", SDL_GetError());
    return nullptr;
  }
  // Drawn only when something changes: SDL's own renderer is ample.
  SdlPtr<SDL_Renderer> renderer(SDL_CreateRenderer(window.get(), -1, SDL_RENDERER_SOFTWARE));
  if (!renderer) {
    SDL_Log("varnok: cannot draw the report window: %s", SDL_GetError());
    return nullptr;
  }
  return std::unique_ptr<SdlReportWindow>(
      new SdlReportWindow(std::move(window), std::move(renderer)));
}

SdlReportWindow::SdlReportWindow(SdlPtr<SDL_Window> window, SdlPtr<SDL_Renderer> renderer)
    : window_(std::move(window)),
      renderer_(std::move(renderer)),
      imgui_(std::make_unique<ImGuiLayer>(window_.get(), renderer_.get())),
      id_(SDL_GetWindowID(window_.get())) {}

SdlReportWindow::~SdlReportWindow() = default;

void SdlReportWindow::Show(const ReportWindowView& view) {
  view_ = view;
  // Any texture from an earlier Show goes first. A missing or empty chart leaves none, so Draw
  // leaves the image out.
  chart_.reset();
  if (view_.chart && !view_.chart->Empty()) {
    const Picture& chart = *view_.chart;
    chart_.reset(SDL_CreateTexture(renderer_.get(), SDL_PIXELFORMAT_ARGB8888,
                                   SDL_TEXTUREACCESS_STATIC, chart.width, chart.height));
    // If the texture cannot be made, chart_ stays null and the image is skipped; the sizes are
    // recorded but unread.
    if (chart_) SDL_UpdateTexture(chart_.get(), nullptr, chart.pixels.data(), chart.width * 4);
    chartWidth_ = chart.width;
    chartHeight_ = chart.height;
  }
  // The texture is the window's copy of the chart; the picture is not kept beside it.
  view_.chart.reset();
  // Every string the frames will draw gets its glyphs now, so the font can show them from the next
  // frame on.
  imgui_->AddGlyphs(view_.caption + view_.heading + view_.note);
  for (const std::string& c : view_.columns) imgui_->AddGlyphs(c);
  for (const auto& row : view_.rows) {
    for (const std::string& cell : row) imgui_->AddGlyphs(cell);
  }
  for (const std::string& line : view_.interventions) imgui_->AddGlyphs(line);
  SDL_SetWindowTitle(window_.get(), view_.caption.c_str());
  SDL_ShowWindow(window_.get());
  SDL_RaiseWindow(window_.get());
  shown_ = true;
  // The table sizes its columns on its first frame and shows them on the next.
  Redraw();
  Redraw();
}

void SdlReportWindow::BelongTo(SDL_Window* owner) { BelongToWindow(window_.get(), owner); }

void SdlReportWindow::Close() {
  SDL_HideWindow(window_.get());
  shown_ = false;
}

void SdlReportWindow::Feed(const SDL_Event& event) {
  // A close request hides the window; ImGui never sees that event.
  if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE) {
    Close();
    return;
  }
  imgui_->Feed(event);
  // Each event redraws at once: the window is drawn only when something happens, and never while
  // hidden.
  if (shown_) Redraw();
}

// The ImGui frame is finished before the renderer is cleared; its draw data then goes over the
// grey and is presented.
void SdlReportWindow::Redraw() {
  imgui_->BeginFrame();
  Draw();
  imgui_->EndFrame();
  SDL_SetRenderDrawColor(renderer_.get(), kBackground.r, kBackground.g, kBackground.b, 255);
  SDL_RenderClear(renderer_.get());
  imgui_->RenderDrawData();
  SDL_RenderPresent(renderer_.get());
}

void SdlReportWindow::Draw() {
  // One undecorated ImGui window fills the whole display and always shows a vertical scrollbar for
  // long reports.
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(display);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(246, 246, 246, 255));
  ImGui::Begin("##report", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_AlwaysVerticalScrollbar);
  ImGui::TextUnformatted(view_.heading.c_str());
  if (chart_) {
    ImGui::Image(reinterpret_cast<ImTextureID>(chart_.get()),
                 ImVec2(static_cast<float>(chartWidth_), static_cast<float>(chartHeight_)));
  }
  ImGui::Spacing();
  const int columns = static_cast<int>(view_.columns.size());
  // Table borders come out ragged and cut short from SDL's software renderer;
  // striped rows with room between the columns read as well.
  ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(10, 3));
  if (columns > 0 && ImGui::BeginTable("##stations", columns,
                                       ImGuiTableFlags_RowBg | ImGuiTableFlags_PadOuterX |
                                           ImGuiTableFlags_SizingFixedFit)) {
    for (const std::string& c : view_.columns) ImGui::TableSetupColumn(c.c_str());
    ImGui::TableHeadersRow();
    for (const auto& row : view_.rows) {
      ImGui::TableNextRow();
      // A row shorter than the column list leaves its last cells empty; cells beyond the column
      // count are not drawn.
      for (int c = 0; c < columns && c < static_cast<int>(row.size()); ++c) {
        ImGui::TableSetColumnIndex(c);
        ImGui::TextUnformatted(row[static_cast<size_t>(c)].c_str());
      }
    }
    ImGui::EndTable();
  }
  ImGui::PopStyleVar();
  ImGui::Spacing();
  ImGui::TextUnformatted(view_.interventions.empty() ? "介入: なし" : "介入:");
  for (const std::string& line : view_.interventions) ImGui::BulletText("%s", line.c_str());
  if (!view_.note.empty()) {
    ImGui::Spacing();
    ImGui::TextDisabled("%s", view_.note.c_str());
  }
  ImGui::End();
  ImGui::PopStyleColor();
}

// Returns false while the window is hidden and writes nothing; otherwise the last frame is drawn
// again on the background grey and saved.
bool SdlReportWindow::Screenshot(const std::string& pngPath) {
  return shown_ && imgui_->SaveLastFrame(renderer_.get(), kBackground, pngPath);
}

}  // namespace varnok
