/*
 * An SDL window with an ImGui layer that shows the session's video frame, overlays of what is
 * placed near it, a timeline, and three tabs of controls. Frame is the loop body: it feeds events
 * to ImGui and HandleKey, reaps a finished drive process, advances the VideoIndexer by one slice,
 * uploads the current frame to a texture only when frame_ has changed, then lays out the video
 * pane, the panel and any file chooser and presents. Open replaces the session and resets frame,
 * selection, profile and the distance curve. Edits go straight into session_->doc.tables, where
 * saving, driving and calibration pick them up. Every string given to ImGui goes through T, which
 * adds its glyphs to the font and keeps it alive for the frame.
 */
#include "workshop_window.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <iostream>

#include "data/CommonUtil.h"
#include "platform/files.h"
#include "route/route_setup.h"

// Passed to posix_spawnp so the drive program inherits this process's environment.
extern char** environ;

namespace varnok::workshop {

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 800;
// The panel keeps this fixed width at the right; the video pane gets the rest of the window.
constexpr float kPanelWidth = 430;

// The same colour marks a kind in the overlay, the timeline and the table.
ImU32 KindColour(Kind kind) {
  switch (kind) {
    case Kind::Station: return IM_COL32(255, 220, 0, 255);
    case Kind::Signal: return IM_COL32(0, 220, 90, 255);
    case Kind::Limit: return IM_COL32(255, 80, 60, 255);
    case Kind::Slope: return IM_COL32(150, 150, 255, 255);
    case Kind::Sign: return IM_COL32(255, 255, 255, 255);
    case Kind::Cross: return IM_COL32(255, 140, 0, 255);
    case Kind::Start: return IM_COL32(0, 200, 255, 255);
  }
  return IM_COL32_WHITE;
}

void CopyText(char* into, size_t size, const std::string& text) {
  // snprintf truncates to size - 1 bytes and always terminates, which keeps the fixed char buffers
  // that ImGui edits valid.
  std::snprintf(into, size, "%s", text.c_str());
}

// The drive program: beside this one (installed), or where the build puts it.
std::string DriveProgram() {
  // The environment variable wins, then the installed location, then the build tree; the bare name
  // lets posix_spawnp search PATH.
  if (const char* given = std::getenv("VARNOK_PROGRAM")) return given;
  const std::string here = ExecutableDir();
  for (const std::string& candidate : {here + "varnok", here + "../../src/varnok"}) {
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "varnok";
}

}  // namespace

WorkshopWindow::WorkshopWindow(const WindowOptions& options) {
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) throw std::runtime_error(SDL_GetError());
  window_.reset(SDL_CreateWindow("varnok-workshop", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                 kWidth, kHeight, SDL_WINDOW_RESIZABLE));
  if (!window_) throw std::runtime_error(SDL_GetError());
  renderer_.reset(SDL_CreateRenderer(window_.get(), -1, SDL_RENDERER_SOFTWARE));
  if (!renderer_) throw std::runtime_error(SDL_GetError());
  // The GUI layer needs both window and renderer; the destructor drops it before either of them.
  gui_ = std::make_unique<ImGuiLayer>(window_.get(), renderer_.get());
  CopyText(dataDir_, sizeof dataDir_, options.dataDir);
  CopyText(routeFile_, sizeof routeFile_, options.routeFile);
  CopyText(videoPath_, sizeof videoPath_, options.videoPath);
  if (!options.newRouteFile.empty()) CopyText(newRoute_, sizeof newRoute_, options.newRouteFile);
  // Opening needs a data folder and either a route file or a video; otherwise only a prompt is
  // shown.
  if (!options.dataDir.empty() && (!options.routeFile.empty() || !options.videoPath.empty())) {
    Open(options);
  } else {
    status_ = "データフォルダと路線ファイル、または映像を選んでください";
  }
}

WorkshopWindow::~WorkshopWindow() {
  // The texture belongs to the renderer, so it goes first.
  if (texture_) SDL_DestroyTexture(texture_);
  gui_.reset();
  renderer_.reset();
  window_.reset();
}

bool WorkshopWindow::Edit(const char* label, char* buffer, size_t size) {
  // What the field holds and what is typed into it must be in the font too.
  gui_->AddGlyphs(buffer);
  return ImGui::InputText(T(label), buffer, size);
}

// texts_ is cleared when the next frame's layout starts, so each pointer stays valid through this
// frame's rendering.
const char* WorkshopWindow::T(const std::string& text) {
  gui_->AddGlyphs(text);
  // Kept to the end of the frame; a deque moves none of them as it grows.
  texts_.push_back(text);
  return texts_.back().c_str();
}

void WorkshopWindow::Open(const WindowOptions& o) {
  problems_.clear();
  try {
    // A route with no video opens an existing route; a video always starts a new route, named
    // line_New.dat when no name is given.
    if (!o.routeFile.empty() && o.videoPath.empty()) {
      session_ = OpenRoute(o.dataDir, o.routeFile);
    } else {
      session_ = NewRoute(o.dataDir, o.videoPath, o.newRouteFile.empty() ? "line_New.dat" : o.newRouteFile);
    }
  } catch (const std::exception& e) {
    // session_ is assigned only on success, so a failed open keeps the previous session and shows
    // the error.
    status_ = e.what();
    return;
  }
  // The indexer reads packets for the frame count and key frames; reader_ separately decodes
  // pictures.
  indexer_ = std::make_unique<VideoIndexer>(session_->videoPath);
  reader_.OpenVideo(session_->videoPath);
  // The probed count stands until the indexer finishes and may lower it.
  frames_ = session_->frameCount;
  frame_ = std::clamp(session_->doc.tables.startPos, 0, frames_ - 1);
  // -1 matches no frame, so the next Frame loads a picture.
  shown_ = -1;
  trains_ = TrainFiles(session_->dataDir);
  train_ = 0;
  selected_.reset();
  profile_.reset();
  RebuildDistances();
  status_ = DisplayPath(session_->dataDir + session_->routeFile) + " を開きました";
}

void WorkshopWindow::RebuildDistances() {
  // Rebuilt from the tables' speed rows, capped at 30000 like Save, at the settings' frame rate.
  calibration_ = RouteData{};
  speedCurve_.clear();
  if (!session_) return;
  const RouteTables& t = session_->doc.tables;
  for (const SpeedUnitRow& r : t.speedUnits) {
    if (calibration_.speedUnits.count >= 30000) break;
    calibration_.speedUnits.Add(r);
  }
  BuildCalibration(calibration_, session_->settings.videoFrameRate);
  // The recorded speed at 400 points along the video, for the curve.
  constexpr int kPoints = 400;
  for (int i = 0; i < kPoints && frames_ > 0; ++i) {
    // Sample i maps to frame i * (frames - 1) / 399; with 12000 frames, i = 200 gives 6014. The
    // long long keeps the product from overflowing.
    const int f = static_cast<int>(static_cast<long long>(i) * (frames_ - 1) / (kPoints - 1));
    float v = 0;
    for (const SpeedUnitRow& r : t.speedUnits) {
      // A later row covering the frame overrides an earlier one; a frame outside every row plots
      // as 0.
      if (r.startFrame <= f && f <= r.endFrame) v = static_cast<float>(RecordedSpeed(r, f));
    }
    speedCurve_.push_back(v);
  }
}

void WorkshopWindow::Seek(int frame) {
  if (frames_ <= 0) return;
  frame_ = std::clamp(frame, 0, frames_ - 1);
}

void WorkshopWindow::Place(Kind kind) {
  if (!session_) return;
  RouteTables& t = session_->doc.tables;
  // Defaults are given in whole seconds of the rounded rate: a signal seen 5 s ahead, a limit 10 s
  // long, a slope 30 s (cut at the last frame), a sign 3 s, a crossing warned 5 s ahead.
  const int fps = static_cast<int>(std::lround(session_->fps));
  int index = 0;
  switch (kind) {
    case Kind::Station:
      index = PlaceStation(t, frame_, "駅" + std::to_string(t.stations.size() + 1));
      break;
    case Kind::Signal: index = PlaceSignal(t, frame_, 5 * fps, 5); break;
    case Kind::Limit: index = PlaceLimit(t, frame_, 45, 10 * fps); break;
    case Kind::Slope: index = PlaceSlope(t, frame_, 0, std::min(frames_ - 1, frame_ + 30 * fps)); break;
    case Kind::Sign: index = PlaceSign(t, frame_, 0, 3 * fps); break;
    case Kind::Cross: index = PlaceCross(t, frame_, 5 * fps); break;
    // index stays 0, which is the index PlacedItems gives the Start entry, so it still gets
    // selected below.
    case Kind::Start: t.startPos = frame_; break;
  }
  // The new row is selected by finding it in the same list the table shows.
  for (const Placed& p : PlacedItems(t)) {
    if (p.kind == kind && p.index == index) selected_ = p;
  }
  // The station editor works on nameEdit_ and timeEdit_, so they are filled from the new row.
  if (selected_ && selected_->kind == Kind::Station) {
    CopyText(nameEdit_, sizeof nameEdit_, t.stations[static_cast<size_t>(index)].Name);
    CopyText(timeEdit_, sizeof timeEdit_, TimeText(t.stations[static_cast<size_t>(index)].deptime));
  }
  status_ = std::string(KindName(kind)) + " をフレーム " + std::to_string(frame_) + " に置きました";
}

void WorkshopWindow::SaveNow() {
  if (!session_) return;
  const SaveResult r = Save(*session_);
  // Errors are listed before warnings.
  problems_ = r.errors;
  problems_.insert(problems_.end(), r.warnings.begin(), r.warnings.end());
  if (r.saved) {
    status_ = DisplayPath(r.path) + " に保存しました" +
              (r.backup.empty() ? "" : " (前のファイルは " + DisplayPath(r.backup) + ")");
  } else {
    status_ = "保存できませんでした: 元のファイルはそのままです";
  }
}

void WorkshopWindow::DriveNow() {
  if (!session_ || trains_.empty()) {
    status_ = "運転する車両ファイルがありません";
    return;
  }
  SaveNow();
  // Stops only when the save failed, which is when the failure status is shown; warnings alone
  // still let the drive start.
  if (!problems_.empty() && status_.find("できません") != std::string::npos) return;
  // The last station ends the run at once: a drive starts at the one before.
  const int count = static_cast<int>(session_->doc.tables.stations.size());
  // With 5 stations and the frame at the last one (4), the drive starts at 3; with 0 or 1 stations
  // it starts at 0.
  const int station = std::clamp(StationAt(session_->doc.tables, frame_), 0, std::max(0, count - 2));
  const std::vector<std::string> args =
      DriveCommand(*session_, DriveProgram(), trains_[static_cast<size_t>(train_)], station);
  std::vector<char*> argv;
  // The pointers point into args, which outlives the spawn call; the trailing null ends argv.
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
    status_ = args[0] + " を起動できません";
    return;
  }
  // Kept so Frame can reap the process and the panel can show it is running.
  drive_ = pid;
  status_ = "駅 " + std::to_string(station) + " から運転します";
}

void WorkshopWindow::Recalibrate() {
  // Turns the profile into speed rows at the settings' frame rate and into slope rows, writes them
  // into the tables, then rebuilds distances.
  if (!session_ || !profile_) return;
  const SpeedRowsResult speeds = SpeedRows(*profile_, session_->settings.videoFrameRate);
  ApplyCalibration(session_->doc.tables, speeds, SlopeRows(*profile_));
  RebuildDistances();
  status_ = "[SpeedUnit] " + std::to_string(speeds.rows.size()) + " 行, [Slope] " +
            std::to_string(session_->doc.tables.slopes.size()) + " 行";
}

void WorkshopWindow::CalibrateFromTrack(const std::string& track, int syncFrame,
                                        const std::string& syncTime) {
  if (!session_) return;
  // The arguments are copied into the calibration fields so the panel shows what was used.
  CopyText(trackPath_, sizeof trackPath_, track);
  CopyText(syncTime_, sizeof syncTime_, syncTime);
  syncFrame_ = syncFrame;
  try {
    const Track points = ReadTrack(track);
    double sync = ParseTime(syncTime);
    // A time of day alone is on the track's first day.
    if (sync < 2 * 86400.0) sync += std::floor(points.points.front().time / 86400) * 86400;
    // Any parse or profile error lands in the status line without changing the tables.
    profile_ = ProfileFromTrack(points, syncFrame, sync, session_->fps, frames_);
    Recalibrate();
  } catch (const std::exception& e) {
    status_ = e.what();
  }
}

void WorkshopWindow::HandleKey(const SDL_KeyboardEvent& key) {
  const bool ctrl = (key.keysym.mod & KMOD_CTRL) != 0;
  // A second is the rounded frame rate, or 30 before any session exists.
  const int second = session_ ? static_cast<int>(std::lround(session_->fps)) : 30;
  switch (key.keysym.sym) {
    case SDLK_LEFT: Seek(frame_ - 1); break;
    case SDLK_RIGHT: Seek(frame_ + 1); break;
    case SDLK_PAGEUP: Seek(frame_ - second); break;
    case SDLK_PAGEDOWN: Seek(frame_ + second); break;
    case SDLK_HOME: Seek(0); break;
    case SDLK_END: Seek(frames_ - 1); break;
    // Ctrl+S saves; a plain S places a station.
    case SDLK_s:
      if (ctrl) {
        SaveNow();
      } else {
        Place(Kind::Station);
      }
      break;
    case SDLK_g: Place(Kind::Signal); break;
    case SDLK_l: Place(Kind::Limit); break;
    case SDLK_r: Place(Kind::Slope); break;
    case SDLK_k: Place(Kind::Sign); break;
    case SDLK_c: Place(Kind::Cross); break;
    case SDLK_p: Place(Kind::Start); break;
    case SDLK_F5: DriveNow(); break;
    case SDLK_DELETE:
      // The selection is cleared because Remove shifts the indices of later rows.
      if (session_ && selected_) {
        Remove(session_->doc.tables, selected_->kind, selected_->index);
        selected_.reset();
      }
      break;
    default: break;
  }
}

bool WorkshopWindow::Frame() {
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    // The window's close button and a quit request both end the loop.
    if (event.type == SDL_QUIT ||
        (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE)) {
      quit_ = true;
    }
    gui_->Feed(event);
    // Typing into a field is not a command.
    if (event.type == SDL_KEYDOWN && !ImGui::GetIO().WantTextInput) HandleKey(event.key);
  }
  // WNOHANG makes this a poll; once the child has exited, the drive is no longer shown as running.
  if (drive_ > 0 && waitpid(drive_, nullptr, WNOHANG) == drive_) drive_ = -1;
  if (indexer_ && !indexer_->Done()) {
    // One slice per frame keeps the window responsive while a long video is indexed.
    indexer_->Step();
    // A container whose duration promises more frames than its packets hold
    // would let the scrubber run past the picture.
    if (indexer_->Done() && indexer_->Error().empty() && indexer_->Index().frames >= 2) {
      frames_ = std::min(frames_, indexer_->Index().frames);
      frame_ = std::min(frame_, frames_ - 1);
    }
  }
  // Decoding happens only when the frame has changed since the last upload.
  if (session_ && frame_ != shown_ && reader_.IsOpen()) {
    reader_.LoadFrame(frame_, picture_);
    shown_ = frame_;
    if (!picture_.Empty()) {
      // The texture is recreated whenever the picture size changes.
      if (!texture_ || textureWidth_ != picture_.width || textureHeight_ != picture_.height) {
        if (texture_) SDL_DestroyTexture(texture_);
        texture_ = SDL_CreateTexture(renderer_.get(), SDL_PIXELFORMAT_ARGB8888,
                                     SDL_TEXTUREACCESS_STREAMING, picture_.width, picture_.height);
        textureWidth_ = picture_.width;
        textureHeight_ = picture_.height;
      }
      // ARGB8888 has 4 bytes per pixel, so the pitch is width * 4.
      SDL_UpdateTexture(texture_, nullptr, picture_.pixels.data(), picture_.width * 4);
    }
  }

  // The previous frame's strings have been drawn by now, so they can be released.
  texts_.clear();
  gui_->BeginFrame();
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImVec2(display.x - kPanelWidth, display.y));
  ImGui::Begin("video", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus);
  // 16 px narrower than its window, leaving room for the window padding.
  DrawVideo(display.x - kPanelWidth - 16, display.y);
  ImGui::End();

  ImGui::SetNextWindowPos(ImVec2(display.x - kPanelWidth, 0));
  ImGui::SetNextWindowSize(ImVec2(kPanelWidth, display.y));
  ImGui::Begin("panel", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings);
  if (ImGui::BeginTabBar("tabs")) {
    // showTab_ selects a tab for one frame only and is then reset, so the user can still switch
    // tabs.
    auto flags = [this](int tab) {
      return showTab_ == tab ? ImGuiTabItemFlags_SetSelected : ImGuiTabItemFlags_None;
    };
    if (ImGui::BeginTabItem(T("配置"), nullptr, flags(0))) {
      DrawPlacePanel();
      ImGui::EndTabItem();
    }
    if (ImGui::BeginTabItem(T("較正"), nullptr, flags(1))) {
      DrawCalibrationPanel();
      ImGui::EndTabItem();
    }
    showTab_ = -1;
    if (ImGui::BeginTabItem(T("ファイル"))) {
      DrawFilePanel();
      ImGui::EndTabItem();
    }
    ImGui::EndTabBar();
  }
  ImGui::End();
  // Drawn after the panel, so the chooser lies on top.
  DrawChooser();
  gui_->EndFrame();
  // The same background colour Screenshot gets.
  SDL_SetRenderDrawColor(renderer_.get(), 30, 30, 30, 255);
  SDL_RenderClear(renderer_.get());
  gui_->RenderDrawData();
  SDL_RenderPresent(renderer_.get());
  return !quit_;
}

bool WorkshopWindow::Screenshot(const std::string& pngPath) {
  return gui_->SaveLastFrame(renderer_.get(), SDL_Color{30, 30, 30, 255}, pngPath);
}

void WorkshopWindow::DrawVideo(float width, float height) {
  if (!session_) {
    ImGui::TextWrapped("%s", T(status_));
    return;
  }
  // Before any picture has loaded, a 16:9 frame is assumed.
  const float aspect = textureWidth_ > 0 ? static_cast<float>(textureHeight_) / textureWidth_ : 9.0f / 16;
  // Leaves 260 px under the picture for the timeline and controls.
  const float w = std::min(width, (height - 260) / aspect);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  if (texture_) {
    ImGui::Image(static_cast<ImTextureID>(texture_), ImVec2(w, w * aspect));
  } else {
    ImGui::Dummy(ImVec2(w, w * aspect));
  }
  DrawOverlay(at, ImVec2(w, w * aspect));
  DrawTimeline(w);

  if (indexer_ && !indexer_->Done()) {
    ImGui::ProgressBar(static_cast<float>(indexer_->Progress()), ImVec2(w, 0),
                       T("キーフレームを調べています…"));
  }
  ImGui::SetNextItemWidth(w);
  int f = frame_;
  if (ImGui::SliderInt("##frame", &f, 0, std::max(0, frames_ - 1))) Seek(f);
  for (const auto& [label, step] :
       {std::pair{"|<", -1000000000}, {"-1s", -1000}, {"-1", -1}, {"+1", 1}, {"+1s", 1000}, {">|", 1000000000}}) {
    ImGui::SameLine(0, 4);
    if (ImGui::Button(label)) {
      const int second = static_cast<int>(std::lround(session_->fps));
      Seek(std::abs(step) == 1000 ? frame_ + step / 1000 * second : frame_ + step);
    }
  }
  ImGui::SetNextItemWidth(120);
  int jump = frame_;
  if (ImGui::InputInt(T("フレームへ"), &jump, 0, 0, ImGuiInputTextFlags_EnterReturnsTrue)) Seek(jump);
  ImGui::SameLine();
  const long double cm = FrameToCm(calibration_, frame_);
  const int second = std::max(1, static_cast<int>(std::lround(session_->fps)));
  // The frame is turned into whole seconds, then into ticks, and substr(3) drops the hours: frame
  // 5400 at 30 fps gives "03:00".
  ImGui::Text("%s", T("フレーム " + std::to_string(frame_) + " / " + std::to_string(frames_) + "   " +
                      TimeText(frame_ / second * 30).substr(3) + "   距離 " +
                      DecimalText(static_cast<double>(cm) / 100, 1) + " m"));
  ImGui::TextWrapped("%s", T(status_));
  for (const std::string& p : problems_) ImGui::TextColored(ImVec4(1, 0.6f, 0.3f, 1), "%s", T(p));
  ImGui::TextDisabled("%s", T("←→ 1フレーム  PgUp/PgDn 1秒  S 駅  G 信号  L 制限  R 勾配  K 標識  "
                               "C 踏切  P 開始位置  Del 削除  Ctrl+S 保存  F5 運転"));
}

void WorkshopWindow::DrawOverlay(ImVec2 at, ImVec2 size) {
  ImDrawList* draw = ImGui::GetWindowDrawList();
  const RouteTables& t = session_->doc.tables;
  const int fps = std::max(1, static_cast<int>(std::lround(session_->fps)));
  const float horizon = at.y + size.y * 0.45f;
  float labelY = at.y + 8;
  auto label = [&](ImU32 colour, const std::string& text) {
    // Each label goes one row lower than the last, on a dark box sized to its text.
    draw->AddRectFilled(ImVec2(at.x + 6, labelY - 2), ImVec2(at.x + 12 + ImGui::CalcTextSize(T(text)).x, labelY + 18),
                        IM_COL32(0, 0, 0, 170));
    draw->AddText(ImVec2(at.x + 9, labelY), colour, T(text));
    labelY += 22;
  };
  // The stop line comes up from the horizon over the 10 s before the stop.
  for (const StationData& s : t.stations) {
    // Shown from 10 s before the stop to 1 s after it. With 30 fps and 150 frames ahead, share is
    // 0.5: the line sits halfway between horizon and 92% height, half-width 0.225 of the picture.
    const int ahead = s.Start - frame_;
    if (ahead < -fps || ahead > 10 * fps) continue;
    const float share = 1.0f - std::clamp(static_cast<float>(ahead) / (10 * fps), 0.0f, 1.0f);
    const float y = horizon + (at.y + size.y * 0.92f - horizon) * share;
    const float half = size.x * (0.05f + 0.35f * share);
    draw->AddLine(ImVec2(at.x + size.x / 2 - half, y), ImVec2(at.x + size.x / 2 + half, y),
                  KindColour(Kind::Station), 4);
    label(KindColour(Kind::Station),
          "停止位置 " + s.Name + (ahead == 0 ? " (ここ)" : " あと " + std::to_string(ahead) + " フレーム"));
  }
  for (const SignalData& s : t.signals) {
    if (frame_ < s.viewStart || frame_ > s.viewEnd) continue;
    // share runs from 0 at viewStart to 1 at viewEnd, so the signal grows and moves outward; equal
    // ends give 1.
    const float share = s.viewEnd == s.viewStart ? 1 : static_cast<float>(frame_ - s.viewStart) / (s.viewEnd - s.viewStart);
    const ImVec2 c(at.x + size.x * (0.62f + 0.3f * share), horizon - size.y * (0.05f + 0.25f * share));
    const float r = 4 + 10 * share;
    draw->AddRectFilled(ImVec2(c.x - r * 1.4f, c.y - r * 3.4f), ImVec2(c.x + r * 1.4f, c.y + r * 1.4f), IM_COL32(20, 20, 20, 230), 3);
    // Aspect 0 lights red, 1 or 2 yellow, anything higher green.
    const ImU32 lamp = s.fixedAspect == 0 ? IM_COL32(255, 40, 40, 255)
                       : s.fixedAspect <= 2 ? IM_COL32(255, 200, 0, 255)
                                            : IM_COL32(0, 230, 110, 255);
    draw->AddCircleFilled(ImVec2(c.x, c.y - r), r, lamp);
    label(KindColour(Kind::Signal), std::string("信号 ") +
                                        (s.kind <= 0 ? "先行列車で制御" : "現示 " + std::to_string(s.fixedAspect)) +
                                        " (通過 " + std::to_string(s.passFrame) + ")");
  }
  for (const SpeedLimitData& l : t.limits) {
    // A limit shows from 5 s before its start up to its end.
    if (frame_ < l.startFrame - 5 * fps || frame_ > l.endFrame) continue;
    const ImVec2 c(at.x + size.x * 0.12f, horizon - size.y * 0.1f);
    draw->AddCircleFilled(c, 22, IM_COL32(255, 255, 255, 240));
    draw->AddCircle(c, 22, IM_COL32(220, 0, 0, 255), 0, 4);
    const std::string kmh = std::to_string(l.limit);
    draw->AddText(ImVec2(c.x - ImGui::CalcTextSize(kmh.c_str()).x / 2, c.y - 8), IM_COL32(0, 0, 0, 255), kmh.c_str());
    label(KindColour(Kind::Limit), "制限 " + kmh + " km/h (" + std::to_string(l.startFrame) + "〜" + std::to_string(l.endFrame) + ")");
  }
  for (const SlopeData& s : t.slopes) {
    // The slope's end frame is excluded here, unlike signs and crossings.
    if (frame_ >= s.startFrame && frame_ < s.endFrame) {
      label(KindColour(Kind::Slope), "勾配 " + DecimalText(static_cast<double>(s.gradient) / 10000, 2) + " ‰");
    }
  }
  for (const SignRow& s : t.signs) {
    if (frame_ >= s.startFrame && frame_ <= s.endFrame) label(KindColour(Kind::Sign), "標識 " + std::to_string(s.pattern));
  }
  for (const CrossRow& c : t.crosses) {
    if (frame_ >= c.startFrame && frame_ <= c.endFrame) {
      label(KindColour(Kind::Cross), "踏切 あと " + std::to_string(c.endFrame - frame_) + " フレーム");
    }
  }
  // Shown within one second either side of the start position.
  if (std::abs(frame_ - t.startPos) <= fps) label(KindColour(Kind::Start), "開始位置");
}

void WorkshopWindow::DrawTimeline(float width) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImDrawList* draw = ImGui::GetWindowDrawList();
  const float h = 26;
  draw->AddRectFilled(at, ImVec2(at.x + width, at.y + h), IM_COL32(50, 50, 50, 255));
  // max(1, frames - 1) keeps a one-frame video from dividing by zero.
  auto x = [&](int frame) { return at.x + width * static_cast<float>(frame) / std::max(1, frames_ - 1); };
  for (const Placed& p : PlacedItems(session_->doc.tables)) {
    draw->AddLine(ImVec2(x(p.frame), at.y + 2), ImVec2(x(p.frame), at.y + h - 2), KindColour(p.kind), 2);
  }
  draw->AddTriangleFilled(ImVec2(x(frame_) - 6, at.y + h), ImVec2(x(frame_) + 6, at.y + h), ImVec2(x(frame_), at.y + h - 10), IM_COL32_WHITE);
  // The invisible button catches drags; while it is held, the mouse x maps back to a frame, and
  // Seek clamps positions past either end.
  ImGui::InvisibleButton("timeline", ImVec2(width, h));
  if (ImGui::IsItemActive()) {
    Seek(static_cast<int>((ImGui::GetIO().MousePos.x - at.x) / width * (frames_ - 1)));
  }
}

void WorkshopWindow::ChooseButton(const char* id, char* field, size_t size, const char* pattern,
                                  bool folder) {
  ImGui::SameLine();
  if (!ImGui::Button(T(id))) return;
  // A file field opens at its file's folder, and otherwise at the data folder or "."; folders
  // holding tessaron.dat are marked.
  std::string start = field;
  if (!folder && !start.empty()) start = std::filesystem::path(start).parent_path().string();
  if (start.empty() || !std::filesystem::is_directory(start)) start = dataDir_[0] ? dataDir_ : ".";
  chooser_.browser = std::make_unique<FileBrowser>(start, pattern, [](const std::string& dir) {
    return FileExists(dir + "/tessaron.dat");
  });
  // field points into one of the window's own buffers, so it stays valid while the chooser is
  // open.
  chooser_.field = field;
  chooser_.size = size;
  chooser_.folder = folder;
}

void WorkshopWindow::DrawChooser() {
  if (!chooser_.browser) return;
  FileBrowser& b = *chooser_.browser;
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  ImGui::SetNextWindowPos(ImVec2(display.x / 2, display.y / 2), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(ImVec2(560, 480));
  bool open = true;
  ImGui::Begin(T(chooser_.folder ? "データフォルダを選ぶ" : "ファイルを選ぶ"), &open,
               ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings);
  ImGui::TextWrapped("%s", T(DisplayPath(b.Folder())));
  if (!b.Error().empty()) ImGui::TextColored(ImVec4(1, 0.4f, 0.3f, 1), "%s", T(b.Error()));
  ImGui::BeginChild("entries", ImVec2(0, -34), true);
  std::optional<size_t> picked;
  for (size_t i = 0; i < b.Entries().size(); ++i) {
    const FileEntry& e = b.Entries()[i];
    const std::string text = (e.folder ? "[" + e.name + "]" : e.name) + (e.marked ? "  ◎" : "");
    if (ImGui::Selectable(T(text + "##" + std::to_string(i)))) picked = i;
  }
  ImGui::EndChild();
  if (picked) {
    // A pick copies into the field and closes the chooser only when Activate returns a file and a
    // file is wanted.
    if (const auto file = b.Activate(*picked); file && !chooser_.folder) {
      CopyText(chooser_.field, chooser_.size, *file);
      open = false;
    }
  }
  if (chooser_.folder && ImGui::Button(T("このフォルダにする"))) {
    // In folder mode, only this button picks, storing the folder with a trailing '/'.
    CopyText(chooser_.field, chooser_.size, b.Folder() + "/");
    open = false;
  }
  ImGui::End();
  // Both the title bar's close button and a pick end up here.
  if (!open) chooser_.browser.reset();
}

void WorkshopWindow::DrawFilePanel() {
  ImGui::TextUnformatted(T("データフォルダ (tessaron.dat のあるフォルダ)"));
  ImGui::SetNextItemWidth(kPanelWidth - 60);
  Edit("##data", dataDir_, sizeof dataDir_);
  ChooseButton("…##data", dataDir_, sizeof dataDir_, "", true);
  ImGui::TextUnformatted(T("路線ファイルを開く"));
  ImGui::SetNextItemWidth(kPanelWidth - 110);
  Edit("##route", routeFile_, sizeof routeFile_);
  ChooseButton("…##route", routeFile_, sizeof routeFile_, "line_*.dat", false);
  ImGui::SameLine();
  if (ImGui::Button(T("開く"))) {
    // A route picked with its whole path names its data folder too.
    const std::filesystem::path picked(routeFile_);
    // A bare file name keeps the data folder already entered.
    if (picked.has_parent_path()) {
      CopyText(dataDir_, sizeof dataDir_, picked.parent_path().string() + "/");
      CopyText(routeFile_, sizeof routeFile_, picked.filename().string());
    }
    Open(WindowOptions{dataDir_, routeFile_, "", ""});
  }
  ImGui::Separator();
  ImGui::TextUnformatted(T("映像から新しい路線を作る"));
  ImGui::SetNextItemWidth(kPanelWidth - 110);
  Edit("映像", videoPath_, sizeof videoPath_);
  ChooseButton("…##video", videoPath_, sizeof videoPath_,
               "*.avi;*.mp4;*.m4v;*.mov;*.mkv;*.webm;*.ts;*.mts;*.m2ts;*.mpg;*.mpeg;*.wmv;*.flv", false);
  ImGui::SetNextItemWidth(kPanelWidth - 110);
  Edit("路線ファイル", newRoute_, sizeof newRoute_);
  if (ImGui::Button(T("新しい路線"))) Open(WindowOptions{dataDir_, "", videoPath_, newRoute_});
  if (!session_) return;
  ImGui::Separator();
  RouteTables& t = session_->doc.tables;
  // The buffer is refilled from the tables each frame and written back only on change, so the
  // tables stay the source; text is cut to 255 bytes.
  char buffer[256];
  CopyText(buffer, sizeof buffer, t.lineName);
  if (Edit("路線名", buffer, sizeof buffer)) t.lineName = buffer;
  CopyText(buffer, sizeof buffer, t.lineName2);
  if (Edit("路線名2", buffer, sizeof buffer)) t.lineName2 = buffer;
  CopyText(buffer, sizeof buffer, t.videoName);
  if (Edit("映像名", buffer, sizeof buffer)) t.videoName = buffer;
  ImGui::Text("%s", T(DisplayPath(session_->dataDir + session_->routeFile)));
  if (ImGui::Button(T("保存 (Ctrl+S)"))) SaveNow();
  ImGui::Separator();
  if (!trains_.empty()) {
    // train_ indexes trains_, which Open reloads together with resetting train_ to 0.
    if (ImGui::BeginCombo(T("車両"), T(trains_[static_cast<size_t>(train_)]))) {
      for (size_t i = 0; i < trains_.size(); ++i) {
        if (ImGui::Selectable(T(trains_[i]), static_cast<int>(i) == train_)) train_ = static_cast<int>(i);
      }
      ImGui::EndCombo();
    }
  }
  if (ImGui::Button(T("この駅から運転する (F5)"))) DriveNow();
  if (drive_ > 0) ImGui::TextUnformatted(T("運転中…"));
}

void WorkshopWindow::DrawCalibrationPanel() {
  if (!session_) return;
  RouteTables& t = session_->doc.tables;
  ImGui::TextUnformatted(T("記録速度 (km/h) とフレーム"));
  if (!speedCurve_.empty()) {
    const float top = *std::max_element(speedCurve_.begin(), speedCurve_.end());
    // The plot's top is at least 10 km/h, with 10% headroom above the fastest sample.
    ImGui::PlotLines("##speed", speedCurve_.data(), static_cast<int>(speedCurve_.size()), 0,
                     T(std::to_string(t.speedUnits.size()) + " 行"), 0, std::max(10.0f, top * 1.1f),
                     ImVec2(kPanelWidth - 20, 120));
  }
  ImGui::Separator();
  ImGui::TextUnformatted(T("GPS の軌跡 (GPX / NMEA)"));
  ImGui::SetNextItemWidth(kPanelWidth - 60);
  Edit("##track", trackPath_, sizeof trackPath_);
  ChooseButton("…##track", trackPath_, sizeof trackPath_, "*.gpx;*.nmea;*.nma;*.log;*.txt", false);
  ImGui::SetNextItemWidth(120);
  ImGui::InputInt(T("このフレームが"), &syncFrame_, 0, 0);
  ImGui::SameLine();
  // Takes the frame now shown as the sync point.
  if (ImGui::SmallButton(T("今"))) syncFrame_ = frame_;
  ImGui::SetNextItemWidth(220);
  Edit("の時刻", syncTime_, sizeof syncTime_);
  if (ImGui::Button(T("軌跡で較正"))) CalibrateFromTrack(trackPath_, syncFrame_, syncTime_);
  ImGui::Separator();
  ImGui::TextUnformatted(T("キロポスト: 今のフレームの距離 (m)"));
  ImGui::SetNextItemWidth(140);
  ImGui::InputDouble("##metres", &markMetres_, 0, 0, "%.1f");
  ImGui::SameLine();
  if (ImGui::Button(T("印を付ける"))) marks_.push_back({frame_, markMetres_});
  ImGui::SameLine();
  if (ImGui::Button(T("印で較正"))) {
    try {
      // Marks that cannot make a profile leave the old profile and report in the status line.
      profile_ = ProfileFromMarks(marks_, session_->fps, frames_);
      Recalibrate();
    } catch (const std::exception& e) {
      status_ = e.what();
    }
  }
  for (const DistanceMark& m : marks_) ImGui::BulletText("%d: %.1f m", m.frame, m.metres);
  if (!marks_.empty() && ImGui::SmallButton(T("印を消す"))) marks_.clear();
  ImGui::Separator();
  ImGui::TextUnformatted(T("一定の速度の区間"));
  ImGui::SetNextItemWidth(90);
  ImGui::InputInt(T("から"), &constFirst_, 0, 0);
  ImGui::SameLine();
  ImGui::SetNextItemWidth(90);
  ImGui::InputInt(T("まで"), &constLast_, 0, 0);
  ImGui::SetNextItemWidth(90);
  ImGui::InputDouble("km/h", &constKmh_, 0, 0, "%.1f");
  ImGui::SameLine();
  if (ImGui::Button(T("この速度にする"))) {
    if (!profile_) {
      // With no profile yet, a zero-distance profile from the first to the last frame serves as
      // the base that the constant speed is written into.
      profile_ = ProfileFromMarks({{0, 0}, {frames_ - 1, 0}}, session_->fps, frames_);
    }
    SetConstantSpeed(*profile_, constFirst_, constLast_, constKmh_);
    Recalibrate();
  }
}

void WorkshopWindow::DrawPlacePanel() {
  if (!session_) return;
  const std::pair<Kind, const char*> buttons[] = {
      {Kind::Station, "駅 (S)"}, {Kind::Signal, "信号 (G)"}, {Kind::Limit, "制限 (L)"},
      {Kind::Slope, "勾配 (R)"}, {Kind::Sign, "標識 (K)"},   {Kind::Cross, "踏切 (C)"},
      {Kind::Start, "開始位置 (P)"}};
  for (size_t i = 0; i < std::size(buttons); ++i) {
    // Four buttons to a row.
    if (i % 4 != 0) ImGui::SameLine();
    if (ImGui::Button(T(buttons[i].second))) Place(buttons[i].first);
  }
  ImGui::Separator();
  if (ImGui::BeginTable("placed", 3,
                        ImGuiTableFlags_RowBg | ImGuiTableFlags_ScrollY | ImGuiTableFlags_BordersInnerV,
                        ImVec2(0, 300))) {
    ImGui::TableSetupColumn(T("フレーム"), ImGuiTableColumnFlags_WidthFixed, 70);
    ImGui::TableSetupColumn(T("種類"), ImGuiTableColumnFlags_WidthFixed, 70);
    ImGui::TableSetupColumn(T("内容"));
    ImGui::TableHeadersRow();
    int row = 0;
    for (const Placed& p : PlacedItems(session_->doc.tables)) {
      ImGui::TableNextRow();
      ImGui::TableNextColumn();
      const bool chosen = selected_ && selected_->kind == p.kind && selected_->index == p.index;
      // row makes each selectable's ID unique even when two items share a frame; picking a row
      // also seeks to it.
      if (ImGui::Selectable(T(std::to_string(p.frame) + "##" + std::to_string(row++)), chosen,
                            ImGuiSelectableFlags_SpanAllColumns)) {
        selected_ = p;
        Seek(p.frame);
        if (p.kind == Kind::Station) {
          const StationData& s = session_->doc.tables.stations[static_cast<size_t>(p.index)];
          CopyText(nameEdit_, sizeof nameEdit_, s.Name);
          CopyText(timeEdit_, sizeof timeEdit_, TimeText(s.deptime));
        }
      }
      ImGui::TableNextColumn();
      ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(KindColour(p.kind)), "%s", T(KindName(p.kind)));
      ImGui::TableNextColumn();
      ImGui::TextUnformatted(T(p.label));
    }
    ImGui::EndTable();
  }
  ImGui::Separator();
  DrawSelected();
}

void WorkshopWindow::DrawSelected() {
  if (!selected_) {
    ImGui::TextDisabled("%s", T("表の行を選ぶと編集できます"));
    return;
  }
  RouteTables& t = session_->doc.tables;
  const int i = selected_->index;
  // Each "今" button puts the current frame into its field; the label after ## keeps button IDs
  // apart.
  auto here = [&](const char* label, int& field) {
    ImGui::SetNextItemWidth(120);
    ImGui::InputInt(T(label), &field, 0, 0);
    ImGui::SameLine();
    if (ImGui::SmallButton(T(std::string("今##") + label))) field = frame_;
  };
  switch (selected_->kind) {
    case Kind::Station: {
      // The index is checked against the table, which may have shrunk since the row was selected.
      if (i >= static_cast<int>(t.stations.size())) break;
      StationData& s = t.stations[static_cast<size_t>(i)];
      if (Edit("駅名", nameEdit_, sizeof nameEdit_)) s.Name = nameEdit_;
      const char* kinds[] = {"停車 (ドア)", "通過", "停車 (ドアなし)", "停車 (案内)"};
      ImGui::SetNextItemWidth(180);
      // An out-of-range stop type shows as the nearest of the four.
      if (ImGui::BeginCombo(T("停車の種類"), T(kinds[std::clamp(s.trntype, 0, 3)]))) {
        for (int k = 0; k < 4; ++k) {
          if (ImGui::Selectable(T(kinds[k]), s.trntype == k)) s.trntype = k;
        }
        ImGui::EndCombo();
      }
      here("停止位置", s.Start);
      ImGui::SetNextItemWidth(120);
      ImGui::InputInt(T("停止の許容 (cm)"), &s.genkai, 0, 0);
      ImGui::SetNextItemWidth(120);
      if (Edit("発車時刻", timeEdit_, sizeof timeEdit_)) {
        // A departure time is applied only once the text parses, so half-typed input leaves the
        // old value.
        const int ticks = TicksOf(timeEdit_);
        if (ticks >= 0) s.deptime = ticks;
      }
      ImGui::SetNextItemWidth(120);
      ImGui::InputInt(T("最高速度 (km/h)"), &s.maxspeed, 0, 0);
      bool right = s.door == 1;
      if (ImGui::Checkbox(T("ホームは反対側 (ドア 1)"), &right)) s.door = right ? 1 : 0;
      break;
    }
    case Kind::Signal: {
      if (i >= static_cast<int>(t.signals.size())) break;
      SignalData& s = t.signals[static_cast<size_t>(i)];
      here("見え始め", s.viewStart);
      here("通過", s.passFrame);
      // The view always ends at the passing frame, whatever is typed.
      s.viewEnd = s.passFrame;
      ImGui::SetNextItemWidth(120);
      ImGui::InputInt(T("現示"), &s.fixedAspect);
      s.fixedAspect = std::max(0, s.fixedAspect);
      break;
    }
    case Kind::Limit: {
      if (i >= static_cast<int>(t.limits.size())) break;
      SpeedLimitData& l = t.limits[static_cast<size_t>(i)];
      ImGui::SetNextItemWidth(120);
      ImGui::InputInt(T("制限 (km/h)"), &l.limit, 5);
      here("始め", l.startFrame);
      here("終わり", l.endFrame);
      break;
    }
    case Kind::Slope: {
      if (i >= static_cast<int>(t.slopes.size())) break;
      SlopeData& s = t.slopes[static_cast<size_t>(i)];
      double g = static_cast<double>(s.gradient) / 10000;
      ImGui::SetNextItemWidth(120);
      // Stored in 1/10000 per mille, rounded half to even, like PlaceSlope.
      if (ImGui::InputDouble(T("勾配 (‰)"), &g, 0.5, 5, "%.2f")) s.gradient = RoundHalfEven(g * 10000);
      here("始め", s.startFrame);
      here("終わり", s.endFrame);
      break;
    }
    case Kind::Sign: {
      if (i >= static_cast<int>(t.signs.size())) break;
      SignRow& s = t.signs[static_cast<size_t>(i)];
      ImGui::SetNextItemWidth(120);
      ImGui::InputInt(T("表示"), &s.pattern);
      here("始め", s.startFrame);
      here("終わり", s.endFrame);
      break;
    }
    case Kind::Cross: {
      if (i >= static_cast<int>(t.crosses.size())) break;
      CrossRow& c = t.crosses[static_cast<size_t>(i)];
      here("表示の始め", c.startFrame);
      here("踏切", c.endFrame);
      break;
    }
    case Kind::Start: here("開始位置", t.startPos); break;
  }
  if (ImGui::Button(T("削除 (Del)"))) {
    Remove(t, selected_->kind, selected_->index);
    selected_.reset();
  }
}

int RunWorkshopWindow(const WindowOptions& options) {
  try {
    // About 10 ms of sleep between frames keeps the loop from spinning.
    WorkshopWindow window(options);
    while (window.Frame()) SDL_Delay(10);
  } catch (const std::exception& e) {
    // Any exception from creating the window or from a frame ends the program with status 1.
    std::cerr << "varnok-workshop: " << e.what() << '\n';
    return 1;
  }
  SDL_Quit();
  return 0;
}

}  // namespace varnok::workshop
