// --frame-stats FILE: how each rendered frame of a windowed drive was paced,
// so anyone can measure it. One CSV row per frame: the interval since the
// previous present and the parts of the frame's work (decoding before the
// present, composing, presenting, decoding ahead after it); the last line,
// a "#" comment, sums them up (median, 99th percentile and the share over
// 20 ms of the intervals, and the processor time per wall-clock second).
#pragma once

#include <fstream>
#include <string>
#include <vector>

namespace varnok {

struct FrameTimes {
  long double presented = 0;  // clock seconds when the present returned
  long double frameMs = 0;    // the loop's frame time
  double decodeMs = 0;        // a frame decoded before the present
  double composeMs = 0;       // cab view updates and drawing
  double presentMs = 0;       // handing the frame to the screen
  double aheadMs = 0;         // decoding after the present for the next frame
};

struct FrameSummary {
  int frames = 0;
  double medianMs = 0;
  double p99Ms = 0;
  double over20Percent = 0;
  double cpuPercent = 0;  // of one core, since the first frame
};

// Median, p99 and share over 20 ms of a list of intervals.
FrameSummary SummariseIntervals(std::vector<double> intervalsMs);

class FrameStats {
 public:
  // Raises std::runtime_error when the file cannot be written.
  explicit FrameStats(const std::string& path);
  // Writes the summary line.
  ~FrameStats();
  FrameStats(const FrameStats&) = delete;
  FrameStats& operator=(const FrameStats&) = delete;

  void Frame(const FrameTimes& times);
  FrameSummary Summary() const;

 private:
  std::ofstream out_;
  std::vector<double> intervals_;
  long double lastPresented_ = -1;
  long double firstPresented_ = 0;
  double firstCpuSeconds_ = 0;
  double lastCpuSeconds_ = 0;
  int frames_ = 0;
};

}  // namespace varnok
