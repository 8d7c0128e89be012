/*
 * Answers questions about values laid along a distance axis in cm, each held by a closed stretch.
 * It gives the least value at a point or over a range, the lowest-listed stretch at a point, the
 * stretches starting beyond a point, and integrals of the value. Build cuts the axis at every
 * distinct end point and precomputes per-piece arrays, a min tree and running areas; the queries
 * only read these, so Build must run again whenever the stretches change.
 */
#include "data/stretch_index.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace varnok {

namespace {

// Infinity is returned where no stretch applies, so std::min leaves any real value unchanged.
constexpr long double kNone = std::numeric_limits<long double>::infinity();

// This is false for reversed stretches and for any NaN end, so such stretches add no points and
// cover no piece.
bool HoldsAny(const StretchIndex::Stretch& s) { return s.fromCm <= s.toCm; }

}  // namespace

void StretchIndex::Build(const std::vector<Stretch>& stretches) {
  stretches_ = stretches;
  points_.clear();
  for (const Stretch& s : stretches_) {
    if (!HoldsAny(s)) continue;
    points_.push_back(s.fromCm);
    points_.push_back(s.toCm);
  }
  std::sort(points_.begin(), points_.end());
  points_.erase(std::unique(points_.begin(), points_.end()), points_.end());

  // With n points, piece 2j is the open gap before point j and piece 2j+1 is point j itself. Piece
  // 2n lies past the last point. For example, points {0, 100} give pieces (<0), 0, (0,100), 100
  // and (>100).
  const size_t pieces = 2 * points_.size() + 1;
  least_.assign(pieces, kNone);
  first_.assign(pieces, -1);
  for (size_t k = 0; k < stretches_.size(); ++k) {
    const Stretch& s = stretches_[k];
    if (!HoldsAny(s)) continue;
    for (size_t p = PieceOf(s.fromCm), last = PieceOf(s.toCm); p <= last; ++p) {
      least_[p] = std::min(least_[p], s.value);
      // Stretches are visited in list order, so the first index recorded for a piece is the lowest
      // one covering it.
      if (first_[p] < 0) first_[p] = static_cast<int>(k);
    }
  }
  byFrom_.clear();
  for (size_t k = 0; k < stretches_.size(); ++k) {
    if (!std::isnan(stretches_[k].fromCm)) byFrom_.push_back(static_cast<int>(k));
  }
  std::stable_sort(byFrom_.begin(), byFrom_.end(), [this](int a, int b) {
    return stretches_[static_cast<size_t>(a)].fromCm < stretches_[static_cast<size_t>(b)].fromCm;
  });

  tree_.assign(2 * pieces, kNone);
  std::copy(least_.begin(), least_.end(), tree_.begin() + static_cast<std::ptrdiff_t>(pieces));
  // The leaves sit at [pieces, 2*pieces); node i holds the least of nodes 2i and 2i+1, and node 0
  // is unused.
  for (size_t i = pieces - 1; i > 0; --i) tree_[i] = std::min(tree_[2 * i], tree_[2 * i + 1]);

  area_.assign(points_.size(), 0);
  areaOfArea_.assign(points_.size(), 0);
  // area_ integrates SpanValue and areaOfArea_ integrates area_. For a single stretch [0, 100] of
  // value 5: area_[1] = 500 and areaOfArea_[1] = 5 * 100 * 100 / 2 = 25000.
  for (size_t j = 1; j < points_.size(); ++j) {
    const long double span = points_[j] - points_[j - 1];
    const long double value = SpanValue(j - 1);
    area_[j] = area_[j - 1] + value * span;
    areaOfArea_[j] = areaOfArea_[j - 1] + area_[j - 1] * span + value * span * span / 2;
  }
}

long double StretchIndex::SpanValue(size_t j) const {
  // Piece 2j+2 is the gap after point j, so the areas follow the lowest-index stretch covering it,
  // not the least value; j must be below the last point.
  const int k = first_[2 * j + 2];
  return k < 0 ? 0 : stretches_[static_cast<size_t>(k)].value;
}

size_t StretchIndex::LastPointUpTo(long double cm) const {
  return static_cast<size_t>(std::upper_bound(points_.begin(), points_.end(), cm) -
                             points_.begin()) -
         1;
}

long double StretchIndex::AreaTo(long double cm) const {
  if (points_.empty() || cm <= points_.front()) return 0;
  // The last end point at or before `cm`, and the open span after it.
  const size_t j = LastPointUpTo(cm);
  if (j + 1 == points_.size()) return area_[j];
  // With the stretch above, AreaTo(50) = 0 + 5 * 50 = 250, and past the last point the area stays
  // 500.
  return area_[j] + SpanValue(j) * (cm - points_[j]);
}

long double StretchIndex::AreaOfAreaTo(long double cm) const {
  if (points_.empty() || cm <= points_.front()) return 0;
  const size_t j = LastPointUpTo(cm);
  const long double past = cm - points_[j];
  const long double value = j + 1 == points_.size() ? 0 : SpanValue(j);
  return areaOfArea_[j] + area_[j] * past + value * past * past / 2;
}

long double StretchIndex::Area(long double fromCm, long double toCm) const {
  if (std::isnan(fromCm) || std::isnan(toCm)) return 0;
  return AreaTo(toCm) - AreaTo(fromCm);
}

long double StretchIndex::MeanOverWindow(long double fromCm, long double toCm,
                                         long double windowCm) const {
  if (std::isnan(fromCm) || std::isnan(toCm) || !(windowCm > 0)) return 0;
  // An empty or reversed range gives the single window that ends at fromCm.
  if (toCm - fromCm <= 0) return Area(fromCm - windowCm, fromCm) / windowCm;
  // This integrates the trailing-window mean over [fromCm, toCm]. With the stretch above and from
  // 100, to 200, window 100: 75000 - 25000 - 25000 + 0 = 25000, and 25000 / (100 * 100) = 2.5.
  const long double twice = AreaOfAreaTo(toCm) - AreaOfAreaTo(fromCm) -
                            AreaOfAreaTo(toCm - windowCm) + AreaOfAreaTo(fromCm - windowCm);
  return twice / (windowCm * (toCm - fromCm));
}

size_t StretchIndex::PieceOf(long double cm) const {
  const auto at = std::lower_bound(points_.begin(), points_.end(), cm);
  const size_t j = static_cast<size_t>(at - points_.begin());
  // A cm equal to an end point maps to that point's own piece, so a stretch ending exactly there
  // still counts at it.
  return at != points_.end() && *at == cm ? 2 * j + 1 : 2 * j;
}

size_t StretchIndex::FirstBeyond(long double cm) const {
  if (std::isnan(cm)) return byFrom_.size();
  // The result is a position in byFrom_, not a stretch index; equal starts are passed over.
  return static_cast<size_t>(std::upper_bound(byFrom_.begin(), byFrom_.end(), cm,
                                              [this](long double at, int k) {
                                                return at <
                                                       stretches_[static_cast<size_t>(k)].fromCm;
                                              }) -
                             byFrom_.begin());
}

long double StretchIndex::LeastAt(long double cm) const {
  if (least_.empty() || std::isnan(cm)) return kNone;
  return least_[PieceOf(cm)];
}

const StretchIndex::Stretch* StretchIndex::FirstAt(long double cm) const {
  if (first_.empty() || std::isnan(cm)) return nullptr;
  const int k = first_[PieceOf(cm)];
  return k < 0 ? nullptr : &stretches_[static_cast<size_t>(k)];
}

long double StretchIndex::LeastOver(long double fromCm, long double toCm) const {
  if (least_.empty() || std::isnan(fromCm) || std::isnan(toCm)) return kNone;
  long double least = kNone;
  if (fromCm > toCm) {
    // Asked backwards, which hardly happens: the walk.
    for (const Stretch& s : stretches_) {
      if (HoldsAny(s) && s.toCm >= fromCm && s.fromCm <= toCm) least = std::min(least, s.value);
    }
    return least;
  }
  // The pieces from the one holding `fromCm` to the one holding `toCm`.
  const size_t pieces = least_.size();
  size_t lo = PieceOf(fromCm) + pieces;
  size_t hi = PieceOf(toCm) + pieces + 1;
  // Walks the leaf range [lo, hi) bottom-up: an odd bound takes its node alone, and then both
  // bounds climb one level.
  for (; lo < hi; lo /= 2, hi /= 2) {
    if (lo % 2 == 1) least = std::min(least, tree_[lo++]);
    if (hi % 2 == 1) least = std::min(least, tree_[--hi]);
  }
  return least;
}

}  // namespace varnok
