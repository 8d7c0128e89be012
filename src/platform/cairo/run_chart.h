// The run chart of a report, drawn with cairo: speed over distance with the
// line speeds and the limits as steps, the stations with their stop windows,
// the signals with the aspect met, the protection's brake pattern where it was
// set, and the interventions. Text goes through fontconfig (Noto Sans CJK JP).
#pragma once

#include <string>

#include "platform/picture.h"
#include "report/run_report.h"

namespace varnok {

constexpr int kRunChartWidth = 1200;
constexpr int kRunChartHeight = 560;

// `title` heads the chart (the line, the train, the day).
Picture DrawRunChart(const RunReport& report, const std::string& title);
// False when the file cannot be written.
bool WriteRunChartPng(const RunReport& report, const std::string& title, const std::string& path);
bool WriteRunChartSvg(const RunReport& report, const std::string& title, const std::string& path);

}  // namespace varnok
