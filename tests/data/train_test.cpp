/*
 * Tests the train file loader, which fills a TrainSpec from a Shift_JIS file of bracketed tags and
 * value lines, along with ApplyBrakeDefaults and ValidateTrain. Three fixtures cover an automatic
 * air brake electric train, a commanded brake train with current control, and a diesel with a
 * manual gearbox. Other cases write UTF-8 text through LoadTrainText into a throwaway directory.
 * LoadError turns a load into its FatalError message, so the error cases compare whole strings
 * naming the section blamed: the basic block, a list section's own tag, or a message for a drive
 * type that disagrees with the curve tables.
 */
#include "data/train.h"

#include <gtest/gtest.h>

#include "data/cab.h"
#include "data/fatal_error.h"
#include "data/temp_files.h"
#include "platform/screen.h"

namespace varnok {
namespace {

using Lines = std::vector<std::string>;

const std::string kFixtures = VARNOK_TEST_DATA "/data/fixtures/train/";
// Common heading of every load error; the section label is appended with no separator, as in
// kFileError + "[Notch]".
const std::string kFileError = "車両ファイルに誤りがあります";

// LoadTrainFile also needs cab and scene outputs; they are discarded, and only the train is
// checked.
TrainSpec LoadFixture(const std::string& name) {
  TrainSpec train;
  CabLayout cab;
  Scene scene;
  LoadTrainFile(kFixtures, name, train, cab, scene);
  return train;
}

// Loads a train file written in Shift_JIS from UTF-8 text.
TrainSpec LoadTrainText(std::string_view text) {
  test::TempDir dir;
  // The text is converted to CP932, and the file name is passed to the loader separately from the
  // directory.
  test::WriteBytes(dir / "train_x.dat", test::ShiftJis(text));
  TrainSpec train;
  CabLayout cab;
  Scene scene;
  LoadTrainFile(dir.Dir(), "train_x.dat", train, cab, scene);
  return train;
}

// The message of the FatalError the file raises; "" when it loads.
std::string LoadError(std::string_view text) {
  // Only FatalError is caught: any other exception, such as the converter's runtime_error, escapes
  // and fails the test instead of being taken for a message.
  try {
    LoadTrainText(text);
  } catch (const FatalError& e) {
    return e.what();
  }
  // An empty string means the file loaded, so no expected error message may itself be empty.
  return "";
}

std::string Repeat(const std::string& block, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += block;
  return out;
}

TEST(LoadTrainFile, ReadsAnAutomaticAirBrakeTrainWithNotchCurves) {
  TrainSpec t = LoadFixture("electric_notch.dat");
  EXPECT_EQ(t.handle, 1);
  EXPECT_EQ(t.brakeType, 0);
  EXPECT_EQ(t.brake, 4);
  EXPECT_EQ(t.power, 4);
  EXPECT_EQ(t.notchBack, 2);
  EXPECT_EQ(t.pull, 1);
  EXPECT_EQ(t.constNotch, 3);
  EXPECT_EQ(t.constMinSpeed, 40);
  EXPECT_EQ(t.back, 1);
  EXPECT_EQ(t.interLock, 1);
  EXPECT_EQ(t.brakeRate, (std::array<int64_t, 3>{35000, 8000, 255000}));
  EXPECT_DOUBLE_EQ(static_cast<double>(t.brakeRate2), 0.0125);
  EXPECT_EQ(t.amMeter, (std::array<int, 2>{1, 300}));
  EXPECT_EQ(t.ebPress, 400);
  EXPECT_EQ(t.highAirPress, 880);
  EXPECT_EQ(t.engineType, 1);
  EXPECT_EQ(t.powerType, 1);
  EXPECT_EQ(t.brakeTypeElec, 1);
  EXPECT_EQ(t.mt, 1205000);
  EXPECT_EQ(t.tt, 802500);
  // The expected tons is the sum of mt and tt: 1205000 + 802500 = 2007500.
  EXPECT_EQ(t.tons, 2007500);
  EXPECT_EQ(t.loseElec, (std::array<int, 2>{5, 3}));
  EXPECT_EQ(t.atsAlert, 105);

  // Counted sections follow [Brake] and [Power]; [Sound_BA] has one row more.
  ASSERT_EQ(t.soundBK.count, 4);
  EXPECT_EQ(t.soundBK[3].first, 19);
  EXPECT_EQ(t.soundBK[3].second, 20);
  ASSERT_EQ(t.soundBR.count, 4);
  ASSERT_EQ(t.soundBA.count, 5);
  EXPECT_EQ(t.soundBA[4].second, 60);
  EXPECT_EQ(std::vector<int>(t.soundPA.begin(), t.soundPA.end()),
            (std::vector<int>{21, 22, 23, 24}));
  EXPECT_EQ(t.soundPR.count, 0);
  EXPECT_EQ(t.soundRev, (std::array<int, 3>{25, 26, 27}));
  EXPECT_EQ(t.soundEB, 28);
  EXPECT_EQ(t.soundEBMinSpeed, 0);
  EXPECT_EQ(t.soundApply, (std::array<int, 2>{29, 30}));
  EXPECT_EQ(t.soundHorn2.start, 31);
  EXPECT_EQ(t.soundHorn2.end, 34);
  EXPECT_EQ(t.soundHorn2.interval, 15);
  EXPECT_EQ(t.soundHorn2.air, 20000);
  EXPECT_EQ(t.key4, "H");
  EXPECT_EQ(t.cpCnt, 39);
  ASSERT_EQ(t.switchSound.count, 2);
  EXPECT_EQ(t.switchSound[1].sound, 36);
  EXPECT_EQ(t.switchSound[1].speed, 80);
  EXPECT_EQ(t.switchSound[1].point, 1);

  ASSERT_EQ(t.notch.count, 4);
  EXPECT_DOUBLE_EQ(t.notch[2].A, 2.8);
  EXPECT_DOUBLE_EQ(t.notch[2].B, 2.2);
  EXPECT_EQ(t.notch[2].Vc, 50);
  EXPECT_EQ(t.notch[2].Vd, 90);
  EXPECT_DOUBLE_EQ(t.notch[2].E, 2.5);
  EXPECT_DOUBLE_EQ(t.notch[3].A, -1.5);
  // Groups 1, 1, 2, 2: the counter moves on at rows 0 and 2.
  EXPECT_EQ(t.notchGroups, 2);
  // notchGroupFirstRow is indexed by group number from 1 and holds the notch row where that group
  // begins.
  EXPECT_EQ(t.notchGroupFirstRow[1], 0);
  EXPECT_EQ(t.notchGroupFirstRow[2], 2);

  ASSERT_EQ(t.powerMode.count, 2);
  EXPECT_EQ(t.powerMode[1].prefix, "P");
  EXPECT_EQ(t.powerMode[1].mode, "並列");
  ASSERT_EQ(t.engineSound1.count, 1);
  const MotorSoundData& m = t.engineSound1[0];
  EXPECT_EQ(m.index, "motor1.wav");
  EXPECT_EQ(m.kagen, 0);
  EXPECT_EQ(m.Speed4, 80);
  EXPECT_EQ(m.Rate1, 0.5L);
  EXPECT_EQ(m.Volume2, 80);
  // An empty line keeps its place: horn.wav stays train sound 3.
  EXPECT_EQ(Lines(t.driveSound.begin(), t.driveSound.end()),
            Lines({"run0.wav", "run1.wav", "", "horn.wav"}));
}

TEST(LoadTrainFile, ReadsACommandedBrakeTrainWithCurrentControl) {
  TrainSpec t = LoadFixture("commanded_current.dat");
  EXPECT_EQ(t.brakeType, 1);
  EXPECT_EQ(t.brakeType2, 1);
  EXPECT_EQ(t.brake, 8);
  EXPECT_EQ(t.hold, 1);
  EXPECT_EQ(t.sapDelay, 150);
  EXPECT_EQ(t.eBrakeCurr, 400);
  EXPECT_EQ(t.eBrakeCurrForce, 35.5L);
  EXPECT_EQ(t.eBrakeDelay, 250);
  EXPECT_EQ(t.powerType, 0);
  EXPECT_EQ(t.brakeTypeElec, 0);
  EXPECT_EQ(t.soundBK.count, 8);
  ASSERT_EQ(t.soundBA.count, 9);
  EXPECT_EQ(t.soundBA[8].first, 9);
  EXPECT_EQ(t.soundBA[8].second, 0);  // a line without a second field
  EXPECT_EQ(t.soundPK.count, 5);
  EXPECT_EQ(t.soundEBMinSpeed, 15);
  EXPECT_EQ(t.soundHorn4.start, 70);
  EXPECT_EQ(t.soundHorn4.air, 30000);

  EXPECT_EQ(t.currentP.I0, 300);
  EXPECT_EQ(t.currentP.a0, 2.5L);
  EXPECT_EQ(t.currentP.Vp, 40.0L);
  ASSERT_EQ(t.currentP.rows.count, 3);
  const CurrentPRow& row = t.currentP.rows[1];
  EXPECT_EQ(row.notch, 2);
  EXPECT_EQ(row.K, 9000);
  EXPECT_EQ(row.V0, 5);
  EXPECT_EQ(row.stepTime, 400);
  EXPECT_EQ(row.sound, 41);
  EXPECT_EQ(std::vector<int>(t.brakeCurr.begin(), t.brakeCurr.end()),
            (std::vector<int>{0, 300, 320, 340, 360, 380, 400, 420}));
  ASSERT_EQ(t.currentB.count, 2);
  EXPECT_EQ(t.currentB[0].K, 0.05L);
  EXPECT_EQ(t.currentB[0].V0, -5);
  EXPECT_EQ(t.currentB[1].third, 2);
  EXPECT_EQ(t.powerMode[1].mode, "抑速");
  EXPECT_EQ(std::vector<int>(t.suppress.begin(), t.suppress.end()), (std::vector<int>{1, 2}));
  EXPECT_EQ(t.notch.count, 0);
}

TEST(LoadTrainFile, ReadsADieselWithAManualGearbox) {
  TrainSpec t = LoadFixture("diesel_mt.dat");
  EXPECT_EQ(t.engineType, 0);
  EXPECT_EQ(t.powerJerk, 15);
  EXPECT_EQ(t.gearType, 1);
  ASSERT_EQ(t.engineRate.count, 3);
  EXPECT_EQ(t.engineRate[2].base, 30);
  EXPECT_EQ(t.engineRate[2].rate, 10.25L);
  ASSERT_EQ(t.engine.count, 3);
  const EngineData& gear2 = t.engine[1];
  EXPECT_EQ(gear2.s1, 20);
  EXPECT_EQ(gear2.s2, 40);
  EXPECT_EQ(gear2.s3, 90);
  EXPECT_DOUBLE_EQ(gear2.f1, 1800);
  EXPECT_DOUBLE_EQ(gear2.f2, 1300);
  EXPECT_DOUBLE_EQ(gear2.f3, 0);
  // kagen can be negative: the electric fixture's motor sound has 0, this one -1.
  EXPECT_EQ(t.engineSound1[0].kagen, -1);
  EXPECT_EQ(t.engineSound2, (std::array<int, 4>{80, 81, 82, 83}));
  ASSERT_EQ(t.engineSound3.count, 1);
  const HensokuSoundData& h = t.engineSound3[0];
  EXPECT_EQ(h.index, "gear1.wav");
  EXPECT_EQ(h.kagen, 1);
  EXPECT_EQ(h.gear, 1);
  EXPECT_EQ(h.EndSpeed, 30);
  EXPECT_EQ(h.StartRate, 0.9L);
  EXPECT_EQ(h.EndVolume, 100);
}

TEST(LoadTrainFile, AFileWithoutBrakeTypeIsAnAutomaticBrakeWithFourPositions) {
  TrainSpec t = LoadTrainText("[Power]\n4\n");
  EXPECT_EQ(t.brakeType, 0);
  EXPECT_EQ(t.brake, 0);
  // The loader leaves brake at 0 when no [Brake] is given. ApplyBrakeDefaults then supplies 4 for
  // the automatic type, and the tests call it before ValidateTrain.
  ApplyBrakeDefaults(t);
  EXPECT_EQ(t.brake, 4);
  EXPECT_NO_THROW(ValidateTrain(t));
}

TEST(ValidateTrain, CommandedBrakesNeedThreeSteps) {
  struct Case {
    int brakeType;
    int brake;
    bool rejected;
  };
  // Commanded types 1 and 2 need at least three steps. The {2, 0} case shows that
  // ApplyBrakeDefaults does not raise a zero count for a commanded type, while type 0 accepts a
  // single step.
  for (const Case& c : {Case{1, 2, true}, Case{2, 0, true}, Case{1, 3, false}, Case{2, 8, false},
                        Case{0, 1, false}}) {
    TrainSpec t;
    t.brakeType = c.brakeType;
    t.brake = c.brake;
    ApplyBrakeDefaults(t);
    std::string message;
    try {
      ValidateTrain(t);
    } catch (const FatalError& e) {
      message = e.what();
    }
    // An empty message means ValidateTrain did not throw.
    EXPECT_EQ(message, c.rejected ? "ブレーキの段数を3段以上に設定してください" : "")
        << c.brakeType << "/" << c.brake;
  }
}

TEST(LoadTrainFile, GearTypeTakesOnlyAtOrMt) {
  struct Case {
    const char* file;
    int gearType;
  };
  // Only the exact uppercase "MT" gives 1, and "CVT" and lowercase "mt" give 0 like "AT". The last
  // case shows that an unrecognised later value leaves an earlier MT in place.
  for (const Case& c :
       {Case{"[Gear_Type]\nMT\n", 1}, Case{"[Gear_Type]\nAT\n", 0}, Case{"[Gear_Type]\nCVT\n", 0},
        Case{"[Gear_Type]\nmt\n", 0}, Case{"[Gear_Type]\nMT\n[Gear_Type]\nXX\n", 1}}) {
    EXPECT_EQ(LoadTrainText(c.file).gearType, c.gearType) << c.file;
  }
}

TEST(LoadTrainFile, SoundEbSecondLineIsZeroWhenItStartsWithASemicolon) {
  struct Case {
    const char* file;
    int minSpeed;
  };
  // The second line after [Sound_EB] is the minimum speed; a line starting with ';' reads as 0
  // even when digits follow it.
  for (const Case& c : {Case{"[Sound_EB]\n5\n;\n", 0}, Case{"[Sound_EB]\n5\n;30\n", 0},
                        Case{"[Sound_EB]\n5\n30\n", 30}}) {
    TrainSpec t = LoadTrainText(c.file);
    EXPECT_EQ(t.soundEB, 5) << c.file;
    EXPECT_EQ(t.soundEBMinSpeed, c.minSpeed) << c.file;
  }
  // Any other non-numeric second line is an error of the basic block, not of [Sound_EB].
  EXPECT_EQ(LoadError("[Sound_EB]\n5\nx\n"), kFileError + "- 列車の基本設定");
}

TEST(LoadTrainFile, ScanFollowsTheTestOrderAndLaterValuesWin) {
  // A text value that starts with a later tag is also that tag in the same pass.
  TrainSpec t = LoadTrainText("[KEY4]\n[Sound_EBring]\n7\n");
  EXPECT_EQ(t.key4, "[Sound_EBring]");
  EXPECT_EQ(t.soundEBring, 7);
  // A list section read twice starts afresh.
  t = LoadTrainText("[DriveSound]\na.wav\nb.wav\n#\n[DriveSound]\nc.wav\n#\n[Power]\n2\n");
  EXPECT_EQ(Lines(t.driveSound.begin(), t.driveSound.end()), Lines({"c.wav"}));
  // The scan still reads [Power] after two terminated list sections.
  EXPECT_EQ(t.power, 2);
}

// One [Notch] row is six value lines; the fixture test reads the first five as A, B, Vc, Vd and E.
std::string NotchRows(int rows) { return Repeat("1.0\n1.0\n10\n20\n1.0\n0\n", rows); }
// Two comma-separated fields per line, the shape of [Sound_BA] rows.
std::string Lines2(int rows) { return Repeat("1,2\n", rows); }
// A motor sound row: a file name followed by thirteen numeric lines.
std::string MotorRows(int rows) { return Repeat("m.wav\n0\n" + Repeat("1\n", 12), rows); }

TEST(LoadTrainFile, ErrorsNameTheSectionBeingRead) {
  const std::string basic = kFileError + "- 列車の基本設定";
  // Prepended where [Notch] must be accepted: the last three cases show that [Notch] without
  // [Engine_Type] is refused, while [Engine] is refused only once the type is 1.
  const std::string electric = "[Engine_Type]\n1\n";
  struct Case {
    std::string file;
    std::string message;  // "" when the file loads
  };
  // Limits are probed in pairs, one case at the bound and one past it: 11 notch rows, 10
  // brake-current values, 10 brake steps (so 11 [Sound_BA] rows), 11 power steps and 100 motor
  // sound rows. An overlong table, or a bad or unterminated value inside a list section, names
  // that section. A bad count or scalar names the basic block.
  const Case cases[] = {
      {"[Brake]\nabc\n", basic},
      {"[Tons]\n12.5t\n", basic},
      {"[Const]\n3\n", basic},  // the second line is past the end
      // After a list section the basic block still names itself.
      {"[DriveSound]\na.wav\n#\n[Power]\n\n", basic},
      {electric + "[Notch]\n" + NotchRows(11) + "#\n", ""},
      {electric + "[Notch]\n" + NotchRows(12) + "#\n", kFileError + "[Notch]"},
      {electric + "[Notch]\n1.0\n1.0\n#\n", kFileError + "[Notch]"},
      {"[BrakeCurr]\n" + Repeat("100\n", 10) + "#\n", ""},
      {"[BrakeCurr]\n" + Repeat("100\n", 11) + "#\n", kFileError + "[BrakeCurr]"},
      {"[Brake]\n10\n[Sound_BA]\n" + Lines2(11), ""},
      {"[Brake]\n11\n[Sound_BA]\n" + Lines2(12), basic},
      // Counts no per-step table can hold are refused where they are read.
      {"[Brake]\n11\n[Sound_BK]\n" + Lines2(11), basic},
      {"[Brake]\n11\n", basic},
      {"[Brake]\n2147483647\n", basic},
      {"[Brake]\n1000000000\n", basic},
      {"[Brake]\n-1\n", basic},
      {"[Brake]\n-2147483648\n", basic},
      {"[Brake]\n0\n", ""},
      {"[Power]\n11\n[Sound_PA]\n" + Repeat("1\n", 11), ""},
      {"[Power]\n12\n[Sound_PA]\n" + Repeat("1\n", 12), basic},
      {"[Power]\n12\n", basic},
      {"[Power]\n-2147483648\n", basic},
      {"[EngineSound1]\n" + MotorRows(100) + "#\n", ""},
      {"[EngineSound1]\n" + MotorRows(101) + "#\n", kFileError + "[EngineSound1]"},
      {"[CurrentP]\n300\nfast\n", kFileError + "[CurrentP]"},
      {"[DriveSound]\na.wav\n", kFileError + "[DriveSound]"},  // never terminated
      {"[Notch]\n" + NotchRows(1) + "#\n", "動力が気動車なのにNotch指定があります"},
      {electric + "[Engine]\n0\n20\n60\n2200\n1800\n0\n#\n",
       "動力が電車なのにEngine指定があります"},
      {"[Engine]\n0\n20\n60\n2200\n1800\n0\n#\n", ""},
  };
  // Each case loads in its own temporary directory, so no file carries over into the next case.
  for (const Case& c : cases) EXPECT_EQ(LoadError(c.file), c.message) << c.file;
}

TEST(LoadTrainFile, AMissingFileIsAnErrorOfTheBasicBlock) {
  TrainSpec train;
  CabLayout cab;
  Scene scene;
  test::TempDir dir;
  try {
    LoadTrainFile(dir.Dir(), "train_none.dat", train, cab, scene);
    FAIL() << "no error";
  } catch (const FatalError& e) {
    // The message joins the heading, the basic block label, a newline, the full path built from
    // the directory prefix, and a not-found suffix.
    EXPECT_EQ(std::string(e.what()), kFileError + "- 列車の基本設定\n" + dir.Dir() +
                                         "train_none.dat: ファイルがありません");
  }
}

}  // namespace
}  // namespace varnok
