/*
 * Turns the live state of a Drive into JSON by name. A table of named accessors is built once on
 * first use, and each entry reads one field or collection of the Drive and converts it.
 * FindStateVar looks up a single entry in that table. DriveStateJson evaluates every entry and
 * adds the visible sprites, the flattened menu and the given messages. Nothing in the table
 * changes after it is built, so pointers handed out by FindStateVar stay valid for the rest of the
 * program.
 */
#include "app/state_vars.h"

#include "controls/serial.h"
#include "drive/drive.h"
#include "platform/sound_device.h"
#include "presentation/info.h"

namespace varnok {

namespace {

// Floating-point fields are widened to double, so a float 1.5f becomes the JSON number 1.5.
// Integers and bools go through unchanged, and a bool therefore stays a JSON boolean.
template <typename T>
nlohmann::json Number(T value) {
  if constexpr (std::is_floating_point_v<T>) {
    return static_cast<double>(value);
  } else {
    return value;
  }
}

// Every channel that holds a buffer: its file and what it is doing.
nlohmann::json SoundChannelsJson(const Drive& d) {
  // Starts as an empty array, so a drive with no loaded sound gives [] rather than null.
  nlohmann::json channels = nlohmann::json::array();
  SoundDevice& sound = d.services.sound;
  for (int ch = 0; ch < SoundDevice::kChannels; ++ch) {
    // Channels without a buffer are skipped, so the listed channel numbers can have gaps, for
    // example 0 and 3 only.
    if (!sound.HasBuffer(ch)) continue;
    const auto& files = d.sound.channelFiles;
    // When channelFiles is shorter than the channel index, the file is given as empty text instead
    // of indexing past its end.
    channels.push_back({{"channel", ch},
                        {"file", static_cast<size_t>(ch) < files.size() ? files[ch] : ""},
                        {"status", sound.Status(ch)},
                        {"volume", sound.Volume(ch)},
                        {"frequency", sound.Frequency(ch)}});
  }
  return channels;
}

// #field stringizes only the field, so the JSON key drops the group: VAR(motion, speedKmh) yields
// key "speedKmh" reading d.motion.speedKmh. Two groups with the same field name would therefore
// give two entries with one key.
#define VAR(group, field) \
  StateVar { #field, [](const Drive& d) { return Number(d.group.field); } }
// Texts are wrapped straight into JSON strings, without Number.
#define TEXT(field) \
  StateVar { #field, [](const Drive& d) { return nlohmann::json(d.texts.field); } }
// Reads from d.program.controller, keyed by the bare field name like VAR.
#define CONTROLLER(field) \
  StateVar { #field, [](const Drive& d) { return Number(d.program.controller.field); } }

}  // namespace

// A function-local static, so the vector is built on the first call only; C++ makes that
// initialisation happen once even with concurrent first calls.
const std::vector<StateVar>& DriveStateVars() {
  static const std::vector<StateVar> vars = {
      VAR(motion, speedKmh),
      VAR(video, videoFrame),
      VAR(motion, odometerCm),
      VAR(motion, remainingCm),
      VAR(handles, reverser),
      VAR(handles, powerHandle),
      VAR(handles, brakeHandle),
      VAR(handles, powerNotch),
      VAR(handles, brakeStep),
      VAR(clock, clockTicks),
      StateVar{"clockText", [](const Drive& d) { return nlohmann::json(d.clock.clockText); }},
      VAR(loop, physicsRunning),
      VAR(loop, awaitingStart),
      VAR(loop, timerRunning),
      VAR(loop, frameMs),
      VAR(loop, frameRate),
      VAR(loop, fadeLevel),
      VAR(loop, displayAccel),
      VAR(loop, panelShakeOffset),
      VAR(loop, renderedFrames),
      VAR(loop, timerTicks),
      VAR(motion, tractionForce),
      VAR(motion, resistForce),
      VAR(motion, cabShake),
      VAR(brake, airBrakeForce),
      VAR(engine, engineState),
      VAR(video, videoMode),
      VAR(video, shownFrame),
      VAR(video, playableFrames),
      VAR(video, reverseRunning),
      VAR(handles, sapStep),
      VAR(handles, elecBrakeStep),
      VAR(handles, constSpeedOn),
      VAR(handles, holdBrakeOn),
      VAR(handles, suppressNotch),
      VAR(handles, ebLatchA),
      VAR(handles, ebLatchB),
      VAR(handles, ebLatchC),
      VAR(handles, ebDeviceTicks),
      VAR(handles, protectionBrakeStep),
      VAR(handles, keypadSwap),
      VAR(handles, gearLever),
      VAR(handles, engineSwitch),
      VAR(handles, currentLimitBoost),
      VAR(handles, forceFixedSpeed),
      VAR(brake, bcPressureT),
      VAR(brake, mrPressure),
      VAR(motion, savedTraction),
      VAR(motion, adhesionCoeff),
      VAR(motion, adhesionLimit),
      StateVar{"adhesionText", [](const Drive& d) { return nlohmann::json(d.motion.adhesionText); }},
      VAR(motion, motorCurrent),
      VAR(motion, currentRow),
      VAR(motion, ammeterValue),
      VAR(motion, ammeterNeedle),
      VAR(motion, gradientPermil),
      VAR(motion, stepDistanceCm),
      VAR(motion, stopTargetCm),
      VAR(brake, bcPressureM),
      VAR(brake, bpPressure),
      VAR(brake, erPressure),
      VAR(brake, sapPressure),
      VAR(brake, elecBrakeCurrent),
      VAR(brake, compressorOn),
      VAR(brake, shoeFactor),
      VAR(engine, gear),
      VAR(engine, shiftState),
      VAR(engine, engineSpeed),
      VAR(engine, engineSwitchTicks),
      StateVar{"gearText", [](const Drive& d) { return nlohmann::json(d.engine.gearText); }},
      VAR(video, recordedSpeedKmh),
      VAR(video, frameAccumulator),
      VAR(video, speedUnitRow),
      VAR(video, clipFrame),
      VAR(stations, doorsOpen),
      TEXT(reverserText),
      TEXT(powerText),
      TEXT(brakeText),
      TEXT(handleModeText),
      TEXT(doorStatusText),
      TEXT(nextStationText),
      TEXT(boardingText),
      TEXT(prevStationName),
      TEXT(nextStopName),
      TEXT(kantanStatusText),
      // Station stops, doors and the timetable.
      VAR(stations, currentStation),
      VAR(stations, nextStopStation),
      VAR(stations, stopMarker),
      VAR(stations, doorsHeldOpen),
      VAR(stations, doorSideSelection),
      VAR(stations, doorDraw),
      VAR(stations, doorProbability),
      VAR(stations, arrivalTime),
      VAR(stations, departureEventPending),
      VAR(stations, closeCount),
      VAR(stations, runEnded),
      VAR(stations, moveStation),
      VAR(stations, indicatorArmed),
      VAR(stations, indicatorArmedAt),
      StateVar{"inStopWindow",
               [](const Drive& d) {
                 // The length follows route.stations.count, not the container's size. Each
                 // per-station container must therefore hold at least that many entries.
                 nlohmann::json out = nlohmann::json::array();
                 for (int i = 0; i < d.route.stations.count; ++i)
                   out.push_back(d.stations.inStopWindow[static_cast<size_t>(i)]);
                 return out;
               }},
      StateVar{"stationFlags",
               [](const Drive& d) {
                 nlohmann::json out = nlohmann::json::array();
                 const StationState& s = d.stations;
                 for (int i = 0; i < d.route.stations.count; ++i) {
                   const auto k = static_cast<size_t>(i);
                   // One object per station, bundling its seven flags from the same index k.
                   out.push_back({{"arrived", s.arrived[k]},
                                  {"departed", s.departed[k]},
                                  {"closed", s.closed[k]},
                                  {"oneManEvent", s.oneManEvent[k]},
                                  {"inStopWindow", s.inStopWindow[k]},
                                  {"stoodInWindow", s.stoodInWindow[k]},
                                  {"overrunAnnounced", s.overrunAnnounced[k]}});
                 }
                 return out;
               }},
      StateVar{"stationEvents",
               [](const Drive& d) {
                 nlohmann::json out = nlohmann::json::array();
                 // Each entry is a pair of event and clock, kept in the container's order.
                 for (const auto& [event, clock] : d.stations.stationEvents)
                   out.push_back({{"event", event}, {"clockTicks", clock}});
                 return out;
               }},
      StateVar{"timeRowDue",
               [](const Drive& d) {
                 nlohmann::json out = nlohmann::json::array();
                 // Sized by route.times.count, one due flag per timetable row.
                 for (int k = 0; k < d.route.times.count; ++k)
                   out.push_back(d.clock.timeRowDue[static_cast<size_t>(k)]);
                 return out;
               }},
      // Call-outs and announcements.
      StateVar{"calloutQueue",
               [](const Drive& d) {
                 nlohmann::json q = nlohmann::json::array();
                 for (const CalloutSound& s : d.callouts.calloutQueue)
                   if (s.buffer != 0) q.push_back(s.file);
                 return q;
               }},
      VAR(callouts, calloutBusy),
      VAR(callouts, pendingCallout),
      // Signals and train protection.
      VAR(signals, precedingTrainFrame),
      VAR(signals, precedingTrainSpeed),
      VAR(signals, nextSignalAspect),
      VAR(signals, lastSignalAspect),
      VAR(signals, nextSignalId),
      VAR(signals, signalCalloutRow),
      StateVar{"trafficSignalText",
               [](const Drive& d) { return nlohmann::json(d.signals.trafficSignalText); }},
      StateVar{"trafficDistanceText",
               [](const Drive& d) { return nlohmann::json(d.signals.trafficDistanceText); }},
      VAR(protection, atsPowerOn),
      VAR(protection, atsCheckSpeed),
      VAR(protection, atsAlarm),
      VAR(protection, atsAcknowledged),
      VAR(protection, atsAlarmTicks),
      VAR(protection, atsPState),
      VAR(protection, patternTargetSpeed),
      VAR(protection, patternTargetCm),
      VAR(protection, patternDecel),
      VAR(protection, lineMaxSpeed),
      VAR(protection, upcomingLimit),
      VAR(protection, upcomingLimitM),
      VAR(protection, upcomingCheck),
      VAR(protection, upcomingCheckM),
      VAR(protection, secondLimit),
      StateVar{"signals",
               [](const Drive& d) {
                 nlohmann::json rows = nlohmann::json::array();
                 // One row per route signal, pairing its aspect index with its signal pattern.
                 for (int i = 0; i < d.route.signals.count; ++i) {
                   const auto k = static_cast<size_t>(i);
                   rows.push_back({{"aspectIndex", d.signals.aspectIndex[k]},
                                   {"signalPattern", d.signals.signalPattern[k]}});
                 }
                 return rows;
               }},
      StateVar{"trafficSignals",
               [](const Drive& d) {
                 nlohmann::json rows = nlohmann::json::array();
                 for (int i = 0; i < d.route.trafficSignals.count; ++i) {
                   // Only the phase of each traffic signal is exported.
                   rows.push_back(d.signals.trafficSignals[static_cast<size_t>(i)].phase);
                 }
                 return rows;
               }},
      StateVar{"protectionLog",
               [](const Drive& d) {
                 nlohmann::json out = nlohmann::json::array();
                 // Each log line is exported as the text its Shown() returns.
                 for (const ProtectionLogLine& line : d.protection.protectionLog)
                   out.push_back(line.Shown());
                 return out;
               }},
      // The automatic driver: what it is doing, where its braking curve aims
      // and the last character it posted.
      StateVar{"autodriver",
               [](const Drive& d) {
                 const AutoDriverState& a = d.autodriver;
                 // The target and speed values are cast to double, so they appear as JSON
                 // floating-point numbers whatever their stored type.
                 return nlohmann::json{{"enabled", a.enabled},
                                       {"goal", a.goal},
                                       {"targetCm", static_cast<double>(a.targetCm)},
                                       {"targetSpeedKmh", static_cast<double>(a.targetSpeedKmh)},
                                       {"allowedKmh", static_cast<double>(a.allowedKmh)},
                                       {"lastAction", a.lastAction},
                                       {"lastActionTick", a.lastActionTick}};
               }},
      VAR(callouts, pendingLimitCallout),
      VAR(callouts, limitApproach),
      VAR(callouts, limitRelease),
      VAR(stations, nextAnnouncement),
      VAR(callouts, lastCalloutCode),
      StateVar{"calloutsPlayed",
               [](const Drive& d) {
                 nlohmann::json q = nlohmann::json::array();
                 // Each callout played is listed with the clock ticks it was recorded at, in the
                 // container's order.
                 for (const CalloutState::Played& p : d.callouts.calloutsPlayed)
                   q.push_back({{"file", p.file}, {"clockTicks", p.clockTicks}});
                 return q;
               }},
      // Sounds.
      StateVar{"channels", SoundChannelsJson},
      StateVar{"motorRowLevel",
               [](const Drive& d) {
                 nlohmann::json rows = nlohmann::json::array();
                 // Bounded by both motorSoundCount and kMaxRows. A count above kMaxRows yields
                 // only kMaxRows entries, which stops the loop from reading past motorRowLevel.
                 for (int i = 0; i < d.sound.motorSoundCount && i < SoundState::kMaxRows; ++i) {
                   rows.push_back(static_cast<double>(d.sound.motorRowLevel[i]));
                 }
                 return rows;
               }},
      VAR(sound, motorMaster),
      VAR(sound, gearMaster),
      VAR(sound, hornAirDip),
      VAR(sound, attenFactor),
      // Driving information.
      TEXT(speedText),
      TEXT(distanceText),
      TEXT(limitText),
      TEXT(limitText2),
      TEXT(maxSpeedText),
      TEXT(guidanceCode),
      TEXT(commentaryText),
      StateVar{"labels",
               [](const Drive& d) {
                 nlohmann::json labels = nlohmann::json::object();
                 // The object is keyed by label name, so if two captions share a name, the later
                 // one wins.
                 for (const LabelCaption& l : InfoLabelCaptions(d)) labels[l.name] = l.caption;
                 return labels;
               }},
      StateVar{"labelsShown", [](const Drive& d) { return nlohmann::json(d.cab.infoLabelsShown); }},
      StateVar{"overlayTexts",
               [](const Drive& d) {
                 // The white pass of each text, where it was written.
                 nlohmann::json texts = nlohmann::json::array();
                 for (const SceneText& t : d.texts.overlayTexts) {
                   // The match is on the full 32-bit value, alpha included. A white text with any
                   // other alpha, or any other colour, is skipped.
                   if (t.colour != 0xFFFFFFFFu) continue;
                   texts.push_back({{"text", t.text}, {"x", t.x}, {"y", t.y}, {"size", t.size}});
                 }
                 return texts;
               }},
      StateVar{"simpleCab",
               [](const Drive& d) {
                 const SimpleCabIndication& k = d.cab.kantan;
                 // The status repeats kantanStatusText, which is also exported on its own under
                 // that key.
                 return nlohmann::json{{"KN", k.KN}, {"KP", k.KP}, {"KB", k.KB},
                                       {"status", d.texts.kantanStatusText}};
               }},
      VAR(cab, valueWindowShown),
      // The cab view.
      VAR(cabRender, tractionLampState),
      VAR(cabRender, tunnelLevel),
      VAR(cabRender, voltmeterV),
      VAR(cabRender, brakeNeedle),
      VAR(motion, inTunnel),
      // Game controllers and the serial master controller.
      StateVar{"controllerType",
               [](const Drive& d) { return nlohmann::json(d.program.controllerType); }},
      CONTROLLER(controllerSignature),
      CONTROLLER(lastControllerPower),
      CONTROLLER(lastControllerBrake),
      CONTROLLER(controllerHornHeld),
      StateVar{"controllerName",
               [](const Drive& d) { return nlohmann::json(d.program.controller.bound.name); }},
      StateVar{"controllerGuid",
               [](const Drive& d) { return nlohmann::json(d.program.controller.bound.guid); }},
      StateVar{"controllerAttached",
               [](const Drive& d) { return nlohmann::json(d.program.controller.attached); }},
      VAR(controls, comOpened),
      StateVar{"rxResult",
               [](const Drive& d) { return nlohmann::json(SingleByteText(d.controls.rxResult)); }},
  };
  // A reference to the static table is returned; callers never get a copy.
  return vars;
}

#undef VAR
#undef TEXT
#undef CONTROLLER

// A linear search comparing the std::string against each const char* name. The first entry with
// the name wins. The returned pointer points into the static vector and stays valid.
const StateVar* FindStateVar(const std::string& name) {
  for (const StateVar& v : DriveStateVars())
    if (name == v.name) return &v;
  return nullptr;
}

// Every accessor is evaluated once per call, so the cost grows with the table and the route's
// counts.
nlohmann::json DriveStateJson(const Drive& d, const std::vector<std::string>& messages) {
  nlohmann::json out = nlohmann::json::object();
  // nlohmann::json objects keep their keys in a std::map by default, so the output lists keys
  // alphabetically, not in table order.
  for (const StateVar& v : DriveStateVars()) out[v.name] = v.value(d);
  nlohmann::json sprites = nlohmann::json::array();
  for (const Sprite& s : d.cabView.sprites) {
    // A sprite is exported only when it is both visible and enabled; failing either hides it.
    if (!s.visible || !s.enabled) continue;
    sprites.push_back({{"picture", s.picture},
                       {"x", s.x},
                       {"y", s.y},
                       {"z", s.z},
                       {"width", s.width},
                       {"height", s.height},
                       {"pattern", s.pattern},
                       {"angle", s.angle}});
  }
  // Written after the variables, so "sprites", "menu" and "messages" would replace any variable
  // with the same name. None in the table has one.
  out["sprites"] = sprites;
  nlohmann::json menu = nlohmann::json::object();
  // A std::function is used so the lambda can call itself through the captured reference. The walk
  // goes depth-first and flattens nested submenus into one object keyed by item name, so a
  // repeated name keeps the item visited last.
  std::function<void(const std::vector<MenuItem>&)> walk = [&](const std::vector<MenuItem>& items) {
    for (const MenuItem& item : items) {
      menu[item.name] = {{"caption", item.caption}, {"checked", item.checked}};
      walk(item.items);
    }
  };
  walk(d.menu.items);
  out["menu"] = menu;
  // The message boxes are stored as a JSON array of strings, in the order given.
  out["messages"] = messages;
  return out;
}

}  // namespace varnok
