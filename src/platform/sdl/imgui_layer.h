// Dear ImGui on one SDL window: its own context, a Japanese font whose glyphs
// are added as texts need them, mouse input taken from SDL events, and the
// menu bar drawn from a MenuBar.
#pragma once

#include <imgui.h>

#include <cfloat>
#include <cstdint>
#include <deque>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/screen.h"
#include "platform/sdl/font_files.h"
#include "platform/sdl/sdl_handles.h"

namespace varnok {

// What the renderer has drawn since its last present, as a PNG file.
bool SaveRendererPng(SDL_Renderer* renderer, const std::string& pngPath);

class ImGuiLayer {
 public:
  static constexpr float kFontSize = 16.0f;

  ImGuiLayer(SDL_Window* window, SDL_Renderer* renderer, float fontSize = kFontSize);
  ~ImGuiLayer();
  ImGuiLayer(const ImGuiLayer&) = delete;
  ImGuiLayer& operator=(const ImGuiLayer&) = delete;

  // Height of the menu bar strip at the top of the window.
  int MenuBarHeight() const;

  // Feeds a mouse, key or text event to ImGui.
  void Feed(const SDL_Event& event);
  // True while a menu is open: a click anywhere is the menu's (one outside
  // closes it). Whether the pointer hovers the menu bar is no guide: that
  // was decided at the last frame, and a click after it may lie elsewhere.
  bool PopupOpen() const { return popupOpen_; }
  // Every key up: a key whose release went to the game instead must not
  // stay held in a text field.
  void ReleaseKeys();
  // Makes sure the font can show these characters from the next frame on.
  void AddGlyphs(std::string_view utf8);
  void AddMenuGlyphs(const std::vector<MenuItem>& items);

  // Frame bracket: everything between uses ImGui freely.
  void BeginFrame();
  void EndFrame();
  // Draws the last finished frame; may be repeated (screenshots).
  void RenderDrawData();
  // Tells two finished frames apart: equal for frames that draw the same.
  uint64_t DrawDataSignature() const;
  // Where the last frame's overlay draws anything, a rectangle a shape.
  std::vector<SDL_Rect> DrawnAreas() const;
  // The last finished frame drawn again, unshown, on `background`, and
  // written as a PNG file (a window of its own whose presented buffer is gone).
  bool SaveLastFrame(SDL_Renderer* renderer, SDL_Color background, const std::string& pngPath);

  // Draws the menu bar; clicks and openings go to `events` when `live`.
  // `close` closes the menu that is open.
  void DrawMenuBar(const MenuBar& menu, std::deque<InputEvent>& events, bool live,
                   bool close = false);
  // How wide the menu bar drawn last is, its last menu whole.
  int MenuBarWidth() const { return menuBarWidth_; }

  void DeviceReset();

 private:
  void RebuildFont();
  void DrawMenuItems(const std::vector<MenuItem>& items, std::deque<InputEvent>& events, bool live);

  SDL_Window* window_;
  float fontSize_;
  ImGuiContext* context_ = nullptr;
  std::shared_ptr<const MappedFontFile> fontData_;
  int fontIndex_ = 0;
  std::set<ImWchar> extraGlyphs_;
  bool fontDirty_ = true;
  // Counts font rebuilds: a frame after one draws from another atlas.
  uint64_t fontGeneration_ = 0;
  ImVector<ImWchar> ranges_;
  Uint64 lastTime_ = 0;
  ImVec2 mouse_{-FLT_MAX, -FLT_MAX};
  bool held_[3] = {};
  bool pressed_[3] = {};
  // A release no frame has shown yet, per button.
  bool releaseUnseen_[3] = {};
  // The pointer left the window while a click in it was still to be shown:
  // it leaves once the frames have shown the press and the release.
  bool leavePending_ = false;
  float wheel_ = 0;
  bool popupOpen_ = false;
  std::string openMenu_;
  int menuBarWidth_ = 0;
};

}  // namespace varnok
