// Every way the train protection brakes the train, and the one message each
// says why: the protection log keeps it, the guidance line shows it while
// its brake holds, and a run report can read the interventions back.
#pragma once

#include <string>

namespace varnok {

enum class Intervention {
  kPatternBrake,        // a speed pattern of ATS-P, ATS-PT or D-ATS-P
  kPatternStopBrake,    // a pattern to a stop (6 km/h or less)
  kPointCheck,          // "[SpeedCheck1]"
  kStretchAlarm,        // "[SpeedCheck2]": the alarm, then the emergency brake
  kStretchBrake,        // "[SpeedCheck3]"
  kLineSpeedBrake,      // "[MaxSpeedCheck]" 1
  kLineSpeedEmergency,  // "[MaxSpeedCheck]" 2
  kAlarmNotConfirmed,   // the alarm timer ran out
  kStopSignalPassed,    // a red signal passed (warning points, or under a pattern brake)
  kCabSignalStop,       // cab signalling, stop aspect
  kCabSignalBrake,      // cab signalling, a speed aspect
  kEndOfLine,           // the last picture of the cab video
};

// What the train was checked against when the brake came.
struct InterventionFacts {
  Intervention what = Intervention::kPatternBrake;
  long double speedKmh = 0;
  int limit = 0;    // km/h: the check speed, the pattern's target speed
  int pattern = 0;  // km/h: the brake pattern at the train (pattern brakes)
  // [SpeedCheck1]: the signal whose stop aspect makes the row apply (0:
  // always); the alarm timer: its seconds.
  int detail = 0;
};

// "<what was checked>によって<which brake> 速度<speed> <limit>", e.g.
// "区間照査によって常用最大ブレーキ 速度52 制限45".
std::string InterventionMessage(const InterventionFacts& facts);

}  // namespace varnok
