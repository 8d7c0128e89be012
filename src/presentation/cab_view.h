// The sprites of the cab panel: which sprite of the cab view shows each
// definition of the train file, and their creation at set-up.
#pragma once

#include <array>
#include <string>

#include "data/cab.h"

namespace varnok {

struct Scene;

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

// What the instruments change at run time; a definition the train lacks
// changes nothing.
void ShowCabSprite(Scene& cabView, const CabSprite& sprite, bool visible);
void SetCabPattern(Scene& cabView, const CabSprite& sprite, int pattern);
// Patterns in the sprite's picture strip; 0 when there is no sprite.
int CabPatternCount(const Scene& cabView, const CabSprite& sprite);

// Creates, in their fixed order, the picture and sprite of every single
// picture, needle and "[Others]" entry whose picture name is not empty, and
// finds the sprites the picture strips and the cab signal lamp got while the
// train file was read. A picture that cannot be loaded raises FatalError with
// its file name followed by "の生成エラー".
void CreateCabSprites(const std::string& trainDir, const CabLayout& cab, Scene& cabView,
                      CabSprites& sprites);

}  // namespace varnok
