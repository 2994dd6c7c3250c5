#include "host/outputs/stored_runs.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

std::vector<std::pair<double, double>> Decimated(
    double from, double to, int buckets, const std::vector<std::pair<double, double>>& values) {
  MinMaxDecimation decimation(from, to, buckets);
  for (const auto& [time, value] : values) decimation.Add(time, value);
  std::vector<std::pair<double, double>> points;
  for (const StoredPoint& point : std::move(decimation).Points())
    points.push_back({point.Time, point.Value});
  return points;
}

using Points = std::vector<std::pair<double, double>>;

TEST(MinMaxDecimation, EachBucketKeepsItsLeastAndGreatestInTimeOrder) {
  // Two buckets of five seconds: a peak and a dip inside each survive, at their times.
  const Points values = {{0, 5}, {1, 9}, {2, 1}, {3, 5}, {6, 3}, {7, 0}, {8, 7}, {9, 3}};
  EXPECT_EQ(Decimated(0, 10, 2, values), (Points{{1, 9}, {2, 1}, {7, 0}, {8, 7}}));
}

TEST(MinMaxDecimation, FewValuesPassWholeAndTheRangeEndsAreKept) {
  EXPECT_EQ(Decimated(0, 10, 100, {{0, 1}, {5, 2}, {10, 3}}), (Points{{0, 1}, {5, 2}, {10, 3}}));
  // Outside the range, or not a number: left out.
  EXPECT_EQ(Decimated(0, 10, 100, {{-1, 1}, {5, std::nan("")}, {10.5, 3}}), Points{});
  // A flat bucket is one point.
  EXPECT_EQ(Decimated(0, 10, 1, {{1, 4}, {2, 4}, {3, 4}}), (Points{{1, 4}}));
  // An empty range still takes its one instant.
  EXPECT_EQ(Decimated(5, 5, 10, {{5, 1}}), (Points{{5, 1}}));
}

TEST(MinMaxDecimation, ManyValuesComeDownToAtMostTwoPerBucket) {
  Points values;
  for (int i = 0; i < 100000; ++i) values.push_back({i * 0.001, static_cast<double>(i % 97)});
  const Points points = Decimated(0, 100, 400, values);
  EXPECT_LE(points.size(), 800u);
  EXPECT_GE(points.size(), 400u);
  for (std::size_t i = 1; i < points.size(); ++i) EXPECT_LT(points[i - 1].first, points[i].first);
}

}  // namespace
