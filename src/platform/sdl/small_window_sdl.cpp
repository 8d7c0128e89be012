/*
 * Creates and runs small secondary SDL windows, each with its own software renderer and its own
 * ImGui layer. Make builds the window hidden, and the constructor takes the parts and records the
 * window id. Events are routed to a window by comparing SdlEventWindowId with that id. Feed turns
 * a close request into hiding the window and queuing closeEvent_, and passes every other event to
 * ImGui. Frame draws and presents one ImGui frame. BelongTo must come before the first Show for
 * the modal mark to be applied.
 */
#include "platform/sdl/small_window_sdl.h"

#include <algorithm>

#include "platform/sdl/desktop_hints.h"

namespace varnok {

// The window id carried by an event. Event types that carry none give 0, which matches no window's
// id.
Uint32 SdlEventWindowId(const SDL_Event& event) {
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

std::optional<SdlSmallWindow::Parts> SdlSmallWindow::Make(const char* title, int x, int y,
                                                          int width, int height) {
  Parts parts;
  // The window is made hidden so the caller can set its owner and modality before it first
  // appears.
  parts.window.reset(SDL_CreateWindow(title, x, y, width, height, SDL_WINDOW_HIDDEN));
  if (!parts.window) {
    SDL_Log("varnok: no window \"%s\": %s", title, SDL_GetError());
    return std::nullopt;
  }
  // A small window redrawn ten times a second: SDL's own renderer is ample.
  parts.renderer.reset(SDL_CreateRenderer(parts.window.get(), -1, SDL_RENDERER_SOFTWARE));
  if (!parts.renderer) {
    SDL_Log("varnok: cannot draw the window \"%s\": %s", title, SDL_GetError());
    return std::nullopt;
  }
  return parts;
}

void SdlSmallWindow::BesideDrivingWindow(int width, int& x, int& top) {
  x = SDL_WINDOWPOS_UNDEFINED;
  top = SDL_WINDOWPOS_UNDEFINED;
  // The driving window stands at 0,0 and is 1202 wide.
  SDL_Rect usable{};
  if (SDL_GetDisplayUsableBounds(0, &usable) == 0) {
    // With usable bounds x=0, w=1920 and width 400, x becomes 0+min(1210, 1520) = 1210. With
    // w=1280 it becomes 880. When width exceeds w, x becomes 0. If the bounds query fails, both
    // values stay undefined and SDL places the window.
    x = usable.x + std::max(0, std::min(1210, usable.w - width));
    top = usable.y + 30;
  }
}

SdlSmallWindow::SdlSmallWindow(Parts parts, InputEvent closeEvent, float fontSize)
    : window_(std::move(parts.window)),
      renderer_(std::move(parts.renderer)),
      imgui_(std::make_unique<ImGuiLayer>(window_.get(), renderer_.get(), fontSize)),
      closeEvent_(std::move(closeEvent)),
      id_(SDL_GetWindowID(window_.get())) {}

SdlSmallWindow::~SdlSmallWindow() = default;

void SdlSmallWindow::BelongTo(SDL_Window* owner, bool modal) {
  BelongToWindow(window_.get(), owner);
  modal_ = modal;
}

void SdlSmallWindow::Show(bool shown) {
  // The mark is applied only when a hidden modal window is shown, and not on repeated Show(true)
  // calls.
  if (shown && !shown_ && modal_) MarkModalBeforeShowing(window_.get());
  shown_ = shown;
  if (shown) {
    SDL_ShowWindow(window_.get());
  } else {
    SDL_HideWindow(window_.get());
  }
}

void SdlSmallWindow::Raise() { SDL_RaiseWindow(window_.get()); }

void SdlSmallWindow::Feed(const SDL_Event& event, std::deque<InputEvent>& events) {
  // A close request hides the window instead of destroying it, and it is not passed to ImGui.
  if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE) {
    Close(events);
    return;
  }
  imgui_->Feed(event);
}

void SdlSmallWindow::Close(std::deque<InputEvent>& events) {
  Show(false);
  events.push_back(closeEvent_);
}

void SdlSmallWindow::Render() {
  // Fills the window with light grey behind the ImGui draw data, but does not present. Screenshot
  // depends on that to redraw without showing.
  SDL_SetRenderDrawColor(renderer_.get(), 240, 240, 240, 255);
  SDL_RenderClear(renderer_.get());
  imgui_->RenderDrawData();
}

// `draw` issues the ImGui calls for this frame between BeginFrame and EndFrame.
void SdlSmallWindow::Frame(const std::function<void()>& draw) {
  imgui_->BeginFrame();
  draw();
  imgui_->EndFrame();
  Render();
  SDL_RenderPresent(renderer_.get());
}

// Makes the next ImGui window cover the whole display with no title or border. The caller must
// still end it with ImGui::End.
void SdlSmallWindow::BeginWholeWindow(const char* id) {
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
  ImGui::Begin(id, nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus);
}

bool SdlSmallWindow::Screenshot(const std::string& pngPath) {
  // A hidden window has no picture to save, so the call gives false.
  if (!shown_) return false;
  // The presented buffer is gone; the last frame is drawn again unshown.
  Render();
  return SaveRendererPng(renderer_.get(), pngPath);
}

}  // namespace varnok
