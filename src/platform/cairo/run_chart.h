// The run chart of a report, drawn with cairo: speed over distance with the
// line speeds and the limits as steps, the stations with their stop windows,
// the signals with the aspect met, the protection's brake pattern where it was
// set, and the interventions. Text goes through fontconfig (Noto Sans CJK JP).
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/picture.h"

namespace varnok {

constexpr int kRunChartWidth = 1200;
constexpr int kRunChartHeight = 560;

// What the chart draws, as plain series; distances are cm along the line.
struct ChartPoint {
  double cm = 0;
  double kmh = 0;
  double patternKmh = -1;  // the protection's brake pattern; -1 while none is set
  bool jump = false;       // moved here (a move or a restore), not driven
  int leg = 0;             // each leg of the drive gets its own colour
};

// The speed trace, read where its owner keeps it: a long drive's trace is
// not copied to be drawn.
class ChartTrace {
 public:
  ChartTrace() = default;
  ChartTrace(size_t size, std::function<ChartPoint(size_t)> point)
      : size_(size), point_(std::move(point)) {}
  size_t size() const { return size_; }
  ChartPoint operator[](size_t i) const { return point_(i); }

 private:
  size_t size_ = 0;
  std::function<ChartPoint(size_t)> point_;
};

struct ChartStep {
  double fromCm = 0;
  double toCm = 0;
  int kmh = 0;
};

struct ChartStation {
  std::string name;
  bool passes = false;  // a station the train runs through
  double positionCm = 0;
  double windowCm = 0;  // the stop window either side of the position
};

// An intervention, marked where it happened and labelled.
struct ChartMark {
  double cm = 0;
  double kmh = 0;
  std::string label;
};

struct ChartStretch {
  double fromCm = 0;
  double toCm = 0;
};

enum class ChartAspect { kStop, kCaution, kProceed };

struct ChartSignal {
  double cm = 0;
  ChartAspect aspect = ChartAspect::kStop;
};

struct RunChart {
  double fromCm = 0;  // the stretch driven, which the chart shows
  double toCm = 0;
  double maxKmh = 0;
  int legs = 1;
  ChartTrace trace;
  std::vector<ChartStep> lineSpeeds;  // from each station to the next
  std::vector<ChartStep> limits;
  std::vector<ChartStation> stations;
  std::vector<ChartMark> marks;
  std::vector<ChartStretch> overspeeds;
  std::vector<ChartSignal> signals;
};

// `title` heads the chart (the line, the train, the day).
Picture DrawRunChart(const RunChart& chart, const std::string& title);
// False when the file cannot be written.
bool WriteRunChartPng(const RunChart& chart, const std::string& title, const std::string& path);
bool WriteRunChartSvg(const RunChart& chart, const std::string& title, const std::string& path);

}  // namespace varnok
