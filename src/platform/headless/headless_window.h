// A window without a display: it keeps what the program asked of it for
// inspection, delivers scripted input and answers dialogs from scripts.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/screen.h"

namespace varnok {

class HeadlessWindow : public Window {
 public:
  // Input the caller posts, delivered in order by PollEvent.
  void Post(InputEvent event) { events_.push_back(std::move(event)); }
  // Answers for the next dialogs; without one Confirm says OK and the
  // open-file dialog is cancelled.
  void QueueConfirm(bool answer) { confirms_.push_back(answer); }
  void QueueOpenFile(std::optional<std::string> answer) { openFiles_.push_back(std::move(answer)); }
  // Answers for the data-folder dialog, tried in turn as a user would: a
  // folder the request refuses is said (kNotADataFolder) and the next answer
  // taken; without one left the dialog is closed.
  void QueueDataFolder(std::optional<std::string> answer) {
    dataFolders_.push_back(std::move(answer));
  }
  // Without one the serial setup dialog is cancelled.
  void QueueSerialSetup(std::optional<SerialSettings> answer) {
    serialSetups_.push_back(std::move(answer));
  }
  void SetScreenSize(int width, int height) {
    screenWidth_ = width;
    screenHeight_ = height;
  }

  // Every MessageBox and Confirm text, in order (also printed to stderr).
  const std::vector<std::string>& Messages() const { return messages_; }
  // Titles of the open-file dialogs shown.
  const std::vector<std::string>& FileDialogs() const { return fileDialogs_; }
  // What each data-folder dialog offered.
  const std::vector<DataFolderRequest>& DataFolderDialogs() const { return dataFolderDialogs_; }
  // The ports each serial setup dialog offered.
  const std::vector<std::vector<std::string>>& SerialSetups() const { return serialPortLists_; }
  const Scene& LastScene() const { return lastScene_; }
  int PresentCount() const { return presents_; }
  const std::string& Title() const { return title_; }
  bool Borderless() const { return borderless_; }
  int X() const { return x_; }
  int Y() const { return y_; }
  int Opacity() const { return opacity_; }
  bool Shown() const { return shown_; }
  const MenuBar* Menu() const { return menu_; }
  // The report window: how often it was shown, and what it showed last.
  int ReportWindowShows() const { return reportShows_; }
  const ReportWindowView& LastReport() const { return lastReport_; }
  double Scale() const override { return scale_; }
  void SetScale(double scale) override { scale_ = scale; }
  bool FullScreen() const override { return fullScreen_; }
  void SetFullScreen(bool on) override { fullScreen_ = on; }
  // Sees every presented scene with the menu bar above it, as it is shown.
  std::function<void(const Scene&, const MenuBar*)> onPresent;

  void SetTitle(const std::string& title) override { title_ = title; }
  void SetBorderless(bool borderless) override { borderless_ = borderless; }
  void SetClientSize(int width, int height) override;
  void ClientSize(int& width, int& height) const override;
  void SetPosition(int x, int y) override;
  void ScreenSize(int& width, int& height) const override;
  void SetOpacity(int alpha) override { opacity_ = alpha; }
  void Show(bool shown) override { shown_ = shown; }
  void SetMenu(const MenuBar* menu) override { menu_ = menu; }

  bool PollEvent(InputEvent& event) override;
  bool Ready() const override { return true; }
  void Present(const Scene& scene) override;
  bool Screenshot(const std::string&) override { return false; }

  void MessageBox(const std::string& text) override;
  bool Confirm(const std::string& text) override;
  std::optional<std::string> OpenFileDialog(const std::string& title,
                                            const std::string& filterLabel,
                                            const std::string& pattern) override;
  std::optional<std::string> DataFolderDialog(const DataFolderRequest& request) override;
  void ShowReportWindow(const ReportWindowView& view) override {
    lastReport_ = view;
    reportShows_++;
  }
  bool SerialSetupDialog(SerialSettings& settings, const std::vector<std::string>& ports) override;

 private:
  std::deque<InputEvent> events_;
  std::deque<bool> confirms_;
  std::deque<std::optional<std::string>> openFiles_;
  std::deque<std::optional<SerialSettings>> serialSetups_;
  std::deque<std::optional<std::string>> dataFolders_;
  std::vector<DataFolderRequest> dataFolderDialogs_;
  std::vector<std::vector<std::string>> serialPortLists_;
  std::vector<std::string> messages_;
  std::vector<std::string> fileDialogs_;
  Scene lastScene_;
  int presents_ = 0;
  std::string title_;
  bool borderless_ = false;
  int width_ = 0;
  int height_ = 0;
  int x_ = 0;
  int y_ = 0;
  int screenWidth_ = 1920;
  int screenHeight_ = 1080;
  int opacity_ = 255;
  bool shown_ = false;
  const MenuBar* menu_ = nullptr;
  ReportWindowView lastReport_;
  int reportShows_ = 0;
  double scale_ = 1;
  bool fullScreen_ = false;
};

}  // namespace varnok
