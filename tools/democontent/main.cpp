// varnok-democontent OUTDIR [--small]
// varnok-democontent OUTDIR --preview SHEET.png
// varnok-democontent --reencode FROM.avi TO.avi WIDTHxHEIGHT h264|mjpeg [FRAMES]
//
// Writes a complete, original data set for varnok: settings, title pictures and
// movie, trains with their cab panels and sounds, two generated lines with
// their cab videos, and the five route files. --small makes short,
// low-resolution videos with the same files and tables (for tests);
// --preview only renders a contact sheet of cab views at notable places;
// --reencode writes a cab video again at another size and codec (the first
// FRAMES frames when given), for measuring the program with HD lines.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>

#include "generator.h"
#include "reencode.h"

namespace varnok {

Profile FullProfile() { return Profile{}; }

Profile SmallProfile() {
  Profile p;
  p.small = true;
  p.scale = 0.25;
  p.videoWidth = 320;
  p.videoHeight = 180;
  p.quantiser = 8;
  return p;
}

Progress::Progress(double totalWork) : total_(totalWork), tty_(isatty(2) != 0) {}

void Progress::Advance(double work, const std::string& what) {
  done_ += work;
  what_ = what;
  Draw();
}

void Progress::Draw() {
  int permille = static_cast<int>(std::min(1.0, done_ / total_) * 1000.0);
  // Without a terminal only every tenth is reported, so logs stay short.
  if (!tty_ && permille / 100 == lastPermille_ / 100) return;
  if (tty_ && permille == lastPermille_) return;
  lastPermille_ = permille;
  const int width = 30;
  int filled = permille * width / 1000;
  std::string bar(static_cast<size_t>(filled), '#');
  bar.append(static_cast<size_t>(width - filled), '-');
  std::fprintf(stderr, "%s[%s] %3d%%  %-40.40s%s", tty_ ? "\r" : "", bar.c_str(), permille / 10,
               what_.c_str(), tty_ ? "" : "\n");
  std::fflush(stderr);
}

void Progress::Finish() {
  done_ = total_;
  what_ = "done";
  lastPermille_ = -1;
  Draw();
  if (tty_) std::fprintf(stderr, "\n");
}

std::string Context::Path(const std::string& rel) const {
  std::string p = out + rel;
  for (char& c : p) {
    if (c == '\\') c = '/';
  }
  return p;
}

void Context::MakeDirs(const std::string& rel) const {
  std::string p = Path(rel);
  for (size_t i = 1; i <= p.size(); ++i) {
    if (i == p.size() || p[i] == '/') {
      std::string part = p.substr(0, i);
      if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) {
        throw std::runtime_error("cannot create " + part + ": " + std::strerror(errno));
      }
    }
  }
}

namespace {

int Reencode(int argc, char** argv) {
  ReencodeOptions o;
  if (argc < 6 || argc > 7 || !ParseVideoSize(argv[4], o.width, o.height)) {
    std::fprintf(stderr,
                 "usage: varnok-democontent --reencode FROM.avi TO.avi WIDTHxHEIGHT h264|mjpeg "
                 "[FRAMES]\n");
    return 2;
  }
  o.from = argv[2];
  o.to = argv[3];
  o.codec = argv[5];
  o.maxFrames = argc == 7 ? std::atoi(argv[6]) : 0;
  ReencodeVideo(o);
  return 0;
}

int Run(int argc, char** argv) {
  if (argc >= 2 && std::string(argv[1]) == "--reencode") return Reencode(argc, argv);
  std::string out;
  bool small = false;
  std::string preview;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--small") {
      small = true;
    } else if (a == "--preview" && i + 1 < argc) {
      preview = argv[++i];
    } else if (!a.empty() && a[0] != '-' && out.empty()) {
      out = a;
    } else {
      out.clear();
      break;
    }
  }
  if (out.empty()) {
    std::fprintf(stderr, "usage: varnok-democontent OUTDIR [--small]\n");
    return 2;
  }
  Context ctx;
  ctx.out = out.back() == '/' ? out : out + "/";
  ctx.profile = small ? SmallProfile() : FullProfile();
  ctx.MakeDirs("");
  ctx.text = std::make_unique<TextPainter>();
  if (!ctx.text->ok()) throw std::runtime_error("Noto Sans CJK JP not found (fonts-noto-cjk)");
  ctx.main = std::make_unique<Line>(MainLineDef(ctx.profile.scale), ctx.profile.fps);
  ctx.branch = std::make_unique<Line>(BranchLineDef(ctx.profile.scale), ctx.profile.fps);
  ctx.mainScene = std::make_unique<SceneRenderer>(*ctx.main, *ctx.text);
  ctx.branchScene = std::make_unique<SceneRenderer>(*ctx.branch, *ctx.text);

  if (!preview.empty()) {
    // A contact sheet of the cab view along each line, for looking at the renderer.
    const int cols = 4, rows = 6, w = 400, h = 225;
    Canvas sheet(cols * w, rows * h);
    int n = 0;
    for (auto [line, scene] : {std::pair{ctx.main.get(), ctx.mainScene.get()},
                               std::pair{ctx.branch.get(), ctx.branchScene.get()}}) {
      const LineDef& d = line->def();
      std::vector<std::pair<double, double>> spots = {
          // camera metres, oncoming train front
          {d.stations[2].stopM - 120.0, -1},
          {d.stations[2].stopM, -1},
          {d.crossings[0] - 70.0, -1},
          {d.bridges[0].a - 80.0, -1},
          {d.bridges[0].a + 20.0, -1},
          {d.tunnels[0].a - 160.0, -1},
          {d.tunnels[0].a - 40.0, -1},
          {d.tunnels[0].a + 60.0, -1},
          {d.tunnels[0].b - 40.0, -1},
          {d.zones[0].a + 60.0, -1},
          {d.stations[3].stopM + 300.0, d.stations[3].stopM + 420.0},
          {d.stations.back().stopM - 60.0, -1}};
      for (auto [m, oncoming] : spots) {
        Canvas c(w, h);
        SceneExtras ex;
        ex.oncomingFrontM = oncoming;
        scene->Render(c, m, line->FrameAtM(m), ex);
        sheet.Blit(c, (n % cols) * w, (n / cols) * h);
        ++n;
      }
    }
    sheet.WritePng(preview);
    std::fprintf(stderr, "frames: main %d, branch %d\n", ctx.main->frameCount(),
                 ctx.branch->frameCount());
    return 0;
  }

  ClipPlan clips = PlanClips(*ctx.main, ctx.profile);
  Progress progress(VideoWork(ctx) + 100.0);
  ctx.progress = &progress;
  progress.Advance(0, "settings");
  WriteSettings(ctx);
  progress.Advance(5, "title pictures");
  WriteTitle(ctx);
  progress.Advance(0, "sounds");
  WriteSounds(ctx);
  progress.Advance(25, "trains and cab panels");
  WriteTrains(ctx);
  progress.Advance(10, "route files");
  WriteRouteFiles(ctx, clips);
  progress.Advance(5, "cab videos");
  WriteLineVideos(ctx, clips);
  progress.Finish();
  if (!ctx.speechEngine) {
    std::fprintf(stderr,
                 "espeak-ng was not found: call-outs and announcements are tone sequences\n");
  }
  return 0;
}

}  // namespace
}  // namespace varnok

int main(int argc, char** argv) {
  try {
    return varnok::Run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "\nvarnok-democontent: %s\n", e.what());
    return 1;
  }
}
