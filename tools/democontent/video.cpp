// The cab videos of the two lines and the two clips of the main line.
#include <algorithm>
#include <cmath>
#include <exception>
#include <mutex>
#include <thread>

#include "avi_writer.h"
#include "generator.h"

namespace varnok {

namespace {

constexpr double kFramesPerWork = 100.0;

int SectionClipFrames(const Profile& p) { return p.small ? 150 : 270; }
int StationClipFrames(const Profile& p) { return p.small ? 150 : 330; }

AviWriter::Options VideoOptions(const Profile& p) {
  AviWriter::Options o;
  o.width = p.videoWidth;
  o.height = p.videoHeight;
  o.fps = p.fps;
  o.keyInterval = p.keyInterval;
  o.quantiser = p.quantiser;
  return o;
}

}  // namespace

ClipPlan PlanClips(const Line& main, const Profile& p) {
  ClipPlan c;
  // The section clip: a train passes on the other track while the camera
  // cruises between the third and fourth station.
  const auto& st = main.def().stations;
  int a = st[3].stopFrame, b = st[4].stopFrame;
  int len = SectionClipFrames(p);
  c.sectionStart = a + (b - a) / 3;
  c.sectionStop = c.sectionStart + len - 40;
  // The clip hands back to the main video on the first timer tick that finds
  // the video between endf and next, so that window must hold more frames than
  // one 100 ms tick can advance at the fastest speed a demo train can run
  // there; otherwise a tick steps over it and the clip never ends.
  double slowest = 1e9;
  for (int f = c.sectionStart + len - 80; f <= c.sectionStart + len + 20; ++f)
    slowest = std::min(slowest, main.FrameKmh(std::min(f, main.frameCount() - 1)));
  const double fastestKmh = 130.0;  // 120 km/h top speed plus an overspeed margin
  int perTick = static_cast<int>(std::ceil(p.fps * 0.1 * fastestKmh / std::max(slowest, 1.0)));
  // It must also start after Stop, where the start condition no longer holds.
  int window = std::min(2 * perTick + 2, 36);
  c.sectionEnd = len - 1 - window;
  c.handBackFrames = window + 1;
  c.sectionNext = c.sectionStart + len;
  c.stationClipStation = 2;
  c.stationClipFrames = StationClipFrames(p);
  return c;
}

double VideoWork(const Context& ctx) {
  double frames = ctx.main->frameCount() + ctx.branch->frameCount() +
                  SectionClipFrames(ctx.profile) + 60 + StationClipFrames(ctx.profile);
  return frames / kFramesPerWork;
}

void WriteLineVideos(Context& ctx, const ClipPlan& clips) {
  ctx.MakeDirs("movie");
  std::mutex progressLock;
  auto report = [&](int frames, const std::string& what) {
    std::lock_guard<std::mutex> lock(progressLock);
    if (ctx.progress) ctx.progress->Advance(frames / kFramesPerWork, what);
  };
  auto renderLine = [&](const Line& line, const SceneRenderer& scene) {
    AviWriter w;
    w.Open(ctx.Path("movie\\" + line.def().videoName + ".avi"), VideoOptions(ctx.profile));
    Canvas c(ctx.profile.videoWidth, ctx.profile.videoHeight);
    int pending = 0;
    for (int f = 0; f < line.frameCount(); ++f) {
      scene.Render(c, line.FrameM(f), f);
      w.AddFrame(c);
      if (++pending == 100) {
        report(pending, "cab video " + line.def().name);
        pending = 0;
      }
    }
    w.Close();
    report(pending, "cab video " + line.def().name);
  };
  auto renderClips = [&]() {
    const Line& line = *ctx.main;
    const SceneRenderer& scene = *ctx.mainScene;
    Canvas c(ctx.profile.videoWidth, ctx.profile.videoHeight);
    {
      AviWriter w;
      w.Open(ctx.Path("movie\\koto_passing.avi"), VideoOptions(ctx.profile));
      double camStart = line.FrameM(clips.sectionStart);
      int n = clips.sectionNext - clips.sectionStart + 61;
      for (int k = 0; k < n; ++k) {
        int f = std::min(clips.sectionStart + k, line.frameCount() - 1);
        SceneExtras ex;
        // The other train closes at its own 90 km/h; it meets the camera about
        // two thirds into the clip.
        double meet = (clips.sectionNext - clips.sectionStart - 1) * 0.62 / line.fps();
        double camMeet = line.FrameM(std::min(
            clips.sectionStart + static_cast<int>(meet * line.fps()), line.frameCount() - 1));
        ex.oncomingFrontM = camMeet + 25.0 * (meet - static_cast<double>(k) / line.fps());
        if (ex.oncomingFrontM < camStart - 200.0) ex.oncomingFrontM = -1.0;
        scene.Render(c, line.FrameM(f), f, ex);
        w.AddFrame(c);
      }
      w.Close();
      report(n, "section clip");
    }
    {
      AviWriter w;
      w.Open(ctx.Path("movie\\kitahama_station.avi"), VideoOptions(ctx.profile));
      const StationDef& st = line.def().stations[static_cast<size_t>(clips.stationClipStation)];
      int n = clips.stationClipFrames;
      for (int k = 0; k < n; ++k) {
        SceneExtras ex;
        ex.crowdPhase = k;
        // A train runs through the other platform at 60 km/h.
        ex.oncomingFrontM = st.stopM + 220.0 - 16.7 * k / line.fps();
        if (ex.oncomingFrontM < st.stopM - 200.0) ex.oncomingFrontM = -1.0;
        scene.Render(c, st.stopM, st.stopFrame + k, ex);
        w.AddFrame(c);
      }
      w.Close();
      report(n, "station clip");
    }
  };
  // The two lines are independent: render them side by side on the two cores.
  std::exception_ptr failure;
  std::thread branchThread([&] {
    try {
      renderLine(*ctx.branch, *ctx.branchScene);
      renderClips();
    } catch (...) {
      failure = std::current_exception();
    }
  });
  try {
    renderLine(*ctx.main, *ctx.mainScene);
  } catch (...) {
    branchThread.join();
    throw;
  }
  branchThread.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace varnok
