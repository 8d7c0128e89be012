#include "presentation/emergency_guidance.h"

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
  return {};
}

}  // namespace varnok
