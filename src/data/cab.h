// The cab instrument sections of the train file: where each panel picture,
// lamp, needle and picture strip stands. Positions are pixels of the cab view;
// picture files are relative to the train folder.
#pragma once

#include <string>
#include <vector>

#include "data/CommonUtil.h"
#include "data/train.h"

namespace varnok {

// A single picture: the panels, the lamps and the "[Others]" pictures.
struct Lamp {
  std::string name;  // picture file
  int Left = 0;      // x of the top-left corner
  int Top = 0;       // y of the top-left corner
};

// A needle. Rotating: `zero` degrees at value 0 and `one` degrees per unit.
// Linear ("_L" sections): `zero` is the y at value 0 and `one` pixels per unit.
struct Meter {
  std::string name;  // picture file
  int Left = 0;
  int Top = 0;
  int Width = 0;   // read; the needle is drawn at its picture's size
  int Height = 0;  // read; likewise
  int zero = 0;
  long double one = 0;
  int sign = 0;       // "[Needle_I]": 0 signed, 1 magnitude, 2 fixed at `zero`
  long double c = 0;  // "[Needle_Speed]": degrees per km/h below 10 km/h (0: none)
};

// A strip of equally sized patterns, one shown at a time.
struct PictureStrip {
  int x = 0;
  int y = 0;
  int patternWidth = 0;
  int patternHeight = 0;
  std::string file;  // empty: no picture and no sprite
  int sprite = -1;   // its sprite in the cab view, made as the section is read
};

// "[Clock]": kept, never drawn.
struct AnalogClock {
  int x = 0;
  int y = 0;
  int handLength = 0;
};

struct CabLayout {
  static constexpr int kMaxOthers = 11;
  static constexpr int kMaxCabSignalSpeeds = 12;

  Lamp panel, panel2;
  Lamp lampDoor, lampPower, lampEB, lampGen, lampAir, lampFin, lampEle;
  Lamp lampAts1, lampAts2, lampAts3, lampTASC1, lampTASC2, lampTASC3, lampATSP1, lampATSP2;
  Lamp lampG, lampYG, lampY, lampYY, lampR;  // read; never drawn
  Lamp lampFwd, lampBack, lampStop, lampConst;

  Meter needleSpeed, needleBrake, needleMR, needleER, needleBC, needleBP, needleSAP;
  Meter needleV, needleI;
  Meter needleBCL, needleMRL, needleIpL, needleIbL;  // linear: Left, zero, one

  PictureStrip lampSignal;  // the cab signal lamp
  PictureStrip notchImageP, notchImageB, notchImageP2, notchImageB2;
  PictureStrip gearImageList, gearImageList2, digiSpeed;
  // km/h for each cab signal picture (aspect - 35); an empty line gives 0.
  FixedTable<int, kMaxCabSignalSpeeds> cabSignalSpeeds;

  AnalogClock clock;
  FixedTable<Lamp, kMaxOthers> others;
};

// The tag tests of the cab sections, in their test order, for the scan of the
// train file. The picture strips and the cab signal lamp load their pictures
// from trainDir and get their sprites in `cabView` as soon as they are read;
// a picture that cannot be loaded raises PictureError. The tests refer to
// their arguments, which must outlive the scan.
std::vector<SectionTest> CabSectionTests(const std::string& trainDir, CabLayout& cab,
                                         Scene& cabView);

// Loads `path` with its colour key, registers it under `key` and gives it a
// sprite drawn at pattern size (the whole picture when no pattern size is
// given).
// A sprite of the same picture key already in the scene is replaced, so a
// section read twice still has one sprite. Returns the sprite index; raises
// PictureError when the picture cannot be loaded.
int AddCabPicture(Scene& scene, const std::string& path, const std::string& key, int x, int y,
                  int z, bool visible, int patternWidth = 0, int patternHeight = 0);

}  // namespace varnok
