/*
 * Fits a client area into a window area, maps window points back into it and limits a window zoom.
 * FitView scales by the smaller axis ratio, centres the result and leaves bars; ToClient undoes
 * that mapping. FittingScale caps a wanted zoom by the screen size.
 */
#include "platform/sdl/view_fit.h"

#include <algorithm>
#include <cmath>

namespace varnok {

namespace {

constexpr double kMinScale = 0.25;

}  // namespace

void ViewFit::ToClient(int windowX, int windowY, int& clientX, int& clientY) const {
  // Floor keeps points on the left or top bar negative: x 100, scale 2 and windowX 99 give -1.
  clientX = static_cast<int>(std::floor((windowX - x) / scale));
  clientY = static_cast<int>(std::floor((windowY - y) / scale));
}

ViewFit FitView(int areaX, int areaY, int areaWidth, int areaHeight, int clientWidth,
                int clientHeight) {
  ViewFit fit;
  // A size of zero or less gives scale 1 and a 0 x 0 area at the area's origin.
  if (clientWidth <= 0 || clientHeight <= 0 || areaWidth <= 0 || areaHeight <= 0) {
    fit.x = areaX;
    fit.y = areaY;
    return fit;
  }
  // Example: a 1000 x 600 area and an 800 x 600 client give scale 1.0, width 800 and x = areaX +
  // 100.
  fit.scale = std::min(static_cast<double>(areaWidth) / clientWidth,
                       static_cast<double>(areaHeight) / clientHeight);
  fit.width = std::min(areaWidth, static_cast<int>(std::lround(clientWidth * fit.scale)));
  fit.height = std::min(areaHeight, static_cast<int>(std::lround(clientHeight * fit.scale)));
  fit.x = areaX + (areaWidth - fit.width) / 2;
  fit.y = areaY + (areaHeight - fit.height) / 2;
  return fit;
}

double FittingScale(double wanted, int clientWidth, int clientHeight, int screenWidth,
                    int screenHeight, int chromeHeight) {
  // A non-finite request becomes 1.0; the last step keeps the screen limits from going below 0.25.
  double scale = std::isfinite(wanted) ? std::max(wanted, kMinScale) : 1.0;
  if (clientWidth > 0 && screenWidth > 0) {
    scale = std::min(scale, static_cast<double>(screenWidth) / clientWidth);
  }
  if (clientHeight > 0 && screenHeight > chromeHeight) {
    scale = std::min(scale, static_cast<double>(screenHeight - chromeHeight) / clientHeight);
  }
  return std::max(scale, kMinScale);
}

}  // namespace varnok
