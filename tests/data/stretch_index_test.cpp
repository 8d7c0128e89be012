#include "data/stretch_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

namespace varnok {
namespace {

using Stretch = StretchIndex::Stretch;
constexpr long double kNone = std::numeric_limits<long double>::infinity();

// The walks the index stands in for.
long double WalkedLeastAt(const std::vector<Stretch>& all, long double cm) {
  long double least = kNone;
  for (const Stretch& s : all) {
    if (s.fromCm <= cm && cm <= s.toCm) least = std::min(least, s.value);
  }
  return least;
}

const Stretch* WalkedFirstAt(const std::vector<Stretch>& all, long double cm) {
  for (const Stretch& s : all) {
    if (s.fromCm <= cm && cm <= s.toCm) return &s;
  }
  return nullptr;
}

long double WalkedLeastOver(const std::vector<Stretch>& all, long double from, long double to) {
  long double least = kNone;
  for (const Stretch& s : all) {
    if (s.fromCm <= s.toCm && s.toCm >= from && s.fromCm <= to) least = std::min(least, s.value);
  }
  return least;
}

// Lines of every shape (stretches end to end, overlapping, sharing ends,
// reversed, with fractional ends) against the walks, at every end point,
// between them and beyond, and over every range of them either way round.
TEST(StretchIndex, AnswersAsAWalkOverEveryStretchDoes) {
  std::mt19937 random(32);
  for (int line = 0; line < 120; ++line) {
    std::vector<Stretch> all;
    const int count = static_cast<int>(random() % 14);
    long double at = 0;
    for (int k = 0; k < count; ++k) {
      const bool endToEnd = line % 3 == 0;
      const long double from = endToEnd ? at : static_cast<long double>(random() % 400) / 4;
      const long double length = static_cast<long double>(random() % 60) / 2 - (endToEnd ? 0 : 6);
      all.push_back({from, from + length, static_cast<long double>(random() % 9) - 3});
      at = from + length;
    }
    StretchIndex index;
    index.Build(all);
    std::vector<long double> probes{-1e12L, 1e12L};
    for (long double cm = -10; cm <= 140; cm += 0.5L) probes.push_back(cm);
    for (const Stretch& s : all) {
      probes.insert(probes.end(), {s.fromCm, s.toCm, std::nextafter(s.toCm, kNone)});
    }
    for (long double cm : probes) {
      SCOPED_TRACE(testing::Message() << "line " << line << " at " << static_cast<double>(cm));
      EXPECT_EQ(index.LeastAt(cm), WalkedLeastAt(all, cm));
      const Stretch* walked = WalkedFirstAt(all, cm);
      const Stretch* found = index.FirstAt(cm);
      ASSERT_EQ(found == nullptr, walked == nullptr);
      if (found) {
        EXPECT_EQ(found->fromCm, walked->fromCm);
        EXPECT_EQ(found->toCm, walked->toCm);
        EXPECT_EQ(found->value, walked->value);
      }
    }
    for (size_t i = 0; i < probes.size(); i += 11) {
      for (size_t j = 0; j < probes.size(); j += 7) {
        EXPECT_EQ(index.LeastOver(probes[i], probes[j]), WalkedLeastOver(all, probes[i], probes[j]))
            << "line " << line << " over " << static_cast<double>(probes[i]) << " to "
            << static_cast<double>(probes[j]);
      }
    }
  }
}

// The value the first stretch holding a point gives it, 0 where none does.
long double WalkedValueAt(const std::vector<Stretch>& all, long double cm) {
  const Stretch* s = WalkedFirstAt(all, cm);
  return s ? s->value : 0;
}

// The area by the walk: the value is the same between two end points, so
// each such piece counts whole at the value the walk gives its middle.
long double WalkedArea(const std::vector<Stretch>& all, long double from, long double to) {
  std::vector<long double> cuts{from, to};
  for (const Stretch& s : all) {
    for (long double cm : {s.fromCm, s.toCm}) {
      if (from < cm && cm < to) cuts.push_back(cm);
    }
  }
  std::sort(cuts.begin(), cuts.end());
  long double area = 0;
  for (size_t k = 1; k < cuts.size(); ++k) {
    area += WalkedValueAt(all, (cuts[k - 1] + cuts[k]) / 2) * (cuts[k] - cuts[k - 1]);
  }
  return area;
}

// What the train feels on average: its window's area at many points.
long double WalkedWindowMean(const std::vector<Stretch>& all, long double from, long double to,
                             long double window) {
  constexpr int kPoints = 400;
  long double sum = 0;
  for (int k = 0; k < kPoints; ++k) {
    const long double at = from + (k + 0.5L) * (to - from) / kPoints;
    sum += WalkedArea(all, at - window, at) / window;
  }
  return sum / kPoints;
}

// Lines of every shape (overlapping stretches count as the first in table
// order, as a gradient does): the area over a range and what a train feels
// on average while its head runs over one, against the walk.
TEST(StretchIndex, AreaAndTheMeanATrainFeelsAgreeWithTheWalk) {
  std::mt19937 random(7);
  for (int line = 0; line < 40; ++line) {
    std::vector<Stretch> all;
    const int count = static_cast<int>(random() % 8);
    for (int k = 0; k < count; ++k) {
      const long double from = static_cast<long double>(random() % 400) / 4;
      const long double length = static_cast<long double>(random() % 80) / 2 - 4;
      all.push_back({from, from + length, static_cast<long double>(random() % 41) - 20});
    }
    StretchIndex index;
    index.Build(all);
    for (int k = 0; k < 6; ++k) {
      const long double from = static_cast<long double>(random() % 160) - 30;
      const long double to = from + static_cast<long double>(random() % 60) + 1;
      const long double window = static_cast<long double>(random() % 50) + 5;
      SCOPED_TRACE(testing::Message()
                   << "line " << line << " from " << static_cast<double>(from) << " to "
                   << static_cast<double>(to) << " window " << static_cast<double>(window));
      EXPECT_NEAR(index.Area(from, to), WalkedArea(all, from, to), 1e-9L);
      EXPECT_NEAR(index.MeanOverWindow(from, to, window), WalkedWindowMean(all, from, to, window),
                  0.01L);
      EXPECT_NEAR(index.MeanOverWindow(from, from, window),
                  WalkedArea(all, from - window, from) / window, 1e-9L);
    }
  }
}

// A 10 per mille descent ending 120 m before a stop, under a 160 m train:
// running its last 120 m the train feels the descent less and less, 6.25
// per mille on average, not the 10 of half a train back nor the level of the
// way itself.
TEST(StretchIndex, ATrainLongerThanTheWayToTheStopStillFeelsTheGradientItLeaves) {
  StretchIndex index;
  index.Build({{0, 100000, -10}});
  EXPECT_NEAR(index.MeanOverWindow(100000, 112000, 16000), -6.25L, 1e-9L);
  EXPECT_NEAR(index.MeanOverWindow(112000, 112000, 16000), -2.5L, 1e-9L);
  EXPECT_NEAR(index.Area(90000, 124000), -100000, 1e-6L);
  EXPECT_EQ(index.MeanOverWindow(140000, 150000, 10000), 0);
}

TEST(StretchIndex, HoldsNothingForAnEmptyLineOrAPointThatIsNoNumber) {
  const long double nan = std::numeric_limits<long double>::quiet_NaN();
  StretchIndex unbuilt;
  StretchIndex empty;
  empty.Build({});
  StretchIndex line;
  line.Build({{0, 100, 60}, {nan, 50, 10}, {20, nan, 10}});
  for (const StretchIndex* index : {&unbuilt, &empty, &line}) {
    EXPECT_EQ(index->LeastAt(nan), kNone);
    EXPECT_EQ(index->FirstAt(nan), nullptr);
    EXPECT_EQ(index->LeastOver(nan, 10), kNone);
    EXPECT_EQ(index->LeastOver(10, nan), kNone);
    EXPECT_EQ(index->Area(nan, 10), 0);
    EXPECT_EQ(index->MeanOverWindow(10, nan, 100), 0);
    EXPECT_EQ(index->MeanOverWindow(10, 20, nan), 0);
    EXPECT_EQ(index->MeanOverWindow(10, 20, 0), 0);
  }
  EXPECT_EQ(empty.Area(-100, 100), 0);
  EXPECT_EQ(unbuilt.MeanOverWindow(0, 100, 50), 0);
  EXPECT_EQ(unbuilt.LeastAt(10), kNone);
  EXPECT_EQ(empty.FirstAt(10), nullptr);
  EXPECT_EQ(line.LeastAt(30), 60);
  EXPECT_EQ(line.LeastOver(-5, 0), 60);
}

}  // namespace
}  // namespace varnok
