// The demo data set generator: what each part writes and the shared context.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "canvas.h"
#include "line.h"
#include "scene.h"

namespace varnok {

struct Profile {
  bool small = false;
  double scale = 1.0;  // distances along the lines
  int videoWidth = 800;
  int videoHeight = 450;
  int fps = 30;
  int keyInterval = 30;
  int quantiser = 6;
};

Profile FullProfile();
Profile SmallProfile();

class Progress {
 public:
  explicit Progress(double totalWork);
  // Adds finished work and redraws the bar on stderr.
  void Advance(double work, const std::string& what);
  void Finish();

 private:
  void Draw();
  double total_, done_ = 0.0;
  std::string what_;
  int lastPermille_ = -1;
  bool tty_;
};

struct Context {
  std::string out;  // output directory, with a trailing slash
  Profile profile;
  std::unique_ptr<TextPainter> text;
  std::unique_ptr<Line> main, branch;
  std::unique_ptr<SceneRenderer> mainScene, branchScene;
  Progress* progress = nullptr;
  bool speechEngine = false;

  std::string Path(const std::string& rel) const;  // rel with backslashes
  void MakeDirs(const std::string& rel) const;
};

// Where the clips sit on the main line (frames of the main video). The
// section clip ends at clip frame sectionEnd and hands back to the main video
// on the first timer tick that finds it within the next handBackFrames
// frames; sectionNext is the main-video frame after the last of them.
struct ClipPlan {
  int sectionStart = 0, sectionStop = 0, sectionEnd = 0, sectionNext = 0, handBackFrames = 0;
  int stationClipFrames = 0;
  int stationClipStation = 2;  // index on the main line
};
ClipPlan PlanClips(const Line& main, const Profile& p);

void WriteSettings(Context& ctx);
void WriteTitle(Context& ctx);
void WriteLineVideos(Context& ctx, const ClipPlan& clips);
void WriteSounds(Context& ctx);
void WriteTrains(Context& ctx);
void WriteRouteFiles(Context& ctx, const ClipPlan& clips);

// Work estimates for the progress bar.
double VideoWork(const Context& ctx);

}  // namespace varnok
