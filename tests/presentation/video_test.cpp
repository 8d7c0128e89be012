/*
 * Tests for the cab video: opening the file, advancing the frame in step with train speed, movie
 * stops and turning back, the calibration lookup, the station and section clips, and the decoding
 * of the shown picture. Most tests build a VideoDrive from the harness, set fields of the Drive by
 * hand and call a single step, reading the results straight from VideoState, the motion and the
 * sound device. BuildLine and LoadSounds give the tests a shared small line and sound set. The
 * last test instead runs the harness's Frame schedule along that whole line, so the steps meet in
 * their real order.
 */
#include "presentation/video.h"

#include <gtest/gtest.h>

#include "presentation/video_harness.h"

namespace varnok::testing {
namespace {

// The stop sits in calibration row 3, after the section clip resumes at frame 400, so a run along
// the line reaches it last.
constexpr int kMovieStop = 450;

// Calibration rows 0..3 over frames 0..500, two stations, a station clip at
// station 1, a section clip over frames 300..350 that resumes at 400, and a
// movie stop at 450.
void BuildLine(Drive& d) {
  RouteData& r = d.route;
  r.startPos = 50;
  // Rows read {startFrame, endFrame, startSpeed, endSpeed}; a frame inside a row gets a speed
  // interpolated between its two ends, and endFrame is not part of the row.
  r.speedUnits.Add({0, 100, 36, 36});
  r.speedUnits.Add({100, 200, 36, 72});
  r.speedUnits.Add({200, 300, 72, 72});
  r.speedUnits.Add({300, 500, 72, 36});
  StationData s;
  s.genkai = 100;
  s.Start = 50;
  r.stations.Add(s);
  // Opening at station 1 starts the video here; station 0's Start equals startPos, so both routes
  // to the start agree on 50.
  s.Start = 250;
  r.stations.Add(s);
  r.movieStop.Add(kMovieStop);
  MovieSwitchData eki;
  eki.swtype = 2;
  eki.name = "eki";
  // endf becomes clipEndFrame, the clip frame at which the main video returns.
  eki.endf = 5;
  eki.next = 1;
  // The clip only starts once clockTicks is past this value: 300 waits, 301 starts.
  eki.time = 300;
  // The chime plays on the route sound named by sound once the clip has passed frame soundf.
  eki.soundf = 2;
  eki.sound = 0;
  r.movieSwitch.Add(eki);
  MovieSwitchData kukan;
  kukan.swtype = 0;
  kukan.Start = 300;
  kukan.Stop = 350;
  kukan.name = "kukan";
  kukan.endf = 55;
  kukan.next = 400;
  r.movieSwitch.Add(kukan);
  // The tests below read station position, position_s and position_e and each row's endCm after
  // this call.
  SetUpRoute(r, d.settings.videoFrameRate);
}

// Two train sounds, three route sounds and one "[KankoSound2]" line: the
// movie stop silences channels 1 to 2 + 3 + 23.
constexpr int kLastSilenced = 28;
// The channel on which the tests expect route sound 0, the chime of the station clip, to play.
constexpr int kRouteSound0 = 2;

// Every channel from 0 to 39 gets the same one-second buffer of non-zero samples, so Status
// reports playing for whichever channel the code starts.
void LoadSounds(VideoDrive& v) {
  Drive& d = v.d();
  d.train.driveSound.Add("a.wav");
  d.train.driveSound.Add("b.wav");
  for (const char* name : {"c.wav", "d.wav", "e.wav"}) d.route.soundData.Add(name);
  d.route.hasKankoSound2 = true;
  d.route.kankoSound2.Add({0, "k.wav"});
  std::vector<short> samples(22050, 1000);
  const auto buffer = v.sound.CreateBufferPcm16(samples.data(), 22050, 1, 22050);
  for (int ch = 0; ch < 40; ++ch) v.sound.SetBuffer(ch, buffer);
}

// True while the kPlaying bit is set in the channel's status.
bool Playing(VideoDrive& v, int ch) { return v.sound.Status(ch) & SoundDevice::kPlaying; }

// --- opening --------------------------------------------------------------

TEST(CabVideoOpen, EachFailureIsReportedOnceAndTheStartPictureStays) {
  // Each case opens a file that fails in its own way: absent, bytes with no valid header, and
  // audio with no video stream.
  const std::string folder = LineVideos::Get().Folder();
  struct Case {
    const char* name;
    int code;
    std::string message;
  };
  const Case cases[] = {
      {"missing", VideoReader::kCannotOpen,
       "映像オープンエラー: " + folder + "missing.avi (ファイルがありません)"},
      {"broken", VideoReader::kUnknownFormat, "映像ファイルを開けません" + folder + "broken.avi"},
      {"silent", VideoReader::kNoVideoStream, "GetStreamエラー: " + folder + "silent.avi"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VideoDrive v;
    v.d().route.videoDataName = c.name;
    // Each failure returns its own code and leaves playableFrames at 0, so nothing is ever
    // decoded.
    EXPECT_EQ(OpenCabVideo(v.d()), c.code);
    EXPECT_EQ(v.window.Messages(), std::vector<std::string>{c.message});
    EXPECT_EQ(v.d().video.playableFrames, 0);
    v.d().motion.speedKmh = 60;
    v.d().video.recordedSpeedKmh = 30;
    // Driving on still advances videoFrame at 60 over 30 km/h, yet the surface keeps its start
    // colour and no second message appears.
    for (int i = 0; i < 30; ++i) v.Frame();
    EXPECT_GT(v.d().video.videoFrame, 0);
    EXPECT_EQ(v.surface.At(0, 0), VideoDrive::kStartPicture);
    EXPECT_EQ(v.window.Messages().size(), 1u);
  }
}

// OpenVideoMessage gives one text per code from 1 to 7 with the path put in; codes 0 and 8 give an
// empty string.
TEST(CabVideoOpen, MessageTextsByCode) {
  const std::pair<int, std::string> cases[] = {
      {0, ""},
      {1, "映像ファイルを開けませんv/main.avi"},
      {2, "メモリ不足: v/main.avi"},
      {3, "読み取りエラー: v/main.avi"},
      {4, "映像オープンエラー: v/main.avi (ファイルがありません)"},
      {5, "FileInfoエラー: v/main.avi"},
      {6, "GetStreamエラー: v/main.avi"},
      {7, "GetFrameOpenエラー: v/main.avi"},
      {8, ""},
  };
  for (const auto& [code, text] : cases) EXPECT_EQ(OpenVideoMessage(code, "v/main.avi"), text);
}

TEST(CabVideoOpen, PlaysFromTheStartPositionOrTheStartStation) {
  // The opening settings are made different from their defaults first, so the expectations show
  // that OpenCabVideo resets them.
  for (int station : {0, 1}) {
    VideoDrive v(station);
    BuildLine(v.d());
    v.d().settings.frameLengthFactor = 2;
    v.d().video.videoMode = 2;
    v.d().video.speedUnitRow = 3;
    v.d().video.reverseRunning = 1;
    EXPECT_EQ(OpenCabVideo(v.d()), VideoReader::kOk);
    EXPECT_TRUE(v.window.Messages().empty());
    const VideoState& s = v.d().video;
    // playableFrames is the file's frame count scaled by frameLengthFactor: 2 × 500 = 1000.
    EXPECT_EQ(s.playableFrames, 2 * LineVideos::kMainFrames);
    EXPECT_EQ(s.videoFrame, station == 0 ? 50 : 250);
    EXPECT_EQ(s.videoMode, 0);
    // -1 marks that no calibration row has been looked up yet, so the first lookup leaves the
    // odometer alone.
    EXPECT_EQ(s.speedUnitRow, -1);
    EXPECT_EQ(s.reverseRunning, 0);
  }
}

// --- frame advance --------------------------------------------------------

TEST(VideoAdvance, OneSimulatedSecondPlaysRateTimesSpeedOverRecordedSpeed) {
  // Forty steps of 25 ms are one simulated second, so the expected frames are 30 × speed /
  // recorded: 72 over 36 gives 60, and 30 over 90 gives 10.
  struct Case {
    long double speed;
    int recorded;
    int frames;
  };
  const Case cases[] = {
      {36, 36, 30},   {60, 60, 30}, {72, 36, 60},
      {-60, 60, -30}, {30, 90, 10},  // the step of 22.5 rounds away to 23
      {-30, 90, -10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<double>(c.speed));
    VideoDrive v;
    Drive& d = v.d();
    // Starting at 1000 keeps the backward cases above frame 0.
    d.video.videoFrame = 1000;
    d.motion.speedKmh = c.speed;
    d.video.recordedSpeedKmh = c.recorded;
    d.loop.frameMs = 25;
    for (int i = 0; i < 40; ++i) AdvanceVideoFrame(d);
    EXPECT_EQ(d.video.videoFrame - 1000, c.frames);
  }
}

TEST(VideoAdvance, RecordedSpeedZeroRunsDoubleUntilTheTimerFloorsIt) {
  VideoDrive v;
  Drive& d = v.d();
  d.motion.speedKmh = 10;  // a step of 5
  d.video.recordedSpeedKmh = 0;
  // The harness's frame time is 1000/60 ms; with recorded speed 0 each step moves 10 frames, twice
  // the step of 5, and the accumulator stays 0.
  for (int i = 0; i < 3; ++i) AdvanceVideoFrame(d);
  EXPECT_EQ(d.video.videoFrame, 30);
  EXPECT_EQ(d.video.frameAccumulator, 0);
  // The 100 ms schedule raises a recorded speed of 0 to 1, after which the step is the normal 5,
  // backward as well as forward.
  RecordedSpeedFloor(d);
  EXPECT_EQ(d.video.recordedSpeedKmh, 1);
  AdvanceVideoFrame(d);
  EXPECT_EQ(d.video.videoFrame, 35);
  d.motion.speedKmh = -10;
  AdvanceVideoFrame(d);
  EXPECT_EQ(d.video.videoFrame, 30);
}

TEST(VideoAdvance, StandingDropsWholeFramesAndKeepsTheRemainder) {
  VideoDrive v;
  Drive& d = v.d();
  d.video.videoFrame = 77;
  d.video.recordedSpeedKmh = 60;
  // At speed 0 the frame stays at 77 while the accumulator of 130 keeps only its remainder of 10.
  d.video.frameAccumulator = 130;
  AdvanceVideoFrame(d);
  EXPECT_EQ(d.video.videoFrame, 77);
  EXPECT_EQ(d.video.frameAccumulator, 10);
}

// --- movie stops ----------------------------------------------------------

TEST(MovieStop, CrossingForwardAtAnySpeedHaltsExactlyOnTheStop) {
  // Even at 400 km/h, where one step spans several frames, the stop is not overrun: the frame is
  // set back onto 450.
  for (long double speed : {5.0L, 36.0L, 120.0L, 400.0L}) {
    SCOPED_TRACE(static_cast<double>(speed));
    VideoDrive v;
    Drive& d = v.d();
    d.route.movieStop.Add(kMovieStop);
    d.video.videoFrame = d.video.prevVideoFrame = 440;
    d.video.recordedSpeedKmh = 36;
    d.motion.speedKmh = speed;
    // Non-zero handles show that the stop returns power handle and notch to 0 as well as setting
    // the speed to 0.
    d.handles.powerHandle = d.handles.powerNotch = 3;
    ASSERT_TRUE(v.RunUntil([&] { return d.motion.speedKmh == 0; }));
    EXPECT_EQ(d.video.videoFrame, kMovieStop);
    EXPECT_EQ(d.video.frameAccumulator, 0);
    EXPECT_EQ(d.handles.powerHandle, 0);
    EXPECT_EQ(d.handles.powerNotch, 0);
  }
}

TEST(MovieStop, SilencesTrainRouteAndCalloutChannelsButNotChannelZero) {
  VideoDrive v;
  Drive& d = v.d();
  LoadSounds(v);
  for (int ch : {0, 1, kLastSilenced, kLastSilenced + 1}) v.sound.LoopPlay(ch);
  d.route.movieStop.Add(kMovieStop);
  // A move from 449 to 450 counts as crossing the stop, so MovieStops acts on a single call.
  d.video.videoFrame = kMovieStop;
  d.video.prevVideoFrame = kMovieStop - 1;
  d.motion.speedKmh = 30;
  MovieStops(d);
  EXPECT_EQ(d.motion.speedKmh, 0);
  // Channel 0 and channel 29, just past the silenced range, keep playing.
  EXPECT_TRUE(Playing(v, 0));
  EXPECT_FALSE(Playing(v, 1));
  EXPECT_FALSE(Playing(v, kLastSilenced));
  EXPECT_TRUE(Playing(v, kLastSilenced + 1));
}

TEST(MovieStop, TurnBackMovesTheGuardToBackwardRunning) {
  struct Case {
    const char* what;
    int reverseRunning;
    int mode;
    int from;
    long double speed;
    int haltedAt;  // -1: runs through
  };
  // With reverseRunning 0 only forward runs halt, on 450; with 1 only backward runs halt, on 451;
  // in section clip mode 2 no stop applies.
  const Case cases[] = {
      {"forward", 0, 0, 440, 36, kMovieStop},
      {"forward after turning back", 1, 0, 440, 36, -1},
      {"backward", 0, 0, 460, -36, -1},
      {"backward after turning back", 1, 0, 460, -36, kMovieStop + 1},
      {"in a section clip", 0, 2, 440, 36, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VideoDrive v;
    Drive& d = v.d();
    d.route.movieStop.Add(kMovieStop);
    d.video.reverseRunning = c.reverseRunning;
    d.video.videoMode = c.mode;
    d.video.videoFrame = d.video.prevVideoFrame = c.from;
    d.video.recordedSpeedKmh = 36;
    d.motion.speedKmh = c.speed;
    // Sixty steps at 36 over 36 km/h and 1000/60 ms are one second, so a run that passes through
    // moves exactly 30 frames.
    for (int i = 0; i < 60; ++i) {
      AdvanceVideoFrame(d);
      MovieStops(d);
    }
    if (c.haltedAt < 0) {
      EXPECT_EQ(d.motion.speedKmh, c.speed);
      EXPECT_EQ(std::abs(d.video.videoFrame - c.from), 30);
    } else {
      EXPECT_EQ(d.motion.speedKmh, 0);
      EXPECT_EQ(d.video.videoFrame, c.haltedAt);
    }
  }
}

TEST(TurnBack, OnlyStandingWithinTheLast200FramesBeforeTheFirstStop) {
  struct Case {
    int frame;
    long double speed;
    int expectedFrame;
  };
  const Case cases[] = {
      {251, 0, 452}, {450, 0, 452},    {400, -0.09L, 452}, {250, 0, 250},
      {451, 0, 451}, {400, 0.1L, 400}, {400, -0.1L, 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frame);
    VideoDrive v;
    Drive& d = v.d();
    d.route.movieStop.Add(kMovieStop);
    // A later stop at 300 is added to show that only the first entry bounds the window.
    d.route.movieStop.Add(300);  // only the first entry counts
    d.video.videoFrame = c.frame;
    d.motion.speedKmh = c.speed;
    TurnBack(d);
    EXPECT_EQ(d.video.videoFrame, c.expectedFrame);
    EXPECT_EQ(d.video.reverseRunning, c.expectedFrame == 452 ? 1 : 0);
  }
  // Without any movie stop TurnBack leaves the frame alone.
  VideoDrive none;
  none.d().video.videoFrame = 400;
  TurnBack(none.d());
  EXPECT_EQ(none.d().video.videoFrame, 400);
}

// --- calibration ----------------------------------------------------------

TEST(Calibration, RecordedSpeedIsInterpolatedAndRoundedHalfAway) {
  VideoDrive v;
  Drive& d = v.d();
  BuildLine(d);
  // An extra row 4 from 600 to 610 lies past the line.
  d.route.speedUnits.Add({600, 610, 0, 1});
  BuildCalibration(d.route, d.settings.videoFrameRate);
  // Worked values: frame 150 in row 1 gives 36 + 36 × 50/100 = 54; frame 499 in row 3 gives 72 −
  // 36 × 199/200 = 36.18, so 36; frame 605 gives 0.5, which rounds away to 1.
  const std::pair<int, int> cases[] = {{0, 36},   {150, 54}, {199, 72}, {250, 72},
                                       {400, 54}, {499, 36}, {605, 1}};
  for (const auto& [frame, recorded] : cases) {
    d.video.videoFrame = frame;
    CalibrationLookup(d);
    EXPECT_EQ(d.video.recordedSpeedKmh, recorded) << frame;
  }
  // No row holds frame 500 (rows end exclusively) nor 700: both keep the last row.
  for (int frame : {500, 700}) {
    d.video.videoFrame = frame;
    CalibrationLookup(d);
    EXPECT_EQ(d.video.recordedSpeedKmh, 1);
    EXPECT_EQ(d.video.speedUnitRow, 4);
  }
}

// On a change of row the odometer takes the endCm of the row before the new one when moving
// forward, and the new row's own endCm when moving back.
TEST(Calibration, OdometerTakesTheCalibratedDistanceWhenTheRowChanges) {
  VideoDrive v;
  Drive& d = v.d();
  BuildLine(d);
  const auto endCm = [&d](int row) { return d.route.speedUnits[row].endCm; };
  // A drifted value that matches no endCm shows whether the lookup wrote the odometer.
  constexpr long double kDrifted = 12345.5L;
  struct Case {
    const char* what;
    int fromRow;
    int frame;
    long double odometer;
  };
  const Case cases[] = {
      {"first lookup", -1, 250, kDrifted},      {"same row", 2, 250, kDrifted},
      {"row 2 to 3", 2, 300, endCm(2)},         {"row 3 back to 2", 3, 299, endCm(2)},
      {"row 1 back to 0", 1, 99, endCm(0)},     {"row 0 to 1", 0, 100, endCm(0)},
      {"row 0 jumping to 2", 0, 250, endCm(1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    d.video.speedUnitRow = c.fromRow;
    d.video.videoFrame = c.frame;
    d.motion.odometerCm = kDrifted;
    CalibrationLookup(d);
    EXPECT_EQ(d.motion.odometerCm, c.odometer);
  }
  // The endCm values rise strictly, so each case's expected distance belongs to one row alone.
  EXPECT_GT(endCm(0), 0);
  EXPECT_LT(endCm(0), endCm(1));
  EXPECT_LT(endCm(1), endCm(2));
}

// The lookup as first written, testing every row on every frame: the
// calibration index must give the same results whatever the rows look like.
void WalkedLookup(Drive& d) {
  VideoState& v = d.video;
  const auto& rows = d.route.speedUnits;
  const int f = v.videoFrame;
  // Every row holding the frame is visited in order and each match overwrites the last, so the
  // final matching row wins and odometer jumps follow one another across overlapping rows.
  for (int r = 0; r < rows.count; ++r) {
    const SpeedUnitRow& row = rows[r];
    // The row is half-open, so a row whose start equals its end never matches and its span of 0 is
    // never divided by.
    if (!(row.startFrame <= f && f < row.endFrame)) continue;
    if (r != v.speedUnitRow && v.speedUnitRow != -1) {
      // A row reached from a lower row takes the end of the row before it, and row 0 takes 0; a
      // row reached from above takes its own end.
      d.motion.odometerCm = v.speedUnitRow < r ? (r == 0 ? 0 : rows[r - 1].endCm) : row.endCm;
    }
    v.recordedSpeedKmh = static_cast<int>(
        RoundHalfAway(row.startSpeed + (row.endSpeed - row.startSpeed) /
                                           (row.endFrame - row.startFrame) * (f - row.startFrame)));
    v.speedUnitRow = r;
  }
}

TEST(Calibration, LookupAgreesWithAWalkOverEveryRow) {
  const std::vector<std::vector<SpeedUnitRow>> tables = {
      {{0, 100, 36, 36}, {100, 200, 36, 72}, {200, 300, 72, 0}},
      // A gap, a row of no frames, a reversed row, a row of one frame.
      {{0, 100, 36, 72}, {150, 150, 50, 50}, {150, 250, 20, 40}, {300, 280, 9, 9},
       {260, 261, 5, 5}},
      // Out of order and overlapping, two and three rows deep.
      {{200, 300, 60, 60}, {0, 150, 30, 90}, {100, 250, 45, 45}, {0, 400, 10, 80},
       {250, 251, 3, 3}},
  };
  // Forward over every frame and back, then jumps as moves and restores make.
  std::vector<int> frames;
  // Frames just outside every table are included, where no row matches and the last row found
  // stays.
  for (int f = -3; f <= 410; ++f) frames.push_back(f);
  for (int f = 410; f >= -3; --f) frames.push_back(f);
  for (int f : {0, 400, 150, -5, 250, 99, 100, 260, 299, 300}) frames.push_back(f);

  for (size_t t = 0; t < tables.size(); ++t) {
    VideoDrive v;
    Drive& d = v.d();
    for (const SpeedUnitRow& row : tables[t]) d.route.speedUnits.Add(row);
    BuildCalibration(d.route, d.settings.videoFrameRate);
    for (size_t i = 0; i < frames.size(); ++i) {
      SCOPED_TRACE("table " + std::to_string(t) + ", step " + std::to_string(i) + ", frame " +
                   std::to_string(frames[i]));
      d.video.videoFrame = frames[i];
      // The odometer is seeded anew each step, so any value left unchanged differs from every
      // calibrated endCm.
      d.motion.odometerCm = 12345.5L + static_cast<long double>(i);
      // The saved state lets both lookups start from the same speedUnitRow and recorded speed.
      const VideoState before = d.video;
      WalkedLookup(d);
      const int row = d.video.speedUnitRow;
      const int recorded = d.video.recordedSpeedKmh;
      const long double odometer = d.motion.odometerCm;
      d.video = before;
      d.motion.odometerCm = 12345.5L + static_cast<long double>(i);
      CalibrationLookup(d);
      ASSERT_EQ(d.video.speedUnitRow, row);
      ASSERT_EQ(d.video.recordedSpeedKmh, recorded);
      ASSERT_EQ(d.motion.odometerCm, odometer);
    }
  }
}

TEST(StationClipClock, AdvancesOnMultiplesOfTheFrameRateOnly) {
  VideoDrive v;
  Drive& d = v.d();
  d.video.videoMode = 1;
  // In clip mode 1 clipFrame only advances when clockTicks is a multiple of the frame rate 30: 30
  // and 60 count, 29 and 31 do not, giving 2.
  for (int ticks : {29, 30, 31, 60}) {
    d.clock.clockTicks = ticks;
    AdvanceStationClip(d);
  }
  EXPECT_EQ(d.video.clipFrame, 2);
  d.video.videoMode = 0;
  // Outside the station clip the clock does not move clipFrame.
  AdvanceStationClip(d);
  EXPECT_EQ(d.video.clipFrame, 2);
}

// --- display --------------------------------------------------------------

TEST(VideoDisplay, DecodesOnlyWhenTheFrameToShowChanges) {
  VideoDrive v;
  Drive& d = v.d();
  BuildLine(d);
  ASSERT_EQ(OpenCabVideo(d), VideoReader::kOk);
  d.video.videoFrame = 120;
  ShowVideoFrame(d, &v.surface);
  EXPECT_EQ(v.ShownMark(), 120);
  EXPECT_EQ(ReadFrameMark(v.surface), 120);
  // videoVersion goes up once for each newly decoded picture, so an unchanged value means no new
  // picture reached the cab view.
  const uint64_t version = d.cabView.videoVersion;
  const long decoded = v.video.DecodedFrames();

  // A standing train costs nothing.
  ShowVideoFrame(d, &v.surface);
  EXPECT_EQ(v.video.DecodedFrames(), decoded);
  EXPECT_EQ(d.cabView.videoVersion, version);

  // Pausing and resuming decode the picture again.
  d.video.shownFrame--;
  ShowVideoFrame(d, &v.surface);
  EXPECT_EQ(v.ShownMark(), 120);
  EXPECT_EQ(d.cabView.videoVersion, version + 1);

  // Past the playable length and before the start nothing is decoded.
  for (int frame : {LineVideos::kMainFrames, -1}) {
    d.video.videoFrame = frame;
    ShowVideoFrame(d, &v.surface);
    EXPECT_EQ(ReadFrameMark(v.surface), 120);
  }
  // Afterwards shownFrame reads 500 while the surface still holds frame 120.
  EXPECT_EQ(d.video.shownFrame, LineVideos::kMainFrames);

  // Mode 9 and a missing surface show nothing new.
  d.video.videoFrame = 130;
  d.video.videoMode = 9;
  ShowVideoFrame(d, &v.surface);
  d.video.videoMode = 0;
  ShowVideoFrame(d, nullptr);
  EXPECT_EQ(v.ShownMark(), 120);
  ShowVideoFrame(d, &v.surface);
  EXPECT_EQ(ReadFrameMark(v.surface), 130);
}

// --- switches -------------------------------------------------------------

// Standing in station 1's stop window with the clock at `ticks`.
void StandAtStation1(Drive& d, int ticks, long double speed = 0) {
  // Frame 251 and an odometer on position_e place the train on the far edge of station 1's stop
  // window.
  d.video.videoFrame = 251;
  d.motion.odometerCm = d.route.stations[1].position_e;
  d.motion.speedKmh = speed;
  d.clock.clockTicks = ticks;
}

TEST(StationClip, WaitsForItsTimeAndNeverStartsWhileMoving) {
  VideoDrive v;
  Drive& d = v.d();
  BuildLine(d);
  ASSERT_EQ(OpenCabVideo(d), VideoReader::kOk);
  struct Case {
    const char* what;
    int ticks;
    long double speed;
    long double cmPastWindow;
    bool starts;
  };
  // The cases run one after another on the same drive; only the last one, with a speed of 0.5 and
  // the clock past 300, starts the clip.
  const Case cases[] = {
      {"at its time", 300, 0, 0, false},
      {"moving", 301, 0.51L, 0, false},
      {"outside the stop window", 301, 0, 0.5L, false},
      {"creeping at a speed that rounds to 0", 301, 0.5L, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StandAtStation1(d, c.ticks, c.speed);
    d.motion.odometerCm += c.cmPastWindow;
    // VideoSwitchTick returns true whether or not the clip starts.
    EXPECT_TRUE(VideoSwitchTick(d));
    EXPECT_EQ(d.video.videoMode, c.starts ? 1 : 0);
  }
  // On starting, the frame snaps back to the station's Start of 250, the odometer to its position,
  // and shownFrame to -1 so the first clip picture is decoded.
  EXPECT_EQ(d.video.videoFrame, 250);
  EXPECT_EQ(d.motion.odometerCm, d.route.stations[1].position);
  EXPECT_EQ(d.video.clipOffset, 250);
  EXPECT_EQ(d.video.clipEndFrame, 5);
  EXPECT_EQ(d.video.shownFrame, -1);
  EXPECT_TRUE(d.loop.physicsRunning);
  // The GoTo1 menu item stays disabled while the clip plays.
  EXPECT_FALSE(d.menu.Find("GoTo1")->enabled);
}

TEST(StationClip, ASkippedStartSkipsTheRestOfTheTick) {
  VideoDrive v;
  Drive& d = v.d();
  BuildLine(d);
  StandAtStation1(d, 400);
  // A stopped physics loop makes the tick give up before the clip can start, and it reports this
  // by returning false.
  d.loop.physicsRunning = false;
  EXPECT_FALSE(VideoSwitchTick(d));
  EXPECT_EQ(d.video.videoMode, 0);
}

// The clip's chime plays on the route sound it names, a few frames into the
// clip; a number or frame at the top of an int names none.
TEST(StationClip, ChimeOnItsRouteSoundAndNonePastTheChannels) {
  VideoDrive v;
  Drive& d = v.d();
  BuildLine(d);
  LoadSounds(v);
  ASSERT_EQ(OpenCabVideo(d), VideoReader::kOk);
  StandAtStation1(d, 301);
  ASSERT_TRUE(VideoSwitchTick(d));
  ASSERT_EQ(d.video.videoMode, 1);
  struct Case {
    int sound;
    int soundf;
    bool chimes;
  };
  for (const Case c : {Case{0, 2, true}, Case{2147483647, 2, false}, Case{0, 2147483647, false},
                       Case{-2147483647 - 1, 2, false}}) {
    SCOPED_TRACE(std::to_string(c.sound) + " from frame " + std::to_string(c.soundf));
    // Every channel is stopped before each case, so only a chime started by this tick can be
    // playing.
    for (int ch = 0; ch < 40; ++ch) v.sound.Stop(ch);
    d.route.movieSwitch[0].sound = c.sound;
    d.route.movieSwitch[0].soundf = c.soundf;
    // Clip frame 3 is past soundf 2, so the first case chimes; a soundf at the top of an int is
    // never reached.
    d.video.clipFrame = 3;
    VideoSwitchTick(d);
    EXPECT_EQ(Playing(v, kRouteSound0), c.chimes);
    for (int ch = 0; ch < 40; ++ch) {
      if (ch != kRouteSound0) {
        EXPECT_FALSE(Playing(v, ch)) << "channel " << ch;
      }
    }
  }
}

TEST(ReturnToMainVideo, LeavesAClipAndClearsTurnBackAndDoneFlags) {
  VideoDrive v;
  Drive& d = v.d();
  BuildLine(d);
  ASSERT_EQ(OpenCabVideo(d), VideoReader::kOk);
  StandAtStation1(d, 400);
  VideoSwitchTick(d);
  ASSERT_EQ(d.video.videoMode, 1);
  ASSERT_FALSE(d.menu.Find("GoTo1")->enabled);
  d.video.clipFrame = 3;
  d.video.reverseRunning = 1;
  // Each flag is set first so the expectations show that ReturnToMainVideo clears it.
  d.video.switchDone[1] = true;
  ReturnToMainVideo(d);
  EXPECT_EQ(d.video.videoMode, 0);
  EXPECT_EQ(d.video.clipFrame, 0);
  EXPECT_EQ(d.video.shownFrame, -1);
  EXPECT_EQ(d.video.reverseRunning, 0);
  EXPECT_FALSE(d.video.switchDone[1]);
  EXPECT_TRUE(d.menu.Find("GoTo1")->enabled);
  // The reader is back on main.avi, whose length is 500 frames.
  EXPECT_EQ(v.video.FrameCount(), LineVideos::kMainFrames);

  // On the main video a paused drive stays paused.
  d.loop.physicsRunning = false;
  // On the main video a call changes neither the physics flag nor shownFrame.
  d.video.shownFrame = 7;
  ReturnToMainVideo(d);
  EXPECT_FALSE(d.loop.physicsRunning);
  EXPECT_EQ(d.video.shownFrame, 7);
}

// --- a drive along the line -------------------------------------------------

// From frame 50 at the recorded speed: into calibration row 1, to station 1
// where the station clip plays once its time has come, through the section
// clip that resumes at frame 400, to the movie stop, and back past it.
TEST(CabVideoRun, CrossesRowsBothClipsAndTheMovieStop) {
  VideoDrive v;
  Drive& d = v.d();
  BuildLine(d);
  LoadSounds(v);
  const RouteData& r = d.route;
  ASSERT_EQ(OpenCabVideo(d), VideoReader::kOk);
  d.motion.odometerCm = r.stations[0].position;
  // A first lookup sets the row without touching the odometer, which was placed at station 0's
  // position.
  CalibrationLookup(d);
  // From here Physics copies the recorded speed into the train speed on every frame.
  v.atRecordedSpeed = true;
  d.motion.speedKmh = 36;

  // Row 0 to row 1: the odometer takes row 0's calibrated end.
  ASSERT_TRUE(v.RunUntil([&] { return d.video.speedUnitRow == 1; }));
  EXPECT_EQ(d.video.videoFrame, 100);
  EXPECT_EQ(d.motion.odometerCm, r.speedUnits[0].endCm);
  EXPECT_EQ(v.ShownMark(), 100);

  // The video ran at its recorded pace: 30 frames a second.
  const int startFrame = d.video.videoFrame;
  // Sixty frames at 1000/60 ms are one second; the tolerance of 1 allows for what the accumulator
  // carries over.
  for (int i = 0; i < 60; ++i) v.Frame();
  EXPECT_NEAR(d.video.videoFrame - startFrame, 30, 1);

  // Into row 2, then brake to a stand in station 1's stop window.
  ASSERT_TRUE(v.RunUntil([&] { return d.video.speedUnitRow == 2; }));
  EXPECT_EQ(d.motion.odometerCm, r.speedUnits[1].endCm);
  const StationData& st = r.stations[1];
  ASSERT_TRUE(v.RunUntil([&] { return d.motion.odometerCm >= st.position_s; }));
  v.atRecordedSpeed = false;
  d.motion.speedKmh = 0;
  // The train stands in the stop window before tick 300, so the clip has to wait.
  ASSERT_LT(d.clock.clockTicks, 300);
  EXPECT_LE(d.motion.odometerCm, st.position_e);

  // The clip waits for its time, then plays from its frame 0.
  ASSERT_TRUE(v.RunUntil([&] { return d.video.videoMode == 1; }));
  EXPECT_GT(d.clock.clockTicks, 300);
  EXPECT_EQ(d.video.videoFrame, 250);
  EXPECT_EQ(d.motion.odometerCm, st.position);
  v.Frame();
  // Width 48 belongs only to eki.avi, so the shown picture comes from the station clip.
  EXPECT_EQ(v.ShownWidth(), LineVideos::kStationClipWidth);
  EXPECT_EQ(v.ShownMark(), d.video.clipFrame);

  // Its sound starts past its sound frame; at endf the main video returns.
  EXPECT_FALSE(Playing(v, kRouteSound0));
  ASSERT_TRUE(v.RunUntil([&] { return Playing(v, kRouteSound0); }, 60 * 10));
  EXPECT_GE(d.video.clipFrame, 3);
  // The chime starts just after soundf 2, well before the clip ends at endf 5 on its slower clock.
  EXPECT_LT(d.video.clipFrame, 12);
  EXPECT_FALSE(d.menu.Find("GoTo1")->enabled);
  ASSERT_TRUE(v.RunUntil([&] { return d.video.videoMode == 0; }, 60 * 10));
  EXPECT_TRUE(d.video.switchDone[0]);
  EXPECT_TRUE(d.menu.Find("GoTo1")->enabled);
  v.Frame();
  EXPECT_EQ(v.ShownWidth(), LineVideos::kMainWidth);
  EXPECT_EQ(v.ShownMark(), 250);
  // Standing for another 30 frames at 250 shows that switchDone keeps the clip from playing a
  // second time.
  for (int i = 0; i < 30; ++i) v.Frame();
  EXPECT_EQ(d.video.videoMode, 0);  // used once

  // Row 3 and the section clip: clip frames follow the main frames.
  v.atRecordedSpeed = true;
  d.motion.speedKmh = 72;
  ASSERT_TRUE(v.RunUntil([&] { return d.video.speedUnitRow == 3; }));
  EXPECT_EQ(d.motion.odometerCm, r.speedUnits[2].endCm);
  ASSERT_TRUE(v.RunUntil([&] { return d.video.videoMode == 2; }));
  // clipOffset 300 maps main frame 300 to clip frame 0, so later marks equal videoFrame − 300.
  EXPECT_EQ(d.video.clipOffset, 300);
  EXPECT_EQ(v.ShownWidth(), LineVideos::kSectionClipWidth);
  EXPECT_EQ(v.ShownMark(), 1);  // decoded at once
  v.Frame();
  EXPECT_EQ(v.ShownMark(), d.video.videoFrame - 300);

  // Past the section at the clip's end frame: back on the main video at 400.
  ASSERT_TRUE(v.RunUntil([&] { return d.video.videoMode == 0; }));
  EXPECT_EQ(d.video.videoFrame, 400);
  EXPECT_TRUE(d.video.switchDone[1]);
  v.Frame();
  EXPECT_EQ(v.ShownWidth(), LineVideos::kMainWidth);
  EXPECT_EQ(v.ShownMark(), d.video.videoFrame);

  // The movie stop halts the train on its frame.
  v.atRecordedSpeed = false;
  d.motion.speedKmh = 40;
  d.handles.powerHandle = d.handles.powerNotch = 4;
  // At 40 km/h with power notch 4 the train reaches the stop and halts there, with the handle back
  // at 0.
  ASSERT_TRUE(v.RunUntil([&] { return d.motion.speedKmh == 0; }));
  EXPECT_EQ(d.video.videoFrame, kMovieStop);
  EXPECT_EQ(d.handles.powerHandle, 0);

  // Turning back: backward running stops one frame past the stop.
  TurnBack(d);
  // TurnBack from 450 jumps to 452, and backward running then halts one frame past the stop, at
  // 451.
  EXPECT_EQ(d.video.videoFrame, kMovieStop + 2);
  d.motion.speedKmh = -20;
  ASSERT_TRUE(v.RunUntil([&] { return d.motion.speedKmh == 0; }));
  EXPECT_EQ(d.video.videoFrame, kMovieStop + 1);
}

}  // namespace
}  // namespace varnok::testing
