// The run report as files and text: JSON for tools, CSV with one row per
// station, and the plain summary a headless run prints.
#pragma once

#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <vector>

#include "report/run_report.h"

namespace varnok {

nlohmann::json ReportJson(const RunReport& report);
// The text of ReportJson(report).dump(1), written with the trace point by
// point rather than made whole: a long drive's trace as a JSON tree would
// take several times the trace's own memory.
void WriteReportJson(const RunReport& report, std::ostream& out);
std::string ReportCsv(const RunReport& report);
// The station table, the interventions and a line of totals.
std::string ReportText(const RunReport& report);

// The rows of the station table and the lines of the intervention list as
// the report window and the text summary show them.
std::vector<std::string> StationTableColumns();
std::vector<std::vector<std::string>> StationTableRows(const RunReport& report);
std::vector<std::string> InterventionLines(const RunReport& report);
std::string ReportSummaryLine(const RunReport& report);

// "<date>-<line>-<train>": the line and train by their file names without
// "line_", "train_" and ".dat", every character that a file name should not
// hold replaced by "_".
std::string ReportFileStem(const std::string& date, const RunReport& report);

}  // namespace varnok
