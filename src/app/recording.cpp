#include "app/recording.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "app/sha256.h"

namespace varnok {

namespace {

namespace fs = std::filesystem;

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

std::vector<char32_t> CodePoints(const std::string& text) {
  std::vector<char32_t> out;
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  for (size_t i = 0; i < text.size();) {
    int extra = s[i] >= 0xF0 ? 3 : s[i] >= 0xE0 ? 2 : s[i] >= 0xC0 ? 1 : 0;
    char32_t c = extra == 0 ? s[i] : s[i] & (0x3F >> extra);
    for (int k = 1; k <= extra && i + k < text.size(); ++k) c = (c << 6) | (s[i + k] & 0x3F);
    out.push_back(c);
    i += static_cast<size_t>(extra) + 1;
  }
  return out;
}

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

InputEvent EventFromJson(const nlohmann::json& j) {
  InputEvent e;
  e.type = static_cast<InputEvent::Type>(j.at("type").get<int>());
  e.key = static_cast<Key>(j.value("key", 0));
  e.shift = j.value("shift", false);
  e.ctrl = j.value("ctrl", false);
  e.alt = j.value("alt", false);
  e.ch = j.value("ch", 0u);
  e.text = j.value("text", std::string());
  e.x = j.value("x", 0);
  e.y = j.value("y", 0);
  e.button = static_cast<MouseButton>(j.value("button", 0));
  e.wheel = j.value("wheel", 0);
  e.name = j.value("name", std::string());
  return e;
}

void AddTree(const fs::path& root, const std::string& prefix, std::vector<RecordedFile>& files) {
  std::error_code ec;
  std::vector<fs::path> paths;
  for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec),
       end;
       it != end; it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().string();
    if (!name.empty() && name[0] == '.') {
      if (it->is_directory()) it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file()) paths.push_back(it->path());
  }
  std::sort(paths.begin(), paths.end());
  for (const fs::path& p : paths) {
    std::string name = prefix.empty() ? fs::relative(p, root).generic_string() : p.string();
    files.push_back({name, Sha256File(p.string())});
  }
}

bool Inside(const fs::path& dir, const fs::path& root) {
  std::error_code ec;
  fs::path d = fs::weakly_canonical(dir, ec), r = fs::weakly_canonical(root, ec);
  auto rel = d.lexically_relative(r);
  return !rel.empty() && *rel.begin() != "..";
}

RecordingHeader HeaderFromJson(const nlohmann::json& j) {
  if (j.value("varnok", std::string()) != "recording") {
    throw std::runtime_error("not a varnok recording");
  }
  RecordingHeader h;
  h.version = j.at("version").get<std::string>();
  h.seed = j.at("seed").get<uint32_t>();
  h.source = j.at("source").get<std::string>();
  h.clock = ParseExactSeconds(j.at("clock").get<std::string>());
  h.dataDir = j.at("dataDir").get<std::string>();
  h.inputs.routeFileName = j.at("route").get<std::string>();
  h.inputs.trainDir = j.at("trainDir").get<std::string>();
  h.inputs.trainFileName = j.at("train").get<std::string>();
  h.inputs.firstMenuStation = j.at("startStation").get<int>();
  h.inputs.menuStationLimit = j.at("stationLimit").get<int>();
  h.autodrive = j.value("autodrive", false);
  for (const auto& f : j.at("files")) {
    h.files.push_back({f.at("name").get<std::string>(), f.at("sha256").get<std::string>()});
  }
  return h;
}

}  // namespace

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

std::vector<RecordedFile> DataSetFiles(const DriveInputs& inputs) {
  std::vector<RecordedFile> files;
  AddTree(inputs.exeDir, "", files);
  if (!inputs.trainDir.empty() && !Inside(inputs.trainDir, inputs.exeDir)) {
    AddTree(inputs.trainDir, inputs.trainDir, files);
  }
  return files;
}

std::string FirstChangedFile(const RecordingHeader& header, const std::string& dataDir) {
  for (const RecordedFile& f : header.files) {
    fs::path path = fs::path(f.name).is_absolute() ? fs::path(f.name) : fs::path(dataDir) / f.name;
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

DriveRecorder::DriveRecorder(const std::string& path, RecordingHeader h) : out_(path) {
  if (!out_) throw std::runtime_error("cannot write the recording " + path);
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
                      {"files", files}};
  Line(j.dump());
}

void DriveRecorder::Attach(TForm1& form) {
  drive_ = &form.drive();
  form.journal = this;
}

void DriveRecorder::Line(const std::string& text) { out_ << text << '\n'; }

void DriveRecorder::FlushIdle() {
  if (!idlePending_) return;
  idlePending_ = false;
  Line(nlohmann::json{{"idle", drive_->loop.renderedFrames}, {"time", ExactSeconds(idleAt_)}}.dump());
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
  Line(nlohmann::json{{"chars", Utf8(chars)},
                      {"frame", drive_->loop.renderedFrames},
                      {"time", ExactSeconds(now)}}
           .dump());
}

void DriveRecorder::Tick(long double now) {
  FlushIdle();
  Line(nlohmann::json{{"tick", drive_->loop.timerTicks + 1},
                      {"frame", drive_->loop.renderedFrames},
                      {"time", ExactSeconds(now)}}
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
  idlePending_ = false;
  Line(nlohmann::json{{"frame", drive_->loop.renderedFrames}, {"time", ExactSeconds(now)}}.dump());
}

void DriveRecorder::Finish(long double now) {
  if (!drive_) return;
  FlushIdle();
  Line(nlohmann::json{{"end", true}, {"frame", drive_->loop.renderedFrames}, {"time", ExactSeconds(now)}}
           .dump());
  out_.flush();
  drive_ = nullptr;
}

RecordingHeader LoadRecordingHeader(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read the recording " + path);
  std::string line;
  std::getline(in, line);
  try {
    return HeaderFromJson(nlohmann::json::parse(line));
  } catch (const std::exception& e) {
    throw std::runtime_error(path + " line 1: " + e.what());
  }
}

Recording LoadRecording(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read the recording " + path);
  Recording r;
  std::string line;
  int lineNo = 0;
  bool ended = false;
  while (std::getline(in, line)) {
    ++lineNo;
    try {
      auto j = nlohmann::json::parse(line);
      if (lineNo == 1) {
        r.header = HeaderFromJson(j);
        continue;
      }
      RecordedStep s;
      s.time = ParseExactSeconds(j.at("time").get<std::string>());
      if (j.contains("event")) {
        s.kind = RecordedStep::Kind::Event;
        s.event = EventFromJson(j.at("event"));
      } else if (j.contains("chars")) {
        s.kind = RecordedStep::Kind::Chars;
        s.chars = CodePoints(j.at("chars").get<std::string>());
      } else if (j.contains("tick")) {
        s.kind = RecordedStep::Kind::Tick;
      } else if (j.contains("idle")) {
        s.kind = RecordedStep::Kind::Idle;
        s.frame = j.at("idle").get<int>();
      } else if (j.contains("end")) {
        s.kind = RecordedStep::Kind::End;
        ended = true;
      } else {
        s.kind = RecordedStep::Kind::Frame;
      }
      if (s.kind != RecordedStep::Kind::Idle) s.frame = j.at("frame").get<int>();
      r.steps.push_back(std::move(s));
    } catch (const std::exception& e) {
      throw std::runtime_error(path + " line " + std::to_string(lineNo) + ": " + e.what());
    }
  }
  if (lineNo == 0) throw std::runtime_error(path + " is empty");
  if (!ended) throw std::runtime_error(path + " ends before the drive does (no end mark)");
  return r;
}

void ReplaySteps(TForm1& form, ReplayClock& clock, const Recording& recording,
                 const std::function<void()>& afterFrame) {
  Drive& d = form.drive();
  size_t index = 0;
  auto diverged = [&](const char* what) {
    return std::runtime_error("the replay left the recorded drive at step " +
                              std::to_string(index + 2) + " (" + what + ")");
  };
  for (; index < recording.steps.size() && !form.Closed(); ++index) {
    const RecordedStep& s = recording.steps[index];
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
      case RecordedStep::Kind::Frame: {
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
      case RecordedStep::Kind::End:
        return;
    }
  }
}

}  // namespace varnok
