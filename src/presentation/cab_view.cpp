/*
 * Builds the cab panel's pictures and sprites from the train file's layout at set-up and gives the
 * small accessors the per-frame code uses. CreateCabSprites clears CabSprites, then builds a
 * fixed-order list of Creation records that each refer back to one CabSprite field. It loads each
 * named picture into the Scene and stores the returned sprite index and starting y in that field;
 * PanelShake later adds its offset to that y. The picture strips already own sprites, so only
 * their index and y are copied. The accessors skip any CabSprite whose Exists() is false, so
 * definitions missing from the train file change nothing.
 */
#include "presentation/cab_view.h"

#include <vector>

#include "data/fatal_error.h"
#include "platform/files.h"
#include "platform/pictures/picture_loader.h"
#include "platform/screen.h"

namespace varnok {

namespace {

// One picture to create: where its sprite index goes and how it starts.
struct Creation {
  // A reference into the CabSprites being filled, so the list must not outlive it.
  CabSprite& sprite;
  // Refers to the layout's own string, which must outlive the list.
  const std::string& name;
  int x;
  int y;
  std::string key;
  int z;
  bool visible;
};

// Lamps choose their starting visibility per entry, while needles always start visible.
Creation FromLamp(CabSprite& sprite, const Lamp& lamp, std::string key, int z, bool visible) {
  return {sprite, lamp.name, lamp.Left, lamp.Top, std::move(key), z, visible};
}

Creation FromNeedle(CabSprite& sprite, const Meter& meter, std::string key, int z) {
  return {sprite, meter.name, meter.Left, meter.Top, std::move(key), z, true};
}

// A linear needle starts at its value-0 position.
Creation FromLinear(CabSprite& sprite, const Meter& meter, std::string key, int z) {
  // The y is meter.zero, which is what UpdateLinearNeedles computes for a value of 0 (zero - 0 *
  // one).
  return {sprite, meter.name, meter.Left, meter.zero, std::move(key), z, true};
}

// The creation order fixes the drawing order among equal Z.
std::vector<Creation> CreationOrder(const CabLayout& cab, CabSprites& s) {
  std::vector<Creation> order = {
      FromLamp(s.panel, cab.panel, "img_Panel", 0, true),
      FromLamp(s.panel2, cab.panel2, "img_Panel2", 50, true),
      FromLamp(s.lampDoor, cab.lampDoor, "img_Lamp_Door", 30, true),
      FromLamp(s.lampPower, cab.lampPower, "img_Lamp_Power", 52, true),
      FromLamp(s.lampEB, cab.lampEB, "img_Lamp_EB", 53, true),
      FromLamp(s.lampGen, cab.lampGen, "img_Lamp_Gen", 54, true),
      FromLamp(s.lampAir, cab.lampAir, "img_Lamp_Air", 54, true),
      FromLamp(s.lampFin, cab.lampFin, "img_Lamp_fin", 55, true),
      FromLamp(s.lampEle, cab.lampEle, "img_Lamp_Ele", 26, true),
      FromLamp(s.lampAts1, cab.lampAts1, "img_Lamp_Ats1", 57, false),
      FromLamp(s.lampAts2, cab.lampAts2, "img_Lamp_Ats2", 58, false),
      FromLamp(s.lampAts3, cab.lampAts3, "img_Lamp_Ats3", 58, false),
      FromLamp(s.lampTASC1, cab.lampTASC1, "img_Lamp_tasc1", 58, false),
      FromLamp(s.lampTASC2, cab.lampTASC2, "img_Lamp_tasc2", 58, false),
      FromLamp(s.lampTASC3, cab.lampTASC3, "img_Lamp_tasc3", 58, false),
      FromLamp(s.lampATSP1, cab.lampATSP1, "img_Lamp_Atsp1", 59, false),
      FromLamp(s.lampATSP2, cab.lampATSP2, "img_Lamp_Atsp2", 60, false),
      FromLamp(s.lampFwd, cab.lampFwd, "img_Lamp_Fwd", 11, true),
      FromLamp(s.lampBack, cab.lampBack, "img_Lamp_Bck", 12, false),
      FromLamp(s.lampStop, cab.lampStop, "img_Lamp_stopalert", 63, false),
      FromNeedle(s.needleSpeed, cab.needleSpeed, "img_Needle_speed", 64),
      FromNeedle(s.needleBrake, cab.needleBrake, "img_Needle_brake", 64),
      FromNeedle(s.needleER, cab.needleER, "img_Needle_ER", 66),
      FromNeedle(s.needleBP, cab.needleBP, "img_Needle_BP", 68),
      FromNeedle(s.needleMR, cab.needleMR, "img_Needle_MR", 65),
      FromNeedle(s.needleSAP, cab.needleSAP, "img_Needle_SAP", 69),
      FromNeedle(s.needleBC, cab.needleBC, "img_Needle_BC", 67),
      FromNeedle(s.needleV, cab.needleV, "img_Needle_V", 70),
      FromNeedle(s.needleI, cab.needleI, "img_Needle_I", 71),
      FromLamp(s.lampConst, cab.lampConst, "img_Lamp_const", 72, false),
      FromLinear(s.needleBCL, cab.needleBCL, "img_Needle_BC_L", 23),
      FromLinear(s.needleMRL, cab.needleMRL, "img_Needle_MR_L", 24),
      FromLinear(s.needleIpL, cab.needleIpL, "img_Needle_Ip_L", 23),
      FromLinear(s.needleIbL, cab.needleIbL, "img_Needle_Ib_L", 23),
  };
  // Each entry gets key img_other plus its index and Z 70 plus its index, and starts hidden: entry
  // 2 becomes img_other2 at Z 72.
  for (int i = 0; i < cab.others.count; ++i) {
    order.push_back(FromLamp(s.others[static_cast<size_t>(i)], cab.others[i],
                             "img_other" + std::to_string(i), 70 + i, false));
  }
  return order;
}

// The strips got their sprites while the train file was read.
CabSprite StripSprite(const PictureStrip& strip) { return {strip.sprite, strip.y}; }

}  // namespace

void CreateCabSprites(const std::string& trainDir, const CabLayout& cab, Scene& cabView,
                      CabSprites& sprites) {
  // The clear comes first, because CreationOrder takes references into sprites, and any entry left
  // uncreated keeps CabSprite's default.
  sprites = CabSprites{};
  for (const Creation& c : CreationOrder(cab, sprites)) {
    // With an empty name no picture is loaded, and the field stays at its default.
    if (c.name.empty()) continue;
    try {
      // The path is trainDir and the name joined by plain concatenation.
      c.sprite.index = AddCabPicture(cabView, trainDir + c.name, c.key, c.x, c.y, c.z, c.visible);
    } catch (const PictureError& e) {
      // Only PictureError is turned into FatalError; any other exception passes through unchanged.
      throw FatalError(DisplayPath(c.name) + "の生成エラー" + PictureProblemNote(e));
    }
    // top is recorded only after the picture was added, and PanelShake adds its offset to it.
    c.sprite.top = c.y;
  }
  // The strips are copied after the creation loop, so they take no part in its ordering.
  sprites.lampSignal = StripSprite(cab.lampSignal);
  sprites.notchImageP = StripSprite(cab.notchImageP);
  sprites.notchImageB = StripSprite(cab.notchImageB);
  sprites.notchImageP2 = StripSprite(cab.notchImageP2);
  sprites.notchImageB2 = StripSprite(cab.notchImageB2);
  sprites.gearImageList = StripSprite(cab.gearImageList);
  sprites.gearImageList2 = StripSprite(cab.gearImageList2);
  sprites.digiSpeed = StripSprite(cab.digiSpeed);
}

void ShowCabSprite(Scene& cabView, const CabSprite& sprite, bool visible) {
  if (sprite.Exists()) cabView.sprites[static_cast<size_t>(sprite.index)].visible = visible;
}

void SetCabPattern(Scene& cabView, const CabSprite& sprite, int pattern) {
  if (sprite.Exists()) cabView.sprites[static_cast<size_t>(sprite.index)].pattern = pattern;
}

int CabPatternCount(const Scene& cabView, const CabSprite& sprite) {
  if (!sprite.Exists()) return 0;
  const Sprite& s = cabView.sprites[static_cast<size_t>(sprite.index)];
  const ScenePicture* p = cabView.FindPicture(s.picture);
  if (!p || !p->picture) return 0;
  // A pattern size of 0 or less means the whole picture is one pattern.
  int pw = p->patternWidth > 0 ? p->patternWidth : p->picture->width;
  int ph = p->patternHeight > 0 ? p->patternHeight : p->picture->height;
  if (pw <= 0 || ph <= 0) return 0;
  // Partial patterns are dropped: a 640x48 picture with patternWidth 64 and no patternHeight gives
  // 10 * 1 = 10.
  return (p->picture->width / pw) * (p->picture->height / ph);
}

}  // namespace varnok
