// The run report as a second SDL window, drawn with its own Dear ImGui
// context: the chart as a texture above the station table. Like the value
// display it shares the program's event queue: the main window hands it the
// pointer and window events addressed to it; keys still go to the drive.
#pragma once

#include <memory>
#include <string>

#include "platform/report_window.h"
#include "platform/sdl/sdl_handles.h"

namespace varnok {

class ImGuiLayer;

class SdlReportWindow {
 public:
  static constexpr int kWidth = 1240;
  static constexpr int kHeight = 940;

  // nullptr (after a log line) when SDL cannot make the window.
  static std::unique_ptr<SdlReportWindow> Create();
  ~SdlReportWindow();
  SdlReportWindow(const SdlReportWindow&) = delete;
  SdlReportWindow& operator=(const SdlReportWindow&) = delete;

  Uint32 Id() const { return id_; }
  // The window belongs to the driving window `owner`.
  void BelongTo(SDL_Window* owner);
  bool Shown() const { return shown_; }
  // Hides the window as its close button does.
  void Close();
  // Shows the window with this view and draws it.
  void Show(const ReportWindowView& view);
  // An event addressed to this window; it is drawn again after it. The close
  // button hides the window.
  void Feed(const SDL_Event& event);
  bool Screenshot(const std::string& pngPath);

 private:
  SdlReportWindow(SdlPtr<SDL_Window> window, SdlPtr<SDL_Renderer> renderer);
  void Redraw();
  void Draw();

  SdlPtr<SDL_Window> window_;
  SdlPtr<SDL_Renderer> renderer_;
  std::unique_ptr<ImGuiLayer> imgui_;
  SdlPtr<SDL_Texture> chart_;
  int chartWidth_ = 0;
  int chartHeight_ = 0;
  Uint32 id_ = 0;
  bool shown_ = false;
  ReportWindowView view_;
};

}  // namespace varnok
