// The run report in the program: the report window, the files a report is
// kept in, and where a window drive keeps them.
#pragma once

#include <string>

#include "report/run_report.h"

namespace varnok {

struct Drive;

// "YYYYMMDD-HHMMSS" of the wall clock now, which names the report files.
std::string ReportDate();
// The folder "reports" beside the per-user store.
std::string ReportFolder();

// Writes <stem>.json, .csv, .png and .svg into `folder` (made when missing)
// and returns the path of the files without their extension; "" with the
// reason in `error` when they cannot be written.
std::string WriteRunReport(const RunReport& report, const std::string& folder,
                           const std::string& date, std::string* error);

// Draws the chart and shows the report in the report window; `note` says
// where it was saved.
void ShowRunReport(Drive& d, const RunReport& report, const std::string& date,
                   const std::string& note = "");

// The end of a window drive that went anywhere: the report is saved in the
// report folder and shown.
void FinishRunReport(Drive& d);

}  // namespace varnok
