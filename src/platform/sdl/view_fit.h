// How the composed client area sits in a window of any size: scaled to fit
// with its aspect kept, centred, with bars on the rest; and how window
// positions map back into it.
#pragma once

namespace varnok {

struct ViewFit {
  // Where the client area is drawn, in window pixels.
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  double scale = 1;

  // A window position as a position in the client area; it may lie outside
  // the area (on a bar).
  void ToClient(int windowX, int windowY, int& clientX, int& clientY) const;
};

// The client area (clientWidth x clientHeight) fitted into the window's area
// from (areaX, areaY), areaWidth x areaHeight.
ViewFit FitView(int areaX, int areaY, int areaWidth, int areaHeight, int clientWidth,
                int clientHeight);

// The zoom a window may take: no smaller than a quarter, and small enough
// that the client area fits the screen (screenWidth x screenHeight, 0 for
// unknown) with `chromeHeight` pixels of menu bar above it.
double FittingScale(double wanted, int clientWidth, int clientHeight, int screenWidth,
                    int screenHeight, int chromeHeight);

}  // namespace varnok
