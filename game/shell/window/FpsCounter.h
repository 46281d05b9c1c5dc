// The frames-per-second counter of the game window: five buckets of a
// quarter second each; the value is the frames of the four buckets before
// the current one, so it covers the last second.
#pragma once

#include <cstdint>

class TFpsCounter {
 public:
  void Reset();
  // Counts one drawn frame at now (ms on the process clock).
  void Tick(uint32_t now);
  int Fps() const { return value_; }

  static constexpr int kBuckets = 5;
  static constexpr uint32_t kBucketMs = 250;
  static constexpr uint32_t kStaleMs = 1000;
  static constexpr int kMaxValue = 999;

 private:
  uint32_t start_[kBuckets] = {};
  int32_t count_[kBuckets] = {};
  int index_ = 0;
  int value_ = 0;
};
