/*
 * Turns a finished RunReport into its outputs: a JSON object, built whole by ReportJson or
 * streamed by WriteReportJson, a CSV of the station rows, a terminal text table with intervention
 * lines and a summary, and a file-name stem. Small formatters turn ticks, centimetres and speeds
 * into text, and Clock gives "" for a negative tick count, so every output shows an absent time as
 * an empty cell. WriteReportJson dumps the head with an empty trace and writes the trace points
 * into that slot one at a time. The text table sizes its columns by terminal width, not by bytes.
 */
#include "report/report_files.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "data/CommonUtil.h"
#include "route/timetable.h"

namespace varnok {

namespace {

// Kind 0 and 1 have their own labels; every other value falls to the third.
std::string Kind(int trntype) {
  switch (trntype) {
    case 0:
      return "停車";
    case 1:
      return "通過";
    default:
      return "運転停車";
  }
}

std::string Clock(int ticks) { return ticks >= 0 ? ClockTextFor(ticks) : ""; }

std::string Metres(double cm) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", cm / 100);
  return text;
}

// Centimetres to kilometres with three decimals, e.g. 123456 cm gives "1.235".
std::string Km(double cm) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", cm / 100000);
  return text;
}

// Rounds half away from zero, so 79.5 km/h shows as 80.
std::string Speed(double kmh) { return std::to_string(RoundHalfAway(kmh)); }

// Columns a text takes in a terminal: the wide Japanese characters two.
size_t Columns(const std::string& text) {
  size_t columns = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if ((c & 0xC0) == 0x80) continue;
    columns += c < 0x80 ? 1 : 2;
  }
  return columns;
}

std::string Pad(const std::string& text, size_t width) {
  const size_t used = Columns(text);
  // A text already at or over the width gets no padding and is not cut.
  return text + std::string(used < width ? width - used : 0, ' ');
}

std::string CsvField(const std::string& text) {
  // Quotes only when a comma, quote, CR or LF is present; inner quotes are doubled, so a"b becomes
  // "a""b".
  if (text.find_first_of(",\"\n\r") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

// A linear search by the row's own index, not its position in the list; an index with no row, such
// as a negative one, gives "".
std::string StationName(const RunReport& report, int index) {
  for (const StationReportRow& row : report.stations) {
    if (row.index == index) return row.name;
  }
  return "";
}

std::string FileNamePart(const std::string& name, const std::string& prefix) {
  std::string part = name;
  // The length must exceed 4, so a bare ".dat" is kept and then becomes "_.dat" after the
  // character pass.
  if (part.size() > 4 && part.compare(part.size() - 4, 4, ".dat") == 0)
    part.resize(part.size() - 4);
  if (part.compare(0, prefix.size(), prefix) == 0) part.erase(0, prefix.size());
  for (char& c : part) {
    const auto u = static_cast<unsigned char>(c);
    // Bytes of 0x80 and above are kept whole so UTF-8 names survive; other punctuation and spaces
    // become '_', e.g. "line_a b.dat" with prefix "line_" gives "a_b".
    const bool plain = u >= 0x80 || std::isalnum(u) || c == '-' || c == '_';
    if (!plain) c = '_';
  }
  return part.empty() ? "_" : part;
}

nlohmann::json TracePointJson(const ReportTracePoint& p) {
  // The point's fields follow traceColumns, with the leg 1-based; patternKmh is appended only when
  // it is not negative, so points have four or five entries.
  nlohmann::json point = {p.clockTicks, p.cm, p.kmh, p.leg + 1};
  if (p.patternKmh >= 0) point.push_back(p.patternKmh);
  return point;
}

// Everything but the trace, which is left an empty array.
nlohmann::json ReportJsonHead(const RunReport& report) {
  using nlohmann::json;
  json stations = json::array();
  for (const StationReportRow& row : report.stations) {
    json s = {{"index", row.index},
              {"name", row.name},
              {"kind", row.kind},
              {"positionCm", row.positionCm},
              {"windowCm", row.windowCm},
              {"stopped", row.stopped},
              {"arrival", Clock(row.arrivalTicks)},
              {"departure", Clock(row.departureTicks)},
              {"passed", Clock(row.passTicks)},
              {"scheduled", row.scheduledTicks > 0 ? Clock(row.scheduledTicks) : ""},
              {"calloutsDue", row.calloutsDue},
              {"calloutsGiven", row.calloutsGiven},
              {"interventions", row.interventions}};
    // Stop error and window are null for a station not stopped at, and the delay is null unless
    // judged, at 30 ticks a second.
    s["stopErrorCm"] = row.stopped ? json(row.stopErrorCm) : json(nullptr);
    s["inWindow"] = row.stopped ? json(row.inWindow) : json(nullptr);
    s["delaySeconds"] = row.judged ? json(row.delayTicks / 30.0) : json(nullptr);
    s["judgement"] = row.judgement;
    stations.push_back(std::move(s));
  }
  json events = json::array();
  for (const ReportEvent& e : report.events) {
    json j = {{"kind", EventKindName(e.kind)},
              {"time", Clock(e.clockTicks)},
              {"positionCm", e.cm},
              {"speedKmh", e.kmh},
              {"station", StationName(report, e.station)},
              {"reason", e.reason},
              {"leg", e.leg + 1}};
    // Only overspeed events carry the allowed and peak speed and the end position.
    if (e.kind == ReportEventKind::kOverspeed) {
      j["allowedKmh"] = e.allowedKmh;
      j["maxKmh"] = e.maxKmh;
      j["endCm"] = e.endCm;
    }
    events.push_back(std::move(j));
  }
  json callouts = json::array();
  for (const ReportCallout& c : report.callouts) {
    callouts.push_back({{"kind", CalloutKindName(c.kind)},
                        {"index", c.index},
                        {"time", Clock(c.clockTicks)},
                        {"positionCm", c.cm},
                        {"station", StationName(report, c.station)},
                        {"due", c.due},
                        {"given", c.given}});
  }
  json signals = json::array();
  for (const ReportSignal& s : report.signals) {
    signals.push_back({{"row", s.row},
                       {"positionCm", s.cm},
                       {"aspectIndex", s.aspectIndex},
                       {"picture", s.picture},
                       {"time", Clock(s.clockTicks)}});
  }
  return {{"line", report.lineName},
          {"route", report.routeFile},
          {"train", report.trainFile},
          {"start", Clock(report.startTicks)},
          {"end", Clock(report.endTicks)},
          {"runEnded", report.runEnded},
          {"legs", report.legs},
          {"distanceCm", report.distanceCm},
          {"maxKmh", report.maxKmh},
          {"calloutsDue", report.calloutsDue},
          {"calloutsGiven", report.calloutsGiven},
          {"stations", stations},
          {"interventions", events},
          {"callouts", callouts},
          {"signals", signals},
          {"traceColumns", {"clockTicks", "positionCm", "speedKmh", "leg", "patternKmh"}},
          {"trace", json::array()}};
}

}  // namespace

nlohmann::json ReportJson(const RunReport& report) {
  // The trace starts as the empty array from the head; each point is appended in report order.
  nlohmann::json json = ReportJsonHead(report);
  nlohmann::json& trace = json["trace"];
  for (const ReportTracePoint& p : report.trace) trace.push_back(TracePointJson(p));
  return json;
}

void WriteReportJson(const RunReport& report, std::ostream& out) {
  // One-space indentation; the search below depends on that exact layout of the trace key.
  const std::string head = ReportJsonHead(report).dump(1);
  // A key of the outer object starts a line; no string value holds a newline.
  const std::string empty = "\n \"trace\": []";
  const size_t at = head.find(empty);
  // When the slot is not found, or there are no points, the head is written unchanged with its
  // empty trace.
  if (at == std::string::npos || report.trace.empty()) {
    out << head;
    return;
  }
  out << head.substr(0, at) << "\n \"trace\": [";
  const char* separator = "\n";
  for (const ReportTracePoint& p : report.trace) {
    // The point as dump(1) sets it two levels in.
    const std::string point = TracePointJson(p).dump(1);
    // Each line of a point is shifted two spaces, so the result reads as dump(1) of the whole
    // object would, while only one point is built at a time.
    out << separator << "  ";
    for (char c : point) {
      out << c;
      if (c == '\n') out << "  ";
    }
    separator = ",\n";
  }
  // Closes the array at the outer key's indent, then writes everything after the empty slot, i.e.
  // the closing brace.
  out << "\n ]" << head.substr(at + empty.size());
}

std::string ReportCsv(const RunReport& report) {
  std::ostringstream out;
  out << "index,name,kind,position_m,stop_error_cm,in_window,arrival,departure,passed,scheduled,"
         "delay_s,judgement,callouts_due,callouts_given,interventions\n";
  for (const StationReportRow& row : report.stations) {
    char error[32] = "";
    // An empty buffer leaves the cell blank when the station was not stopped at.
    if (row.stopped) std::snprintf(error, sizeof error, "%.1f", row.stopErrorCm);
    out << row.index << ',' << CsvField(row.name) << ',' << row.kind << ','
        << Metres(row.positionCm) << ',' << error << ','
        << (row.stopped ? (row.inWindow ? "1" : "0") : "") << ',' << Clock(row.arrivalTicks) << ','
        << Clock(row.departureTicks) << ',' << Clock(row.passTicks) << ','
        << (row.scheduledTicks > 0 ? Clock(row.scheduledTicks) : "") << ','
        << (row.judged ? std::to_string(row.delayTicks / 30) : "") << ',' << CsvField(row.judgement)
        << ',' << row.calloutsDue << ',' << row.calloutsGiven << ',' << row.interventions << '\n';
  }
  return out.str();
}

std::vector<std::string> StationTableColumns() {
  return {"駅", "種別", "停止位置 cm", "着", "発/通過", "定刻", "判定", "喚呼", "介入"};
}

std::vector<std::vector<std::string>> StationTableRows(const RunReport& report) {
  std::vector<std::vector<std::string>> rows;
  for (const StationReportRow& row : report.stations) {
    std::string error = StopErrorText(row);
    // A station passed without stopping, though its kind is not a pass, shows "通過" in the stop
    // column instead of an error.
    if (row.stopped && !row.inWindow) error += " 範囲外";
    if (!row.stopped && row.passTicks >= 0 && row.kind != 1) error = "通過";
    // Departure when there is one, otherwise the pass time with a marker, otherwise blank.
    const std::string left = row.departureTicks >= 0 ? Clock(row.departureTicks)
                             : row.passTicks >= 0    ? Clock(row.passTicks) + " 通"
                                                     : "";
    // The given/due count is shown only when either is non-zero.
    const std::string callouts =
        row.calloutsDue > 0 || row.calloutsGiven > 0
            ? std::to_string(row.calloutsGiven) + "/" + std::to_string(row.calloutsDue)
            : "";
    rows.push_back({row.name, Kind(row.kind), error, Clock(row.arrivalTicks), left,
                    row.scheduledTicks > 0 ? Clock(row.scheduledTicks) : "", JudgementText(row),
                    callouts, row.interventions > 0 ? std::to_string(row.interventions) : ""});
  }
  return rows;
}

std::vector<std::string> InterventionLines(const RunReport& report) {
  std::vector<std::string> lines;
  for (const ReportEvent& e : report.events) {
    // After a move or a restore the clock may run from an earlier time: the
    // leg keeps the lines in the order they happened.
    std::string line = (report.legs > 1 ? "区間" + std::to_string(e.leg + 1) + "  " : "") +
                       Clock(e.clockTicks) + "  " + Km(e.cm) + " km  " + Speed(e.kmh) + " km/h  " +
                       EventKindLabel(e.kind) + "  " + e.reason;
    if (e.kind == ReportEventKind::kOverspeed) {
      // The overspeed length is endCm minus the event's own position, in metres.
      line += "  最大 " + Speed(e.maxKmh) + " km/h, " + Metres(e.endCm - e.cm) + " m";
    }
    const std::string station = StationName(report, e.station);
    if (!station.empty()) line += "  (" + station + " 手前)";
    lines.push_back(std::move(line));
  }
  return lines;
}

std::string ReportSummaryLine(const RunReport& report) {
  char text[160];
  // A fixed buffer: snprintf truncates rather than overruns; distance is given in km with two
  // decimals and peak speed in whole km/h.
  std::snprintf(text, sizeof text, "走行 %.2f km, 最高 %.0f km/h, ", report.distanceCm / 100000,
                report.maxKmh);
  return text + Clock(report.startTicks) + " - " + Clock(report.endTicks) + ", 喚呼 " +
         std::to_string(report.calloutsGiven) + "/" + std::to_string(report.calloutsDue) +
         ", 介入 " + std::to_string(report.events.size()) +
         (report.legs > 1 ? ", " + std::to_string(report.legs) + "区間" : "") +
         (report.runEnded ? ", 終着" : ", 途中まで");
}

std::string ReportText(const RunReport& report) {
  std::ostringstream out;
  out << "運転記録: " << report.lineName << " (" << report.routeFile << ", " << report.trainFile
      << ")\n";
  const std::vector<std::string> columns = StationTableColumns();
  const auto rows = StationTableRows(report);
  // Each width starts at the header's and grows to the widest cell in that column.
  std::vector<size_t> widths(columns.size());
  for (size_t c = 0; c < columns.size(); ++c) widths[c] = Columns(columns[c]);
  for (const auto& row : rows) {
    for (size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], Columns(row[c]));
  }
  auto line = [&](const std::vector<std::string>& cells) {
    std::string text;
    // Two columns of spacing after each cell; the trailing spaces of the last cell are trimmed
    // below.
    for (size_t c = 0; c < cells.size(); ++c) text += Pad(cells[c], widths[c] + 2);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    out << text << '\n';
  };
  line(columns);
  for (const auto& row : rows) line(row);
  out << "介入:";
  const std::vector<std::string> events = InterventionLines(report);
  if (events.empty()) out << " なし";
  out << '\n';
  for (const std::string& e : events) out << "  " << e << '\n';
  out << ReportSummaryLine(report) << '\n';
  return out.str();
}

// E.g. route "line_abc.dat" and train "train_x.dat" give date + "-abc-x".
std::string ReportFileStem(const std::string& date, const RunReport& report) {
  return date + "-" + FileNamePart(report.routeFile, "line_") + "-" +
         FileNamePart(report.trainFile, "train_");
}

}  // namespace varnok
