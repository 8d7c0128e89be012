// The value display as a second SDL window beside the driving window, drawn
// with its own Dear ImGui context. It shares the program's one event queue:
// the driving window hands it the events addressed to it.
#pragma once

#include <deque>
#include <memory>
#include <string>

#include "platform/input.h"
#include "platform/sdl/sdl_handles.h"
#include "platform/value_window.h"

namespace varnok {

class ImGuiLayer;

// The window an event is addressed to; 0 for events of no window.
Uint32 SdlEventWindowId(const SDL_Event& event);

class SdlValueWindow {
 public:
  static constexpr int kWidth = 620;
  static constexpr int kHeight = 840;

  // nullptr (after a log line) when SDL cannot make the window.
  static std::unique_ptr<SdlValueWindow> Create();
  ~SdlValueWindow();
  SdlValueWindow(const SdlValueWindow&) = delete;
  SdlValueWindow& operator=(const SdlValueWindow&) = delete;

  Uint32 Id() const { return id_; }
  void Show(bool shown);
  bool Shown() const { return shown_; }
  // True while the jump field takes the keys typed in this window.
  bool WantsKeys() const { return editing_; }
  // Events addressed to this window; a click on the close button hides it
  // and says so in `events`.
  void Feed(const SDL_Event& event, std::deque<InputEvent>& events);
  // Draws the view; button and cell clicks go to `events`.
  void Present(const ValueWindowView& view, std::deque<InputEvent>& events);
  bool Screenshot(const std::string& pngPath);

 private:
  SdlValueWindow(SdlPtr<SDL_Window> window, SdlPtr<SDL_Renderer> renderer);
  void Draw(const ValueWindowView& view, std::deque<InputEvent>& events);

  SdlPtr<SDL_Window> window_;
  SdlPtr<SDL_Renderer> renderer_;
  std::unique_ptr<ImGuiLayer> imgui_;
  Uint32 id_ = 0;
  bool shown_ = false;
  bool editing_ = false;
  char edit1_[16] = "0";
  size_t logLines_ = 0;
  bool scrollLog_ = false;
};

}  // namespace varnok
