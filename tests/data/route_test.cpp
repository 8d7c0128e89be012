/*
 * Checks LoadRouteFile. Each test writes route text to a temporary directory as Shift_JIS with CR
 * LF, loads it into a RouteData and a Scene, and compares fields, sprites and error messages.
 * FixtureRoute loads a stored route file with every picture it names present, once per test. The
 * other tests build small texts and go through LoadText, or through LoadError, which turns the
 * FatalError a load throws into its message. PictureError adds control over which pictures exist,
 * so each missing-picture message can be produced.
 */
#include "data/route.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "data/fatal_error.h"
#include "data/settings.h"
#include "data/temp_files.h"
#include "platform/pictures/picture_loader.h"
#include "platform/screen.h"

namespace varnok {
namespace {

using Ints = std::vector<int>;
using Texts = std::vector<std::string>;

// VARNOK_TEST_DATA supplies the root folder of the stored test files.
const std::string kFixture = VARNOK_TEST_DATA "/data/fixtures/route/line_fixture.dat";
// The train file passed to every load. [Monitor] applies only when its first value names this
// file.
const std::string kTrain = "train_test.dat";

// A small opaque picture of `width` x `height`.
void WritePicture(const std::string& path, int width = 4, int height = 4) {
  // Creates parent folders so nested names such as image/... can be written.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  Picture p;
  p.Resize(width, height, 0xFF336699u);
  ASSERT_TRUE(SavePng(p, path));
}

// Every picture the fixture route names, stored with the case the file
// system has, not the one the route file writes.
void WriteFixturePictures(const test::TempDir& dir) {
  for (const char* name :
       {"image/staf.png", "image/staf2.png", "image/monitor.png", "image/teimoku.png",
        "image/lineS.png", "image/lineM.png", "image/lineE.png", "image/slope.png",
        "image/limit.png", "image/remain.png", "image/cross.png", "image/other.png",
        "image/signal.png", "image/sub0.png", "image/sub1.png", "image/sub2.png"}) {
    WritePicture(dir / name);
  }
}

// The stop-line sprites expected later are as wide as videoWidth, 640.
ProgramSettings Settings() {
  ProgramSettings s;
  s.videoFrameRate = 30;
  s.videoWidth = 640;
  s.videoHeight = 480;
  return s;
}

struct Loaded {
  // Held through unique_ptr so a Loaded moves out of LoadText without copying the route.
  std::unique_ptr<RouteData> route = std::make_unique<RouteData>();
  Scene scene;
};

// Loads route text (UTF-8 here, Shift_JIS with CR LF on disk) from `dir`.
Loaded LoadText(const test::TempDir& dir, std::string_view text,
                const std::string& trainFile = kTrain) {
  // Converts the text first, then puts a CR before each LF so every line on disk ends in CR LF.
  std::string crlf;
  for (char c : test::ShiftJis(text)) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  test::WriteBytes(dir / "line_test.dat", crlf);
  Loaded loaded;
  // The route is always written as line_test.dat in `dir`, so any pictures it names must already
  // be in `dir`.
  LoadRouteFile(dir.Dir(), "line_test.dat", trainFile, Settings(), *loaded.route, loaded.scene);
  return loaded;
}

Loaded LoadText(std::string_view text, const std::string& trainFile = kTrain) {
  test::TempDir dir;
  return LoadText(dir, text, trainFile);
}

// The message of the FatalError the load raises, or "" when it loads.
std::string LoadError(const test::TempDir& dir, std::string_view text) {
  // Only FatalError is caught; any other exception escapes and fails the test.
  try {
    LoadText(dir, text);
  } catch (const FatalError& e) {
    return e.what();
  }
  return "";
}

std::string LoadError(std::string_view text) {
  test::TempDir dir;
  return LoadError(dir, text);
}

template <typename Table>
Texts TextsOf(const Table& table) {
  // Copies whatever the table's begin/end range yields, so a whole list compares in one EXPECT.
  return Texts(table.begin(), table.end());
}

template <typename Table>
Ints IntsOf(const Table& table) {
  return Ints(table.begin(), table.end());
}

class FixtureRoute : public ::testing::Test {
 protected:
  // Each test gets a fresh directory holding a copy of the fixture and its pictures. A load error
  // throws out of SetUp and fails the test.
  void SetUp() override {
    std::filesystem::copy_file(kFixture, dir / "line_fixture.dat");
    WriteFixturePictures(dir);
    LoadRouteFile(dir.Dir(), "line_fixture.dat", kTrain, Settings(), r, scene);
  }

  const Sprite& SpriteAt(int index) const {
    // Records a negative index, such as an unset slot of -1, before at() throws on the huge size_t
    // it becomes.
    EXPECT_GE(index, 0);
    return scene.sprites.at(static_cast<size_t>(index));
  }

  test::TempDir dir;
  std::unique_ptr<RouteData> owner = std::make_unique<RouteData>();
  // Must be declared after owner, because members are initialised in declaration order.
  RouteData& r = *owner;
  Scene scene;
};

TEST_F(FixtureRoute, ReadsTheSingleValueSections) {
  EXPECT_EQ(r.lineName, "試験線 上り");
  EXPECT_EQ(r.lineName2, "試験線");
  EXPECT_EQ(r.startPos, 120);
  // File names are kept as the route writes them, backslashes and case included.
  EXPECT_EQ(Texts(r.staf.begin(), r.staf.end()),
            Texts({"image\\Staf.png", "image\\start.png", "image\\staf2.png"}));
  ASSERT_TRUE(r.stafCard && r.stafExtra);
  EXPECT_EQ(r.stafCard->width, 4);
  EXPECT_EQ(r.friction, 2500);
  EXPECT_EQ(r.videoDataName, "main_video");
  EXPECT_EQ(r.perspectiveDepth, 12.5L);
  EXPECT_EQ(r.perspectiveHeight, 150);
  EXPECT_EQ(r.oneManMode, 1);
  EXPECT_EQ(r.doorSideTextSwitch, 1);
  EXPECT_EQ(r.tunnelR, 40);
  EXPECT_EQ(r.maxSpeedCheck, 1);
}

TEST_F(FixtureRoute, ReadsTheListsOfValues) {
  EXPECT_EQ(IntsOf(r.stafSwitch), Ints({3, 4}));
  EXPECT_EQ(IntsOf(r.movieStop), Ints({5000, 9000}));
  EXPECT_EQ(IntsOf(r.aspectSpeeds), Ints({0, 25, 45, 75, 110}));
  EXPECT_EQ(IntsOf(r.stopSound), Ints({7}));
  EXPECT_EQ(TextsOf(r.soundData), Texts({"sound\\arr.wav", "sound\\dep.wav"}));
  // kankoSound1 is a fixed table of 22 entries, 0 to 21.
  EXPECT_EQ(r.kankoSound1[0], "k00.wav");
  EXPECT_EQ(r.kankoSound1[21], "k21.wav");
  EXPECT_TRUE(r.hasKankoSound2);
  ASSERT_EQ(r.kankoSound2.count, 2);
  EXPECT_EQ(r.kankoSound2[1].id, 1);
  EXPECT_EQ(r.kankoSound2[1].file, "s23.wav");
  EXPECT_EQ(TextsOf(r.otherKanko), Texts({"other0.wav"}));
  EXPECT_EQ(TextsOf(r.limitKanko), Texts({"limit0.wav"}));
  EXPECT_EQ(r.animImages, Texts({"anim0.png"}));
  EXPECT_EQ(r.trafficSignalImages, Texts({"ts0.png", "ts1.png"}));
}

TEST_F(FixtureRoute, ReadsEveryFieldOfTheStationAndSignalRows) {
  ASSERT_EQ(r.stations.count, 4);
  const StationData& a = r.stations[0];
  EXPECT_EQ(a.Name, "駅A");
  EXPECT_EQ(Ints({a.trntype, a.Start, a.genkai, a.arrsound, a.depsound, a.bcksound, a.deptime,
                  a.maxspeed, a.pattern, a.door, a.prob, a.time, a.person, a.doorprob}),
            Ints({0, 100, 500, 1, 2, 0, 30000, 80, 30, 0, 5, 20, 0, 100}));
  EXPECT_EQ(r.stations[3].Name, "駅D");

  ASSERT_EQ(r.signals.count, 2);
  const SignalData& s = r.signals[0];
  // All 25 fields are compared in their declaration order against one row of the fixture.
  EXPECT_EQ(
      Ints({s.kind,         s.subPattern0, s.signalId,    s.headType,        s.viewStart,
            s.viewEnd,      s.warnFrame,   s.passFrame,   s.fixedAspect,     s.fixedUntil,
            s.forcedAspect, s.flagIndex,   s.mainX,       s.mainY,           s.sub1Pattern,
            s.sub1X,        s.sub1Y,       s.sub2Pattern, s.sub2X,           s.sub2Y,
            s.sub0X,        s.sub0Y,       s.field23,     s.sub1StopPattern, s.sub2StopPattern}),
      Ints({0,  1, 10, 2,  100, 400, 150, 350, 0,  0,  0, 0, 11,
            12, 3, 13, 14, 4,   15,  16,  17,  18, 23, 5, 6}));

  ASSERT_EQ(r.trafficSignals.count, 1);
  const TrafficSignalData& t = r.trafficSignals[0];
  EXPECT_EQ(Ints({t.frame, t.viewStart, t.viewEnd}), Ints({2500, 2300, 2600}));
  EXPECT_EQ(Ints({t.phases[0].picture, t.phases[0].duration, t.phases[0].stopFlag,
                  t.phases[2].picture, t.phases[2].duration, t.phases[5].duration}),
            Ints({1, 30, 1, 3, 50, 0}));
  EXPECT_EQ(Ints({t.stopFrame, t.approachEnd, t.proceedPicture, t.stopPicture, t.distanceMode}),
            Ints({2400, 2450, 7, 8, 0}));
}

TEST_F(FixtureRoute, ReadsTheOtherRowLayouts) {
  ASSERT_EQ(r.movieSwitch.count, 2);
  const MovieSwitchData& m = r.movieSwitch[0];
  EXPECT_EQ(m.name, "clip_a");
  EXPECT_EQ(Ints({m.swtype, m.Start, m.Stop, m.endf, m.next, m.time, m.soundf, m.sound}),
            Ints({2, 0, 0, 300, 1, 30000, 100, 4}));
  EXPECT_EQ(Ints({r.preTrainStartFrame, r.preTrainEndFrame}), Ints({100, 9000}));
  ASSERT_EQ(r.preTrain.count, 2);
  EXPECT_EQ(Ints({r.preTrain[1].station, r.preTrain[1].speed, r.preTrain[1].deptime}),
            Ints({1, 70, 31000}));

  const TracksideSoundRow& snd = r.sounds[0];
  EXPECT_EQ(Ints({snd.sound, snd.startFrame, snd.endFrame, snd.refSpeed, snd.loop, snd.pitch,
                  snd.volume, snd.trigger, snd.fade}),
            Ints({1, 100, 200, 60, 1, 1, 1, 0, 1}));
  EXPECT_EQ(Ints({r.sound2[0].sound, r.sound2[0].firstStation, r.sound2[0].endStation}),
            Ints({0, 0, 2}));
  const DopplerRow& d = r.doppler[0];
  EXPECT_EQ(Ints({d.sound, d.frame, d.audibleCm, d.dopplerSwitch, d.station}),
            Ints({1, 500, 3000, 0, 0}));
  EXPECT_EQ(Ints({r.tunnels[0].startFrame, r.tunnels[0].endFrame, r.tunnels[0].option}),
            Ints({1000, 1500, 3}));
  EXPECT_EQ(Ints({r.atten[0].firstFrame, r.atten[0].lastFrame, r.atten[0].factor}),
            Ints({600, 700, 50}));
  EXPECT_EQ(r.slopes[0].gradient, -25000);
  EXPECT_EQ(Ints({r.slopes[0].startFrame, r.slopes[0].endFrame}), Ints({0, 1000}));
  EXPECT_EQ(
      Ints({r.signs[0].pattern, r.signs[0].startFrame, r.signs[0].endFrame, r.signs[0].delay}),
      Ints({1, 100, 200, 5}));
  EXPECT_EQ(Ints({r.anims[0].startFrame, r.anims[0].interval, r.anims[0].firstPicture}),
            Ints({10, 3, 1}));
  EXPECT_EQ(Ints({r.signalKanko[0].timing, r.signalKanko[0].value, r.signalKanko[0].skipAtStop}),
            Ints({1, 5, 1}));
  EXPECT_EQ(Ints({r.stationKanko[0].eventType, r.stationKanko[0].value}), Ints({1, 17}));
  const SpeedLimitData& l = r.speedLimits[0];
  EXPECT_EQ(Ints({l.limit, l.calloutIndex, l.transmitterKind, l.startFrame, l.endFrame,
                  l.releaseCallout}),
            Ints({60, 2, 1, 1500, 1800, 3}));
  const SpeedCheckData& c = r.speedCheck1[0];
  EXPECT_EQ(Ints({c.field1, c.field2, c.field3, c.field4}), Ints({45, 40, 1200, 0}));
  EXPECT_EQ(r.speedCheck2[0].field4, 2200);
  EXPECT_EQ(r.speedCheck3[0].field3, 5000);
  ASSERT_EQ(r.speedUnits.count, 2);
  EXPECT_EQ(Ints({r.speedUnits[1].startFrame, r.speedUnits[1].endFrame}), Ints({1000, 3000}));
  EXPECT_EQ(r.speedUnits[1].endSpeed, 72.0L);
  const CrossRow& x = r.crosses[0];
  EXPECT_EQ(Ints({x.pattern, x.calloutIndex, x.startFrame, x.endFrame, x.eventFlag}),
            Ints({1, 2, 400, 450, 3}));
  EXPECT_EQ(Ints({r.times[0].startFrame, r.times[0].endFrame, r.times[0].scheduled}),
            Ints({100, 200, 30600}));
  EXPECT_EQ(Ints({r.switches[0].frame, r.switches[0].soundId}), Ints({800, 2}));
}

TEST_F(FixtureRoute, NumbersAnnounceRowsFromOneAfterTheHeader) {
  // The header line supplies soundA and soundB, and Row(n) counts the following rows from 1.
  EXPECT_EQ(Ints({r.announce.soundA, r.announce.soundB}), Ints({3, 4}));
  ASSERT_EQ(r.announce.Count(), 2);
  EXPECT_EQ(r.announce.Row(1).sound, 1);
  EXPECT_EQ(r.announce.Row(1).followUp, 5);
  EXPECT_EQ(Ints({r.announce.Row(2).sound, r.announce.Row(2).kind, r.announce.Row(2).station,
                  r.announce.Row(2).distanceM}),
            Ints({2, 1, 1, 200}));
}

TEST_F(FixtureRoute, CreatesTheSignSignalAndMonitorSprites) {
  struct Expected {
    int index;
    const char* key;
    int x, y, width, height, z;
    bool visible;
  };
  const RouteSprites& s = r.sprites;
  // Pairs each RouteSprites index with its picture key, position, size, depth and visibility.
  // crossLamp and crossIndicator share one picture.
  const Expected expected[] = {
      {s.stopMarker, "img_unten_teimoku", 624, 0, 16, 16, 100, true},
      {s.stopLineS, "img_unten_teimokuS", 0, -100, 640, 2, 100, true},
      {s.stopLineM, "img_unten_teimokuM", 0, -100, 640, 3, 100, true},
      {s.stopLineE, "img_unten_teimokuE", 0, -100, 640, 4, 100, true},
      {s.slope, "img_unten_slope", 528, 264, 20, 20, 100, true},
      {s.limit, "img_unten_limit", 528, 168, 24, 24, 100, true},
      {s.remain, "img_unten_remain", 600, 0, 40, 900, 100, false},
      {s.crossLamp, "img_unten_cross", 0, 192, 28, 28, 100, true},
      {s.crossIndicator, "img_unten_cross", 0, 192, 28, 28, 100, false},
      {s.sign, "img_unten_other", 0, 216, 32, 32, 100, false},
      {s.signal, "img_unten_signal", 5, 6, 8, 9, 100, true},
      {s.signalSub0, "img_unten_signal_S", 5, 6, 4, 5, 101, true},
      {s.signalSub1, "img_unten_signal_L", 5, 6, 6, 7, 100, true},
      {s.signalSub2, "img_unten_signal_R", 5, 6, 8, 10, 100, true},
      {s.monitor, "img_mon", 10, 20, 32, 16, 51, true},
  };
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.key);
    const Sprite& sprite = SpriteAt(e.index);
    EXPECT_EQ(sprite.picture, e.key);
    EXPECT_EQ(Ints({sprite.x, sprite.y, sprite.width, sprite.height, sprite.z}),
              Ints({e.x, e.y, e.width, e.height, e.z}));
    EXPECT_EQ(sprite.visible, e.visible);
    ASSERT_NE(scene.FindPicture(e.key), nullptr);
  }
  // Exactly one sprite for each expected row, so no extra sprite is created.
  EXPECT_EQ(scene.sprites.size(), 15u);
  EXPECT_EQ(r.signalBaseX, 5);
  EXPECT_EQ(r.signalBaseY, 6);
  EXPECT_EQ(r.signImages[6].file, "image\\remain.png");

  // Pattern sizes of the strips; the stop lines are whole pictures.
  auto patterns = [&](const char* key) {
    const ScenePicture* p = scene.FindPicture(key);
    return Ints({p->patternWidth, p->patternHeight});
  };
  EXPECT_EQ(patterns("img_unten_teimoku"), Ints({16, 16}));
  EXPECT_EQ(patterns("img_unten_teimokuS"), Ints({0, 0}));
  EXPECT_EQ(patterns("img_unten_remain"), Ints({40, 900}));
  EXPECT_EQ(patterns("img_unten_signal_R"), Ints({8, 10}));
  EXPECT_EQ(patterns("img_mon"), Ints({32, 16}));
  // Trackside pictures are colour-keyed by their bottom-left pixel.
  EXPECT_EQ(scene.FindPicture("img_unten_slope")->picture->At(0, 0) >> 24, 0u);
  EXPECT_TRUE(r.monitor.shown);
}

TEST(LoadRouteFile, SectionLabelIsThatOfTheNearestLabelledTagTestedInThePass) {
  const std::string kError = "路線ファイルに誤りがあります。";
  struct Case {
    const char* text;
    const char* message;
  };
  // Each message is kError followed by a label, a colon and the offending line. The label need not
  // name the section being read: a bad second [Perspective] value is labelled [Speed_Signal], a
  // bad [OneMan] value [Pre_Train], and a bad [Monitor] value [SoundData].
  const Case cases[] = {
      {"[StartPos]\nabc\n", "その他:abc"},
      {"[Friction]\n0.x\n", "その他:0.x"},
      {"[Perspective]\n12.5\nhigh\n", "[Speed_Signal]:high"},
      {"[OneMan]\none\n", "[Pre_Train]:one"},
      {"[Monitor]\ntrain_test.dat\n10\nx\n", "[SoundData]:x"},
      {"[Station]\n駅,0,10x,0\n#\n", "[Station]:駅,0,10x,0"},
      {"[TunnelR]\n", "[TunnelR]:"},
      // Short rows are filled with zeros, but an empty field is no number.
      {"[Switch]\n800\n800,,2\n#\n", "[Switch]:800,,2"},
      // A list that runs into the end of the file; it is not read past it.
      {"[Signal]\n1,2\n", "[Signal]:1,2"},
      // A new pass starts at "その他" whatever the last pass tested.
      {"[Station]\n#\n[StartPos]\nbad\n", "その他:bad"},
      {"[StafSwitch]\n#\n#\n", "[StafSwitch]:#"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(LoadError(c.text), kError + c.message);
  }
}

TEST(LoadRouteFile, MissingFileIsARouteError) {
  test::TempDir dir;
  auto route = std::make_unique<RouteData>();
  Scene scene;
  try {
    LoadRouteFile(dir.Dir(), "line_none.dat", kTrain, Settings(), *route, scene);
    FAIL() << "no error";
  } catch (const FatalError& e) {
    // For a missing file, the default label is followed by a newline, the full path and its own
    // text.
    EXPECT_EQ(std::string(e.what()), "路線ファイルに誤りがあります。その他:\n" + dir.Dir() +
                                         "line_none.dat: ファイルがありません");
  }
}

TEST(LoadRouteFile, RepeatedListKeepsOnlyTheLaterRowsFromRowZero) {
  // The second list of each section starts again at row 0, and the count covers only its rows.
  Loaded l = LoadText(
      "[Station]\n甲,0,10\n乙,0,20\n丙,0,30\n#\n[Station]\n丁,2,40\n#\n"
      "[MovieStop]\n1\n2\n#\n[MovieStop]\n3\n#\n");
  ASSERT_EQ(l.route->stations.count, 1);
  EXPECT_EQ(l.route->stations[0].Name, "丁");
  EXPECT_EQ(l.route->stations[0].trntype, 2);
  // Rows past the count are cleared, not left from the first list.
  EXPECT_EQ(l.route->stations[1].Name, "");
  EXPECT_EQ(IntsOf(l.route->movieStop), Ints({3}));
}

TEST(LoadRouteFile, ValueLineStartingWithALaterTagIsThatTagInTheSamePass) {
  // "[Station]駅名" is taken whole as the [LineName] value, then matches [Station] in the same pass,
  // so the list rows after it are still read.
  Loaded l = LoadText("[LineName]\n[Station]駅名\n甲,0,10\n#\n[StartPos]\n5\n");
  EXPECT_EQ(l.route->lineName, "[Station]駅名");
  ASSERT_EQ(l.route->stations.count, 1);
  EXPECT_EQ(l.route->stations[0].Name, "甲");
  EXPECT_EQ(l.route->startPos, 5);
}

TEST(LoadRouteFile, OnlySoundAndSound2SkipCommentRows) {
  // Lines starting with ";" are skipped in [Sound] and [Sound2] lists, but in [Doppler] such a
  // line is parsed as a row and fails.
  Loaded l = LoadText("[Sound]\n;1,2\n1,100\n;\n2,200\n#\n[Sound2]\n;x\n3,1,2\n#\n");
  ASSERT_EQ(l.route->sounds.count, 2);
  EXPECT_EQ(l.route->sounds[1].sound, 2);
  EXPECT_EQ(l.route->sounds[1].startFrame, 200);
  ASSERT_EQ(l.route->sound2.count, 1);
  EXPECT_EQ(l.route->sound2[0].sound, 3);

  EXPECT_EQ(LoadError("[Doppler]\n;1,2\n#\n"), "路線ファイルに誤りがあります。[Doppler]:;1,2");
}

TEST(LoadRouteFile, KankoSound1TakesExactly22LinesWhateverTheyHold) {
  std::string text = "[KankoSound1]\n";
  for (int i = 0; i < 22; ++i) text += i == 3 ? "#\n" : i == 4 ? "[Station]\n" : "k.wav\n";
  text += "[KankoSound2]\na.wav\n[Station]\nb.wav\n#\n";
  Loaded l = LoadText(text);
  EXPECT_EQ(l.route->kankoSound1[3], "#");
  EXPECT_EQ(l.route->kankoSound1[4], "[Station]");
  EXPECT_EQ(l.route->kankoSound1[21], "k.wav");
  EXPECT_EQ(l.route->stations.count, 0);
  // Identifiers follow the line order, not the text.
  ASSERT_EQ(l.route->kankoSound2.count, 3);
  EXPECT_EQ(l.route->kankoSound2[1].file, "[Station]");
  EXPECT_EQ(l.route->kankoSound2[2].id, 2);

  // hasKankoSound2 stays false when the route has no [KankoSound2] section.
  EXPECT_FALSE(LoadText("[LineName]\nx\n").route->hasKankoSound2);
}

TEST(LoadRouteFile, MonitorForAnotherTrainLeavesItsLinesToTheScan) {
  const char* text = "[Monitor]\ntrain_other.dat\n10\n20\n[StartPos]\n77\nmonitor.png\n";
  // With another train named, only the file line is taken, so "[StartPos]" is found by the scan
  // and sets startPos to 77. No monitor sprite or picture is made.
  Loaded other = LoadText(text);
  EXPECT_FALSE(other.route->monitor.shown);
  EXPECT_EQ(other.route->sprites.monitor, -1);
  EXPECT_EQ(other.scene.FindPicture("img_mon"), nullptr);
  EXPECT_EQ(other.route->startPos, 77);

  // For the train being driven the same lines are its values.
  EXPECT_EQ(LoadError("[Monitor]\ntrain_test.dat\n10\n20\n[StartPos]\n77\nmonitor.png\n"),
            "路線ファイルに誤りがあります。[SoundData]:[StartPos]");
}

TEST(LoadRouteFile, RowsBeyondATablesCapacityAreARouteError) {
  struct Case {
    const char* tag;
    int capacity;
    const char* row;
    bool header;  // a line read before the rows
  };
  const Case cases[] = {
      {"[Speed_Signal]", 11, "25", false},    {"[StafSwitch]", 10, "1", false},
      {"[MovieStop]", 100, "1", false},       {"[Station]", 100, "駅,0,1", false},
      {"[Announce]", 98, "1,0,0,100", true},  {"[Time]", 100, "1,2,3", false},
      {"[KankoSound2]", 479, "a.wav", false}, {"[Signal]", 501, "0,1", false},
      {"[Pre_Train]", 999, "0,60,1", true},   {"[Cross]", 1000, "1,2,3,4,5", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    // Builds the tag, an optional header line, `rows` copies of the row and a closing "#". A full
    // table loads, and one more row fails on that row.
    auto text = [&](int rows) {
      std::string t = std::string(c.tag) + "\n" + (c.header ? "1,2\n" : "");
      for (int i = 0; i < rows; ++i) t += std::string(c.row) + "\n";
      return t + "#\n";
    };
    EXPECT_EQ(LoadError(text(c.capacity)), "");
    EXPECT_EQ(LoadError(text(c.capacity + 1)),
              std::string("路線ファイルに誤りがあります。") + c.tag + ":" + c.row);
  }
}

// Loads `text` with every picture it may name present except `missing`, and
// `broken` there but no picture.
std::string PictureError(const std::string& text, const std::string& missing,
                         const std::string& broken = "") {
  // Every picture is written under a lower-case name except `missing`. `broken` gets a file that
  // starts like a PNG but is cut short.
  test::TempDir dir;
  for (const char* name :
       {"staf.png", "staf2.png", "mon.png", "s0.png", "s1.png", "s2.png", "s3.png", "s4.png",
        "s5.png", "s6.png", "s7.png", "s8.png", "g0.png", "g1.png", "g2.png", "g3.png"}) {
    if (name == broken) {
      std::ofstream(dir / name, std::ios::binary) << "\x89PNG\r\n\x1a\n cut short";
    } else if (name != missing) {
      WritePicture(dir / name);
    }
  }
  return LoadError(dir, text);
}

TEST(LoadRouteFile, MissingPicturesAreReportedWithTheirOwnMessages) {
  // Nine sign pictures, each followed by a size. The first signal row carries two more numbers
  // than the others, and the sprite tests read those as the signal base position.
  const std::string signs =
      "[SignImageList]\ns0.png,8\ns1.png,8\ns2.png,8\ns3.png,8\ns4.png,8\ns5.png,8\n"
      "s6.png,8\ns7.png,8\ns8.png,8\n";
  const std::string signals =
      "[SignalImageList]\n0,0,8,8,g0.png\n8,8,g1.png\n8,8,g2.png\n8,8,g3.png\n";
  const std::string staf = "[Staf]\nstaf.png\nstart.png\nstaf2.png\n";
  const std::string monitor = "[Monitor]\ntrain_test.dat\n1\n2\n3\n4\nmon.png\n";
  struct Case {
    const std::string& text;
    const char* missing;
    const char* message;
  };
  const Case cases[] = {
      {signs, "s0.png", "停目の生成エラー: s0.png"},
      {signs, "s1.png", "停止線Sの生成エラー: s1.png"},
      {signs, "s2.png", "停止線Mの生成エラー: s2.png"},
      {signs, "s3.png", "停止線Eの生成エラー: s3.png"},
      {signs, "s4.png", "勾配標の生成エラー: s4.png"},
      {signs, "s5.png", "制限標の生成エラー: s5.png"},
      {signs, "s6.png", "残り距離表示の生成エラー: s6.png"},
      {signs, "s7.png", "踏切表示灯の生成エラー: s7.png"},
      {signs, "s8.png", "その他標識の生成エラー: s8.png"},
      {signals, "g0.png", "信号機の生成エラー: g0.png"},
      {signals, "g1.png", "サブ信号機0の生成エラー: g1.png"},
      {signals, "g2.png", "サブ信号機1の生成エラー: g2.png"},
      {signals, "g3.png", "サブ信号機2の生成エラー: g3.png"},
      {staf, "staf.png", "staf.pngが見つかりません"},
      {staf, "staf2.png", "staf2.pngが見つかりません"},
      {monitor, "mon.png", "mon.pngが見つかりません"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.missing);
    EXPECT_EQ(PictureError(c.text, c.missing), c.message);
  }
  // The cab start picture is only needed when it is shown.
  EXPECT_EQ(PictureError(staf, "start.png"), "");
  // A picture that is there but cannot be decoded is no missing one.
  EXPECT_EQ(PictureError(staf, "", "staf.png"), "staf.pngの生成エラー");
  EXPECT_EQ(PictureError(monitor, "", "mon.png"), "mon.pngの生成エラー");
}

TEST(LoadRouteFile, RepeatedImageListReusesItsSprites) {
  test::TempDir dir;
  for (int i = 0; i < 4; ++i) WritePicture(dir / ("g" + std::to_string(i) + ".png"));
  const std::string list =
      "[SignalImageList]\n0,0,8,8,g0.png\n8,8,g1.png\n8,8,g2.png\n8,8,g3.png\n";
  Loaded l = LoadText(dir, list +
                               "[SignalImageList]\n7,9,8,8,g0.png\n8,8,g1.png\n8,8,g2.png\n"
                               "8,8,g3.png\n");
  // The second list moves the existing four sprites instead of adding new ones: there are still
  // four sprites and four pictures, and the first sprite takes the new base 7,9.
  EXPECT_EQ(l.scene.sprites.size(), 4u);
  EXPECT_EQ(l.scene.pictures.size(), 4u);
  EXPECT_EQ(l.scene.sprites[0].x, 7);
  EXPECT_EQ(l.scene.sprites[0].y, 9);
}

}  // namespace
}  // namespace varnok
