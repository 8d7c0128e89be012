// Smooth (bilinear) scaling of 32-bit pictures, four 8-bit channels a pixel,
// any row of the result made on its own: a window that redraws only the rows
// that changed gets the very pixels a whole scale would give.
#pragma once
#include <cstdint>
#include <utility>
#include <vector>

namespace varnok {

class LinearScaler {
 public:
  // From a sourceWidth x sourceHeight picture to targetWidth x targetHeight;
  // every size at least 1.
  LinearScaler(int sourceWidth, int sourceHeight, int targetWidth, int targetHeight);

  // Whether AVX2's wider steps are taken where the processor has them
  // (tests try both); returns the choice before.
  static bool UseWideSteps(bool wide);

  int SourceWidth() const { return sourceWidth_; }
  int SourceHeight() const { return sourceHeight_; }
  int TargetWidth() const { return static_cast<int>(column_.size()); }
  int TargetHeight() const { return static_cast<int>(row_.size()); }

  // The target rows [first, second) that read any of the source rows
  // [top, bottom).
  std::pair<int, int> TargetRows(int top, int bottom) const;

  // The source rows [first, second) that the target rows [top, bottom) read.
  std::pair<int, int> SourceRows(int top, int bottom) const;

  // Target rows [top, bottom) from the source rows SourceRows(top, bottom),
  // `source` pointing at source row `sourceTop`, into `target` (pointing at
  // target row `top`).
  void Scale(const uint8_t* source, int sourcePitch, int sourceTop, uint8_t* target,
             int targetPitch, int top, int bottom);

  // Where a target column or row reads: the first of the two source pixels
  // and the second's weight, in steps; both weights as two 16-bit halves
  // (the second's high).
  struct Tap {
    int index = 0;
    int weight = 0;
    int32_t pair = 0;
  };

 private:
  static std::vector<Tap> Taps(int from, int to, int steps);
  // Source row `y` scaled across, in steps of weight (kept for the two rows
  // a target row reads).
  const uint16_t* Across(const uint8_t* row, int y);

  int sourceWidth_;
  int sourceHeight_;
  std::vector<Tap> column_;
  std::vector<Tap> row_;
  std::vector<int32_t> wideWeights_;
  std::vector<uint16_t> across_[2];
  int acrossRow_[2] = {-1, -1};
};

}  // namespace varnok
