// mascon.dat and the settings file tessaron.dat.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace varnok {

class DataDiagnostics;

struct ProgramSettings {
  // mascon.dat: entries before the first terminator, at most 26.
  static constexpr int kMaxMasconCodes = 26;
  std::vector<std::string> masconCodes;

  // [Disp]
  int videoFrameRate = 0;
  int frameLengthFactor = 0;
  int stafLeft = 0;
  int videoWidth = 0;
  int videoHeight = 0;
  int dispUnused = 0;
  // [Path]
  std::string videoFolder;

  // Handle, stop and label texts.
  std::string forwardText, neutralText, reverseText;  // [Forward] [Neutral] [Reverse]
  std::string stopText, passText, stop2Text;          // [Stop] [Pass] [Stop2]
  std::string neutText, neut2Text;                    // [Neut] [Neut2]
  std::string applyText, maintainText, removeText;    // [Apply] [Maintain] [Remove]
  std::string holdText, hold2Text, ebText;            // [Hold] [Hold2] [EB]
  std::string constText, carsText, tcText;            // [Const] [Cars] [TC]
  std::array<std::string, 2> stopsTexts;              // [Stops]
  std::array<std::string, 2> doorsTexts;              // [Doors]
  std::array<std::string, 3> gearsTexts;              // [Gears]
  static constexpr int kMaxInfoLabels = 100;
  std::vector<std::string> infoLabels;  // [InfoLabel]

  // Main-menu captions; the form's own captions unless the file sets them.
  std::string startCaption = "Start";
  std::string moveCaption = "Move";
  std::string displayCaption = "Display";
  std::string controlCaption = "Controller(&C)";
  std::string saveCaption = "Save(&S)";
};

// Reads exeDir + "mascon.dat". Raises DataError when it cannot be opened (the
// drive then does not start).
void LoadMascon(const std::string& exeDir, ProgramSettings& settings);

// Reads exeDir + "tessaron.dat"; any error raises FatalError
// "stringファイルに誤りがあります", followed on a second line by the file and
// its line at fault (or why the file was not read). With `diagnostics` a
// failing section is noted there instead and the scan goes on.
void LoadSettingsFile(const std::string& exeDir, ProgramSettings& settings,
                      DataDiagnostics* diagnostics = nullptr);

// What a drive needs of the settings the file may leave out: the [Disp] frame
// rate and length factor. Raises the settings file's FatalError naming the
// file and the value missing.
void CheckDriveSettings(const std::string& exeDir, const ProgramSettings& settings);

}  // namespace varnok
