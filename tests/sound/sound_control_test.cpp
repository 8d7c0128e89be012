#include "sound/sound_control.h"

#include <gtest/gtest.h>

#include <cmath>

#include "sound/sound_load.h"
#include "sound_harness.h"

namespace varnok {
namespace {

using testing::SoundHarness;

int Db(double coef, double ratio) {
  return static_cast<int>(std::lround(coef * std::log10(ratio)));
}

// --- running noise -------------------------------------------------------

TEST(RunningBands, SpeedBandsAndCrossFade) {
  SoundHarness h;
  h.TrainSounds(13);
  h.Load();
  Drive& d = h.d();
  // Channel 0 keeps what it had below 10 km/h.
  h.sound.SetVolume(0, -1234);
  const struct {
    double speed;
    std::vector<int> looping;
    std::vector<std::pair<int, int>> volumes;
  } cases[] = {
      {47, {4, 5}, {{4, Db(2000, 0.3)}, {5, Db(2000, 0.7)}}},
      {50, {5, 6}, {{5, 0}, {6, Db(2000, 0.01)}}},  // the zero share counts as 1
      {-47, {4, 5}, {{4, Db(2000, 0.3)}, {5, Db(2000, 0.7)}}},
      {5, {0, 1}, {{0, -1234}, {1, Db(2000, 0.5)}}},
      {115, {11, 12}, {{11, Db(2000, 0.5)}, {12, Db(2000, 0.5)}}},
  };
  for (const auto& c : cases) {
    for (int ch = 0; ch < 13; ++ch) h.sound.Stop(ch);
    // Neighbouring bands left sounding from a slower speed are stopped.
    const int n = c.looping[0];
    if (n >= 2) h.sound.LoopPlay(n - 1);
    if (n + 2 < 13) h.sound.LoopPlay(n + 2);
    d.motion.speedKmh = c.speed;
    RunningSounds(d);
    for (int ch = 0; ch < 13; ++ch) {
      const bool expected = ch == c.looping[0] || ch == c.looping[1];
      EXPECT_EQ(h.Loops(ch), expected) << c.speed << " km/h, channel " << ch;
    }
    for (auto [ch, vol] : c.volumes)
      EXPECT_EQ(h.Volume(ch), vol) << c.speed << " km/h, channel " << ch;
  }
}

TEST(RunningBands, AboveTheTopBandOnlyTheLastChannelIsStartedAndNothingStopped) {
  SoundHarness h;
  h.TrainSounds(13);
  h.Load();
  h.sound.LoopPlay(11);
  h.sound.SetVolume(12, -700);
  h.d().motion.speedKmh = 125;
  RunningSounds(h.d());
  EXPECT_TRUE(h.Loops(11));
  EXPECT_TRUE(h.Loops(12));
  EXPECT_EQ(h.Volume(12), 0);
  // Already sounding: left as it is.
  h.sound.SetVolume(12, -700);
  RunningSounds(h.d());
  EXPECT_EQ(h.Volume(12), -700);
}

TEST(RunningBands, ATrainWithFewerSoundsNeverReachesIntoTheRouteSounds) {
  SoundHarness h;
  h.TrainSounds(3);
  h.RouteSounds(5);
  h.Load();
  h.d().motion.speedKmh = 35;  // bands 3 and 4 would be route sounds 0 and 1
  RunningSounds(h.d());
  for (int ch = 0; ch < 8; ++ch) EXPECT_EQ(h.Status(ch), 0) << ch;
}

// --- electric motors --------------------------------------------------------

MotorSoundData Motor(const std::string& file, int kagen) {
  MotorSoundData m;
  m.index = file;
  m.kagen = kagen;
  m.Speed1 = 0, m.Speed2 = 20, m.Speed3 = 60, m.Speed4 = 120;
  m.Rate1 = 0.5, m.Rate2 = 1.0, m.Rate3 = 2.0, m.Rate4 = 3.0;
  m.Volume1 = 50, m.Volume2 = 80, m.Volume3 = 100, m.Volume4 = 60;
  return m;
}

struct ElectricMotors : ::testing::Test {
  SoundHarness h;
  int power = 0, brake = 0, whine = 0;
  ElectricMotors() {
    Drive& d = h.d();
    d.train.engineSound1.Add(Motor(h.Wav("power.wav"), 0));
    d.train.engineSound1.Add(Motor(h.Wav("brake.wav"), 1));
    d.train.engineSound1.Add(Motor(h.Wav("whine.wav"), 3));
    h.Load();
    power = MotorRowChannel(d, 0);
    brake = MotorRowChannel(d, 1);
    whine = MotorRowChannel(d, 2);
    d.handles.brakeStep = 0;
    d.motion.speedKmh = 40;
  }
  void Tick(int n = 1) {
    for (int i = 0; i < n; ++i) RunningSounds(h.d());
  }
};

TEST_F(ElectricMotors, CurveGivesPitchAndLevel) {
  h.d().handles.powerNotch = 3;
  Tick();
  // 40 km/h lies in the second segment: rate 1.5, level 90.
  EXPECT_EQ(h.sound.Frequency(power), 33075);
  EXPECT_DOUBLE_EQ(static_cast<double>(h.d().sound.motorRowLevel[0]), 90.0);
}

TEST_F(ElectricMotors, PowerRowStartsWithPowerAndFallsSilentNineTicksAfterTheCut) {
  Drive& d = h.d();
  Tick();
  EXPECT_EQ(h.Status(power), 0);  // the gate has never opened
  d.handles.powerNotch = 3;
  Tick(5);
  EXPECT_TRUE(h.Loops(power));
  EXPECT_GT(h.Volume(power), -3000);
  d.handles.powerNotch = 0;
  d.handles.brakeStep = -1;  // keeps motorMaster up, as a brake application would
  for (int tick = 1; tick <= 9; ++tick) {
    Tick();
    EXPECT_EQ(h.Volume(power) == -10000, tick >= 9) << "tick " << tick;
  }
  EXPECT_EQ(d.sound.motorRowFade[0], 10.0L);
  Tick(20);
  EXPECT_TRUE(h.Loops(power));  // silent, but still looping
}

TEST_F(ElectricMotors, BrakeRowFollowsServiceBrakingButNotEmergency) {
  Drive& d = h.d();
  d.handles.brakeStep = -3;
  Tick(4);
  EXPECT_EQ(d.sound.motorRowFade[1], 100.0L);
  d.handles.brakeStep = -d.train.brake;
  Tick();
  EXPECT_EQ(d.sound.motorRowFade[1], 90.0L);
  EXPECT_EQ(d.sound.motorRowFade[2], 90.0L);
}

TEST_F(ElectricMotors, RowWithKagenThreeIsNotAttenuatedByTheMaster) {
  Drive& d = h.d();
  Tick();  // handles idle: the master stays low
  EXPECT_LE(d.sound.motorMaster, 15.0L);
  EXPECT_EQ(h.Volume(whine), Db(1660, 90.0 * 100 * 100 / 1e6));
  d.handles.powerNotch = 4;
  Tick(10);
  EXPECT_EQ(d.sound.motorMaster, 100.0L);
  EXPECT_EQ(h.Volume(whine), Db(1660, 90.0 * 100 * 100 / 1e6));
  EXPECT_EQ(h.Volume(power), Db(1660, 90.0 * 100 * 100 / 1e6));
}

// --- diesel engine and gear changes ----------------------------------------

TEST(DieselSounds, EngineRowsFollowEngineSpeedAndGearRowsTheirGear) {
  TrainSpec t = testing::BasicTrain();
  t.engineType = 0;
  SoundHarness h(t);
  Drive& d = h.d();
  MotorSoundData engine = Motor(h.Wav("engine.wav"), -1);
  engine.Speed1 = 600, engine.Speed4 = 2000, engine.Rate1 = 1, engine.Rate4 = 2;
  engine.Volume1 = 40, engine.Volume4 = 100;
  d.train.engineSound1.Add(engine);
  MotorSoundData second = engine;
  second.index = h.Wav("gear2.wav");
  second.kagen = 2;
  d.train.engineSound1.Add(second);
  HensokuSoundData conv;
  conv.index = h.Wav("conv.wav");
  conv.kagen = 1;
  conv.gear = 1;
  conv.StartSpeed = 0, conv.EndSpeed = 50, conv.StartRate = 0.5, conv.EndRate = 1.5;
  conv.StartVolume = 40, conv.EndVolume = 90;
  d.train.engineSound3.Add(conv);
  h.TrainSounds(2);
  d.train.engineSound2 = {0, 1, 0, 0};
  h.Load();
  d.handles.brakeStep = 0;
  d.engine.engineState = 1;
  d.engine.gear = 1;
  d.engine.engineSpeed = 1300;
  d.motion.speedKmh = 25;
  d.handles.powerNotch = 2;
  for (int i = 0; i < 30; ++i) RunningSounds(d);
  // Engine at the middle of its curve, rate 1.5, level 70; gear row 1 ramps up.
  EXPECT_EQ(h.sound.Frequency(MotorRowChannel(d, 0)), 33075);
  EXPECT_EQ(d.sound.motorMaster, 96.0L);
  EXPECT_EQ(h.Volume(MotorRowChannel(d, 0)), Db(1660, 70.0 * 100 * 96 / 1e6));
  EXPECT_EQ(d.sound.motorRowFade[1], 1.0L);  // another gear
  EXPECT_EQ(d.sound.gearRowFade[0], 101.0L);
  EXPECT_EQ(h.sound.Frequency(GearRowChannel(d, 0)), 22050);
  EXPECT_TRUE(h.Loops(GearRowChannel(d, 0)));
  // Below the curve's start the engine fades in over 10 units.
  d.engine.engineSpeed = 595;
  RunningSounds(d);
  EXPECT_DOUBLE_EQ(static_cast<double>(d.sound.motorRowLevel[0]), 40.0 * 5 / 10);
  // Power off: the master falls 5 a tick.
  d.handles.powerNotch = 0;
  RunningSounds(d);
  EXPECT_EQ(d.sound.motorMaster, 91.0L);
}

TEST(DieselSounds, IdleSoundFollowsTheDoors) {
  TrainSpec t = testing::BasicTrain();
  t.engineType = 0;
  SoundHarness h(t);
  Drive& d = h.d();
  h.TrainSounds(15);
  d.train.engineSound2 = {13, 14, 0, 0};
  h.Load();
  d.engine.engineState = 1;
  RunningSounds(d);
  EXPECT_TRUE(h.Loops(13));
  d.stations.doorsOpen = 1;
  d.stations.doorsHeldOpen = 1;
  RunningSounds(d);
  EXPECT_TRUE(h.Loops(14));
  EXPECT_EQ(h.Status(13), 0);
  d.stations.doorsHeldOpen = 0;  // closing: the door idle sound goes on until the count reaches 55
  for (int i = 0; i < 54; ++i) RunningSounds(d);
  EXPECT_TRUE(h.Loops(14));
  RunningSounds(d);
  EXPECT_TRUE(h.Loops(13));
  EXPECT_EQ(h.Status(14), 0);
  d.engine.engineState = 0;
  RunningSounds(d);
  EXPECT_EQ(h.Status(13), 0);
}

// --- brake squeal and air ----------------------------------------------

TEST(BrakeSqueal, LouderSlowerAndUnderLessPressureFadingWhenReleased) {
  SoundHarness h;
  h.TrainSounds(14);
  Drive& d = h.d();
  d.train.soundSqueak = 13;
  d.train.loseElec = {8, 5};
  h.Load();
  auto volumeAt = [&](double speed, double kpa) {
    d.motion.speedKmh = speed;
    d.brake.bcPressureT = static_cast<int64_t>(kpa * 10000);
    BrakeSqueal(d);
    return h.Volume(13);
  };
  EXPECT_EQ(volumeAt(20, 250), -(500 * 20 / 5) * 500 / 250);
  EXPECT_TRUE(h.Loops(13));
  // As the formula gives: louder under a higher pressure and at a lower
  // speed, quieter the lower the fading speed.
  EXPECT_GT(volumeAt(20, 400), volumeAt(20, 250));
  EXPECT_GT(volumeAt(5, 250), volumeAt(20, 250));
  const int usual = volumeAt(20, 250);
  d.train.loseElec = {8, 3};
  EXPECT_LT(volumeAt(20, 250), usual);
  d.train.loseElec = {8, 5};
  // An electric brake still working keeps it quiet.
  d.brake.elecBrakeCurrent = 100;
  d.train.soundSqueak = 13;
  h.sound.Stop(13);
  volumeAt(20, 250);
  EXPECT_EQ(h.Status(13), 0);
  d.brake.elecBrakeCurrent = 0;
  // Released: down 100 a tick, stopped once below -5000.
  volumeAt(20, 250);
  h.sound.SetVolume(13, -4850);
  EXPECT_EQ(volumeAt(20, 0), -4950);
  EXPECT_TRUE(h.Loops(13));
  volumeAt(20, 0);
  volumeAt(20, 0);
  EXPECT_EQ(h.Status(13), 0);
  // Standing: down 1000 a tick.
  h.sound.LoopPlay(13);
  h.sound.SetVolume(13, 0);
  EXPECT_EQ(volumeAt(0, 0), -1100);
}

TEST(BrakeAir, ReleaseSoundOncePerReleaseAndEmergencyAirOncePerApplication) {
  SoundHarness h;
  h.TrainSounds(10);
  Drive& d = h.d();
  TrainSpec& t = d.train;  // commanded brake, 8 positions, [EBPress] 400
  t.ebPress = 400;
  t.soundBR.Clear();
  for (int k = 0; k < 8; ++k) t.soundBR.Add({1, 2});
  t.soundBA.Clear();
  for (int k = 0; k < 9; ++k) t.soundBA.Add({3, k == 8 ? 4 : 5});
  t.soundEB = 6;
  h.Load();
  auto releases = [&] {
    int n = 0;
    for (const SoundEvent& e : h.sound.Events()) n += e.channel == 2 && e.op == SoundOp::kPlay;
    return n;
  };
  // Handle eased from step 5 to 3 while the cylinders still hold step 5's pressure.
  d.handles.brakeHandle = -3;
  d.handles.brakeStep = -5;
  d.brake.bcPressureT = 250 * 10000;
  BrakeAirSounds(d);
  BrakeAirSounds(d);
  EXPECT_EQ(releases(), 1);
  d.brake.bcPressureT = 150 * 10000;  // down to step 3's pressure: re-armed
  BrakeAirSounds(d);
  d.brake.bcPressureT = 250 * 10000;
  h.sound.Stop(2);
  BrakeAirSounds(d);
  EXPECT_EQ(releases(), 2);

  // [BrakeType] 1: emergency sound and the last apply row's air, once.
  t.brakeType = 1;
  d.brake.bpPressure = 490;
  d.handles.brakeHandle = -8;
  BrakeAirSounds(d);
  BrakeAirSounds(d);
  int emergency = 0, air = 0;
  for (const SoundEvent& e : h.sound.Events()) {
    emergency += e.channel == 6 && e.op == SoundOp::kPlay;
    air += e.channel == 4 && e.op == SoundOp::kPlay;
  }
  EXPECT_EQ(emergency, 1);
  EXPECT_EQ(air, 1);
  EXPECT_EQ(d.sound.ebSoundLatch, 1);
  d.handles.brakeHandle = -2;
  BrakeAirSounds(d);
  EXPECT_EQ(d.sound.ebSoundLatch, 0);
}

TEST(BrakeAir, AutomaticBrakeApplicationAndChargingSounds) {
  SoundHarness h;
  h.TrainSounds(3);
  Drive& d = h.d();
  d.train.brakeType = 0;
  d.train.soundApply = {1, 2};
  h.Load();
  d.handles.brakeStep = -3;
  d.brake.bpPressure = 50;
  d.brake.mrPressure = 780 * 10000;
  BrakeAirSounds(d);
  EXPECT_TRUE(h.Loops(1));
  EXPECT_EQ(h.Volume(1), Db(2000, 0.5));
  EXPECT_EQ(h.Status(2), 0);
  d.handles.brakeStep = -1;
  d.brake.bpPressure = 460;
  BrakeAirSounds(d);
  EXPECT_EQ(h.Status(1), 0);
  EXPECT_TRUE(h.Loops(2));
  EXPECT_EQ(h.Volume(2), Db(2000, 0.3));
  d.brake.bpPressure = 300;
  BrakeAirSounds(d);
  EXPECT_EQ(h.Volume(2), 0);
  d.brake.bpPressure = 495;
  BrakeAirSounds(d);
  EXPECT_EQ(h.Status(2), 0);
}

// --- trackside -----------------------------------------------------------

TracksideSoundRow Placed(int sound, int from, int to, int loop, int trigger, int fade) {
  TracksideSoundRow r;
  r.sound = sound;
  r.startFrame = from;
  r.endFrame = to;
  r.refSpeed = 60;
  r.loop = loop;
  r.pitch = 1;
  r.volume = 1;
  r.trigger = trigger;
  r.fade = fade;
  return r;
}

TEST(PlacedSounds, LoopFadesInAndOutAndStopsAfterItsEnd) {
  SoundHarness h;
  h.TrainSounds(2);
  h.RouteSounds(1);
  Drive& d = h.d();
  d.route.sounds.Add(Placed(0, 1000, 2000, 1, 0, 1));
  h.Load();
  const int ch = RouteSoundChannel(d, 0);
  d.motion.speedKmh = 60;
  struct Step {
    int frame;
    bool looping;
    int volume;
  };
  const Step steps[] = {
      {999, false, 0},
      {1000, true, Db(5000, 0.1)},    // factor held at its floor of 0.1
      {1015, true, Db(5000, 0.495)},  // 3.3 x 15 %
      {1100, true, 0},                // in the middle: full
      {1980, true, Db(5000, 0.66)},   // 20 frames before the end
      {2000, false, Db(5000, 1.0)},   // at the end: stopped
  };
  for (const Step& s : steps) {
    d.video.videoFrame = s.frame;
    TracksideSounds(d);
    EXPECT_EQ(h.Loops(ch), s.looping) << s.frame;
    if (s.looping) {
      EXPECT_EQ(h.Volume(ch), s.volume) << s.frame;
    }
  }
  EXPECT_EQ(h.sound.Frequency(ch), 22050);  // pitch v / 60 at 60 km/h
  // Started once only: another pass does not restart it.
  d.video.videoFrame = 1001;
  TracksideSounds(d);
  EXPECT_EQ(h.Status(ch), 0);
  // Standing still inside the stretch silences it.
  h.sound.LoopPlay(ch);
  d.motion.speedKmh = 0;
  d.video.videoFrame = 1500;
  TracksideSounds(d);
  EXPECT_EQ(h.Volume(ch), -10000);
}

TEST(PlacedSounds, TriggerModesAndAttenuation) {
  SoundHarness h;
  h.RouteSounds(3);
  Drive& d = h.d();
  d.route.sounds.Add(Placed(0, 100, 300, 0, 1, 0));  // below the reference speed only
  d.route.sounds.Add(Placed(1, 100, 300, 0, 0, 0));  // one-shot at the start frame
  d.route.sounds.Add(Placed(2, 100, 300, 0, 7, 0));  // unknown mode: never
  d.route.atten.Add({50, 150, 0, 40});
  h.Load();
  d.motion.speedKmh = 80;
  d.video.videoFrame = 110;
  TracksideSounds(d);
  EXPECT_EQ(d.sound.attenFactor, 0.4L);
  EXPECT_EQ(h.Status(0), 0);
  EXPECT_EQ(h.Status(1), SoundDevice::kPlaying);
  EXPECT_EQ(h.Volume(1), Db(5000, 80 * 0.4 / 60));
  EXPECT_EQ(h.Status(2), 0);
  d.video.videoFrame = 200;
  d.motion.speedKmh = 30;
  TracksideSounds(d);
  EXPECT_EQ(d.sound.attenFactor, 1.0L);
  EXPECT_EQ(h.Status(0), SoundDevice::kPlaying);
  EXPECT_EQ(h.Volume(1), Db(5000, 30.0 / 60));
  d.motion.speedKmh = 90;  // above the reference speed: held at full volume
  TracksideSounds(d);
  EXPECT_EQ(h.Volume(1), 0);
}

TEST(PointSounds, FirstFasterRowOfTheSameKindOrNothingButMarkedPlayed) {
  SoundHarness h;
  h.TrainSounds(4);
  Drive& d = h.d();
  d.train.switchSound.Add({1, 40, 1});
  d.train.switchSound.Add({2, 300, 1});
  d.train.switchSound.Add({3, 50, 2});
  d.route.switches.Add({500, 1});
  d.route.switches.Add({800, 2});
  h.Load();
  const struct {
    double speed;
    int frame;
    int row;
    int sounding;  // -1: none
  } cases[] = {{30, 505, 0, 1}, {60, 491, 0, 2}, {30, 795, 1, 3}, {60, 808, 1, -1}};
  for (const auto& c : cases) {
    ResetTracksideFlags(d);
    for (int ch = 0; ch < 4; ++ch) h.sound.Stop(ch);
    d.motion.speedKmh = c.speed;
    d.video.videoFrame = c.frame;
    TracksideSounds(d);
    for (int ch = 1; ch < 4; ++ch)
      EXPECT_EQ(h.Status(ch) != 0, ch == c.sounding) << c.speed << " " << ch;
    EXPECT_EQ(d.sound.switchPlayed[c.row], 1);
    h.sound.Stop(c.sounding < 0 ? 0 : c.sounding);
    TracksideSounds(d);  // played once only
    EXPECT_EQ(h.Status(c.sounding < 0 ? 0 : c.sounding), 0);
  }
  d.video.videoFrame = 510;  // out of reach
  ResetTracksideFlags(d);
  TracksideSounds(d);
  EXPECT_EQ(d.sound.switchPlayed[0], 0);
}

TEST(PassingSounds, TwoSourcesPlayTogetherWithDopplerPitchAndStopTogether) {
  SoundHarness h;
  h.RouteSounds(3);
  Drive& d = h.d();
  d.route.doppler.Add({0, 0, 30000, 0, 0, 100000});
  d.route.doppler.Add({1, 0, 50000, 1, 0, 120000});
  d.route.doppler.Add({2, 0, 50000, 0, 2, 110000});  // waits for station 2's departure
  h.Load();
  d.motion.speedKmh = 100;
  d.motion.odometerCm = 80000;
  PassingSounds(d);
  EXPECT_TRUE(h.Loops(0));
  EXPECT_TRUE(h.Loops(1));
  EXPECT_EQ(h.Status(2), 0);
  // Approaching: higher pitch; volume by the distance left.
  const double cosTheta = std::cos(std::atan(300.0 / 20000));
  EXPECT_EQ(h.sound.Frequency(0), static_cast<int>(22050 * 1220 / (1220 - cosTheta * 100)));
  EXPECT_EQ(h.Volume(0), Db(2000, 10000.0 / 30000));
  EXPECT_EQ(h.sound.Frequency(1), 22050);  // no Doppler for this one
  d.stations.departed[2] = 1;
  d.motion.odometerCm = 115000;  // past source 0: lower pitch
  PassingSounds(d);
  EXPECT_TRUE(h.Loops(2));
  EXPECT_LT(h.sound.Frequency(0), 22050);
  d.motion.odometerCm = 200000;  // out of every range
  PassingSounds(d);
  for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(h.Status(ch), 0) << ch;
}

// --- horns -----------------------------------------------------------------

struct Horns : ::testing::Test {
  SoundHarness h;
  Horns() {
    h.d().train.soundHorn4 = {1, 2, 3, 4, 10, 20000};  // air 2 kPa a frame
    // Continuations outlast the interval, so the next one starts while the
    // last still sounds.
    h.d().train.driveSound.Add(h.Wav("x.wav"));
    h.d().train.driveSound.Add(h.Wav("start.wav", 0.5));
    h.d().train.driveSound.Add(h.Wav("a.wav", 0.5));
    h.d().train.driveSound.Add(h.Wav("b.wav", 0.5));
    h.d().train.driveSound.Add(h.Wav("end.wav", 0.4));
    h.Load();
    h.d().brake.mrPressure = 780 * 10000;
  }
  // One rendered frame of 1/30 s, so a clock tick per frame.
  std::vector<int> Frames(int n) {
    std::vector<int> started;
    for (int i = 0; i < n; ++i) {
      h.clock.Advance(1.0L / 30);
      h.d().clock.clockTicks++;
      h.sound.ClearEvents();
      HornsAndKey4(h.d());
      for (const SoundEvent& e : h.sound.Events())
        if (e.op == SoundOp::kPlay) started.push_back(e.channel);
    }
    return started;
  }
};

TEST_F(Horns, HeldKeyAlternatesContinuationsAndReleaseEndsIt) {
  Drive& d = h.d();
  SoundKey(d, U'3', true);
  EXPECT_EQ(Frames(1), std::vector<int>{1});
  EXPECT_LT(d.sound.hornAirDip, 0);
  EXPECT_EQ(d.brake.mrPressure, 780 * 10000 - 2000);
  // Intervals of more than 10 ticks: 2 after 11, then 3, 2, 3.
  EXPECT_EQ(Frames(11), std::vector<int>{2});
  EXPECT_EQ(Frames(11), std::vector<int>{3});
  EXPECT_EQ(Frames(11), std::vector<int>{2});
  EXPECT_EQ(Frames(11), std::vector<int>{3});
  SoundKey(d, U'3', false);
  EXPECT_EQ(Frames(11), std::vector<int>{4});
  // The needle swings back to rest.
  Frames(30);
  EXPECT_EQ(d.sound.hornAirDip, 0);
}

TEST_F(Horns, AirDipNeverShowsBelowAnEmptyReservoirAndAPostedCharacterBlowsOnce) {
  Drive& d = h.d();
  d.brake.mrPressure = 10000;  // 1 kPa left
  d.sound.hornRequest1 = true;
  EXPECT_EQ(Frames(1), std::vector<int>{1});
  EXPECT_EQ(d.brake.mrPressure + d.sound.hornAirDip, 0);
  EXPECT_EQ(d.brake.mrPressure, 10000);
  EXPECT_FALSE(d.sound.hornRequest1);
  // Not requested any more: the end sound after the interval.
  EXPECT_EQ(Frames(11), std::vector<int>{4});
}

TEST(Key4, HastenWhileHeldWithDoorsOpenAndBuzzerInBMode) {
  SoundHarness h;
  h.TrainSounds(4);
  Drive& d = h.d();
  d.train.key4 = "H";
  d.train.soundHasten = {1, 2};
  d.train.buzzer = 3;
  h.Load();
  SoundKey(d, U'4', true);
  HornsAndKey4(d);
  EXPECT_EQ(h.Status(1), 0);  // doors closed
  d.stations.doorsOpen = 1;
  HornsAndKey4(d);
  EXPECT_TRUE(h.Loops(1));
  SoundKey(d, U'4', false);
  HornsAndKey4(d);
  EXPECT_EQ(h.Status(1), 0);
  EXPECT_EQ(h.Status(2), SoundDevice::kPlaying);
  d.train.key4 = "B";
  SoundKey(d, U'4', true);
  HornsAndKey4(d);
  EXPECT_TRUE(h.Loops(3));
  SoundKey(d, U'4', false);
  HornsAndKey4(d);
  EXPECT_EQ(h.Status(3), 0);
}

}  // namespace
}  // namespace varnok
