/*
 * Wraps one Dear ImGui context for one SDL window and its renderer. Feed turns SDL events into
 * mouse, wheel, key and text state; BeginFrame hands that state to ImGui and rebuilds the font
 * atlas when texts have brought new characters; the caller's ImGui calls and DrawMenuBar lay out
 * the frame; EndFrame renders it to draw data, which RenderDrawData, DrawnAreas, DrawDataSignature
 * and SaveLastFrame read. Feed, BeginFrame, the draw-data readers and the destructor set this
 * layer's context first, so layers of different windows can be used in turn. The atlas holds the
 * base ranges plus the characters passed to AddGlyphs.
 */
#include "platform/sdl/imgui_layer.h"

#include <imgui_impl_sdlrenderer.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "platform/pictures/picture_loader.h"
#include "platform/sdl/font_files.h"
#include "platform/sdl/utf8.h"

namespace varnok {

namespace {

// Always in the atlas: Latin, punctuation, kana and full-width forms. Kanji
// join as texts bring them, which keeps the atlas small and quick to build.
constexpr ImWchar kBaseGlyphs[] = {
    0x0020, 0x00FF, 0x2000, 0x206F, 0x2190, 0x21FF, 0x2500, 0x25FF, 0x3000,
    0x30FF, 0x31F0, 0x31FF, 0xFF00, 0xFFEF, 0xFFFD, 0xFFFD, 0,
};

bool InBaseGlyphs(char32_t c) {
  // kBaseGlyphs holds inclusive first and last pairs ended by a 0, the layout of ImGui's glyph
  // range arrays.
  for (const ImWchar* r = kBaseGlyphs; r[0] != 0; r += 2) {
    if (c >= r[0] && c <= r[1]) return true;
  }
  return false;
}

std::string MenuLabel(const MenuItem& item, size_t index) {
  // The text after "###" is the ImGui id: the item's name, or "#" and its index when it has none,
  // so the shown caption can change while the id stays the same.
  return MenuDisplayCaption(item.caption) + "###" +
         (item.name.empty() ? "#" + std::to_string(index) : item.name);
}

InputEvent MenuEvent(InputEvent::Type type, const std::string& name) {
  InputEvent event;
  event.type = type;
  event.name = name;
  return event;
}

// ImGui numbers the mouse buttons left 0, right 1, middle 2; any other SDL button is ignored.
int ButtonIndex(Uint8 button) {
  switch (button) {
    case SDL_BUTTON_LEFT:
      return 0;
    case SDL_BUTTON_RIGHT:
      return 1;
    case SDL_BUTTON_MIDDLE:
      return 2;
    default:
      return -1;
  }
}

}  // namespace

ImGuiLayer::ImGuiLayer(SDL_Window* window, SDL_Renderer* renderer, float fontSize)
    : window_(window), fontSize_(fontSize) {
  context_ = ImGui::CreateContext();
  ImGui::SetCurrentContext(context_);
  ImGuiIO& io = ImGui::GetIO();
  // No ini or log file is read or written.
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  io.BackendPlatformName = "varnok_sdl";
  ImGui::StyleColorsLight();
  ImGuiStyle& style = ImGui::GetStyle();
  style.WindowRounding = 0;
  style.PopupRounding = 0;
  style.FrameRounding = 2;
  style.WindowPadding = ImVec2(12, 10);
  style.Colors[ImGuiCol_PopupBg].w = 1.0f;
  // Editing keys for text fields.
  const std::pair<ImGuiKey, SDL_Scancode> keys[] = {{ImGuiKey_Tab, SDL_SCANCODE_TAB},
                                                    {ImGuiKey_LeftArrow, SDL_SCANCODE_LEFT},
                                                    {ImGuiKey_RightArrow, SDL_SCANCODE_RIGHT},
                                                    {ImGuiKey_Home, SDL_SCANCODE_HOME},
                                                    {ImGuiKey_End, SDL_SCANCODE_END},
                                                    {ImGuiKey_Delete, SDL_SCANCODE_DELETE},
                                                    {ImGuiKey_Backspace, SDL_SCANCODE_BACKSPACE},
                                                    {ImGuiKey_Enter, SDL_SCANCODE_RETURN},
                                                    {ImGuiKey_Escape, SDL_SCANCODE_ESCAPE}};
  // Feed indexes KeysDown by SDL scancode, so the map names the scancode of each editing key ImGui
  // looks for.
  for (const auto& [key, code] : keys) io.KeyMap[key] = code;
  // Without a Japanese font fontData_ stays empty and RebuildFont uses ImGui's built-in font.
  if (std::optional<FontFile> font = FindJapaneseFont(false)) {
    fontData_ = MappedFontFile::Open(font->path);
    fontIndex_ = font->index;
  }
  ImGui_ImplSDLRenderer_Init(renderer);
}

ImGuiLayer::~ImGuiLayer() {
  ImGui::SetCurrentContext(context_);
  ImGui_ImplSDLRenderer_Shutdown();
  ImGui::DestroyContext(context_);
}

int ImGuiLayer::MenuBarHeight() const {
  ImGui::SetCurrentContext(context_);
  return static_cast<int>(fontSize_ + 2 * ImGui::GetStyle().FramePadding.y);
}

void ImGuiLayer::RebuildFont() {
  // Part of DrawDataSignature, so a rebuilt atlas changes the signature even where the vertices
  // stay the same.
  ++fontGeneration_;
  ImGuiIO& io = ImGui::GetIO();
  ImGui_ImplSDLRenderer_DestroyFontsTexture();
  io.Fonts->Clear();
  if (!fontData_) {
    io.Fonts->AddFontDefault();
  } else {
    ImFontGlyphRangesBuilder builder;
    builder.AddRanges(kBaseGlyphs);
    for (ImWchar c : extraGlyphs_) builder.AddChar(c);
    // ranges_ is a member because the atlas keeps a pointer to the ranges it is given.
    ranges_.clear();
    builder.BuildRanges(&ranges_);
    ImFontConfig config;
    config.FontNo = fontIndex_;
    // An atlas copies a face it does not own, 20 MB for each window: it is
    // told it owns the mapped bytes, and let go of them once it is built.
    config.FontDataOwnedByAtlas = true;
    // One sample per pixel across keeps the atlas narrower.
    config.OversampleH = 1;
    config.PixelSnapH = true;
    // The atlas only reads the mapped bytes.
    void* data = const_cast<unsigned char*>(fontData_->Data());
    io.Fonts->AddFontFromMemoryTTF(data, static_cast<int>(fontData_->Size()), fontSize_, &config,
                                   ranges_.Data);
  }
  io.Fonts->Build();
  // What the atlas was built from is not needed until the next rebuild,
  // which adds it again; the mapped bytes are never the atlas's to free.
  for (ImFontConfig& built : io.Fonts->ConfigData) {
    // Cleared before ClearInputData, which frees data an atlas owns; the mapping belongs to
    // fontData_ and is unmapped by MappedFontFile.
    if (fontData_ && built.FontData == fontData_->Data()) built.FontDataOwnedByAtlas = false;
  }
  io.Fonts->ClearInputData();
  ImGui_ImplSDLRenderer_CreateFontsTexture();
  fontDirty_ = false;
}

void ImGuiLayer::AddGlyphs(std::string_view utf8) {
  for (char32_t c : DecodeUtf8(utf8)) {
    // Characters in the base ranges or above 0xFFFF are skipped; only a character new to
    // extraGlyphs_ marks the font dirty, so texts seen before cost no rebuild.
    if (c > 0xFFFF || InBaseGlyphs(c)) continue;
    if (extraGlyphs_.insert(static_cast<ImWchar>(c)).second) fontDirty_ = true;
  }
}

void ImGuiLayer::AddMenuGlyphs(const std::vector<MenuItem>& items) {
  for (const MenuItem& item : items) {
    // Hidden items and their submenus bring no glyphs.
    if (!item.visible) continue;
    AddGlyphs(item.caption);
    AddMenuGlyphs(item.items);
  }
}

void ImGuiLayer::Feed(const SDL_Event& event) {
  ImGui::SetCurrentContext(context_);
  switch (event.type) {
    case SDL_MOUSEMOTION:
      mouse_ = ImVec2(static_cast<float>(event.motion.x), static_cast<float>(event.motion.y));
      leavePending_ = false;
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      mouse_ = ImVec2(static_cast<float>(event.button.x), static_cast<float>(event.button.y));
      leavePending_ = false;
      const int index = ButtonIndex(event.button.button);
      if (index < 0) break;
      // Example: a press and release between two frames leave held_ false, pressed_ true and
      // releaseUnseen_ true; BeginFrame shows the button down for one frame and up on the next, so
      // ImGui still sees a click.
      held_[index] = event.type == SDL_MOUSEBUTTONDOWN;
      pressed_[index] = pressed_[index] || held_[index];
      releaseUnseen_[index] = !held_[index];
      break;
    }
    case SDL_MOUSEWHEEL:
      // A flipped wheel reports the opposite sign, turned back here; the amounts add up until
      // BeginFrame.
      wheel_ += static_cast<float>(event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event.wheel.y
                                                                                   : event.wheel.y);
      break;
    case SDL_TEXTINPUT:
      ImGui::GetIO().AddInputCharactersUTF8(event.text.text);
      break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      const int code = event.key.keysym.scancode;
      // Scancodes beyond ImGui's KeysDown array are dropped.
      if (code >= 0 && code < IM_ARRAYSIZE(ImGui::GetIO().KeysDown)) {
        ImGui::GetIO().KeysDown[code] = event.type == SDL_KEYDOWN;
      }
      break;
    }
    case SDL_WINDOWEVENT:
      if (event.window.event == SDL_WINDOWEVENT_LEAVE) {
        // A click whose press or release no frame has shown yet still lands
        // where it was made: the pointer leaves after it.
        bool clickUnshown = false;
        for (int i = 0; i < 3; ++i) clickUnshown = clickUnshown || pressed_[i] || releaseUnseen_[i];
        if (clickUnshown) {
          // BeginFrame moves the pointer away only once the unshown click has been shown.
          leavePending_ = true;
        } else {
          mouse_ = ImVec2(-FLT_MAX, -FLT_MAX);
        }
      }
      break;
    default:
      break;
  }
}

void ImGuiLayer::ReleaseKeys() {
  ImGui::SetCurrentContext(context_);
  // Every key is let go, so none stays down though its release is never fed.
  for (bool& down : ImGui::GetIO().KeysDown) down = false;
}

void ImGuiLayer::BeginFrame() {
  ImGui::SetCurrentContext(context_);
  if (fontDirty_) RebuildFont();
  ImGuiIO& io = ImGui::GetIO();
  int width = 0;
  int height = 0;
  SDL_GetWindowSize(window_, &width, &height);
  io.DisplaySize = ImVec2(static_cast<float>(width), static_cast<float>(height));
  const Uint64 now = SDL_GetPerformanceCounter();
  // The first frame assumes 1/60 s; later frames use the counter's difference, floored at 1e-4 s
  // so ImGui always gets a positive step.
  const double seconds = lastTime_ == 0
                             ? 1.0 / 60
                             : static_cast<double>(now - lastTime_) / SDL_GetPerformanceFrequency();
  io.DeltaTime = static_cast<float>(std::max(seconds, 1e-4));
  lastTime_ = now;
  // A press and release between two frames must still count as a click.
  io.MousePos = mouse_;
  bool clickUnshown = false;
  for (int i = 0; i < 3; ++i) {
    io.MouseDown[i] = held_[i] || pressed_[i];
    // A release stops being unseen on the frame that shows the button up.
    if (!io.MouseDown[i]) releaseUnseen_[i] = false;
    clickUnshown = clickUnshown || pressed_[i] || releaseUnseen_[i];
    pressed_[i] = false;
  }
  if (leavePending_ && !clickUnshown) {
    leavePending_ = false;
    // The pointer stays for this frame so the click lands, and is gone from the next.
    mouse_ = ImVec2(-FLT_MAX, -FLT_MAX);  // from the next frame on
  }
  io.MouseWheel = wheel_;
  wheel_ = 0;
  ImGui_ImplSDLRenderer_NewFrame();
  ImGui::NewFrame();
}

void ImGuiLayer::EndFrame() {
  // Whether any popup is open is recorded every frame, before Render.
  popupOpen_ = ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
  ImGui::Render();
}

void ImGuiLayer::RenderDrawData() {
  ImGui::SetCurrentContext(context_);
  if (ImDrawData* data = ImGui::GetDrawData()) ImGui_ImplSDLRenderer_RenderDrawData(data);
}

std::vector<SDL_Rect> ImGuiLayer::DrawnAreas() const {
  ImGui::SetCurrentContext(context_);
  std::vector<SDL_Rect> areas;
  const ImDrawData* data = ImGui::GetDrawData();
  if (!data) return areas;
  for (int n = 0; n < data->CmdListsCount; ++n) {
    const ImDrawList* list = data->CmdLists[n];
    for (const ImDrawCmd& cmd : list->CmdBuffer) {
      // A command with no elements draws nothing.
      if (cmd.ElemCount == 0) continue;
      // A window's clip rectangle is often the whole display: what it draws
      // lies within its shapes' corners.
      ImVec2 low(FLT_MAX, FLT_MAX);
      ImVec2 high(-FLT_MAX, -FLT_MAX);
      for (unsigned i = 0; i < cmd.ElemCount; ++i) {
        const ImDrawIdx index = list->IdxBuffer[static_cast<int>(cmd.IdxOffset + i)];
        const ImVec2& at = list->VtxBuffer[static_cast<int>(cmd.VtxOffset + index)].pos;
        low = ImVec2(std::min(low.x, at.x), std::min(low.y, at.y));
        high = ImVec2(std::max(high.x, at.x), std::max(high.y, at.y));
      }
      // Example: vertices spanning x 10.2 to 50.7 with a clip rectangle from 0 to 40 give left 10
      // and right 40; the edges round outward so no touched pixel is left out.
      const int left = static_cast<int>(std::floor(std::max(low.x, cmd.ClipRect.x)));
      const int top = static_cast<int>(std::floor(std::max(low.y, cmd.ClipRect.y)));
      const int right = static_cast<int>(std::ceil(std::min(high.x, cmd.ClipRect.z)));
      const int bottom = static_cast<int>(std::ceil(std::min(high.y, cmd.ClipRect.w)));
      // Commands clipped away entirely add no rectangle.
      if (right > left && bottom > top)
        areas.push_back(SDL_Rect{left, top, right - left, bottom - top});
    }
  }
  return areas;
}

uint64_t ImGuiLayer::DrawDataSignature() const {
  ImGui::SetCurrentContext(context_);
  // 64-bit FNV-1a: each byte is XORed in, then the hash is multiplied by the FNV prime.
  uint64_t hash = 14695981039346656037ull;
  auto mix = [&hash](const void* bytes, size_t size) {
    const auto* p = static_cast<const unsigned char*>(bytes);
    for (size_t i = 0; i < size; ++i) hash = (hash ^ p[i]) * 1099511628211ull;
  };
  mix(&fontGeneration_, sizeof fontGeneration_);
  const ImDrawData* data = ImGui::GetDrawData();
  if (!data) return hash;
  // The display size, every vertex and index byte, and each command's clip, texture and ranges all
  // go into the hash.
  mix(&data->DisplaySize, sizeof data->DisplaySize);
  mix(&data->CmdListsCount, sizeof data->CmdListsCount);
  for (int n = 0; n < data->CmdListsCount; ++n) {
    const ImDrawList* list = data->CmdLists[n];
    mix(list->VtxBuffer.Data, list->VtxBuffer.size_in_bytes());
    mix(list->IdxBuffer.Data, list->IdxBuffer.size_in_bytes());
    for (const ImDrawCmd& cmd : list->CmdBuffer) {
      mix(&cmd.ClipRect, sizeof cmd.ClipRect);
      mix(&cmd.TextureId, sizeof cmd.TextureId);
      mix(&cmd.VtxOffset, sizeof cmd.VtxOffset);
      mix(&cmd.IdxOffset, sizeof cmd.IdxOffset);
      mix(&cmd.ElemCount, sizeof cmd.ElemCount);
    }
  }
  return hash;
}

void ImGuiLayer::DrawMenuItems(const std::vector<MenuItem>& items, std::deque<InputEvent>& events,
                               bool live) {
  for (size_t i = 0; i < items.size(); ++i) {
    const MenuItem& item = items[i];
    if (!item.visible) continue;
    // A caption of "-" draws a separator.
    if (item.caption == "-") {
      ImGui::Separator();
    } else if (!item.items.empty()) {
      if (ImGui::BeginMenu(MenuLabel(item, i).c_str(), item.enabled)) {
        DrawMenuItems(item.items, events, live);
        ImGui::EndMenu();
      }
    } else if (ImGui::MenuItem(MenuLabel(item, i).c_str(), nullptr, item.checked, item.enabled) &&
               live) {
      // Clicks become events only when live; otherwise the menus still open and draw but report
      // nothing.
      events.push_back(MenuEvent(InputEvent::Type::MenuClick, item.name));
    }
  }
}

void ImGuiLayer::DrawMenuBar(const MenuBar& menu, std::deque<InputEvent>& events, bool live,
                             bool close) {
  if (!ImGui::BeginMainMenuBar()) return;
  std::string open;
  for (size_t i = 0; i < menu.items.size(); ++i) {
    const MenuItem& item = menu.items[i];
    if (!item.visible) continue;
    const std::string label = MenuLabel(item, i);
    if (item.items.empty()) {
      if (ImGui::MenuItem(label.c_str(), nullptr, item.checked, item.enabled) && live) {
        events.push_back(MenuEvent(InputEvent::Type::MenuClick, item.name));
      }
    } else if (ImGui::BeginMenu(label.c_str(), item.enabled)) {
      // close folds any open top-level menu this frame, and nothing inside it is drawn.
      if (close) {
        ImGui::CloseCurrentPopup();
      } else {
        open = item.name;
        DrawMenuItems(item.items, events, live);
      }
      ImGui::EndMenu();
    }
  }
  // Past the last menu the bar keeps the room a menu keeps before the next.
  menuBarWidth_ = static_cast<int>(std::ceil(ImGui::GetCursorPosX()));
  ImGui::EndMainMenuBar();
  // A MenuOpen event is sent once per opening: only when the open menu's name differs from the
  // last frame's.
  if (live && !open.empty() && open != openMenu_) {
    events.push_back(MenuEvent(InputEvent::Type::MenuOpen, open));
  }
  openMenu_ = open;
}

bool ImGuiLayer::SaveLastFrame(SDL_Renderer* renderer, SDL_Color background,
                               const std::string& pngPath) {
  // The last frame's draw data is rendered again over the background before the pixels are read.
  SDL_SetRenderDrawColor(renderer, background.r, background.g, background.b, 255);
  SDL_RenderClear(renderer);
  RenderDrawData();
  return SaveRendererPng(renderer, pngPath);
}

bool SaveRendererPng(SDL_Renderer* renderer, const std::string& pngPath) {
  int width = 0;
  int height = 0;
  SDL_GetRendererOutputSize(renderer, &width, &height);
  if (width <= 0 || height <= 0) return false;
  Picture frame;
  frame.Resize(width, height);
  // Rows are read as 4-byte ARGB pixels, width * 4 bytes each.
  if (SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, frame.pixels.data(),
                           width * 4) != 0) {
    return false;
  }
  // Alpha is forced opaque on every pixel, whatever the renderer read back.
  for (uint32_t& pixel : frame.pixels) pixel |= 0xFF000000u;
  return SavePng(frame, pngPath);
}

void ImGuiLayer::DeviceReset() {
  ImGui::SetCurrentContext(context_);
  // Only the font texture is released here; the atlas and the context remain.
  ImGui_ImplSDLRenderer_DestroyFontsTexture();
}

}  // namespace varnok
