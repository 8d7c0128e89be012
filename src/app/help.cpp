/*
 * Loads the help text from operation.dat into the program-wide window state once per run, then
 * shows, hides and presents it for each drive. The shown flag lives in the drive, while the
 * caption and lines live program-wide. View returns a pointer to the stored lines, so they must
 * not be reassigned while a view is in use.
 */
#include "app/help.h"

#include "data/CommonUtil.h"
#include "drive/drive.h"
#include "platform/files.h"

namespace varnok::help {

namespace {

constexpr const char* kFileName = "operation.dat";

}  // namespace

void FormCreate(AuxWindowsWide& windows, const std::string& dir, Window& window) {
  HelpText& help = windows.help;
  // The flag is set before reading, so a missing file is reported once and never retried.
  if (help.read) return;
  help.read = true;
  const auto bytes = ReadFileBytes(dir + kFileName);
  if (!bytes) {
    window.MessageBox(std::string(kFileName) + "が見つかりません");
    return;
  }
  std::vector<std::string> lines = DecodeDataLines(*bytes);
  // An empty file leaves the caption and lines as they were.
  if (lines.empty()) return;
  help.caption = lines.front();
  help.lines.assign(lines.begin() + 1, lines.end());
}

void menu_d1Click(Drive& d) {
  FormCreate(d.program.auxWindows, d.inputs.exeDir, d.services.window);
  d.auxWindows.helpShown = true;
  d.auxWindows.drawnSeconds = -1;
  d.services.window.ShowAuxWindow(AuxWindow::Help, true);
}

void Close(Drive& d) {
  if (!d.auxWindows.helpShown) return;
  d.auxWindows.helpShown = false;
  d.services.window.ShowAuxWindow(AuxWindow::Help, false);
}

HelpView View(const Drive& d) {
  const HelpText& help = d.program.auxWindows.help;
  return HelpView{help.caption, &help.lines};
}

}  // namespace varnok::help
