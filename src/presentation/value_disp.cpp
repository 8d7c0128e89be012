/*
 * Builds what the value window shows: labelled readings of motion, brakes, protection, signals,
 * engine and sound, bars of the cylinder pressures and the brake current, one cell per sound
 * channel, and the two protection logs. It also answers the window's controls. UpdateValueDisplay
 * tells the window to show or hide it only when the wanted state has changed, and presents a
 * freshly built view on every call while it is shown. ValueWindowEvent routes each control's event
 * to its handler by the control's name.
 */
#include "presentation/value_disp.h"

#include <charconv>
#include <cstdio>

#include "data/CommonUtil.h"
#include "drive/drive.h"
#include "data/fatal_error.h"
#include "platform/input.h"
#include "platform/screen.h"
#include "platform/sound_device.h"
#include "route/route_setup.h"
#include "sound/channels.h"

namespace varnok {

namespace {

std::string Fixed(long double value, int decimals) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, static_cast<double>(value));
  return buffer;
}

// Fixed-point values carry four decimals: 1234567 becomes 123.4567.
long double Kpa(int64_t fixed4) { return static_cast<long double>(fixed4) / 10000; }

int Nearest(long double x) { return static_cast<int>(RoundHalfEven(x)); }

std::string PrecedingTrainText(const Drive& d) {
  const auto& stations = d.route.stations;
  const int frame = d.signals.precedingTrainFrame;
  std::string text;
  // Keeps the last pair whose span holds the frame. A frame exactly on a station's Start matches
  // both the pair ending there and the pair starting there, and the later pair wins. Outside every
  // span the text stays empty.
  for (int i = 0; i + 1 < stations.count; ++i) {
    if (stations[i].Start <= frame && frame <= stations[i + 1].Start) {
      text = d.signals.precedingTrainSpeed > 0
                 ? "(" + stations[i].Name + "～" + stations[i + 1].Name + ")"
                 : "(" + stations[i].Name + "停車中)";
    }
  }
  return text;
}

// The picture of the sign in view; empty while no sign is shown.
std::string SignPictureText(const Drive& d) {
  const int index = d.route.sprites.sign;
  if (index < 0 || index >= static_cast<int>(d.cabView.sprites.size())) return {};
  const Sprite& sign = d.cabView.sprites[static_cast<size_t>(index)];
  return sign.visible ? std::to_string(sign.pattern) : std::string();
}

// The five signals after the one the train passed last.
void SignalLabels(const Drive& d, ValueWindowView& view) {
  const auto& rows = d.route.signals;
  const int frame = d.video.videoFrame;
  std::array<std::string, 5> texts;
  // Row 0 is never the passed signal. When the frame lies between the pass frames of rows 3 and 4,
  // rows 4 to 8 fill the five slots. Slots past the last row, or all five when no span holds the
  // frame, stay empty.
  for (int i = 1; i + 1 < rows.count; ++i) {
    if (!(rows[i].passFrame < frame && frame < rows[i + 1].passFrame)) continue;
    for (int k = 0; k < 5; ++k) {
      const int row = i + 1 + k;
      if (row >= rows.count) break;
      texts[static_cast<size_t>(k)] = std::to_string(d.signals.aspectIndex[row]) + " " +
                                      std::to_string(d.signals.signalPattern[row]);
    }
  }
  // Always five labels, empty or not, so the window's layout does not depend on where the train
  // is.
  for (int k = 0; k < 5; ++k) {
    view.labels.emplace_back("signal" + std::to_string(k + 1), texts[static_cast<size_t>(k)]);
  }
}

}  // namespace

ValueWindowView BuildValueView(Drive& d) {
  ValueWindowView view;
  // A serial master controller's last line.
  if (!d.controls.valueCaption.empty()) view.caption = d.controls.valueCaption;
  const MotionState& m = d.motion;
  const BrakeState& b = d.brake;
  const HandleState& h = d.handles;
  const ProtectionState& p = d.protection;
  const TrainSpec& t = d.train;
  auto add = [&view](const char* name, std::string text) {
    view.labels.emplace_back(name, std::move(text));
  };
  // Tons in four-decimal fixed point, times 1000, gives kilograms: 350000 becomes 35 t, which is
  // 35000 kg. Force in newtons over kilograms is m/s², and times 3.6 it is km/h/s. A zero mass
  // gives 0 instead of a division by zero.
  const long double mass = static_cast<long double>(t.tons) / 10000 * 1000;
  auto accel = [mass](int64_t force) {
    return mass != 0 ? static_cast<long double>(force) / 10000 / mass * 3.6L : 0.0L;
  };
  // brakeRate[1] spread over brake − 1 steps, times the electric brake step. With brake 8, rate
  // 35000 and step 2: 3.5 / 7 × 2 = 1.0 km/h/s. With fewer than two brake positions the value is
  // 0.
  const int steps = t.brake - 1;
  const long double targetDecel =
      steps > 0 ? static_cast<long double>(t.brakeRate[1]) / 10000 / steps * h.elecBrakeStep : 0;

  add("Label42", PrecedingTrainText(d));
  add("Label1", Fixed(m.speedKmh, 1) + " km/h");
  add("Label2", Fixed(Kpa(b.bcPressureM), 0) + "k");
  add("Label11", Fixed(Kpa(b.bcPressureT), 0) + "k");
  add("Label3", Fixed(Kpa(b.sapPressure), 0) + " kPa");
  add("Label4", Fixed(Kpa(b.erPressure), 0) + " kPa");
  add("Label71", Fixed(b.bpPressure, 0) + " kPa");
  add("Label5", Fixed(Kpa(b.mrPressure), 0) + " kPa");
  add("Label69", Fixed(b.elecBrakeCurrent, 0) + "A");
  add("Label30", std::to_string(d.video.videoFrame));
  add("Label31", std::to_string(d.video.recordedSpeedKmh) + " km/h");
  add("Label6", Fixed(accel(m.tractionForce + m.resistForce), 1) + " km/h/s");
  add("Label76", Fixed(accel(m.tractionForce), 1) + " km/h/s");
  add("Label75", Fixed(targetDecel, 1) + " km/h/s");
  add("Label7", Fixed(static_cast<long double>(m.tractionForce) / 10000, 0) + " N");
  add("Label25", Fixed(static_cast<long double>(m.resistForce) / 10000, 0) + " N");
  add("Label23", std::to_string(d.signals.precedingTrainFrame));
  add("Label27", Fixed(static_cast<long double>(m.gradientPermil) / 10000, 0) + " Permil");
  add("Label33", Fixed(m.remainingCm, 0) + " cm");
  add("Label35", Fixed(m.odometerCm / 100, 0) + " m");
  add("Label37",
      Fixed(m.stopTargetCm / 100, 0) + " m " + std::to_string(d.stations.currentStation));
  add("Label40", std::to_string(RoundHalfEven(d.engine.engineSpeed)));
  add("Label8", std::to_string(Nearest((p.patternTargetCm - m.odometerCm) / 100)));
  add("Label9", std::to_string(p.patternTargetSpeed));
  add("Label20", std::to_string(p.patternSpeed));
  add("Label60", std::to_string(p.upcomingLimitM));
  add("Label61", std::to_string(p.upcomingLimit));
  add("Label19", std::to_string(p.upcomingCheckM));
  add("Label41", std::to_string(p.upcomingCheck));
  add("Label21", "Signal now:" + std::to_string(d.signals.nextSignalAspect) +
                     " now2:" + std::to_string(d.signals.lastSignalAspect) +
                     " lim_now:" + std::to_string(p.atsCheckSpeed));
  add("Label44", "P " + std::to_string(m.currentRow) + " " + std::to_string(h.powerHandle) + " " +
                     std::to_string(h.powerNotch) + " B " + std::to_string(b.elecBrakeRow) + " " +
                     std::to_string(h.brakeHandle) + " " + std::to_string(h.brakeStep) + " " +
                     std::to_string(h.sapStep) + " " + std::to_string(h.elecBrakeStep));
  add("Label46", std::to_string(d.video.clipFrame));
  // The emergency latch shows first when both latches are set.
  add("Label48", h.ebLatchA ? "EB" : h.ebLatchC ? "MAX" : "");
  add("Label50", std::to_string(m.ammeterNeedle) + " A");
  add("Label52", "Gn " + std::to_string(d.engine.gear) + " Gp " + std::to_string(h.gearLever));
  add("Label54", std::to_string(d.video.videoMode));
  add("Label56", SignPictureText(d));
  add("Label57", "Sound D:" + std::to_string(t.driveSound.count) +
                     " L:" + std::to_string(d.route.soundData.count) +
                     " M:" + std::to_string(t.engineSound1.count) + " K:1");
  add("Label63", std::to_string(d.loop.frameRate));
  add("Label65", m.adhesionText + " " +
                     Fixed(static_cast<long double>(m.adhesionCoeff) / 10000, 2) + " " +
                     Fixed(static_cast<long double>(m.adhesionLimit) / 10000, 0) + "N");
  SignalLabels(d, view);

  // The bars are truncated toward zero, not rounded like the current.
  view.bars = {static_cast<int>(Kpa(b.bcPressureM)), static_cast<int>(Kpa(b.bcPressureT)),
               static_cast<int>(RoundHalfEven(b.elecBrakeCurrent))};
  SoundDevice& sound = d.services.sound;
  for (int ch = 0; ch < static_cast<int>(view.cells.size()); ++ch) {
    ValueWindowView::Cell& cell = view.cells[static_cast<size_t>(ch)];
    // A channel without a buffer, or one not playing, shows volume 0.
    cell.playing = sound.HasBuffer(ch) && (sound.Status(ch) & SoundDevice::kPlaying) != 0;
    cell.volume = cell.playing ? sound.Volume(ch) : 0;
  }
  // The program's log lines come before the protection's own.
  for (const auto* log : {&d.program.protectionLog, &d.protection.protectionLog}) {
    for (const ProtectionLogLine& line : *log) view.log.push_back(line.Shown());
  }
  view.frozen = h.physicsFrozen;
  return view;
}

void UpdateValueDisplay(Drive& d) {
  Window& window = d.services.window;
  // program.valueWindowShown mirrors what the window was last told, so ShowValueWindow is called
  // once per change and not on every tick.
  if (d.cab.valueWindowShown != d.program.valueWindowShown) {
    d.program.valueWindowShown = d.cab.valueWindowShown;
    window.ShowValueWindow(d.cab.valueWindowShown);
  }
  if (d.cab.valueWindowShown) window.PresentValueWindow(BuildValueView(d));
}

void StringGrid1Click(Drive& d, int cell) {
  // Only indexes inside the square grid stop a channel; any other cell is ignored.
  if (cell >= 0 && cell < ValueWindowView::kGridSide * ValueWindowView::kGridSide) {
    StopChannel(d, cell);
  }
}

void Button1Click(Drive& d) {
  // Read into a scratch route so that a damaged file leaves the drive as it was.
  RouteData fresh;
  Scene scratch;
  try {
    LoadRouteFile(d.inputs.exeDir, d.inputs.routeFileName, d.inputs.trainFileName, d.settings,
                  fresh, scratch);
    SetUpRoute(fresh, d.settings.videoFrameRate);
  } catch (const FatalError& e) {
    d.services.window.MessageBox(e.what());
    return;
  }
  d.route.speedUnits = fresh.speedUnits;
  // Set to -1 whenever new speed units are taken over.
  d.video.speedUnitRow = -1;
}

void Button2Click(Drive& d, const std::string& edit1) {
  int frame = 0;
  const char* first = edit1.data();
  const char* last = first + edit1.size();
  while (first < last && *first == ' ') ++first;
  while (last > first && last[-1] == ' ') --last;
  // Spaces at both ends and a single leading '+' are allowed, and from_chars must use up the rest.
  // " +120 " gives 120. "12a", an empty box and values out of int's range show the message and
  // leave the frame unchanged.
  if (first < last && *first == '+') ++first;
  auto [end, error] = std::from_chars(first, last, frame);
  if (first == last || error != std::errc() || end != last) {
    d.services.window.MessageBox("'" + edit1 + "' は正しい整数値ではありません。");
    return;
  }
  d.video.videoFrame = frame;
}

void Button3Click(Drive& d) { d.handles.physicsFrozen = !d.handles.physicsFrozen; }

void ValueWindowEvent(Drive& d, const InputEvent& event) {
  if (event.name == "StringGrid1") {
    // The grid's event carries the clicked cell index in x.
    StringGrid1Click(d, event.x);
  } else if (event.name == "Button1") {
    Button1Click(d);
  } else if (event.name == "Button2") {
    Button2Click(d, event.text);
  } else if (event.name == "Button3") {
    Button3Click(d);
  } else if (event.name == "Close") {
    // Closed with its own close button: F3 shows it again.
    d.cab.valueWindowShown = false;
    // Clearing both flags keeps UpdateValueDisplay from seeing a change and calling
    // ShowValueWindow on a window that is already closed.
    d.program.valueWindowShown = false;
  }
}

}  // namespace varnok
