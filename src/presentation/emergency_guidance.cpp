#include "presentation/emergency_guidance.h"

#include <cmath>
#include <cstdio>

#include "drive/drive.h"

namespace varnok {

namespace {

// Releasing a protection brake: the reset only takes with the handle in
// emergency and the train standing.
constexpr const char* kResetKeys = "停車後、0 (非常) にして r (ATS復帰)、5 で緩めてください";

// Whether the emergency brake of latch A came from train protection rather
// than the roll-back guard: the protection leaves its alarm or pattern set.
bool FromProtection(const Drive& d) {
  const ProtectionState& p = d.protection;
  return p.atsAlarm == 1 || p.atsPState >= 2 || p.cabSignalLatch == 1 || p.atsCheckSpeed == 0 ||
         d.train.back != 1;
}

// The protection's own account of why it braked (which check, at what
// speed), when it gave one.
std::string Named(const std::string& cause, const char* otherwise) {
  return cause.empty() ? otherwise : cause;
}

// A train that overran its stop and stands past the window (doors closed)
// is set back: reverser to the rear, a little power, stop in the window.
std::string SetBackGuidance(const Drive& d) {
  const StationState& s = d.stations;
  const int i = s.nextStopStation;
  if (i < 0 || i >= d.route.stations.count || s.doorsOpen != 0 || s.runEnded != 0) return {};
  const StationData& st = d.route.stations[i];
  if (st.trntype == 1 || s.arrived[static_cast<size_t>(i)] != 0) return {};
  const long double past = -d.motion.remainingCm;  // cm beyond the stop position
  if (past <= st.genkai) return {};
  const long double v = d.motion.speedKmh;
  char metres[32];
  std::snprintf(metres, sizeof metres, "%.1f", static_cast<double>(past / 100));
  char window[32];
  std::snprintf(window, sizeof window, "%.1f", st.genkai / 100.0);
  if (v < 0 || d.handles.reverser == -1) {
    return std::string("停止位置まで ") + metres + " m 戻ってください (範囲 ±" + window + " m)";
  }
  if (std::fabs(v) >= 0.5L) return {};
  return std::string("停止位置を ") + metres +
         " m 過ぎています: 逆転器を後 (b) にして少し力行し、停止位置 (±" + window +
         " m) まで戻ってください";
}

}  // namespace

std::string EmergencyGuidance(const Drive& d) {
  const HandleState& h = d.handles;
  const ProtectionState& p = d.protection;
  if (h.ebLatchA) {
    return Named(p.emergencyCause,
                 FromProtection(d) ? "ATSの非常ブレーキ" : "転動防止の非常ブレーキ") +
           ": " + kResetKeys;
  }
  if (h.ebLatchC) {
    if (p.atsPState >= 3) {
      return Named(p.serviceCause, "ATS-Pの停止パターンでブレーキ") + ": " + kResetKeys;
    }
    if (p.atsPState == 2) {
      return Named(p.serviceCause, "ATS-Pのパターンでブレーキ") + ": 速度が下がると緩みます";
    }
    return Named(p.serviceCause, "速度超過でブレーキ") + ": 制限速度より下がると緩みます";
  }
  if (h.ebLatchB) return "デッドマン装置の非常ブレーキ: 0 (非常) で解除し、5 で緩めてください";
  if (h.ebDeviceTicks > 600) return "デッドマン装置: 何かキーを押してください";
  return SetBackGuidance(d);
}

}  // namespace varnok
