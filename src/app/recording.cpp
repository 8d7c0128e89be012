/*
 * Writes and reads back a drive recording, one JSON object per line: a header naming the drive and
 * hashing each data file, one line per step the form took, an end mark with the final odometer and
 * clock, and a last line holding the SHA-256 of all lines before it. DriveRecorder, once attached
 * to a form as its journal, writes each step as it is called and holds back idles that render
 * nothing. RecordingReader validates the header, each step as it is handed out, and the digest at
 * the end mark. ReplaySteps feeds those steps to a form, setting its clock from each step's time,
 * and throws once the drive departs from the recording.
 */
#include "app/recording.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>

#include "app/recorded_devices.h"
#include "app/sha256.h"
#include "platform/files.h"

namespace varnok {

namespace {

namespace fs = std::filesystem;

// Plain UTF-8 encoding, one to four bytes per code point: 0xE9 gives 0xC3 0xA9, and 0x20AC gives
// 0xE2 0x82 0xAC.
std::string Utf8(const std::vector<char32_t>& chars) {
  std::string out;
  for (char32_t c : chars) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Decodes without validating. The lead byte alone sets how many continuation bytes follow, their
// top bits are not checked, and a sequence cut off by the end of the text yields what was read so
// far. A stray continuation byte (0x80..0xBF) is kept as a code point of its own.
std::vector<char32_t> CodePoints(const std::string& text) {
  std::vector<char32_t> out;
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  for (size_t i = 0; i < text.size();) {
    int extra = s[i] >= 0xF0 ? 3 : s[i] >= 0xE0 ? 2 : s[i] >= 0xC0 ? 1 : 0;
    // The lead keeps 6 - extra bits (0x3F >> extra). For 0xC3 0xA9, extra is 1, the lead gives
    // 0x03, and the continuation makes (0x03 << 6) | 0x29 = 0xE9.
    char32_t c = extra == 0 ? s[i] : s[i] & (0x3F >> extra);
    for (int k = 1; k <= extra && i + k < text.size(); ++k) c = (c << 6) | (s[i + k] & 0x3F);
    out.push_back(c);
    i += static_cast<size_t>(extra) + 1;
  }
  return out;
}

// Members at their zero, false or empty value are left out to keep step lines short, and
// EventFromJson reads an absent member as zero, false or empty. Position is written as a pair
// whenever either coordinate is non-zero.
nlohmann::json EventJson(const InputEvent& e) {
  nlohmann::json j = {{"type", static_cast<int>(e.type)}};
  if (e.key != Key::None) j["key"] = static_cast<int>(e.key);
  if (e.shift) j["shift"] = true;
  if (e.ctrl) j["ctrl"] = true;
  if (e.alt) j["alt"] = true;
  if (e.ch != 0) j["ch"] = static_cast<uint32_t>(e.ch);
  if (!e.text.empty()) j["text"] = e.text;
  if (e.x != 0 || e.y != 0) {
    j["x"] = e.x;
    j["y"] = e.y;
  }
  if (e.button != MouseButton::Left) j["button"] = static_cast<int>(e.button);
  if (e.wheel != 0) j["wheel"] = e.wheel;
  if (!e.name.empty()) j["name"] = e.name;
  return j;
}

// An absent member gives `absent`; a present one must pass RecordedWhole's range check.
int64_t WholeOr(const nlohmann::json& j, const char* name, int64_t lo, int64_t hi, int64_t absent) {
  return j.contains(name) ? RecordedWhole(j, name, lo, hi) : absent;
}

// Every drive starts with this station limit; the Move menu offers the stations below it.
constexpr int64_t kMaxStationLimit = 999;

// A step is a few hundred bytes and the header grows with the data folder's
// files; a longer line is no recording, and reading on would only fill memory.
constexpr size_t kMostLineBytes = 64u << 20;

// std::getline with a bound: false at the end of the file.
bool ReadLine(std::istream& in, std::string& line, const std::string& path) {
  line.clear();
  char chunk[4096];
  for (;;) {
    // getline stops at a line feed or after sizeof chunk - 1 characters, and the three branches
    // below tell these outcomes apart.
    in.getline(chunk, sizeof chunk);
    const auto got = static_cast<size_t>(in.gcount());
    // End of file without a line feed: the last line counts only if it has characters, so a file
    // ending in a line feed gives false on the next call rather than an empty line.
    if (in.eof()) {
      line.append(chunk, got);
      return !line.empty();
    }
    if (in.fail()) {
      // The chunk filled before the line ended.
      line.append(chunk, got);
      // Clearing failbit lets the next getline continue the same line. The bound is checked once
      // per chunk, so memory stops at about kMostLineBytes plus one chunk.
      in.clear();
      if (line.size() > kMostLineBytes) {
        throw std::runtime_error(path + " has a line longer than any recording's");
      }
      continue;
    }
    line.append(chunk, got - 1);  // the line feed is counted, not kept
    return true;
  }
}

// Turns backslash separators into '/' so that RelativeFolder sees each folder part.
std::string Slashes(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

constexpr int64_t kIntMin = std::numeric_limits<int>::min();
constexpr int64_t kIntMax = std::numeric_limits<int>::max();

// Each enum member is checked against its last value, and ch against the Unicode maximum, before
// the cast, so a step with a number outside these ranges throws instead of being cast.
InputEvent EventFromJson(const nlohmann::json& j) {
  InputEvent e;
  e.type = static_cast<InputEvent::Type>(
      RecordedWhole(j, "type", 0, static_cast<int64_t>(InputEvent::Type::Activate)));
  e.key = static_cast<Key>(WholeOr(j, "key", 0, static_cast<int64_t>(Key::Other), 0));
  e.shift = j.value("shift", false);
  e.ctrl = j.value("ctrl", false);
  e.alt = j.value("alt", false);
  e.ch = static_cast<char32_t>(WholeOr(j, "ch", 0, 0x10FFFF, 0));
  e.text = j.value("text", std::string());
  e.x = static_cast<int>(WholeOr(j, "x", kIntMin, kIntMax, 0));
  e.y = static_cast<int>(WholeOr(j, "y", kIntMin, kIntMax, 0));
  e.button = static_cast<MouseButton>(
      WholeOr(j, "button", 0, static_cast<int64_t>(MouseButton::Middle), 0));
  e.wheel = static_cast<int>(WholeOr(j, "wheel", kIntMin, kIntMax, 0));
  e.name = j.value("name", std::string());
  return e;
}

// Resolves links and dot parts of both paths as far as they exist, then asks whether dir lies at
// or below root. The root itself gives '.', which counts as inside; a path elsewhere starts with
// '..' or gives an empty relative path.
bool Inside(const fs::path& dir, const fs::path& root) {
  std::error_code ec;
  fs::path d = fs::weakly_canonical(dir, ec), r = fs::weakly_canonical(root, ec);
  auto rel = d.lexically_relative(r);
  return !rel.empty() && *rel.begin() != "..";
}

// Regular files that stay inside the data folder once their links are
// followed: what a replay will agree to read again.
void AddTree(const fs::path& root, std::vector<RecordedFile>& files) {
  std::error_code ec;
  std::vector<fs::path> paths;
  for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec),
       end;
       it != end; it.increment(ec)) {
    // An error from the iterator ends the walk and keeps the files found so far.
    if (ec) break;
    const std::string name = it->path().filename().string();
    // Names starting with a dot are skipped, and a dot folder is not entered at all.
    if (!name.empty() && name[0] == '.') {
      if (it->is_directory()) it.disable_recursion_pending();
      continue;
    }
    std::error_code kindError;  // a dangling link is no file, and no reason to stop
    if (it->is_regular_file(kindError) && Inside(it->path(), root)) paths.push_back(it->path());
  }
  // Sorting fixes the order of the list whatever order the walk yields, so the same folder always
  // lists the same way.
  std::sort(paths.begin(), paths.end());
  for (const fs::path& p : paths) {
    // Names are relative to root with '/' separators, the form that Recorded and ListedFileProblem
    // compare and join.
    files.push_back({fs::relative(p, root).generic_string(), Sha256File(p.string())});
  }
}

// The drive the header names, read as the command line is: a station index
// like --start-station, the station limit a drive starts with at most.
RecordingHeader HeaderFromJson(const nlohmann::json& j) {
  if (!j.is_object() || j.value("varnok", std::string()) != "recording") {
    throw std::runtime_error("not a varnok recording");
  }
  RecordingHeader h;
  h.version = j.at("version").get<std::string>();
  h.seed = static_cast<uint32_t>(RecordedWhole(j, "seed", 0, std::numeric_limits<uint32_t>::max()));
  h.source = j.at("source").get<std::string>();
  if (h.source != "headless" && h.source != "window") {
    throw std::runtime_error("bad value for source: " + h.source);
  }
  // The clock is hexadecimal float text, so it reads back to the identical long double.
  h.clock = ParseExactSeconds(j.at("clock").get<std::string>());
  h.dataDir = j.at("dataDir").get<std::string>();
  h.inputs.routeFileName = j.at("route").get<std::string>();
  h.inputs.trainDir = j.at("trainDir").get<std::string>();
  h.inputs.trainFileName = j.at("train").get<std::string>();
  h.inputs.firstMenuStation = static_cast<int>(RecordedWhole(j, "startStation", 0, kIntMax));
  h.inputs.menuStationLimit =
      static_cast<int>(RecordedWhole(j, "stationLimit", 0, kMaxStationLimit));
  // These flags read as false when absent.
  h.autodrive = j.value("autodrive", false);
  h.devices = j.value("devices", false);
  h.scheduledFrames = j.value("scheduledFrames", false);
  if (!j.contains("files") || !j.at("files").is_array() || j.at("files").empty()) {
    throw std::runtime_error("the recording names no data files");
  }
  for (const auto& f : j.at("files")) {
    h.files.push_back({f.at("name").get<std::string>(), f.at("sha256").get<std::string>()});
  }
  return h;
}

// A file name with no folder in it.
bool PlainFileName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("/\\") == std::string::npos;
}

bool Recorded(const RecordingHeader& h, const std::string& name) {
  return std::any_of(h.files.begin(), h.files.end(),
                     [&](const RecordedFile& f) { return f.name == name; });
}

// A folder below the data folder, in the form the recorder lists its files.
std::optional<std::string> RelativeFolder(const std::string& dir) {
  // 'trains/../b' normalizes to 'b'; '../b' keeps its '..' and gives nullopt; '.' and '' both give
  // the empty text, meaning the data folder itself.
  fs::path p = fs::path(dir).lexically_normal();
  for (const fs::path& part : p) {
    if (part == "..") return std::nullopt;
  }
  std::string text = p.generic_string();
  return text == "." ? std::string() : text;
}

// A name from a recording's file list, which the replay hashes: only a
// regular file inside the data folder, even once its links are followed, so
// that a recording from elsewhere can make it read neither a device that
// never ends (/dev/zero) nor a file outside the data (/etc/shadow). Empty
// when it is fine; a file that is gone is the data set's change, found later.
std::string ListedFileProblem(const std::string& name, const std::string& dataDir) {
  const fs::path path(name);
  if (name.empty() || path.is_absolute()) return "which is not a file inside the data folder";
  for (const fs::path& part : path) {
    if (part == "..") return "which is not a file inside the data folder";
  }
  const fs::path full = fs::path(dataDir) / path;
  // Checked after the lexical checks, since a link inside the folder can still point out of it.
  if (!Inside(full, dataDir)) return "which leads out of the data folder";
  std::error_code ec;
  // A file that does not exist passes here; only an existing entry that is not a regular file,
  // such as a folder or a device, is refused.
  if (fs::exists(full, ec) && !fs::is_regular_file(full, ec)) return "which is not a regular file";
  return {};
}

}  // namespace

// A whole number within [lo, hi]; a fraction, a text or a number out of range
// is refused before anything converts it.
int64_t RecordedWhole(const nlohmann::json& j, const char* name, int64_t lo, int64_t hi) {
  const nlohmann::json& v = j.at(name);
  // The library keeps a non-negative integer as unsigned, so that branch compares only against hi,
  // which holds the range while lo is at most 0. A negative integer is compared with both bounds,
  // and a float, text or any other kind is never in range. Because hi caps the value, get<int64_t>
  // cannot wrap: 40000 for "x", with hi 32767, throws.
  const bool inRange = v.is_number_unsigned()  ? v.get<uint64_t>() <= static_cast<uint64_t>(hi)
                       : v.is_number_integer() ? v.get<int64_t>() >= lo && v.get<int64_t>() <= hi
                                               : false;
  if (!inRange) throw std::runtime_error(std::string("bad value for ") + name + ": " + v.dump());
  return v.get<int64_t>();
}

// %La prints the long double as a hexadecimal float, which strtold reads back to the identical
// value. Clock, step times and the odometer use it so that replay comparisons can be exact.
// ParseExactSeconds throws on empty text or on any character strtold leaves unread.
std::string ExactSeconds(long double seconds) {
  char text[64];
  std::snprintf(text, sizeof text, "%La", seconds);
  return text;
}

long double ParseExactSeconds(const std::string& text) {
  char* end = nullptr;
  long double v = std::strtold(text.c_str(), &end);
  if (text.empty() || *end != '\0') throw std::runtime_error("bad clock reading " + text);
  return v;
}

// Hashes every file under inputs.exeDir that AddTree keeps, in its sorted order.
std::vector<RecordedFile> DataSetFiles(const DriveInputs& inputs) {
  std::vector<RecordedFile> files;
  AddTree(inputs.exeDir, files);
  return files;
}

// Walks the header's files in order and returns the first whose hash differs or cannot be computed
// (Sha256File throwing runtime_error, as for a file that is gone). Returns empty when all match.
std::string FirstChangedFile(const RecordingHeader& header, const std::string& dataDir) {
  for (const RecordedFile& f : header.files) {
    const fs::path path = fs::path(dataDir) / f.name;
    std::string sha;
    try {
      sha = Sha256File(path.string());
    } catch (const std::runtime_error&) {
      return f.name;
    }
    if (sha != f.sha256) return f.name;
  }
  return {};
}

DriveRecorder::DriveRecorder(const std::string& path, RecordingHeader h)
    : out_(path, "the recording") {
  nlohmann::json files = nlohmann::json::array();
  for (const RecordedFile& f : h.files) files.push_back({{"name", f.name}, {"sha256", f.sha256}});
  nlohmann::json j = {{"varnok", "recording"},
                      {"version", h.version},
                      {"seed", h.seed},
                      {"source", h.source},
                      {"clock", ExactSeconds(h.clock)},
                      {"dataDir", h.dataDir},
                      {"route", h.inputs.routeFileName},
                      {"trainDir", h.inputs.trainDir},
                      {"train", h.inputs.trainFileName},
                      {"startStation", h.inputs.firstMenuStation},
                      {"stationLimit", h.inputs.menuStationLimit},
                      {"autodrive", h.autodrive},
                      {"devices", true},
                      {"files", files}};
  // Only where it is so: a recording paced frame by frame reads as before.
  if (h.scheduledFrames) j["scheduledFrames"] = true;
  Line(j.dump());
}

// The form then reports its steps here through journal. drive_ is where each step line reads the
// frame counter; without it, Device writes frame 0 and Finish writes nothing.
void DriveRecorder::Attach(TForm1& form) {
  drive_ = &form.drive();
  form.journal = this;
}

// Each line goes to the file and to the running digest with the same bytes, line feed included,
// which is what RecordingReader::Digest recomputes.
void DriveRecorder::Line(const std::string& text) {
  out_.Write(text);
  out_.Write("\n");
  digest_.Update(text);
  digest_.Update("\n");
}

// Writes the held-back idle with its own time and the current frame count, ahead of the line that
// triggered the flush, so the file keeps the order in which the calls came.
void DriveRecorder::FlushIdle() {
  if (!idlePending_) return;
  idlePending_ = false;
  Line(nlohmann::json{{"idle", drive_->loop.renderedFrames}, {"time", ExactSeconds(idleAt_)}}
           .dump());
}

void DriveRecorder::Event(const InputEvent& event, long double now) {
  FlushIdle();
  Line(nlohmann::json{{"event", EventJson(event)},
                      {"frame", drive_->loop.renderedFrames},
                      {"time", ExactSeconds(now)}}
           .dump());
}

void DriveRecorder::Drained(const std::vector<char32_t>& chars, long double now) {
  FlushIdle();
  Line(nlohmann::json{
      {"chars", Utf8(chars)}, {"frame", drive_->loop.renderedFrames}, {"time", ExactSeconds(now)}}
           .dump());
}

void DriveRecorder::Tick(long double now) {
  FlushIdle();
  // tick is the timer tick count plus one; the flush falls on ticks 10, 20, 30 and so on.
  const int tick = drive_->loop.timerTicks + 1;
  Line(nlohmann::json{
      {"tick", tick}, {"frame", drive_->loop.renderedFrames}, {"time", ExactSeconds(now)}}
           .dump());
  // Once a second of the drive the recording goes to the disk: a crash loses
  // little, and a full disk is found while the drive still runs.
  if (tick % 10 == 0) out_.Flush();
}

void DriveRecorder::PausedTick(long double now) {
  FlushIdle();
  Line(nlohmann::json{
      {"pausedTick", true}, {"frame", drive_->loop.renderedFrames}, {"time", ExactSeconds(now)}}
           .dump());
}

void DriveRecorder::Idle(long double now, bool rendered) {
  if (!rendered) {
    // Only the last of the pacing calls before another step leaves a trace
    // (the frame time the next step reads).
    idlePending_ = true;
    idleAt_ = now;
    return;
  }
  // A rendered idle drops any held-back one unwritten and writes a bare frame line, which the
  // reader returns as a Frame step that the replay must reproduce by rendering.
  idlePending_ = false;
  Line(nlohmann::json{{"frame", drive_->loop.renderedFrames}, {"time", ExactSeconds(now)}}.dump());
}

void DriveRecorder::Device(const nlohmann::json& answer) {
  // Nothing is written after Finish. The answer carries no time, since RecordingReader::Next reads
  // none for device lines.
  if (finished_) return;
  FlushIdle();
  Line(nlohmann::json{{"device", answer}, {"frame", drive_ ? drive_->loop.renderedFrames : 0}}
           .dump());
}

// Returns at once if never attached or already finished, since drive_ is null after. The end mark
// holds the final odometer, exact as hexadecimal text, and the clock ticks; ReplaySteps compares
// both exactly.
void DriveRecorder::Finish(long double now) {
  if (!drive_) return;
  finished_ = true;
  FlushIdle();
  Line(nlohmann::json{{"end", true},
                      {"frame", drive_->loop.renderedFrames},
                      {"time", ExactSeconds(now)},
                      {"odometerCm", ExactSeconds(drive_->motion.odometerCm)},
                      {"clockTicks", drive_->clock.clockTicks}}
           .dump());
  // The digest line bypasses Line, so it is not part of the digest it states, and nothing follows
  // it.
  out_.Write(nlohmann::json{{"sha256", digest_.HexDigest()}}.dump() + "\n");
  out_.Close();
  drive_ = nullptr;
}

RecordingReader::RecordingReader(const std::string& path) : path_(path) {
  // A device or a pipe may never end (/dev/zero).
  std::error_code ec;
  if (fs::exists(path, ec) && !fs::is_regular_file(path, ec)) {
    throw std::runtime_error("cannot read the recording " + path + ": not a regular file");
  }
  in_.open(path, std::ios::binary);
  if (!in_) throw std::runtime_error("cannot read the recording " + path);
  std::string line;
  if (!ReadLine(in_, line, path_)) throw std::runtime_error(path + " is empty");
  lineNo_ = 1;
  Digest(line);
  try {
    header_ = HeaderFromJson(nlohmann::json::parse(line));
  } catch (const std::exception& e) {
    throw Error(e.what());
  }
}

void RecordingReader::Digest(const std::string& line) {
  digest_.Update(line);
  digest_.Update("\n");
}

// The last line holds the digest of every line before it.
void RecordingReader::CheckDigest() {
  std::string line, extra;
  std::string recorded;
  try {
    if (!ReadLine(in_, line, path_)) throw std::runtime_error("missing");
    recorded = nlohmann::json::parse(line).at("sha256").get<std::string>();
  } catch (const std::exception&) {
    throw std::runtime_error(path_ + " has no digest after its end mark");
  }
  // Anything after the digest line, even one more empty line, counts as a change. A missing or
  // unparsable digest line, or one without sha256, throws the message above instead.
  if (recorded != digest_.HexDigest() || ReadLine(in_, extra, path_)) {
    throw std::runtime_error(path_ +
                             " was changed after it was recorded (its digest does not match)");
  }
}

std::runtime_error RecordingReader::Error(const std::string& what) const {
  return std::runtime_error(path_ + " line " + std::to_string(lineNo_) + ": " + what);
}

// After the end mark, Next returns false without reading, and DeviceReplay::Take turns that into a
// null answer. Running out of lines before the end mark throws.
bool RecordingReader::Next(RecordedStep& s) {
  if (ended_) return false;
  std::string line;
  if (!ReadLine(in_, line, path_)) {
    throw std::runtime_error(path_ + " ends before the drive does (no end mark)");
  }
  ++lineNo_;
  Digest(line);
  try {
    const auto j = nlohmann::json::parse(line);
    if (!j.is_object()) throw std::runtime_error("not a step");
    s = RecordedStep{};
    // A device's answer belongs to the step that asked; it has no time of its own.
    if (!j.contains("device")) s.time = ParseExactSeconds(j.at("time").get<std::string>());
    // The members decide the kind in this order, so a line with both device and event is a device
    // answer. A line with none of them is a Frame step, as Idle writes for a rendered frame.
    if (j.contains("device")) {
      if (!j.at("device").is_object()) throw std::runtime_error("bad device answer");
      // Checking here makes a malformed answer fail at load. It is stored re-dumped for Take to
      // parse.
      CheckDeviceAnswer(j.at("device"));
      s.kind = RecordedStep::Kind::Device;
      s.device = j.at("device").dump();
    } else if (j.contains("event")) {
      s.kind = RecordedStep::Kind::Event;
      s.event = EventFromJson(j.at("event"));
    } else if (j.contains("chars")) {
      s.kind = RecordedStep::Kind::Chars;
      s.chars = CodePoints(j.at("chars").get<std::string>());
    } else if (j.contains("tick")) {
      s.kind = RecordedStep::Kind::Tick;
    } else if (j.contains("pausedTick")) {
      s.kind = RecordedStep::Kind::PausedTick;
    } else if (j.contains("idle")) {
      s.kind = RecordedStep::Kind::Idle;
    } else if (j.contains("end")) {
      s.kind = RecordedStep::Kind::End;
      s.odometerCm = ParseExactSeconds(j.at("odometerCm").get<std::string>());
      s.clockTicks = static_cast<int>(RecordedWhole(j, "clockTicks", kIntMin, kIntMax));
      ended_ = true;
    } else {
      s.kind = RecordedStep::Kind::Frame;
    }
    // Idle lines keep their frame count under idle, and every other kind, device answers included,
    // under frame; either must be a non-negative int.
    s.frame = static_cast<int>(
        RecordedWhole(j, s.kind == RecordedStep::Kind::Idle ? "idle" : "frame", 0, kIntMax));
  } catch (const std::exception& e) {
    throw Error(e.what());
  }
  // End is returned only after the digest matches, so a caller that reaches End has read the whole
  // recording unchanged.
  if (ended_) CheckDigest();
  return true;
}

// Reads every step through the end mark, so each step and the digest are checked without replaying
// anything.
RecordingHeader CheckRecording(const std::string& path) {
  RecordingReader reader(path);
  RecordedStep step;
  while (reader.Next(step)) {
  }
  return reader.header();
}

// Reads only the header line; the steps and the digest go unchecked.
RecordingHeader LoadRecordingHeader(const std::string& path) {
  return RecordingReader(path).header();
}

// Returns empty when the header can be replayed against dataDir, or else the reason. Every listed
// file must pass ListedFileProblem, the route must be a bare file name on the list, and the train
// must map to a listed name.
std::string HeaderProblem(const RecordingHeader& h, const std::string& dataDir) {
  for (const RecordedFile& f : h.files) {
    if (std::string problem = ListedFileProblem(f.name, dataDir); !problem.empty()) {
      return "it lists " + f.name + ", " + problem;
    }
  }
  const DriveInputs& in = h.inputs;
  if (!PlainFileName(in.routeFileName) || !Recorded(h, in.routeFileName)) {
    return "the route " + in.routeFileName + " is not a file of the recorded data folder";
  }
  std::string train;
  // The train's own name must be bare; the branches below handle its folder, and train stays
  // empty, which fails, when none applies.
  if (!PlainFileName(in.trainFileName)) {
    train.clear();
  } else if (fs::path(in.trainDir).is_absolute()) {
    // A train picked by its full path: replayed only from inside the data folder.
    const fs::path path = fs::path(in.trainDir) / in.trainFileName;
    // Only a path inside the data folder maps to a name: its canonical path relative to the data
    // folder, in the '/' form the list uses.
    if (Inside(path, dataDir)) {
      std::error_code ec;
      train = fs::weakly_canonical(path, ec)
                  .lexically_relative(fs::weakly_canonical(dataDir, ec))
                  .generic_string();
    }
  } else if (auto folder = RelativeFolder(Slashes(in.trainDir))) {
    // A relative folder that climbs out with '..' leaves train empty. For trainDir 'trains' and
    // file 'a.txt', dataDir + 'trains/a.txt' is resolved; an empty trainDir gives dataDir +
    // 'a.txt'.
    train = fs::relative(
                ResolvePath(dataDir + (folder->empty() ? "" : *folder + "/") + in.trainFileName),
                dataDir)
                .generic_string();
  }
  if (train.empty() || !Recorded(h, train)) {
    return "the train " + in.trainDir + in.trainFileName +
           " is not a file of the recorded data set";
  }
  return {};
}

// Each step's recorded time goes to clock first, so whatever the form does in that step reads the
// recorded time. Device steps are meant to be taken by the wrapped devices' Take calls inside the
// form's handlers, so one reaching this loop means the drive asked nothing where the recording has
// an answer. afterFrame runs after each reproduced frame.
void ReplaySteps(TForm1& form, ReplayClock& clock, RecordingReader& recording,
                 const std::function<void()>& afterFrame) {
  Drive& d = form.drive();
  size_t index = 0;
  auto diverged = [&](const std::string& what) {
    return std::runtime_error("the replay left the recorded drive at step " +
                              std::to_string(index + 2) + " (" + what + ")");
  };
  RecordedStep s;
  s.kind = RecordedStep::Kind::Frame;
  // Stops when the form closes or at the end mark; Next throws if the lines run out first.
  for (; !form.Closed() && recording.Next(s) && s.kind != RecordedStep::Kind::End; ++index) {
    clock.Set(s.time);
    switch (s.kind) {
      case RecordedStep::Kind::Event:
        form.HandleEvent(s.event);
        break;
      case RecordedStep::Kind::Chars:
        // Whoever posted them (wheel, controller, the automatic driver), these
        // are the characters AsciiDown got.
        d.postedChars = s.chars;
        form.DrainPostedChars();
        break;
      case RecordedStep::Kind::Tick:
        if (!form.TimerRunning()) throw diverged("tick while paused");
        form.Timer1Timer();
        break;
      case RecordedStep::Kind::PausedTick:
        if (form.TimerRunning()) throw diverged("paused tick while running");
        form.PausedTimer();
        break;
      case RecordedStep::Kind::Frame: {
        // A Frame step must really render (the last-frame time changes) and leave the frame count
        // equal to the recorded one; an Idle step needs neither.
        const long double before = d.loop.lastFrameSeconds;
        form.AppIdle();
        if (d.loop.lastFrameSeconds == before || d.loop.renderedFrames != s.frame) {
          throw diverged("frame");
        }
        if (afterFrame) afterFrame();
        break;
      }
      case RecordedStep::Kind::Idle:
        form.AppIdle();
        break;
      case RecordedStep::Kind::Device:
        throw diverged("a controller or serial answer the drive did not ask for");
      case RecordedStep::Kind::End:
        break;
    }
  }
  // A drive that ended itself closed its window on the step before the end mark.
  if (s.kind != RecordedStep::Kind::End &&
      (!recording.Next(s) || s.kind != RecordedStep::Kind::End)) {
    throw diverged("the drive ended before the recording did");
  }
  // Fewer frames than recorded gets its own message. Otherwise frame count, odometer and clock
  // ticks must equal the end mark's exactly, the odometer as the exact long double that
  // ExactSeconds kept.
  if (d.loop.renderedFrames < s.frame) {
    throw std::runtime_error("the replay reached the end mark after " +
                             std::to_string(d.loop.renderedFrames) +
                             " frames, before the recorded " + std::to_string(s.frame));
  }
  if (d.loop.renderedFrames != s.frame || d.motion.odometerCm != s.odometerCm ||
      d.clock.clockTicks != s.clockTicks) {
    // The message rounds the odometer to four decimals, so two different values may print alike.
    char text[256];
    std::snprintf(text, sizeof text,
                  "the replay ends at frame %d, odometer %.4Lf cm, clock %d; the recording at "
                  "frame %d, odometer %.4Lf cm, clock %d",
                  d.loop.renderedFrames, d.motion.odometerCm, d.clock.clockTicks, s.frame,
                  s.odometerCm, s.clockTicks);
    throw std::runtime_error(text);
  }
}

}  // namespace varnok
