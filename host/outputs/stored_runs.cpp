/*
 * Thins a time-ordered series by holding one bucket's extremes at a time and flushing them when a
 * value falls in another bucket.
 */
#include "host/outputs/stored_runs.h"

#include <cmath>

MinMaxDecimation::MinMaxDecimation(double from, double to, int buckets)
    : from_(from), buckets_(buckets < 1 ? 1 : buckets) {
  width_ = (to - from) / buckets_;
  // Also catches a reversed or NaN range, so Add never divides by zero.
  if (!(width_ > 0)) width_ = 1;
}

void MinMaxDecimation::Add(double time, double value) {
  // Written as negations so that a NaN time is rejected too.
  if (!(time >= from_) || !(time <= from_ + width_ * buckets_) || std::isnan(value)) return;
  long long bucket = static_cast<long long>((time - from_) / width_);
  // For 0 to 10 in 2 buckets, time 10 gives 10 / 5 = 2, moved back to bucket 1.
  if (bucket >= buckets_) bucket = buckets_ - 1;  // the range's end itself
  if (bucket != bucket_) {
    Flush();
    bucket_ = bucket;
    least_ = greatest_ = {time, value};
    return;
  }
  if (value < least_.Value) least_ = {time, value};
  if (value > greatest_.Value) greatest_ = {time, value};
}

void MinMaxDecimation::Flush() {
  if (bucket_ < 0) return;
  if (least_.Time == greatest_.Time) {
    points_.push_back(least_);
  } else if (least_.Time < greatest_.Time) {
    points_.push_back(least_);
    points_.push_back(greatest_);
  } else {
    points_.push_back(greatest_);
    points_.push_back(least_);
  }
}

std::vector<StoredPoint> MinMaxDecimation::Points() && {
  Flush();
  bucket_ = -1;
  return std::move(points_);
}
