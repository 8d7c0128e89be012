// The run report: an automatic drive on a demo line checked against what the
// drive itself showed at each stop, its files, the program's --report option,
// and the intervention and timetable rules on a drive built in the test.
#include "report/run_report.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "app/main.h"
#include "app/run_report_files.h"
#include "app/title.h"
#include "drive_harness.h"
#include "headless_app.h"
#include "platform/cairo/run_chart.h"
#include "platform/pictures/picture_loader.h"
#include "report/report_files.h"
#include "route/protection.h"
#include "run_command.h"

namespace varnok {
namespace {

namespace fs = std::filesystem;

const std::string kDemo = std::string(VARNOK_BINARY_DIR) + "/demo-small/";

fs::path TempDir() {
  char tmpl[] = "/tmp/varnok-report-XXXXXX";
  return mkdtemp(tmpl);
}

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The files of one report in `dir`, by extension.
std::map<std::string, fs::path> ReportFiles(const fs::path& dir) {
  std::map<std::string, fs::path> files;
  for (const auto& entry : fs::directory_iterator(dir)) {
    files[entry.path().extension().string()] = entry.path();
  }
  return files;
}

// The chart: its size, and more than a blank page with a few lines on it.
void ExpectChart(const fs::path& png) {
  const Picture chart = LoadPicture(png.string());
  EXPECT_EQ(chart.width, kRunChartWidth);
  EXPECT_EQ(chart.height, kRunChartHeight);
  std::set<uint32_t> colours;
  size_t inked = 0;
  for (uint32_t p : chart.pixels) {
    colours.insert(p);
    inked += p != 0xFFFFFFFFu ? 1 : 0;
  }
  EXPECT_GT(colours.size(), 20u);
  EXPECT_GT(inked, chart.pixels.size() / 20);
}

struct AutoDriven {
  RunReport report;
  std::map<int, double> standingRemainingCm;  // per station, on coming to a stand there
  int windowShows = 0;
  size_t windowRows = 0;
  int chartWidth = 0;
  bool ended = false;
};

// The automatic driver over the whole line; the first time the train stands in
// a station's stop window, what the drive shows as the distance left to the
// stop position (the next stop is chosen later, at the departure).
AutoDriven AutoDrive(const std::string& route, const std::string& train) {
  testing::HeadlessApp h(kDemo, route, train);
  TForm5 title(h.app);
  AutoDriven out;
  title.runDrive = [&](TForm1& form) {
    Drive& d = form.drive();
    form.SetAutoDrive(true);
    const long double start = h.clock.NowSeconds();
    RunDrive(
        form, [&] { return h.clock.NowSeconds() - start > 1800; },
        [&] {
          const int i = d.stations.currentStation;
          if (d.motion.speedKmh == 0 && d.stations.inStopWindow[static_cast<size_t>(i)]) {
            out.standingRemainingCm.emplace(i, static_cast<double>(d.motion.remainingCm));
          }
        });
    out.ended = d.stations.runEnded == 1;
    form.ClickMenu("Report1");
    out.report = BuildRunReport(d);
  };
  title.StartChosenDrive();
  out.windowShows = h.window.ReportWindowShows();
  out.windowRows = h.window.LastReport().rows.size();
  out.chartWidth = h.window.LastReport().chart ? h.window.LastReport().chart->width : 0;
  return out;
}

TEST(RunReport, AutoDriveOnADemoLineAgreesWithTheDriveAndIsSaved) {
  ASSERT_TRUE(fs::exists(kDemo + "line_RapidExp2.dat")) << "the demo data set is missing";
  const AutoDriven run = AutoDrive("line_RapidExp2.dat", "train_1000.dat");
  ASSERT_TRUE(run.ended);
  const RunReport& r = run.report;
  ASSERT_EQ(r.stations.size(), 4u);
  EXPECT_TRUE(r.runEnded);
  for (const StationReportRow& s : r.stations) {
    SCOPED_TRACE(s.name);
    if (s.kind == 1) {
      // A passing point: passed, not stopped at.
      EXPECT_FALSE(s.stopped);
      EXPECT_GE(s.passTicks, 0);
      continue;
    }
    ASSERT_TRUE(s.stopped);
    EXPECT_TRUE(s.inWindow);
    if (s.index > 0) {
      // Standing at the stop, the drive shows the distance still to go.
      ASSERT_TRUE(run.standingRemainingCm.count(s.index));
      EXPECT_NEAR(s.stopErrorCm, -run.standingRemainingCm.at(s.index), 1.0);
      EXPECT_GE(s.arrivalTicks, 0);
    }
    if (s.index + 1 < static_cast<int>(r.stations.size())) {
      EXPECT_GT(s.departureTicks, s.arrivalTicks);
      EXPECT_EQ(s.judged, s.scheduledTicks > 0);
    }
  }
  EXPECT_NEAR(r.distanceCm, r.stations.back().positionCm - r.stations.front().positionCm, 500);
  // The driver calls out signs, time checks and signals, but no crossing.
  int crossings = 0;
  for (const ReportCallout& c : r.callouts) {
    if (c.kind != CalloutKind::kCrossing) continue;
    crossings++;
    EXPECT_FALSE(c.given);
  }
  EXPECT_GT(crossings, 0);
  EXPECT_GT(r.calloutsGiven, 0);
  EXPECT_LE(r.calloutsGiven, r.calloutsDue - crossings);
  EXPECT_FALSE(r.trace.empty());
  EXPECT_FALSE(r.signals.empty());
  // The menu item shows the report, chart and table.
  EXPECT_EQ(run.windowShows, 1);
  EXPECT_EQ(run.windowRows, r.stations.size());
  EXPECT_EQ(run.chartWidth, kRunChartWidth);

  const fs::path dir = TempDir();
  std::string error;
  const std::string base = WriteRunReport(r, dir.string(), "20250102-030405", &error);
  ASSERT_FALSE(base.empty()) << error;
  EXPECT_EQ(fs::path(base).filename(), "20250102-030405-RapidExp2-1000");
  auto files = ReportFiles(dir);
  ASSERT_EQ(files.size(), 4u);
  ExpectChart(files[".png"]);
  std::istringstream csv(ReadText(files[".csv"]));
  std::string line;
  int lines = 0;
  while (std::getline(csv, line)) ++lines;
  EXPECT_EQ(lines, 1 + static_cast<int>(r.stations.size()));
  const nlohmann::json json = nlohmann::json::parse(ReadText(files[".json"]));
  EXPECT_EQ(json["stations"].size(), r.stations.size());
  EXPECT_NE(ReadText(files[".svg"]).find("<svg"), std::string::npos);
  // The file is written point by point, as the whole tree would print it.
  EXPECT_EQ(ReadText(files[".json"]), ReportJson(r).dump(1) + "\n");

  // Two drives of the line ending in one second keep a report each.
  const std::string again = WriteRunReport(r, dir.string(), "20250102-030405", &error);
  EXPECT_EQ(fs::path(again).filename(), "20250102-030405-RapidExp2-1000-2");
  EXPECT_EQ(ReadText(files[".json"]), ReadText(again + ".json"));
  fs::remove_all(dir);
}

testing::CommandResult RunProgram(const std::string& args) {
  return testing::RunCommand(std::string(VARNOK_BINARY_DIR) + "/src/varnok " + args +
                             " 2>/dev/null");
}

TEST(RunReport, HeadlessRunEndsWithTheReport) {
  const std::string run = "--headless --data " + kDemo +
                          " --route line_RapidExp2.dat --train train_1000.dat --autodrive"
                          " --seconds 20 --report ";
  const testing::CommandResult printed = RunProgram(run + "-");
  ASSERT_EQ(printed.status, 0);
  EXPECT_NE(printed.out.find("運転記録"), std::string::npos) << printed.out;
  EXPECT_NE(printed.out.find("介入"), std::string::npos) << printed.out;
  // A line of totals for a run that has not reached its end.
  EXPECT_NE(printed.out.find("途中まで"), std::string::npos) << printed.out;

  const fs::path dir = TempDir() / "reports";
  const testing::CommandResult written = RunProgram(run + dir.string());
  ASSERT_EQ(written.status, 0);
  EXPECT_EQ(written.out, "");
  EXPECT_EQ(ReportFiles(dir).size(), 4u);
  fs::remove_all(dir.parent_path());
}

// A drive built in the test, watched tick by tick.
struct Watched : testing::DriveHarness {
  Watched() {
    StationData s;
    s.Name = "甲";
    s.maxspeed = 60;
    d().route.stations.Add(s);
    RecordRun(d());
  }
  const std::vector<ReportEvent>& Events() { return d().report.events; }
};

TEST(RunReport, InterventionsTakeTheProtectionsReason) {
  Watched w;
  Drive& d = w.d();
  d.motion.speedKmh = 50;
  // A brake demand the protection recorded is named by its cause.
  RecordIntervention(d, false, "45km/h照査によってブレーキ 速度50 パターン47");
  d.handles.ebLatchC = true;
  RecordRun(d);
  // One without a cause is named by the demand, not by whatever the
  // protection last wrote in its log.
  ProtectionMessage(d, "停車駅まで600m");
  d.handles.ebLatchA = true;
  RecordRun(d);
  d.handles.ebLatchB = true;
  RecordRun(d);
  ASSERT_EQ(w.Events().size(), 3u);
  EXPECT_EQ(w.Events()[0].kind, ReportEventKind::kProtectionService);
  EXPECT_EQ(w.Events()[0].reason, "45km/h照査によってブレーキ 速度50 パターン47");
  EXPECT_EQ(w.Events()[1].kind, ReportEventKind::kProtectionEmergency);
  EXPECT_EQ(w.Events()[1].reason, "非常ブレーキ指令");
  EXPECT_EQ(w.Events()[2].kind, ReportEventKind::kDeadMan);
  // Held demands are not counted again.
  RecordRun(d);
  EXPECT_EQ(w.Events().size(), 3u);
}

TEST(RunReport, DriversEmergencyBrakeCountsOnlyWhileRunning) {
  Watched w;
  Drive& d = w.d();
  d.handles.brakeHandle = -d.train.brake;
  RecordRun(d);  // standing: holding the train
  d.handles.brakeHandle = 0;
  d.motion.speedKmh = 40;
  RecordRun(d);
  d.handles.brakeHandle = -d.train.brake;
  RecordRun(d);
  ASSERT_EQ(w.Events().size(), 1u);
  EXPECT_EQ(w.Events()[0].kind, ReportEventKind::kEmergencyBrake);
  EXPECT_EQ(w.Events()[0].kmh, 40);
}

TEST(RunReport, OverspeedIsOneEventPerStretch) {
  Watched w;
  Drive& d = w.d();
  for (double kmh : {58.0, 61.0, 72.0, 66.0, 59.0, 64.0}) {
    d.motion.speedKmh = kmh;
    d.motion.odometerCm += 1000;
    RecordRun(d);
  }
  ASSERT_EQ(w.Events().size(), 2u);
  const ReportEvent& first = w.Events()[0];
  EXPECT_EQ(first.kind, ReportEventKind::kOverspeed);
  EXPECT_EQ(first.allowedKmh, 60);
  EXPECT_EQ(first.reason, "最高 60km/h");
  EXPECT_EQ(first.maxKmh, 72);
  EXPECT_EQ(first.endCm - first.cm, 2000);
}

TEST(RunReport, DepartureIsJudgedByTheTimetable) {
  struct Case {
    int late;
    const char* judgement;
    const char* text;
  };
  for (const Case& c :
       {Case{0, "定時", "定時"}, Case{450, "定時", "定時"}, Case{451, "遅れ", "遅れ 15秒"},
        Case{900, "遅れ", "遅れ 30秒"}, Case{-451, "早発", "早発 15秒"}}) {
    Watched w;
    Drive& d = w.d();
    d.route.stations[0].deptime = 36000;
    d.route.stations[0].genkai = 100;
    d.report.stations[0].departureTicks = 36000 + c.late;
    const StationReportRow row = BuildRunReport(d).stations[0];
    EXPECT_TRUE(row.judged);
    EXPECT_EQ(row.judgement, c.judgement) << c.late;
    EXPECT_EQ(JudgementText(row), c.text) << c.late;
  }
}

// Two stopping stations 1 km apart with ±2 m windows, driven by setting the
// train's place and speed tick by tick.
struct TwoStations : testing::DriveHarness {
  TwoStations() {
    for (const char* name : {"甲", "乙"}) {
      StationData s;
      s.Name = name;
      s.maxspeed = 60;
      s.genkai = 200;
      s.position = d().route.stations.count * 100000;
      s.position_s = s.position - s.genkai;
      s.position_e = s.position + s.genkai;
      d().route.stations.Add(s);
    }
    RecordRun(d());
  }
  // Ticks at a speed to a place (one tick each 10 m), then ticks standing.
  void RunTo(double cm, double kmh, int standTicks = 0) {
    Drive& dr = d();
    const double step = cm > static_cast<double>(dr.motion.odometerCm) ? 1000 : -1000;
    dr.motion.speedKmh = kmh;
    while (std::fabs(cm - static_cast<double>(dr.motion.odometerCm)) > 1000) Tick(step);
    Tick(cm - static_cast<double>(dr.motion.odometerCm));
    dr.motion.speedKmh = 0;
    for (int i = 0; i < standTicks; ++i) Tick(0);
  }
  void Tick(double cm) {
    d().motion.odometerCm += cm;
    d().clock.clockTicks += 3;
    RecordRun(d());
  }
  // A move or a restore puts the train somewhere at some speed.
  void Jump(double cm, double kmh) {
    d().stations.moves++;
    d().motion.odometerCm = cm;
    d().motion.speedKmh = kmh;
    d().clock.clockTicks += 3;
    RecordRun(d());
  }
  StationReportRow Row(int i) { return BuildRunReport(d()).stations[static_cast<size_t>(i)]; }
};

TEST(RunReport, StopsDepartureAndLegs) {
  const struct Case {
    const char* name;
    std::function<void(TwoStations&)> drive;
    std::function<void(TwoStations&)> check;
  } cases[] = {
      {"a dead-man stand 293 m short, then the stop in the window",
       [](TwoStations& w) {
         Drive& d = w.d();
         w.RunTo(70700, 40, 1);
         d.handles.ebLatchB = true;
         w.Tick(0);
         d.handles.brakeHandle = -d.train.brake;  // cleared with 0, as the guidance says
         w.Tick(0);
         d.handles.ebLatchB = false;
         w.RunTo(100050, 20, 100);
         d.handles.brakeHandle = 0;
         w.RunTo(102000, 10);
       },
       [](TwoStations& w) {
         const StationReportRow b = w.Row(1);
         EXPECT_TRUE(b.stopped);
         EXPECT_TRUE(b.inWindow);
         EXPECT_EQ(b.stopErrorCm, 50);
         EXPECT_GT(b.arrivalTicks, 0);
         EXPECT_EQ(b.departureTicks - b.arrivalTicks, 99 * 3) << "departed from the stop";
         ASSERT_EQ(w.d().report.events.size(), 1u);
         EXPECT_EQ(w.d().report.events[0].kind, ReportEventKind::kDeadMan);
       }},
      {"the arrival made while the train still creeps",
       [](TwoStations& w) {
         w.RunTo(99000, 20, 10);
         w.d().motion.speedKmh = 0.3;
         w.Tick(1030);
         w.d().stations.arrived[1] = 1;
         w.Tick(0);
         w.Tick(2);
       },
       [](TwoStations& w) {
         const StationReportRow b = w.Row(1);
         EXPECT_TRUE(b.stopped);
         EXPECT_EQ(b.stopErrorCm, 30);
       }},
      {"an overrun set back into the window",
       [](TwoStations& w) {
         w.RunTo(100600, 30, 20);
         EXPECT_FALSE(w.Row(1).inWindow) << "past the window it is the stop, for now";
         EXPECT_TRUE(w.Row(1).stopped);
         w.RunTo(100100, -3, 50);
         w.RunTo(102000, 20);
       },
       [](TwoStations& w) {
         const StationReportRow b = w.Row(1);
         EXPECT_TRUE(b.inWindow);
         EXPECT_EQ(b.stopErrorCm, 100);
         EXPECT_GE(b.departureTicks, 0);
       }},
      {"held by the starting signal 15 m on, still at the platform",
       [](TwoStations& w) {
         w.d().train.cars = 4;
         w.d().train.length = 20;
         w.RunTo(100000, 40, 1);
         w.d().stations.arrived[1] = 1;
         w.RunTo(100000, 0, 29);
         w.RunTo(101500, 5, 200);  // crept up to the signal and held there
         w.RunTo(112000, 40);
       },
       [](TwoStations& w) {
         const StationReportRow b = w.Row(1);
         EXPECT_EQ(b.stopErrorCm, 0);
         EXPECT_EQ(b.departureTicks - b.arrivalTicks, 3 * (30 + 3 + 199))
             << "left the platform from the signal, not from the stop";
       }},
      {"a stand short of the window, then through",
       [](TwoStations& w) {
         w.RunTo(99000, 30, 20);
         EXPECT_FALSE(w.Row(1).stopped) << "it may still draw up";
         w.RunTo(102000, 30);
       },
       [](TwoStations& w) {
         const StationReportRow b = w.Row(1);
         EXPECT_FALSE(b.stopped);
         EXPECT_GE(b.passTicks, 0);
       }},
      {"a move back starts a new leg without inventing an arrival",
       [](TwoStations& w) {
         w.RunTo(100000, 40, 30);
         w.RunTo(102000, 40);
         w.Jump(0, 0);
         w.Tick(0);
         w.RunTo(100020, 40, 30);
       },
       [](TwoStations& w) {
         const RunReport r = BuildRunReport(w.d());
         EXPECT_EQ(r.legs, 2);
         EXPECT_TRUE(r.stations[0].stopped);
         EXPECT_EQ(r.stations[0].arrivalTicks, -1) << "moved there, not arrived";
         EXPECT_GE(r.stations[0].departureTicks, 0);
         EXPECT_EQ(r.stations[1].stopErrorCm, 20) << "the second leg's stop";
         EXPECT_EQ(r.stations[1].departureTicks, -1) << "not yet left again";
         EXPECT_EQ(r.trace.back().leg, 1);
         EXPECT_NEAR(r.distanceCm, 202020, 1) << "the move is not driven";
       }},
      {"a restore at speed between the stations",
       [](TwoStations& w) {
         w.RunTo(30000, 40);
         w.Jump(60000, 50);
         w.RunTo(100000, 50, 10);
       },
       [](TwoStations& w) {
         const RunReport r = BuildRunReport(w.d());
         EXPECT_EQ(r.legs, 2);
         EXPECT_FALSE(r.stations[0].stopped && r.stations[0].departureTicks > 0 &&
                      r.stations[0].arrivalTicks > 0);
         EXPECT_TRUE(r.stations[1].stopped);
         EXPECT_EQ(ReportSummaryLine(r).find("2区間") != std::string::npos, true);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TwoStations w;
    c.drive(w);
    c.check(w);
  }
}

TEST(RunReport, AReportKeepsItsTraceWhileTheDriveGoesOn) {
  TwoStations w;
  w.RunTo(30000, 40);
  const RunReport early = BuildRunReport(w.d());
  const std::vector<ReportTracePoint> seen(early.trace.begin(), early.trace.end());
  ASSERT_FALSE(seen.empty());
  w.RunTo(100000, 60, 10);
  const RunReport later = BuildRunReport(w.d());
  EXPECT_GT(later.trace.size(), seen.size());
  ASSERT_EQ(early.trace.size(), seen.size());
  EXPECT_EQ(early.trace.back().cm, seen.back().cm);
  EXPECT_EQ(later.trace[seen.size() - 1].cm, seen.back().cm);
}

}  // namespace
}  // namespace varnok
