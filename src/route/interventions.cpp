#include "route/interventions.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "data/CommonUtil.h"

namespace varnok {

namespace {

// The speed as it exceeded `over` (km/h; what it was checked against): in
// whole km/h where that shows the excess, otherwise to the tenth above, so
// that "速度45 制限45" never hides an overspeed.
std::string SpeedShown(long double kmh, int over) {
  const long double whole = RoundHalfAway(kmh);
  if (over <= 0 || whole > over || kmh <= over) return std::to_string(static_cast<int64_t>(whole));
  const long double tenths = std::ceil(kmh * 10 - 1e-9L) / 10;
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", static_cast<double>(tenths));
  return text;
}

}  // namespace

std::string InterventionMessage(const InterventionFacts& f) {
  const bool patternBrake =
      f.what == Intervention::kPatternBrake || f.what == Intervention::kPatternStopBrake;
  const bool checked =
      patternBrake || f.what == Intervention::kPointCheck ||
      f.what == Intervention::kStretchAlarm || f.what == Intervention::kStretchBrake ||
      f.what == Intervention::kLineSpeedBrake || f.what == Intervention::kLineSpeedEmergency ||
      f.what == Intervention::kCabSignalBrake;
  const int over = !checked ? 0 : patternBrake ? std::max(f.limit, f.pattern) : f.limit;
  const std::string speed = " 速度" + SpeedShown(f.speedKmh, over);
  const std::string limit = " 制限" + std::to_string(f.limit);
  const std::string pattern = " パターン" + std::to_string(f.pattern);
  const std::string limitKmh = std::to_string(f.limit) + "km/h";
  constexpr const char* kEmergency = "によって非常ブレーキ";
  constexpr const char* kService = "によって常用最大ブレーキ";
  switch (f.what) {
    case Intervention::kPatternBrake:
      return limitKmh + "照査によってブレーキ" + speed + pattern;
    case Intervention::kPatternStopBrake:
      return limitKmh + "照査によって停止ブレーキ" + speed + pattern;
    case Intervention::kPointCheck:
      // A row that waits for a signal's stop aspect may fire long after its
      // point: the signal says why.
      return (f.detail > 0 ? "信号" + std::to_string(f.detail) + "停止中の地点照査" : "地点照査") +
             kEmergency + speed + limit;
    case Intervention::kStretchAlarm:
      return "区間照査" + (kEmergency + speed) + limit;
    case Intervention::kStretchBrake:
      return "区間照査" + (kService + speed) + limit;
    case Intervention::kLineSpeedBrake:
      return "線区最高速度照査" + (kService + speed) + limit;
    case Intervention::kLineSpeedEmergency:
      return "線区最高速度照査" + (kEmergency + speed) + limit;
    case Intervention::kAlarmNotConfirmed:
      return "ATS警報の確認なし(" + std::to_string(f.detail) + "秒)" + kEmergency + speed;
    case Intervention::kStopSignalPassed:
      return "停止信号通過" + (kEmergency + speed);
    case Intervention::kCabSignalStop:
      return "ATC停止信号" + (kEmergency + speed);
    case Intervention::kCabSignalBrake:
      return "ATC信号照査" + (kService + speed) + limit;
    case Intervention::kEndOfLine:
      return "線路終端" + (kEmergency + speed);
  }
  return {};
}

}  // namespace varnok
