// The simple cab, the train settings dialog, the help window and the Save
// menu in drives on the small demo data, headless: what each button, radio
// item, key and menu item does to the drive.
#include "app/menu_windows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "app/headless.h"
#include "app/jump.h"
#include "app/main.h"
#include "app_harness.h"
#include "demo_inputs.h"
#include "persistence/save_slots.h"
#include "platform/ffmpeg/ffmpeg_video_reader.h"
#include "app/headless_services.h"

namespace varnok {
namespace {

// Ends in a slash so data file names can be appended directly; the diesel tests also make it the
// working directory while the form is created.
const std::string kDemo = std::string(VARNOK_BINARY_DIR) + "/demo-small/";
// Colours are compared as 24-bit RGB values; an unlit simple cab lamp reads white, and a lit brake
// lamp reads red.
constexpr uint32_t kWhite = 0xFFFFFFu;
constexpr uint32_t kRed = 0xFF0000u;

// A Char event goes through the typed-character path, which the train settings dialog blocks.
// KeyDown goes through the key path, which still reaches the drive while the dialog shows.
InputEvent Typed(char32_t ch) {
  InputEvent e;
  e.type = InputEvent::Type::Char;
  e.ch = ch;
  return e;
}

InputEvent KeyDown(Key key) {
  InputEvent e;
  e.type = InputEvent::Type::KeyDown;
  e.key = key;
  return e;
}

// Drives on the fixture data, quick to set up; the diesel train comes from
// the demo data.
class MenuWindowsTest : public ::testing::Test {
 protected:
  // Must be declared before services, because members are initialised in declaration order and
  // services is built from h.
  testing::AppHarness h;
  Services services = h.MakeServices();
  // Each Start replaces the form while h persists, so h.app.wide carries program-wide state, such
  // as the help text, from one drive to the next.
  std::unique_ptr<TForm1> form;

  Drive& Start(const std::string& route = "line_RapidExp1.dat",
               const std::string& train = "train_1000.dat") {
    form = std::make_unique<TForm1>(testing::DemoInputs(h.fixture.Dir(), route, train), h.app.wide,
                                    services);
    form->FormCreate();
    return form->drive();
  }
  // Drains after each event so characters posted by cab buttons act at once. Calling HandleEvent
  // alone leaves them in postedChars for inspection.
  void Handle(const InputEvent& e) {
    form->HandleEvent(e);
    form->DrainPostedChars();
  }
  void Run(long double seconds) {
    // The end time is fixed before the loop, so the drive runs until the harness clock has
    // advanced by the given number of seconds.
    const long double end = h.clock.NowSeconds() + seconds;
    RunDrive(*form, [&] { return h.clock.NowSeconds() >= end; });
  }
  const std::vector<std::string>& Messages() const { return h.window.Messages(); }
};

TEST_F(MenuWindowsTest, SimpleCabLampsFollowTheHandlesEveryTick) {
  Drive& d = Start();
  ASSERT_EQ(d.train.brake, 8) << "an 8-step brake";
  ASSERT_TRUE(form->ClickMenu("N3"));
  EXPECT_EQ(AuxWindowsJson(d)["simpleCab"], true);
  const struct {
    int power, brake;
    int red;     // KB1 .. KB<red> red
    int yellow;  // KP1 .. KP<yellow> yellow
    bool neutral;
  } cases[] = {{0, -3, 3, 0, false}, {0, -8, 8, 0, false}, {0, 0, 0, 0, true}, {2, 0, 0, 2, false}};
  for (const auto& c : cases) {
    d.handles.powerHandle = c.power;
    d.handles.brakeHandle = c.brake;
    // Long enough for at least one tick to refresh the lamps from the handles just set.
    Run(0.15);
    SCOPED_TRACE("power " + std::to_string(c.power) + " brake " + std::to_string(c.brake));
    const SimpleCabIndication& k = d.cab.kantan;
    for (int n = 1; n <= 8; ++n) EXPECT_EQ(k.KB[n - 1], n <= c.red ? kRed : kWhite) << "KB" << n;
    for (int n = 1; n <= 5; ++n) {
      EXPECT_EQ(k.KP[n - 1], n <= c.yellow ? 0xFFFF00u : kWhite) << "KP" << n;
    }
    EXPECT_EQ(k.KN, c.neutral ? 0x00FF00u : kWhite);
  }
  // The drive's end closes it.
  form->FormCloseQuery();
  EXPECT_EQ(AuxWindowsJson(d)["simpleCab"], false);
}

TEST_F(MenuWindowsTest, SimpleCabButtonsPostTheKeysCharacters) {
  Drive& d = Start();
  const struct {
    const char* button;
    int reverser;
    std::vector<char32_t> posted;
  } cases[] = {{"Button1", 1, {U'2'}}, {"Button2", 1, {U'8'}},  {"Button6", 1, {U'5'}},
               {"Button3", 1, {U'7'}}, {"Button4", 1, {}},      {"Button5", 1, {}},
               {"Button7", 1, {U'b'}}, {"Button7", -1, {U'f'}}, {"Button7", 0, {}}};
  for (const auto& c : cases) {
    d.handles.reverser = c.reverser;
    // HandleEvent rather than Handle, so the posted characters stay in postedChars to be compared.
    form->HandleEvent(DialogCommand(std::string("TForm6.") + c.button, ""));
    EXPECT_EQ(d.postedChars, c.posted) << c.button << " reverser " << c.reverser;
    // Cleared so each case sees only its own button's characters.
    d.postedChars.clear();
  }
  // Posted, they drive as typed keys do: "加速" walks the brake off.
  d.handles.reverser = 1;
  const int brake = d.handles.brakeHandle;
  // Handle drains the posted '8', which raises brakeHandle by one, as a typed '8' would.
  Handle(DialogCommand("TForm6.Button2", ""));
  EXPECT_EQ(d.handles.brakeHandle, brake + 1);
}

TEST_F(MenuWindowsTest, TrainSettingsDialogIsModalAndSwitchesAts) {
  Drive& d = Start();
  Handle(KeyDown(Key::F5));
  EXPECT_EQ(AuxWindowsJson(d)["trainSettings"], true);
  EXPECT_EQ(AuxWindowsJson(d)["RadioGroup2"], "入");

  // While it shows, typed characters and the menus do not reach the drive.
  const int brake = d.handles.brakeHandle;
  Handle(Typed(U'5'));
  EXPECT_EQ(d.handles.brakeHandle, brake);
  // Asserted so that the unchanged timer after the start1 click shows the menu was blocked, not
  // that the drive was already paused.
  ASSERT_TRUE(d.loop.timerRunning);
  InputEvent menu;
  menu.type = InputEvent::Type::MenuClick;
  menu.name = "start1";
  Handle(menu);
  EXPECT_TRUE(d.loop.timerRunning);
  // Outside the dialog this button posts '2'; here nothing is posted.
  Handle(DialogCommand("TForm6.Button1", ""));
  EXPECT_TRUE(d.postedChars.empty());
  // Key presses do.
  Handle(KeyDown(Key::F3));
  EXPECT_TRUE(d.cab.valueWindowShown);

  // "切" turns the ATS power off. The option and OFF2 check set next show that "入" clears both
  // while turning it on.
  Handle(DialogCommand("Tjumpdlg.RadioGroup2", "切"));
  EXPECT_EQ(d.protection.atsPowerOn, 0);
  d.program.options.optAts = 1;
  d.menu.Find("OFF2")->checked = true;
  Handle(DialogCommand("Tjumpdlg.RadioGroup2", "入"));
  EXPECT_EQ(d.protection.atsPowerOn, 1);
  EXPECT_EQ(d.program.options.optAts, 0);
  EXPECT_FALSE(d.menu.Find("OFF2")->checked);

  // Closing the dialog lets typed keys through again: the '5' now moves the brake handle to 0.
  Handle(DialogCommand("Tjumpdlg.Button1", ""));
  EXPECT_EQ(AuxWindowsJson(d)["trainSettings"], false);
  Handle(Typed(U'5'));
  EXPECT_EQ(d.handles.brakeHandle, 0);
}

// Channels the sound device was told to play.
std::vector<int> Played(const HeadlessSoundDevice& sound) {
  // Only play operations, in the order the device received them.
  std::vector<int> channels;
  for (const SoundEvent& e : sound.Events()) {
    if (e.op == SoundOp::kPlay) channels.push_back(e.channel);
  }
  return channels;
}

bool Contains(const std::vector<int>& channels, int channel) {
  return std::find(channels.begin(), channels.end(), channel) != channels.end();
}

TEST(MenuWindowsDieselTest, EngineStartSoundsFirstThenRunsWithoutHoldingUpTheFrames) {
  // The data names its folders relative to the program's own.
  const std::filesystem::path oldDir = std::filesystem::current_path();
  // Restored right after FormCreate, so the rest of the test and later tests run from the old
  // directory.
  std::filesystem::current_path(kDemo);
  HeadlessServices<FfmpegVideoReader> s;
  ProgramWide wide;
  TForm1 form(testing::DemoInputs(kDemo, "line_Local1.dat", "train_kiha20_AT.dat"), wide,
              s.services);
  form.FormCreate();
  std::filesystem::current_path(oldDir);
  Drive& d = form.drive();
  auto handle = [&form](const InputEvent& e) { form.HandleEvent(e); };
  auto run = [&](long double seconds) {
    const long double end = s.clock.NowSeconds() + seconds;
    RunDrive(form, [&] { return s.clock.NowSeconds() >= end; });
  };
  // Slots 2 and 3 of engineSound2 hold the start and stop sounds; the buffer check below keeps the
  // Played comparisons meaningful.
  const int startSound = d.train.engineSound2[2];
  const int stopSound = d.train.engineSound2[3];
  ASSERT_TRUE(s.sound.HasBuffer(startSound) && s.sound.HasBuffer(stopSound));
  ASSERT_TRUE(form.ClickMenu("P1"));

  handle(DialogCommand("Tjumpdlg.RadioGroup4", "切"));
  EXPECT_EQ(d.engine.engineState, 0);
  EXPECT_EQ(AuxWindowsJson(d)["RadioGroup4"], "切");

  // Cleared so Played sees only what the next command plays.
  s.sound.ClearEvents();
  handle(DialogCommand("Tjumpdlg.RadioGroup4", "始動"));
  EXPECT_EQ(Played(s.sound), std::vector<int>{startSound}) << "the start sound first";
  const int frames = d.loop.renderedFrames;
  run(0.6);
  // Still 0 after 0.6 s but 1 after 0.75 s, so the start wait ends between those times. Over 30
  // rendered frames in the first 0.6 s shows the wait does not block drawing.
  EXPECT_EQ(d.engine.engineState, 0);
  EXPECT_EQ(AuxWindowsJson(d)["RadioGroup4"], "始動");
  EXPECT_GT(d.loop.renderedFrames - frames, 30) << "the frames go on during the wait";
  run(0.15);
  EXPECT_EQ(d.engine.engineState, 1);
  EXPECT_EQ(AuxWindowsJson(d)["RadioGroup4"], "運転");

  // Starting a running engine only waits and selects "運転".
  s.sound.ClearEvents();
  handle(DialogCommand("Tjumpdlg.RadioGroup4", "始動"));
  run(0.75);
  EXPECT_FALSE(Contains(Played(s.sound), startSound));
  EXPECT_EQ(d.engine.engineState, 1);
  EXPECT_EQ(AuxWindowsJson(d)["RadioGroup4"], "運転");

  // Stopping during a start's wait: the stop stands.
  handle(DialogCommand("Tjumpdlg.RadioGroup4", "始動"));
  // Issued during the start's wait; after 0.75 s the engine stays off and the stop sound has
  // played.
  handle(DialogCommand("Tjumpdlg.RadioGroup4", "切"));
  run(0.75);
  EXPECT_TRUE(Contains(Played(s.sound), stopSound));
  EXPECT_EQ(d.engine.engineState, 0);
  EXPECT_EQ(AuxWindowsJson(d)["RadioGroup4"], "切");
}

// An electric train has no engine: the group is greyed and its items change
// nothing, so "切" cannot cut the traction of a train that has no engine.
TEST(MenuWindowsDieselTest, TheEngineGroupLeavesAnElectricTrainAlone) {
  const std::filesystem::path oldDir = std::filesystem::current_path();
  std::filesystem::current_path(kDemo);
  HeadlessServices<FfmpegVideoReader> s;
  ProgramWide wide;
  TForm1 form(testing::DemoInputs(kDemo, "line_Local1.dat", "train_1000_6Cars.dat"), wide,
              s.services);
  form.FormCreate();
  std::filesystem::current_path(oldDir);
  Drive& d = form.drive();
  // Unlike the diesel test, this lambda drains posted characters so the typed keys below take
  // effect.
  auto handle = [&form](const InputEvent& e) {
    form.HandleEvent(e);
    form.DrainPostedChars();
  };
  auto run = [&](long double seconds) {
    const long double end = s.clock.NowSeconds() + seconds;
    RunDrive(form, [&] { return s.clock.NowSeconds() >= end; });
  };
  // Asserted as 1 because the loop below checks that engineState stays 1 whatever item is chosen.
  ASSERT_EQ(d.train.engineType, 1);
  ASSERT_TRUE(form.ClickMenu("P1"));
  EXPECT_FALSE(jump::View(d).engineGroupEnabled);
  for (const char* item : {"切", "始動", "切"}) {
    handle(DialogCommand("Tjumpdlg.RadioGroup4", item));
    run(0.8);
    EXPECT_EQ(d.engine.engineState, 1) << item;
    EXPECT_EQ(AuxWindowsJson(d)["RadioGroup4"], "運転") << item;
  }
  handle(DialogCommand("Tjumpdlg.Button1", ""));
  // '5' brings the brake handle to 0, as the settings test shows; after 10 s of running, the speed
  // shows traction was never cut.
  handle(Typed(U'5'));
  for (int i = 0; i < 3; ++i) handle(Typed(U'8'));
  run(10);
  EXPECT_GT(d.motion.speedKmh, 2) << "the train still powers away";
}

TEST_F(MenuWindowsTest, HelpWindowShowsOperationDatOnceRead) {
  // The byte order mark is dropped. The first line becomes the caption and the remaining
  // CRLF-split lines become help.lines.
  h.fixture.Write("operation.dat", "\xEF\xBB\xBF操作説明\r\n【逆転器】\r\n  F 前進\r\n");
  Drive& d = Start();
  ASSERT_TRUE(form->ClickMenu("menu_d1"));
  EXPECT_EQ(AuxWindowsJson(d)["help"], true);
  EXPECT_EQ(AuxWindowsJson(d)["helpCaption"], "操作説明");
  EXPECT_EQ(h.app.wide.auxWindows.help.lines, (std::vector<std::string>{"【逆転器】", "  F 前進"}));
  // Read once per program run: the next drive shows the same text.
  h.fixture.Remove("operation.dat");
  form->FormCloseQuery();
  EXPECT_EQ(AuxWindowsJson(d)["help"], false) << "closed with the drive";
  Drive& next = Start();
  ASSERT_TRUE(form->ClickMenu("menu_d1"));
  EXPECT_EQ(h.app.wide.auxWindows.help.lines.size(), 2u);
  EXPECT_EQ(AuxWindowsJson(next)["help"], true);
  EXPECT_TRUE(Messages().empty());
}

TEST_F(MenuWindowsTest, MissingOperationDatLeavesTheHelpEmptyAfterOneMessage) {
  Drive& d = Start();
  ASSERT_TRUE(form->ClickMenu("menu_d1"));
  // Two clicks, yet the expected messages hold one entry, so a missing file is reported only once.
  // The window still opens, with no lines.
  ASSERT_TRUE(form->ClickMenu("menu_d1"));
  EXPECT_EQ(Messages(), std::vector<std::string>{"operation.datが見つかりません"});
  EXPECT_EQ(AuxWindowsJson(d)["help"], true);
  EXPECT_TRUE(h.app.wide.auxWindows.help.lines.empty());
}

TEST_F(MenuWindowsTest, SaveMenuCaptionsComeFromTheStoredTitles) {
  // Stations let a save record a title, which later becomes the slot's caption.
  h.fixture.AddStations();
  Drive& d = Start();
  // With an empty store, each Load item reads "n: No Data" and is disabled, while Save items stay
  // enabled.
  ASSERT_TRUE(form->ClickMenu("SaveS1"));
  for (int n = 1; n <= 3; ++n) {
    const std::string name = "Load" + std::to_string(n);
    EXPECT_EQ(d.menu.Find(name)->caption, std::to_string(n) + ": No Data");
    EXPECT_FALSE(d.menu.Find(name)->enabled);
  }
  EXPECT_TRUE(d.menu.Find("Save1")->enabled);

  ASSERT_TRUE(form->ClickMenu("Save2"));
  EXPECT_EQ(Messages(), std::vector<std::string>{"運転状態を保存しました"});
  // A record without a title (saved short of the first station) stays reachable.
  h.store.WriteString(kProgramKey, "Save3", "line_RapidExp1.dat,0,0,0,1080000,-50,0");
  InputEvent open;
  open.type = InputEvent::Type::MenuOpen;
  open.name = "SaveS1";
  // The MenuOpen event is what refreshes the captions from the store.
  Handle(open);
  const std::string title = "Test Line（A～B）";
  EXPECT_EQ(d.menu.Find("Load2")->caption, title);
  EXPECT_TRUE(d.menu.Find("Load2")->enabled);
  EXPECT_EQ(d.menu.Find("Save2")->caption, title);
  EXPECT_EQ(d.menu.Find("Load3")->caption, "line_RapidExp1.dat");
  EXPECT_TRUE(d.menu.Find("Load3")->enabled);
  EXPECT_EQ(d.menu.Find("Save3")->caption, "3: No Data");
  // Slots are indexed from zero, so [1] is slot 2.
  EXPECT_EQ(SlotsJson(d)[1]["title"], title);

  // A store that takes nothing: the driver is told, and the slot stays as it was.
  const nlohmann::json before = SlotsJson(d);
  // Advancing the clock means any record written now would differ from before, so the equality at
  // the end proves nothing was stored.
  d.clock.clockTicks += 30;
  h.store.SetUnusable(true);
  ASSERT_TRUE(form->ClickMenu("Save2"));
  EXPECT_EQ(Messages().back(), "運転状態を保存できませんでした");
  h.store.SetUnusable(false);
  EXPECT_EQ(SlotsJson(d), before);
}

TEST_F(MenuWindowsTest, SlotsThatAreNoRecordOrDoNotFitTheDriveAreRefusedChangingNothing) {
  h.fixture.AddStations();
  Drive& d = Start();
  // Valid frames run from 0 to frames-1; the cases use frames and -1 as the two values just
  // outside that range.
  const int frames = d.video.playableFrames;
  ASSERT_GT(frames, 0) << "the fixture's video is open";
  const int brake = d.handles.brakeHandle;
  const std::string route = "line_RapidExp1.dat,";
  const struct {
    std::string record;
    std::string says;
  } cases[] = {
      {route + "1,5x,10,1087000,42000,0", "'5x' は正しい浮動小数点値ではありません。"},
      {route + "1,50,10", "保存された運転状態の項目数が正しくありません。"},
      {route + "99,50,10,1087000,42000,0", "駅番号 99 はこの路線にありません。"},
      {route + "1,1e300,10,1087000,42000,0", "速度 1e+300 km/h は正しくありません。"},
      {route + "1,40," + std::to_string(frames) + ",1087000,42000,0",
       "フレーム " + std::to_string(frames) + " はこの路線の映像にありません。"},
      {route + "1,40,-1,1087000,42000,0", "フレーム -1 はこの路線の映像にありません。"},
      {route + "1,40,10,2147483000,42000,0", "時刻 2147483000 は正しくありません。"},
  };
  // Each case breaks one field: a non-numeric or absurd speed, too few fields, an unknown station,
  // an out-of-range frame, or an out-of-range time.
  for (const auto& c : cases) {
    h.store.WriteString(kProgramKey, "Save1", c.record);
    ASSERT_TRUE(form->ClickMenu("Load1"));
    EXPECT_EQ(Messages().back(), "運転状態を復元できません: " + c.says) << c.record;
    // Every refused record leaves frame, speed and brake where the drive started.
    EXPECT_EQ(d.video.videoFrame, 0) << c.record;
    EXPECT_EQ(d.motion.speedKmh, 0) << c.record;
    EXPECT_EQ(d.handles.brakeHandle, brake) << c.record;
  }
  // The last frame of the video is a place to go on from, and a drive that
  // had run to the end of the line goes on from there.
  d.stations.endOfLine = true;
  // Set beforehand so the load is seen to clear both the end-of-line flag and the run-ended flag.
  d.stations.runEnded = 1;
  h.store.WriteString(kProgramKey, "Save1",
                      route + "1,40," + std::to_string(frames - 1) + ",1087000,42000,0");
  ASSERT_TRUE(form->ClickMenu("Load1"));
  EXPECT_EQ(d.video.videoFrame, frames - 1);
  EXPECT_EQ(d.motion.speedKmh, 40);
  EXPECT_FALSE(d.stations.endOfLine);
  EXPECT_EQ(d.stations.runEnded, 0);
}

TEST(DialogScriptTest, DialogCommandsBecomeTheWindowsEvents) {
  const auto c = ParseScript(
      "1 dialog Tjumpdlg.RadioGroup4 始動\n"
      "2 dialog Tjumpdlg.RadioGroup2 1\n"
      "3 dialog TForm6.Button7\n"
      "4 dialog Tjumpdlg.Button1\n");
  ASSERT_EQ(c.size(), 4u);
  // Each dialog line becomes an AuxWindow event. A radio item is stored as an index in x: "始動"
  // gives 0 for RadioGroup4, and "1" gives 1 for RadioGroup2.
  for (const ScriptCommand& command : c) EXPECT_EQ(command.event.type, InputEvent::Type::AuxWindow);
  EXPECT_EQ(c[0].event.name, "Tjumpdlg.RadioGroup4");
  EXPECT_EQ(c[0].event.x, 0);
  EXPECT_EQ(c[1].event.x, 1);
  EXPECT_EQ(c[2].event.name, "TForm6.Button7");
  EXPECT_EQ(c[3].event.name, "Tjumpdlg.Button1");
  for (const char* bad : {"1 dialog Tjumpdlg.RadioGroup4 発車", "1 dialog Tjumpdlg.RadioGroup2",
                          "1 dialog TForm6.Button9", "1 dialog Other.Button1"}) {
    try {
      ParseScript(bad);
      ADD_FAILURE() << bad;
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find("line 1"), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace varnok
