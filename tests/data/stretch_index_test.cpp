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
  }
  EXPECT_EQ(unbuilt.LeastAt(10), kNone);
  EXPECT_EQ(empty.FirstAt(10), nullptr);
  EXPECT_EQ(line.LeastAt(30), 60);
  EXPECT_EQ(line.LeastOver(-5, 0), 60);
}

}  // namespace
}  // namespace varnok
