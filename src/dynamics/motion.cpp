#include "dynamics/motion.h"

#include "data/drive.h"
#include "dynamics/NotchCalc.h"
#include "sound/channels.h"

namespace varnok {

void keisan(Drive& d) {
  UpdatePowerNotch(d);
  UpdateBrakeSteps(d);
}

void RollBackGuard(Drive& d) {
  if (d.train.back != 1) return;
  if (d.handles.reverser * d.motion.speedKmh < -7 && !d.handles.ebLatchA) {
    PlayChannel(d, d.train.soundAtc);
    d.handles.ebLatchA = true;
    d.handles.brakeChanged = {true, true, true};
  }
}

}  // namespace varnok
