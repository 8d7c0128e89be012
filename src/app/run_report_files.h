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
// reason in `error` when they cannot be written. A report made in the same
// second for the same line and train is never written over: its stem gets
// "-2", "-3", ...
std::string WriteRunReport(const RunReport& report, const std::string& folder,
                           const std::string& date, std::string* error);

// How many reports the report folder keeps when the store says nothing
// ("ReportsKept" under the program's key; 0 keeps every one).
inline constexpr int kReportsKeptByDefault = 200;

// Removes the files of all but the newest `keep` reports in `folder`, by the
// date in their names; the report `justSaved` (a stem) counts as the newest
// whatever its date says (a clock set back). Files not named as reports are
// left alone.
void KeepNewestReports(const std::string& folder, int keep, const std::string& justSaved = "");

// Draws the chart and shows the report in the report window; `note` says
// where it was saved.
void ShowRunReport(Drive& d, const RunReport& report, const std::string& date,
                   const std::string& note = "");

// The end of a window drive that went anywhere: the report is saved in the
// report folder, the oldest beyond the number kept are removed, and it is
// shown.
void FinishRunReport(Drive& d);

}  // namespace varnok
