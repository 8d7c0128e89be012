// Sound numbers shared by the train and route files, and the file lists.
#pragma once

#include <string>
#include <vector>

namespace varnok {

// Train sounds: line k of every train's [DriveSound] is channel k.
namespace snd {
enum Train : int {
  kRun0 = 0,  // 0..12 running noise by 10 km/h band
  kSqueak = 13,
  kBrakeRelease,
  kBrakeApply,
  kEmergencyAir,
  kApplyLoop,
  kChargeLoop,
  kCompressorStart,
  kCompressorRun,
  kCompressorStop,
  kDoorOpen,
  kDoorClose,
  kHastenLoop,
  kHastenEnd,
  kDepartureSignal,
  kBuzzer,
  kAtsBell,
  kAtsChime,
  kAtsConfirm,
  kAtcAlarm,
  kAtsWarn,
  kHorn,
  kHornContinuous,
  kAirHornStart,
  kAirHornA,
  kAirHornB,
  kAirHornEnd,
  kWhistleStart,
  kWhistleA,
  kWhistleB,
  kWhistleEnd,
  kEbRing,
  kStationApproach,
  kPowerClick,
  kBrakeClick,
  kReverserClick,
  kEbClunk,
  kPointSlow,
  kPointFast,
  kPointDiverge,
  kDieselIdle,
  kDieselIdleDoors,
  kEngineStart,
  kEngineStop,
  kTrainSoundCount
};

// Route sounds: entry k of [SoundData].
enum Route : int {
  kArrivalChime = 0,
  kMelody0 = 1,  // 1..6 departure melodies
  kPlatformBell = 7,
  kAnnounceNext0 = 8,   // 8..17 "next is ..." for the ten station entries
  kAnnounceSoon0 = 18,  // 18..27 "we are approaching ..."
  kCrossingBell = 28,
  kBridgeRumble,
  kTunnelRoar,
  kBirds,
  kPassingTrain,
  kPlatformWarning,
  kWelcome,
  kDoorChime,
  kRouteSoundCount
};
}  // namespace snd

// Station index of the announcement entries: main line 0..5, branch 6..9.
int AnnounceSlot(bool branch, int station);

// File names (relative, backslashes) written by WriteSounds.
std::vector<std::string> TrainSoundFiles();
std::vector<std::string> RouteSoundFiles();
std::vector<std::string> KankoSound1Files();  // 22
std::vector<std::string> KankoSound2Files();  // identifiers 0..
std::vector<std::string> OtherKankoFiles();
std::vector<std::string> LimitKankoFiles();

struct MotorFiles {
  std::string vvvfPower, vvvfBrake, motorWhine, resistorMotor, resistorBrake, gearWhine, diesel,
      dieselHigh, converter, direct;
};
MotorFiles MotorSoundFiles();

}  // namespace varnok
