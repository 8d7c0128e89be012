#include <gtest/gtest.h>

#include "app/main.h"
#include "app_harness.h"
#include "data/CommonUtil.h"
#include "data/fatal_error.h"
#include "persistence/options.h"

namespace varnok {
namespace {

using testing::AppHarness;

class DriveTest : public ::testing::Test {
 protected:
  AppHarness h;
  std::vector<std::string> progress;
  Services services = h.MakeServices();
  DriveInputs inputs;
  std::unique_ptr<TForm1> form;

  DriveTest() {
    services.progress = [this](const std::string& text) { progress.push_back(text); };
    inputs.exeDir = h.fixture.Dir();
    inputs.routeFileName = "line_RapidExp1.dat";
    inputs.trainFileName = "train_1000.dat";
    inputs.menuStationLimit = 999;
  }

  Drive& Create() {
    form = std::make_unique<TForm1>(inputs, h.app.wide, services);
    form->FormCreate();
    return form->drive();
  }
  const MenuItem& Item(const char* name) { return *form->drive().menu.Find(name); }
};

TEST_F(DriveTest, SetUpRunsItsStagesAndLeavesTheDriveRunning) {
  Drive& d = Create();
  const std::vector<std::string> stages = {"設定ファイルを読み込んでいます",
                                           "運転台を描画しています",
                                           "DirectSoundオブジェクトを作成しています(走行音)",
                                           "DirectSoundオブジェクトを作成しています(環境音)",
                                           "DirectSoundオブジェクトを作成しています(喚呼)",
                                           "サウンドを読み込んでいます",
                                           "環境をセットアップしています"};
  EXPECT_EQ(progress, stages);
  EXPECT_TRUE(d.loop.timerRunning);
  EXPECT_TRUE(d.loop.physicsRunning);
  EXPECT_FALSE(d.loop.awaitingStart);
  EXPECT_EQ(Item("start1").caption, "一時停止(&S)");
  // Captions from the settings file; first run: only "解説なし" checked.
  EXPECT_EQ(Item("GoTo1").caption, "移動(&M)");
  EXPECT_TRUE(Item("D1").checked);
  EXPECT_FALSE(Item("OFF1").checked);
  EXPECT_FALSE(Item("P1").visible);
  EXPECT_EQ(d.settings.videoWidth, 800);
  ASSERT_TRUE(d.cabView.video);
  EXPECT_EQ(d.cabView.video->width, 800);
}

TEST_F(DriveTest, TheFirstStartClickPausesAndTheSecondResumes) {
  Drive& d = Create();
  form->ClickMenu("start1");
  EXPECT_FALSE(d.loop.timerRunning);
  EXPECT_FALSE(d.loop.physicsRunning);
  EXPECT_EQ(Item("start1").caption, "運転再開(&S)");
  form->ClickMenu("start1");
  EXPECT_TRUE(d.loop.physicsRunning);
  EXPECT_EQ(Item("start1").caption, "一時停止(&S)");
}

TEST_F(DriveTest, PauseAndResumeRestartExactlyTheChannelsThatPlayed) {
  Create();
  SoundDevice& s = h.sound;
  SoundDevice::BufferId wav = s.CreateBuffer(h.fixture.Dir() + "sound/47222.wav");
  for (int ch : {3, 7, 9, 12}) s.SetBuffer(ch, wav);
  s.Play(12);
  h.clock.Advance(5);  // channel 12's one-shot has played out by now
  s.Play(3);
  s.LoopPlay(7);
  form->start1Click();
  for (int ch : {3, 7, 9, 12}) EXPECT_EQ(s.Status(ch), 0) << ch;
  h.clock.Advance(60);
  form->start1Click();
  EXPECT_EQ(s.Status(3), SoundDevice::kPlaying);
  EXPECT_EQ(s.Status(7), SoundDevice::kPlaying | SoundDevice::kLooping);
  EXPECT_EQ(s.Status(9), 0);
  EXPECT_EQ(s.Status(12), 0);
}

TEST_F(DriveTest, FrameTimeAndPacingRules) {
  Drive& d = Create();
  const struct {
    long double sinceLastMs;
    bool rendered;
    long double frameMs;
    long double clockMovedMs;  // by the pacing sleep
  } cases[] = {
      {2000, true, 20, 0},  // a frame over a second counts as 20 ms
      {1000, true, 1000, 0},
      {16.7L, true, 16.7L, 0},
      {16.2L, false, 16.2L, VirtualClock::kYieldSeconds * 1000},  // within 1 ms: yield
      {15.0L, false, 15.0L, 1},                                   // sleep 1 ms
      {0, false, 1, 1},                                           // zero counts as 1 ms
  };
  for (const auto& c : cases) {
    d.loop.lastFrameSeconds = h.clock.NowSeconds() - c.sinceLastMs / 1000;
    long double before = h.clock.NowSeconds();
    int frames = d.loop.renderedFrames;
    form->AppIdle();
    EXPECT_EQ(d.loop.renderedFrames - frames, c.rendered ? 1 : 0) << c.sinceLastMs;
    EXPECT_NEAR(static_cast<double>(d.loop.frameMs), static_cast<double>(c.frameMs), 1e-6)
        << c.sinceLastMs;
    EXPECT_NEAR(static_cast<double>((h.clock.NowSeconds() - before) * 1000),
                static_cast<double>(c.clockMovedMs), 1e-6)
        << c.sinceLastMs;
    EXPECT_EQ(d.loop.frameRate, RoundHalfEven(1000 / d.loop.frameMs));
  }
}

TEST_F(DriveTest, OneSecondOfTheLoopRendersSixtyFramesAndTenTicks) {
  Drive& d = Create();
  // Just past the tenth tick, which is due one second after the start.
  long double end = h.clock.NowSeconds() + 1.01L;
  std::vector<long double> frameMs;
  RunDrive(*form, [&] {
    if (d.loop.renderedFrames > static_cast<int>(frameMs.size())) frameMs.push_back(d.loop.frameMs);
    return h.clock.NowSeconds() >= end;
  });
  EXPECT_EQ(d.loop.timerTicks, 10);
  EXPECT_NEAR(d.loop.renderedFrames, 60, 1);
  // Paced frames land just past 16.667 ms.
  for (size_t i = 1; i < frameMs.size(); ++i)
    EXPECT_NEAR(static_cast<double>(frameMs[i]), 16.7, 0.05);
}

// A window's frames fall due on a fixed schedule: lateness does not add up
// from frame to frame, a frame a little late keeps the schedule (the next
// one comes that much sooner), and one over a frame late starts it again
// from now. The simulation still gets the time since the last frame.
TEST_F(DriveTest, ScheduledFramesKeepTheirDueTimesWhateverTheLateness) {
  h.app.wide.scheduledFrames = true;
  Drive& d = Create();
  const long double period = TForm1::kFrameMs / 1000;
  // Frames on the virtual clock land up to a yield after they fall due.
  RunDrive(*form, [&] { return d.loop.renderedFrames >= 1; });
  const long double first = d.loop.lastFrameSeconds;
  RunDrive(*form, [&] { return d.loop.renderedFrames >= 61; });
  const long double lateness = d.loop.lastFrameSeconds - (first + 60 * period);
  EXPECT_GE(lateness, 0);
  EXPECT_LT(lateness, 2 * VirtualClock::kYieldSeconds) << "pacing from the last frame drifts";

  const struct {
    long double lateMs;  // past the due time when the frame is rendered
    long double nextDueAfterMs;
  } cases[] = {{0, 16.667L}, {5, 11.667L}, {16, 0.667L}, {17, 16.667L}, {400, 16.667L}};
  for (const auto& c : cases) {
    const long double due = d.loop.nextFrameDueSeconds;
    const long double last = d.loop.lastFrameSeconds;
    h.clock.Advance(due + c.lateMs / 1000 - h.clock.NowSeconds());
    const int frames = d.loop.renderedFrames;
    form->AppIdle();
    ASSERT_EQ(d.loop.renderedFrames, frames + 1) << c.lateMs;
    EXPECT_NEAR(static_cast<double>(d.loop.frameMs),
                static_cast<double>((h.clock.NowSeconds() - last) * 1000), 1e-6)
        << c.lateMs;
    EXPECT_NEAR(static_cast<double>((d.loop.nextFrameDueSeconds - h.clock.NowSeconds()) * 1000),
                static_cast<double>(c.nextDueAfterMs), 1e-6)
        << c.lateMs;
  }
  // Before its due time nothing is rendered.
  h.clock.Advance(d.loop.nextFrameDueSeconds - h.clock.NowSeconds() - 0.002L);
  const int frames = d.loop.renderedFrames;
  form->AppIdle();
  EXPECT_EQ(d.loop.renderedFrames, frames);
}

// A window's frame reaches the screen as the next one falls due, first
// thing, whatever the frame before cost to draw: the presents are as evenly
// spaced as the due times. Elsewhere each frame is shown as it is drawn.
TEST_F(DriveTest, AWindowShowsEachFrameAsTheNextFallsDue) {
  struct LoggingWindow : HeadlessWindow {
    std::string calls;
    void Present(const Scene& scene) override {
      calls += 'P';
      HeadlessWindow::Present(scene);
    }
    void Compose(const Scene& scene) override {
      calls += 'C';
      HeadlessWindow::Present(scene);
    }
    void ShowComposed() override { calls += 'S'; }
  };
  for (const bool scheduled : {true, false}) {
    LoggingWindow window;
    Services logged{window, h.sound, h.video, h.store, h.clock, h.app.random,
                    [](const std::string&) {}};
    h.app.wide.scheduledFrames = scheduled;
    form = std::make_unique<TForm1>(inputs, h.app.wide, logged);
    form->FormCreate();
    Drive& d = form->drive();
    RunDrive(*form, [&] { return d.loop.renderedFrames >= 1; });
    window.calls.clear();
    RunDrive(*form, [&] { return d.loop.renderedFrames >= 4; });
    EXPECT_EQ(window.calls, scheduled ? "SCSCSC" : "PPP") << "scheduled " << scheduled;
    form.reset();
  }
}

TEST_F(DriveTest, TheBackFadeClosesTheWindow) {
  for (int tunnel : {0, 1}) {
    DisplayOptions stored;
    stored.optInformation = 1;
    stored.optTunnel = tunnel;
    WriteDisplayOptions(h.store, stored);
    Drive& d = Create();
    form->BackClick();
    int frames = 0;
    while (!form->Closed() && frames < 100) {
      d.loop.lastFrameSeconds = h.clock.NowSeconds() - 0.017L;
      form->AppIdle();
      ++frames;
      if (!form->Closed() && tunnel == 0) {
        EXPECT_EQ(h.window.Opacity(), 255 - (1 + 5 * (frames - 1)));
      }
    }
    EXPECT_TRUE(form->Closed());
    EXPECT_EQ(frames, tunnel ? 1 : 51) << "tunnel " << tunnel;
    EXPECT_EQ(d.loop.fadeLevel, 0);
  }
}

TEST_F(DriveTest, ClosingStoresTheDisplayOptionsForTheNextDrive) {
  Create();
  form->ClickMenu("OFF1");
  form->ClickMenu("OFFC1");
  EXPECT_TRUE(form->drive().cab.infoLabelsShown);
  form->FormCloseQuery();
  EXPECT_EQ(h.store.ReadInteger(kProgramKey, "Kanko"), 1);
  EXPECT_EQ(h.store.ReadInteger(kProgramKey, "Moji"), 1);
  Create();
  EXPECT_TRUE(Item("OFF1").checked);
  EXPECT_TRUE(Item("OFFC1").checked);
  EXPECT_TRUE(form->drive().cab.infoLabelsShown);
}

TEST_F(DriveTest, TheStopLineItemHidesAndShowsTheThreeStopLines) {
  Drive& d = Create();
  std::vector<int> lines;
  for (int i = 0; i < 3; ++i) lines.push_back(d.cabView.AddSprite(Sprite{"line"}));
  d.route.sprites.stopLineS = lines[0];
  d.route.sprites.stopLineM = lines[1];
  d.route.sprites.stopLineE = lines[2];
  form->ClickMenu("OFF2");
  for (int i : lines) EXPECT_FALSE(d.cabView.sprites[i].visible);
  EXPECT_TRUE(Item("OFF2").checked);
  form->ClickMenu("OFF2");
  for (int i : lines) EXPECT_TRUE(d.cabView.sprites[i].visible);
}

TEST_F(DriveTest, AMalformedSettingsFileIsFatal) {
  h.fixture.Write("tessaron.dat", "[Disp]\r\nthirty\r\n");
  try {
    Create();
    FAIL() << "expected a fatal error";
  } catch (const FatalError& e) {
    EXPECT_TRUE(std::string(e.what()).starts_with("stringファイルに誤りがあります\n")) << e.what();
  }
}

TEST_F(DriveTest, AMissingControllerCodeFileStopsOnlyThisDrive) {
  h.fixture.Remove("mascon.dat");
  EXPECT_THROW(Create(), DataError);
}

}  // namespace
}  // namespace varnok
