// Which sprite of the cab view shows each instrument definition of the train
// file; filled at set-up, read by everything that moves an instrument.
#pragma once

#include <array>

#include "data/cab.h"

namespace varnok {

// One definition's sprite in the cab view.
struct CabSprite {
  int index = -1;  // sprite index; -1 when the section or its picture name is absent
  int top = 0;     // the definition's y, where the panel shake starts from
  bool Exists() const { return index >= 0; }
};

struct CabSprites {
  CabSprite panel, panel2;
  CabSprite lampDoor, lampPower, lampEB, lampGen, lampAir, lampFin, lampEle;
  CabSprite lampAts1, lampAts2, lampAts3, lampTASC1, lampTASC2, lampTASC3, lampATSP1, lampATSP2;
  CabSprite lampFwd, lampBack, lampStop, lampConst;
  CabSprite needleSpeed, needleBrake, needleMR, needleER, needleBC, needleBP, needleSAP;
  CabSprite needleV, needleI;
  CabSprite needleBCL, needleMRL, needleIpL, needleIbL;  // top: the y at value 0
  CabSprite lampSignal;
  CabSprite notchImageP, notchImageB, notchImageP2, notchImageB2;
  CabSprite gearImageList, gearImageList2, digiSpeed;
  std::array<CabSprite, CabLayout::kMaxOthers> others;
};

}  // namespace varnok
