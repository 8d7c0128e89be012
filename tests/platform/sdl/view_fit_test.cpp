// The client area in a window of any size: scaled whole with its aspect,
// centred on bars, and clicks mapped back to the pixel the user saw.
#include "platform/sdl/view_fit.h"

#include <gtest/gtest.h>

namespace varnok {
namespace {

TEST(ViewFit, ScalesWholeCentresAndMapsClicksBack) {
  struct Case {
    int areaWidth, areaHeight;
    int x, y, width, height;
    double scale;
  };
  // An 800 x 786 client area below a 20-pixel menu bar.
  const Case cases[] = {
      {800, 786, 0, 20, 800, 786, 1.0},           // its own size
      {400, 393, 0, 20, 400, 393, 0.5},           // half
      {1600, 1572, 0, 20, 1600, 1572, 2.0},       // double
      {1280, 1004, 129, 20, 1022, 1004, 1.2774},  // a wide screen: bars left and right
      {800, 1000, 0, 127, 800, 786, 1.0},         // a tall window: bars above and below
  };
  for (const Case& c : cases) {
    const ViewFit fit = FitView(0, 20, c.areaWidth, c.areaHeight, 800, 786);
    EXPECT_EQ(fit.x, c.x) << c.areaWidth;
    EXPECT_EQ(fit.y, c.y) << c.areaWidth;
    EXPECT_EQ(fit.width, c.width) << c.areaWidth;
    EXPECT_EQ(fit.height, c.height) << c.areaWidth;
    EXPECT_NEAR(fit.scale, c.scale, 1e-4) << c.areaWidth;
    // The middle of 戻る (760, 765) where it shows, and back.
    const int shownX = fit.x + static_cast<int>(760 * fit.scale);
    const int shownY = fit.y + static_cast<int>(765 * fit.scale);
    int x = 0;
    int y = 0;
    fit.ToClient(shownX, shownY, x, y);
    EXPECT_NEAR(x, 760, 1) << c.areaWidth;
    EXPECT_NEAR(y, 765, 1) << c.areaWidth;
  }
  int x = 0;
  int y = 0;
  FitView(0, 20, 800, 1000, 800, 786).ToClient(10, 50, x, y);
  EXPECT_LT(y, 0) << "a click on the bar lies outside the client area";
}

TEST(ViewFit, AZoomNeverOutgrowsTheScreenNorShrinksToNothing) {
  EXPECT_DOUBLE_EQ(FittingScale(2, 800, 786, 3840, 2160, 20), 2);
  EXPECT_NEAR(FittingScale(2, 800, 786, 1280, 1024, 20), 1004.0 / 786, 1e-9);
  EXPECT_DOUBLE_EQ(FittingScale(0.01, 800, 786, 1280, 1024, 20), 0.25);
  EXPECT_DOUBLE_EQ(FittingScale(1.5, 800, 786, 0, 0, 20), 1.5) << "screen unknown";
}

}  // namespace
}  // namespace varnok
