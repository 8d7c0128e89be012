// The window's zoom and full screen survive from one run to the next.
#include "app/window_placement.h"

#include <gtest/gtest.h>

#include "drive/program_options.h"
#include "platform/headless/headless_window.h"
#include "platform/headless/memory_store.h"

namespace varnok {
namespace {

// The same MemoryStore carries the placement from the first window to a fresh one, the way stored
// settings carry it from one run of the program to the next.
TEST(WindowPlacement, ZoomAndFullScreenComeBackAsTheyWereLeft) {
  MemoryStore store;
  HeadlessWindow first;
  RestoreWindowPlacement(store, first);
  EXPECT_EQ(first.Scale(), 1) << "nothing stored yet: the window's own size";
  EXPECT_FALSE(first.FullScreen());

  first.SetScale(1.5);
  first.SetFullScreen(true);
  SaveWindowPlacement(store, first);
  HeadlessWindow next;
  RestoreWindowPlacement(store, next);
  EXPECT_DOUBLE_EQ(next.Scale(), 1.5);
  EXPECT_TRUE(next.FullScreen());
}

TEST(WindowPlacement, AnAbsurdStoredZoomIsKeptWithinBounds) {
  // Each pair is a stored integer and the scale expected back: 80 reads as 0.8, so the integer
  // counts hundredths, while zero and negative values come back as 0.25 and 100000 as 4.0.
  for (auto [stored, scale] : {std::pair{0, 0.25}, {-7, 0.25}, {100000, 4.0}, {80, 0.8}}) {
    MemoryStore store;
    store.OpenKey(kProgramKey, true);
    store.WriteInteger(kProgramKey, "WindowScale", stored);
    HeadlessWindow window;
    RestoreWindowPlacement(store, window);
    EXPECT_DOUBLE_EQ(window.Scale(), scale) << stored;
  }
}

}  // namespace
}  // namespace varnok
