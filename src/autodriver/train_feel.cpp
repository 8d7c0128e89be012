#include "autodriver/train_feel.h"

#include <algorithm>
#include <cmath>

#include "drive/drive.h"
#include "route/route_setup.h"

namespace varnok {

namespace {

constexpr long double kTickSeconds = 0.1L;
constexpr long double kGravity = 9.8L;
// Gravity along the track per mille of gradient, in km/h/s.
constexpr long double kGravityPerPermil = 9.80665L / 1000 * 3.6L;
// How quickly the feel follows a new reading: a weaker brake than expected
// is believed at once, a stronger one only slowly.
constexpr long double kWeakerWeight = 0.3L;
constexpr long double kStrongerWeight = 0.15L;
constexpr long double kPowerWeight = 0.3L;
constexpr long double kBinKmh = 5;
// A cylinder pressure that changed by less than this in a tick (kPa) has settled.
constexpr long double kSteadyKpa = 0.5L;
// A braking curve keeps a quarter of the service brake in hand.
constexpr long double kPlanShare = 0.75L;

long double Tonnes(int64_t fixed) { return static_cast<long double>(fixed) / 10000; }

}  // namespace

void ReadLine(Drive& d) {
  AutoDriverState& a = d.autodriver;
  a.limits.clear();
  a.slopes.clear();
  const RouteData& r = d.route;
  // A limit holds until the last car has passed its end.
  const long double trainCm = static_cast<long double>(d.train.cars) * d.train.length * 100;
  for (int i = 0; i < r.speedLimits.count; ++i) {
    const SpeedLimitData& s = r.speedLimits[i];
    if (s.limit <= 0) continue;
    long double from = s.startCm;
    long double to = FrameToCm(r, s.endFrame);
    if (to < from) std::swap(from, to);
    a.limits.push_back({from, to + trainCm, static_cast<long double>(s.limit)});
  }
  for (int i = 0; i < r.stations.count; ++i) {
    const StationData& s = r.stations[i];
    if (s.maxspeed <= 0) continue;
    const long double from = i == 0 ? -1e12L : s.position;
    const long double to = i + 1 < r.stations.count ? r.stations[i + 1].position : 1e12L;
    a.limits.push_back({from, to, static_cast<long double>(s.maxspeed)});
  }
  for (int i = 0; i < r.slopes.count; ++i) {
    const SlopeData& s = r.slopes[i];
    long double from = FrameToCm(r, s.startFrame);
    long double to = FrameToCm(r, s.endFrame);
    if (to < from) std::swap(from, to);
    a.slopes.push_back({from, to, static_cast<long double>(s.gradient) / 10000});
  }
  a.limitIndex.Build(a.limits);
  a.slopeIndex.Build(a.slopes);
  a.lineRead = true;
}

long double LimitAt(const Drive& d, long double cm) {
  const long double limit = d.train.maxSpeed > 0 ? d.train.maxSpeed : 1000;
  return std::min(limit, d.autodriver.limitIndex.LeastAt(cm));
}

long double GravityAt(const Drive& d, long double cm) {
  const AutoDriverState::Stretch* s = d.autodriver.slopeIndex.FirstAt(cm);
  return s ? -s->value * kGravityPerPermil : 0;
}

long double GravityHere(const Drive& d) {
  return -static_cast<long double>(d.motion.gradientPermil) / 10000 * kGravityPerPermil;
}

long double SteepestDescent(const Drive& d, long double fromCm, long double toCm) {
  // The steepest descent is where the gradient is least.
  const long double least = d.autodriver.slopeIndex.LeastOver(fromCm, toCm);
  return std::max<long double>(0, -least * kGravityPerPermil);
}

long double MeanGravity(const Drive& d, long double fromCm, long double toCm) {
  if (toCm - fromCm < 1) return GravityAt(d, fromCm);
  return -d.autodriver.slopeIndex.Area(fromCm, toCm) / (toCm - fromCm) * kGravityPerPermil;
}

long double MeanGravityOnTrain(const Drive& d, long double fromCm, long double toCm) {
  const long double trainCm = static_cast<long double>(d.train.cars) * d.train.length * 100;
  if (trainCm <= 0) return MeanGravity(d, fromCm, toCm);
  return -d.autodriver.slopeIndex.MeanOverWindow(fromCm, std::max(fromCm, toCm), trainCm) *
         kGravityPerPermil;
}

long double FullServiceDecel(const Drive& d) {
  const TrainSpec& t = d.train;
  const long double atEb = static_cast<long double>(t.brakeRate[0]) / 10000;
  long double decel = atEb;
  if (t.ebPress > 0 && t.maxPress > 0) decel = atEb * t.maxPress / t.ebPress;
  // The brake acts on the cars' own mass; a load on top slows it.
  const long double braked = Tonnes(t.mt) + Tonnes(t.tt);
  if (braked > 0 && t.tons > 0) decel *= std::min<long double>(1, braked / Tonnes(t.tons));
  return decel > 0.3L ? decel : 3.0L;
}

long double ServiceDecel(const Drive& d) { return FullServiceDecel(d) * d.autodriver.brakeScale; }

long double PlanDecel(const Drive& d, long double fromCm, long double toCm) {
  const long double service = ServiceDecel(d);
  // The automatic air brake builds up slowly: plan further ahead with it.
  const long double comfort = service * (d.train.brakeType == 0 ? 0.45L : 0.6L);
  const long double reserve = kPlanShare * (service - SteepestDescent(d, fromCm, toCm));
  return std::max(kLeastPlanDecel, std::min(comfort, reserve));
}

long double ResistanceDecel(const Drive& d, long double kmh) {
  const TrainSpec& t = d.train;
  const long double tons = Tonnes(t.tons);
  if (tons <= 0) return 0;
  const long double v = std::fabs(kmh);
  const long double kgf =
      1.32L * tons + 0.0164L * v * tons + (0.028L + 0.0078L * std::max(0, t.cars - 1)) * v * v;
  return kgf * kGravity / (tons * 1000) * 3.6L;
}

long double ResistanceToRest(const Drive& d, long double kmh) {
  // Weighed as the brake shoes' grip is; exact for a resistance that grows
  // with the square of the speed.
  return (2 * ResistanceDecel(d, kmh / 2) + ResistanceDecel(d, kmh)) / 3;
}

long double ShoeGrip(const Drive& d, long double kmh) {
  const TrainSpec& t = d.train;
  const long double full = static_cast<long double>(t.brakeRate[2]) / 10000;
  const long double v = std::fabs(kmh);
  if (v >= full || full <= 0) return 1;
  const long double R = t.brakeRate2;
  auto f = [R](long double x) { return 0.25L * (0.01L * x + 1) / (R * x + 1); };
  return f(v) / f(full);
}

long double ShoeGripToRest(const Drive& d, long double kmh) {
  // Each speed counts by the way run at it, which grows with the speed: at
  // half the speed now twice, and at the speed now once.
  return (2 * ShoeGrip(d, kmh / 2) + ShoeGrip(d, kmh)) / 3;
}

long double RatedAccel(const Drive& d, long double kmh) {
  const TrainSpec& t = d.train;
  const long double tons = Tonnes(t.tons);
  if (t.engineType != 0 || t.engine.count < 2 || tons <= 0 || t.power <= 0) return 0;
  const long double v = std::max<long double>(0, kmh);
  // The gear that pulls hardest at this speed (an automatic gearbox picks
  // much the same one); from a stand no more than the second notch pulls.
  long double kgf = 0;
  for (int g = 1; g < t.engine.count; ++g) {
    const EngineData& e = t.engine[g];
    if (v >= e.s3) continue;
    const long double f =
        v < e.s2
            ? (e.s2 == e.s1 ? e.f1 : e.f1 + (e.f2 - e.f1) / (e.s2 - e.s1) * std::fabs(v - e.s1))
            : (e.s3 == e.s2 ? e.f2 : e.f2 + (e.f3 - e.f2) / (e.s3 - e.s2) * (v - e.s2));
    kgf = std::max(kgf, f);
  }
  if (v < t.powerJerk) kgf *= std::min(t.power, 2) / static_cast<long double>(t.power);
  return std::max<long double>(0, kgf * kGravity / (tons * 1000) * 3.6L - ResistanceDecel(d, v));
}

long double PowerAccel(const Drive& d, long double kmh) {
  const auto& felt = d.autodriver.powerAccel;
  const int bins = static_cast<int>(felt.size());
  const int bin =
      std::clamp(static_cast<int>(std::max<long double>(0, kmh) / kBinKmh), 0, bins - 1);
  if (felt[static_cast<size_t>(bin)] > 0) return felt[static_cast<size_t>(bin)];
  if (const long double rated = RatedAccel(d, kmh); rated > 0) {
    // The train file, held to the train as felt at the nearest speed.
    for (int k = 1; k < bins; ++k) {
      for (const int b : {bin - k, bin + k}) {
        if (b < 0 || b >= bins || felt[static_cast<size_t>(b)] <= 0) continue;
        const long double there = RatedAccel(d, (b + 0.5L) * kBinKmh);
        if (there > 0.05L) {
          return rated * std::clamp(felt[static_cast<size_t>(b)] / there, 0.5L, 1.5L);
        }
      }
    }
    return rated;
  }
  // Above what it has felt the power falls off with speed; below, the
  // lowest reading stands.
  for (int b = bin - 1; b >= 0; --b) {
    if (felt[static_cast<size_t>(b)] > 0) {
      const long double at = (b + 0.5L) * kBinKmh;
      return felt[static_cast<size_t>(b)] * at / std::max(at, kmh);
    }
  }
  for (int b = bin + 1; b < bins; ++b) {
    if (felt[static_cast<size_t>(b)] > 0) return felt[static_cast<size_t>(b)];
  }
  return std::min<long double>(2.0L, 80 / std::max<long double>(1, kmh));
}

int BrakeSettleTicks(const Drive& d) { return 4 + std::max(0, d.train.brakeDelay) / 100; }

void Feel(Drive& d) {
  AutoDriverState& a = d.autodriver;
  const HandleState& h = d.handles;
  const long double v = d.motion.speedKmh;
  a.feltDecel = 0.7L * a.feltDecel + 0.3L * (a.lastSpeedKmh - v) / kTickSeconds;
  a.lastSpeedKmh = v;
  const int step = h.powerHandle > 0 ? 0 : std::max(0, -h.brakeHandle);
  a.brakeSettledTicks = step == a.lastBrakeStep ? a.brakeSettledTicks + 1 : 0;
  a.lastBrakeStep = step;
  a.powerSettledTicks = h.powerNotch == a.lastPowerNotch ? a.powerSettledTicks + 1 : 0;
  a.lastPowerNotch = h.powerNotch;

  const long double gravity = GravityHere(d);
  const bool latched = h.ebLatchA || h.ebLatchB || h.ebLatchC;
  // The service brake, read against the cylinder gauge once the pressure
  // has settled, above the speeds where the shoes grip harder.
  const long double cylinder = static_cast<long double>(d.brake.bcPressureT) / 10000;
  const bool steady = std::fabs(cylinder - a.lastCylinderKpa) < kSteadyKpa;
  a.lastCylinderKpa = cylinder;
  const long double share = d.train.maxPress > 0 ? cylinder / d.train.maxPress : 0;
  if (step > 0 && !latched && steady && share > 0.3L && v > 15 &&
      a.brakeSettledTicks >= BrakeSettleTicks(d)) {
    const long double ratio = std::clamp((a.feltDecel + gravity - ResistanceDecel(d, v)) /
                                             (FullServiceDecel(d) * share * ShoeGrip(d, v)),
                                         0.3L, 1.5L);
    const long double w = ratio < a.brakeScale ? kWeakerWeight : kStrongerWeight;
    a.brakeScale = (1 - w) * a.brakeScale + w * ratio;
  }
  // Full power, once the notch has been reached and the train pulls.
  if (h.powerNotch > 0 && h.powerNotch == d.train.power && h.brakeHandle == 0 &&
      a.powerSettledTicks >= 10 && v > 1 && !latched) {
    const long double accel = -a.feltDecel - gravity;
    const size_t bin = static_cast<size_t>(
        std::clamp(static_cast<int>(v / kBinKmh), 0, AutoDriverState::kAccelBins - 1));
    if (accel > 0.05L) {
      long double& slot = a.powerAccel[bin];
      slot = slot > 0 ? (1 - kPowerWeight) * slot + kPowerWeight * accel : accel;
    }
  }
}

}  // namespace varnok
