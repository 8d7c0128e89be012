/*
 * Checks a data folder for problems before it is driven: the settings file, mascon.dat, every
 * train_*.dat and every line_*.dat. The loaders fill diag_ while they parse, recording their own
 * problems and where each section starts and ends; Checker then turns table row numbers into file
 * lines through those spans and adds problems of its own, such as missing or unreadable pictures
 * and sounds, sound and call-out numbers past their lists, and frames outside the calibration or
 * the video. CheckSettings has to run first, because routes and videos read settings_, and trains_
 * has to be listed before any route is checked. Collect merges both kinds of problem and orders
 * them by file and line, and the free functions at the end wrap Checker and print, sum up and
 * grade the result.
 */
#include "data_check.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>

#include "data/cab.h"
#include "data/fatal_error.h"
#include "data/route.h"
#include "data/settings.h"
#include "data/train.h"
#include "platform/ffmpeg/ffmpeg_video_reader.h"
#include "platform/ffmpeg/ffmpeg_wav.h"
#include "platform/files.h"
#include "platform/pictures/picture_loader.h"
#include "platform/screen.h"
#include "platform/sound_device.h"
#include "presentation/video.h"
#include "route/route_setup.h"

namespace varnok {

namespace {

// Highest sound number a channel exists for; the number checks below warn about anything above it.
constexpr int kLastChannel = SoundDevice::kChannels - 1;
// [KankoSound1] fills the call-out list up to here; [KankoSound2] follows.
constexpr int kKankoSound2First = 22;

// Lowers ASCII letters only. The cast to unsigned char keeps std::tolower defined for bytes above
// 127, such as cp932 or UTF-8 name bytes.
std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Data files of one kind in `dir`, by name.
std::vector<std::string> DataFiles(const std::string& dir, const std::string& prefix) {
  // Names keep their case on disk; only a lowered copy is tested, so "LINE_01.DAT" passes for the
  // prefix "line_". Callers must pass the prefix in lower case.
  std::vector<std::string> names;
  // With an error code the iterator does not throw: a missing or unreadable folder simply yields
  // no names.
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    const std::string name = entry.path().filename().string();
    const std::string lower = Lower(name);
    if (entry.is_regular_file(ec) && lower.starts_with(prefix) && lower.ends_with(".dat")) {
      names.push_back(name);
    }
  }
  // A byte-wise sort, so upper-case names come before lower-case ones. This order decides both the
  // order files are checked in and the order Collect lists them in.
  std::sort(names.begin(), names.end());
  return names;
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// A reason without the path the platform put in front of it.
std::string Reason(const std::string& text, const std::string& path) {
  // Tries the path as given, then its display form, and removes only the first "path: " prefix
  // that matches. For example "/d/a.bmp: bad header" with path "/d/a.bmp" becomes "bad header".
  for (const std::string& shown : {path, DisplayPath(path)}) {
    const std::string prefix = shown + ": ";
    if (text.starts_with(prefix)) return text.substr(prefix.size());
  }
  return text;
}

// One instance per check. Problems, caches and spans pile up in its fields across calls, and
// Collect reads all of them.
class Checker {
 public:
  // The trailing slash lets every check build a path as dir_ + name. An empty dir_ stays empty, so
  // names are then taken as relative paths.
  explicit Checker(std::string dir) : dir_(std::move(dir)) {
    if (!dir_.empty() && dir_.back() != '/') dir_ += '/';
  }

  // Run checks the whole folder; RunRoute checks the settings, mascon.dat and one route only.
  std::vector<DataProblem> Run();
  std::vector<DataProblem> RunRoute(const std::string& name);
  // Only meaningful after Run or RunRoute; before that it is 0.
  int FilesRead() const { return filesRead_; }

 private:
  // A line of 0 means no line is known; PrintProblems then prints just the file.
  void Add(const std::string& file, int line, bool error, std::string message) {
    found_.push_back(DataProblem{file, line, error, std::move(message)});
  }
  void Warn(const std::string& file, int line, std::string message) {
    Add(file, line, false, std::move(message));
  }

  // The line of value line `k` (from 0) of the section `tag`, as the last scan
  // of `file` read it; 0 when the file has no such section.
  int Line(const std::string& file, const std::string& tag, int k) const {
    const SectionSpan* span = diag_.Section(file, tag);
    return span ? span->tagLine + 1 + k : 0;
  }
  // True only when the last load of the file met this section.
  bool Has(const std::string& file, const std::string& tag) const {
    return diag_.Section(file, tag) != nullptr;
  }
  // Row `k` of a list whose ";" lines are comments and take no row.
  int CommentedRowLine(const std::string& file, const std::string& tag, int k);
  const std::vector<std::string>& Lines(const std::string& file);

  void Picture(const std::string& file, const std::string& tag, int k, const std::string& name,
               bool required = true);
  void Sound(const std::string& file, const std::string& tag, int k, const std::string& name);
  void TrainSoundNumber(const std::string& file, const std::string& tag, int k, int number,
                        int listed);
  void RouteSoundNumber(const std::string& file, int line, int number, int listed);
  void ListIndex(const std::string& file, int line, int index, int count, const char* list);

  void CheckSettings();
  void CheckMasconCodes();
  void CheckTrain(const std::string& name);
  void CheckTrainPictures(const std::string& file, const CabLayout& cab);
  void CheckTrainSounds(const std::string& file, const TrainSpec& t);
  void CheckRoute(const std::string& name);
  void CheckRouteFiles(const std::string& file, const RouteData& r);
  void CheckRouteNumbers(const std::string& file, const RouteData& r);
  void CheckCalibration(const std::string& file, const RouteData& r);
  void CheckVideo(const std::string& file, const RouteData& r);
  std::vector<DataProblem> Collect();

  std::string dir_;
  int filesRead_ = 0;
  // Written by each loader it is passed to: it is the source of the section spans and of the
  // loaders' own problem reports.
  DataDiagnostics diag_;
  // Loaded by CheckSettings; CheckRoute and CheckVideo read it afterwards.
  ProgramSettings settings_;
  // Train file names found in the folder, used both for checking trains and for matching the train
  // a [Monitor] section names.
  std::vector<std::string> trains_;
  std::vector<DataProblem> found_;
  // Sections in which a picture or sound was found broken: the loader's own
  // report of it (on a nearby line) is left out.
  std::vector<std::pair<std::string, SectionSpan>> brokenSections_;
  // Keyed by resolved path, so a file that many sections name is loaded only once and is reported
  // with the same text every time.
  std::map<std::string, std::string> fileProblems_;  // by resolved path; "" fine
  // File contents split into lines, read once per file for CommentedRowLine and [Monitor].
  std::map<std::string, std::vector<std::string>> lines_;
};

const std::vector<std::string>& Checker::Lines(const std::string& file) {
  // A file that cannot be read is cached as an empty list, so callers find no lines in it and
  // never retry.
  auto cached = lines_.find(file);
  if (cached == lines_.end()) {
    const auto bytes = ReadFileBytes(file);
    cached =
        lines_.emplace(file, bytes ? DecodeDataLines(*bytes) : std::vector<std::string>{}).first;
  }
  return cached->second;
}

// Walks from the line after the tag to the span's last line, never past the end of the file. It
// returns 0 when the section is missing or has fewer than k + 1 rows.
int Checker::CommentedRowLine(const std::string& file, const std::string& tag, int k) {
  const SectionSpan* span = diag_.Section(file, tag);
  if (!span) return 0;
  const std::vector<std::string>& lines = Lines(file);
  for (int line = span->tagLine + 1; line <= span->lastLine && line <= std::ssize(lines); ++line) {
    const std::string& text = lines[static_cast<size_t>(line - 1)];
    if (!text.empty() && text[0] == ';') continue;
    if (k-- == 0) return line;
  }
  return 0;
}

void Checker::Picture(const std::string& file, const std::string& tag, int k,
                      const std::string& name, bool required) {
  // An empty name means no picture was given, and that is not a problem.
  if (name.empty()) return;
  const std::string path = dir_ + name;
  // The resolved path is used as the cache key; the path as written is what gets tested and
  // loaded.
  const std::string resolved = ResolvePath(path);
  auto known = fileProblems_.find(resolved);
  if (known == fileProblems_.end()) {
    std::string problem;
    if (!FileExists(path)) {
      problem = "is missing";
    } else {
      try {
        // The loaded picture is thrown away: only whether loading throws matters here.
        LoadPicture(path);
      } catch (const PictureError& e) {
        // The error text may begin with either the resolved or the written path; both prefixes are
        // removed.
        problem = "cannot be read (" + Reason(Reason(e.what(), resolved), path) + ")";
      }
    }
    // An empty text is cached too, meaning the file is fine, so a later lookup neither loads it
    // again nor reports it.
    known = fileProblems_.emplace(resolved, problem).first;
  }
  if (known->second.empty()) return;
  // `required` picks error over warning; an optional picture that is broken only warns.
  Add(file, Line(file, tag, k), required,
      "picture " + Quoted(DisplayPath(name)) + " " + known->second);
  // The span lets Collect drop the loader's own report about this section, so the broken file is
  // not reported twice.
  if (const SectionSpan* span = diag_.Section(file, tag)) brokenSections_.emplace_back(file, *span);
}

void Checker::Sound(const std::string& file, const std::string& tag, int k,
                    const std::string& name) {
  // As in Picture, an empty name is skipped. Here the WAV is loaded through the resolved path, and
  // a problem is always an error.
  if (name.empty()) return;
  const std::string path = dir_ + name;
  const std::string resolved = ResolvePath(path);
  auto known = fileProblems_.find(resolved);
  if (known == fileProblems_.end()) {
    std::string problem;
    std::string error;
    if (!FileExists(path)) {
      problem = "is missing";
    } else if (!LoadWav(resolved, &error)) {
      problem = "cannot be read (" + Reason(error, resolved) + ")";
    }
    known = fileProblems_.emplace(resolved, problem).first;
  }
  if (known->second.empty()) return;
  Add(file, Line(file, tag, k), true, "sound " + Quoted(DisplayPath(name)) + " " + known->second);
}

void Checker::TrainSoundNumber(const std::string& file, const std::string& tag, int k, int number,
                               int listed) {
  // Numbers from a section the file does not have are not checked, and neither are negative
  // numbers.
  if (!Has(file, tag) || number < 0) return;
  const int line = Line(file, tag, k);
  // The channel limit is tested first, so a number past both limits gets only the channel warning.
  // Numbers count from 0: with 5 sounds listed, 5 is already past them.
  if (number > kLastChannel) {
    Warn(file, line,
         "sound number " + std::to_string(number) + " is past channel " +
             std::to_string(kLastChannel));
  } else if (number >= listed) {
    Warn(file, line,
         "sound number " + std::to_string(number) + " is past the " + std::to_string(listed) +
             " sounds of [DriveSound]");
  }
}

// The same two tests as TrainSoundNumber, but the caller supplies the line and no section is
// required.
void Checker::RouteSoundNumber(const std::string& file, int line, int number, int listed) {
  if (number < 0) return;
  if (number > kLastChannel) {
    Warn(file, line,
         "route sound " + std::to_string(number) + " is past channel " +
             std::to_string(kLastChannel));
  } else if (number >= listed) {
    Warn(file, line,
         "route sound " + std::to_string(number) + " is past the " + std::to_string(listed) +
             " sounds of [SoundData]");
  }
}

void Checker::ListIndex(const std::string& file, int line, int index, int count, const char* list) {
  // Indexes count from 0, so an index equal to the count is already past the list: with 3 entries,
  // index 3 warns. Negative indexes are skipped.
  if (index < 0 || index < count) return;
  Warn(file, line,
       "call-out " + std::to_string(index) + " is past the " + std::to_string(count) +
           " entries of " + list);
}

// A settings failure is recorded but the check goes on to mascon.dat. CheckMasconCodes runs only
// when LoadMascon succeeds, and any exception from either call is reported as one error on
// mascon.dat.
void Checker::CheckSettings() {
  const std::string settingsFile = dir_ + "tessaron.dat";
  try {
    // Passing &diag_ makes the settings file's sections and problems part of the report.
    LoadSettingsFile(dir_, settings_, &diag_);
  } catch (const FatalError& e) {
    Add(settingsFile, 0, true, e.what());
  }
  try {
    LoadMascon(dir_, settings_);
    CheckMasconCodes();
  } catch (const std::exception&) {
    Add(dir_ + "mascon.dat", 0, true, "cannot be read: a drive does not start without it");
  }
}

// A serial master controller's line acts when its first five characters equal
// a code, so a longer code never matches, an empty one matches every empty
// line, and a code given twice does both things.
void Checker::CheckMasconCodes() {
  // Entry k names what code k does; it is used only in the messages.
  static const char* const kMeanings[] = {"power 1",
                                          "power 2",
                                          "power 3",
                                          "power 4",
                                          "power 5",
                                          "power 6",
                                          "neutral",
                                          "brake 1",
                                          "brake 2",
                                          "brake 3",
                                          "brake 4",
                                          "brake 5",
                                          "brake 6",
                                          "brake 7",
                                          "brake 8",
                                          "brake 9",
                                          "reverser forward",
                                          "reverser neutral",
                                          "reverser reverse",
                                          "ATS confirmation",
                                          "horn",
                                          "doors",
                                          "next announcement"};
  // Codes past this count are not checked at all.
  constexpr size_t kUsed = std::size(kMeanings);
  constexpr size_t kCompared = 5;
  const std::string file = dir_ + "mascon.dat";
  const std::vector<std::string>& codes = settings_.masconCodes;
  auto name = [&](size_t k) { return "code " + std::to_string(k) + " (" + kMeanings[k] + ")"; };
  // A mascon file with fewer codes than meanings has only the codes it holds checked.
  for (size_t k = 0; k < std::min(codes.size(), kUsed); ++k) {
    // Code k is taken to sit on line k + 1 of mascon.dat.
    const int line = static_cast<int>(k) + 1;
    const std::string& code = codes[k];
    if (code.empty()) {
      Warn(file, line, name(k) + " is empty: an empty line from the controller would act as it");
    } else if (code.size() > kCompared) {
      Warn(file, line,
           name(k) + " \"" + code + "\" is longer than the " + std::to_string(kCompared) +
               " characters compared, so it never matches");
    }
    // Only earlier codes are compared, so a pair is reported once, at its later code, naming the
    // first earlier match. Empty codes are left out here because they already got their own
    // warning.
    for (size_t j = 0; j < k; ++j) {
      if (!code.empty() && codes[j] == code) {
        Warn(file, line,
             name(k) + " \"" + code + "\" is also " + name(j) + ": a line acts as both");
        break;
      }
    }
  }
}

void Checker::CheckTrainPictures(const std::string& file, const CabLayout& cab) {
  // Each lamp names its picture on the first value line of its section, hence k = 0.
  const std::pair<const char*, const Lamp*> lamps[] = {
      {"[Panel]", &cab.panel},          {"[Panel2]", &cab.panel2},
      {"[Lamp_Door]", &cab.lampDoor},   {"[Lamp_Power]", &cab.lampPower},
      {"[Lamp_EB]", &cab.lampEB},       {"[Lamp_Gen]", &cab.lampGen},
      {"[Lamp_Air]", &cab.lampAir},     {"[Lamp_Fin]", &cab.lampFin},
      {"[Lamp_Ele]", &cab.lampEle},     {"[Lamp_Ats1]", &cab.lampAts1},
      {"[Lamp_Ats2]", &cab.lampAts2},   {"[Lamp_Ats3]", &cab.lampAts3},
      {"[Lamp_TASC1]", &cab.lampTASC1}, {"[Lamp_TASC2]", &cab.lampTASC2},
      {"[Lamp_TASC3]", &cab.lampTASC3}, {"[Lamp_ATSP1]", &cab.lampATSP1},
      {"[Lamp_ATSP2]", &cab.lampATSP2}, {"[Lamp_Fwd]", &cab.lampFwd},
      {"[Lamp_Back]", &cab.lampBack},   {"[Lamp_Stop]", &cab.lampStop},
      {"[Lamp_Const]", &cab.lampConst},
  };
  for (const auto& [tag, lamp] : lamps) Picture(file, tag, 0, lamp->name);
  const std::pair<const char*, const Meter*> needles[] = {
      {"[Needle_Speed]", &cab.needleSpeed}, {"[Needle_Brake]", &cab.needleBrake},
      {"[Needle_MR]", &cab.needleMR},       {"[Needle_ER]", &cab.needleER},
      {"[Needle_BC]", &cab.needleBC},       {"[Needle_BP]", &cab.needleBP},
      {"[Needle_SAP]", &cab.needleSAP},     {"[Needle_V]", &cab.needleV},
      {"[Needle_I]", &cab.needleI},         {"[Needle_BC_L]", &cab.needleBCL},
      {"[Needle_MR_L]", &cab.needleMRL},    {"[Needle_Ip_L]", &cab.needleIpL},
      {"[Needle_Ib_L]", &cab.needleIbL},
  };
  // Needles name their picture on the first value line too.
  for (const auto& [tag, needle] : needles) Picture(file, tag, 0, needle->name);
  // A picture strip names its file on its fifth line.
  const std::pair<const char*, const PictureStrip*> strips[] = {
      {"[Lamp_signal]", &cab.lampSignal},        {"[NotchImageP]", &cab.notchImageP},
      {"[NotchImageB]", &cab.notchImageB},       {"[NotchImageP2]", &cab.notchImageP2},
      {"[NotchImageB2]", &cab.notchImageB2},     {"[GearImageList]", &cab.gearImageList},
      {"[GearImageList2]", &cab.gearImageList2}, {"[Digi_Speed]", &cab.digiSpeed},
  };
  for (const auto& [tag, strip] : strips) Picture(file, tag, 4, strip->file);
  for (int i = 0; i < cab.others.count; ++i) Picture(file, "[Others]", 3 * i, cab.others[i].name);
}

void Checker::CheckTrainSounds(const std::string& file, const TrainSpec& t) {
  // [DriveSound] lists one sound file per line.
  for (int k = 0; k < t.driveSound.count; ++k) Sound(file, "[DriveSound]", k, t.driveSound[k]);
  for (int i = 0; i < t.engineSound1.count; ++i) {
    // Each [EngineSound1] entry spans 14 lines and each [EngineSound3] entry 9, with the file on
    // the first line of each.
    Sound(file, "[EngineSound1]", 14 * i, t.engineSound1[i].index);
  }
  for (int j = 0; j < t.engineSound3.count; ++j) {
    Sound(file, "[EngineSound3]", 9 * j, t.engineSound3[j].index);
  }

  // Sound numbers pick from the [DriveSound] files, so a number at or past their count has no
  // sound behind it.
  const int listed = t.driveSound.count;
  auto number = [&](const char* tag, int k, int value) {
    TrainSoundNumber(file, tag, k, value, listed);
  };
  // Both numbers of pair k come from value line k.
  auto pairs = [&](const char* tag, const auto& table) {
    for (int k = 0; k < table.count; ++k) {
      number(tag, k, table[k].first);
      number(tag, k, table[k].second);
    }
  };
  // Value j of a list is checked against value line j.
  auto list = [&](const char* tag, const auto& values) {
    int k = 0;
    for (int value : values) number(tag, k++, value);
  };
  auto horn = [&](const char* tag, const HornSound& h) {
    list(tag, std::array<int, 4>{h.start, h.continue1, h.continue2, h.end});
  };
  pairs("[Sound_BK]", t.soundBK);
  pairs("[Sound_BR]", t.soundBR);
  pairs("[Sound_BA]", t.soundBA);
  list("[Sound_PA]", t.soundPA);
  list("[Sound_PR]", t.soundPR);
  list("[Sound_PK]", t.soundPK);
  list("[Sound_Rev]", t.soundRev);
  list("[Sound_Apply]", t.soundApply);
  list("[Sound_Hasten]", t.soundHasten);
  list("[EngineSound2]", t.engineSound2);
  horn("[Sound_Horn2]", t.soundHorn2);
  horn("[Sound_Horn4]", t.soundHorn4);
  const std::pair<const char*, int> singles[] = {
      {"[Sound_EB]", t.soundEB},
      {"[Sound_Ats1]", t.soundAts1},
      {"[Sound_Ats2]", t.soundAts2},
      {"[Sound_Ats3]", t.soundAts3},
      {"[Sound_Atc]", t.soundAtc},
      {"[Sound_Horn]", t.soundHorn},
      {"[Sound_Horn3]", t.soundHorn3},
      {"[Sound_DoorOpen]", t.soundDoorOpen},
      {"[Sound_DoorClose]", t.soundDoorClose},
      {"[Sound_EBring]", t.soundEBring},
      {"[Sound_squeak]", t.soundSqueak},
      {"[CP_Start]", t.cpStart},
      {"[CP_Cnt]", t.cpCnt},
      {"[CP_End]", t.cpEnd},
      {"[Stop]", t.stop},
      {"[Buzzer]", t.buzzer},
      {"[DepSign]", t.depSign},
      {"[ATS_Warn]", t.atsWarn},
  };
  // Each single number sits on its section's first value line.
  for (const auto& [tag, value] : singles) number(tag, 0, value);
  for (int k = 0; k < t.switchSound.count; ++k) number("[SwitchSound]", k, t.switchSound[k].sound);
  // [CurrentP]: three header lines, then a row per line.
  for (int k = 0; k < t.currentP.rows.count; ++k) {
    number("[CurrentP]", 3 + k, t.currentP.rows[k].sound);
  }
}

void Checker::CheckTrain(const std::string& name) {
  const std::string file = dir_ + name;
  TrainSpec train;
  CabLayout cab;
  Scene scene;
  try {
    // The scene is loaded only because the loader needs one; it is not checked.
    LoadTrainFile(dir_, name, train, cab, scene, &diag_);
  } catch (const FatalError& e) {
    Add(file, 0, true, e.what());
    // Without a loaded train and cab there is nothing more to check in this file.
    return;
  }
  CheckTrainPictures(file, cab);
  CheckTrainSounds(file, train);
}

void Checker::CheckRouteFiles(const std::string& file, const RouteData& r) {
  // The start picture is only shown while paused; without it nothing stops.
  for (int k = 0; k < 3; ++k) Picture(file, "[Staf]", k, r.staf[static_cast<size_t>(k)], k != 1);
  // Sign and signal image rows are one per line, row i on value line i.
  for (size_t i = 0; i < r.signImages.size(); ++i) {
    Picture(file, "[SignImageList]", static_cast<int>(i), r.signImages[i].file);
  }
  for (size_t i = 0; i < r.signalImages.size(); ++i) {
    Picture(file, "[SignalImageList]", static_cast<int>(i), r.signalImages[i].file);
  }
  // [Monitor]: the picture for the train it names, on the section's sixth
  // line (the loader read the lines after the first only for that train).
  if (const SectionSpan* span = diag_.Section(file, "[Monitor]")) {
    const std::vector<std::string>& lines = Lines(file);
    // Train names are compared without ASCII letter case, as the folder's file names are.
    const std::string train = Lower(r.monitor.trainName);
    // The picture is checked only when the named train is one of the folder's train files.
    const bool ours = std::any_of(trains_.begin(), trains_.end(),
                                  [&](const std::string& t) { return Lower(t) == train; });
    const auto picture = static_cast<size_t>(span->tagLine + 5);
    // The size test keeps a file that ends early from being read past its end.
    if (ours && picture < lines.size()) Picture(file, "[Monitor]", 5, lines[picture]);
  }
  for (int k = 0; k < r.soundData.count; ++k) Sound(file, "[SoundData]", k, r.soundData[k]);
  // [KankoSound1] entries are checked only when the file has that section.
  if (Has(file, "[KankoSound1]")) {
    for (size_t k = 0; k < r.kankoSound1.size(); ++k) {
      Sound(file, "[KankoSound1]", static_cast<int>(k), r.kankoSound1[k]);
    }
  }
  // [KankoSound2] names one file per line, entry n on value line n.
  for (int n = 0; n < r.kankoSound2.count; ++n)
    Sound(file, "[KankoSound2]", n, r.kankoSound2[n].file);
  for (int k = 0; k < r.otherKanko.count; ++k) Sound(file, "[OtherKanko]", k, r.otherKanko[k]);
  for (int k = 0; k < r.limitKanko.count; ++k) Sound(file, "[LimitKanko]", k, r.limitKanko[k]);
}

void Checker::CheckRouteNumbers(const std::string& file, const RouteData& r) {
  const int listed = r.soundData.count;
  // All three station numbers sit on the station's one line.
  for (int i = 0; i < r.stations.count; ++i) {
    const StationData& s = r.stations[i];
    const int line = Line(file, "[Station]", i);
    RouteSoundNumber(file, line, s.arrsound, listed);
    RouteSoundNumber(file, line, s.depsound, listed);
    // A back sound of 0 is not checked; the arrival and departure sounds are checked even at 0.
    if (s.bcksound != 0) RouteSoundNumber(file, line, s.bcksound, listed);
  }
  for (int k = 0; k < r.sounds.count; ++k) {
    // [Sound] and [Sound2] may hold ";" comment lines, so their rows are mapped through
    // CommentedRowLine rather than Line.
    RouteSoundNumber(file, CommentedRowLine(file, "[Sound]", k), r.sounds[k].sound, listed);
  }
  for (int k = 0; k < r.sound2.count; ++k) {
    RouteSoundNumber(file, CommentedRowLine(file, "[Sound2]", k), r.sound2[k].sound, listed);
  }
  for (int k = 0; k < r.doppler.count; ++k) {
    RouteSoundNumber(file, Line(file, "[Doppler]", k), r.doppler[k].sound, listed);
  }
  for (int k = 0; k < r.movieSwitch.count; ++k) {
    // Only switch type 2 carries a sound number.
    if (r.movieSwitch[k].swtype == 2) {
      RouteSoundNumber(file, Line(file, "[MovieSwitch]", k), r.movieSwitch[k].sound, listed);
    }
  }
  // Call-outs are the [KankoSound1] slots 0 to 21 followed by the [KankoSound2] entries: with 3 of
  // those, indexes 0 to 24 are valid.
  const int callouts = kKankoSound2First + r.kankoSound2.count;
  const char* kCalloutList = "[KankoSound1] and [KankoSound2]";
  if (Has(file, "[Announce]")) {
    // Both of the announcement's header sounds are on its first value line.
    RouteSoundNumber(file, Line(file, "[Announce]", 0), r.announce.soundA, listed);
    RouteSoundNumber(file, Line(file, "[Announce]", 0), r.announce.soundB, listed);
    // Announcement rows count from 1, and row j sits on value line j.
    for (int j = 1; j <= r.announce.Count(); ++j) {
      const AnnounceRow& row = r.announce.Row(j);
      RouteSoundNumber(file, Line(file, "[Announce]", j), row.sound, listed);
      // A follow-up of 0 is not checked.
      if (row.followUp != 0)
        ListIndex(file, Line(file, "[Announce]", j), row.followUp, callouts, kCalloutList);
    }
  }
  for (int k = 0; k < r.stationKanko.count; ++k) {
    const int value = r.stationKanko[k].value;
    // Values of 999 and above are not checked as call-out indexes.
    if (value < 999)
      ListIndex(file, Line(file, "[StationKanko]", k), value, callouts, kCalloutList);
  }
  for (int k = 0; k < r.signalKanko.count; ++k) {
    const int value = r.signalKanko[k].value;
    if (value < 999) ListIndex(file, Line(file, "[SignalKanko]", k), value, callouts, kCalloutList);
  }
  for (int k = 0; k < r.crosses.count; ++k) {
    ListIndex(file, Line(file, "[Cross]", k), r.crosses[k].calloutIndex, callouts, kCalloutList);
  }
  for (int k = 0; k < r.signs.count; ++k) {
    const SignRow& row = r.signs[k];
    const int line = Line(file, "[Sign]", k);
    // With a delay, pattern + 1 must exist as well: with 4 [OtherKanko] entries, pattern 3 and
    // delay 1 warns about 4.
    ListIndex(file, line, row.pattern, r.otherKanko.count, "[OtherKanko]");
    if (row.delay > 0) ListIndex(file, line, row.pattern + 1, r.otherKanko.count, "[OtherKanko]");
  }
  for (int k = 0; k < r.speedLimits.count; ++k) {
    const SpeedLimitData& row = r.speedLimits[k];
    const int line = Line(file, "[SpeedLimit]", k);
    ListIndex(file, line, row.calloutIndex, r.limitKanko.count, "[LimitKanko]");
    // A release call-out of 0 is not checked.
    if (row.releaseCallout != 0)
      ListIndex(file, line, row.releaseCallout, r.limitKanko.count, "[LimitKanko]");
  }
}

void Checker::CheckCalibration(const std::string& file, const RouteData& r) {
  const auto& units = r.speedUnits;
  for (int k = 0; k < units.count; ++k) {
    const SpeedUnitRow& row = units[k];
    const int line = Line(file, "[SpeedUnit]", k);
    // Equal start and end frames are warned about too.
    if (row.endFrame <= row.startFrame) {
      Warn(file, line,
           "calibration row " + std::to_string(row.startFrame) + ".." +
               std::to_string(row.endFrame) + " holds no frames");
    }
    // The first row has no row before it to compare with.
    if (k == 0) continue;
    const int before = units[k - 1].endFrame;
    // A row may start exactly where the previous one ends. After 0..100, a start of 100 passes,
    // 101 is a gap and 90 is an overlap.
    if (row.startFrame > before) {
      Warn(file, line,
           "[SpeedUnit] gap: frames " + std::to_string(before) + ".." +
               std::to_string(row.startFrame) + " are not calibrated");
    } else if (row.startFrame < before) {
      Warn(file, line,
           "[SpeedUnit] row starts at frame " + std::to_string(row.startFrame) +
               ", inside the row before (up to " + std::to_string(before) + ")");
    }
  }
  // Inclusive at both ends and over every row, so this test does not depend on the rows being in
  // order.
  auto calibrated = [&units](int frame) {
    return std::any_of(units.begin(), units.end(), [frame](const SpeedUnitRow& row) {
      return row.startFrame <= frame && frame <= row.endFrame;
    });
  };
  auto check = [&](const char* tag, int k, int frame) {
    if (calibrated(frame)) return;
    Warn(file, Line(file, tag, k),
         "frame " + std::to_string(frame) +
             " lies outside the [SpeedUnit] calibration: its distance "
             "is taken as 0");
  };
  for (int k = 0; k < r.stations.count; ++k) check("[Station]", k, r.stations[k].Start);
  for (int k = 0; k < r.signals.count; ++k) check("[Signal]", k, r.signals[k].passFrame);
  for (int k = 0; k < r.speedLimits.count; ++k)
    check("[SpeedLimit]", k, r.speedLimits[k].startFrame);
  // Only field3 of the speed-check rows is checked as a frame.
  const std::pair<const char*, const FixedTable<SpeedCheckData, RouteData::kMaxRows>*> checks[] = {
      {"[SpeedCheck1]", &r.speedCheck1},
      {"[SpeedCheck2]", &r.speedCheck2},
      {"[SpeedCheck3]", &r.speedCheck3}};
  for (const auto& [tag, rows] : checks) {
    for (int k = 0; k < rows->count; ++k) check(tag, k, (*rows)[k].field3);
  }
  for (int k = 0; k < r.trafficSignals.count; ++k) {
    check("[TrafficSignal]", k, r.trafficSignals[k].frame);
    // A stop frame of 0 is not checked.
    if (r.trafficSignals[k].stopFrame != 0)
      check("[TrafficSignal]", k, r.trafficSignals[k].stopFrame);
  }
  for (int k = 0; k < r.doppler.count; ++k) check("[Doppler]", k, r.doppler[k].frame);
  for (int k = 0; k < r.tunnels.count; ++k) {
    check("[Tunnel]", k, r.tunnels[k].startFrame);
    check("[Tunnel]", k, r.tunnels[k].endFrame);
  }

  // Stations must start strictly later than the one before, so two stations on the same frame
  // warn.
  for (int k = 1; k < r.stations.count; ++k) {
    const StationData& s = r.stations[k];
    const StationData& before = r.stations[k - 1];
    if (s.Start > before.Start) continue;
    Warn(file, Line(file, "[Station]", k),
         "station " + s.Name + " (frame " + std::to_string(s.Start) + ") is not after " +
             before.Name + " (frame " + std::to_string(before.Start) + ")");
  }

  // The train halts for good at the last movie stop: a transmitter past it
  // is never passed.
  int end = -1;
  // With no movie stop, end stays -1 and `reached` checks nothing.
  for (int frame : r.movieStop) end = std::max(end, frame);
  auto reached = [&](const char* tag, int k, int frame) {
    if (end < 0 || frame <= end) return;
    Warn(file, Line(file, tag, k),
         "transmitter at frame " + std::to_string(frame) +
             " lies beyond the end of the line (the movie stop at frame " + std::to_string(end) +
             ")");
  };
  for (int k = 0; k < r.signals.count; ++k) reached("[Signal]", k, r.signals[k].passFrame);
  for (int k = 0; k < r.speedLimits.count; ++k) {
    // Only transmitter kind 1 is tested against the end of the line.
    if (r.speedLimits[k].transmitterKind == 1)
      reached("[SpeedLimit]", k, r.speedLimits[k].startFrame);
  }
}

void Checker::CheckVideo(const std::string& file, const RouteData& r) {
  // Video paths are as the settings file writes them, from the data folder.
  auto nameOf = [this](const std::string& name) { return settings_.videoFolder + name + ".avi"; };
  // Absolute names are kept; all others are taken from the data folder, then resolved.
  auto pathOf = [&](const std::string& name) {
    const std::string path = nameOf(name);
    return ResolvePath(path.starts_with("/") ? path : dir_ + path);
  };
  FfmpegVideoReader reader;
  // The name as written, for the messages; the resolved path is used only for opening.
  const std::string main = nameOf(r.videoDataName);
  const int code = reader.OpenVideo(pathOf(r.videoDataName));
  const int dataLine = Line(file, "[DataName]", 0);
  // A success code alone is not enough: the reader must also report itself open. On failure the
  // frame checks are skipped, since there is no length to compare with.
  if (code != VideoReader::kOk || !reader.IsOpen()) {
    const std::string message = OpenVideoMessage(code, main);
    Add(file, dataLine, true,
        "video " + Quoted(DisplayPath(main)) + " cannot be opened" +
            (message.empty() ? "" : ": " + message));
    return;
  }
  // Multiplied in long long so a large count cannot overflow int. 1000 frames with a factor of 2
  // gives 2000, so frames 0 to 1999 are playable.
  const long long playable =
      static_cast<long long>(reader.FrameCount()) * settings_.frameLengthFactor;
  const std::string length =
      " is past the end of the video (" + std::to_string(playable) + " frames)";
  auto used = [&](const char* tag, int k, int frame) {
    // Negative frames are not caught here, only frames at or past the end.
    if (frame >= playable)
      Warn(file, Line(file, tag, k), "frame " + std::to_string(frame) + length);
  };
  // Only with a [StartPos] section is the start frame checked; a negative one fails too, and
  // either case is an error rather than a warning.
  if (Has(file, "[StartPos]") && (r.startPos < 0 || r.startPos >= playable)) {
    Add(file, Line(file, "[StartPos]", 0), true,
        "start frame " + std::to_string(r.startPos) + length + ": a drive from it stops");
  }
  for (int k = 0; k < r.movieStop.count; ++k) used("[MovieStop]", k, r.movieStop[k]);
  for (int k = 0; k < r.stations.count; ++k) used("[Station]", k, r.stations[k].Start);
  for (int k = 0; k < r.signals.count; ++k) used("[Signal]", k, r.signals[k].passFrame);
  for (int k = 0; k < r.speedLimits.count; ++k)
    used("[SpeedLimit]", k, r.speedLimits[k].startFrame);
  for (int k = 0; k < r.speedCheck1.count; ++k) used("[SpeedCheck1]", k, r.speedCheck1[k].field3);
  for (int k = 0; k < r.signs.count; ++k) used("[Sign]", k, r.signs[k].startFrame);
  for (int k = 0; k < r.crosses.count; ++k) used("[Cross]", k, r.crosses[k].startFrame);
  for (int k = 0; k < r.times.count; ++k) used("[Time]", k, r.times[k].startFrame);

  // Each switch clip is opened with a reader of its own, and its end frame is compared with the
  // clip's frame count without the length factor.
  for (int k = 0; k < r.movieSwitch.count; ++k) {
    const MovieSwitchData& e = r.movieSwitch[k];
    const int line = Line(file, "[MovieSwitch]", k);
    FfmpegVideoReader clip;
    if (clip.OpenVideo(pathOf(e.name)) != VideoReader::kOk || !clip.IsOpen()) {
      Warn(file, line,
           "clip " + Quoted(DisplayPath(nameOf(e.name))) +
               " cannot be opened: the picture stops there");
    } else if (e.endf >= clip.FrameCount()) {
      Warn(file, line,
           "clip end frame " + std::to_string(e.endf) + " is past the end of the clip (" +
               std::to_string(clip.FrameCount()) + " frames)");
    }
  }
}

// Files and numbers are checked on the data as loaded. Calibration and video are checked only
// after SetUpRoute succeeds, and a failure there is an error that ends this route's checks.
void Checker::CheckRoute(const std::string& name) {
  const std::string file = dir_ + name;
  RouteData route;
  Scene scene;
  try {
    // No train: a [Monitor] picture is checked on its own, for the train it names.
    LoadRouteFile(dir_, name, "", settings_, route, scene, &diag_);
  } catch (const FatalError& e) {
    Add(file, 0, true, e.what());
    return;
  }
  CheckRouteFiles(file, route);
  CheckRouteNumbers(file, route);
  try {
    SetUpRoute(route, settings_.videoFrameRate);
  } catch (const FatalError& e) {
    Add(file, 0, true, e.what());
    return;
  }
  CheckCalibration(file, route);
  CheckVideo(file, route);
}

std::vector<DataProblem> Checker::Collect() {
  std::vector<DataProblem> all;
  // A loader's problem is dropped when it falls in a section already reported as broken, from its
  // tag line to its last line inclusive.
  for (const DataProblem& p : diag_.Problems()) {
    const bool shown =
        std::any_of(brokenSections_.begin(), brokenSections_.end(), [&p](const auto& b) {
          return b.first == p.file && b.second.tagLine <= p.line && p.line <= b.second.lastLine;
        });
    if (!shown) all.push_back(p);
  }
  // Own problems go after the loader's, and the stable sort keeps that order among problems on the
  // same file and line.
  all.insert(all.end(), found_.begin(), found_.end());
  // Files rank as settings, mascon.dat, trains, then routes. A file outside this list gets the
  // list's size as its rank, so it sorts last.
  std::vector<std::string> order = {dir_ + "tessaron.dat", dir_ + "mascon.dat"};
  for (const std::string& t : trains_) order.push_back(dir_ + t);
  for (const std::string& l : DataFiles(dir_, "line_")) order.push_back(dir_ + l);
  auto rank = [&order](const DataProblem& p) {
    return std::find(order.begin(), order.end(), p.file) - order.begin();
  };
  std::stable_sort(all.begin(), all.end(), [&](const DataProblem& a, const DataProblem& b) {
    return rank(a) != rank(b) ? rank(a) < rank(b) : a.line < b.line;
  });
  // Paths become relative to the data folder; a problem in a file outside it keeps its full path.
  for (DataProblem& p : all) {
    if (p.file.starts_with(dir_)) p.file.erase(0, dir_.size());
  }
  return all;
}

std::vector<DataProblem> Checker::Run() {
  // Without the settings file nothing else is checked, and the single problem returned is an
  // error.
  if (!FileExists(dir_ + "tessaron.dat")) {
    return {DataProblem{"tessaron.dat", 0, true,
                        "missing: " + DisplayPath(dir_) + " is not a data set"}};
  }
  CheckSettings();
  trains_ = DataFiles(dir_, "train_");
  for (const std::string& t : trains_) CheckTrain(t);
  const std::vector<std::string> lines = DataFiles(dir_, "line_");
  for (const std::string& l : lines) CheckRoute(l);
  // Counts the settings file and mascon.dat plus every train and route file, whether or not each
  // one loaded.
  filesRead_ = 2 + static_cast<int>(trains_.size() + lines.size());
  return Collect();
}

std::vector<DataProblem> Checker::RunRoute(const std::string& name) {
  // A missing settings file makes this return Run's single error about it.
  if (!FileExists(dir_ + "tessaron.dat")) return Run();
  CheckSettings();
  // Trains are listed for [Monitor] matching but are not checked themselves.
  trains_ = DataFiles(dir_, "train_");
  CheckRoute(name);
  filesRead_ = 2;
  return Collect();
}

}  // namespace

// `routeFile` is a name inside `dir`, as DataFiles would return it.
std::vector<DataProblem> CheckRouteFile(const std::string& dir, const std::string& routeFile) {
  return Checker(dir).RunRoute(routeFile);
}

// `files` may be null when the caller does not need the count.
std::vector<DataProblem> CheckDataSet(const std::string& dir, int* files) {
  Checker checker(dir);
  std::vector<DataProblem> problems = checker.Run();
  if (files) *files = checker.FilesRead();
  return problems;
}

// With 5 files, 3 errors and 1 warning the result is "5 data files checked: 3 errors, 1 warning".
std::string CheckSummary(const std::vector<DataProblem>& problems, int files) {
  const auto errors = std::count_if(problems.begin(), problems.end(),
                                    [](const DataProblem& p) { return p.error; });
  // Every problem that is not an error counts as a warning.
  const auto warnings = static_cast<long>(problems.size()) - errors;
  auto count = [](long n, const char* what) {
    return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
  };
  std::string text = count(files, "data file") + " checked";
  if (problems.empty()) return text + ", no problems";
  return text + ": " + count(errors, "error") + ", " + count(warnings, "warning");
}

void PrintProblems(const std::vector<DataProblem>& problems, bool json, std::ostream& out) {
  if (json) {
    nlohmann::json list = nlohmann::json::array();
    int errors = 0;
    for (const DataProblem& p : problems) {
      errors += p.error ? 1 : 0;
      list.push_back({{"file", DisplayPath(p.file)},
                      {"line", p.line},
                      {"severity", p.error ? "error" : "warning"},
                      {"message", p.message}});
    }
    // The replace handler puts replacement characters in place of invalid UTF-8 in names or
    // messages instead of throwing while dumping.
    out << nlohmann::json{{"problems", list},
                          {"errors", errors},
                          {"warnings", static_cast<int>(problems.size()) - errors}}
               .dump(1, ' ', false, nlohmann::json::error_handler_t::replace)
        << '\n';
    return;
  }
  for (const DataProblem& p : problems) {
    out << DisplayPath(p.file);
    if (p.line > 0) out << ':' << p.line;
    out << (p.error ? ": error: " : ": warning: ") << p.message << '\n';
  }
}

int ExitStatus(const std::vector<DataProblem>& problems) {
  int status = 0;
  // 0 when there are no problems, 1 when there are only warnings, 2 when there is any error.
  for (const DataProblem& p : problems) status = std::max(status, p.error ? 2 : 1);
  return status;
}

}  // namespace varnok
