/*
 * Writes one CSV row per presented frame and, when destroyed, appends the summary line. Frame must
 * be called once per present. The first call only records the starting present time and CPU
 * reading, so the interval list holds one entry fewer than there are rows. Summary combines
 * percentiles of the sorted intervals with the process CPU time over the wall time between the
 * first and last present.
 */
#include "app/frame_stats.h"

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace varnok {

namespace {

double ProcessCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// The value below which `share` of the sorted values lie.
double Percentile(const std::vector<double>& sorted, double share) {
  if (sorted.empty()) return 0;
  // The rank is rounded to the nearest index. With 5 values, 0.5 gives 0.5*4+0.5 = 2.5, which
  // becomes index 2, the middle; 0.99 gives 4.46, which becomes index 4, the largest.
  const auto index = static_cast<size_t>(share * static_cast<double>(sorted.size() - 1) + 0.5);
  return sorted[std::min(index, sorted.size() - 1)];
}

}  // namespace

FrameSummary SummariseIntervals(std::vector<double> intervalsMs) {
  FrameSummary s;
  s.frames = static_cast<int>(intervalsMs.size());
  if (intervalsMs.empty()) return s;
  std::sort(intervalsMs.begin(), intervalsMs.end());
  s.medianMs = Percentile(intervalsMs, 0.5);
  s.p99Ms = Percentile(intervalsMs, 0.99);
  const auto over =
      std::count_if(intervalsMs.begin(), intervalsMs.end(), [](double ms) { return ms > 20; });
  s.over20Percent = 100.0 * static_cast<double>(over) / static_cast<double>(intervalsMs.size());
  return s;
}

FrameStats::FrameStats(const std::string& path) : out_(path) {
  if (!out_) throw std::runtime_error("cannot write the frame statistics " + path);
  out_ << "frame,interval_ms,frame_ms,decode_ms,compose_ms,present_ms,ahead_ms\n";
}

FrameStats::~FrameStats() {
  // The line is written even with no frames; every figure is then 0.
  const FrameSummary s = Summary();
  char line[200];
  std::snprintf(line, sizeof line,
                "# frames %d, interval median %.2f ms, p99 %.2f ms, over 20 ms %.2f %%, "
                "processor %.1f %% of a core\n",
                s.frames, s.medianMs, s.p99Ms, s.over20Percent, s.cpuPercent);
  out_ << line;
}

void FrameStats::Frame(const FrameTimes& t) {
  double interval = 0;
  // A negative lastPresented_ marks that no frame has been seen yet.
  if (lastPresented_ < 0) {
    firstPresented_ = t.presented;
    firstCpuSeconds_ = ProcessCpuSeconds();
  } else {
    // presented is in seconds; for example 0.0166 s becomes 16.6 ms. The first row's interval is
    // written as 0.
    interval = static_cast<double>((t.presented - lastPresented_) * 1000);
    intervals_.push_back(interval);
  }
  lastPresented_ = t.presented;
  lastCpuSeconds_ = ProcessCpuSeconds();
  char row[200];
  std::snprintf(row, sizeof row, "%d,%.3f,%.3f,%.3f,%.3f,%.3f,%.3f\n", ++frames_, interval,
                static_cast<double>(t.frameMs), t.decodeMs, t.composeMs, t.presentMs, t.aheadMs);
  out_ << row;
}

FrameSummary FrameStats::Summary() const {
  FrameSummary s = SummariseIntervals(intervals_);
  const auto wall = static_cast<double>(lastPresented_ - firstPresented_);
  // With a single frame the wall time is 0 and cpuPercent stays 0. Otherwise, 0.5 CPU seconds over
  // 2 s of wall time gives 25 %.
  if (wall > 0) s.cpuPercent = 100.0 * (lastCpuSeconds_ - firstCpuSeconds_) / wall;
  return s;
}

}  // namespace varnok
