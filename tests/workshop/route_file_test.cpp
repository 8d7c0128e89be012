// Route files the workshop writes: an unchanged save, an edit, a new line on
// a video of its own, and what the save refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "data/CommonUtil.h"
#include "data/route.h"
#include "data_check.h"
#include "demo_copy.h"
#include "platform/screen.h"
#include "route/route_setup.h"
#include "run_program.h"
#include "synthetic_drive.h"
#include "workshop.h"

namespace varnok::workshop {
namespace {

namespace fs = std::filesystem;
using varnok::test::TempDir;
using varnok::testing::FileBytes;

std::vector<std::string> Problems(const std::string& dir, const std::string& route) {
  std::vector<std::string> texts;
  for (const DataProblem& p : CheckRouteFile(dir, route)) {
    if (p.file == route) texts.push_back(std::to_string(p.line) + ": " + p.message);
  }
  return texts;
}

// The lines of a file less the section `tag` (tag line to terminator).
std::vector<std::string> Without(std::vector<std::string> lines, const std::string& tag) {
  auto at = std::find_if(lines.begin(), lines.end(),
                         [&](const std::string& l) { return TagMatches(l, tag); });
  if (at == lines.end()) return lines;
  auto end = std::find_if(at + 1, lines.end(), [](const std::string& l) { return IsTerminator(l); });
  lines.erase(at, end == lines.end() ? end : end + 1);
  return lines;
}

class RouteFileTest : public ::testing::Test {
 protected:
  void SetUp() override { varnok::testing::CopyDemo(dir_); }
  TempDir dir_;
};

// Opened and saved without a change, every demo line is written back byte
// for byte, the old file kept beside it, and it checks as it did before.
TEST_F(RouteFileTest, UnchangedSaveWritesTheSameBytes) {
  for (const char* name : {"line_Local1.dat", "line_Local2.dat", "line_RapidExp1.dat",
                           "line_RapidExp2.dat", "line_RapidExp3.dat"}) {
    SCOPED_TRACE(name);
    const auto before = FileBytes(dir_ / name);
    const auto problemsBefore = Problems(dir_.Dir(), name);
    Session s = OpenRoute(dir_.Dir(), name);
    const SaveResult r = Save(s);
    ASSERT_TRUE(r.saved) << (r.errors.empty() ? "" : r.errors[0]);
    EXPECT_EQ(FileBytes(dir_ / name), before);
    EXPECT_EQ(r.backup, dir_ / (std::string(name) + ".bak"));
    EXPECT_EQ(FileBytes(r.backup), before);
    EXPECT_EQ(Problems(dir_.Dir(), name), problemsBefore);
    EXPECT_FALSE(fs::exists(dir_ / (std::string(name) + ".workshop")));
  }
}

// A station placed between two others and a renamed one: only [Station] is
// written anew; every other line stays, and the tables load as before plus
// the station.
TEST_F(RouteFileTest, AnEditRewritesOnlyItsSection) {
  const std::string name = "line_Local1.dat";
  Session s = OpenRoute(dir_.Dir(), name);
  const std::vector<std::string> before = s.doc.Lines();
  RouteTables& t = s.doc.tables;
  const size_t stations = t.stations.size();
  const int frame = (t.stations[0].Start + t.stations[1].Start) / 2;
  EXPECT_EQ(PlaceStation(t, frame, "新駅"), 1);
  t.stations[0].Name = "港町南";
  const SaveResult first = Save(s);
  ASSERT_TRUE(first.saved) << (first.errors.empty() ? "" : first.errors[0]);
  EXPECT_TRUE(first.warnings.empty()) << first.warnings[0];

  Session again = OpenRoute(dir_.Dir(), name);
  EXPECT_EQ(Without(again.doc.Lines(), "[Station]"), Without(before, "[Station]"));
  const RouteTables& u = again.doc.tables;
  ASSERT_EQ(u.stations.size(), stations + 1);
  EXPECT_EQ(u.stations[1].Name, "新駅");
  EXPECT_EQ(u.stations[1].Start, frame);
  EXPECT_EQ(u.stations[0].Name, "港町南");
  EXPECT_EQ(StationRow(u.stations[2]), StationRow(s.doc.tables.stations[2]));
  for (const std::string& tag : WorkshopSections()) {
    if (tag != "[Station]") {
      EXPECT_EQ(again.doc.SectionLines(tag), s.doc.SectionLines(tag)) << tag;
    }
  }
  // A second save keeps the first backup and makes another.
  const SaveResult second = Save(again);
  ASSERT_TRUE(second.saved);
  EXPECT_EQ(second.backup, dir_ / (name + ".bak2"));
}

// What the check finds wrong, or a name Shift_JIS and the format cannot
// hold, leaves the old file as it was and no file behind.
TEST_F(RouteFileTest, ASaveThatCannotWorkChangesNothing) {
  const std::string name = "line_Local2.dat";
  const auto before = FileBytes(dir_ / name);
  const struct {
    const char* what;
    std::function<void(RouteTables&)> edit;
    const char* error;
  } cases[] = {
      {"comma in a name", [](RouteTables& t) { t.stations[0].Name = "北,浜"; }, "駅名"},
      {"a name Shift_JIS lacks", [](RouteTables& t) { t.stations[0].Name = "站🚉"; }, "Shift_JIS"},
      {"a station table past its capacity",
       [](RouteTables& t) {
         while (t.stations.size() <= 100) PlaceStation(t, 10, "x");
       },
       "[Station]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Session s = OpenRoute(dir_.Dir(), name);
    c.edit(s.doc.tables);
    const SaveResult r = Save(s);
    EXPECT_FALSE(r.saved);
    ASSERT_FALSE(r.errors.empty());
    EXPECT_NE(r.errors[0].find(c.error), std::string::npos) << r.errors[0];
    EXPECT_EQ(FileBytes(dir_ / name), before);
    EXPECT_FALSE(fs::exists(dir_ / (name + ".bak")));
  }
  // The checker's own error: a start frame past the end of the video.
  Session s = OpenRoute(dir_.Dir(), name);
  s.doc.tables.startPos = s.frameCount + 10;
  const SaveResult r = Save(s);
  EXPECT_FALSE(r.saved);
  ASSERT_EQ(r.errors.size(), 1u);
  EXPECT_NE(r.errors[0].find("start frame"), std::string::npos) << r.errors[0];
  EXPECT_EQ(FileBytes(dir_ / name), before);
  EXPECT_FALSE(fs::exists(dir_ / (name + ".workshop")));
}

// A three-station line on a video of its own, calibrated from its track:
// written in Shift_JIS with CR LF, loaded by the drive, clean for the
// checker, and driven by the automatic driver from its first station.
TEST_F(RouteFileTest, ANewLineOnItsOwnVideoDrives) {
  varnok::testing::SyntheticDrive drive;
  TempDir media;
  varnok::testing::WriteTestVideo(media / "kohan.avi", drive.Frames());
  varnok::testing::WriteText(media / "kohan.gpx", drive.Gpx());

  Session s = NewRoute(dir_.Dir(), media / "kohan.avi", "line_Kohan.dat");
  const FrameProfile profile = ProfileFromTrack(ReadTrack(media / "kohan.gpx"), 300,
                                                ParseTime("2026-05-01T09:00:20Z"), s.fps,
                                                s.frameCount);
  ApplyCalibration(s.doc.tables, SpeedRows(profile, s.settings.videoFrameRate), SlopeRows(profile));
  RouteTables& t = s.doc.tables;
  t.lineName = "湖畔線";
  // Stands at 0 s, at 115 s (the stop) and near the end.
  PlaceStation(t, 0, "湖畔");
  PlaceStation(t, 3540, "中島");
  PlaceStation(t, drive.Frames() - 60, "岬");
  t.stations[2].trntype = 2;
  PlaceSignal(t, 1500, 150, 5);
  PlaceLimit(t, 2000, 45, 300);
  PlaceSign(t, 1000, 0, 90);
  PlaceCross(t, 2500, 200);
  const SaveResult r = Save(s);
  ASSERT_TRUE(r.saved) << (r.errors.empty() ? "" : r.errors[0]);
  EXPECT_TRUE(r.warnings.empty()) << r.warnings[0];
  EXPECT_TRUE(r.backup.empty());

  const auto bytes = FileBytes(dir_ / "line_Kohan.dat");
  const std::string text(bytes.begin(), bytes.end());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      ASSERT_EQ(text[i - 1], '\r') << "at byte " << i;
    }
  }
  EXPECT_NE(text.find("\x8C\xCE\x94\xC8\x90\xFC"), std::string::npos);  // 湖畔線 in Shift_JIS
  const std::vector<std::string> lines = DecodeDataLines(bytes);
  auto order = [&](const char* tag) {
    return std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return TagMatches(l, tag); }) -
           lines.begin();
  };
  EXPECT_LT(order("[LineName]"), order("[Station]"));
  EXPECT_LT(order("[Station]"), order("[Signal]"));
  EXPECT_LT(order("[Slope]"), order("[SpeedLimit]"));
  EXPECT_LT(order("[SpeedLimit]"), order("[SpeedUnit]"));
  EXPECT_LT(order("[SpeedUnit]"), order("[Cross]"));

  const auto run = varnok::testing::RunProgram(
      "--headless --data " + dir_.Dir() +
      " --route line_Kohan.dat --train train_1000.dat --autodrive --seconds 400 --print-state");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_NE(run.out.find("\"runEnded\": 1,"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace varnok::workshop
