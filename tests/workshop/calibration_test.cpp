// Calibration from a track, from kilometre posts and from a constant speed,
// judged by the program's own frame-to-distance conversion.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>

#include "calibration.h"
#include "data/route.h"
#include "data/temp_files.h"
#include "route/route_setup.h"
#include "run_command.h"
#include "synthetic_drive.h"
#include "track.h"
#include "workshop.h"

namespace varnok::workshop {
namespace {

using varnok::test::TempDir;
using varnok::testing::SyntheticDrive;

// The route's tables as the drive builds them from the written rows.
RouteData Calibrated(const RouteTables& t, int settingsFps) {
  RouteData route;
  for (const SpeedUnitRow& r : t.speedUnits) route.speedUnits.Add(r);
  BuildCalibration(route, settingsFps);
  return route;
}

class SyntheticDriveTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    varnok::testing::WriteTestVideo(*dir_ / "drive.avi", drive_.Frames());
    varnok::testing::WriteText(*dir_ / "drive.gpx", drive_.Gpx());
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static inline TempDir* dir_ = nullptr;
  static inline SyntheticDrive drive_;
};

// Calibrated from the track synchronised at one frame, every 100th frame's
// distance and the gradient under it come out within 1 % of the drive.
TEST_F(SyntheticDriveTest, TrackGivesDistancesAndGradientsWithinOnePercent) {
  int frames = 0;
  double fps = 0;
  ProbeVideo(*dir_ / "drive.avi", frames, fps);
  ASSERT_EQ(frames, drive_.Frames());
  const Track track = ReadTrack(*dir_ / "drive.gpx");
  ASSERT_TRUE(track.hasElevation);
  // Frame 300 is 10 s into the video, 20 s into the track.
  const FrameProfile profile =
      ProfileFromTrack(track, 300, ParseTime("2026-05-01T09:00:20Z"), fps, frames);
  const SpeedRowsResult speeds = SpeedRows(profile, 30);
  const std::vector<SlopeRow> slopes = SlopeRows(profile);
  RouteTables t;
  ApplyCalibration(t, speeds, slopes);
  // Merged: far fewer rows than seconds of video, yet more than the phases.
  EXPECT_LT(t.speedUnits.size(), 60u);
  EXPECT_GE(t.speedUnits.size(), 6u);

  const RouteData route = Calibrated(t, 30);
  double worst = 0;
  for (int f = 100; f < frames - 1; f += 100) {
    const double want = drive_.Metres(f / 30.0) * 100;
    const double got = static_cast<double>(FrameToCm(route, f));
    worst = std::max(worst, std::abs(got - want) / want);
    ASSERT_NEAR(got, want, want * 0.01) << "frame " << f;
  }
  RecordProperty("worst_distance_error_percent", std::to_string(worst * 100));

  int checked = 0;
  for (int f = 0; f < frames; f += 100) {
    const double m = drive_.Metres(f / 30.0);
    const auto row = std::find_if(t.slopes.begin(), t.slopes.end(), [f](const SlopeData& s) {
      return s.startFrame <= f && f < s.endFrame;
    });
    ASSERT_NE(row, t.slopes.end()) << "frame " << f;
    const double perMille = static_cast<double>(row->gradient) / 10000;
    // Away from the gradient's ends by more than the smoothing.
    if (m > SyntheticDrive::kGradeFrom + 100 && m < SyntheticDrive::kGradeTo - 100) {
      EXPECT_NEAR(perMille, SyntheticDrive::kGrade, 0.1) << "frame " << f;
      ++checked;
    } else if (m < SyntheticDrive::kGradeFrom - 100 || m > SyntheticDrive::kGradeTo + 100) {
      EXPECT_NEAR(perMille, 0, 0.1) << "frame " << f;
    }
  }
  EXPECT_GT(checked, 5);
  EXPECT_LE(t.slopes.size(), 501u);
}

// The script form prints the same sections the window applies.
struct CommandRun {
  int status;
  std::string out;
  std::string err;
};
CommandRun Workshop(const TempDir& dir, const std::string& args) {
  const auto run = varnok::testing::RunCommand(std::string(VARNOK_BINARY_DIR) +
                                               "/tools/workshop/varnok-workshop " + args + " 2>" +
                                               (dir / "stderr"));
  std::ifstream err(dir / "stderr");
  return {run.status, run.out, std::string(std::istreambuf_iterator<char>(err), {})};
}

TEST_F(SyntheticDriveTest, CalibrateCommandPrintsTheSections) {
  const CommandRun run = Workshop(*dir_, "--calibrate " + (*dir_ / "drive.gpx") +
                                      " --sync 300=09:00:20 --frame-rate 30 " + (*dir_ / "drive.avi"));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out.rfind("[SpeedUnit] 始めのフレーム", 0), 0u) << run.out;
  EXPECT_NE(run.out.find("\n#\n[Slope] 勾配(‰), 始め, 終わり\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\n0,"), std::string::npos);
  EXPECT_NE(run.err.find("[SpeedUnit] rows"), std::string::npos) << run.err;

  const CommandRun bad = Workshop(*dir_, "--calibrate " + (*dir_ / "drive.gpx") + " --sync 300=tomorrow " +
                                      (*dir_ / "drive.avi"));
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("not a time"), std::string::npos) << bad.err;
}

// Kilometre posts on a video filmed at 25 fps, played by settings at 30 fps:
// the written speeds are scaled so that the drive's distances still match.
TEST(CalibrationTest, MarksOnAVideoOfAnotherFrameRate) {
  const std::vector<DistanceMark> posts = {{0, 0}, {2500, 1000}, {5000, 1500}, {7500, 2500}};
  const FrameProfile profile = ProfileFromMarks(posts, 25, 8000);
  RouteTables t;
  ApplyCalibration(t, SpeedRows(profile, 30), {});
  // A row per stretch, and one frame between two for each change of speed.
  EXPECT_LE(t.speedUnits.size(), 7u);
  const RouteData route = Calibrated(t, 30);
  for (const DistanceMark& post : posts) {
    EXPECT_NEAR(static_cast<double>(FrameToCm(route, post.frame)), post.metres * 100,
                post.metres * 100 * 0.001)
        << "frame " << post.frame;
  }
  // 1000 m in 100 s of video is 36 km/h, written for 30 fps as 43.2.
  EXPECT_NEAR(static_cast<double>(t.speedUnits[0].startSpeed), 43.2, 0.01);
}

TEST(CalibrationTest, ConstantSpeedStretchMovesTheDistancesAfterIt) {
  FrameProfile p = ProfileFromMarks({{0, 0}, {300, 100}}, 30, 900);  // 36 km/h
  const double after = p.cm[600] - p.cm[400];
  SetConstantSpeed(p, 100, 199, 72);
  EXPECT_DOUBLE_EQ(p.kmh[150], 72);
  EXPECT_NEAR(p.cm[199] - p.cm[100], 99 * 66.6667, 0.1);
  EXPECT_NEAR(p.cm[600] - p.cm[400], after, 1e-6);
  RouteTables t;
  ApplyCalibration(t, SpeedRows(p, 30), {});
  EXPECT_LE(t.speedUnits.size(), 5u);
}

TEST(CalibrationTest, BadMarksAndTracksAreRefused) {
  EXPECT_THROW(ProfileFromMarks({{0, 0}}, 30, 100), TrackError);
  EXPECT_THROW(ProfileFromMarks({{10, 0}, {10, 50}}, 30, 100), TrackError);
  EXPECT_THROW(ProfileFromMarks({{0, 100}, {10, 50}}, 30, 100), TrackError);
  Track one;
  one.points = {{0, 35, 135, 0}, {1, 35.0001, 135, 0}};
  // Synchronised a day away from every frame.
  EXPECT_THROW(ProfileFromTrack(one, 0, 86400, 30, 100), TrackError);
}

TEST(TrackTest, TimesInTheirForms) {
  const struct {
    const char* text;
    double seconds;
  } cases[] = {
      {"1970-01-01T00:00:00Z", 0},
      {"2026-05-01T09:00:20Z", 1777626020},
      {"2026-05-01T18:00:20+09:00", 1777626020},
      {"2026-05-01T09:00:20.25Z", 1777626020.25},
      {"09:00:20.5", 32420.5},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(ParseTime(c.text), c.seconds) << c.text;
  for (const char* bad : {"", "9:00", "2026-05-01", "2026-05-01T09:00:20Q", "noon"}) {
    EXPECT_THROW(ParseTime(bad), TrackError) << bad;
  }
}

TEST(TrackTest, NmeaFromADashCamera) {
  // One sentence with a wrong checksum and one without a fix are passed over.
  const std::string nmea =
      "$GPRMC,090000.00,A,3500.000,N,13500.000,E,0.0,0.0,010526,,,A*56\n"
      "$GPGGA,090000.00,3500.000,N,13500.000,E,1,08,1.0,100.0,M,0.0,M,,*5C\n"
      "$GPRMC,090001.00,A,3500.100,N,13500.000,E,0.0,0.0,010526,,,A*57\n"
      "$GPRMC,090002.00,V,3500.200,N,13500.000,E,0.0,0.0,010526,,,A*41\n"
      "$GPRMC,090003.00,A,3500.300,N,13500.000,E,0.0,0.0,010526,,,A\n"
      "$GPGGA,090003.00,3500.300,N,13500.000,E,1,08,1.0,103.5,M,0.0,M,,\n";
  const Track t = ParseNmea(nmea);
  ASSERT_EQ(t.points.size(), 2u);
  EXPECT_DOUBLE_EQ(t.points[0].time, ParseTime("2026-05-01T09:00:00Z"));
  EXPECT_NEAR(t.points[1].lat, 35.005, 1e-9);
  EXPECT_TRUE(t.hasElevation);
  EXPECT_DOUBLE_EQ(t.points[1].ele, 103.5);
  EXPECT_NEAR(DistanceMetres(t.points[0], t.points[1]), 555.97, 0.05);
}

TEST(TrackTest, GpxWithoutTimesIsRefused) {
  EXPECT_THROW(ParseGpx("<gpx><trk><trkseg><trkpt lat=\"35\" lon=\"135\"/></trkseg></trk></gpx>"),
               TrackError);
  const Track t = ParseGpx(
      "<gpx><rte><rtept lon='135' lat='35'><time>2026-05-01T09:00:00Z</time></rtept>"
      "<rtept lat='35.001' lon='135'><time>2026-05-01T09:00:10Z</time></rtept></rte></gpx>");
  EXPECT_EQ(t.points.size(), 2u);
  EXPECT_FALSE(t.hasElevation);
  EXPECT_DOUBLE_EQ(t.points[0].lon, 135);
}

}  // namespace
}  // namespace varnok::workshop
