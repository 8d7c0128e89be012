/*
 * Fills ProgramSettings from two files beside the executable. mascon.dat gives its lines up to a
 * terminator as controller codes. tessaron.dat is scanned through a table that pairs each tag with
 * a handler writing straight into the settings, so a section the file leaves out keeps its
 * default. Any exception from the scan becomes the settings file's single FatalError, and
 * CheckDriveSettings later rejects [Disp] values a drive cannot do without.
 */
#include "data/settings.h"

#include <optional>
#include <stdexcept>

#include "data/CommonUtil.h"
#include "data/diagnostics.h"
#include "data/fatal_error.h"
#include "platform/files.h"

namespace varnok {

namespace {

SectionTest Test(std::string tag, std::function<void(LineReader&)> handler) {
  return SectionTest{std::move(tag), std::move(handler), std::string()};
}

// The handler holds `field` by reference, so the test must not outlive the settings it writes.
SectionTest Text(std::string tag, std::string& field) {
  return Test(std::move(tag), [&field](LineReader& in) { field = in.Next(); });
}

template <size_t N>
SectionTest Texts(std::string tag, std::array<std::string, N>& fields) {
  // Takes one line per element in array order; [Gears], for example, fills gearsTexts[0] to [2]
  // from its next three lines.
  return Test(std::move(tag), [&fields](LineReader& in) {
    for (std::string& field : fields) field = in.Next();
  });
}

int FirstField(LineReader& in) { return ToInt(CommaField(in.Next(), 1)); }

constexpr int kMaxFrameLengthFactor = 1000;
constexpr const char* kSettingsError = "stringファイルに誤りがあります";

void ReadDisp(LineReader& in, ProgramSettings& s) {
  const std::string first = in.Next();
  s.videoFrameRate = ToInt(CommaField(first, 1));
  s.frameLengthFactor = ToInt(CommaField(first, 2));
  // How many times a video's frames are counted: no cab video needs more,
  // and the playable length computed from it must stay a frame number.
  if (s.frameLengthFactor < 0 || s.frameLengthFactor > kMaxFrameLengthFactor) {
    // LoadSettingsFile catches this as a plain exception and reports it with the file, the line
    // number and the text of the last line read.
    throw std::out_of_range("frame length factor");
  }
  // Places and sizes on the driving window, with room to spare for any screen.
  constexpr int kMaxPixels = 100'000;
  // Positions may be as low as -100000, while widths and heights start at 0.
  s.stafLeft = InRange(FirstField(in), -kMaxPixels, kMaxPixels);
  s.videoWidth = InRange(FirstField(in), 0, kMaxPixels);
  s.videoHeight = InRange(FirstField(in), 0, kMaxPixels);
  s.dispUnused = FirstField(in);
}

void ReadInfoLabels(LineReader& in, ProgramSettings& s) {
  // Clearing first makes a repeated [InfoLabel] section replace the earlier labels rather than add
  // to them.
  s.infoLabels.clear();
  ReadList(in, [&s](const std::string& line) {
    // Lines past the hundredth still reach this handler but are dropped.
    if (std::ssize(s.infoLabels) < ProgramSettings::kMaxInfoLabels) s.infoLabels.push_back(line);
  });
}

// The tag tests of the settings file, in their fixed order.
std::vector<SectionTest> SettingsTests(ProgramSettings& s) {
  return {
      Test("[Disp]", [&s](LineReader& in) { ReadDisp(in, s); }),
      Text("[Path]", s.videoFolder),
      Text("[Forward]", s.forwardText),
      Text("[Neutral]", s.neutralText),
      Text("[Reverse]", s.reverseText),
      Text("[Stop]", s.stopText),
      Text("[Pass]", s.passText),
      Text("[Stop2]", s.stop2Text),
      Text("[Neut]", s.neutText),
      Text("[Neut2]", s.neut2Text),
      Text("[Apply]", s.applyText),
      Text("[Maintain]", s.maintainText),
      Text("[Remove]", s.removeText),
      Text("[Hold]", s.holdText),
      Text("[Hold2]", s.hold2Text),
      Text("[EB]", s.ebText),
      Text("[Const]", s.constText),
      Text("[Cars]", s.carsText),
      Text("[TC]", s.tcText),
      Texts("[Stops]", s.stopsTexts),
      Texts("[Doors]", s.doorsTexts),
      Texts("[Gears]", s.gearsTexts),
      Test("[InfoLabel]", [&s](LineReader& in) { ReadInfoLabels(in, s); }),
      Text("[Start]", s.startCaption),
      Text("[Move]", s.moveCaption),
      Text("[Display]", s.displayCaption),
      Text("[Control]", s.controlCaption),
      Text("[Save]", s.saveCaption),
  };
}

}  // namespace

void LoadMascon(const std::string& exeDir, ProgramSettings& settings) {
  LineReader in = LineReader::Open(exeDir + "mascon.dat");
  // The codes are gathered apart and moved in at the end, so an exception while reading leaves
  // settings.masconCodes as it was.
  std::vector<std::string> codes;
  while (!in.Eof()) {
    const std::string& line = in.Next();
    if (IsTerminator(line)) break;
    if (std::ssize(codes) < ProgramSettings::kMaxMasconCodes) codes.push_back(line);
  }
  settings.masconCodes = std::move(codes);
}

void CheckDriveSettings(const std::string& exeDir, const ProgramSettings& settings) {
  std::string problem;
  // Both fields default to 0, so 0 means the file gave no value, and only the first missing one is
  // reported; ReadDisp accepts a length factor of 0, but a drive does not.
  if (settings.videoFrameRate <= 0) {
    problem = "[Disp] の映像のフレームレート (1 行目の 1 つ目) がありません";
  } else if (settings.frameLengthFactor <= 0) {
    problem = "[Disp] の映像の長さの倍率 (1 行目の 2 つ目) がありません";
  }
  if (!problem.empty()) {
    throw FatalError(std::string(kSettingsError) + "\n" + DisplayPath(exeDir + "tessaron.dat") +
                     ": " + problem);
  }
}

void LoadSettingsFile(const std::string& exeDir, ProgramSettings& settings,
                      DataDiagnostics* diagnostics) {
  const std::string path = exeDir + "tessaron.dat";
  // This is optional so that the catch can tell a file that failed to open (no reader) from a
  // fault found while scanning it.
  std::optional<LineReader> in;
  try {
    in.emplace(LineReader::Open(path));
    std::optional<ScanWatch> watch;
    if (diagnostics) {
      watch = diagnostics->Watch(path, *in, [] { return FailureMessage(kSettingsError); });
    }
    ScanSections(*in, SettingsTests(settings), nullptr, watch ? &*watch : nullptr);
  } catch (const DataFileError& e) {
    // The error's own text is kept as the second line.
    throw FatalError(std::string(kSettingsError) + "\n" + e.what());
  } catch (const std::exception&) {
    if (!in) throw FatalError(kSettingsError);
    // The message names no file or line: the second line does.
    throw FatalError(std::string(kSettingsError) + "\n" + DisplayPath(path) + ":" +
                     std::to_string(in->LineNumber()) + ": " + in->Current());
  }
}

}  // namespace varnok
