// Stretches of the line (from and to in cm, both ends included, each with a
// value) looked up by a binary search instead of a walk over every one: the
// automatic driver asks for the limit and the gradient at hundreds of points
// a second, and a long line has hundreds of stretches. Every answer is the
// one the walk in table order gives, to the last bit.
#pragma once

#include <cstddef>
#include <vector>

namespace varnok {

class StretchIndex {
 public:
  struct Stretch {
    long double fromCm = 0;
    long double toCm = 0;
    long double value = 0;
  };

  // Stretches may overlap, leave gaps and come in any order; one whose from
  // lies beyond its to holds no point.
  void Build(const std::vector<Stretch>& stretches);

  // The lowest value of the stretches holding `cm`; +infinity when none does.
  long double LeastAt(long double cm) const;

  // The first stretch in table order holding `cm`; nullptr when none does.
  const Stretch* FirstAt(long double cm) const;

  // The lowest value of the stretches with a point in common with the range
  // from `fromCm` to `toCm` (with `fromCm` beyond `toCm`: those holding
  // both); +infinity when none has.
  long double LeastOver(long double fromCm, long double toCm) const;

  // The area under the values of the first stretches (as FirstAt gives
  // them; nothing where none holds) from `fromCm` to `toCm`, in value x cm.
  long double Area(long double fromCm, long double toCm) const;

  // The mean, over every point from `fromCm` to `toCm`, of the mean value
  // over the `windowCm` up to that point: what a train of that length feels
  // on average while its head runs over the range (at one point when the
  // range is empty). 0 for a window or range that is no number or a window
  // of no length.
  long double MeanOverWindow(long double fromCm, long double toCm, long double windowCm) const;

  // The stretches in the order of their from (table order where they start
  // together), by table position, leaving out any whose from is no number;
  // and the first place in that order whose stretch begins beyond `cm`.
  const std::vector<int>& ByFrom() const { return byFrom_; }
  size_t FirstBeyond(long double cm) const;
  const Stretch& operator[](int k) const { return stretches_[static_cast<size_t>(k)]; }

 private:
  // Pieces of the line alternate: the open span before the first end point,
  // the first end point itself, the open span to the next end point, ... and
  // the open span after the last. Each piece is held by the same stretches
  // throughout.
  size_t PieceOf(long double cm) const;

  std::vector<Stretch> stretches_;
  std::vector<int> byFrom_;
  std::vector<long double> points_;  // every from and to, ascending, once each
  std::vector<long double> least_;   // per piece
  std::vector<int> first_;           // per piece: the first stretch holding it, -1 none
  std::vector<long double> tree_;    // least_ as a tree of minima, leaves at the back half
  // Per end point: the area from the first end point up to it, and the area
  // under that area (the first stretches' values integrated twice).
  std::vector<long double> area_;
  std::vector<long double> areaOfArea_;
  // The value of the open span after end point j, the last end point at or
  // before `cm` (one there is), and the two integrals at `cm`.
  long double SpanValue(size_t j) const;
  size_t LastPointUpTo(long double cm) const;
  long double AreaTo(long double cm) const;
  long double AreaOfAreaTo(long double cm) const;
};

}  // namespace varnok
