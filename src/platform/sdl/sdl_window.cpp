#include "platform/sdl/sdl_window.h"

#include <imgui.h>

#include <cmath>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <tuple>

#include "platform/pictures/picture_loader.h"
#include "platform/sdl/aux_windows_sdl.h"
#include "platform/sdl/data_folder_form.h"
#include "platform/sdl/file_browser.h"
#include "platform/sdl/imgui_layer.h"
#include "platform/sdl/linear_scale.h"
#include "platform/sdl/renderer_choice.h"
#include "platform/sdl/report_window_sdl.h"
#include "platform/sdl/scene_renderer.h"
#include "platform/sdl/sdl_handles.h"
#include "platform/sdl/serial_setup_form.h"
#include "platform/sdl/utf8.h"
#include "platform/sdl/value_window_sdl.h"
#include "platform/sdl/view_fit.h"

namespace varnok {

namespace {

Key KeyOf(SDL_Keycode code) {
  switch (code) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
      return Key::Enter;
    case SDLK_BACKSPACE:
      return Key::BackSpace;
    case SDLK_SCROLLLOCK:
      return Key::ScrollLock;
    case SDLK_PAGEUP:
      return Key::PageUp;
    case SDLK_PAGEDOWN:
      return Key::PageDown;
    case SDLK_UP:
      return Key::Up;
    case SDLK_DOWN:
      return Key::Down;
    case SDLK_LEFT:
      return Key::Left;
    case SDLK_RIGHT:
      return Key::Right;
    case SDLK_ESCAPE:
      return Key::Escape;
    case SDLK_SPACE:
      return Key::Space;
    default:
      break;
  }
  if (code >= SDLK_F1 && code <= SDLK_F12) {
    return static_cast<Key>(static_cast<int>(Key::F1) + (code - SDLK_F1));
  }
  return Key::Other;
}

// The control characters a desktop keyboard types with these keys.
char32_t ControlCharacter(SDL_Keycode code) {
  switch (code) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
      return U'\r';
    case SDLK_BACKSPACE:
      return U'\b';
    case SDLK_ESCAPE:
      return U'\x1b';
    case SDLK_TAB:
      return U'\t';
    default:
      return 0;
  }
}

MouseButton ButtonOf(Uint8 button) {
  if (button == SDL_BUTTON_RIGHT) return MouseButton::Right;
  if (button == SDL_BUTTON_MIDDLE) return MouseButton::Middle;
  return MouseButton::Left;
}

// A quit from the window's close button, or (name "signal") from SIGINT or
// SIGTERM, which SDL turns into SDL_QUIT: that one ends the program without
// asking.
InputEvent QuitEvent(bool signal = false) {
  InputEvent event;
  event.type = InputEvent::Type::Quit;
  if (signal) event.name = "signal";
  return event;
}

InputEvent CharEvent(char32_t ch, std::string text) {
  InputEvent event;
  event.type = InputEvent::Type::Char;
  event.ch = ch;
  event.text = std::move(text);
  return event;
}

void CentreNextWindow() {
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  ImGui::SetNextWindowPos(ImVec2(display.x * 0.5f, display.y * 0.5f), ImGuiCond_Always,
                          ImVec2(0.5f, 0.5f));
}

// Opens the popup on its first frame; true while it is showing.
bool BeginModal(const std::string& label) {
  if (!ImGui::IsPopupOpen(label.c_str())) ImGui::OpenPopup(label.c_str());
  CentreNextWindow();
  return ImGui::BeginPopupModal(label.c_str(), nullptr,
                                ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoMove |
                                    ImGuiWindowFlags_NoSavedSettings);
}

const ImVec2 kButtonSize(104, 0);

constexpr int kMinWindowWidth = 440;
constexpr int kMinWindowHeight = 120;

// What a key press means to a modal box.
enum class ModalKey { None, Ok, Cancel, Up, Down, Back };

// The message and confirmation box; an answer once a button or key gave one.
std::optional<bool> AnswerBox(const std::string& title, const std::string& text, bool withCancel,
                              ModalKey key) {
  std::optional<bool> answer;
  if (!BeginModal(title + "###varnok_box")) return answer;
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 560);
  ImGui::TextUnformatted(text.c_str());
  ImGui::PopTextWrapPos();
  ImGui::Spacing();
  if (ImGui::Button("OK", kButtonSize) || key == ModalKey::Ok) answer = true;
  if (withCancel) {
    ImGui::SameLine();
    if (ImGui::Button("キャンセル", kButtonSize)) answer = false;
  }
  if (key == ModalKey::Cancel) answer = !withCancel;
  if (answer) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
  return answer;
}

DataFolderForm::Key FolderKey(ModalKey key) {
  switch (key) {
    case ModalKey::Ok:
      return DataFolderForm::Key::Open;
    case ModalKey::Cancel:
      return DataFolderForm::Key::Close;
    case ModalKey::Up:
      return DataFolderForm::Key::Up;
    case ModalKey::Down:
      return DataFolderForm::Key::Down;
    case ModalKey::Back:
      return DataFolderForm::Key::Back;
    case ModalKey::None:
      break;
  }
  return DataFolderForm::Key::None;
}

// The open-file dialog's state between frames.
class FileDialog {
 public:
  FileDialog(ImGuiLayer& imgui, const std::string& pattern)
      : imgui_(imgui), browser_(std::filesystem::current_path().string(), pattern) {
    imgui_.AddGlyphs("開くキャンセルファイル名の種類");
    AddListingGlyphs();
  }

  // True once answered; the answer is then in Result().
  bool Frame(const std::string& title, const std::string& filterLabel, ModalKey key);
  const std::optional<std::string>& Result() const { return result_; }

 private:
  void AddListingGlyphs() {
    imgui_.AddGlyphs(browser_.Folder());
    for (const FileEntry& entry : browser_.Entries()) imgui_.AddGlyphs(entry.name);
  }
  void Move(int step) {
    const int count = static_cast<int>(browser_.Entries().size());
    if (count == 0) return;
    selected_ = std::clamp(selected_ + step, 0, count - 1);
    scroll_ = true;
  }
  bool Activate() {
    if (selected_ < 0) return false;
    result_ = browser_.Activate(static_cast<size_t>(selected_));
    if (result_) return true;
    selected_ = -1;
    AddListingGlyphs();
    return false;
  }
  void DrawList(bool& activate);

  ImGuiLayer& imgui_;
  FileBrowser browser_;
  int selected_ = -1;
  bool scroll_ = false;
  std::optional<std::string> result_;
};

void FileDialog::DrawList(bool& activate) {
  ImGui::BeginChild("##files", ImVec2(560, 300), true);
  const std::vector<FileEntry>& entries = browser_.Entries();
  for (int i = 0; i < static_cast<int>(entries.size()); ++i) {
    const FileEntry& entry = entries[i];
    const std::string label =
        (entry.folder ? "[" + entry.name + "]" : entry.name) + "##" + std::to_string(i);
    if (ImGui::Selectable(label.c_str(), i == selected_, ImGuiSelectableFlags_AllowDoubleClick)) {
      selected_ = i;
      if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) activate = true;
    }
    if (scroll_ && i == selected_) ImGui::SetScrollHereY();
  }
  scroll_ = false;
  ImGui::EndChild();
}

bool FileDialog::Frame(const std::string& title, const std::string& filterLabel, ModalKey key) {
  if (!BeginModal(title + "###varnok_open")) return false;
  ImGui::TextUnformatted(browser_.Folder().c_str());
  bool activate = key == ModalKey::Ok;
  bool done = key == ModalKey::Cancel;
  DrawList(activate);
  if (!browser_.Error().empty()) {
    ImGui::TextColored(ImVec4(0.8f, 0, 0, 1), "%s", browser_.Error().c_str());
  }
  const auto& entries = browser_.Entries();
  const bool fileChosen = selected_ >= 0 && !entries[selected_].folder;
  ImGui::Text("ファイル名: %s", fileChosen ? entries[selected_].name.c_str() : "");
  ImGui::Text("ファイルの種類: %s", filterLabel.c_str());
  if (ImGui::Button("開く", kButtonSize)) activate = true;
  ImGui::SameLine();
  if (ImGui::Button("キャンセル", kButtonSize)) done = true;
  if (key == ModalKey::Up) Move(-1);
  if (key == ModalKey::Down) Move(1);
  if (key == ModalKey::Back) {
    browser_.GoUp();
    selected_ = -1;
    AddListingGlyphs();
  }
  if (!done && activate) done = Activate();
  if (done) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
  return done;
}

class SdlVideo {
 public:
  SdlVideo() : ok_(SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {}
  ~SdlVideo() {
    if (ok_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
  SdlVideo(const SdlVideo&) = delete;
  SdlVideo& operator=(const SdlVideo&) = delete;
  bool Ok() const { return ok_; }

 private:
  bool ok_;
};

// Milliseconds between two performance counter readings.
double MsBetween(Uint64 from, Uint64 to) {
  return static_cast<double>(to - from) * 1000.0 /
         static_cast<double>(SDL_GetPerformanceFrequency());
}

class SdlWindow final : public Window {
 public:
  SdlWindow(std::unique_ptr<SdlVideo> video, SdlPtr<SDL_Window> window, ChosenRenderer renderer,
            std::string title)
      : video_(std::move(video)),
        window_(std::move(window)),
        renderer_(std::move(renderer.renderer)),
        vsync_(renderer.vsync),
        software_(IsSoftwareRenderer(renderer_.get())),
        scene_(std::make_unique<SceneRenderer>(renderer_.get())),
        imgui_(std::make_unique<ImGuiLayer>(window_.get(), renderer_.get())),
        appTitle_(std::move(title)) {
    SDL_GetWindowSize(window_.get(), &clientWidth_, &clientHeight_);
    scene_->SetVideoFormat(OpaqueFormat());
    SDL_StartTextInput();
  }

  SDL_Window* Handle() const { return window_.get(); }
  void SetUnattended(bool unattended) { unattended_ = unattended; }

  void SetTitle(const std::string& title) override {
    SDL_SetWindowTitle(window_.get(), title.c_str());
  }
  void SetBorderless(bool borderless) override {
    SDL_SetWindowBordered(window_.get(), borderless ? SDL_FALSE : SDL_TRUE);
  }
  void SetClientSize(int width, int height) override {
    // The zoom the window shows now carries over to the new size.
    const double scale = Scale();
    clientWidth_ = width;
    clientHeight_ = height;
    Resize(scale);
  }
  void ClientSize(int& width, int& height) const override {
    width = clientWidth_;
    height = clientHeight_;
  }
  void SetPosition(int x, int y) override { SDL_SetWindowPosition(window_.get(), x, y); }
  void ScreenSize(int& width, int& height) const override;
  void SetOpacity(int alpha) override {
    SDL_SetWindowOpacity(window_.get(), static_cast<float>(std::clamp(alpha, 0, 255)) / 255.0f);
  }
  void Show(bool shown) override {
    showChosen_ = true;
    if (shown) {
      SDL_ShowWindow(window_.get());
    } else {
      SDL_HideWindow(window_.get());
    }
  }
  void SetMenu(const MenuBar* menu) override {
    const double scale = Scale();
    menu_ = menu;
    if (!menu_) HoldMinWidth(kMinWindowWidth);
    Resize(scale);
  }
  double Scale() const override;
  void SetScale(double scale) override { Resize(scale); }
  bool FullScreen() const override { return fullScreen_; }
  void SetFullScreen(bool on) override;
  bool PresentWaitsForDisplay() const override { return vsync_; }
  PresentTiming LastPresentTiming() const override { return timing_; }

  bool PollEvent(InputEvent& event) override;
  bool Ready() const override {
    return (SDL_GetWindowFlags(window_.get()) & SDL_WINDOW_MINIMIZED) == 0;
  }
  void Present(const Scene& scene) override {
    Compose(scene);
    ShowComposed();
  }
  void Compose(const Scene& scene) override;
  void ShowComposed() override;
  bool Screenshot(const std::string& pngPath) override;

  void MessageBox(const std::string& text) override;
  bool Confirm(const std::string& text) override;
  std::optional<std::string> OpenFileDialog(const std::string& title,
                                            const std::string& filterLabel,
                                            const std::string& pattern) override;
  std::optional<std::string> DataFolderDialog(const DataFolderRequest& request) override;
  bool SerialSetupDialog(SerialSettings& settings, const std::vector<std::string>& ports) override;

  int TextWidth(const SceneText& text) override { return scene_->TextWidth(text); }
  void ShowValueWindow(bool shown) override {
    if (shown && !value_) {
      value_ = SdlValueWindow::Create();
      if (value_) value_->BelongTo(window_.get(), false);
    }
    if (!value_) return;
    value_->Show(shown);
    if (shown) Raised(value_->Id());
  }
  void PresentValueWindow(const ValueWindowView& view) override {
    if (value_) value_->Present(view, pending_);
  }
  bool ValueWindowScreenshot(const std::string& pngPath) override {
    return value_ && value_->Screenshot(pngPath);
  }
  void ShowReportWindow(const ReportWindowView& view) override {
    if (!report_) {
      report_ = SdlReportWindow::Create();
      if (report_) report_->BelongTo(window_.get());
    }
    if (!report_) return;
    report_->Show(view);
    Raised(report_->Id());
  }
  bool ReportWindowScreenshot(const std::string& pngPath) override {
    return report_ && report_->Screenshot(pngPath);
  }
  void ShowAuxWindow(AuxWindow which, bool shown) override;
  void PresentSimpleCab(const SimpleCabView& view) override {
    if (kantan_) kantan_->Present(view, pending_);
  }
  void PresentTrainSettings(const TrainSettingsView& view) override {
    if (jump_) jump_->Present(view, pending_);
  }
  void PresentHelp(const HelpView& view) override {
    if (help_) help_->Present(view);
  }
  bool AuxWindowScreenshot(AuxWindow which, const std::string& pngPath) override {
    SdlSmallWindow* window = AuxWindowOf(which);
    return window && window->Screenshot(pngPath);
  }

 private:
  // Events of the small windows beside this one; false for those that stay
  // ours (keys typed in them drive the train).
  bool ToSmallWindow(const SDL_Event& event);
  SdlSmallWindow* AuxWindowOf(AuxWindow which) const;
  SdlSmallWindow* SmallWindowOf(Uint32 windowId) const;
  // Events of the report window; false for those that stay ours.
  bool ToReportWindow(const SDL_Event& event);
  // The window with this id came to the front.
  void Raised(Uint32 windowId);
  // Escape closes what is open: an open menu, the modal dialog, the window
  // it was typed in, or else the small window in front. False when nothing
  // was open: the key is then the drive's, as ever.
  bool EscapeCloses(const SDL_Event& event);
  int MenuHeight() const { return menu_ ? imgui_->MenuBarHeight() : 0; }
  void HoldMinWidth(int width);
  // Where the client area shows in the window as it is now.
  ViewFit View() const;
  // A windowed window takes the client size at this zoom (as far as the
  // screen allows); a full-screen one keeps filling the screen.
  void Resize(double scale);
  // F11 and Alt+Enter: true when the key was one of them.
  bool FullScreenKey(const SDL_KeyboardEvent& key);
  void Translate(const SDL_Event& event);
  void TranslateKey(const SDL_KeyboardEvent& key);
  void TranslateMouse(const SDL_Event& event);
  void DropTextures();
  void DrawFrame(const Scene& scene, bool liveMenu, const std::function<void()>& popups);
  // The menu bar and the popups, laid out for the next draw.
  void BuildOverlay(bool liveMenu, const std::function<void()>& popups);
  // The whole frame, or only the rows of the client area given (the window
  // still showing the rest as drawn last).
  void DrawScene(const Scene& scene, const RowSpans* rows = nullptr);
  // The client area's place in the window as drawn now.
  SDL_Rect ViewRect() const;
  // The client rows a frame of `scene` draws, the window still showing the
  // frame drawn last; nullopt: the whole frame.
  // The window's rows down to `clearTo` (the menu bar's place) are cleared
  // before it.
  std::optional<RowSpans> RowsToDraw(const Scene& scene, const SDL_Rect& client, int& clearTo);
  // The composition scaled into its place in the window's own pixels, the
  // rows given only; false when the window's pixels are out of reach.
  bool ScaleComposed(const SDL_Rect& target, const RowSpans* rows);
  // The window around the client area (the menu bar's place, the bars of a
  // full screen) cleared.
  void ClearAround(const SDL_Rect& client);
  // Fills an area black; false when it is empty.
  bool Blacken(const SDL_Rect& area);
  // The window's own pixel format where textures without see-through
  // pixels can use it: copied to the window without a conversion.
  Uint32 OpaqueFormat() const;
  ModalKey ModalInput(const SDL_Event& event);
  void RunModal(const std::function<bool(ModalKey)>& frame);

  // Declared in the order they must be made; destroyed in reverse.
  std::unique_ptr<SdlVideo> video_;
  SdlPtr<SDL_Window> window_;
  SdlPtr<SDL_Renderer> renderer_;
  bool vsync_ = false;
  // SDL's own renderer: the window keeps what was drawn on it until it is
  // drawn over, so a frame can redraw only the rows that changed.
  bool software_ = false;
  // The client area composed in its own pixels before a zoom other than 1.
  SdlPtr<SDL_Texture> composed_;
  // Scales it smoothly on SDL's own renderer, rows read from it.
  std::optional<LinearScaler> scaler_;
  std::vector<uint8_t> composedRows_;
  std::unique_ptr<SceneRenderer> scene_;
  std::unique_ptr<ImGuiLayer> imgui_;
  std::unique_ptr<SdlValueWindow> value_;
  std::unique_ptr<SdlReportWindow> report_;
  std::unique_ptr<SdlSimpleCabWindow> kantan_;
  std::unique_ptr<SdlTrainSettingsWindow> jump_;
  std::unique_ptr<SdlHelpWindow> help_;
  // The train settings dialog shows: the other windows take no clicks, and
  // keys reach the drive as key presses without their characters.
  bool modal_ = false;
  // The small windows and the report window, the one last brought to the
  // front last.
  std::vector<Uint32> raised_;
  // Escape was pressed over an open menu: the next frame closes it.
  bool closeMenus_ = false;
  // The least width the window is held to: its menu bar whole.
  int minWidth_ = kMinWindowWidth;

  std::string appTitle_;
  bool unattended_ = false;  // boxes go to stderr and do not wait
  const MenuBar* menu_ = nullptr;
  int clientWidth_ = 0;
  int clientHeight_ = 0;
  bool showChosen_ = false;
  bool presented_ = false;
  bool fullScreen_ = false;
  double windowedScale_ = 1;  // the zoom to return to from full screen
  PresentTiming timing_;
  Scene lastScene_;
  // What the overlay drew in the frame presented last.
  uint64_t shownOverlay_ = 0;
  // Where the client area was drawn whole last.
  SDL_Rect drawnView_{};
  // The window may have lost what it showed: the next frame is drawn whole.
  bool repaint_ = true;
  // A frame is composed and not yet shown.
  bool composedPending_ = false;
  // What frames composed since the last present drew, in window pixels;
  // nullopt: anything.
  std::optional<std::vector<SDL_Rect>> drawnAreas_ = std::vector<SDL_Rect>{};
  std::deque<InputEvent> pending_;
  bool signalled_ = false;  // SIGINT or SIGTERM arrived: every loop is told to end
};

void SdlWindow::ScreenSize(int& width, int& height) const {
  SDL_DisplayMode mode{};
  const int display = std::max(0, SDL_GetWindowDisplayIndex(window_.get()));
  if (SDL_GetDesktopDisplayMode(display, &mode) != 0) mode.w = mode.h = 0;
  width = mode.w;
  height = mode.h;
}

void SdlWindow::DropTextures() {
  repaint_ = true;
  scene_->DropTextures();
  composed_.reset();
  scaler_.reset();
  imgui_->DeviceReset();
}

void SdlWindow::HoldMinWidth(int width) {
  if (width == minWidth_) return;
  minWidth_ = width;
  // A window narrower than this is widened at once.
  SDL_SetWindowMinimumSize(window_.get(), minWidth_, kMinWindowHeight);
}

ViewFit SdlWindow::View() const {
  int width = 0;
  int height = 0;
  SDL_GetWindowSize(window_.get(), &width, &height);
  const int menu = MenuHeight();
  return FitView(0, menu, width, height - menu, clientWidth_, clientHeight_);
}

double SdlWindow::Scale() const { return fullScreen_ ? windowedScale_ : View().scale; }

void SdlWindow::Resize(double scale) {
  if (fullScreen_) {
    windowedScale_ = scale;
    return;
  }
  SDL_Rect screen{};
  const int display = std::max(0, SDL_GetWindowDisplayIndex(window_.get()));
  if (SDL_GetDisplayUsableBounds(display, &screen) != 0) screen = SDL_Rect{};
  const int menu = MenuHeight();
  const double fitting = FittingScale(scale, clientWidth_, clientHeight_, screen.w, screen.h, menu);
  SDL_SetWindowSize(window_.get(), static_cast<int>(std::lround(clientWidth_ * fitting)),
                    static_cast<int>(std::lround(clientHeight_ * fitting)) + menu);
}

void SdlWindow::SetFullScreen(bool on) {
  if (on == fullScreen_) return;
  if (on) windowedScale_ = Scale();
  if (SDL_SetWindowFullscreen(window_.get(), on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0) {
    SDL_Log("varnok: no full screen: %s", SDL_GetError());
    return;
  }
  fullScreen_ = on;
  // The client size may have changed meanwhile.
  if (!on) Resize(windowedScale_);
}

bool SdlWindow::FullScreenKey(const SDL_KeyboardEvent& key) {
  const SDL_Keymod mod = static_cast<SDL_Keymod>(key.keysym.mod);
  const bool f11 = key.keysym.sym == SDLK_F11 && (mod & (KMOD_SHIFT | KMOD_CTRL | KMOD_ALT)) == 0;
  const bool altEnter = (key.keysym.sym == SDLK_RETURN || key.keysym.sym == SDLK_KP_ENTER) &&
                        (mod & KMOD_ALT) != 0 && (mod & KMOD_CTRL) == 0;
  if (!f11 && !altEnter) return false;
  if (key.type == SDL_KEYDOWN && key.repeat == 0) SetFullScreen(!fullScreen_);
  return true;
}

void SdlWindow::TranslateKey(const SDL_KeyboardEvent& key) {
  // The window's own keys: not driving commands (Enter alone is the call-out).
  if (FullScreenKey(key)) return;
  InputEvent event;
  event.type = key.type == SDL_KEYDOWN ? InputEvent::Type::KeyDown : InputEvent::Type::KeyUp;
  event.key = KeyOf(key.keysym.sym);
  event.shift = (key.keysym.mod & KMOD_SHIFT) != 0;
  event.ctrl = (key.keysym.mod & KMOD_CTRL) != 0;
  event.alt = (key.keysym.mod & KMOD_ALT) != 0;
  if (event.key == Key::Other && key.keysym.sym > 0 && key.keysym.sym < 128) {
    event.ch = static_cast<char32_t>(key.keysym.sym);
  }
  pending_.push_back(event);
  if (key.type != SDL_KEYDOWN || modal_) return;
  if (char32_t control = ControlCharacter(key.keysym.sym)) {
    pending_.push_back(CharEvent(control, std::string(1, static_cast<char>(control))));
  }
}

void SdlWindow::TranslateMouse(const SDL_Event& sdl) {
  imgui_->Feed(sdl);
  if (sdl.type == SDL_MOUSEMOTION) return;
  const bool wheel = sdl.type == SDL_MOUSEWHEEL;
  const int windowX = wheel ? sdl.wheel.mouseX : sdl.button.x;
  const int windowY = wheel ? sdl.wheel.mouseY : sdl.button.y;
  // The menu strip and open menus belong to ImGui, by where this event lies.
  if (windowY < MenuHeight() || imgui_->PopupOpen()) return;
  InputEvent event;
  View().ToClient(windowX, windowY, event.x, event.y);
  if (wheel) {
    event.type = InputEvent::Type::Wheel;
    event.wheel = sdl.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -sdl.wheel.y : sdl.wheel.y;
    if (event.wheel == 0) return;
  } else {
    event.type =
        sdl.type == SDL_MOUSEBUTTONDOWN ? InputEvent::Type::MouseDown : InputEvent::Type::MouseUp;
    event.button = ButtonOf(sdl.button.button);
  }
  const SDL_Keymod mod = SDL_GetModState();
  event.shift = (mod & KMOD_SHIFT) != 0;
  event.ctrl = (mod & KMOD_CTRL) != 0;
  event.alt = (mod & KMOD_ALT) != 0;
  pending_.push_back(event);
}

SdlSmallWindow* SdlWindow::AuxWindowOf(AuxWindow which) const {
  switch (which) {
    case AuxWindow::SimpleCab:
      return kantan_.get();
    case AuxWindow::TrainSettings:
      return jump_.get();
    case AuxWindow::Help:
      return help_.get();
  }
  return nullptr;
}

SdlSmallWindow* SdlWindow::SmallWindowOf(Uint32 windowId) const {
  if (windowId == 0) return nullptr;
  for (SdlSmallWindow* window :
       {static_cast<SdlSmallWindow*>(value_.get()), static_cast<SdlSmallWindow*>(kantan_.get()),
        static_cast<SdlSmallWindow*>(jump_.get()), static_cast<SdlSmallWindow*>(help_.get())}) {
    if (window && window->Id() == windowId) return window;
  }
  return nullptr;
}

void SdlWindow::ShowAuxWindow(AuxWindow which, bool shown) {
  const auto make = [&](auto& window, auto create) {
    if (!shown || window) return;
    window = create();
    if (window) window->BelongTo(window_.get(), which == AuxWindow::TrainSettings);
  };
  switch (which) {
    case AuxWindow::SimpleCab:
      make(kantan_, &SdlSimpleCabWindow::Create);
      break;
    case AuxWindow::TrainSettings:
      make(jump_, &SdlTrainSettingsWindow::Create);
      // Without its window the dialog could never be answered.
      modal_ = shown && jump_;
      break;
    case AuxWindow::Help:
      make(help_, &SdlHelpWindow::Create);
      break;
  }
  if (SdlSmallWindow* window = AuxWindowOf(which)) {
    window->Show(shown);
    if (shown) {
      // Opened again while it shows: it comes to the front.
      window->Raise();
      Raised(window->Id());
    }
  }
}

void SdlWindow::Raised(Uint32 windowId) {
  std::erase(raised_, windowId);
  raised_.push_back(windowId);
}

bool SdlWindow::EscapeCloses(const SDL_Event& sdl) {
  if (sdl.type != SDL_KEYDOWN || sdl.key.keysym.sym != SDLK_ESCAPE || sdl.key.repeat != 0) {
    return false;
  }
  const Uint32 id = SdlEventWindowId(sdl);
  // Escape in the value display's jump field gives up the typing only.
  if (value_ && value_->Id() == id && value_->WantsKeys() && !modal_) return false;
  if (modal_ && jump_) {
    jump_->Close(pending_);
    return true;
  }
  if (id == SDL_GetWindowID(window_.get()) && imgui_->PopupOpen()) {
    closeMenus_ = true;
    return true;
  }
  const auto shown = [&](Uint32 windowId) {
    if (report_ && report_->Id() == windowId) return report_->Shown();
    const SdlSmallWindow* window = SmallWindowOf(windowId);
    return window && window->Shown();
  };
  // The window it was typed in, or else the one in front.
  Uint32 target = 0;
  if (shown(id)) {
    target = id;
  } else {
    for (auto it = raised_.rbegin(); it != raised_.rend() && !target; ++it) {
      if (shown(*it)) target = *it;
    }
  }
  if (target == 0) return false;
  if (report_ && report_->Id() == target) {
    report_->Close();
  } else {
    SmallWindowOf(target)->Close(pending_);
  }
  return true;
}

bool SdlWindow::ToReportWindow(const SDL_Event& sdl) {
  if (!report_ || SdlEventWindowId(sdl) != report_->Id()) return false;
  // It has nothing to type into: keys still drive the train.
  if (sdl.type == SDL_KEYDOWN || sdl.type == SDL_KEYUP || sdl.type == SDL_TEXTINPUT) return false;
  report_->Feed(sdl);
  return true;
}

bool SdlWindow::ToSmallWindow(const SDL_Event& sdl) {
  const bool key = sdl.type == SDL_KEYDOWN || sdl.type == SDL_KEYUP || sdl.type == SDL_TEXTINPUT;
  const bool pointer = sdl.type == SDL_MOUSEMOTION || sdl.type == SDL_MOUSEBUTTONDOWN ||
                       sdl.type == SDL_MOUSEBUTTONUP || sdl.type == SDL_MOUSEWHEEL;
  SdlSmallWindow* target = SmallWindowOf(SdlEventWindowId(sdl));
  if (key) {
    // Keys drive the train unless the value display's jump field is being typed in.
    if (target && target == value_.get() && value_->WantsKeys() && !modal_) {
      value_->Feed(sdl, pending_);
      return true;
    }
    if (target && sdl.type == SDL_KEYUP) target->Feed(sdl, pending_);
    return modal_ && sdl.type == SDL_TEXTINPUT;
  }
  if (modal_ && target != jump_.get() &&
      (pointer ||
       (target && sdl.type == SDL_WINDOWEVENT && sdl.window.event == SDL_WINDOWEVENT_CLOSE))) {
    // A click elsewhere brings the dialog to the front instead.
    if (sdl.type == SDL_MOUSEBUTTONDOWN) jump_->Raise();
    return true;
  }
  if (!target) return false;
  target->Feed(sdl, pending_);
  return true;
}

void SdlWindow::Translate(const SDL_Event& sdl) {
  if (sdl.type == SDL_WINDOWEVENT && sdl.window.event == SDL_WINDOWEVENT_FOCUS_GAINED &&
      (SmallWindowOf(sdl.window.windowID) || (report_ && report_->Id() == sdl.window.windowID))) {
    Raised(sdl.window.windowID);
  }
  if (EscapeCloses(sdl)) return;
  if (ToSmallWindow(sdl) || ToReportWindow(sdl)) return;
  switch (sdl.type) {
    case SDL_QUIT:
      signalled_ = true;
      pending_.push_back(QuitEvent(true));
      break;
    case SDL_WINDOWEVENT:
      imgui_->Feed(sdl);
      // Uncovered, resized, shown again: what the window showed may be gone.
      repaint_ = true;
      if (sdl.window.event == SDL_WINDOWEVENT_CLOSE) {
        pending_.push_back(QuitEvent());
      } else if (sdl.window.event == SDL_WINDOWEVENT_EXPOSED ||
                 sdl.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) {
        InputEvent event;
        event.type = InputEvent::Type::Activate;
        pending_.push_back(event);
      }
      break;
    case SDL_RENDER_TARGETS_RESET:
    case SDL_RENDER_DEVICE_RESET:
      DropTextures();
      break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      TranslateKey(sdl.key);
      break;
    case SDL_TEXTINPUT:
      for (char32_t ch : DecodeUtf8(sdl.text.text))
        pending_.push_back(CharEvent(ch, EncodeUtf8(ch)));
      break;
    case SDL_MOUSEMOTION:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEWHEEL:
      TranslateMouse(sdl);
      break;
    default:
      break;
  }
}

bool SdlWindow::PollEvent(InputEvent& event) {
  SDL_Event sdl;
  while (pending_.empty() && SDL_PollEvent(&sdl)) Translate(sdl);
  // After a signal the title loop, too, must hear it once the drive is closed.
  if (pending_.empty() && signalled_) pending_.push_back(QuitEvent(true));
  if (pending_.empty()) return false;
  event = std::move(pending_.front());
  pending_.pop_front();
  return true;
}

SDL_Rect SdlWindow::ViewRect() const {
  int width = 0;
  int height = 0;
  SDL_GetRendererOutputSize(renderer_.get(), &width, &height);
  const int menu = MenuHeight();
  const ViewFit view = FitView(0, menu, width, height - menu, clientWidth_, clientHeight_);
  return SDL_Rect{view.x, view.y, view.width, view.height};
}

std::optional<RowSpans> SdlWindow::RowsToDraw(const Scene& scene, const SDL_Rect& client,
                                              int& clearTo) {
  std::optional<RowSpans> rows = scene_->ChangedRows(lastScene_, scene);
  if (!rows) return std::nullopt;
  const bool zoomed = client.w != clientWidth_ || client.h != clientHeight_;
  if (zoomed &&
      (!scaler_ || scaler_->TargetWidth() != client.w || scaler_->TargetHeight() != client.h)) {
    return std::nullopt;
  }
  // The overlay is drawn again: over the menu bar's place, cleared across
  // the window, and over the rows drawn anew. Drawn over pixels kept from
  // the frame before, it would be blended onto itself.
  clearTo = client.y;
  for (const SDL_Rect& area : imgui_->DrawnAreas()) {
    if (area.y + area.h <= client.y) continue;
    if (area.y < client.y) {
      // The menu bar's edge, reaching into the client area.
      clearTo = std::max(clearTo, area.y + area.h);
    } else if (area.x < client.x || area.x + area.w > client.x + client.w) {
      return std::nullopt;
    }
    if (area.y + area.h > client.y + client.h) return std::nullopt;
    int top = std::max(area.y, client.y) - client.y;
    int bottom = area.y + area.h - client.y;
    if (zoomed) std::tie(top, bottom) = scaler_->SourceRows(top, bottom);
    rows->push_back(RowSpan{top, bottom});
  }
  JoinRows(*rows);
  return rows;
}

void SdlWindow::ClearAround(const SDL_Rect& client) {
  SDL_SetRenderDrawColor(renderer_.get(), 0, 0, 0, 255);
  if (!software_) {
    SDL_RenderClear(renderer_.get());
    return;
  }
  // The client area is drawn over whole: clearing it too would cost a
  // software renderer a pass over every pixel of the screen.
  int width = 0;
  int height = 0;
  SDL_GetRendererOutputSize(renderer_.get(), &width, &height);
  const SDL_Rect around[] = {
      {0, 0, width, client.y},
      {0, client.y + client.h, width, height - client.y - client.h},
      {0, client.y, client.x, client.h},
      {client.x + client.w, client.y, width - client.x - client.w, client.h},
  };
  for (const SDL_Rect& part : around) Blacken(part);
}

bool SdlWindow::Blacken(const SDL_Rect& area) {
  if (area.w <= 0 || area.h <= 0) return false;
  SDL_SetRenderDrawBlendMode(renderer_.get(), SDL_BLENDMODE_NONE);
  SDL_SetRenderDrawColor(renderer_.get(), 0, 0, 0, 255);
  SDL_RenderFillRect(renderer_.get(), &area);
  return true;
}

void SdlWindow::DrawScene(const Scene& scene, const RowSpans* rows) {
  const SDL_Rect client = ViewRect();
  if (!rows) {
    ClearAround(client);
    drawnView_ = client;
    drawnAreas_.reset();
  }
  if (client.w == clientWidth_ && client.h == clientHeight_) {
    SDL_RenderSetViewport(renderer_.get(), &client);
    scene_->Draw(scene, rows);
    SDL_RenderSetViewport(renderer_.get(), nullptr);
    if (rows && drawnAreas_) {
      for (const RowSpan& span : *rows) {
        const int top = std::max(span.top, 0);
        const int bottom = std::min(span.bottom, client.h);
        if (bottom > top)
          drawnAreas_->push_back({client.x, client.y + top, client.w, bottom - top});
      }
    }
    return;
  }
  // Composed in its own pixels, then scaled whole: the layout inside stays
  // exactly as drawn, and the picture is smoothed, not blocky.
  int composedWidth = 0;
  int composedHeight = 0;
  if (composed_)
    SDL_QueryTexture(composed_.get(), nullptr, nullptr, &composedWidth, &composedHeight);
  if (composedWidth != clientWidth_ || composedHeight != clientHeight_) {
    composed_.reset(SDL_CreateTexture(renderer_.get(), OpaqueFormat(), SDL_TEXTUREACCESS_TARGET,
                                      clientWidth_, clientHeight_));
    if (composed_) {
      SDL_SetTextureScaleMode(composed_.get(), SDL_ScaleModeLinear);
      // The composition covers every pixel: it is scaled onto the window,
      // not blended (a blend, or another pixel format, costs a software
      // renderer two more passes over the whole screen).
      SDL_SetTextureBlendMode(composed_.get(), SDL_BLENDMODE_NONE);
    }
    // A new composition holds nothing yet.
    rows = nullptr;
  }
  if (!composed_ || SDL_SetRenderTarget(renderer_.get(), composed_.get()) != 0) return;
  scene_->Draw(scene, rows);
  if (software_ && ScaleComposed(client, rows)) {
    SDL_SetRenderTarget(renderer_.get(), nullptr);
    return;
  }
  SDL_SetRenderTarget(renderer_.get(), nullptr);
  SDL_RenderCopy(renderer_.get(), composed_.get(), nullptr, &client);
  if (drawnAreas_) drawnAreas_->push_back(client);
}

bool SdlWindow::ScaleComposed(const SDL_Rect& target, const RowSpans* rows) {
  // SDL's own renderer draws straight into the window's surface.
  SDL_Surface* surface = SDL_GetWindowSurface(window_.get());
  if (!surface || surface->format->format != OpaqueFormat() || SDL_MUSTLOCK(surface) ||
      target.x < 0 || target.y < 0 || target.x + target.w > surface->w ||
      target.y + target.h > surface->h) {
    return false;
  }
  if (!scaler_ || scaler_->SourceWidth() != clientWidth_ ||
      scaler_->SourceHeight() != clientHeight_ || scaler_->TargetWidth() != target.w ||
      scaler_->TargetHeight() != target.h) {
    scaler_.emplace(clientWidth_, clientHeight_, target.w, target.h);
  }
  const RowSpans all{RowSpan{0, clientHeight_}};
  for (const RowSpan& span : rows ? *rows : all) {
    const auto [first, last] = scaler_->TargetRows(span.top, span.bottom);
    if (last <= first) continue;
    const auto [top, bottom] = scaler_->SourceRows(first, last);
    const SDL_Rect read{0, top, clientWidth_, bottom - top};
    const int pitch = clientWidth_ * 4;
    composedRows_.resize(static_cast<size_t>(pitch) * read.h);
    if (SDL_RenderReadPixels(renderer_.get(), &read, OpaqueFormat(), composedRows_.data(), pitch) !=
        0) {
      return false;
    }
    // What the renderer was asked to draw before lies under these rows.
    SDL_RenderFlush(renderer_.get());
    auto* pixels = static_cast<uint8_t*>(surface->pixels) +
                   static_cast<ptrdiff_t>(target.y + first) * surface->pitch + target.x * 4;
    scaler_->Scale(composedRows_.data(), pitch, top, pixels, surface->pitch, first, last);
    if (drawnAreas_) drawnAreas_->push_back({target.x, target.y + first, target.w, last - first});
  }
  return true;
}

Uint32 SdlWindow::OpaqueFormat() const {
  const Uint32 format = SDL_GetWindowPixelFormat(window_.get());
  return format == SDL_PIXELFORMAT_RGB888 ? format : SDL_PIXELFORMAT_ARGB8888;
}

void SdlWindow::DrawFrame(const Scene& scene, bool liveMenu, const std::function<void()>& popups) {
  BuildOverlay(liveMenu, popups);
  DrawScene(scene);
  imgui_->RenderDrawData();
}

void SdlWindow::BuildOverlay(bool liveMenu, const std::function<void()>& popups) {
  if (menu_) imgui_->AddMenuGlyphs(menu_->items);
  imgui_->BeginFrame();
  if (menu_) {
    imgui_->DrawMenuBar(*menu_, pending_, liveMenu, closeMenus_);
    HoldMinWidth(std::max(kMinWindowWidth, imgui_->MenuBarWidth()));
  }
  closeMenus_ = false;
  if (popups) popups();
  imgui_->EndFrame();
}

void SdlWindow::Compose(const Scene& scene) {
  if (!showChosen_) Show(true);
  const Uint64 start = SDL_GetPerformanceCounter();
  BuildOverlay(true, nullptr);
  const uint64_t overlay = imgui_->DrawDataSignature();
  // Many frames of a drive show what the one before showed (a video of 30
  // frames a second or fewer, needles standing still): the window still
  // shows it, and drawing it again would only cost time.
  // A display-paced present is the loop's clock, so it is never left out.
  const bool shows = (presented_ || composedPending_) && !repaint_ && !vsync_;
  if (shows && overlay == shownOverlay_ && scene == lastScene_) {
    timing_.composeMs = MsBetween(start, SDL_GetPerformanceCounter());
    return;
  }
  // On SDL's own renderer the window still holds that frame: only the rows
  // that changed are drawn.
  const SDL_Rect client = ViewRect();
  std::optional<RowSpans> rows;
  int clearTo = 0;
  if (shows && software_ && overlay == shownOverlay_ && SDL_RectEquals(&client, &drawnView_)) {
    rows = RowsToDraw(scene, client, clearTo);
  }
  if (rows) {
    int width = 0;
    int height = 0;
    SDL_GetRendererOutputSize(renderer_.get(), &width, &height);
    const SDL_Rect menu{0, 0, width, clearTo};
    if (Blacken(menu) && drawnAreas_) drawnAreas_->push_back(menu);
  }
  DrawScene(scene, rows ? &*rows : nullptr);
  imgui_->RenderDrawData();
  timing_.whole = !rows;
  timing_.composeMs = MsBetween(start, SDL_GetPerformanceCounter());
  lastScene_ = scene;
  shownOverlay_ = overlay;
  repaint_ = false;
  composedPending_ = true;
}

void SdlWindow::ShowComposed() {
  timing_.presentMs = 0;
  if (!composedPending_) return;
  const Uint64 start = SDL_GetPerformanceCounter();
  // SDL's own renderer hands the window's pixels to the window system; of
  // a frame drawn in part only what was drawn is handed over, sparing the
  // display server a copy of the whole window.
  const bool shown =
      (SDL_GetWindowFlags(window_.get()) & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED)) == 0;
  const bool inPart = software_ && shown && drawnAreas_ && !drawnAreas_->empty() &&
                      SDL_RenderFlush(renderer_.get()) == 0 &&
                      SDL_UpdateWindowSurfaceRects(window_.get(), drawnAreas_->data(),
                                                   static_cast<int>(drawnAreas_->size())) == 0;
  if (!inPart) SDL_RenderPresent(renderer_.get());
  drawnAreas_.emplace();
  timing_.presentMs = MsBetween(start, SDL_GetPerformanceCounter());
  composedPending_ = false;
  presented_ = true;
}

bool SdlWindow::Screenshot(const std::string& pngPath) {
  if (!presented_) return false;
  // SDL's own renderer keeps the frame as shown; another's presented buffer
  // is gone, and the same frame is drawn again unshown.
  if (!software_) {
    DrawScene(lastScene_);
    imgui_->RenderDrawData();
  }
  return SaveRendererPng(renderer_.get(), pngPath);
}

ModalKey SdlWindow::ModalInput(const SDL_Event& sdl) {
  switch (sdl.type) {
    case SDL_QUIT:
      // SIGINT or SIGTERM: the box gives way, and the program then ends.
      signalled_ = true;
      return ModalKey::Cancel;
    case SDL_WINDOWEVENT:
      imgui_->Feed(sdl);
      repaint_ = true;
      return sdl.window.event == SDL_WINDOWEVENT_CLOSE ? ModalKey::Cancel : ModalKey::None;
    case SDL_RENDER_TARGETS_RESET:
    case SDL_RENDER_DEVICE_RESET:
      DropTextures();
      return ModalKey::None;
    case SDL_KEYUP:
      // Held keys (F2, F4) must still be let go in the game.
      TranslateKey(sdl.key);
      imgui_->Feed(sdl);
      return ModalKey::None;
    case SDL_KEYDOWN:
      // Editing keys of a text field.
      imgui_->Feed(sdl);
      switch (sdl.key.keysym.sym) {
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
          return ModalKey::Ok;
        case SDLK_ESCAPE:
          return ModalKey::Cancel;
        case SDLK_UP:
          return ModalKey::Up;
        case SDLK_DOWN:
          return ModalKey::Down;
        case SDLK_BACKSPACE:
          return ModalKey::Back;
        default:
          return ModalKey::None;
      }
    case SDL_MOUSEMOTION:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEWHEEL:
    case SDL_TEXTINPUT:
      imgui_->Feed(sdl);
      return ModalKey::None;
    default:
      return ModalKey::None;
  }
}

void SdlWindow::RunModal(const std::function<bool(ModalKey)>& frame) {
  const bool hidden = (SDL_GetWindowFlags(window_.get()) & SDL_WINDOW_HIDDEN) != 0;
  if (hidden) SDL_ShowWindow(window_.get());
  // Keys typed before the box appeared must not answer it.
  SDL_FlushEvent(SDL_KEYDOWN);
  SDL_FlushEvent(SDL_TEXTINPUT);
  imgui_->ReleaseKeys();
  // One key per frame, so quick typing moves a selection step by step.
  std::deque<ModalKey> keys;
  for (bool done = false; !done;) {
    SDL_Event sdl;
    if (SDL_WaitEventTimeout(&sdl, keys.empty() ? 20 : 0)) {
      do {
        if (ModalKey key = ModalInput(sdl); key != ModalKey::None) keys.push_back(key);
      } while (SDL_PollEvent(&sdl));
    }
    const ModalKey key = keys.empty() ? ModalKey::None : keys.front();
    if (!keys.empty()) keys.pop_front();
    DrawFrame(lastScene_, false, [&] { done = frame(key); });
    SDL_RenderPresent(renderer_.get());
    presented_ = true;
  }
  // What the loop composed before the box is drawn over: it draws anew.
  composedPending_ = false;
  repaint_ = true;
  if (hidden) SDL_HideWindow(window_.get());
}

void SdlWindow::MessageBox(const std::string& text) {
  if (unattended_) {
    std::cerr << text << '\n';
    return;
  }
  imgui_->AddGlyphs(appTitle_ + text);
  RunModal([&](ModalKey key) { return AnswerBox(appTitle_, text, false, key).has_value(); });
}

bool SdlWindow::Confirm(const std::string& text) {
  if (unattended_) {
    std::cerr << text << '\n';
    return true;
  }
  imgui_->AddGlyphs(appTitle_ + text + "キャンセル");
  std::optional<bool> answer;
  RunModal([&](ModalKey key) {
    answer = AnswerBox(appTitle_, text, true, key);
    return answer.has_value();
  });
  return answer.value_or(false);
}

std::optional<std::string> SdlWindow::OpenFileDialog(const std::string& title,
                                                     const std::string& filterLabel,
                                                     const std::string& pattern) {
  imgui_->AddGlyphs(title + filterLabel);
  FileDialog dialog(*imgui_, pattern);
  RunModal([&](ModalKey key) { return dialog.Frame(title, filterLabel, key); });
  return dialog.Result();
}

std::optional<std::string> SdlWindow::DataFolderDialog(const DataFolderRequest& request) {
  DataFolderForm form(*imgui_, request);
  RunModal([&](ModalKey key) {
    if (!BeginModal(std::string(DataFolderForm::kTitle) + "###varnok_folder")) return false;
    const bool done = form.Draw(FolderKey(key));
    if (done) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    return done;
  });
  return form.Result();
}

bool SdlWindow::SerialSetupDialog(SerialSettings& settings, const std::vector<std::string>& ports) {
  imgui_->AddGlyphs(SerialSetupForm::Captions());
  for (const std::string& port : ports) imgui_->AddGlyphs(port);
  SerialSetupForm form(settings, ports);
  SerialSetupForm::Answer answer = SerialSetupForm::Answer::None;
  RunModal([&](ModalKey key) {
    if (!BeginModal(std::string(SerialSetupForm::kTitle) + "###varnok_serial")) return false;
    answer = form.Draw();
    if (key == ModalKey::Ok) answer = SerialSetupForm::Answer::Ok;
    if (key == ModalKey::Cancel) answer = SerialSetupForm::Answer::Cancel;
    if (answer != SerialSetupForm::Answer::None) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    return answer != SerialSetupForm::Answer::None;
  });
  if (answer != SerialSetupForm::Answer::Ok) return false;
  settings = form.Settings();
  return true;
}

// Without a display SDL quietly falls back to a driver that shows nothing;
// a window nobody can see is no use unless that driver was asked for.
bool OnInvisibleDriver() {
  const char* driver = SDL_GetCurrentVideoDriver();
  const char* asked = SDL_getenv("SDL_VIDEODRIVER");
  return driver && (!asked || !*asked) &&
         (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
}

const char* NamedDisplay() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = SDL_getenv(name);
    if (value && *value) return value;
  }
  return nullptr;
}

// A busy X server turns a new connection away now and then (EAGAIN): a
// display that is named is asked a few times before it counts as missing.
std::unique_ptr<SdlVideo> OpenVideo() {
  constexpr int kAttempts = 5;
  for (int attempt = 1;; ++attempt) {
    auto video = std::make_unique<SdlVideo>();
    const bool shown = video->Ok() && !OnInvisibleDriver();
    if (shown || !NamedDisplay() || attempt == kAttempts) return video;
    video.reset();
    SDL_Delay(100);
  }
}

}  // namespace

std::unique_ptr<Window> CreateSdlWindow(const std::string& title) {
  std::unique_ptr<SdlVideo> video = OpenVideo();
  if (!video->Ok()) {
    std::cerr << "varnok: no video: " << SDL_GetError() << '\n';
    return nullptr;
  }
  if (OnInvisibleDriver()) {
    if (const char* display = NamedDisplay()) {
      std::cerr << "varnok: the display " << display << " does not answer\n";
    } else {
      std::cerr << "varnok: no display to open a window on (DISPLAY and WAYLAND_DISPLAY are not "
                   "set); use --headless to run without one\n";
    }
    return nullptr;
  }
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  // On X11 SDL drops a press that comes with the focus (a click into the
  // driving window after one in the simple cab); every click is meant.
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  // SDL's own renderer composes and scales the cab in a few milliseconds.
  // OpenGL would add the driver's memory to every run (85 MB on Mesa's
  // software rasteriser, where a present also takes 11 ms and more), and SDL
  // would otherwise back even a software window with it. Both yield to the
  // same settings in the environment (SDL_RENDER_DRIVER=opengl for a GPU).
  SDL_SetHintWithPriority(SDL_HINT_RENDER_DRIVER, "software", SDL_HINT_DEFAULT);
  SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
  SdlPtr<SDL_Window> window(SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED,
                                             SDL_WINDOWPOS_CENTERED, 640, 360,
                                             SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE));
  if (!window) {
    std::cerr << "varnok: cannot open a window: " << SDL_GetError() << '\n';
    return nullptr;
  }
  // The least size of the title; a drive's menu bar widens it (HoldMinWidth).
  SDL_SetWindowMinimumSize(window.get(), kMinWindowWidth, kMinWindowHeight);
  ChosenRenderer renderer = CreateWindowRenderer(window.get());
  if (!renderer.renderer) {
    std::cerr << "varnok: cannot draw in the window: " << SDL_GetError() << '\n';
    return nullptr;
  }
  return std::make_unique<SdlWindow>(std::move(video), std::move(window), std::move(renderer),
                                     title);
}

void SetUnattended(Window& window, bool unattended) {
  if (auto* sdl = dynamic_cast<SdlWindow*>(&window)) sdl->SetUnattended(unattended);
}

SDL_Window* SdlWindowHandle(Window& window) {
  auto* sdl = dynamic_cast<SdlWindow*>(&window);
  return sdl ? sdl->Handle() : nullptr;
}

Picture RenderSceneOffscreen(const Scene& scene, int width, int height) {
  Picture frame;
  if (width <= 0 || height <= 0) return frame;
  SdlPtr<SDL_Surface> surface(
      SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888));
  if (!surface) return frame;
  SdlPtr<SDL_Renderer> renderer(SDL_CreateSoftwareRenderer(surface.get()));
  if (!renderer) return frame;
  SceneRenderer drawer(renderer.get());
  drawer.Draw(scene);
  frame.Resize(width, height);
  if (SDL_RenderReadPixels(renderer.get(), nullptr, SDL_PIXELFORMAT_ARGB8888, frame.pixels.data(),
                           width * 4) != 0) {
    return Picture{};
  }
  for (uint32_t& pixel : frame.pixels) pixel |= 0xFF000000u;
  return frame;
}

}  // namespace varnok
