// What a window shows: a picture list, a sprite table drawn in ascending Z
// (creation order among equal Z), the video picture and overlay texts; an
// optional menu bar above the client area; modal message boxes, the
// open-file dialog and the data-folder dialog.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/aux_windows.h"
#include "platform/data_folder_dialog.h"
#include "platform/input.h"
#include "platform/picture.h"
#include "platform/report_window.h"
#include "platform/serial_port.h"
#include "platform/value_window.h"

namespace varnok {

// A registered picture. A strip holds patterns of patternWidth x patternHeight
// laid out left to right, then top to bottom.
struct ScenePicture {
  std::string key;
  std::shared_ptr<const Picture> picture;
  int patternWidth = 0;  // 0: the whole picture
  int patternHeight = 0;
  bool operator==(const ScenePicture&) const = default;
};

struct Sprite {
  std::string picture;  // key in the picture list
  int x = 0;
  int y = 0;
  int width = 0;  // drawn size; 0: the pattern's own size
  int height = 0;
  int z = 0;
  bool visible = true;
  int pattern = 0;
  int angle = 0;        // 1/1024 turn, clockwise, about the centre
  bool enabled = true;  // stays in the table; false once "freed"
  // Trackside pictures stand in the view ahead: nothing of them shows outside
  // the video picture.
  bool clipToVideo = false;
  bool operator==(const Sprite&) const = default;
};

struct SceneText {
  std::string text;
  int x = 0;
  int y = 0;
  int size = 12;  // pixel height of the font
  uint32_t colour = 0xFFFFFFFFu;
  uint32_t background = 0;  // 0: transparent, else filled box (width x height)
  int width = 0;
  int height = 0;
  bool bold = false;
  bool italic = false;
  bool visible = true;
  bool operator==(const SceneText&) const = default;
};

// A sprite of `key` at (x, y), drawn width x height, at depth z.
Sprite MakeSprite(const std::string& key, int x, int y, int width, int height, int z,
                  bool visible = true);

struct Scene {
  uint32_t background = 0xFF000000u;
  std::vector<ScenePicture> pictures;
  std::vector<Sprite> sprites;
  // The video picture, drawn first at (videoX, videoY) in its own size.
  std::shared_ptr<const Picture> video;
  uint64_t videoVersion = 0;  // bumped whenever `video` changes
  int videoX = 0;
  int videoY = 0;
  // The video area from (videoX, videoY), where texts on the video and
  // trackside sprites are cut; 0: the size of the picture shown there.
  int videoAreaWidth = 0;
  int videoAreaHeight = 0;
  std::vector<SceneText> texts;
  // Texts written on the video picture: drawn after it and before the
  // sprites, placed relative to it and cut at its edges.
  std::vector<SceneText> videoTexts;
  // Texts on the video that nothing may cover (the guidance line): placed and
  // cut as videoTexts, drawn after the sprites.
  std::vector<SceneText> videoTopTexts;
  // Whole-scene offset (the cab view moved up with Shift+Up).
  int offsetX = 0;
  int offsetY = 0;

  // Picture list helpers.
  const ScenePicture* FindPicture(const std::string& key) const;
  void AddPicture(std::string key, std::shared_ptr<const Picture> picture, int patternWidth = 0,
                  int patternHeight = 0);
  // Appends a sprite and returns its index.
  int AddSprite(Sprite sprite);
  // Draw order: indices of visible sprites sorted by Z, creation order within.
  std::vector<int> DrawOrder() const;
  // Draws the same picture (the same video picture at the same version).
  bool operator==(const Scene&) const = default;
};

struct MenuItem {
  std::string name;     // component name, e.g. "start1"
  std::string caption;  // "&" marks the access key
  bool checked = false;
  bool enabled = true;
  bool visible = true;
  std::vector<MenuItem> items;

  MenuItem* Find(const std::string& itemName);
  const MenuItem* Find(const std::string& itemName) const;
};

// The items of a menu bar are its top-level menus; one without sub-items is
// clicked (MenuClick) rather than opened (MenuOpen).
struct MenuBar {
  std::vector<MenuItem> items;
  MenuItem* Find(const std::string& name);
  const MenuItem* Find(const std::string& name) const;
};

// Milliseconds one Present spent drawing the frame, and handing it to the
// screen.
struct PresentTiming {
  double composeMs = 0;
  double presentMs = 0;
  // Drawn whole, not only the rows that changed since the frame before.
  bool whole = true;
};

// Caption without access-key markers: "運転再開(&S)" -> "運転再開(S)".
std::string MenuDisplayCaption(const std::string& caption);

class Window {
 public:
  virtual ~Window() = default;

  virtual void SetTitle(const std::string& title) = 0;
  virtual void SetBorderless(bool borderless) = 0;
  // Client area, without the menu bar.
  virtual void SetClientSize(int width, int height) = 0;
  virtual void ClientSize(int& width, int& height) const = 0;
  virtual void SetPosition(int x, int y) = 0;
  virtual void ScreenSize(int& width, int& height) const = 0;
  virtual void SetOpacity(int alpha) = 0;  // 0..255
  virtual void Show(bool shown) = 0;
  // nullptr: no menu bar.
  virtual void SetMenu(const MenuBar* menu) = 0;

  virtual bool PollEvent(InputEvent& event) = 0;
  // False while the surface cannot be drawn (not yet created, lost).
  virtual bool Ready() const = 0;
  virtual void Present(const Scene& scene) = 0;
  // The frame loop's pair: Compose draws the frame, ShowComposed puts the
  // frame drawn last on the screen. The loop shows each frame as the next
  // one falls due, so frames reach the screen a steady interval apart
  // however long each took to draw. Without a buffer of its own a window
  // shows the frame at once.
  virtual void Compose(const Scene& scene) { Present(scene); }
  virtual void ShowComposed() {}
  // The last presented frame, menu bar included, as a PNG file.
  virtual bool Screenshot(const std::string& pngPath) = 0;

  // Modal boxes titled with the application's title. Japanese text must render.
  virtual void MessageBox(const std::string& text) = 0;
  virtual bool Confirm(const std::string& text) = 0;  // OK / Cancel
  // filterLabel e.g. "列車データファイル (*.dat)", pattern "*.dat". A full path or nullopt.
  virtual std::optional<std::string> OpenFileDialog(const std::string& title,
                                                    const std::string& filterLabel,
                                                    const std::string& pattern) = 0;
  // The data-folder dialog, modal: the folder chosen (absolute, one the
  // request's holdsData accepts), or nullopt when it was closed without one.
  virtual std::optional<std::string> DataFolderDialog(const DataFolderRequest& request) = 0;

  // The serial port's setup dialog: the port (one of `ports` or any path
  // typed in), speed, data bits, stop bits, parity and flow control. True
  // when the user confirmed the settings; they are then in `settings`.
  virtual bool SerialSetupDialog(SerialSettings& settings,
                                 const std::vector<std::string>& ports) = 0;

  // Width in pixels of a text as Present would draw it. Without a font at
  // hand: half the size for ASCII, the full size for anything wider.
  virtual int TextWidth(const SceneText& text);

  // How large the client area shows on the screen (1: in its own pixels),
  // and whether it fills the screen. A new client size keeps the zoom;
  // mouse positions always arrive in client pixels.
  virtual double Scale() const { return 1; }
  virtual void SetScale(double /*scale*/) {}
  virtual bool FullScreen() const { return false; }
  virtual void SetFullScreen(bool /*on*/) {}
  // True when Present waits for the display's next refresh.
  virtual bool PresentWaitsForDisplay() const { return false; }
  virtual PresentTiming LastPresentTiming() const { return {}; }

  // The value display window beside this one: shown or hidden, and what it
  // shows. Its clicks come back through PollEvent as ValueWindow events.
  virtual void ShowValueWindow(bool /*shown*/) {}
  virtual void PresentValueWindow(const ValueWindowView& /*view*/) {}
  // Its last drawn contents as a PNG file; false while it is hidden.
  virtual bool ValueWindowScreenshot(const std::string& /*pngPath*/) { return false; }

  // The run report in a window of its own, shown until the user closes it.
  virtual void ShowReportWindow(const ReportWindowView& /*view*/) {}
  virtual bool ReportWindowScreenshot(const std::string& /*pngPath*/) { return false; }
  // The simple cab, train settings and help windows. The train settings
  // window is modal: while it shows, the other windows take no clicks and
  // keys reach the drive as key presses only, never as characters. Their
  // clicks come back through PollEvent as AuxWindow events; keys typed in
  // them come as this window's own.
  virtual void ShowAuxWindow(AuxWindow /*which*/, bool /*shown*/) {}
  virtual void PresentSimpleCab(const SimpleCabView& /*view*/) {}
  virtual void PresentTrainSettings(const TrainSettingsView& /*view*/) {}
  virtual void PresentHelp(const HelpView& /*view*/) {}
  // The last drawn contents of that window as a PNG file; false while hidden.
  virtual bool AuxWindowScreenshot(AuxWindow /*which*/, const std::string& /*pngPath*/) {
    return false;
  }
};

}  // namespace varnok
