// The cab-view renderer: a stylised railway seen from the driver's seat of the
// camera train, in true perspective along the line's alignment.
#pragma once

#include <map>
#include <string>

#include "canvas.h"
#include "line.h"

namespace varnok {

struct SceneExtras {
  // A train on the other track coming towards the camera: the position of its
  // front end along the line, or a negative value for none.
  double oncomingFrontM = -1.0;
  int oncomingCars = 6;
  // Passengers waiting on the platforms (the station clip lets them move).
  int crowdPhase = 0;
  bool lookBack = false;
};

class SceneRenderer {
 public:
  // Board pictures are made here (the text painter is not used afterwards, so
  // renderers of different lines may run on different threads).
  SceneRenderer(const Line& line, TextPainter& text);
  void Render(Canvas& out, double camM, int frame, const SceneExtras& extras = {}) const;

 private:
  struct View;
  void DrawSky(Canvas& c, const View& v) const;
  void DrawSlices(Canvas& c, const View& v, int frame, const SceneExtras& ex) const;

  const Line& line_;
  std::map<int, Canvas> boards_;  // station index -> name board
};

}  // namespace varnok
