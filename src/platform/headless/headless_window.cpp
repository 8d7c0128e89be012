/*
 * Stands in for a window with no display. Setters store values that tests read back, and Present
 * keeps the last scene and counts presents. Dialogs take scripted answers from the front of their
 * queues, and message and confirm texts are echoed to stderr and kept in order.
 */
#include "platform/headless/headless_window.h"

#include <iostream>

namespace varnok {

void HeadlessWindow::SetClientSize(int width, int height) {
  width_ = width;
  height_ = height;
}

void HeadlessWindow::ClientSize(int& width, int& height) const {
  width = width_;
  height = height_;
}

void HeadlessWindow::SetPosition(int x, int y) {
  x_ = x;
  y_ = y;
}

void HeadlessWindow::ScreenSize(int& width, int& height) const {
  width = screenWidth_;
  height = screenHeight_;
}

// Events come out in the order posted; false once the queue is drained.
bool HeadlessWindow::PollEvent(InputEvent& event) {
  if (events_.empty()) return false;
  event = std::move(events_.front());
  events_.pop_front();
  return true;
}

void HeadlessWindow::Present(const Scene& scene) {
  lastScene_ = scene;
  ++presents_;
  // The callback runs after the count is raised, with the menu bar current at this moment.
  if (onPresent) onPresent(scene, menu_);
}

void HeadlessWindow::MessageBox(const std::string& text) {
  std::cerr << text << '\n';
  messages_.push_back(text);
}

bool HeadlessWindow::Confirm(const std::string& text) {
  std::cerr << text << '\n';
  messages_.push_back(text);
  // The text is recorded whether or not an answer is queued; with none, the answer is OK.
  if (confirms_.empty()) return true;
  const bool answer = confirms_.front();
  confirms_.pop_front();
  return answer;
}

std::optional<std::string> HeadlessWindow::OpenFileDialog(const std::string& title,
                                                          const std::string&, const std::string&) {
  fileDialogs_.push_back(title);
  if (openFiles_.empty()) return std::nullopt;
  std::optional<std::string> answer = std::move(openFiles_.front());
  openFiles_.pop_front();
  return answer;
}

std::optional<std::string> HeadlessWindow::DataFolderDialog(const DataFolderRequest& request) {
  dataFolderDialogs_.push_back(request);
  while (!dataFolders_.empty()) {
    std::optional<std::string> answer = std::move(dataFolders_.front());
    dataFolders_.pop_front();
    // A nullopt answer (cancel) returns at once. Without a holdsData test any folder is accepted;
    // a refused folder is reported and the next answer tried.
    if (!answer || !request.holdsData || request.holdsData(*answer)) return answer;
    MessageBox(std::string(kNotADataFolder) + "\n" + *answer);
  }
  return std::nullopt;
}

bool HeadlessWindow::SerialSetupDialog(SerialSettings& settings,
                                       const std::vector<std::string>& ports) {
  serialPortLists_.push_back(ports);
  if (serialSetups_.empty()) return false;
  std::optional<SerialSettings> answer = std::move(serialSetups_.front());
  serialSetups_.pop_front();
  // A cancelled answer leaves `settings` untouched.
  if (answer) settings = *answer;
  return answer.has_value();
}

}  // namespace varnok
