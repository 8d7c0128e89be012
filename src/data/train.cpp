/*
 * Reads a train file into a TrainSpec by pairing each section tag with a handler that consumes the
 * lines after that tag. Handlers built by Basic all report faults under one shared label, while
 * list sections report under their own tag. The cab tests are appended so that one scan reads both
 * kinds of section. LoadTrainFile turns any failure into a FatalError carrying the label of the
 * section being read. ApplyBrakeDefaults and ValidateTrain work on the filled spec after loading.
 */
#include "data/train.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <stdexcept>

#include "data/CommonUtil.h"
#include "data/cab.h"
#include "data/diagnostics.h"
#include "data/fatal_error.h"
#include "platform/files.h"

namespace varnok {

namespace {

// The error label for every section built by Basic, so a fault in any single-value section names
// the basic block, not the tag.
const std::string kBasicLabel = "- 列車の基本設定";

int NextInt(LineReader& in) { return ToInt(in.Next()); }
long double NextDecimal(LineReader& in) { return ToDecimal(in.Next()); }

// Used for sections of one value or a fixed number of lines; the tag only selects the handler.
SectionTest Basic(std::string tag, std::function<void(LineReader&)> handler) {
  return SectionTest{std::move(tag), std::move(handler), kBasicLabel};
}

SectionTest List(std::string tag, std::function<void(LineReader&)> handler) {
  // The label is copied before the move because the order in which the two arguments below are
  // evaluated is unspecified. Copying first means the label never reads a moved-from tag.
  std::string label = tag;
  return SectionTest{std::move(tag), std::move(handler), std::move(label)};
}

SectionTest Int(std::string tag, int& field) {
  // The field is captured by reference, so the TrainSpec must outlive the returned tests.
  return Basic(std::move(tag), [&field](LineReader& in) { field = NextInt(in); });
}

// A rate of fall: a negative one would make it climb without end.
SectionTest Rate(std::string tag, int& field) {
  return Basic(std::move(tag), [&field](LineReader& in) {
    // The lower bound 0 keeps the value from being negative.
    field = InRange(NextInt(in), 0, std::numeric_limits<int>::max());
  });
}

// A count that sizes the per-step tables: a value no table can hold is an
// error of the file, found before anything uses it.
SectionTest Count(std::string tag, int& field, int most) {
  return Basic(std::move(tag), [&field, most](LineReader& in) {
    const int value = NextInt(in);
    // Example: "[Cars]" set to 1001 throws here. LoadTrainFile then reports it as a FatalError
    // with the basic label, plus the file name and line reached.
    if (value < 0 || value > most) throw std::out_of_range("count outside the tables");
    field = value;
  });
}

template <size_t N>
SectionTest Ints(std::string tag, std::array<int, N>& fields) {
  return Basic(std::move(tag), [&fields](LineReader& in) {
    // Reads exactly N lines, one for each element, in array order.
    for (int& field : fields) field = NextInt(in);
  });
}

SectionTest Fixed4(std::string tag, int64_t& field) {
  return Basic(std::move(tag), [&field](LineReader& in) { field = ToFixed4(in.Next()); });
}

// Counted sections: one row per brake step or power notch (plus `extraRows`),
// by "[Brake]" or "[Power]" as read so far.
template <int N>
SectionTest SoundPairs(std::string tag, FixedTable<SoundPair, N>& table, const int& steps,
                       int extraRows = 0) {
  // The step count is captured by reference, so the value of "[Brake]" or "[Power]" read before
  // this section decides the row count. If that section has not been read, the count is still 0
  // and no rows are read. Example: brake 8 with extraRows 1 reads 9 rows.
  return Basic(std::move(tag), [&table, &steps, extraRows](LineReader& in) {
    // Clearing first means a repeated section replaces the table instead of appending to it.
    table.Clear();
    for (int64_t i = 0; i < int64_t{steps} + extraRows; ++i) {
      const std::string line = in.Next();
      table.Add({ToInt(CommaField(line, 1)), ToInt(CommaField(line, 2))});
    }
  });
}

template <int N>
SectionTest SoundInts(std::string tag, FixedTable<int, N>& table, const int& steps) {
  return Basic(std::move(tag), [&table, &steps](LineReader& in) {
    table.Clear();
    for (int i = 0; i < steps; ++i) table.Add(NextInt(in));
  });
}

SectionTest Horn(std::string tag, HornSound& horn) {
  return Basic(std::move(tag), [&horn](LineReader& in) {
    horn.start = NextInt(in);
    horn.continue1 = NextInt(in);
    horn.continue2 = NextInt(in);
    horn.end = NextInt(in);
    horn.interval = NextInt(in);
    // The file gives whole kPa, stored here ×10000. Example: 3 becomes 30000.
    horn.air = int64_t{NextInt(in)} * 10000;
  });
}

void ReadSoundEB(LineReader& in, TrainSpec& t) {
  t.soundEB = NextInt(in);
  const std::string& speed = in.Next();
  // A line beginning with ';' counts as no speed and gives 0. The line is consumed either way.
  t.soundEBMinSpeed = speed.starts_with(";") ? 0 : ToInt(speed);
}

void ReadGearType(LineReader& in, TrainSpec& t) {
  const std::string& text = in.Next();
  // Any other text leaves gearType as it was.
  if (text == "AT") t.gearType = 0;
  if (text == "MT") t.gearType = 1;
}

void ReadSwitchSound(LineReader& in, TrainSpec& t) {
  t.switchSound.Clear();
  ReadList(in, [&t](const std::string& line) {
    // Each row holds three comma fields: sound, speed, point.
    t.switchSound.Add(
        {ToInt(CommaField(line, 1)), ToInt(CommaField(line, 2)), ToInt(CommaField(line, 3))});
  });
}

void ReadEngineRate(LineReader& in, TrainSpec& t) {
  t.engineRate.Clear();
  ReadList(in, [&t](const std::string& line) {
    t.engineRate.Add({ToInt(CommaField(line, 1)), ToDecimal(CommaField(line, 2))});
  });
}

// What a traction curve can mean: accelerations below 100 km/h/s (about three
// times gravity), speeds below 1000 km/h, a falling power of the speed.
constexpr long double kMaxNotchAccel = 100;
constexpr int kMaxNotchSpeed = 1000;
constexpr long double kMaxNotchExponent = 10;

// What the brakes and the ammeter can mean: a deceleration as the traction
// curves (in fixed-4), a brake-shoe speed below 1000 km/h, an electric brake
// of at most 100,000 A at 1000 kgf each, a needle scale giving at most 10^7 A
// at the steepest curve: sums of forces and needle steps stay in range.
constexpr int64_t kMaxBrakeDecel = 100 * 10000;
constexpr int64_t kMaxShoeSpeed = 1000 * 10000;
constexpr int kMaxBrakeCurrent = 100000;
constexpr long double kMaxForcePerAmpere = 1000;
constexpr int kMaxAmmeterScale = 100000;

// An engine's pull per gear: speeds as the traction curves, forces under
// 1,000,000 kgf (a thousand tonnes), so that a car's force stays in range.
constexpr long double kMaxEngineForce = 1000000;

// Rows of several lines: the list hands over a row's first line, which must be
// copied before the rest of the row is read.
void ReadNotch(LineReader& in, TrainSpec& t) {
  // Both the table and the group starts are reset, so a repeated "[Notch]" does not mix with
  // earlier rows.
  t.notch.Clear();
  t.notchGroupFirstRow.fill(0);
  int group = 0;
  ReadList(in, [&](const std::string& first) {
    auto accel = [](long double a) {
      // Each acceleration is bounded to ±kMaxNotchAccel and narrowed to double.
      return static_cast<double>(InRange(a, -kMaxNotchAccel, kMaxNotchAccel));
    };
    NotchData row;
    // The list has already consumed the row's first line. The other five lines of the row are read
    // directly from `in`.
    row.A = accel(ToDecimal(first));
    row.B = accel(NextDecimal(in));
    row.Vc = InRange(NextInt(in), 0, kMaxNotchSpeed);
    row.Vd = InRange(NextInt(in), 0, kMaxNotchSpeed);
    row.E = static_cast<double>(InRange(NextDecimal(in), 0.0L, kMaxNotchExponent));
    row.group = NextInt(in);
    const int index = t.notch.count;
    t.notch.Add(row);
    // The counter moves on whenever a row's group differs from the counter, and that row's index
    // is stored under the new value. Example: groups 0,0,1,1,2 store row 2 at [1] and row 4 at
    // [2], giving notchGroups 2. The counter rises at most once per row.
    if (row.group != group) t.notchGroupFirstRow[static_cast<size_t>(++group)] = index;
  });
  t.notchGroups = group;
  // This check uses engineType as read so far, so the whole list is consumed before the error is
  // raised.
  if (t.engineType == 0) throw FatalError("動力が気動車なのにNotch指定があります");
}

void ReadCurrentP(LineReader& in, CurrentP& p) {
  // The three header lines come before the rows: I0, a0, Vp.
  p.I0 = NextInt(in);
  p.a0 = NextDecimal(in);
  p.Vp = NextDecimal(in);
  p.rows.Clear();
  ReadList(in, [&p](const std::string& line) {
    // Each row holds five comma fields in CurrentPRow order.
    p.rows.Add({ToInt(CommaField(line, 1)), ToDecimal(CommaField(line, 2)),
                ToDecimal(CommaField(line, 3)), ToInt(CommaField(line, 4)),
                ToInt(CommaField(line, 5))});
  });
}

void ReadCurrentB(LineReader& in, TrainSpec& t) {
  t.currentB.Clear();
  ReadList(in, [&t](const std::string& line) {
    t.currentB.Add({ToDecimal(CommaField(line, 1)), ToDecimal(CommaField(line, 2)),
                    ToInt(CommaField(line, 3))});
  });
}

template <int N>
void ReadIntList(LineReader& in, FixedTable<int, N>& table) {
  table.Clear();
  ReadList(in, [&table](const std::string& line) { table.Add(ToInt(line)); });
}

void ReadEngine(LineReader& in, TrainSpec& t) {
  t.engine.Clear();
  ReadList(in, [&](const std::string& first) {
    EngineData row;
    // Each row is six lines: three bounded speeds, then three bounded forces.
    row.s1 = InRange(ToInt(first), 0, kMaxNotchSpeed);
    row.s2 = InRange(NextInt(in), 0, kMaxNotchSpeed);
    row.s3 = InRange(NextInt(in), 0, kMaxNotchSpeed);
    row.f1 = static_cast<double>(InRange(NextDecimal(in), -kMaxEngineForce, kMaxEngineForce));
    row.f2 = static_cast<double>(InRange(NextDecimal(in), -kMaxEngineForce, kMaxEngineForce));
    row.f3 = static_cast<double>(InRange(NextDecimal(in), -kMaxEngineForce, kMaxEngineForce));
    t.engine.Add(row);
  });
  // Like the "[Notch]" check, this uses engineType as read so far.
  if (t.engineType == 1) throw FatalError("動力が電車なのにEngine指定があります");
}

void ReadPowerMode(LineReader& in, TrainSpec& t) {
  t.powerMode.Clear();
  ReadList(in, [&t](const std::string& line) {
    t.powerMode.Add({CommaField(line, 1), CommaField(line, 2)});
  });
}

void ReadEngineSound1(LineReader& in, TrainSpec& t) {
  t.engineSound1.Clear();
  ReadList(in, [&](const std::string& first) {
    MotorSoundData row;
    // The row's first line is the sound file name.
    row.index = first;
    row.kagen = NextInt(in);
    // The twelve values are read one per line, in this fixed order.
    for (long double* v :
         {&row.Speed1, &row.Speed2, &row.Speed3, &row.Speed4, &row.Rate1, &row.Rate2, &row.Rate3,
          &row.Rate4, &row.Volume1, &row.Volume2, &row.Volume3, &row.Volume4}) {
      *v = NextDecimal(in);
    }
    t.engineSound1.Add(std::move(row));
  });
}

void ReadEngineSound3(LineReader& in, TrainSpec& t) {
  t.engineSound3.Clear();
  ReadList(in, [&](const std::string& first) {
    HensokuSoundData row;
    row.index = first;
    row.kagen = NextInt(in);
    row.gear = NextInt(in);
    for (long double* v : {&row.StartSpeed, &row.EndSpeed, &row.StartRate, &row.EndRate,
                           &row.StartVolume, &row.EndVolume}) {
      *v = NextDecimal(in);
    }
    t.engineSound3.Add(std::move(row));
  });
}

void ReadDriveSound(LineReader& in, TrainSpec& t) {
  t.driveSound.Clear();
  // Each line is kept as text; its position in the table is its train sound number.
  ReadList(in, [&t](const std::string& line) { t.driveSound.Add(line); });
}

// The tests of the basic block, then the list sections, in their fixed order.
std::vector<SectionTest> TrainSectionTests(TrainSpec& t) {
  // Turns a reader taking (LineReader&, TrainSpec&) into a handler taking only the reader, with t
  // bound by reference.
  auto reader = [&t](void (*read)(LineReader&, TrainSpec&)) {
    return [&t, read](LineReader& in) { read(in, t); };
  };
  // "[Brake]" is limited to kMaxHandleSounds - 1 = 10, so the 11 rows of "[Sound_BA]" still fit
  // its table. "[Power]" is limited to 11, the smaller of the two table sizes.
  return {
      Int("[Handle]", t.handle),
      Int("[BrakeType]", t.brakeType),
      Int("[BrakeType2]", t.brakeType2),
      // "[Sound_BA]" has a row more than the brake positions.
      Count("[Brake]", t.brake, TrainSpec::kMaxHandleSounds - 1),
      Count("[Power]", t.power, std::min(TrainSpec::kMaxHandleSounds, TrainSpec::kMaxNotches)),
      Int("[NotchBack]", t.notchBack),
      Int("[Hold]", t.hold),
      Int("[Pull]", t.pull),
      Basic("[Const]",
            [&t](LineReader& in) {
              t.constNotch = NextInt(in);
              t.constMinSpeed = NextInt(in);
            }),
      Int("[Back]", t.back),
      Int("[InterLock]", t.interLock),
      Basic("[BrakeRate]",
            [&t](LineReader& in) {
              // The first two values are decelerations and the third is a shoe speed, all kept
              // ×10000.
              t.brakeRate[0] = InRange(ToFixed4(in.Next()), int64_t{0}, kMaxBrakeDecel);
              t.brakeRate[1] = InRange(ToFixed4(in.Next()), int64_t{0}, kMaxBrakeDecel);
              t.brakeRate[2] = InRange(ToFixed4(in.Next()), int64_t{0}, kMaxShoeSpeed);
            }),
      Basic("[BrakeRate2]",
            [&t](LineReader& in) {
              // Converts the ×10000 value back to a plain number. Example: 125 becomes 0.0125.
              t.brakeRate2 = static_cast<long double>(ToFixed4(in.Next())) / 10000;
            }),
      Int("[PowerDelay]", t.powerDelay),
      Int("[BrakeDelay]", t.brakeDelay),
      Int("[EBrakeDelay]", t.eBrakeDelay),
      Int("[PowerJerk]", t.powerJerk),
      Int("[SAPDelay]", t.sapDelay),
      Int("[BrakeUp]", t.brakeUp),
      Rate("[BrakeDown]", t.brakeDown),
      Int("[SAPUp]", t.sapUp),
      Int("[SAPDown]", t.sapDown),
      Basic("[AmMeter]",
            [&t](LineReader& in) {
              t.amMeter[0] = NextInt(in);
              t.amMeter[1] = InRange(NextInt(in), 0, kMaxAmmeterScale);
            }),
      Int("[EBrakeUp]", t.eBrakeUp),
      Rate("[EBrakeDown]", t.eBrakeDown),
      Basic("[EBrakeCurr]",
            [&t](LineReader& in) {
              t.eBrakeCurr = InRange(NextInt(in), 0, kMaxBrakeCurrent);
              t.eBrakeCurrForce = InRange(NextDecimal(in), 0.0L, kMaxForcePerAmpere);
            }),
      Int("[BPReturn]", t.bpReturn),
      Int("[MAXPress]", t.maxPress),
      Int("[EBPress]", t.ebPress),
      Int("[SAPPress]", t.sapPress),
      Int("[HighAirPress]", t.highAirPress),
      Int("[LowAirPress]", t.lowAirPress),
      Int("[Engine_Type]", t.engineType),
      Int("[DoorLock]", t.doorLock),
      Int("[Power_Type]", t.powerType),
      Int("[Brake_Type]", t.brakeTypeElec),
      Int("[DoorType]", t.doorType),
      Fixed4("[Mt]", t.mt),
      Fixed4("[Tt]", t.tt),
      Count("[Cars]", t.cars, TrainSpec::kMaxCars),
      Int("[Length]", t.length),
      Fixed4("[Tons]", t.tons),
      Int("[EB]", t.eb),
      Int("[MaxSpeed]", t.maxSpeed),
      Ints("[Lose_elec]", t.loseElec),
      Int("[ELBR]", t.elbr),
      Int("[Mc]", t.mc),
      Int("[ATS_Type]", t.atsType),
      Int("[ATS_Alert]", t.atsAlert),
      Int("[ATS_Time]", t.atsTime),
      Int("[ATS_Cnt]", t.atsCnt),
      SoundPairs("[Sound_BK]", t.soundBK, t.brake),
      SoundPairs("[Sound_BR]", t.soundBR, t.brake),
      SoundPairs("[Sound_BA]", t.soundBA, t.brake, 1),
      SoundInts("[Sound_PA]", t.soundPA, t.power),
      SoundInts("[Sound_PR]", t.soundPR, t.power),
      SoundInts("[Sound_PK]", t.soundPK, t.power),
      Ints("[Sound_Rev]", t.soundRev),
      Basic("[Sound_EB]", reader(ReadSoundEB)),
      Ints("[Sound_Apply]", t.soundApply),
      Int("[Sound_Ats1]", t.soundAts1),
      Int("[Sound_Ats2]", t.soundAts2),
      Int("[Sound_Ats3]", t.soundAts3),
      Int("[Sound_Atc]", t.soundAtc),
      Int("[Sound_Horn]", t.soundHorn),
      Horn("[Sound_Horn2]", t.soundHorn2),
      Int("[Sound_Horn3]", t.soundHorn3),
      Horn("[Sound_Horn4]", t.soundHorn4),
      Int("[Sound_DoorOpen]", t.soundDoorOpen),
      Int("[Sound_DoorClose]", t.soundDoorClose),
      Ints("[Sound_Hasten]", t.soundHasten),
      Basic("[KEY4]", [&t](LineReader& in) { t.key4 = in.Next(); }),
      Int("[Sound_EBring]", t.soundEBring),
      Int("[Sound_squeak]", t.soundSqueak),
      Int("[CP_Start]", t.cpStart),
      Int("[CP_Cnt]", t.cpCnt),
      Int("[CP_End]", t.cpEnd),
      Int("[Stop]", t.stop),
      Int("[Buzzer]", t.buzzer),
      Int("[DepSign]", t.depSign),
      Int("[ATS_Warn]", t.atsWarn),
      Basic("[SwitchSound]", reader(ReadSwitchSound)),
      Basic("[EngineRate]", reader(ReadEngineRate)),
      Basic("[Gear_Type]", reader(ReadGearType)),

      List("[Notch]", reader(ReadNotch)),
      List("[CurrentP]", [&t](LineReader& in) { ReadCurrentP(in, t.currentP); }),
      List("[BrakeCurr]", [&t](LineReader& in) { ReadIntList(in, t.brakeCurr); }),
      List("[CurrentB]", reader(ReadCurrentB)),
      List("[Engine]", reader(ReadEngine)),
      List("[PowerMode]", reader(ReadPowerMode)),
      List("[Suppress]", [&t](LineReader& in) { ReadIntList(in, t.suppress); }),
      List("[EngineSound1]", reader(ReadEngineSound1)),
      List("[EngineSound2]",
           [&t](LineReader& in) {
             // Reads exactly four lines, one for each slot of the fixed array.
             for (int& sound : t.engineSound2) sound = NextInt(in);
           }),
      List("[EngineSound3]", reader(ReadEngineSound3)),
      List("[DriveSound]", reader(ReadDriveSound)),
  };
}

}  // namespace

void LoadTrainFile(const std::string& trainDir, const std::string& fileName, TrainSpec& train,
                   CabLayout& cab, Scene& cabView, DataDiagnostics* diagnostics) {
  // The label starts as the basic label. ScanSections updates it through the pointer as sections
  // change, so the catches below report the section being read.
  std::string label = kBasicLabel;
  std::string where;  // the file and line of a fault, as the data checker gives them
  try {
    const std::string path = trainDir + fileName;
    LineReader in = LineReader::Open(path);
    std::vector<SectionTest> tests = TrainSectionTests(train);
    // The cab tests go after the train tests, so the scan tries the train tags first.
    std::vector<SectionTest> cabTests = CabSectionTests(trainDir, cab, cabView);
    tests.insert(tests.end(), std::make_move_iterator(cabTests.begin()),
                 std::make_move_iterator(cabTests.end()));
    std::optional<ScanWatch> watch;
    if (diagnostics) {
      // The message lambda captures the label by reference, so it reports the section current when
      // a failure occurs.
      watch = diagnostics->Watch(
          path, in, [&label] { return FailureMessage("車両ファイルに誤りがあります" + label); });
    }
    try {
      ScanSections(in, tests, &label, watch ? &*watch : nullptr);
    } catch (const FatalError&) {
      // FatalError, such as the "[Notch]" and "[Engine]" checks, passes through unchanged.
      throw;
    } catch (const std::exception& e) {
      where = DisplayPath(fileName) + ":" + std::to_string(in.LineNumber()) + " (" + e.what() + ")";
      throw;
    }
  } catch (const FatalError&) {
    throw;
  } catch (const DataFileError& e) {
    // DataFileError adds its own message on a second line after the label.
    throw FatalError("車両ファイルに誤りがあります" + label + "\n" + e.what());
  } catch (const std::exception&) {
    // `where` stays empty when the failure happened before scanning began, for instance while
    // opening the file.
    throw FatalError("車両ファイルに誤りがあります" + label, where);
  }
}

void ApplyBrakeDefaults(TrainSpec& train) {
  // The automatic air brake gets four positions whatever "[Brake]" said.
  if (train.brakeType == 0) train.brake = 4;
}

void ValidateTrain(const TrainSpec& train) {
  // Only the commanded types need at least three positions; type 0 is skipped since
  // ApplyBrakeDefaults sets it to four.
  if (train.brakeType != 0 && train.brake < 3) {
    throw FatalError("ブレーキの段数を3段以上に設定してください");
  }
}

}  // namespace varnok
