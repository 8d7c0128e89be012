// Everything the train file says, filled once at set-up and read-only after.
// Speeds are km/h, pressures kPa, delays ms, pressure rates kPa/s, currents A
// and A/s, masses tonnes. Values the file does not give stay 0 (texts empty,
// tables without rows).
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "data/fixed_table.h"

namespace varnok {

struct CabLayout;
struct Scene;

// The two sound numbers of one brake step.
struct SoundPair {
  int first = 0;
  int second = 0;
};

// "[Sound_Horn2]" / "[Sound_Horn4]": one horn sequence.
struct HornSound {
  int start = 0;      // S1, sound number; 0: the sequence does not run
  int continue1 = 0;  // S2, sound number
  int continue2 = 0;  // S3, sound number
  int end = 0;        // S4, sound number
  int interval = 0;   // G, least clock ticks (1/30 s) between horn parts
  int64_t air = 0;    // A, main reservoir air used per rendered frame, kPa x 10000
};

// "[SwitchSound]" row: the point sound used below a speed.
struct SwitchSoundData {
  int sound = 0;  // train sound number
  int speed = 0;  // km/h; the row applies below it
  int point = 0;  // point identifier matched against the route's "[Switch]" rows
};

// "[EngineRate]" row, one per gear.
struct EngineRateData {
  int base = 0;          // engine speed at standstill in this gear
  long double rate = 0;  // engine speed per km/h
};

// "[Notch]" row: the traction curve of one power notch (row r is notch r + 1).
struct NotchData {
  double A = 0;  // km/h/s at standstill (<= 0: a retarding notch)
  double B = 0;  // km/h/s at Vc
  int Vc = 0;    // km/h, end of the constant-force range
  int Vd = 0;    // km/h, end of the constant-power range
  double E = 0;  // exponent of the fall-off above Vd
  int group = 0;
};

// "[CurrentP]" row of current-controlled traction.
struct CurrentPRow {
  int notch = 0;       // lowest power handle position that reaches this row
  long double K = 0;   // current = K / (speed - V0), A km/h
  long double V0 = 0;  // km/h
  int stepTime = 0;    // ms before the next row may follow
  int sound = 0;       // notching sound number
};

// "[CurrentP]": header and rows.
struct CurrentP {
  static constexpr int kMaxRows = 100;
  int I0 = 0;          // A, current of the full-force acceleration a0
  long double a0 = 0;  // km/h/s at I0
  long double Vp = 0;  // km/h, end of the constant-force range
  FixedTable<CurrentPRow, kMaxRows> rows;
};

// "[CurrentB]" row: one electric-brake resistor step.
struct CurrentBRow {
  long double K = 0;   // current = (speed - V0) / K, km/h per A
  long double V0 = 0;  // km/h
  int third = 0;       // read and kept; nothing uses it
};

// "[Engine]" row: diesel tractive effort of one gear at full notch.
struct EngineData {
  int s1 = 0, s2 = 0, s3 = 0;     // km/h; no force from s3 on
  double f1 = 0, f2 = 0, f3 = 0;  // kgf at s1, s2, s3
};

// "[PowerMode]" row, one per notch group.
struct PowerMode {
  std::string prefix;  // put before the notch number in the power text
  std::string mode;    // handle mode text
};

// "[EngineSound1]" row: a running sound shaped by speed (or engine speed).
struct MotorSoundData {
  std::string index;  // sound file, relative to the train folder
  int kagen = 0;      // gate selector
  long double Speed1 = 0, Speed2 = 0, Speed3 = 0, Speed4 = 0;  // km/h (engine speed for diesels)
  long double Rate1 = 0, Rate2 = 0, Rate3 = 0, Rate4 = 0;      // frequency ratio
  long double Volume1 = 0, Volume2 = 0, Volume3 = 0, Volume4 = 0;  // percent
};

// "[EngineSound3]" row: a diesel gear-change sound.
struct HensokuSoundData {
  std::string index;  // sound file, relative to the train folder
  int kagen = 0;      // gate selector
  int gear = 0;
  long double StartSpeed = 0, EndSpeed = 0;    // km/h
  long double StartRate = 0, EndRate = 0;      // frequency ratio
  long double StartVolume = 0, EndVolume = 0;  // percent
};

struct TrainSpec {
  static constexpr int kMaxNotches = 11;
  static constexpr int kMaxBrakeCurr = 10;
  static constexpr int kMaxHandleSounds = 11;  // brake-step and power-notch sound rows
  static constexpr int kMaxCars = 1000;        // far beyond any train; keeps the sums in range
  static constexpr int kMaxSwitchSounds = 100;
  static constexpr int kMaxGears = 10;  // "[Engine]" and "[EngineRate]" rows
  static constexpr int kMaxCurrentB = 100;
  // Indexed by notch group; the group counter never passes the notch count.
  static constexpr int kMaxPowerModes = kMaxNotches + 1;
  static constexpr int kMaxSuppress = 16;
  static constexpr int kMaxSoundRows = 100;    // "[EngineSound1]", "[EngineSound3]"
  static constexpr int kMaxDriveSounds = 100;  // one sound buffer each

  int handle = 0;         // 0 one combined handle, 1 separate handles
  int brakeType = 0;      // 0 automatic air, 1 commanded with straight-air pipe, 2 commanded
  int brakeType2 = 0;     // 0 air only, 1 blended electric, 2 deceleration-controlled blending
  int brake = 0;          // brake positions including emergency
  int power = 0;          // power notches
  int notchBack = 0;      // lowest notch the effective notch may step back to
  int hold = 0;           // hold detent: 1 at release, >= 2 at that brake step
  int pull = 0;           // 1: automatic brake position -1 releases
  int constNotch = 0;     // constant-speed notch (1: only the "t" key)
  int constMinSpeed = 0;  // km/h
  int back = 0;           // 1: roll-back guard on
  int interLock = 0;      // 1: no reverser move at the emergency position
  std::array<int64_t, 3> brakeRate{};  // x 10000: km/h/s at [EBPress]; electric scale; km/h
  long double brakeRate2 = 0;          // R of the brake-shoe factor, per km/h
  int powerDelay = 0;                  // ms
  int brakeDelay = 0;                  // ms
  int eBrakeDelay = 0;                 // ms
  int powerJerk = 0;                   // km/h; a diesel uses at most notch 2 below it
  int sapDelay = 0;                    // ms
  int brakeUp = 0;                     // kPa/s
  int brakeDown = 0;                   // kPa/s
  int sapUp = 0;                       // kPa/s
  int sapDown = 0;                     // kPa/s
  std::array<int, 2> amMeter{};        // ammeter mode; scale
  int eBrakeUp = 0;                    // A/s
  int eBrakeDown = 0;                  // A/s
  int eBrakeCurr = 0;                  // A, most electric brake current
  long double eBrakeCurrForce = 0;     // kgf per A
  int bpReturn = 0;                    // kPa/s
  int maxPress = 0;                    // kPa, full service cylinder pressure
  int ebPress = 0;                     // kPa, emergency cylinder pressure
  int sapPress = 0;                    // kPa, full straight-air pipe pressure
  int highAirPress = 0;                // kPa, compressor stops (and starting pressure)
  int lowAirPress = 0;                 // kPa, compressor starts
  int engineType = 0;                  // 0 diesel railcar, 1 electric train
  int doorLock = 0;                    // 0 traction regardless of doors, 1 only with doors closed
  int powerType = 0;                   // electric traction: 1 notch curves, 0 current-controlled
  int brakeTypeElec = 0;               // "[Brake_Type]", electric brake: 1 ramp, 0 resistor steps
  int doorType = 0;                    // read; no effect
  int64_t mt = 0;                      // t x 10000, motor cars
  int64_t tt = 0;                      // t x 10000, trailer cars
  int cars = 0;
  int length = 0;                 // m per car
  int64_t tons = 0;               // t x 10000, whole train
  int eb = 0;                     // 1: dead-man supervision on
  int maxSpeed = 0;               // km/h, traction cut-off
  std::array<int, 2> loseElec{};  // km/h: electric brake not engaged below; fades out below
  int elbr = 0;                   // kPa
  int mc = 0;                     // cylinder gauges show 0 trailer cars, 1 motor cars
  int atsType = 0;                // 0 warning points, 1 pattern, 2 cab signalling
  int atsAlert = 0;
  int atsTime = 0;
  int atsCnt = 0;

  // Handle sound tables; the row of step or notch k (counted from 1) is k - 1.
  FixedTable<SoundPair, kMaxHandleSounds> soundBK;  // release from a step
  FixedTable<SoundPair, kMaxHandleSounds> soundBR;  // release by one step
  FixedTable<SoundPair, kMaxHandleSounds> soundBA;  // apply; one row more than steps
  FixedTable<int, kMaxHandleSounds> soundPA;        // notch up
  FixedTable<int, kMaxHandleSounds> soundPR;        // notch down
  FixedTable<int, kMaxHandleSounds> soundPK;        // power cut

  // Sound numbers (train sound k is channel k; the sound loading makes a
  // number with no "[DriveSound]" line -1, no sound).
  std::array<int, 3> soundRev{};  // forward, reverse, neutral
  int soundEB = 0;
  int soundEBMinSpeed = 0;          // km/h, commanded brakes only
  std::array<int, 2> soundApply{};  // application; pipe charging
  int soundAts1 = 0, soundAts2 = 0, soundAts3 = 0, soundAtc = 0;
  int soundHorn = 0;
  HornSound soundHorn2;  // horn sequence 2 (6 key)
  int soundHorn3 = 0;
  HornSound soundHorn4;  // horn sequence 1 (3 key)
  int soundDoorOpen = 0, soundDoorClose = 0;
  std::array<int, 2> soundHasten{};  // while held; on release
  std::string key4;                  // "H" or "B": what the 4 key does
  int soundEBring = 0;
  int soundSqueak = 0;
  int cpStart = 0, cpCnt = 0, cpEnd = 0;
  int stop = 0;  // station-approach warning
  int buzzer = 0, depSign = 0, atsWarn = 0;
  FixedTable<SwitchSoundData, kMaxSwitchSounds> switchSound;
  FixedTable<EngineRateData, kMaxGears> engineRate;
  int gearType = 0;  // 0 "AT", 1 "MT"

  FixedTable<NotchData, kMaxNotches> notch;
  // First "[Notch]" row of each group, by the running group counter.
  std::array<int, kMaxNotches + 1> notchGroupFirstRow{};
  int notchGroups = 0;  // the group counter after the last row
  CurrentP currentP;
  FixedTable<int, kMaxBrakeCurr> brakeCurr;  // A; row k: limit at brake step k
  FixedTable<CurrentBRow, kMaxCurrentB> currentB;
  FixedTable<EngineData, kMaxGears> engine;
  FixedTable<PowerMode, kMaxPowerModes> powerMode;
  FixedTable<int, kMaxSuppress> suppress;  // suppression notch table
  FixedTable<MotorSoundData, kMaxSoundRows> engineSound1;
  std::array<int, 4> engineSound2{};  // idle; idle with doors open; engine start; engine stop
  FixedTable<HensokuSoundData, kMaxSoundRows> engineSound3;
  FixedTable<std::string, kMaxDriveSounds> driveSound;  // files; line k is train sound k
};

// Reads trainDir + fileName: the train values and the cab sections. The
// picture strips and the cab signal lamp get their pictures and sprites in
// `cabView` as they are read. Any error raises FatalError
// "車両ファイルに誤りがあります" followed by the label of the section being
// read, or the messages of "[Notch]" on a diesel and "[Engine]" on an electric
// train.
void LoadTrainFile(const std::string& trainDir, const std::string& fileName, TrainSpec& train,
                   CabLayout& cab, Scene& cabView);

// The automatic air brake always has four positions; the set-up applies this
// when it sets the initial state.
void ApplyBrakeDefaults(TrainSpec& train);

// Checks made after the set-up; raises FatalError.
void ValidateTrain(const TrainSpec& train);

}  // namespace varnok
