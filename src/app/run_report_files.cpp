/*
 * Saves a finished window drive's report as four files (JSON, CSV and the chart as PNG and SVG)
 * under one claimed name, prunes the report folder to the number kept, and shows the report in the
 * report window. FinishRunReport runs these in that order, and pruning follows only a successful
 * save.
 */
#include "app/run_report_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>

#include "app/run_chart_series.h"
#include "drive/drive.h"
#include "drive/program_options.h"
#include "platform/cairo/run_chart.h"
#include "platform/posix/json_store.h"
#include "platform/store.h"
#include "report/report_files.h"

namespace varnok {

namespace {

std::string ChartTitle(const RunReport& report, const std::string& date) {
  std::string train = report.trainFile;
  // Only a trailing ".dat" on a name longer than the suffix itself is cut.
  if (train.size() > 4 && train.compare(train.size() - 4, 4, ".dat") == 0)
    train.resize(train.size() - 4);
  // YYYYMMDD-HHMMSS as YYYY-MM-DD HH:MM.
  std::string when = date;
  if (date.size() == 15) {
    when = date.substr(0, 4) + "-" + date.substr(4, 2) + "-" + date.substr(6, 2) + " " +
           date.substr(9, 2) + ":" + date.substr(11, 2);
  }
  return "運転記録  " + report.lineName + "  " + train + "  " + when;
}

bool WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  out.close();
  // Checked after close, so a failure flushing the last buffered bytes also counts.
  return !out.fail();
}

bool WriteJson(const std::string& path, const RunReport& report) {
  std::ofstream out(path, std::ios::binary);
  WriteReportJson(report, out);
  out << '\n';
  out.close();
  return !out.fail();
}

constexpr const char* kReportExtensions[] = {".json", ".csv", ".png", ".svg"};

// "folder/stem", or with "-2", "-3", ... when another report has that name:
// the JSON file made exclusively claims it, also against another copy of
// the program finishing a drive in the same second. "" when none can be made.
std::string ClaimReportBase(const std::string& folder, const std::string& stem) {
  constexpr int kMostSameSecond = 1000;
  for (int n = 1; n <= kMostSameSecond; ++n) {
    const std::string base =
        (std::filesystem::path(folder) / (n == 1 ? stem : stem + "-" + std::to_string(n))).string();
    std::error_code ec;
    bool taken = false;
    for (const char* extension : kReportExtensions)
      taken |= std::filesystem::exists(base + extension, ec);
    if (taken) continue;
    // O_EXCL makes creating the JSON file the claim: if another process made it first, EEXIST
    // moves on to the next suffix, while any other error gives up at once.
    const int fd = ::open((base + ".json").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      ::close(fd);
      return base;
    }
    if (errno != EEXIST) return "";
  }
  return "";
}

// A report's files begin with its date, "YYYYMMDD-HHMMSS-".
bool NamedAsReport(const std::string& name) {
  // Positions 8 and 15 hold the dashes and the other fourteen hold digits; a name shorter than 16
  // characters cannot hold them.
  if (name.size() < 16 || name[8] != '-' || name[15] != '-') return false;
  for (int i : {0, 1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 13, 14}) {
    if (!std::isdigit(static_cast<unsigned char>(name[static_cast<size_t>(i)]))) return false;
  }
  return true;
}

}  // namespace

std::string ReportDate() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
  return text;
}

std::string ReportFolder() {
  return std::filesystem::path(JsonStore::DefaultStorePath()).parent_path() / "reports";
}

std::string WriteRunReport(const RunReport& report, const std::string& folder,
                           const std::string& date, std::string* error) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  // An error making the folder is kept in ec only to explain a failure below; the claim is tried
  // regardless.
  const std::string base = ClaimReportBase(folder, ReportFileStem(date, report));
  if (base.empty()) {
    if (error) *error = "cannot write a report into " + folder + (ec ? ": " + ec.message() : "");
    return "";
  }
  const std::string title = ChartTitle(report, date);
  // The chain stops at the first file that fails, leaving the files before it in place under the
  // claimed name.
  const bool written = WriteJson(base + ".json", report) &&
                       WriteText(base + ".csv", ReportCsv(report)) &&
                       WriteRunChartPng(RunChartOf(report), title, base + ".png") &&
                       WriteRunChartSvg(RunChartOf(report), title, base + ".svg");
  if (written) return base;
  if (error) *error = "cannot write " + base + ".*" + (ec ? ": " + ec.message() : "");
  return "";
}

void KeepNewestReports(const std::string& folder, int keep, const std::string& justSaved) {
  if (keep <= 0) return;
  namespace fs = std::filesystem;
  // Each report's files by its stem; the stems sort by their date first.
  std::map<std::string, std::vector<fs::path>> reports;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& path = it->path();
    const std::string extension = path.extension().string();
    std::error_code kindError;
    if (std::find(std::begin(kReportExtensions), std::end(kReportExtensions), extension) ==
            std::end(kReportExtensions) ||
        !NamedAsReport(path.filename().string()) || !it->is_regular_file(kindError)) {
      continue;
    }
    reports[path.stem().string()].push_back(path);
  }
  // Stems of one second: "...-1000" before "...-1000-2", as they were made.
  std::vector<std::string> stems;
  for (const auto& [stem, files] : reports) {
    if (stem != justSaved) stems.push_back(stem);
  }
  // The just-saved report takes one kept place outside the sort. Example: keep 3 with the new
  // report and five older ones present leaves keep 2, so the three oldest of the five are removed.
  if (reports.contains(justSaved)) --keep;
  std::stable_sort(stems.begin(), stems.end(), [](const std::string& a, const std::string& b) {
    // Only the first 15 characters, the date, are compared; the stable sort keeps the map's text
    // order within one second.
    return a.compare(0, 15, b, 0, 15) < 0;
  });
  if (stems.size() <= static_cast<size_t>(keep)) return;
  for (size_t i = 0; i + static_cast<size_t>(keep) < stems.size(); ++i) {
    for (const fs::path& file : reports[stems[i]]) fs::remove(file, ec);
  }
}

void ShowRunReport(Drive& d, const RunReport& report, const std::string& date,
                   const std::string& note) {
  ReportWindowView view;
  view.heading = report.lineName + "  " + report.trainFile + "   " + ReportSummaryLine(report);
  view.chart =
      std::make_shared<Picture>(DrawRunChart(RunChartOf(report), ChartTitle(report, date)));
  view.columns = StationTableColumns();
  view.rows = StationTableRows(report);
  view.interventions = InterventionLines(report);
  view.note = note;
  d.services.window.ShowReportWindow(view);
}

void FinishRunReport(Drive& d) {
  const RunReport report = BuildRunReport(d);
  // A drive that covered no distance leaves no files and shows no window.
  if (report.distanceCm <= 0) return;
  const std::string date = ReportDate();
  std::string error;
  const std::string saved = WriteRunReport(report, ReportFolder(), date, &error);
  // The new stem goes in as justSaved, so a clock set back cannot make it the one removed.
  if (!saved.empty()) {
    const int keep =
        d.services.store.ReadInteger(kProgramKey, "ReportsKept").value_or(kReportsKeptByDefault);
    KeepNewestReports(ReportFolder(), keep, std::filesystem::path(saved).filename().string());
  }
  // The window is shown whether or not saving worked; the note carries either the error or the
  // saved path with its four extensions.
  ShowRunReport(d, report, date,
                saved.empty() ? "記録を保存できませんでした: " + error
                              : "保存しました: " + saved + ".{json,csv,png,svg}");
}

}  // namespace varnok
