/*
 * Turns a run report into the chart's own series, field by field: trace points, line-speed and
 * limit steps, stations, overspeed spans, event marks and signal aspects.
 */
#include "app/run_chart_series.h"

#include <algorithm>
#include <iterator>

namespace varnok {

namespace {

ChartStep StepOf(const SpeedStep& s) { return {s.fromCm, s.toCm, s.kmh}; }

// The first aspect stops, the last lets the train run at line speed, those
// between are the cautions.
ChartAspect AspectOf(int aspectIndex, int aspects) {
  if (aspectIndex <= 0) return ChartAspect::kStop;
  // With four aspect speeds, index 0 stops, 1 and 2 are cautions and 3 proceeds; with none listed,
  // any index above 0 proceeds.
  if (aspects == 0 || aspectIndex >= aspects - 1) return ChartAspect::kProceed;
  return ChartAspect::kCaution;
}

}  // namespace

RunChart RunChartOf(const RunReport& report) {
  RunChart chart;
  chart.fromCm = report.fromCm;
  chart.toCm = report.toCm;
  chart.maxKmh = report.maxKmh;
  chart.legs = report.legs;
  // The trace is copied into the lambda, so the chart's points outlive the report they came from.
  chart.trace = ChartTrace(report.trace.size(), [trace = report.trace](size_t i) {
    const ReportTracePoint& p = trace[i];
    return ChartPoint{p.cm, p.kmh, p.patternKmh, p.jump, p.leg};
  });
  std::ranges::transform(report.lineSpeeds, std::back_inserter(chart.lineSpeeds), StepOf);
  std::ranges::transform(report.limits, std::back_inserter(chart.limits), StepOf);
  for (const StationReportRow& s : report.stations) {
    chart.stations.push_back({s.name, s.kind == 1, s.positionCm, static_cast<double>(s.windowCm)});
  }
  for (const ReportEvent& e : report.events) {
    if (e.kind == ReportEventKind::kOverspeed) {
      // An overspeed whose end lies before its start becomes a span of zero length at its start.
      chart.overspeeds.push_back({e.cm, std::max(e.endCm, e.cm)});
    } else {
      chart.marks.push_back({e.cm, e.kmh, EventKindLabel(e.kind)});
    }
  }
  const int aspects = static_cast<int>(report.aspectSpeeds.size());
  for (const ReportSignal& s : report.signals) {
    chart.signals.push_back({s.cm, AspectOf(s.aspectIndex, aspects)});
  }
  return chart;
}

}  // namespace varnok
