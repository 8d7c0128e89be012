// A small window beside the driving window (the value display, the simple
// cab, the train settings dialog, the help window): a second SDL window drawn
// with its own Dear ImGui context. It shares the program's one event queue:
// the driving window hands it the events addressed to it.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/input.h"
#include "platform/sdl/imgui_layer.h"
#include "platform/sdl/sdl_handles.h"

namespace varnok {

// The window an event is addressed to; 0 for events of no window.
Uint32 SdlEventWindowId(const SDL_Event& event);

class SdlSmallWindow {
 public:
  virtual ~SdlSmallWindow();
  SdlSmallWindow(const SdlSmallWindow&) = delete;
  SdlSmallWindow& operator=(const SdlSmallWindow&) = delete;

  Uint32 Id() const { return id_; }
  // The window belongs to the driving window `owner`; a modal one is a
  // dialog that keeps the others from answering.
  void BelongTo(SDL_Window* owner, bool modal);
  virtual void Show(bool shown);
  bool Shown() const { return shown_; }
  void Raise();
  // Events addressed to this window; a click on its close button closes it.
  void Feed(const SDL_Event& event, std::deque<InputEvent>& events);
  // Hides the window as its close button does, and puts its close event
  // into `events`.
  void Close(std::deque<InputEvent>& events);
  // The last frame drawn again, as a PNG file; false while hidden.
  bool Screenshot(const std::string& pngPath);

 protected:
  struct Parts {
    SdlPtr<SDL_Window> window;
    SdlPtr<SDL_Renderer> renderer;
  };
  // A hidden window at x, y (SDL_WINDOWPOS_* allowed); nullopt after a log
  // line when SDL cannot make it.
  static std::optional<Parts> Make(const char* title, int x, int y, int width, int height);
  // x of a window placed right of the driving window when the screen has
  // room, and the top of the usable screen; SDL_WINDOWPOS_UNDEFINED else.
  static void BesideDrivingWindow(int width, int& x, int& top);

  SdlSmallWindow(Parts parts, InputEvent closeEvent, float fontSize);
  ImGuiLayer& Gui() { return *imgui_; }
  SDL_Window* Window() const { return window_.get(); }
  // One frame: `draw` inside ImGui's frame, then shown.
  void Frame(const std::function<void()>& draw);
  // An ImGui window filling the whole SDL window (closed with ImGui::End).
  static void BeginWholeWindow(const char* id);

 private:
  void Render();

  SdlPtr<SDL_Window> window_;
  SdlPtr<SDL_Renderer> renderer_;
  std::unique_ptr<ImGuiLayer> imgui_;
  InputEvent closeEvent_;
  Uint32 id_ = 0;
  bool shown_ = false;
  bool modal_ = false;
};

}  // namespace varnok
