/*
 * Describes a cab panel file as a list of section tests for ScanSections: each tag names the fixed
 * sequence of lines its handler reads into a field of CabLayout. Picture strips are also turned
 * into sprites of the cab Scene as soon as their lines are read, each with its own key and z
 * order. The tests capture the layout, train directory and scene by reference, so all three must
 * outlive the scan. AddCabPicture reuses an existing sprite slot with the same key.
 */
#include "data/cab.h"

#include <memory>

#include "platform/pictures/picture_loader.h"
#include "platform/screen.h"

namespace varnok {

namespace {

// Each helper reads the next line and converts it, throwing DataError on bad text.
int NextInt(LineReader& in) { return ToInt(in.Next()); }
long double NextDecimal(LineReader& in) { return ToDecimal(in.Next()); }

// A place on the cab panel, far beyond any window, so that moving it (the
// panel shake, a needle's pivot) stays a number.
int NextCoordinate(LineReader& in) {
  constexpr int kMaxCoordinate = 100'000;
  return InRange(NextInt(in), -kMaxCoordinate, kMaxCoordinate);
}

// A lamp is three lines: name, left, top.
void ReadLamp(LineReader& in, Lamp& lamp) {
  lamp.name = in.Next();
  lamp.Left = NextCoordinate(in);
  lamp.Top = NextCoordinate(in);
}

// The seven lines every rotating needle starts with.
void ReadMeter(LineReader& in, Meter& meter) {
  meter.name = in.Next();
  meter.Left = NextCoordinate(in);
  meter.Top = NextCoordinate(in);
  meter.Width = NextInt(in);
  meter.Height = NextInt(in);
  meter.zero = NextInt(in);
  meter.one = NextDecimal(in);
}

// Four lines: name, left, needle place at zero, and scale. There is no top, width or height.
void ReadLinearMeter(LineReader& in, Meter& meter) {
  meter.name = in.Next();
  meter.Left = NextCoordinate(in);
  meter.zero = NextCoordinate(in);  // the needle's place at zero
  meter.one = NextDecimal(in);
}

// Five lines. The file name comes last and is taken relative to the train directory.
void ReadStrip(LineReader& in, PictureStrip& strip) {
  strip.x = NextCoordinate(in);
  strip.y = NextCoordinate(in);
  strip.patternWidth = NextInt(in);
  strip.patternHeight = NextInt(in);
  strip.file = in.Next();
}

void CreateStrip(const std::string& trainDir, PictureStrip& strip, const std::string& key, int z,
                 Scene& cabView) {
  // An empty file name creates no sprite and leaves strip.sprite as it was.
  if (strip.file.empty()) return;
  strip.sprite = AddCabPicture(cabView, trainDir + strip.file, key, strip.x, strip.y, z, true,
                               strip.patternWidth, strip.patternHeight);
}

// An empty line takes a place in the list without a value.
void ReadCabSignalSpeeds(LineReader& in, FixedTable<int, CabLayout::kMaxCabSignalSpeeds>& speeds) {
  // Clearing first makes a repeated section replace the list instead of extending it.
  speeds.Clear();
  ReadList(in, [&speeds](const std::string& line) { speeds.Add(line.empty() ? 0 : ToInt(line)); });
}

void ReadOthers(LineReader& in, FixedTable<Lamp, CabLayout::kMaxOthers>& others) {
  others.Clear();
  // Each entry is three lines, but only its name line goes through ReadList. The two coordinate
  // lines are read directly, so a '#' ends the list only where a name would be.
  ReadList(in, [&](const std::string& first) {
    Lamp lamp;
    lamp.name = first;
    lamp.Left = NextCoordinate(in);
    lamp.Top = NextCoordinate(in);
    others.Add(std::move(lamp));
  });
}

// SectionTest's fields are ordered tag, handler, label, hence the reordering.
SectionTest Labelled(std::string tag, std::string label, std::function<void(LineReader&)> handler) {
  return SectionTest{std::move(tag), std::move(handler), std::move(label)};
}

SectionTest LampTest(std::string tag, const char* label, Lamp& lamp) {
  return Labelled(std::move(tag), label, [&lamp](LineReader& in) { ReadLamp(in, lamp); });
}

SectionTest MeterTest(std::string tag, const char* label, Meter& meter) {
  return Labelled(std::move(tag), label, [&meter](LineReader& in) { ReadMeter(in, meter); });
}

SectionTest LinearTest(std::string tag, const char* label, Meter& meter) {
  return Labelled(std::move(tag), label, [&meter](LineReader& in) { ReadLinearMeter(in, meter); });
}

}  // namespace

// ScanSections matches tags by prefix; the closing bracket keeps "[Panel]" from matching
// "[Panel2]" and "[Needle_BC]" from matching "[Needle_BC_L]".
std::vector<SectionTest> CabSectionTests(const std::string& trainDir, CabLayout& cab,
                                         Scene& cabView) {
  constexpr const char* kPanel = "- 運転台パネル";
  constexpr const char* kPanel2 = "- 運転台パネル2";
  constexpr const char* kPanel3 = "- 運転台パネル3";
  // The label is the tag itself. The key and z are copied into the handler, while the strip
  // definition is referenced.
  auto strip = [&](std::string tag, PictureStrip& def, const char* key, int z) {
    std::string label = tag;
    return Labelled(std::move(tag), std::move(label),
                    [&def, &trainDir, &cabView, key, z](LineReader& in) {
                      ReadStrip(in, def);
                      CreateStrip(trainDir, def, key, z, cabView);
                    });
  };
  return {
      Labelled("[Clock]", "- アナログ時計",
               [&cab](LineReader& in) {
                 // Three lines: centre x, centre y, hand length.
                 cab.clock.x = NextCoordinate(in);
                 cab.clock.y = NextCoordinate(in);
                 cab.clock.handLength = NextInt(in);
               }),
      LampTest("[Panel]", kPanel, cab.panel),
      LampTest("[Panel2]", kPanel, cab.panel2),
      LampTest("[Lamp_Door]", kPanel2, cab.lampDoor),
      LampTest("[Lamp_Power]", kPanel2, cab.lampPower),
      LampTest("[Lamp_EB]", kPanel2, cab.lampEB),
      LampTest("[Lamp_Gen]", kPanel2, cab.lampGen),
      LampTest("[Lamp_Air]", kPanel2, cab.lampAir),
      LampTest("[Lamp_Fin]", kPanel2, cab.lampFin),
      LampTest("[Lamp_Ele]", kPanel2, cab.lampEle),
      LampTest("[Lamp_Ats1]", kPanel2, cab.lampAts1),
      LampTest("[Lamp_Ats2]", kPanel2, cab.lampAts2),
      LampTest("[Lamp_Ats3]", kPanel2, cab.lampAts3),
      LampTest("[Lamp_TASC1]", kPanel2, cab.lampTASC1),
      LampTest("[Lamp_TASC2]", kPanel2, cab.lampTASC2),
      LampTest("[Lamp_TASC3]", kPanel2, cab.lampTASC3),
      LampTest("[Lamp_ATSP1]", kPanel2, cab.lampATSP1),
      LampTest("[Lamp_ATSP2]", kPanel2, cab.lampATSP2),
      LampTest("[Lamp_G]", kPanel3, cab.lampG),
      LampTest("[Lamp_YG]", kPanel3, cab.lampYG),
      LampTest("[Lamp_Y]", kPanel3, cab.lampY),
      LampTest("[Lamp_YY]", kPanel3, cab.lampYY),
      LampTest("[Lamp_R]", kPanel3, cab.lampR),
      LampTest("[Lamp_Fwd]", kPanel3, cab.lampFwd),
      LampTest("[Lamp_Back]", kPanel3, cab.lampBack),
      LampTest("[Lamp_Stop]", kPanel3, cab.lampStop),
      LampTest("[Lamp_Const]", kPanel3, cab.lampConst),
      MeterTest("[Needle_Brake]", "- ブレーキ指令計", cab.needleBrake),
      Labelled("[Needle_Speed]", "- 速度計",
               [&cab](LineReader& in) {
                 // Eight lines: the common seven plus c.
                 ReadMeter(in, cab.needleSpeed);
                 cab.needleSpeed.c = NextDecimal(in);
               }),
      MeterTest("[Needle_BC]", "- BC圧力計", cab.needleBC),
      LinearTest("[Needle_BC_L]", "- BC圧力計（リニア）", cab.needleBCL),
      LinearTest("[Needle_Ip_L]", "- 力行電流計（リニア）", cab.needleIpL),
      LinearTest("[Needle_Ib_L]", "- 制動電流計（リニア）", cab.needleIbL),
      MeterTest("[Needle_SAP]", "- SAP圧力計", cab.needleSAP),
      MeterTest("[Needle_ER]", "- ER圧力計", cab.needleER),
      MeterTest("[Needle_BP]", "- BP圧力計", cab.needleBP),
      MeterTest("[Needle_MR]", "- MR圧力計", cab.needleMR),
      LinearTest("[Needle_MR_L]", "- MR圧力計（リニア）", cab.needleMRL),
      MeterTest("[Needle_V]", "- 電圧計", cab.needleV),
      Labelled("[Needle_I]", "- 電流計",
               [&cab](LineReader& in) {
                 ReadMeter(in, cab.needleI);
                 // Eight lines: the common seven plus sign.
                 cab.needleI.sign = NextInt(in);
               }),
      Labelled("[Lamp_signal]", "[Lamp_signal]",
               [&cab, &trainDir, &cabView](LineReader& in) {
                 // The strip's five lines come first, then the speed list up to its '#'
                 // terminator.
                 ReadStrip(in, cab.lampSignal);
                 CreateStrip(trainDir, cab.lampSignal, "img_cabsignal", 30, cabView);
                 ReadCabSignalSpeeds(in, cab.cabSignalSpeeds);
               }),
      strip("[NotchImageP]", cab.notchImageP, "img_lamp_p", 31),
      strip("[NotchImageB]", cab.notchImageB, "img_lamp_b", 32),
      strip("[NotchImageP2]", cab.notchImageP2, "img_lamp_p2", 36),
      strip("[NotchImageB2]", cab.notchImageB2, "img_lamp_b2", 34),
      strip("[GearImageList]", cab.gearImageList, "img_lamp_gear", 35),
      strip("[GearImageList2]", cab.gearImageList2, "img_gearlever", 32),
      strip("[Digi_Speed]", cab.digiSpeed, "img_digi_speed", 37),
      Labelled("[Others]", "[Others]", [&cab](LineReader& in) { ReadOthers(in, cab.others); }),
  };
}

// Returns the index of the sprite drawing `key`. A pattern size of zero or less takes the
// picture's full width or height.
int AddCabPicture(Scene& scene, const std::string& path, const std::string& key, int x, int y,
                  int z, bool visible, int patternWidth, int patternHeight) {
  std::shared_ptr<const Picture> picture = LoadKeyedPicture(path);
  // A missing or nonsensical pattern size means one pattern spanning the picture.
  if (patternWidth <= 0) patternWidth = picture->width;
  if (patternHeight <= 0) patternHeight = picture->height;
  Sprite sprite = MakeSprite(key, x, y, patternWidth, patternHeight, z, visible);
  scene.AddPicture(key, std::move(picture), patternWidth, patternHeight);
  // The first sprite already showing this key is overwritten in place, so loading the key again
  // keeps its index instead of adding a second sprite.
  for (size_t i = 0; i < scene.sprites.size(); ++i) {
    if (scene.sprites[i].picture != key) continue;
    scene.sprites[i] = sprite;
    return static_cast<int>(i);
  }
  return scene.AddSprite(std::move(sprite));
}

}  // namespace varnok
