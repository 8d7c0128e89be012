// A small line for the station, clock and move tests: four stations on a
// straight line, sounds with buffers of known length on the headless device,
// and the station part of the timer tick.
#pragma once

#include <vector>

#include "drive_harness.h"
#include "route/stations.h"
#include "route/timetable.h"

namespace varnok::testing {

// Station 0 at 0 m, 1 at 1 km, a passing point at 1.5 km, 3 (the last) at
// 2 km; stop windows of 5 m either side.
struct StationLine : DriveHarness {
  // Train sounds: 1 door open, 2 door close, 3 departure buzzer, 4 approach
  // warning. Route sounds follow: 0 chime, 1 arrival, 2 departure,
  // 3 overrun part a, 4 overrun part b, 5 background.
  static constexpr int kTrainSounds = 5;
  static constexpr int kArrival = 1, kDeparture = 2, kOverrunA = 3, kOverrunB = 4;

  explicit StationLine(int oneMan) {
    Drive& dr = d();
    dr.route.oneManMode = oneMan;
    const long double km = 100000;
    AddStation("始発", 0, 0, 3 * 108000);
    AddStation("中町", 0, 1 * km, 3 * 108000 + 3 * 1800);
    AddStation("通過", 1, 1.5L * km, 0);
    AddStation("終点", 0, 2 * km, 0);
    dr.route.announce.soundA = kOverrunA;
    dr.route.announce.soundB = kOverrunB;
    dr.settings.stopText = "停車";
    dr.settings.passText = "通過";
    dr.settings.stop2Text = "停車2";
    dr.settings.infoLabels = {"臨時", "ご乗車ありがとうございます"};
    dr.train.soundDoorOpen = 1;
    dr.train.soundDoorClose = 2;
    dr.train.depSign = 3;
    dr.train.stop = 4;
    for (int k = 0; k < kTrainSounds; ++k) dr.train.driveSound.Add("t.wav");
    for (int k = 0; k < 6; ++k) dr.route.soundData.Add("r.wav");
    // Door sounds of 1 s, arrival 2 s, departure 3 s.
    Buffer(1, 1);
    Buffer(2, 1);
    Buffer(3, 1);
    Buffer(kTrainSounds + kArrival, 2);
    Buffer(kTrainSounds + kDeparture, 3);
    Buffer(kTrainSounds + kOverrunA, 1);
    Buffer(kTrainSounds + kOverrunB, 1);
    dr.sound.routeSoundSeconds[kArrival] = 2;
    dr.sound.routeSoundSeconds[kDeparture] = 3;
  }

  void AddStation(const char* name, int kind, long double position, int deptime) {
    StationData s;
    s.Name = name;
    s.trntype = kind;
    s.position = position;
    s.position_s = position - 500;
    s.position_e = position + 500;
    s.genkai = 500;
    s.deptime = deptime;
    s.arrsound = kArrival;
    s.depsound = kDeparture;
    s.doorprob = 100;
    s.Start = static_cast<int>(position / 100);
    d().route.stations.Add(s);
  }

  void Buffer(int channel, int seconds) {
    std::vector<short> samples(static_cast<size_t>(1000 * seconds), 0);
    auto id = services.sound.CreateBufferPcm16(samples.data(), 1000L * seconds, 1, 1000);
    services.sound.SetBuffer(channel, id);
  }

  // Stands the train at `cm` with the stop target at station `target`.
  void StandAt(long double cm, int target) {
    Drive& dr = d();
    dr.motion.speedKmh = 0;
    dr.motion.odometerCm = cm;
    dr.motion.stopTargetCm = dr.route.stations[target].position;
    dr.motion.remainingCm = dr.motion.stopTargetCm - cm;
    dr.stations.nextStopStation = target;
  }

  // The station steps of one 100 ms timer tick; the clock runs with it.
  bool Tick() {
    Drive& dr = d();
    clock.Advance(0.1L);
    dr.clock.clockTicks += 3;
    dr.loop.timerTicks++;
    dr.motion.remainingCm = dr.motion.stopTargetCm - dr.motion.odometerCm;
    DoorClosingTick(dr);
    timecalc(dr, dr.clock.clockTicks);
    TimeCheckPoints(dr);
    const bool on = UpdateStations(dr);
    if (on) StationsLateTick(dr);
    return on;
  }
  void Ticks(int n) {
    for (int k = 0; k < n; ++k) Tick();
  }

  std::vector<int> Events() const {
    std::vector<int> out;
    for (const auto& e : drive->stations.stationEvents) out.push_back(e.first);
    return out;
  }

  // Play operations on a channel so far.
  int Plays(int channel) const {
    int n = 0;
    for (const SoundEvent& e : sound.Events())
      if (e.channel == channel && e.op == SoundOp::kPlay) ++n;
    return n;
  }
};

}  // namespace varnok::testing
