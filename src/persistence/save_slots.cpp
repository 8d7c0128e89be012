#include "persistence/save_slots.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "data/CommonUtil.h"
#include "drive/drive.h"
#include "dynamics/NotchCalc.h"
#include "dynamics/brake.h"
#include "platform/store.h"
#include "route/callouts.h"
#include "route/moves.h"
#include "route/signals.h"

namespace varnok {

namespace {

constexpr int kFields = 7;
constexpr const char* kNoData = "No Data";
constexpr const char* kSavedMessage = "運転状態を保存しました";
constexpr const char* kNotSavedMessage = "運転状態を保存できませんでした";
constexpr const char* kNothingSavedMessage = "運転状態が保存されていません";
constexpr const char* kOtherRouteMessage = "運転状態を保存したダイヤではありません";
// Previous-aspect value that makes the next tick draw the signal again.
constexpr int kRedraw = 1000;
// Far beyond any train, and far inside what the force and frame arithmetic holds.
constexpr long double kMaxSpeedKmh = 1000;
// A week of 1/30 s ticks: a drive past midnight fits, and the clock still
// has years to run before its integer does.
constexpr int kMaxClockTicks = 7 * 24 * 60 * 60 * 30;

std::string RecordName(int slot) { return "Save" + std::to_string(slot); }
std::string TitleName(int slot) { return RecordName(slot) + "Title"; }

std::string NotANumber(const std::string& field, const char* kind) {
  return "'" + field + "' は正しい" + kind + "ではありません。";
}

bool StrictlyInside(int frame, int start, int end) { return start < frame && frame < end; }

bool InAnySignalView(const RouteData& route, int frame) {
  for (int i = 0; i < route.signals.count; ++i) {
    if (StrictlyInside(frame, route.signals[i].viewStart, route.signals[i].viewEnd)) return true;
  }
  for (int i = 0; i < route.trafficSignals.count; ++i) {
    const TrafficSignalData& row = route.trafficSignals[i];
    if (StrictlyInside(frame, row.viewStart, row.viewEnd)) return true;
  }
  return false;
}

// Between views nothing is known about the next signal.
void ForgetSignalInView(Drive& d) {
  SignalState& s = d.signals;
  BlankSignalSprites(d);
  s.nextSignalAspect = SignalState::kNone;
  s.lastSignalAspect = SignalState::kNone;
  s.nextSignalId = SignalState::kNone;
  s.signalCalloutRow = SignalState::kNone;
  // The traffic signal's pictures and approach text would otherwise
  // outlive it.
  s.trafficSignalPicture = 0;
  s.trafficIndicatorPicture = 0;
  s.trafficDrawnPhase = SignalState::kNone;
  s.trafficDrawnIndicator = SignalState::kNone;
  s.trafficSignalText.clear();
  d.protection.atsCheckSpeed = ProtectionState::kNone;
}

// The first stop after the station the train last reached; the last station
// when none follows.
int NextStopAfter(const RouteData& route, int station) {
  for (int i = station + 1; i < route.stations.count; ++i) {
    if (route.stations[i].trntype != 1) return i;
  }
  return route.stations.count - 1;
}

// The filmed speed at the frame, and its calibration row, as the video
// would have found them had the train run there.
void RecordedSpeedAt(Drive& d, int frame) {
  const auto& rows = d.route.speedUnits;
  for (int r = 0; r < rows.count; ++r) {
    const SpeedUnitRow& row = rows[r];
    if (!(row.startFrame <= frame && frame < row.endFrame)) continue;
    d.video.recordedSpeedKmh = static_cast<int>(RoundHalfEven(
        row.startSpeed + (row.endSpeed - row.startSpeed) / (row.endFrame - row.startFrame) *
                             (frame - row.startFrame)));
    d.video.speedUnitRow = r;
    return;
  }
}

// Why a record that converted still cannot be put on this drive's line: a
// hand-edited number the frame, speed and clock arithmetic has no room for.
// "" when it can.
std::string RecordFault(const Drive& d, const SlotRecord& r) {
  if (r.station < 0 || r.station >= d.route.stations.count) {
    return "駅番号 " + std::to_string(r.station) + " はこの路線にありません。";
  }
  // Without the main video nothing is known of its length.
  const int frames = d.video.playableFrames;
  if (r.videoFrame < 0 || (frames > 0 && r.videoFrame >= frames)) {
    return "フレーム " + std::to_string(r.videoFrame) + " はこの路線の映像にありません。";
  }
  if (!(std::fabs(r.speedKmh) < kMaxSpeedKmh)) {
    std::ostringstream speed;
    speed << static_cast<double>(r.speedKmh);
    return "速度 " + speed.str() + " km/h は正しくありません。";
  }
  if (r.clockTicks < 0 || r.clockTicks >= kMaxClockTicks) {
    return "時刻 " + std::to_string(r.clockTicks) + " は正しくありません。";
  }
  return {};
}

}  // namespace

std::string SlotRecordText(const Drive& d) {
  return d.inputs.routeFileName + "," + std::to_string(d.stations.currentStation) + "," +
         std::to_string(RoundHalfEven(d.motion.speedKmh)) + "," +
         std::to_string(d.video.videoFrame) + "," + std::to_string(d.clock.clockTicks) + "," +
         std::to_string(RoundHalfEven(d.motion.odometerCm)) + "," +
         std::to_string(d.signals.precedingTrainFrame);
}

std::string SlotTitle(const RouteData& route, long double odometerCm) {
  const auto& st = route.stations;
  for (int i = 0; i < st.count; ++i) {
    const bool last = i == st.count - 1;
    if (st[i].position <= odometerCm && (last || odometerCm < st[i + 1].position)) {
      return route.lineName2 + "（" + st[i].Name + "～" + (last ? "" : st[i + 1].Name) + "）";
    }
  }
  return {};
}

std::optional<SlotRecord> ParseSlotRecord(const std::string& text, std::string& error) {
  // The comma-field cut reads missing fields as "0": a shortened record
  // would put the train on the line at clock 0.
  if (std::count(text.begin(), text.end(), ',') != kFields - 1) {
    error = "保存された運転状態の項目数が正しくありません。";
    return std::nullopt;
  }
  SlotRecord r;
  r.routeFileName = CommaField(text, 1);
  std::string field;
  try {
    auto whole = [&](int n) {
      field = CommaField(text, n);
      return ToInt(field);
    };
    r.station = whole(2);
    r.videoFrame = whole(4);
    r.clockTicks = whole(5);
    r.precedingTrainFrame = whole(7);
  } catch (const DataError&) {
    error = NotANumber(field, "整数値");
    return std::nullopt;
  }
  try {
    field = CommaField(text, 3);
    r.speedKmh = ToDecimal(field);
    field = CommaField(text, 6);
    r.odometerCm = ToDecimal(field);
  } catch (const DataError&) {
    error = NotANumber(field, "浮動小数点値");
    return std::nullopt;
  }
  return r;
}

std::optional<std::array<StoredSlot, kSaveSlots>> ReadSlots(Store& store) {
  if (!store.OpenKey(kProgramKey, true)) return std::nullopt;
  std::array<StoredSlot, kSaveSlots> slots;
  for (int n = 1; n <= kSaveSlots; ++n) {
    StoredSlot& slot = slots[static_cast<size_t>(n - 1)];
    slot.record = store.ReadString(kProgramKey, RecordName(n)).value_or("");
    slot.title = store.ReadString(kProgramKey, TitleName(n)).value_or("");
  }
  return slots;
}

int SlotOfItem(const std::string& itemName, const std::string& prefix) {
  if (itemName.size() != prefix.size() + 1 || itemName.compare(0, prefix.size(), prefix) != 0) {
    return 0;
  }
  const char n = itemName.back();
  return n >= '1' && n < '1' + kSaveSlots ? n - '0' : 0;
}

void Saveloadclick(Drive& d) {
  const auto slots = ReadSlots(d.services.store);
  if (!slots) return;
  for (int n = 1; n <= kSaveSlots; ++n) {
    const StoredSlot& slot = (*slots)[static_cast<size_t>(n - 1)];
    // A record saved where no station section matched has no title; it is
    // offered under its route file's name rather than lost behind "No Data".
    // An empty slot says which of the three it is.
    const std::string noData = std::to_string(n) + ": " + kNoData;
    const bool empty = slot.title.empty() && slot.record.empty();
    const std::string caption = !slot.title.empty() ? slot.title
                                : !empty            ? CommaField(slot.record, 1)
                                                    : noData;
    if (MenuItem* load = d.menu.Find("Load" + std::to_string(n))) {
      load->caption = caption;
      load->enabled = !empty;
    }
    if (MenuItem* save = d.menu.Find(RecordName(n))) {
      save->caption = slot.title.empty() ? noData : slot.title;
      save->enabled = true;
    }
  }
}

void S2Click(Drive& d, int slot) {
  if (slot < 1 || slot > kSaveSlots) return;
  const std::string title = SlotTitle(d.route, d.motion.odometerCm);
  const std::string record = SlotRecordText(d);
  Store& store = d.services.store;
  // Record and title in one write: a crash keeps the old pair or the new one.
  const bool saved =
      store.OpenKey(kProgramKey, true) &&
      store.WriteStrings(kProgramKey, {{RecordName(slot), record}, {TitleName(slot), title}});
  // A driver told "saved" would count on a slot that is not there.
  d.services.window.MessageBox(saved ? kSavedMessage : kNotSavedMessage);
}

void L1Click(Drive& d, int slot) {
  if (slot < 1 || slot > kSaveSlots) return;
  Store& store = d.services.store;
  Window& window = d.services.window;
  std::string text;
  if (store.OpenKey(kProgramKey, false)) {
    text = store.ReadString(kProgramKey, RecordName(slot)).value_or("");
  }
  if (text.empty()) {
    window.MessageBox(kNothingSavedMessage);
    return;
  }
  if (CommaField(text, 1) != d.inputs.routeFileName) {
    window.MessageBox(kOtherRouteMessage);
    return;
  }
  // Every field is converted and checked before anything changes.
  std::string error;
  std::optional<SlotRecord> record = ParseSlotRecord(text, error);
  if (record) error = RecordFault(d, *record);
  if (!record || !error.empty()) {
    window.MessageBox("運転状態を復元できません: " + error);
    return;
  }
  RestoreDrive(d, *record);
}

void RestoreDrive(Drive& d, const SlotRecord& r) {
  const RouteData& route = d.route;
  int stopsPassed = 0;
  for (int i = 0; i < r.station; ++i) {
    if (route.stations[i].trntype == 0) ++stopsPassed;
  }

  PrepareJump(d);
  d.motion.speedKmh = r.speedKmh;

  VideoState& v = d.video;
  v.videoFrame = r.videoFrame;
  v.shownFrame = r.videoFrame - 1;
  // The movie stops look at the frames run since the last frame; a restore
  // runs none, even when it lands beyond a stop point.
  v.prevVideoFrame = r.videoFrame;
  d.clock.clockTicks = r.clockTicks;
  d.stations.currentStation = r.station;

  SignalState& s = d.signals;
  s.precedingTrainFrame = r.precedingTrainFrame;
  s.precedingTrainSpeed = 0;
  s.precedingRecordedSpeed = 0;
  s.precedingAccumulator = 0;
  s.lastSignalAspect = kRedraw;
  s.trafficDrawnPhase = kRedraw;
  s.trafficDrawnIndicator = kRedraw;
  d.stations.stopMarker = 0;
  d.callouts.pendingCallout = CalloutState::kNone;

  // A moving train goes on with the brake released; a standing one is held
  // at the deepest service step.
  HandleState& h = d.handles;
  h.powerHandle = 0;
  h.powerNotch = 0;
  const int brake = r.speedKmh > 0 ? 0 : 1 - d.train.brake;
  h.brakeHandle = brake;
  h.brakeStep = brake;
  h.sapStep = brake;
  h.elecBrakeStep = brake;
  // The air goes with the handles: a slot restored at speed must not find
  // the cylinders still full from whatever the drive did before, and brake
  // the train hard while the pipe recharges.
  SettleBrakeSystem(d, r.speedKmh > 0);

  d.motion.odometerCm = r.odometerCm;
  d.motion.gradientSampleCm = r.odometerCm;

  const int next = NextStopAfter(route, r.station);
  d.motion.stopTargetCm = route.stations[next].position;
  d.stations.nextStopStation = next;
  d.motion.remainingCm = d.motion.stopTargetCm - d.motion.odometerCm;

  d.stations.runEnded = 0;
  d.stations.endOfLine = false;
  d.callouts.lastLimitRow = -1;
  d.callouts.lastCalloutCode = -1;
  d.protection.atsCheckSpeed = ProtectionState::kNone;

  // Two announcements (approach and departure) per stopping station passed.
  d.stations.nextAnnouncement = 2 * stopsPassed + 1;

  d.motion.stepDistanceCm = 0;
  v.speedUnitRow = -1;
  RebuildCrossingList(d);
  v.videoMode = 0;
  v.clipFrame = 0;

  if (!InAnySignalView(route, r.videoFrame)) ForgetSignalInView(d);
  RecordedSpeedAt(d, r.videoFrame);

  masconupdate(d);
}

}  // namespace varnok
