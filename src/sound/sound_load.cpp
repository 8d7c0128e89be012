/*
 * Loads a drive's sounds into device buffers and fixes the channel layout: train sounds from
 * channel 0, then route sounds, then the motor rows, then the gear-change rows, with the call-out
 * channel after them. BufferMaker keys each buffer by its resolved path, so a file named twice is
 * decoded once. LoadSounds sets the counts the channel functions read, collects buffers stage by
 * stage, unlinks train sound numbers with no file, gives the channels their buffers and ends with
 * every loaded channel stopped. A missing file or a device error always ends in FatalError.
 */
#include "sound/sound_load.h"

#include <algorithm>
#include <climits>
#include <map>
#include <string>
#include <vector>

#include "data/CommonUtil.h"
#include "data/fatal_error.h"
#include "drive/drive.h"
#include "platform/files.h"
#include "platform/sound_device.h"

namespace varnok {

namespace {

// Each list holds at most this many buffers; the device has 320 channels and
// the last one in use is the call-out channel one past a free channel.
constexpr int kMaxBuffersPerList = 100;

// Creates buffers for one LoadSounds call and remembers each by resolved path, so later requests
// for the same file get the same id.
class BufferMaker {
 public:
  explicit BufferMaker(SoundDevice& sound) : sound_(sound) {}

  // 0 for an empty name.
  SoundDevice::BufferId Make(const std::string& folder, const std::string& name) {
    if (name.empty()) return 0;
    const std::string path = folder + name;
    // Existence is checked on the path as written, so the error names what the data file said
    // rather than the resolved form.
    if (!FileExists(path)) throw FatalError(DisplayPath(path) + "が見つかりません");
    const std::string resolved = ResolvePath(path);
    // Keying by the resolved path lets two spellings of one file share a buffer.
    const auto known = made_.find(resolved);
    if (known != made_.end()) return known->second;
    SoundDevice::BufferId id = 0;
    try {
      id = sound_.CreateBuffer(resolved);
    } catch (const SoundError& e) {
      throw FatalError(e.what());
    }
    made_.emplace(resolved, id);
    return id;
  }

 private:
  SoundDevice& sound_;
  std::map<std::string, SoundDevice::BufferId> made_;
};

// The byte rule reads a canonical PCM header at fixed offsets; in any other
// header (ADPCM, mu-law, extensible, a chunk before the data) those bytes
// mean something else, so such a sound lasts what it decodes to.
int RouteSoundLength(const SoundDevice& sound, SoundDevice::BufferId buffer,
                     const std::string& path) {
  if (IsCanonicalPcmWav(path)) return WavSeconds(path);
  // The decoded length is clamped before the cast, because converting a double above INT_MAX to
  // int is undefined.
  return static_cast<int>(std::min<double>(sound.BufferSeconds(buffer), INT_MAX));
}

void CheckCount(int count, const char* what) {
  // Only more than the limit fails; exactly 100 passes.
  if (count > kMaxBuffersPerList) {
    throw FatalError(std::string(what) + "の音は" + std::to_string(kMaxBuffersPerList) +
                     "個までです");
  }
}

void Assign(Drive& d, int channel, SoundDevice::BufferId buffer, const std::string& file) {
  // A zero buffer comes from an empty name; the channel gets nothing and its channelFiles entry
  // stays the empty string set in stage 4.
  if (buffer == 0) return;
  try {
    d.services.sound.SetBuffer(channel, buffer);
  } catch (const SoundError& e) {
    throw FatalError(e.what());
  }
  d.sound.channelFiles[static_cast<size_t>(channel)] = file;
}

// Train sound numbers are channel numbers; one with no "[DriveSound]" line
// would reach the route's sounds (a station chime looping as the brake
// squeal), so it becomes no channel at all.
void UnlinkMissingTrainSounds(TrainSpec& t) {
  // With 5 "[DriveSound]" lines, 4 stays, while 5 and -3 both become -1.
  const int count = t.driveSound.count;
  auto unlink = [count](int& k) {
    if (k < 0 || k >= count) k = -1;
  };
  for (auto* table : {&t.soundBK, &t.soundBR, &t.soundBA}) {
    for (int i = 0; i < table->count; ++i) {
      unlink((*table)[i].first);
      unlink((*table)[i].second);
    }
  }
  for (auto* table : {&t.soundPA, &t.soundPR, &t.soundPK}) {
    for (int i = 0; i < table->count; ++i) unlink((*table)[i]);
  }
  for (HornSound* horn : {&t.soundHorn2, &t.soundHorn4}) {
    // A start of 0 says the sequence does not run at all.
    if (horn->start != 0) unlink(horn->start);
    unlink(horn->continue1);
    unlink(horn->continue2);
    unlink(horn->end);
  }
  for (int i = 0; i < t.switchSound.count; ++i) unlink(t.switchSound[i].sound);
  for (int i = 0; i < t.currentP.rows.count; ++i) unlink(t.currentP.rows[i].sound);
  for (std::array<int, 2>* pair : {&t.soundApply, &t.soundHasten}) {
    for (int& k : *pair) unlink(k);
  }
  for (int& k : t.soundRev) unlink(k);
  for (int& k : t.engineSound2) unlink(k);
  for (int* k : {&t.soundEB, &t.soundAts1, &t.soundAts2, &t.soundAts3, &t.soundAtc, &t.soundHorn,
                 &t.soundHorn3, &t.soundDoorOpen, &t.soundDoorClose, &t.soundEBring, &t.soundSqueak,
                 &t.cpStart, &t.cpCnt, &t.cpEnd, &t.stop, &t.buzzer, &t.depSign, &t.atsWarn}) {
    unlink(*k);
  }
}

}  // namespace

// Train sound k is channel k, which is why UnlinkMissingTrainSounds can check k against the train
// sound count.
int TrainSoundChannel(const Drive&, int k) { return k; }
int MotorRowChannel(const Drive& d, int i) {
  // With 10 train and 20 route sounds, motor row 2 plays on channel 32.
  return d.sound.trainSoundCount + d.sound.routeSoundCount + i;
}
// Gear rows follow the motor rows: with 10, 20 and 5 sounds before them, gear row 0 is channel 35.
int GearRowChannel(const Drive& d, int j) {
  return d.sound.trainSoundCount + d.sound.routeSoundCount + d.sound.motorSoundCount + j;
}

void LoadSounds(Drive& d, const std::function<void()>& afterRouteSounds) {
  Services& svc = d.services;
  SoundState& s = d.sound;
  const TrainSpec& t = d.train;
  const RouteData& r = d.route;
  const std::string& trainDir = d.inputs.trainDir;
  const std::string& exeDir = d.inputs.exeDir;
  BufferMaker maker(svc.sound);

  // These counts must be set before any channel function is called, since those functions compute
  // channels from them.
  s.trainSoundCount = t.driveSound.count;
  s.routeSoundCount = r.soundData.count;
  s.motorSoundCount = t.engineSound1.count;
  s.gearSoundCount = t.engineSound3.count;
  CheckCount(s.trainSoundCount, "[DriveSound]");
  CheckCount(s.routeSoundCount, "[SoundData]");
  // With 10, 20, 5 and 3 sounds, channels 0 to 37 are taken, 38 is left free and the call-out
  // channel is 39.
  s.calloutChannel =
      s.trainSoundCount + s.routeSoundCount + s.motorSoundCount + s.gearSoundCount + 1;
  if (s.calloutChannel >= SoundDevice::kChannels) {
    throw FatalError("音の数が多すぎます (チャンネル" + std::to_string(s.calloutChannel) + ")");
  }

  // 1. Train sounds.
  svc.progress("DirectSoundオブジェクトを作成しています(走行音)");
  d.stations.inStopWindow.fill(0);
  std::vector<SoundDevice::BufferId> trainBuffers;
  for (const std::string& name : t.driveSound) trainBuffers.push_back(maker.Make(trainDir, name));

  // 2. Route sounds and their lengths.
  svc.progress("DirectSoundオブジェクトを作成しています(環境音)");
  std::vector<SoundDevice::BufferId> routeBuffers;
  s.routeSoundSeconds.fill(0);
  for (int k = 0; k < s.routeSoundCount; ++k) {
    routeBuffers.push_back(maker.Make(exeDir, r.soundData[k]));
    // Lengths are kept only for loaded sounds that fit the fixed array; the rest stay 0 from the
    // fill.
    if (routeBuffers.back() != 0 && k < static_cast<int>(s.routeSoundSeconds.size())) {
      s.routeSoundSeconds[static_cast<size_t>(k)] =
          RouteSoundLength(svc.sound, routeBuffers.back(), exeDir + r.soundData[k]);
    }
  }
  // Runs after every route sound length is known and before any call-out is loaded.
  if (afterRouteSounds) afterRouteSounds();

  // 3. Call-outs, then the motor and gear-change sounds.
  svc.progress("DirectSoundオブジェクトを作成しています(喚呼)");
  s.kankoBuffers.fill(0);
  // The first 22 call-out entries come from kankoSound1; kankoSound2 ids are offset past them, and
  // an entry at or past kCalloutEntries is dropped.
  for (int k = 0; k < 22; ++k) {
    s.kankoBuffers[static_cast<size_t>(k)] =
        maker.Make(exeDir, r.kankoSound1[static_cast<size_t>(k)]);
  }
  for (const KankoSound2Entry& e : r.kankoSound2) {
    const int entry = 22 + e.id;
    if (entry < SoundState::kCalloutEntries) {
      s.kankoBuffers[static_cast<size_t>(entry)] = maker.Make(exeDir, e.file);
    }
  }
  s.otherKankoBuffers.clear();
  for (const std::string& name : r.otherKanko)
    s.otherKankoBuffers.push_back(maker.Make(exeDir, name));
  s.limitKankoBuffers.clear();
  for (const std::string& name : r.limitKanko)
    s.limitKankoBuffers.push_back(maker.Make(exeDir, name));
  std::vector<SoundDevice::BufferId> motorBuffers, gearBuffers;
  for (const MotorSoundData& row : t.engineSound1)
    motorBuffers.push_back(maker.Make(trainDir, row.index));
  for (const HensokuSoundData& row : t.engineSound3)
    gearBuffers.push_back(maker.Make(trainDir, row.index));

  // 4. Channels.
  svc.progress("サウンドを読み込んでいます");
  // t is a const reference to this same train, so the unlinked numbers are what the assignments
  // below and later playback see.
  UnlinkMissingTrainSounds(d.train);
  // Every channel starts with an empty file name, so only channels given a buffer below record
  // one.
  s.channelFiles.assign(SoundDevice::kChannels, std::string());
  for (int k = 0; k < s.trainSoundCount; ++k) {
    Assign(d, TrainSoundChannel(d, k), trainBuffers[static_cast<size_t>(k)], t.driveSound[k]);
  }
  for (int k = 0; k < s.routeSoundCount; ++k) {
    Assign(d, RouteSoundChannel(d, k), routeBuffers[static_cast<size_t>(k)], r.soundData[k]);
  }
  for (int i = 0; i < s.motorSoundCount; ++i) {
    Assign(d, MotorRowChannel(d, i), motorBuffers[static_cast<size_t>(i)], t.engineSound1[i].index);
  }
  for (int j = 0; j < s.gearSoundCount; ++j) {
    Assign(d, GearRowChannel(d, j), gearBuffers[static_cast<size_t>(j)], t.engineSound3[j].index);
  }

  // 5. Levels, and every loaded channel silent.
  s.motorRowLevel = s.motorRowFade = s.gearRowLevel = s.gearRowFade = SoundState::Ones();
  s.motorMaster = s.gearMaster = 1;
  // Stopping each channel that holds a buffer leaves nothing sounding until the drive plays it.
  for (int ch = 0; ch < SoundDevice::kChannels; ++ch) {
    if (svc.sound.HasBuffer(ch)) svc.sound.Stop(ch);
  }
}

}  // namespace varnok
