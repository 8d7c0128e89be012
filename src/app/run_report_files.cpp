#include "app/run_report_files.h"

#include <ctime>
#include <filesystem>
#include <fstream>

#include "app/run_chart_series.h"
#include "drive/drive.h"
#include "platform/cairo/run_chart.h"
#include "platform/posix/json_store.h"
#include "report/report_files.h"

namespace varnok {

namespace {

std::string ChartTitle(const RunReport& report, const std::string& date) {
  std::string train = report.trainFile;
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
  return static_cast<bool>(out.flush());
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
  const std::string base = (std::filesystem::path(folder) / ReportFileStem(date, report)).string();
  const std::string title = ChartTitle(report, date);
  const bool written = WriteText(base + ".json", ReportJson(report).dump(1) + "\n") &&
                       WriteText(base + ".csv", ReportCsv(report)) &&
                       WriteRunChartPng(RunChartOf(report), title, base + ".png") &&
                       WriteRunChartSvg(RunChartOf(report), title, base + ".svg");
  if (written) return base;
  if (error) *error = "cannot write " + base + ".*" + (ec ? ": " + ec.message() : "");
  return "";
}

void ShowRunReport(Drive& d, const RunReport& report, const std::string& date,
                   const std::string& note) {
  ReportWindowView view;
  view.heading = report.lineName + "  " + report.trainFile + "   " + ReportSummaryLine(report);
  view.chart = std::make_shared<Picture>(DrawRunChart(RunChartOf(report), ChartTitle(report, date)));
  view.columns = StationTableColumns();
  view.rows = StationTableRows(report);
  view.interventions = InterventionLines(report);
  view.note = note;
  d.services.window.ShowReportWindow(view);
}

void FinishRunReport(Drive& d) {
  const RunReport report = BuildRunReport(d);
  if (report.distanceCm <= 0) return;
  const std::string date = ReportDate();
  std::string error;
  const std::string saved = WriteRunReport(report, ReportFolder(), date, &error);
  ShowRunReport(d, report, date,
                saved.empty() ? "記録を保存できませんでした: " + error
                              : "保存しました: " + saved + ".{json,csv,png,svg}");
}

}  // namespace varnok
