// The simple cab, train settings and help windows as small SDL windows.
#pragma once

#include <memory>

#include "platform/aux_windows.h"
#include "platform/sdl/small_window_sdl.h"

namespace varnok {

// "かんたん運転台": client 241 x 376, right of the driving window.
class SdlSimpleCabWindow final : public SdlSmallWindow {
 public:
  static constexpr int kWidth = 241;
  static constexpr int kHeight = 376;
  static std::unique_ptr<SdlSimpleCabWindow> Create();
  // Draws the view; button clicks go to `events`.
  void Present(const SimpleCabView& view, std::deque<InputEvent>& events);

 private:
  explicit SdlSimpleCabWindow(Parts parts);
  void Draw(const SimpleCabView& view, std::deque<InputEvent>& events);
};

// "列車設定": client 229 x 124, centred on the screen.
class SdlTrainSettingsWindow final : public SdlSmallWindow {
 public:
  static constexpr int kWidth = 229;
  static constexpr int kHeight = 124;
  static std::unique_ptr<SdlTrainSettingsWindow> Create();
  // Draws the view; radio and button clicks go to `events`.
  void Present(const TrainSettingsView& view, std::deque<InputEvent>& events);

 private:
  explicit SdlTrainSettingsWindow(Parts parts);
  void Draw(const TrainSettingsView& view, std::deque<InputEvent>& events);
};

// The help window: client 265 x 331, the text filling it.
class SdlHelpWindow final : public SdlSmallWindow {
 public:
  static constexpr int kWidth = 265;
  static constexpr int kHeight = 331;
  static std::unique_ptr<SdlHelpWindow> Create();
  void Present(const HelpView& view);

 private:
  explicit SdlHelpWindow(Parts parts);
  std::string caption_;
  size_t glyphLines_ = 0;
};

}  // namespace varnok
