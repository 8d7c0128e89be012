/*
 * Covers the headless mode in two ways: it parses input scripts, and it runs the whole program as
 * a child process through RunProgram. Each run works on a FixtureCopy data folder or on generated
 * data. The tests check the JSON state the child prints to stdout with --print-state, the CSV it
 * writes with --trace, and its messages and exit status. A script line is a time in seconds, a
 * command and its argument, and a '#' after whitespace starts a comment. Several tests compare two
 * runs, or a run against its own trace, rather than fixed values.
 */
#include "app/headless.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "app_harness.h"
#include "platform/ffmpeg/ffmpeg_video_reader.h"
#include "platform/pictures/picture_loader.h"
#include "run_program.h"

namespace varnok {
namespace {

TEST(ScriptTest, ParsesEveryCommandKind) {
  // The leading comment line yields no command, so nine lines give eight commands. In "char #" the
  // '#' follows the command directly, so it is the character typed and not a comment.
  auto c = ParseScript(
      "# warm-up\n"
      "0.5 char 8\n"
      "0.5 char space   # trailing comment\n"
      "1 key shift+F1\n"
      "1.25 keyup F4\n"
      "2 wheel down\n"
      "3 menu start1\n"
      "4 char #\n"
      "5 char 停\n");
  ASSERT_EQ(c.size(), 8u);
  EXPECT_EQ(c[0].event.type, InputEvent::Type::Char);
  EXPECT_EQ(c[0].event.ch, U'8');
  EXPECT_EQ(c[1].event.ch, U' ');
  EXPECT_EQ(c[2].event.type, InputEvent::Type::KeyDown);
  EXPECT_EQ(c[2].event.key, Key::F1);
  EXPECT_TRUE(c[2].event.shift);
  EXPECT_EQ(c[3].event.type, InputEvent::Type::KeyUp);
  EXPECT_DOUBLE_EQ(static_cast<double>(c[3].time), 1.25);
  // "wheel down" gives -1 in the event's wheel field.
  EXPECT_EQ(c[4].event.wheel, -1);
  EXPECT_EQ(c[5].event.name, "start1");
  EXPECT_EQ(c[6].event.ch, U'#');
  EXPECT_EQ(c[7].event.ch, U'停');
}

TEST(ScriptTest, RejectsBadLinesNamingThem) {
  for (const char* text : {"x char 8", "1 jump 8", "1 key Banana", "1 wheel left", "1 char"}) {
    try {
      ParseScript(std::string("# first\n") + text + "\n");
      ADD_FAILURE() << text;
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find("line 2"), std::string::npos) << e.what();
    }
  }
}

using RunResult = testing::ProgramRun;
using testing::RunProgram;

TEST(HeadlessRunTest, ASixtySecondDriveWithAScriptAndATrace) {
  testing::FixtureCopy data;
  // The same menu item is clicked at 30 s and at 45 s. The state checked below shows physics
  // running again, so the second click undoes the first.
  data.Write("script.txt", "30 menu start1\n45 menu start1\n");
  RunResult r = RunProgram("--headless --data " + data.Dir() +
                    " --route line_RapidExp1.dat --train train_1000.dat --seconds 60"
                    " --script script.txt --print-state --trace trace.csv"
                    " --trace-vars physicsRunning,videoFrame");
  ASSERT_EQ(r.status, 0) << r.err;
  auto state = nlohmann::json::parse(r.out);
  EXPECT_EQ(state["physicsRunning"], true);
  EXPECT_EQ(state["awaitingStart"], false);
  EXPECT_EQ(state["speedKmh"], 0.0);
  EXPECT_EQ(state["menu"]["start1"]["caption"], "一時停止(&S)");
  EXPECT_TRUE(state["messages"].empty());
  // Paused for 15 of the 60 s: 45 s of frames paced at just over 16.667 ms.
  int frames = state["renderedFrames"];
  // 45000 ms at 16.7 ms a frame is about 2695 frames, and the run may land within 3 of that.
  EXPECT_NEAR(frames, 45000 / 16.7, 3);

  std::ifstream trace(data.Dir() + "trace.csv");
  std::string header, row;
  std::getline(trace, header);
  EXPECT_EQ(header, "time,physicsRunning,videoFrame");
  int rows = 0;
  while (std::getline(trace, row)) ++rows;
  // The trace writes one row for each rendered frame, so the row count after the header equals
  // renderedFrames.
  EXPECT_EQ(rows, frames);
}

TEST(HeadlessRunTest, ScriptedHandlesReachTheirStepsTextsAndLamps) {
  testing::FixtureCopy data;
  // The assertions expect three 'z' presses to end at power 3, and the '5' with the two '.'
  // presses to end at brake -2.
  data.Write("script.txt",
             "0.5 char 5   # brake released\n"
             "1.0 char z\n1.1 char z\n1.2 char z\n"
             "1.3 char .\n1.4 char .\n");
  RunResult r = RunProgram("--headless --data " + data.Dir() +
                          " --route line_RapidExp1.dat --train train_1000.dat --seconds 3"
                          " --script script.txt --print-state");
  ASSERT_EQ(r.status, 0) << r.err;
  auto state = nlohmann::json::parse(r.out);
  EXPECT_EQ(state["powerHandle"], 3);
  EXPECT_EQ(state["powerNotch"], 3);
  EXPECT_EQ(state["brakeHandle"], -2);
  EXPECT_EQ(state["brakeStep"], -2);
  EXPECT_EQ(state["powerText"], "3");
  EXPECT_EQ(state["brakeText"], "B2");
  EXPECT_EQ(state["reverserText"], "前進");
  bool lamp = false;
  // The power lamp sprite must exist, and its pattern must follow the power notch.
  for (const auto& s : state["sprites"]) {
    if (s["picture"] == "img_lamp_p") {
      lamp = true;
      EXPECT_EQ(s["pattern"], 3);
    }
  }
  EXPECT_TRUE(lamp);
}

TEST(HeadlessRunTest, AScriptedDriveAcceleratesCoastsAndBrakesToAStop) {
  testing::FixtureCopy here;
  // The route, train and script come straight from the source tree's fixtures. Only the trace goes
  // into the temporary copy.
  const std::string fixtures = std::string(VARNOK_TEST_DATA) + "/dynamics/fixtures/";
  RunResult r = RunProgram("--headless --data " + fixtures +
                          " --route line_Level.dat --train train_auto.dat --seconds 100"
                          " --script " + fixtures + "drive_auto.txt --trace " + here.Dir() +
                          "run.csv --trace-vars speedKmh,odometerCm,brakeStep");
  ASSERT_EQ(r.status, 0) << r.err;
  std::ifstream trace(here.Dir() + "run.csv");
  std::string line;
  std::getline(trace, line);
  double peak = 0, speed = 0, odometer = 0, braking = 0;
  while (std::getline(trace, line)) {
    double t = 0;
    int step = 0;
    // Columns follow the --trace-vars order after the time. After the loop, speed and odometer
    // hold the last row's values.
    std::sscanf(line.c_str(), "%lf,%lf,%lf,%d", &t, &speed, &odometer, &step);
    peak = std::max(peak, speed);
    // This records the odometer at the first braking row after 57 s. (odometer - braking) / 100
    // then turns the stopping distance from centimetres into metres.
    if (step < 0 && t > 57 && braking == 0) braking = odometer;
  }
  EXPECT_GT(peak, 78);  // full power for 42 s on the level
  EXPECT_LT(peak, 82);
  EXPECT_EQ(speed, 0);  // stopped, and no roll-back after it
  // A full-service stop from about 76 km/h at 3.5 km/h/s takes roughly 320 m.
  EXPECT_NEAR((odometer - braking) / 100, 320, 60);
}

TEST(HeadlessRunTest, FatalDataErrorsEndTheRunWithTheirMessage) {
  testing::FixtureCopy data;
  // A settings file that holds only the "[Disp]" header is a fatal data error.
  data.Write("tessaron.dat", "[Disp]\r\n");
  RunResult r = RunProgram("--headless --data " + data.Dir() +
                    " --route line_RapidExp1.dat --train train_1000.dat --seconds 5");
  EXPECT_NE(r.status, 0);
  EXPECT_TRUE(r.err.starts_with("stringファイルに誤りがあります\n")) << r.err;
  EXPECT_NE(r.err.find("tessaron.dat:"), std::string::npos) << r.err;
  // A fatal error must leave stdout empty: the message goes to stderr only.
  EXPECT_TRUE(r.out.empty());
}

TEST(HeadlessRunTest, AMissingRouteIsReportedAndNothingRuns) {
  testing::FixtureCopy data;
  RunResult r = RunProgram("--headless --data " + data.Dir() +
                    " --route line_Nowhere.dat --train train_1000.dat --seconds 5");
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("選択されたシナリオline_Nowhere.datは未実装です"), std::string::npos) << r.err;
}

// Share of the pixels of `frame` that the screenshot shows unchanged where
// the video lies (its top left corner); texts and signs cover the rest.
double ShownShare(const Picture& shot, const Picture& frame) {
  long same = 0;
  for (int y = 0; y < frame.height; ++y) {
    // Shifting the XOR left by 8 drops its top byte, so two pixels count as the same when their
    // low 24 bits match.
    for (int x = 0; x < frame.width; ++x) same += (shot.At(x, y) ^ frame.At(x, y)) << 8 == 0;
  }
  // This divides by the frame's area. The caller asserts that the screenshot is at least that
  // large.
  return static_cast<double>(same) / (static_cast<double>(frame.width) * frame.height);
}

// The cab video is decoded only for a screenshot, and then only the frame it
// shows: the one the drive showed last; the drive is the same either way.
TEST(HeadlessRunTest, ADriveIsTheSameWhetherItsPicturesAreDecodedOrNot) {
  testing::FixtureCopy here;
  const std::string demo = std::string(VARNOK_BINARY_DIR) + "/demo-small/";
  const std::string drive = "--headless --data " + demo +
                            " --route line_Local1.dat --train train_1000.dat"
                            " --autodrive --seconds 60 --print-state";
  const RunResult counted = RunProgram(drive);
  // Both runs use the same command, one with a screenshot and one without. Their printed states
  // must match byte for byte.
  const RunResult decoded = RunProgram(drive + " --screenshot " + here.Dir() + "shot.png");
  ASSERT_EQ(counted.status, 0) << counted.err;
  ASSERT_EQ(decoded.status, 0) << decoded.err;
  const int shown = nlohmann::json::parse(counted.out)["shownFrame"];
  // Requiring more than 1000 frames means the comparison uses a frame well into the video, not its
  // opening.
  EXPECT_GT(shown, 1000);
  EXPECT_EQ(counted.out, decoded.out);

  const Picture shot = LoadPicture(here.Dir() + "shot.png");
  FfmpegVideoReader video;
  ASSERT_EQ(video.OpenVideo(demo + "movie/koto_line.avi"), VideoReader::kOk);
  Picture frame;
  Picture earlier;
  video.LoadFrame(shown, frame);
  // A frame 40 earlier should match far less. That shows the screenshot holds exactly the shown
  // frame, not just a similar picture.
  video.LoadFrame(shown - 40, earlier);
  ASSERT_FALSE(frame.Empty());
  ASSERT_GE(shot.width, frame.width);
  ASSERT_GE(shot.height, frame.height);
  EXPECT_GT(ShownShare(shot, frame), 0.8);
  EXPECT_LT(ShownShare(shot, earlier), 0.6);
}

// A soak: drives back to back in one process, each reported with its speed
// and memory, the state of the last one printed, nothing left for the leak
// checker of a sanitizer build.
TEST(HeadlessRunTest, RepeatedDrivesRunBackToBackAndLeaveNothingBehind) {
  testing::FixtureCopy data;
  const std::string drive = "--headless --data " + data.Dir() +
                            " --route line_RapidExp1.dat --train train_1000.dat --autodrive"
                            " --seconds 10";
  // The second argument is the child's environment, which turns on leak detection for sanitizer
  // builds.
  RunResult r = RunProgram(drive + " --repeat 20 --print-state", "ASAN_OPTIONS=detect_leaks=1");
  ASSERT_EQ(r.status, 0) << r.err;
  // The printed state is the last drive's, and it counts the ticks of one 10 s drive, not twenty.
  // So each drive starts its counter afresh.
  EXPECT_EQ(nlohmann::json::parse(r.out)["timerTicks"], 99);
  for (int n = 1; n <= 20; ++n) {
    EXPECT_NE(r.err.find("varnok: drive " + std::to_string(n) + " of 20: 10.0 s simulated in "),
              std::string::npos)
        << r.err;
  }
  EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;

  for (const char* bad : {" --repeat 0", " --repeat 2 --replay none.json"}) {
    SCOPED_TRACE(bad);
    // A repeat count of zero, and --repeat used together with --replay, are both expected to exit
    // with status 2.
    EXPECT_EQ(RunProgram(drive + bad).status, 2);
  }
}

}  // namespace
}  // namespace varnok
