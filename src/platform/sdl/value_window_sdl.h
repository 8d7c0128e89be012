// The value display as a small window beside the driving window.
#pragma once

#include <memory>

#include "platform/sdl/small_window_sdl.h"
#include "platform/value_window.h"

namespace varnok {

class SdlValueWindow final : public SdlSmallWindow {
 public:
  static constexpr int kWidth = 620;
  static constexpr int kHeight = 840;

  // nullptr (after a log line) when SDL cannot make the window.
  static std::unique_ptr<SdlValueWindow> Create();

  void Show(bool shown) override;
  // True while the jump field takes the keys typed in this window.
  bool WantsKeys() const { return editing_; }
  // Draws the view; button and cell clicks go to `events`.
  void Present(const ValueWindowView& view, std::deque<InputEvent>& events);

 private:
  explicit SdlValueWindow(Parts parts);
  void Draw(const ValueWindowView& view, std::deque<InputEvent>& events);

  bool editing_ = false;
  char edit1_[16] = "0";
  size_t logLines_ = 0;
  bool scrollLog_ = false;
};

}  // namespace varnok
