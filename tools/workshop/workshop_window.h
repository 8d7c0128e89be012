// The workshop's window: the video with a frame-exact scrubber, the
// calibration, the things placed at frames with their overlay and side
// table, saving and driving. Drawn with the program's SDL + ImGui layer.
#pragma once

#include <SDL.h>

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "platform/ffmpeg/ffmpeg_video_reader.h"
#include "platform/sdl/file_browser.h"
#include "platform/picture.h"
#include "platform/sdl/imgui_layer.h"
#include "platform/sdl/sdl_handles.h"
#include "video_index.h"
#include "workshop.h"

namespace varnok::workshop {

struct WindowOptions {
  std::string dataDir;
  std::string routeFile;     // an existing route of dataDir
  std::string videoPath;     // with newRouteFile: a new route on this video
  std::string newRouteFile;  // "line_NAME.dat"
};

class WorkshopWindow {
 public:
  // Throws std::runtime_error when SDL cannot make the window.
  explicit WorkshopWindow(const WindowOptions& options);
  ~WorkshopWindow();
  WorkshopWindow(const WorkshopWindow&) = delete;
  WorkshopWindow& operator=(const WorkshopWindow&) = delete;

  // Handles the waiting events and draws one frame; false once the window
  // was closed.
  bool Frame();

  // What tests look at.
  Session* Current() { return session_ ? &*session_ : nullptr; }
  int CurrentFrame() const { return frame_; }
  bool IndexReady() const { return indexer_ && indexer_->Done(); }
  const std::string& Status() const { return status_; }
  bool Screenshot(const std::string& pngPath);

  // The calibration panel's command: the track `track` with frame
  // `syncFrame` filmed at `syncTime`; a failure is told in the status line.
  void CalibrateFromTrack(const std::string& track, int syncFrame, const std::string& syncTime);
  void Seek(int frame);
  // Brings the placing (0) or calibration (1) panel to the front.
  void ShowTab(int tab) { showTab_ = tab; }

 private:
  void Open(const WindowOptions& options);
  void HandleKey(const SDL_KeyboardEvent& key);
  void Place(Kind kind);
  void SaveNow();
  void DriveNow();
  void Recalibrate();
  void RebuildDistances();
  const char* T(const std::string& text);
  bool Edit(const char* label, char* buffer, size_t size);

  void DrawVideo(float width, float height);
  void DrawOverlay(ImVec2 at, ImVec2 size);
  void DrawTimeline(float width);
  void DrawFilePanel();
  void DrawCalibrationPanel();
  void DrawPlacePanel();
  void DrawSelected();
  // A "…" button beside a path field: a listing to pick a file (or, with
  // `folder`, a folder) into it.
  void ChooseButton(const char* id, char* field, size_t size, const char* pattern, bool folder);
  void DrawChooser();

  SdlPtr<SDL_Window> window_;
  SdlPtr<SDL_Renderer> renderer_;
  std::unique_ptr<ImGuiLayer> gui_;
  SDL_Texture* texture_ = nullptr;
  int textureWidth_ = 0;
  int textureHeight_ = 0;

  std::optional<Session> session_;
  std::unique_ptr<VideoIndexer> indexer_;
  FfmpegVideoReader reader_;
  Picture picture_;
  int frame_ = 0;
  int shown_ = -1;
  int frames_ = 0;

  // The drive's own conversion of the current [SpeedUnit] rows.
  RouteData calibration_;
  std::vector<float> speedCurve_;

  // Calibration inputs.
  char trackPath_[512] = "";
  char syncTime_[64] = "";
  int syncFrame_ = 0;
  std::vector<DistanceMark> marks_;
  double markMetres_ = 0;
  int constFirst_ = 0;
  int constLast_ = 0;
  double constKmh_ = 60;
  std::optional<FrameProfile> profile_;

  // Forms.
  char dataDir_[512] = "";
  char routeFile_[256] = "";
  char videoPath_[512] = "";
  char newRoute_[256] = "line_New.dat";
  std::vector<std::string> trains_;
  int train_ = 0;
  std::optional<Placed> selected_;
  char nameEdit_[128] = "";
  char timeEdit_[16] = "";

  struct Chooser {
    std::unique_ptr<FileBrowser> browser;
    char* field = nullptr;
    size_t size = 0;
    bool folder = false;
  } chooser_;

  std::deque<std::string> texts_;  // the texts of this frame, for T()
  std::string status_;
  std::vector<std::string> problems_;
  pid_t drive_ = -1;
  bool quit_ = false;
  int showTab_ = -1;
};

// The window until it is closed; the exit status.
int RunWorkshopWindow(const WindowOptions& options);

}  // namespace varnok::workshop
