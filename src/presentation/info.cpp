#include "presentation/info.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string_view>

#include "data/CommonUtil.h"
#include "drive/drive.h"
#include "presentation/emergency_guidance.h"
#include "presentation/overlay_fit.h"
#include "sound/channels.h"

namespace varnok {

namespace {

constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr uint32_t kBlack = 0xFF000000u;
constexpr uint32_t kHeading = 0xFF9AA4B4u;
constexpr const char* kStallText =
    "エンストしました。変速レバーを変速段に入れてエンジンを再始動してください。";
// After the reason of a protection brake that only the reset key releases.
constexpr const char* kResetHint = "　ブレーキを非常位置にして R キーで復帰";

std::string Format(const char* format, long double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, static_cast<double>(value));
  std::string text = buffer;
  // A value that rounds to zero has no direction: "-0.0 km/h" reads as rolling back.
  if (const size_t minus = text.find('-');
      minus != std::string::npos && text.find_first_of("123456789") == std::string::npos) {
    text[minus] = ' ';
  }
  return text;
}

int Nearest(long double x) { return static_cast<int>(RoundHalfEven(x)); }

// One label of the pane right of the cab view.
struct LabelSpec {
  const char* name;
  const char* designed;
  int x;
  int y;
  int size;
  bool bold;
};

// The pane starts at the cab view's right edge (800) and is 402 wide.
constexpr LabelSpec kLabels[] = {
    {"Label0", "前進", 816, 230, 22, true},
    {"Label1", "P1", 904, 230, 22, true},
    {"Label2", "B1", 816, 262, 22, true},
    {"Label3", "変速", 1040, 230, 22, true},
    {"Label4", "(駅名)", 816, 330, 20, false},
    {"Label6", "自車ドア", 816, 490, 18, false},
    {"Label7", "00:00:00", 816, 420, 26, true},
    {"Label8", "", 816, 562, 18, false},
    {"Label9", "乗降完了", 816, 518, 18, false},
    {"Label10", "75km/h制限まで100m", 816, 168, 18, false},
    {"Label11", "0.0 km/h", 816, 26, 34, true},
    {"Label12", "0 m", 816, 102, 26, true},
    {"Label13", "前駅", 816, 364, 18, false},
    {"Label14", "次駅", 1016, 364, 18, false},
    {"Label15", "最高 110 km/h", 1040, 40, 18, false},
};
constexpr int kLabelCount = static_cast<int>(std::size(kLabels));

// Small captions that tell the driver what each value is, each over the
// labels it names (indices into kLabels, -1 for none): shown while one of
// them has something to say, so that no caption stands over nothing.
struct Heading {
  const char* text;
  int x;
  int y;
  std::array<int, 4> labels;
};
constexpr int kDoorHeading = 7;
constexpr Heading kHeadings[] = {
    {"速度", 816, 10, {10, 14, -1, -1}},       {"停止位置まで", 816, 86, {11, -1, -1, -1}},
    {"制限・照査", 816, 152, {9, -1, -1, -1}}, {"ハンドル", 816, 214, {0, 1, 2, 3}},
    {"駅", 816, 314, {4, 12, 13, -1}},         {"→", 990, 364, {12, -1, -1, -1}},
    {"時刻", 816, 404, {6, -1, -1, -1}},       {"ドア・乗降", 816, 474, {5, 8, -1, -1}},
    {"信号", 816, 546, {7, -1, -1, -1}},
};
// With a conductor aboard the boarding label gives the length of the train.
constexpr const char* kFormationHeading = "編成";

SceneText MakeText(const std::string& text, int x, int y, int size, uint32_t colour, bool bold) {
  SceneText t;
  t.text = text;
  t.x = x;
  t.y = y;
  t.size = size;
  t.colour = colour;
  t.bold = bold;
  return t;
}

// Form font sizes are points; the screen has 96 pixels to the inch.
int PointsToPixels(int points) { return static_cast<int>(RoundHalfAway(points * 96.0L / 72.0L)); }

bool In(int value, std::initializer_list<int> set) {
  return std::find(set.begin(), set.end(), value) != set.end();
}

struct GuidanceLine {
  std::string text;
  int width = 0;
};

struct GuidanceLayout {
  int points = 0;
  std::vector<GuidanceLine> lines;
};

// Byte length of the UTF-8 sequence that starts with `lead`.
size_t CodePointLength(unsigned char lead) {
  return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

// Lines of at most `room` pixels. A line breaks first after the cause's
// colon, then after the last space or "、" that fits, and only where neither
// fits between two characters (Japanese allows that).
std::vector<GuidanceLine> WrapGuidance(const std::string& text, int room,
                                       const std::function<int(const std::string&)>& width) {
  std::vector<GuidanceLine> lines;
  std::string rest = text;
  while (!rest.empty()) {
    const int whole = width(rest);
    if (whole <= room) {
      lines.push_back({rest, whole});
      break;
    }
    size_t fits = 0;    // bytes of the longest head that fits
    size_t colon = 0;   // bytes up to the cause's colon inside it
    size_t broken = 0;  // bytes up to the last break inside it
    for (size_t at = 0; at < rest.size();) {
      const size_t next = std::min(rest.size(), at + CodePointLength(rest[at]));
      if (width(rest.substr(0, next)) > room) break;
      fits = next;
      const std::string_view piece(rest.data() + at, next - at);
      if (piece == ":" && colon == 0) colon = next;
      if (piece == " " || piece == "、" || piece == "。") broken = next;
      at = next;
    }
    if (fits == 0) fits = std::min(rest.size(), CodePointLength(rest[0]));
    // A break in the first third of the line would waste the rest of it.
    const size_t cut = colon * 3 >= fits && colon > 0 ? colon : broken * 3 >= fits ? broken : fits;
    std::string head = rest.substr(0, cut);
    while (!head.empty() && head.back() == ' ') head.pop_back();
    rest.erase(0, cut);
    while (!rest.empty() && rest.front() == ' ') rest.erase(0, 1);
    lines.push_back({head, width(head)});
  }
  return lines;
}

// The guidance whole inside the video: on one line when it fits, else on two
// at its own size, else smaller, down to two thirds of it.
GuidanceLayout LayOutGuidance(const Drive& d, const std::string& text, int points, int videoWidth) {
  const int shadow = Nearest(videoWidth * 0.002L);
  const int room = videoWidth - 2 * Nearest(videoWidth * 0.02L) - shadow;
  GuidanceLayout layout;
  for (int p = points; p >= std::max(1, points * 2 / 3); --p) {
    auto width = [&](const std::string& s) {
      SceneText t = MakeText(s, 0, 0, PointsToPixels(p), 0xFFFFFFFFu, true);
      t.italic = true;
      return d.services.window.TextWidth(t);
    };
    layout.points = p;
    layout.lines = WrapGuidance(text, room, width);
    if (layout.lines.size() <= 2) break;
  }
  return layout;
}

}  // namespace

std::string FormatSpeedText(long double speedKmh) { return Format("%5.1f", speedKmh) + " km/h"; }

std::string FormatDistanceText(long double remainingCm) {
  const long double m = remainingCm / 100;
  const long double magnitude = std::fabs(remainingCm);
  const char* format = magnitude > 1000 ? "%5.0f" : magnitude <= 500 ? "%5.2f" : "%5.1f";
  return Format(format, m) + " m";
}

const std::string& InfoLabelText(const Drive& d, int k) {
  static const std::string kEmpty;
  const auto& labels = d.settings.infoLabels;
  return k >= 0 && k < static_cast<int>(labels.size()) ? labels[static_cast<size_t>(k)] : kEmpty;
}

void UpdateLineSpeedText(Drive& d) {
  const auto& stations = d.route.stations;
  const long double cm = d.motion.odometerCm;
  for (int i = 0; i + 1 < stations.count; ++i) {
    if (stations[i].position <= cm && cm < stations[i + 1].position) {
      d.texts.maxSpeedText = "最高" + std::to_string(stations[i].maxspeed);
    }
  }
}

void UpdateSpeedTexts(Drive& d) {
  d.texts.speedText = FormatSpeedText(d.motion.speedKmh);
  d.texts.distanceText = FormatDistanceText(d.motion.remainingCm);
}

void UpdateLimitTexts(Drive& d) {
  TextState& t = d.texts;
  const ProtectionState& p = d.protection;
  const long double speed = d.motion.speedKmh;
  const long double toTarget = p.patternTargetCm - d.motion.odometerCm;
  t.limitText.clear();
  t.limitText2.clear();
  if (p.patternTargetSpeed == 1 && speed > 1 && toTarget > 0) {
    t.limitText = InfoLabelText(d, 2);
  } else if (p.patternSpeed - speed < 30 && p.patternTargetSpeed == 10 && speed > 10 &&
             toTarget > 0) {
    t.limitText =
        "10km/h " + InfoLabelText(d, 3) + std::to_string(Nearest((toTarget - 500) / 100)) + "m";
  } else if (p.upcomingLimit != 999 && p.upcomingLimitM != 999) {
    t.limitText = std::to_string(p.upcomingLimit) + "km/h " + InfoLabelText(d, 4) +
                  std::to_string(p.upcomingLimitM) + "m";
    if (p.secondLimit != 999) {
      t.limitText2 =
          InfoLabelText(d, 5) + std::to_string(p.secondLimit) + "km/h " + InfoLabelText(d, 7) + ")";
    }
  } else if (p.upcomingCheck != 999 && p.upcomingCheckM != 999) {
    t.limitText =
        std::to_string(p.upcomingCheck) + "km/h 照査まで" + std::to_string(p.upcomingCheckM) + "m";
    if (p.secondLimit != 999) {
      t.limitText2 =
          InfoLabelText(d, 5) + std::to_string(p.secondLimit) + "km/h " + InfoLabelText(d, 6) + ")";
    }
  }
}

std::string BuildGuidance(Drive& d) {
  auto T = [&d](int k) { return "0" + InfoLabelText(d, k); };
  const int a = Nearest(d.motion.speedKmh);
  const HandleState& h = d.handles;
  const ProtectionState& p = d.protection;
  const RouteData& route = d.route;
  std::string code;

  // 1. Standing in a one-man stop window with the doors closed.
  for (int i = 0; i < route.stations.count; ++i) {
    const StationData& s = route.stations[i];
    if (s.trntype != 0 || d.stations.inStopWindow[static_cast<size_t>(i)] != 1 ||
        d.stations.doorsOpen != 0 || a >= 1 || route.oneManMode == 0) {
      continue;
    }
    if (s.person == 0 && d.stations.doorSideSelection == 1) {
      code = T(8);
    } else if (s.person == 1 && d.stations.doorSideSelection == 0) {
      code = T(9);
    } else {
      code = "0";
    }
  }
  // 2. Power during a station clip.
  if (d.video.videoMode == 1 && h.powerHandle > 0) code = T(10);
  // 3. Protection switched off.
  if (p.atsPowerOn == 0 && d.program.options.optAts == 0 && h.powerHandle > 1) code = T(20);
  // 4. Standing just before the first movie stop: the end of the line.
  if (route.movieStop.count > 0) {
    const int f = route.movieStop[0];
    if (a == 0 && f - 200 < d.video.videoFrame && d.video.videoFrame <= f) code = T(21);
  }
  // 5. Protection brakes, alarms and what lies ahead. A brake the protection
  // raised says why; standing, how the reset key releases it.
  std::string cause = h.ebLatchA ? p.emergencyCause : std::string();
  if (cause.empty() && h.ebLatchC) cause = p.serviceCause;
  const bool resettable = h.ebLatchA || (h.ebLatchC && p.atsPState >= 2);
  if (!cause.empty()) {
    code = "0" + cause;
    if (a == 0 && resettable && d.stations.runEnded == 0) code += kResetHint;
  } else if (h.ebLatchC) {
    if (p.atsPState >= 2) code = a != 0 ? T(11) : T(12);
  } else if (h.ebLatchA) {
    if (p.atsAlarm == 1 && a != 0) {
      code = T(11);
    } else if (p.atsPState >= 2) {
      code = T(11);
    } else if (a == 0) {
      code = T(12);
    }
  } else if (ChannelPlaying(d, d.train.soundAts2) && a == 0) {
    code = T(23);
  } else if (p.atsAlarm == 1 && p.atsPowerOn == 1 && d.train.atsTime > 0) {
    code = T(13);
  } else if (h.ebDeviceTicks > 600) {
    code = T(14);
  } else {
    const int aspect = d.signals.nextSignalAspect;
    if (In(aspect, {8, 11, 14, 19, 23, 27, 31}) && a > 55) code = T(15);
    if (In(aspect, {15, 24}) && a > 75) code = T(16);
    if (In(aspect, {18, 22}) && a > 25) code = T(17);
    const long double speed = d.motion.speedKmh;
    const long double remaining = d.motion.remainingCm;
    if ((speed / 5) * (speed / 3.6L) > remaining / 100 - 125 && remaining > 25000) {
      code = code.empty() ? T(18) : code + InfoLabelText(d, 18);
    }
  }
  // 6. The engine stalled under power.
  if (h.powerHandle > 0 && d.engine.engineState == 0 && a == 0)
    code = std::string("0") + kStallText;
  return code;
}

void UpdateGuidance(Drive& d) {
  std::string code = BuildGuidance(d);
  TextState& t = d.texts;
  if (code == t.guidanceCode) return;
  t.guidanceCode = std::move(code);
  if (t.guidanceCode.empty()) {
    t.commentaryText.clear();
  } else if (t.guidanceCode[0] == '0') {
    t.commentaryText = t.guidanceCode.substr(1);
  }
  // The next frame decodes the picture again and writes the new text on it.
  d.video.shownFrame = d.video.videoFrame - 1;
}

void CreateInfoLabels(Drive& d) {
  std::vector<SceneText>& texts = d.cabView.texts;
  d.cab.infoLabelBase = static_cast<int>(texts.size());
  for (const LabelSpec& spec : kLabels) {
    texts.push_back(MakeText(spec.designed, spec.x, spec.y, spec.size, kWhite, spec.bold));
  }
  for (const Heading& heading : kHeadings) {
    texts.push_back(MakeText(heading.text, heading.x, heading.y, 13, kHeading, false));
  }
  ShowInfoLabels(d, d.cab.infoLabelsShown);
}

void ShowInfoLabels(Drive& d, bool shown) {
  d.cab.infoLabelsShown = shown;
  if (d.cab.infoLabelBase < 0) return;
  const size_t first = static_cast<size_t>(d.cab.infoLabelBase);
  const size_t last = first + std::size(kLabels) + std::size(kHeadings);
  for (size_t i = first; i < last && i < d.cabView.texts.size(); ++i) {
    d.cabView.texts[i].visible = shown;
  }
}

void UpdateLabels(Drive& d) {
  if (d.program.options.optMoji != 1 || d.cab.infoLabelBase < 0) return;
  const TextState& t = d.texts;
  const int oneMan = d.route.oneManMode;
  const std::string doors =
      oneMan != 0 && d.route.doorSideTextSwitch == 1 ? t.doorStatusText : std::string();
  const std::string& boarding = oneMan == 0 || (oneMan > 0 && !t.boardingText.empty())
                                    ? t.boardingText
                                    : d.signals.trafficSignalText;
  const std::string captions[kLabelCount] = {
      t.reverserText,
      t.powerText,
      t.brakeText,
      t.handleModeText,
      t.nextStationText,
      doors,
      d.clock.clockText,
      d.signals.trafficDistanceText,
      boarding,
      t.limitText,
      t.speedText,
      t.distanceText,
      t.prevStationName,
      t.nextStopName,
      t.maxSpeedText + " km/h",
  };
  for (int k = 0; k < kLabelCount; ++k) {
    d.cabView.texts[static_cast<size_t>(d.cab.infoLabelBase + k)].text = captions[k];
  }
  for (size_t h = 0; h < std::size(kHeadings); ++h) {
    const Heading& heading = kHeadings[h];
    bool said = false;
    for (int k : heading.labels) said |= k >= 0 && !captions[k].empty();
    const char* text = h == kDoorHeading && oneMan == 0 ? kFormationHeading : heading.text;
    d.cabView.texts[static_cast<size_t>(d.cab.infoLabelBase + kLabelCount) + h].text =
        said ? text : "";
  }
  if (!d.cab.captionFromLine) {
    d.cab.captionFromLine = true;
    d.services.window.SetTitle(d.route.lineName);
  }
}

std::vector<LabelCaption> InfoLabelCaptions(const Drive& d) {
  std::vector<LabelCaption> out;
  for (int k = 0; k < kLabelCount; ++k) {
    const SceneText* text = nullptr;
    if (d.cab.infoLabelBase >= 0) {
      const size_t index = static_cast<size_t>(d.cab.infoLabelBase + k);
      if (index < d.cabView.texts.size()) text = &d.cabView.texts[index];
    }
    out.push_back(
        {kLabels[k].name, text ? text->text : kLabels[k].designed, text ? text->visible : false});
  }
  return out;
}

namespace {

// Everything the overlay depends on besides the picture.
std::string OverlayInputs(const Drive& d) {
  const TextState& t = d.texts;
  const DisplayOptions& o = d.program.options;
  std::string key;
  for (const std::string* s :
       {&t.commentaryText, &t.speedText, &t.maxSpeedText, &t.reverserText, &t.powerText,
        &t.brakeText, &t.handleModeText, &t.limitText, &t.limitText2,
        &d.signals.trafficDistanceText, &d.signals.trafficSignalText, &t.boardingText,
        &t.nextStationText, &d.clock.clockText, &t.doorStatusText}) {
    key += *s;
    key += '\n';
  }
  key += std::to_string(o.optMoji) + std::to_string(o.optInformation) +
         std::to_string(d.route.oneManMode != 0);
  key += '\n' + EmergencyGuidance(d);
  return key;
}

}  // namespace

void DrawVideoOverlay(Drive& d) {
  TextState& t = d.texts;
  std::string inputs = OverlayInputs(d);
  if (d.cabView.videoVersion == t.overlayVideoVersion && inputs == t.overlayInputs) return;
  t.overlayVideoVersion = d.cabView.videoVersion;
  t.overlayInputs = std::move(inputs);

  const long double W = d.settings.videoWidth;
  const long double H = d.settings.videoHeight;
  const DisplayOptions& o = d.program.options;
  const int shadow = Nearest(W * 0.002L);
  std::vector<SceneText>& out = t.overlayTexts;
  out.clear();
  // Black first, shifted right and down; white on top.
  auto write = [&](const std::string& text, int points, int x, int y) {
    SceneText white = MakeText(text, x, y, PointsToPixels(points), kWhite, true);
    white.italic = true;
    SceneText black = white;
    black.colour = kBlack;
    black.x += shadow;
    black.y += shadow;
    out.push_back(black);
    out.push_back(white);
    return white;
  };

  // A brake demand's way out is shown even with the commentary off. It is
  // written last, over everything else on the video.
  const std::string emergency = EmergencyGuidance(d);
  const std::string& guidance =
      !emergency.empty() || o.optInformation != 0 ? emergency : t.commentaryText;
  if (o.optMoji == 0) {
    const int small = Nearest(W * 0.017L);
    auto at = [&](const std::string& text, long double fx, long double fy, int points) {
      write(text, points, Nearest(W * fx), Nearest(H * fy));
    };
    at(t.speedText, 0.8L, 0.84L, Nearest(W * 0.02L));
    at(t.maxSpeedText, 0.7L, 0.92L, small);
    at(t.reverserText, 0.8L, 0.92L, small);
    at(t.powerText, 0.87L, 0.92L, small);
    at(t.brakeText, 0.92L, 0.92L, small);
    at(t.handleModeText, 0.7L, 0.85L, small);
    if (!t.limitText.empty()) at(t.limitText, 0.7L, 0.78L, small);
    if (!t.limitText2.empty()) at(t.limitText2, 0.7L, 0.72L, small);
    // The traffic-signal texts stack upwards above the boarding text.
    int y = Nearest(H * 0.8L);
    const int step = Nearest(H * 0.06L);
    for (const std::string* text : {&d.signals.trafficDistanceText, &d.signals.trafficSignalText}) {
      if (text->empty()) continue;
      y -= step;
      write(*text, small, Nearest(W * 0.01L), y);
    }
    at(t.boardingText, 0.01L, 0.8L, small);
    at(t.nextStationText, 0.01L, 0.86L, small);
    at(d.clock.clockText, 0.01L, 0.92L, small);
    if (d.route.oneManMode != 0) at(t.doorStatusText, 0.15L, 0.92L, small);
  }
  // An empty text writes nothing.
  std::erase_if(out, [](const SceneText& text) { return text.text.empty(); });
  FitOverlayInVideo(d, out);
  d.cabView.videoTexts = out;

  out.clear();
  if (!guidance.empty()) {
    const std::string key = guidance + '\n' + std::to_string(Nearest(W));
    if (key != t.guidanceLaidOut) {
      const GuidanceLayout layout = LayOutGuidance(d, guidance, Nearest(W * 0.015L), Nearest(W));
      t.guidanceLaidOut = key;
      t.guidancePoints = layout.points;
      t.guidanceLines.clear();
      for (const GuidanceLine& line : layout.lines)
        t.guidanceLines.emplace_back(line.text, line.width);
    }
    const int lines = static_cast<int>(t.guidanceLines.size());
    const int pitch = Nearest(PointsToPixels(t.guidancePoints) * 1.25L);
    // At the top it hangs down from its place; at the bottom (text mode) it
    // stacks upwards, so either way it stays inside the picture.
    const int y0 = o.optMoji == 0 ? Nearest(H * 0.05L) : Nearest(H * 0.9L) - (lines - 1) * pitch;
    t.guidanceWidth = 0;
    for (int i = 0; i < lines; ++i) {
      const auto& [text, width] = t.guidanceLines[static_cast<size_t>(i)];
      write(text, t.guidancePoints, Nearest((W - width) / 2), y0 + i * pitch);
      t.guidanceWidth = std::max(t.guidanceWidth, width);
    }
  }
  d.cabView.videoTopTexts = out;
}

void UpdateSimpleCab(Drive& d) {
  constexpr uint32_t kLampWhite = 0xFFFFFFu;
  SimpleCabIndication& k = d.cab.kantan;
  const int power = d.handles.powerHandle;
  const int brake = d.handles.brakeHandle;
  k.KN = power == 0 && brake == 0 ? 0x00FF00u : kLampWhite;
  for (int n = 1; n <= 5; ++n) k.KP[n - 1] = power >= n ? 0xFFFF00u : kLampWhite;
  for (int n = 1; n <= 8; ++n) k.KB[n - 1] = brake <= -n ? 0xFF0000u : kLampWhite;
}

}  // namespace varnok
