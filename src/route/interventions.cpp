#include "route/interventions.h"

#include "data/CommonUtil.h"

namespace varnok {

std::string InterventionMessage(const InterventionFacts& f) {
  const std::string speed = " 速度" + std::to_string(RoundHalfAway(f.speedKmh));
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
